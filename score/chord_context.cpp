/*
 * Finds one note head, or one stem without heads, in a staff's stream and reports its chord, stem,
 * voice, step, measure and page position. MoveTo, Next and the point lookup all end in Walk, which
 * fills the members together or resets them when nothing is left. Walk runs from the staff's start
 * each time, because chord, stem and measure are known only from the records passed on the way.
 */
#include "score/chord_context.h"

#include <cstdlib>

#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/object_records.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/structure_tables.h"

HeadCentre NoteHeadCentre(const unsigned char* note, const unsigned char* stem, int height, int lineGaps,
                          int headWidth)
{
  if (lineGaps < 1)
    lineGaps = 1;
  // Integer spacing of the lines; it also stands in for the head width when none is given.
  const int spacing = height / lineGaps;
  const int w = headWidth > 0 ? headWidth : spacing;
  ConstStemRecordView stemView(stem);
  int x = stemView.Rect().left + stemView.Anchor();
  // The stem's x is the head's right edge for an up stem and its left edge for a down stem: with x
  // 100 and width 10 the centre is 105 or 95.
  if (stemView.IsUp())
    x += w;
  x -= w / 2;
  ConstNoteRecordView noteView(note);
  if (noteView.Placement() & chord::kSideRight)
    x += spacing;
  // Each step is half a line gap, rounded. With height 32 and 4 gaps, step 136 gives y 0, step 135
  // gives 4 and step 128 gives 32.
  int y = ((136 - noteView.Step()) * height + lineGaps) / (2 * lineGaps);
  return {x, y};
}

namespace {

int LineGapsOfRowStaff(ScoreBuffer* score, int row)
{
  StaffList list(GetEffectiveStaffList(score, row));
  int staff = GetStaffIndex(score, row);
  if (!list || staff < 0 || staff >= list.Count())
    return 4;
  StaffTypeTable types(ScoreView(score).StaffTypes());
  int lines = types.Lines(list.Entry(staff).StaffType());
  // Five lines make 4 gaps. A staff with one line or none has no gap to measure by and also gets
  // 4.
  return lines > 1 ? lines - 1 : 4;
}

}  // namespace

CChordContext::CChordContext(ScoreSessionCore* context, int row, int offset)
{
  Bind(context, row);
  MoveTo(offset);
}

void CChordContext::Bind(ScoreSessionCore* context, int row)
{
  m_pContext = context;
  m_nRow = row;
  m_nMeasure = -1;
  Reset();
}

void CChordContext::Reset()
{
  m_nChord = m_nStem = m_nVoice = m_nNote = m_nStep = m_nX = m_nY = -1;
}

// Stops at the first match at or behind target other than skip. Nothing matches before the first
// "vrte", so grace chords ahead of it are passed over.
int CChordContext::Walk(int from, int target, int skip)
{
  if (!m_pContext)
    return 0;
  SessionScope scope(m_pContext);
  ScoreBuffer* score = m_pContext->m_pScore;
  StaffRecords records = StaffRecords::OfRow(score, m_nRow);
  if (!records)
    return 0;
  const Rect16 staff = records.StaffRect();
  const int height = staff.bottom - staff.top;
  int chord = -1, stem = -1, voice = -1, measure = m_nMeasure;
  bool started = false;
  for (int off = from; off >= 0; off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    switch (GetObjectType(record)) {
      case kKindVrte:
        started = true;
        [[fallthrough]];
      case kKindGrcn:
        chord = off;
        // A new chord drops the old stem, so a note is never paired with the stem of the chord
        // before.
        stem = -1;
        break;
      case kKindBarl:
        if (records.AtKind(off, kKindBarl, ConstBarlineRecordView::kSize))
          measure = std::abs(ConstBarlineRecordView(record).MeasureNumber());
        break;
      case kKindStem:
        if (!records.AtKind(off, kKindStem, ConstStemRecordView::kSize) || chord < 0)
          break;
        stem = off;
        voice = ConstStemRecordView(record).Voice();
        // A stem without heads is a stop of its own, placed at the centre of its box; one with
        // heads is passed, as its notes are the stops.
        if (started && off >= target && off != skip && ConstStemRecordView(record).HeadCount() == 0) {
          Rect16 box = ConstRecordHeadView(record).Rect();
          m_nChord = chord;
          m_nStem = stem;
          m_nVoice = voice;
          m_nNote = m_nStep = -1;
          m_nMeasure = measure;
          m_nX = staff.left + (box.left + box.right) / 2;
          m_nY = staff.top + (box.top + box.bottom) / 2;
          return 1;
        }
        break;
      case kKindNote:
        if (started && stem >= 0 && off >= target && off != skip &&
            records.AtKind(off, kKindNote, ConstNoteRecordView::kSize)) {
          HeadCentre centre =
              NoteHeadCentre(record, records.At(stem), height, LineGapsOfRowStaff(score, m_nRow),
                             CurrentPointEditCallbacks().NoteHeadWidth(score, m_nRow));
          m_nChord = chord;
          m_nStem = stem;
          m_nVoice = voice;
          m_nNote = off;
          m_nStep = ConstNoteRecordView(record).Step();
          m_nMeasure = measure;
          m_nX = staff.left + centre.x;
          m_nY = staff.top + centre.y;
          return 1;
        }
        break;
      default:
        break;
    }
  }
  Reset();
  return 0;
}

int CChordContext::MoveTo(int offset)
{
  m_nMeasure = -1;
  return Walk(0, offset, -1);
}

int CChordContext::Next()
{
  // Without a current note the stop was a headless stem. From a note at 300 the search takes the
  // first match from 301 on.
  int current = m_nNote >= 0 ? m_nNote : m_nStem;
  if (current < 0) {
    Reset();
    return 0;
  }
  m_nMeasure = -1;
  return Walk(0, current + 1, current);
}

int CChordContext::CChordContextAt(ScoreSessionCore* context, int row, int x, int y)
{
  Bind(context, row);
  // The point searches below work on cursor row 0, so another row is refused, with the context
  // left bound but empty.
  if (!context || row != 0)
    return 0;
  int offset;
  {
    SessionScope scope(context);
    ScoreBuffer* score = context->m_pScore;
    POINT16 page{int16_t(x), int16_t(y)};
    if (FindStaffStemAtPoint(score, 0, page) < 0)
      return 0;
    StaffRecords records = StaffRecords::OfRow(score, 0);
    POINT16 local{int16_t(x - records.StaffRect().left), int16_t(y - records.StaffRect().top)};
    if (FindStemAtPointInChord(score, 0, local, 0) <= 0)
      return 0;
    offset = EditChordNearPoint(0, page);
  }
  // The lookup's session scope is closed by now; Walk opens its own.
  return offset > 0 ? MoveTo(offset) : 0;
}
