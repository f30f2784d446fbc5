/*
 * Steps through the stems joined by one beam or tuplet group on the staff open in a cursor row.
 * The constructor settles on a current record and takes its group id; FindFirst looks for the
 * group's head with that id from the staff's start, and FindNext goes on from the current record
 * to the next continuation. Both leave the chord, stem and record offsets in the members, and the
 * step reading and cross-staff queries work from that stem. The offsets are plain stream
 * positions, so an edit of the staff between calls makes them stale.
 */
#include "score/beam_group_walker.h"

#include "score/object_records.h"
#include "score/row_walk.h"

namespace {

int HeadKind(bool tuplet)
{
  return tuplet ? kKindTupl : kKindBeam;
}

int ContKind(bool tuplet)
{
  return tuplet ? kKindTuplCont : kKindBeamCont;
}

// Member index and count of a group record; false for other kinds.
bool MemberOf(const StaffRecords& records, int off, bool tuplet, int& index, int& count)
{
  if (const uint8_t* head = records.AtKind(off, HeadKind(tuplet), tuplet ? ConstGroupHeadRecordView::kTupletSize
                                                                         : ConstGroupHeadRecordView::kBeamSize)) {
    // A head record is taken as member 0; only a continuation carries an index of its own.
    index = 0;
    count = ConstGroupHeadRecordView(head).Count();
    return true;
  }
  if (const uint8_t* cont = records.AtKind(off, ContKind(tuplet), tuplet ? ConstGroupContRecordView::kTupletSize
                                                                         : ConstGroupContRecordView::kBeamSize)) {
    index = ConstGroupContRecordView(cont).Index();
    count = ConstGroupContRecordView(cont).Count();
    return true;
  }
  return false;
}

}  // namespace

CBeamGroupWalker::CBeamGroupWalker(ScoreSessionCore* context, int row, int offset, int tupletRecord)
    : m_pContext(context), m_nRow(row), m_bTuplet(tupletRecord >= 0)
{
  if (!context)
    return;
  SessionScope scope(context);
  StaffRecords records = StaffRecords::OfRow(context->m_pScore, row);
  if (m_bTuplet) {
    // In tuplet mode the caller names the record itself, so offset plays no part and nothing is
    // searched.
    m_nCurrent = records.At(tupletRecord) ? tupletRecord : -1;
  } else {
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const uint8_t* record = records.At(off);
      if (off <= offset)
        continue;
      uint32_t tag = ConstRecordHeadView(record).Tag();
      // Masking off the top byte of the little-endian tag leaves the first three letters, so
      // "beam" and "bea~" both match and the current record may lie in the middle of a group.
      if ((tag & 0x00ffffffu) == (kv::FourCC("bea ") & 0x00ffffffu)) {
        m_nCurrent = off;
        break;
      }
    }
  }
  if (const uint8_t* current = records.At(m_nCurrent))
    m_nGroupId = GroupIdOf(current);
}

// The group id is kept, so FindFirst can start the same group again after the walk has run out.
void CBeamGroupWalker::Clear()
{
  m_nChord = m_nStem = m_nCurrent = m_nFirstStep = m_nLastStep = -1;
}

// First and last mean stream order, not lowest and highest. Records of other kinds between the
// heads are stepped over; both steps stay -1 when the stem has no heads.
void CBeamGroupWalker::ReadSteps()
{
  m_nFirstStep = m_nLastStep = -1;
  StaffRecords records = StaffRecords::OfRow(m_pContext->m_pScore, m_nRow);
  const uint8_t* stem = records.AtKind(m_nStem, kKindStem, ConstStemRecordView::kSize);
  if (!stem)
    return;
  int heads = ConstStemRecordView(stem).HeadCount();
  for (int off = records.Next(m_nStem); off >= 0 && heads > 0; off = records.Next(off)) {
    int kind = records.KindAt(off);
    if (kind == kKindNote) {
      uint8_t step = ConstNoteRecordView(records.At(off)).Step();
      if (m_nFirstStep < 0)
        m_nFirstStep = step;
      m_nLastStep = step;
      --heads;
    } else if (kind == kKindStem || kind == kKindVrte || kind == kKindGrcn || kind == kKindBarl ||
               kind == kKindSend) {
      // Stops at the next stem, chord or barline, so a head count larger than the notes present
      // cannot pull in another stem's notes.
      break;
    }
  }
}

int CBeamGroupWalker::FindFirst(uint32_t tag)
{
  if (!m_pContext)
    return -1;
  SessionScope scope(m_pContext);
  StaffRecords records = StaffRecords::OfRow(m_pContext->m_pScore, m_nRow);
  const int wanted = HeadKind(m_bTuplet);
  // The tag must fit the mode the walker was made in. A failed search leaves the offsets as they
  // were, unlike FindNext, which clears them.
  if (tag != kv::LoadU32LE(ObjectTagTable[wanted].tag, 0))
    return -1;
  int chord = -1;
  int stem = -1;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    int kind = records.KindAt(off);
    if (kind == kKindVrte || kind == kKindGrcn) {
      chord = off;
    } else if (kind == kKindStem) {
      stem = off;
    } else if (kind == wanted && stem >= 0 && GroupIdOf(records.At(off)) == m_nGroupId) {
      m_nChord = chord;
      m_nStem = stem;
      m_nCurrent = off;
      ReadSteps();
      return m_nStem;
    }
  }
  return -1;
}

int CBeamGroupWalker::FindNext()
{
  if (!m_pContext)
    return -1;
  SessionScope scope(m_pContext);
  StaffRecords records = StaffRecords::OfRow(m_pContext->m_pScore, m_nRow);
  int index = 0;
  int count = 0;
  // With a count of 3, indexes 0 and 1 go on to the search, while index 2 gives 3 >= 3 and ends
  // the walk.
  if (!MemberOf(records, m_nCurrent, m_bTuplet, index, count) || index + 1 >= count) {
    Clear();
    return -1;
  }
  // On from the next chord after the current record.
  int off = records.Next(m_nCurrent);
  // Skipping to the next chord first keeps another stem of the current chord from being taken as
  // the next member.
  while (off >= 0) {
    int kind = records.KindAt(off);
    if (kind == kKindVrte || kind == kKindGrcn)
      break;
    off = records.Next(off);
  }
  int chord = -1;
  int stem = -1;
  for (; off >= 0; off = records.Next(off)) {
    int kind = records.KindAt(off);
    if (kind == kKindVrte || kind == kKindGrcn) {
      chord = off;
    } else if (kind == kKindStem) {
      stem = off;
    } else if (kind == ContKind(m_bTuplet) && stem >= 0 && GroupIdOf(records.At(off)) == m_nGroupId) {
      m_nChord = chord;
      m_nStem = stem;
      m_nCurrent = off;
      ReadSteps();
      return m_nStem;
    }
  }
  Clear();
  return -1;
}

// The bit picks the notes placed on the neighbouring staff and direction picks that staff, -1
// above or +1 below. One such note among the stem's heads is enough.
int CBeamGroupWalker::CrossStaffOffset(uint8_t bit, int direction)
{
  if (!m_pContext)
    return 0;
  SessionScope scope(m_pContext);
  ScoreBuffer* score = m_pContext->m_pScore;
  StaffRecords records = StaffRecords::OfRow(score, m_nRow);
  const uint8_t* stem = records.AtKind(m_nStem, kKindStem, ConstStemRecordView::kSize);
  if (!stem)
    return 0;
  bool crosses = false;
  int heads = ConstStemRecordView(stem).HeadCount();
  for (int off = records.Next(m_nStem); off >= 0 && heads > 0; off = records.Next(off)) {
    int kind = records.KindAt(off);
    if (kind == kKindNote) {
      crosses = crosses || (ConstNoteRecordView(records.At(off)).Placement() & bit) != 0;
      --heads;
    } else if (kind == kKindStem || kind == kKindVrte || kind == kKindGrcn || kind == kKindSend) {
      break;
    }
  }
  if (!crosses)
    return 0;
  const int index = GetStaffIndex(score, m_nRow);
  const int own = records.StaffRect().top;
  // Row 3 takes a copy of the position, so seeking the neighbour does not move the walker's own
  // row. Without a neighbour the offset is 0.
  if (m_nRow != 3 && CopyCursorPosition(score, m_nRow, 3) != 1)
    return 0;
  if (!SeekStaff(score, 3, index + direction))
    return 0;
  StaffRecords other = StaffRecords::OfRow(score, 3);
  // With this staff's top at 400 and the one above at 250, the result is -150.
  return other ? other.StaffRect().top - own : 0;
}

int CBeamGroupWalker::CrossStaffOffsetUp()
{
  return CrossStaffOffset(ConstNoteRecordView::kOnStaffAbove, -1);
}

int CBeamGroupWalker::CrossStaffOffsetDown()
{
  return CrossStaffOffset(ConstNoteRecordView::kOnStaffBelow, +1);
}

// The first head with neither placement bit decides; a stem without heads gives 0.
int CBeamGroupWalker::HasOwnStaffNote()
{
  if (!m_pContext)
    return 0;
  SessionScope scope(m_pContext);
  StaffRecords records = StaffRecords::OfRow(m_pContext->m_pScore, m_nRow);
  const uint8_t* stem = records.AtKind(m_nStem, kKindStem, ConstStemRecordView::kSize);
  if (!stem)
    return 0;
  int heads = ConstStemRecordView(stem).HeadCount();
  for (int off = records.Next(m_nStem); off >= 0 && heads > 0; off = records.Next(off)) {
    int kind = records.KindAt(off);
    if (kind == kKindNote) {
      uint8_t placement = ConstNoteRecordView(records.At(off)).Placement();
      if ((placement & (ConstNoteRecordView::kOnStaffAbove | ConstNoteRecordView::kOnStaffBelow)) == 0)
        return 1;
      --heads;
    } else if (kind == kKindStem || kind == kKindVrte || kind == kKindGrcn || kind == kKindSend) {
      break;
    }
  }
  return 0;
}
