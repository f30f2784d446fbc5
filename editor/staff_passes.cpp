/*
 * Walks the staves of a score with row 0 and mends or regroups what stands on them.
 * CStaffPass::Run makes the score current, counts the staves and calls Apply on one after the
 * other; Apply reads the record stream under row 0 and edits it. Record offsets hold only until
 * records are inserted or removed, which is why StaffRecords::OfRow is called again after such
 * edits. CJoinVoicesPass just selects pairs of chords, and JoinSelectedStems merges them
 * afterwards. RunRecognitionPasses runs several passes in a fixed order.
 */
#include "editor/staff_passes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "editor/curve_tools.h"
#include "editor/score_session.h"
#include "notation/curves.h"
#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "notation/staff_draw_context.h"
#include "notation/tuplets.h"
#include "score/beam_tuplet_records.h"
#include "platform/core/bytes.h"
#include "platform/core/resources.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/measure_solver.h"
#include "score/note_value_units.h"
#include "score/note_edits.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/progress.h"
#include "score/row_walk.h"
#include "score/score_tree.h"
#include "score/chord_context.h"
#include "score/staff_head_view.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

namespace {

constexpr uint32_t kProcessingText = 268;  // "Processing.\nPlease wait..."
constexpr uint8_t kSelected = 0x01;
constexpr uint8_t kStaffHoldsSelection = 0x80;
constexpr uint8_t kSystemHoldsSelection = 0x80;
constexpr uint8_t kPageHoldsSelection = 0x40;

Rect16 Box(int left, int top, int right, int bottom)
{
  Rect16 r;
  r.Set(left, top, right, bottom);
  return r;
}

bool Meets(const Rect16& a, const Rect16& b)
{
  Rect16 common;
  return IntersectRect16(common, a, b) != 0;
}

bool IsEmpty(const Rect16& r)
{
  return r.right <= r.left || r.bottom <= r.top;
}

// Puts swapped edges in order, so that overlap tests and differences such as bottom minus top mean
// what they say.
Rect16 Normalised(const Rect16& r)
{
  return Box(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                    std::max(r.top, r.bottom));
}

int StaffHeight(const StaffRecords& r)
{
  return r.StaffRect().bottom - r.StaffRect().top;
}

// Measure lengths for the triplet pass, in quarter units times 2520 so that
// tuplets of up to 10 notes divide exactly.
constexpr int64_t kLengthScale = 2520;

// Both ends are offsets into the staff's record stream, so a span is out of date once records are
// inserted or removed.
struct MeasureSpan {
  int opening = -1;  // the opening "sbeg" or "barl"
  int closing = -1;  // the closing "barl" or "send", -1 none
  int64_t meter = 0;  // the time signature's length, 0 unknown
};

// The measure holding the record at offset, with the time signature in
// force there: the last one on the staff before it, else the one the MIDI
// mirror knows for the measure.
MeasureSpan MeasureAround(ScoreBuffer* score, const StaffRecords& r, int offset)
{
  MeasureSpan m;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    // The first boundary past offset closes the measure. Boundaries up to and including offset
    // overwrite opening in turn, so the nearest one is left.
    if (off > offset && IsMeasureBoundary(kind)) {
      m.closing = off;
      break;
    }
    if (IsMeasureBoundary(kind))
      m.opening = off;
    else if (kind == kKindTmsg && off < offset) {
      const ConstTimeSigRecordView sig(r.At(off));
      // For 6/8 this is 6 * 4 / 8 = 3 quarters, in the same scaled units as the lengths from
      // MeasureContentLength, so that the two can be compared directly.
      m.meter = int64_t(sig.Numerator()) * 4 * kQuarterUnits * kLengthScale / sig.Denominator();
    }
  }
  if (m.meter || m.opening < 0)
    return m;
  MirrorMeasureRequest request;
  request.openingOffset = int16_t(m.opening);
  request.openingId = ConstRecordHeadView(r.At(m.opening)).Identifier();
  request.part = GetPartIndex(score, 0);
  request.page = GetPageIndex(score, 0);
  request.system = GetSystemIndex(score, 0);
  request.staff = GetStaffIndex(score, 0);
  request.track = StaffMidiTrackOfRow(score, 0);
  request.row = 0;
  if (CurrentScoreMidiFacade().GetMeasureAttributes(score, request) && request.denominator > 0) {
    // A numerator of 0 counts as a whole note: 0 over 4 is taken as 4/4.
    const int numerator = request.numerator ? request.numerator : request.denominator;
    m.meter = int64_t(numerator) * 4 * kQuarterUnits * kLengthScale / request.denominator;
  }
  return m;
}

// The time the chords of a measure take one after the other, each chord by
// its shortest stem with its tuplets; grace chords take none. -1 when the
// measure holds a measure rest.
int64_t MeasureContentLength(const StaffRecords& r, const MeasureSpan& m)
{
  // A length of -1 means that no stem has been met yet, which keeps it apart from a real length of
  // 0.
  int64_t total = 0, chordLength = -1, stemLength = -1;
  bool grace = false;
  const auto closeStem = [&] {
    // The shortest stem decides: a chord with a half and a quarter stem moves the time on by a
    // quarter.
    if (stemLength >= 0)
      chordLength = chordLength < 0 ? stemLength : std::min(chordLength, stemLength);
    stemLength = -1;
  };
  const auto closeChord = [&] {
    closeStem();
    if (chordLength > 0 && !grace)
      total += chordLength;
    chordLength = -1;
  };
  const auto scale = [&](int actual, int normal) {
    // Tuplet records follow their stem in the stream, so the factor goes to the stem still open.
    // An eighth in a 3:2 tuplet takes two thirds of its length; a ratio with a 0 in it is passed
    // over.
    if (stemLength >= 0 && actual > 0 && normal > 0)
      stemLength = stemLength * normal / actual;
  };
  // Starts behind the opening boundary; without a closing one the walk goes on to the end of the
  // stream.
  for (int off = r.Next(m.opening); off >= 0 && (m.closing < 0 || off < m.closing); off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    switch (r.KindAt(off)) {
      case kKindVrte:
      case kKindGrcn:
        closeChord();
        grace = r.KindAt(off) == kKindGrcn;
        break;
      case kKindStem:
        closeStem();
        // A measure rest makes the sum meaningless. The -1 is never above the meter, so
        // TripletFitsMeasure then refuses.
        if (record[chord::kStemNoteValue] & 0x80)
          return -1;
        // The low six bits give the note value, and the dots go in from bit 8 up, the form
        // NoteValueToUnits is given.
        stemLength = kLengthScale * NoteValueToUnits((record[chord::kStemNoteValue] & 0x3f) |
                                                     (record[chord::kStemDots] & 0x0f) << 8);
        break;
      case kKindTupl:
        scale(record[chord::kTupletActual], record[chord::kTupletNormal]);
        break;
      case kKindTuplCont:
        scale(record[chord::kTupletContActual], record[chord::kTupletContNormal]);
        break;
      default:
        break;
    }
  }
  // The last chord has no chord after it to close it, so it is added here.
  closeChord();
  return total;
}

// A triplet of the group (its stems' length three times noteLength) is
// wanted only where the measure runs over its time signature and the
// triplet does not leave it short: three eighths in 6/8 stay eighths.
bool TripletFitsMeasure(ScoreBuffer* score, const StaffRecords& r, int firstChord, int64_t noteLength)
{
  const MeasureSpan m = MeasureAround(score, r, firstChord);
  // Without a known meter there is nothing to measure against, and the group is left as it is.
  if (m.opening < 0 || m.meter <= 0)
    return false;
  const int64_t length = MeasureContentLength(r, m);
  // Three notes played as a triplet take the time of two, so the measure loses one noteLength. In
  // 2/4 a quarter and three eighths make 2.5 quarters; the triplet brings that to 2, which is not
  // short, so it is wanted.
  return length > m.meter && length - noteLength >= m.meter;
}

// A chord and its first stem.
struct ChordStem {
  int chord = -1, stem = -1;
};

// chord is reset after its first stem, so further stems of the chord, and those of a grace chord
// right after it, give no entry.
std::vector<ChordStem> ChordsWithStems(const StaffRecords& r)
{
  std::vector<ChordStem> out;
  int chord = -1;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindVrte)
      chord = off;
    else if (kind == kKindStem && chord >= 0) {
      out.push_back({chord, off});
      chord = -1;
    }
  }
  return out;
}

// Marks the staff, the system and the page above a selected record. It works on row 0, which has
// to stand on the staff of that record.
void MarkSelectionLevels(ScoreBuffer* score)
{
  if (uint8_t* staff = CursorBlock(score, 0, kLevelStaff))
    staff[StaffHeadView::kFlags] |= kStaffHoldsSelection;
  if (uint8_t* system = CursorBlock(score, 0, kLevelSystem))
    system[0] |= kSystemHoldsSelection;
  if (uint8_t* page = CursorBlock(score, 0, kLevelPage))
    page[0] |= kPageHoldsSelection;
}

// Row 0 on every staff of the score in turn, part by part; visit answers
// false to stop the walk.
void ForEachStaff(ScoreBuffer* score, const std::function<bool()>& visit)
{
  // The inner seeks build on where the outer ones left row 0, so visit may edit the staff but has
  // to leave the row in the same system. A visit that steps elsewhere must put it back, as
  // RelayoutBrokenTie does with its guard.
  for (int part = 0; SeekPart(score, 0, part) == kLevelPart; ++part)
    for (int page = 0; SeekPage(score, 0, page) == kLevelPage; ++page)
      for (int sys = 0; SeekSystem(score, 0, sys) == kLevelSystem; ++sys)
        for (int t = 0; SeekStaff(score, 0, t) == kLevelStaff; ++t)
          if (!visit())
            return;
}

}  // namespace

int CStaffPass::Run()
{
  ScoreBuffer* score = m_editor.m_pScore;
  if (!score)
    return 0;
  ScopedCurrentScore current(m_editor.m_pEngine);
  RowPositionGuard guard(score, 0);
  int staves = 0;
  // This first walk only counts the staves for the progress display and stops at 32767.
  ForEachStaff(score, [&] { return ++staves < 32767; });
  // A pass stopped halfway would leave the score half changed: the display
  // offers no Cancel.
  kv::ProgressScope progress(kv::LoadString(kProcessingText), staves, false);
  int result = 1;
  int done = 0;
  ForEachStaff(score, [&] {
    progress.Step(++done);
    // An Apply that gives 0 ends the walk, and Run passes the 0 on. A score without staves gives
    // 1.
    result = Apply();
    return result != 0;
  });
  return result;
}

// Keeps the factor within 1 to 20 and gives back the one that was set before.
int CJoinVoicesPass::SetOptions(int factor, int flags)
{
  const int previous = m_nFactor;
  m_nFactor = std::clamp(factor, 1, 20);
  m_nMode = flags;
  return previous;
}

// Selects neighbouring chords that look like two voices split side by side, and adds their number
// to m_pairs. Nothing is merged here: JoinSelectedStems does that from the selection bits.
int CJoinVoicesPass::Apply()
{
  ScoreBuffer* score = m_editor.m_pScore;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  if (!r)
    return 1;
  const int height = StaffHeight(r);
  // unit is a 32nd of the staff height, rounded: a height of 64 gives 80 >> 5 = 2.
  const int unit = (height + 16) >> 5, space = chord::LineSpace(height);
  const std::vector<ChordStem> stems = ChordsWithStems(r);
  std::vector<int> chosen;  // chord, stem, chord, stem of each pair
  for (size_t i = 1; i < stems.size(); ++i) {
    const ChordStem &prev = stems[i - 1], &cur = stems[i];
    uint8_t* records[4] = {r.At(prev.chord), r.At(prev.stem), r.At(cur.chord), r.At(cur.stem)};
    if (std::any_of(std::begin(records), std::end(records), [](const uint8_t* p) { return p == nullptr; }) ||
        prev.chord >= cur.chord)
      continue;
    // Only chords of exactly one stem are paired; the count is in the low four bits.
    if ((records[0][chord::kChordStemCount] & 0x0f) != 1 || (records[2][chord::kChordStemCount] & 0x0f) != 1)
      continue;
    const uint8_t a = records[1][chord::kStemFlags], b = records[3][chord::kStemFlags];
    // Stems whose direction bits differ may pair. With equal bits, at least one of the two must
    // have a zero upper half in its flags.
    const bool turned = ((a ^ b) & (chord::kStemDown | chord::kStemUp)) != 0;
    if (!turned && (a >> 4) != 0 && (b >> 4) != 0)
      continue;
    const Rect16 ra = ConstRecordHeadView(records[1]).Rect(), rb = ConstRecordHeadView(records[3]).Rect();
    // The boxes may share less than two line spaces of height, and the gap between them may be at
    // most m_nFactor units. With unit 2 and factor 3 that is 6 pixels; a negative gap, where the
    // boxes overlap sideways, passes too.
    const int overlap = std::min(ra.bottom, rb.bottom) - std::max(ra.top, rb.top);
    if (overlap >= 2 * space || rb.left - ra.right > m_nFactor * unit)
      continue;
    // Chords that are already selected are left out, and a chord joins one pair at most: of three
    // fitting chords in a row, the first two are taken.
    if (std::any_of(std::begin(records), std::end(records),
                    [](const uint8_t* p) { return (p[RecordHeadView::kFlags] & kSelected) != 0; }) ||
        (!chosen.empty() && chosen.back() == prev.stem))
      continue;
    chosen.insert(chosen.end(), {prev.chord, prev.stem, cur.chord, cur.stem});
  }
  // Snapshots may share the staff: it is made this score's own first.
  if (chosen.empty() || !OwnStaffBlock(score, 0))
    return 1;
  // The records are looked up again by offset, because the staff's block may be another one after
  // OwnStaffBlock.
  const StaffRecords own = StaffRecords::OfRow(score, 0);
  for (int off : chosen) SetRecordSelected(own.At(off), true);
  MarkSelectionLevels(score);
  m_pairs += int(chosen.size() / 4);
  return 1;
}

// Lays out chords whose own box or first stem's box is empty, then moves a staff end mark that
// stands inside the staff out to the right.
int CStemCleanupPass::Apply()
{
  ScoreBuffer* score = m_editor.m_pScore;
  if (!StaffRecords::OfRow(score, 0) || !OwnStaffBlock(score, 0))
    return 1;
  {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    for (const ChordStem& c : ChordsWithStems(r))
      if (IsEmpty(ConstRecordHeadView(r.At(c.chord)).Rect()) || IsEmpty(ConstRecordHeadView(r.At(c.stem)).Rect()))
        LayoutNoteGroupOnRow(m_editor, 0, c.chord, 0);
  }
  // Taken anew, since the layout calls above may have changed the stream.
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const Rect16 staff = r.StaffRect();
  const int width = staff.right - staff.left;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    if (r.KindAt(off) != kKindSend)
      continue;
    RecordHeadView end(r.At(off));
    // The mark goes one staff height past the right edge and becomes one pixel wide: width 800 and
    // height 40 give a box from 840 to 841.
    if (end.Rect().left < width) {
      const int x = width + StaffHeight(r);
      const Rect16 box = end.Rect();
      end.SetRect(Box(x, box.top, x + 1, box.bottom));
    }
  }
  return 1;
}

// Gathers the areas taken up by clefs, key and time signatures into m_zones, in coordinates of the
// staff. Once kMaxZones are filled, the rest of the staff is not looked at.
int CSignaturePass::CollectZones()
{
  m_nZones = 0;
  const StaffRecords r = StaffRecords::OfRow(m_editor.m_pScore, 0);
  if (!r)
    return 0;
  const int h = StaffHeight(r);
  for (int off = 0; off >= 0 && m_nZones < kMaxZones; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind != kKindClef && kind != kKindKysg && kind != kKindTmsg)
      continue;
    Rect16 box = Normalised(ConstRecordHeadView(r.At(off)).Rect());
    // The opening signs reach to the staff's start and well above and below.
    if (box.left < 2 * h) {
      // With height 40, a sign starting left of 80 gets a zone from x 0 or less, reaching at least
      // from -40 to 80 in y.
      box.left = int16_t(std::min<int>(box.left, 0));
      box.top = int16_t(std::min<int>(box.top, -h));
      box.bottom = int16_t(std::max<int>(box.bottom, 2 * h));
    }
    // A box widens the first zone it meets. Zones that come to overlap this way stay separate,
    // which does no harm, as RemoveOneStem asks only whether a stem meets one of them.
    Rect16* joined = std::find_if(m_zones, m_zones + m_nZones, [&](const Rect16& z) { return Meets(z, box); });
    if (joined != m_zones + m_nZones)
      UnionRect16(*joined, *joined, box);
    else
      m_zones[m_nZones++] = box;
  }
  return m_nZones;
}

// Removes the first stem that meets a zone and returns at once, because the offsets in the list
// are out of date after a removal. Apply calls it again for the next one.
bool CSignaturePass::RemoveOneStem()
{
  ScoreBuffer* score = m_editor.m_pScore;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const Rect16 staff = r.StaffRect();
  for (const ChordStem& c : ChordsWithStems(r)) {
    const uint8_t* stem = r.At(c.stem);
    const Rect16 box = ConstRecordHeadView(stem).Rect();
    if (std::none_of(m_zones, m_zones + m_nZones, [&](const Rect16& z) { return Meets(z, box); }))
      continue;
    // Record boxes are relative to the staff, so its left and top are added to get the point on
    // the page.
    const POINT16 middle{int16_t(staff.left + (box.left + box.right) / 2),
                         int16_t(staff.top + (box.top + box.bottom) / 2)};
    const int count = stem[chord::kStemFlags] >> 4;
    const int value = stem[chord::kStemNoteValue];
    // The point, value and count have been copied out by now, so the stem pointer is not needed
    // once the staff's block may have changed.
    if (!OwnStaffBlock(score, 0))
      return false;
    if (RemoveStemAtPoint(score, middle, value, -1, -1, count > 0 ? 1 : 0, -1, 0) >= 0)
      return true;
    // The whole chord goes, with its text, when its stem cannot be removed
    // alone.
    return CVrteObj(&m_editor, 0, c.chord).Delete() > 0;
  }
  return false;
}

int CSignaturePass::Apply()
{
  if (!CollectZones())
    return 1;
  // Ends when no stem meets a zone or a removal fails, and after 32 stems at the latest.
  for (int i = 0; i < 32 && RemoveOneStem(); ++i) {
  }
  return 1;
}

// Turns beams of three equal notes into 3:2 triplets where the measure is too long without them.
// One beam head is handled per round: find its stems, test them, insert the tuplet, then look on
// from behind it.
int CBeamTupletPass::Apply()
{
  ScoreBuffer* score = m_editor.m_pScore;
  for (int start = 0;;) {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    if (!r)
      return 1;
    const std::span<const uint8_t> stream = r.Bytes().first(size_t(r.Last()));
    // The next beam head of three, and the stems that carry its id.
    int beam = -1;
    for (int off = start; off >= 0 && beam < 0; off = r.Next(off))
      if (r.KindAt(off) == kKindBeam && r.At(off)[chord::kGroupHeadCount] == 3)
        beam = off;
    if (beam < 0)
      return 1;
    // Set before the tests below, so that a group they turn down is not found again. At the end of
    // the stream it is -1, and the next round finds no beam and returns.
    start = r.Next(beam);
    const uint16_t id = kv::LoadU16LE(r.At(beam), chord::kGroupHeadId);
    std::vector<int> stems, chords;
    bool tuplet = false;
    int chordAt = -1, stemAt = -1;
    // The beam head or continuation record follows the stem it belongs to, so the last stem and
    // chord seen are the ones that carry the id.
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const uint32_t tag = kv::LoadU32LE(r.At(off), 0);
      if (tag == chord::kVrteTag)
        chordAt = off;
      else if (tag == chord::kStemTag)
        stemAt = off;
      else if (stemAt >= 0 && ((tag == chord::kBeamTag && kv::LoadU16LE(r.At(off), chord::kGroupHeadId) == id) ||
                               (tag == chord::kBeamContTag && kv::LoadU16LE(r.At(off), chord::kGroupContId) == id))) {
        stems.push_back(stemAt);
        chords.push_back(chordAt);
      }
    }
    // The head says three; the group is passed over when the stream does not hold exactly that
    // many.
    if (stems.size() != 3)
      continue;
    for (int stem : stems)
      for (size_t hanger = size_t(stem) + size_t(r.At(stem)[RecordHeadView::kLength]);
           int length = chord::RecordLengthAt(stream, hanger);) {
        // Only tuplet and beam records directly behind the stem are looked at. The first other
        // record, or a length of 0, ends the search.
        const uint32_t tag = chord::TagAt(stream, hanger);
        if (tag == chord::kTupletTag || tag == chord::kTupletContTag)
          tuplet = true;
        if (tag != chord::kTupletTag && tag != chord::kTupletContTag && tag != chord::kBeamTag &&
            tag != chord::kBeamContTag)
          break;
        hanger += size_t(length);
      }
    const uint8_t* first = r.At(stems[0]);
    // Bit 0x40 may be set on the first stem alone: with 0x43 there, the other two must hold 0x03.
    const uint8_t value = first[chord::kStemNoteValue] & uint8_t(~0x40);
    const bool plain = std::all_of(stems.begin(), stems.end(), [&](int s) {
      return r.At(s)[chord::kStemNoteValue] == (s == stems[0] ? first[chord::kStemNoteValue] : value) &&
             r.At(s)[chord::kStemDots] == first[chord::kStemDots];
    });
    // A first stem without a direction bit rules the group out, since the side of the number is
    // chosen from it below.
    const uint8_t direction = first[chord::kStemFlags] & (chord::kStemDown | chord::kStemUp);
    if (tuplet || !plain || !direction)
      continue;
    const int64_t noteLength =
        kLengthScale * NoteValueToUnits((value & 0x3f) | (first[chord::kStemDots] & 0x0f) << 8);
    if (!TripletFitsMeasure(score, r, chords[0], noteLength) || !OwnStaffBlock(score, 0))
      continue;
    // The group's page rectangle.
    const Rect16 staff = r.StaffRect();
    Rect16 box = ConstRecordHeadView(r.At(chords[0])).Rect();
    for (int c : chords) UnionRect16(box, box, ConstRecordHeadView(r.At(c)).Rect());
    const RECT page{staff.left + box.left, staff.top + box.top, staff.left + box.right, staff.top + box.bottom};
    const int made = InsertTupletInRect(&m_editor, page, 3, 2);
    if (made < 0)
      continue;
    // The insertion has changed the stream, so the new record is reached through fresh records;
    // its kind is tested before byte 29 is written.
    const StaffRecords after = StaffRecords::OfRow(score, 0);
    uint8_t* record = after.At(made);
    if (!record || kv::LoadU32LE(record, 0) != chord::kTupletTag)
      continue;
    // Bit 7 of byte 29: the number below, with the stems down.
    if (direction & chord::kStemUp)
      record[29] &= uint8_t(~0x80);
    else
      record[29] |= 0x80;
    CStaffDrawContext context;
    context.Init(m_editor, 0, nullptr);
    RelayoutTupletRecord(after.Bytes(), made, context);
    RelayoutStaffTuplets(after.Bytes(), context);
    // The start set earlier was an offset from before the insertion, so the search goes on from
    // the new record instead.
    start = after.Next(made);
  }
}

// Moves a slur that overlaps a beam clear of it, to the side it arches to. At most one slur per
// staff is moved in a run, as the method returns after the first.
int CSlurPass::Apply()
{
  ScoreBuffer* score = m_editor.m_pScore;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  if (!r)
    return 1;
  const int space = chord::LineSpace(StaffHeight(r));
  // The last two slurs and beams met, each as an offset and a rectangle.
  struct Slot {
    int offset = -1;
    Rect16 box{};
  };
  // Each pair is a ring of two: a third slur overwrites the first. An offset of -1 marks a slot
  // not yet used.
  Slot slurs[2], beams[2];
  int slurNext = 0, beamNext = 0;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindSlur)
      slurs[slurNext++ & 1] = {off, Normalised(ConstRecordHeadView(r.At(off)).Rect())};
    else if (r.At(off) && kv::LoadU32LE(r.At(off), 0) == chord::kBeamTag)
      beams[beamNext++ & 1] = {off, Normalised(ConstRecordHeadView(r.At(off)).Rect())};
    else
      continue;
    for (const Slot& beam : beams)
      for (const Slot& slur : slurs) {
        if (beam.offset < 0 || slur.offset < 0 || !Meets(beam.box, slur.box) || !OwnStaffBlock(score, 0))
          continue;
        const StaffRecords own = StaffRecords::OfRow(score, 0);
        uint8_t* record = own.At(slur.offset);
        // The curve's last y fills bytes 34 and 35, so a shorter record cannot be shifted.
        if (record[RecordHeadView::kLength] < 36)
          continue;
        auto y = [&](size_t at) { return int(kv::LoadI16LE(record, at)); };
        // Inner control points above the ends: the slur arches upward and
        // goes over the beam.
        const bool arches = std::min(y(26), y(30)) < std::max(y(22), y(34));
        // Leaves half a line space between the two boxes. With a beam top of 40, a slur bottom of
        // 50 and a space of 8, dy is 40 - 50 - 4 = -14, which puts the slur's bottom at 36.
        const int dy = arches ? beam.box.top - slur.box.bottom - space / 2 : beam.box.bottom + space / 2 - slur.box.top;
        auto shift = [&](uint8_t* rec) {
          RecordHeadView head(rec);
          Rect16 moved = head.Rect();
          OffsetRect16(moved, 0, dy);
          head.SetRect(moved);
          for (size_t at : {22u, 26u, 30u, 34u}) kv::StoreI16LE(rec, at, int16_t(kv::LoadI16LE(rec, at) + dy));
        };
        shift(record);
        // The slur's end record has the same id. It has to move by the same dy and then takes the
        // start's box, or the two records would describe different curves.
        const uint16_t id = kv::LoadU16LE(record, 16);
        for (int end = own.Next(slur.offset); end >= 0; end = own.Next(end))
          if (own.KindAt(end) == kKindSlurEnd && kv::LoadU16LE(own.At(end), 16) == id &&
              own.At(end)[RecordHeadView::kLength] >= 36) {
            shift(own.At(end));
            RecordHeadView(own.At(end)).SetRect(ConstRecordHeadView(record).Rect());
            break;
          }
        return 1;
      }
  }
  return 1;
}

namespace {

// The "not~" record that the tie record at offset follows, -1 when none.
int HeadBefore(const StaffRecords& r, int offset)
{
  int note = -1;
  // Tie records stand directly behind their note, several in a row if need be. A record of another
  // kind in between means that the tie has no head, so the note is forgotten.
  for (int off = 0; off >= 0 && off < offset; off = r.Next(off))
    if (r.KindAt(off) == kKindNote)
      note = off;
    else if (r.KindAt(off) != kKindTieb && r.KindAt(off) != kKindTieEnd)
      note = -1;
  return note;
}

// Gives the first match. The length is tested before the id is read, so a record too short to hold
// one is passed over.
int FindTieRecord(const StaffRecords& r, int kind, uint16_t id)
{
  for (int off = 0; off >= 0; off = r.Next(off))
    if (r.KindAt(off) == kind && r.At(off)[RecordHeadView::kLength] >= chord::kTieLength &&
        kv::LoadU16LE(r.At(off), chord::kTieId) == id)
      return off;
  return -1;
}

// The tie whose end record stands at endOffset on row 0's staff with no
// start before it there: both halves laid out again when its start is on
// the same staff of the system before; otherwise the end goes with its
// head's arriving flags. True when something changed.
bool RelayoutBrokenTie(CScoreSession& editor, int endOffset, uint16_t id)
{
  ScoreBuffer* score = editor.m_pScore;
  const StaffRecords here = StaffRecords::OfRow(score, 0);
  const int endHead = HeadBefore(here, endOffset);
  // Without a head there are no arriving flags and no point to draw to, so nothing is changed.
  if (endHead < 0)
    return false;
  const uint8_t arriving = here.At(endHead)[chord::kNoteTies] & 0x0F;
  // 0x1 below across a system break, 0x4 below within one
  const bool below = (arriving & 0x5) != 0;
  bool laidOut = false;
  {
    // The row steps to the system before inside this block. The guard puts it back before the end
    // half is laid out or the tie is removed.
    RowPositionGuard back(score, 0);
    if (StepSystem(score, 0, -1)) {
      const StaffRecords there = StaffRecords::OfRow(score, 0);
      const int start = FindTieRecord(there, kKindTieb, id);
      const int startHead = start >= 0 ? HeadBefore(there, start) : -1;
      if (startHead >= 0) {
        CStaffDrawContext ctx;
        ctx.Init(editor, 0, nullptr);
        const CChordContext head(&editor, 0, startHead);
        const std::span<uint8_t> stream = there.Bytes().first(size_t(there.Last()));
        // The first half runs from the head to the staff's right edge at the head's own y; -1 says
        // that there is no end record in this stream.
        laidOut = LayoutTieCurveRecords(stream, start, -1, head.m_nX, head.m_nY, ctx.m_nStaffX + ctx.m_nWidth,
                                        below, ctx) > 0;
      }
    }
  }
  if (!laidOut) {
    // The removal's solve may move the head with the beam records it
    // inserts or removes.
    const FollowedOffsets head(score, 0, {endHead});
    RemoveTieOnStaff(score, 0, id);
    SolveMeasureAt(score, 0, head[0]);
    return true;
  }
  // The row stands on the end's staff again, so the context and the records are taken for that
  // staff.
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  const CChordContext head(&editor, 0, endHead);
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const std::span<uint8_t> stream = r.Bytes().first(size_t(r.Last()));
  // The second half runs level with its head, from SecondHalfStart to the head's x.
  LayoutTieCurveRecords(stream, -1, endOffset, SecondHalfStart(score, endOffset, ctx), head.m_nY, head.m_nX, below,
                        ctx);
  return true;
}

}  // namespace

// Reads the staff from left to right with a list of the ties started so far. An end takes its id
// off the list; an end without a start goes to RelayoutBrokenTie.
int CTiePass::Apply()
{
  ScoreBuffer* score = m_editor.m_pScore;
  // Each tie is laid out once: its end stays without a start on this
  // staff, so the walk that starts again after a repair passes it by.
  std::vector<uint16_t> repaired;
  for (bool again = true; again;) {
    again = false;
    // The list starts empty for each staff and again after each repair, because the walk begins at
    // the first record.
    m_nOpen = 0;
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    if (!r)
      return 1;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const int kind = r.KindAt(off);
      if ((kind != kKindTieb && kind != kKindTieEnd) || r.At(off)[RecordHeadView::kLength] < chord::kTieLength)
        continue;
      const uint16_t id = kv::LoadU16LE(r.At(off), chord::kTieId);
      uint16_t* const open = m_openIds;
      uint16_t* const openEnd = m_openIds + m_nOpen;
      if (kind == kKindTieb) {
        // A second start with an id that is already open is not listed twice, so one end closes
        // it.
        if (std::find(open, openEnd, id) != openEnd)
          continue;
        // A full ring forgets its oldest tie.
        if (m_nOpen == kRingSize)
          std::copy(open + 1, openEnd, open), --m_nOpen;
        m_openIds[m_nOpen++] = id;
        continue;
      }
      // The newest open tie of the id ends here.
      int at = m_nOpen - 1;
      while (at >= 0 && open[at] != id) --at;
      if (at >= 0) {
        // Closes the gap without changing the order, so the oldest tie stays at the front, where a
        // full list drops it.
        std::copy(open + at + 1, openEnd, open + at);
        --m_nOpen;
        continue;
      }
      // An id is tried once per staff, and at most kMaxRepairs ids are. This also makes sure that
      // the restarts come to an end.
      if (int(repaired.size()) >= kMaxRepairs || std::find(repaired.begin(), repaired.end(), id) != repaired.end())
        continue;
      repaired.push_back(id);
      // A repair can shift records, so off is no longer good and the walk starts over. Without a
      // change it simply goes on.
      if (RelayoutBrokenTie(m_editor, off, id)) {
        again = true;
        break;
      }
    }
  }
  return 1;
}

// Merges neighbouring selected chords into one chord with the stems of both, staff by staff, and
// gives the number of merges. The second chord's records behind its head are moved to the end of
// the first.
int JoinSelectedStems(CScoreSession& editor)
{
  ScoreBuffer* score = editor.m_pScore;
  if (!score)
    return 0;
  ScopedCurrentScore current(editor.m_pEngine);
  RowPositionGuard guard(score, 0);
  int joined = 0;
  ForEachStaff(score, [&] {
    // Each round takes the selection off the pair it found, whether or not the two are merged, so
    // the loop runs out of pairs.
    for (;;) {
      // The first two selected chords that follow each other.
      const StaffRecords r = StaffRecords::OfRow(score, 0);
      int first = -1, second = -1;
      for (int off = 0; off >= 0 && second < 0; off = r.Next(off)) {
        if (r.KindAt(off) != kKindVrte)
          continue;
        // An unselected chord in between starts the search anew, so only direct neighbours pair
        // up; grace chords are not looked at.
        if (!(r.At(off)[RecordHeadView::kFlags] & kSelected))
          first = -1;
        else if (first < 0)
          first = off;
        else
          second = off;
      }
      if (second < 0 || !OwnStaffBlock(score, 0))
        break;
      const StaffRecords own = StaffRecords::OfRow(score, 0);
      const int firstLength = GetStaffObjectLength(score, 0, first);
      const int secondLength = GetStaffObjectLength(score, 0, second);
      uint8_t* a = own.At(first);
      uint8_t* b = own.At(second);
      const int stems = (a[chord::kChordStemCount] & 0x0f) + (b[chord::kChordStemCount] & 0x0f);
      SetRecordSelected(a, false);
      SetRecordSelected(b, false);
      // Up to four stems fit in a merged chord, and both chords need something behind their chord
      // record. Otherwise the pair just loses its selection.
      if (stems > 4 || firstLength <= chord::kChordLength || secondLength <= chord::kChordLength)
        continue;
      Rect16 box;
      UnionRect16(box, ConstRecordHeadView(a).Rect(), ConstRecordHeadView(b).Rect());
      // Copied out first, because the next step removes these bytes from the stream.
      const std::vector<uint8_t> moved(b + chord::kChordLength, b + secondLength);
      // The second chord is removed before the insertion. It lies behind the first, so first and
      // firstLength still hold: with first at 100 and length 60, its records go in at 160.
      SeekObjectOffset(score, 0, second);
      DeleteBytesAtObject(score, 0, secondLength);
      SeekObjectOffset(score, 0, first + firstLength);
      uint8_t* place = AllocStaffBytes(score, 0, int(moved.size()));
      if (!place)
        continue;
      std::memcpy(place, moved.data(), moved.size());
      // Both edits changed the stream, so a and b are not used any more.
      const StaffRecords after = StaffRecords::OfRow(score, 0);
      uint8_t* chordRecord = after.At(first);
      chordRecord[chord::kChordStemCount] = uint8_t(stems);
      RecordHeadView(chordRecord).SetRect(box);
      // Each stem keeps its own voice: up first, then down.
      const std::span<const uint8_t> stream = after.Bytes().first(size_t(after.Last()));
      uint8_t* staffHead = CursorBlock(score, 0, kLevelStaff);
      for (size_t stem : chord::StemOffsets(stream, size_t(first))) {
        uint8_t* s = after.At(int(stem));
        SetRecordSelected(s, false);
        // The voice follows the stem's direction: 1 for down, 0 for the rest, marked as explicit.
        const bool down = chord::DirectionOf(s[chord::kStemFlags]) == chord::StemDirection::Down;
        chord::ChangeStemVoice(staffHead, s, uint8_t((down ? 1 : 0) | chord::kVoiceExplicit));
      }
      LayoutNoteGroupOnRow(editor, 0, first, 0);
      SolveMeasureAt(score, 0, first);
      ++joined;
    }
    // The pairs have lost their selection by now, so the staff's own mark is cleared as well, also
    // on staves where nothing was merged.
    if (uint8_t* staff = CursorBlock(score, 0, kLevelStaff))
      staff[StaffHeadView::kFlags] &= uint8_t(~kStaffHoldsSelection);
    return true;
  });
  return joined;
}

int JoinVoices(CScoreSession& editor, int factor)
{
  CJoinVoicesPass pass(editor);
  pass.SetOptions(factor, 1);
  pass.Run();
  // Without a pair from this pass, chords that were selected before are left alone. With one,
  // JoinSelectedStems also merges neighbours that were selected already.
  return pass.Pairs() ? JoinSelectedStems(editor) : 0;
}

// The cleanup comes first because the later passes compare boxes, and it lays out the empty ones.
// Voices are joined before triplets are looked for: two chords made into one shorten the measure's
// content, on which TripletFitsMeasure decides.
void RunRecognitionPasses(CScoreSession& editor, uint8_t optionBits)
{
  CStemCleanupPass cleanup(editor);
  cleanup.Run();
  CSignaturePass signatures(editor);
  signatures.Run();
  if (optionBits & kJoinVoicesOption)
    JoinVoices(editor, kRecognitionJoinFactor);
  if (optionBits & 0x80) {
    CBeamTupletPass triplets(editor);
    triplets.Run();
  }
  CSlurPass slurs(editor);
  slurs.Run();
}
