/*
 * Measures, searches and edits chord groups directly in the bytes of a staff stream, with offsets
 * as the only handles. The walks rest on the bounded tag and length reads: a length of 0 ends a
 * walk, and any other is at least 8, so each step moves forward. The head, stem and chord measures
 * build on these reads, the offset lists on the measures, and sorting, hit testing and the side
 * and dot rules on the lists. Head sides written for a stem are read again when the chord's width
 * is taken.
 */
#include "score/chord_record.h"

#include <algorithm>
#include <cstdlib>

#include "score/object_records.h"

namespace chord {
namespace {

// Ties count here as well as in SkipNote: directly behind the stem they belong to the stem, behind
// a head they go with that head.
bool IsStemHanger(uint32_t tag)
{
  return tag == kBeamTag || tag == kBeamContTag || tag == kTupletTag || tag == kTupletContTag ||
         tag == kTieStartTag || tag == kTieEndTag;
}

bool IsTie(uint32_t tag)
{
  return tag == kTieStartTag || tag == kTieEndTag;
}

// The count serves only to tell zero from nonzero; how many heads there are is found by walking.
int HeadCount(const uint8_t* stem)
{
  return stem[kStemFlags] >> 4;
}

}  // namespace

uint32_t TagAt(std::span<const uint8_t> stream, size_t offset)
{
  // The offset is compared first because the subtraction is unsigned: an offset past the end would
  // wrap to a huge remainder and let the load leave the span.
  if (offset > stream.size() || stream.size() - offset < 4)
    return 0;
  return kv::LoadU32LE(stream.data(), offset);
}

int RecordLengthAt(std::span<const uint8_t> stream, size_t offset)
{
  if (offset > stream.size() || stream.size() - offset < kMinRecordLength)
    return 0;
  // The minimum keeps a stored length of 0 from stalling the walks, and the comparison with the
  // remaining bytes keeps a record inside the span: with 20 bytes left, a length of 24 yields 0.
  int length = stream[offset + kLengthOffset];
  if (length < static_cast<int>(kMinRecordLength) || static_cast<size_t>(length) > stream.size() - offset)
    return 0;
  return length;
}

bool IsContinuationTag(uint32_t tag)
{
  // Tags are loaded little-endian, so the fourth character sits in the top byte.
  char last = static_cast<char>(tag >> 24);
  return last == '~' || last == '^';
}

bool IsChordTag(uint32_t tag)
{
  return tag == kVrteTag || tag == kGrcnTag;
}

bool IsChordPartTag(uint32_t tag)
{
  return tag == kStemTag || tag == kNoteTag || IsStemHanger(tag);
}

uint8_t EffectiveStep(uint8_t step, uint8_t placement)
{
  // Computed in int and cut to 8 bits at the end, so results wrap: step 130 with the above bit
  // gives 194, step 40 with the below bit gives -24, returned as 232. With both bits set the
  // shifts cancel.
  int value = step;
  if (placement & kOnStaffAbove)
    value += 64;
  if (placement & kOnStaffBelow)
    value -= 64;
  return static_cast<uint8_t>(value);
}

StemDirection DirectionOf(uint8_t stemFlags)
{
  if (stemFlags & kStemDown)
    return StemDirection::Down;
  if (stemFlags & kStemUp)
    return StemDirection::Up;
  return StemDirection::Neither;
}

int SkipNote(std::span<const uint8_t> stream, size_t offset)
{
  int length = RecordLengthAt(stream, offset);
  if (!length || TagAt(stream, offset) != kNoteTag)
    return 0;
  size_t end = offset + static_cast<size_t>(length);
  while (int tie = RecordLengthAt(stream, end)) {
    if (!IsTie(TagAt(stream, end)))
      break;
    end += static_cast<size_t>(tie);
  }
  return static_cast<int>(end - offset);
}

// A stem group is the stem, the records hanging on it and, when it has
// heads, the heads that directly follow with their ties. Nothing else is
// stepped over, so a head count that lies never reaches into the next stem,
// chord or barline.
int SkipStem(std::span<const uint8_t> stream, size_t offset)
{
  int length = RecordLengthAt(stream, offset);
  // A stem record under 28 bytes is refused, so a nonzero measure also tells the caller that the
  // fixed stem fields, up to byte 27, can be read.
  if (!length || TagAt(stream, offset) != kStemTag || length < kStemLength)
    return 0;
  size_t end = offset + static_cast<size_t>(length);
  while (int hanger = RecordLengthAt(stream, end)) {
    if (!IsStemHanger(TagAt(stream, end)))
      break;
    end += static_cast<size_t>(hanger);
  }
  // With a head count of 0, a head record lying directly behind stays outside the group.
  if (HeadCount(stream.data() + offset) == 0)
    return static_cast<int>(end - offset);
  while (int note = SkipNote(stream, end)) end += static_cast<size_t>(note);
  return static_cast<int>(end - offset);
}

// A chord group is its chord record and the chord-part records that directly
// follow it; the stream walker steps over chords by the same measure.
int SkipChord(std::span<const uint8_t> stream, size_t offset)
{
  int length = RecordLengthAt(stream, offset);
  if (!length || !IsChordTag(TagAt(stream, offset)))
    return 0;
  size_t end = offset + static_cast<size_t>(length);
  // Membership goes by tag alone. Unlike SkipStem, this ignores stem lengths and head counts, so a
  // chord can hold records that no stem group claims.
  while (int part = RecordLengthAt(stream, end)) {
    if (!IsChordPartTag(TagAt(stream, end)))
      break;
    end += static_cast<size_t>(part);
  }
  return static_cast<int>(end - offset);
}

std::vector<size_t> StemOffsets(std::span<const uint8_t> stream, size_t chordOffset)
{
  std::vector<size_t> stems;
  int group = SkipChord(stream, chordOffset);
  if (!group)
    return stems;
  const size_t end = chordOffset + static_cast<size_t>(group);
  size_t at = chordOffset + static_cast<size_t>(RecordLengthAt(stream, chordOffset));
  while (at < end) {
    // A record that no stem group claims, such as a head behind a stem with head count 0, is
    // stepped over singly, so the stems after it are still found.
    int step = SkipStem(stream, at);
    if (step)
      stems.push_back(at);
    else
      step = RecordLengthAt(stream, at);
    if (!step)
      break;
    at += static_cast<size_t>(step);
  }
  return stems;
}

std::vector<size_t> NoteOffsets(std::span<const uint8_t> stream, size_t stemOffset)
{
  std::vector<size_t> notes;
  int group = SkipStem(stream, stemOffset);
  if (!group || HeadCount(stream.data() + stemOffset) == 0)
    return notes;
  // The span is cut where the stem group ends but still starts at the stream's first byte, so the
  // offsets found in it are valid for the whole stream.
  std::span<const uint8_t> inside = stream.first(stemOffset + static_cast<size_t>(group));
  size_t at = stemOffset + static_cast<size_t>(RecordLengthAt(stream, stemOffset));
  while (int hanger = RecordLengthAt(inside, at)) {
    if (!IsStemHanger(TagAt(inside, at)))
      break;
    at += static_cast<size_t>(hanger);
  }
  while (int note = SkipNote(inside, at)) {
    notes.push_back(at);
    at += static_cast<size_t>(note);
  }
  return notes;
}

// After a result of true, head offsets fetched earlier may point into the middle of another head
// and must be fetched again. The stem's offset and the length of its group do not change.
bool SortStemHeads(std::span<uint8_t> stream, size_t stemOffset)
{
  const std::vector<size_t> heads = NoteOffsets(stream, stemOffset);
  if (heads.size() < 2)
    return false;
  struct Head {
    size_t at;
    size_t length;
    uint8_t step;
  };
  std::vector<Head> order;
  for (size_t at : heads)
    order.push_back({at, size_t(SkipNote(stream, at)), EffectiveStepOf(stream.data() + at)});
  std::stable_sort(order.begin(), order.end(), [](const Head& a, const Head& b) { return a.step > b.step; });
  if (std::equal(order.begin(), order.end(), heads.begin(), [](const Head& h, size_t at) { return h.at == at; }))
    return false;
  // The heads lie one after another: they are copied out in the new order.
  std::vector<uint8_t> sorted;
  for (const Head& h : order) sorted.insert(sorted.end(), stream.begin() + long(h.at), stream.begin() + long(h.at + h.length));
  // Heads differ in length with their ties, so the new order is built in a separate buffer; moving
  // them in place could overwrite heads not yet copied. The total length is the same and fills
  // exactly the old range.
  std::copy(sorted.begin(), sorted.end(), stream.begin() + long(heads.front()));
  return true;
}

int FindStemBeamRecord(std::span<const uint8_t> stream, size_t stemOffset)
{
  int length = RecordLengthAt(stream, stemOffset);
  if (!length || TagAt(stream, stemOffset) != kStemTag)
    return -1;
  size_t at = stemOffset + static_cast<size_t>(length);
  while (int record = RecordLengthAt(stream, at)) {
    uint32_t tag = TagAt(stream, at);
    if (tag == kBeamTag || tag == kBeamContTag)
      return static_cast<int>(at);
    // Only tuplet records may stand before the beam record; a tie, a head or the next stem ends
    // the search.
    if (tag != kTupletTag && tag != kTupletContTag)
      return -1;
    at += static_cast<size_t>(record);
  }
  return -1;
}

int LineSpace(int staffHeight)
{
  // Adding 2 rounds to the nearest quarter of the height: 30 gives 8, 29 gives 7.
  return (staffHeight + 2) >> 2;
}

uint8_t StaffYToStep(int top, int bottom, int y)
{
  int space = LineSpace(bottom - top);
  // A staff without a line space has only its bottom line.
  if (space <= 0)
    return kStaffBottomStep;
  // d is twice the distance above the bottom line, so one step, half a line space, is a full space
  // in d. At height 32 the space is 8: y 30 gives d = 4 and (4 + 4) / 8 = 1, step 129.
  int d = static_cast<int16_t>(2 * (bottom - y - top));
  // Integer division truncates toward zero, so half a space is added above the bottom line and
  // subtracted below it. At height 32, y 36 gives d = -8 and (-8 - 4) / 8 = -1, step 127.
  int half = space >> 1;
  int steps = 0;
  if (d > 0)
    steps = (d + half) / space;
  else if (d < 0)
    steps = (d - half) / space;
  return static_cast<uint8_t>(steps + kStaffBottomStep);
}

int StaffYOfStep(int staffHeight, int step)
{
  const int space = LineSpace(staffHeight);
  // At height 32, step 131 gives 32 - 3 * 8 / 2 = 20, which reads back as 131. The correction is
  // limited to four moves because on a very low staff some steps have no y: at height 4, y 4 reads
  // as 128 and y 3 as 130, so 129 is never met.
  int y = staffHeight - (step - kStaffBottomStep) * space / 2;
  // The rounding of the step's half spaces: walk to the y that reads back.
  for (int k = 0; k < 4 && StaffYToStep(0, staffHeight, y) != step; ++k)
    y += StaffYToStep(0, staffHeight, y) > step ? 1 : -1;
  return y;
}

bool ChordHeadExtent(std::span<const uint8_t> stream, size_t chordOffset, int staffHeight, int& left,
                     int& right)
{
  std::vector<size_t> stems = StemOffsets(stream, chordOffset);
  if (stems.empty())
    return false;
  Rect16 first = ConstRecordHeadView(stream.data() + stems.front()).Rect();
  int width = first.right - first.left;
  int half = (width + 1) >> 1;
  // The unit is half the first stem's width when that half is at least a line space, else the
  // whole width. At height 32, with a space of 8, width 18 gives 9 and width 10 gives 10.
  int unit = half >= LineSpace(staffHeight) ? half : width;
  left = first.left;
  right = first.left + unit;
  for (size_t stem : stems) {
    StemDirection direction = DirectionOf(ConstStemRecordView(stream.data() + stem).StemFlags());
    for (size_t note : NoteOffsets(stream, stem)) {
      // Only a head on the side SetStemDirectionFlags uses for displaced heads widens the extent:
      // right of an up stem, left of a down stem. Stems with neither direction add nothing.
      uint8_t side = ConstNoteRecordView(stream.data() + note).Placement() & kSideMask;
      if (direction == StemDirection::Up && side == kSideRight)
        right += unit;
      else if (direction == StemDirection::Down && side == kSideLeft)
        left -= unit;
    }
  }
  return true;
}

int FindStemAtPointInChord(std::span<const uint8_t> stream, size_t chordOffset, int staffHeight, int x, int y,
                           int noteValueFilter)
{
  std::vector<size_t> stems = StemOffsets(stream, chordOffset);
  if (stems.empty())
    return -1;
  const int h = staffHeight;
  // At height 32, m is 48: the first zone reaches 48 higher, or 48 + 64 = 112 for a stem with
  // neither direction, and the last zone reaches 48 or 96 lower.
  const int m = h + (h >> 1);
  auto direction = [&](size_t stem) {
    return DirectionOf(ConstStemRecordView(stream.data() + stem).StemFlags());
  };
  auto hit = [&](const Rect16& zone, size_t stem) {
    bool inside = x >= zone.left && x <= zone.right && y >= zone.top && y <= zone.bottom;
    return inside &&
           (noteValueFilter == 0 || ConstStemRecordView(stream.data() + stem).NoteValue() == noteValueFilter);
  };

  Rect16 previous = ConstRecordHeadView(stream.data() + stems[0]).Rect();
  previous.top = static_cast<int16_t>(previous.top - m);
  if (direction(stems[0]) == StemDirection::Neither)
    previous.top = static_cast<int16_t>(previous.top - 2 * h);
  for (size_t i = 1; i < stems.size(); ++i) {
    Rect16 current = ConstRecordHeadView(stream.data() + stems[i]).Rect();
    StemDirection p = direction(stems[i - 1]);
    StemDirection c = direction(stems[i]);
    // Only a true gap between two rectangles is given away. Opposite directions split it, so
    // bottom 20 and top 30 meet at 25; two up stems give it to the earlier stem, two down stems to
    // the later. Two stems with neither direction match no case, and a point between them hits
    // neither.
    bool gap = previous.bottom < current.top;
    auto meet = [&] {
      int middle = previous.bottom + (current.top - previous.bottom) / 2;
      previous.bottom = current.top = static_cast<int16_t>(middle);
    };
    using D = StemDirection;
    if (p == D::Up && c == D::Down && gap)
      meet();
    else if (p == D::Down && c == D::Up && gap)
      meet();
    else if (p == D::Up && c == D::Up && gap)
      previous.bottom = current.top;
    else if (p == D::Down && c == D::Down && gap)
      current.top = std::min(previous.top, current.bottom);
    else if (p == D::Neither && c == D::Down && gap)
      meet();
    else if (p == D::Neither && c == D::Up && gap)
      previous.bottom = current.top;
    else if (p == D::Down && c == D::Neither && current.top > previous.bottom)
      current.top = previous.bottom;
    else if (p == D::Up && c == D::Neither && gap)
      previous.bottom = current.top = static_cast<int16_t>((previous.bottom + current.top) / 2);
    // Tested only after the pair is adjusted, since that can move this zone's bottom. For two down
    // stems the later zone also covers the earlier one, so the order matters: the later gets a
    // point there only when the filter refuses the earlier.
    if (hit(previous, stems[i - 1]))
      return static_cast<int>(stems[i - 1]);
    previous = current;
  }
  int grow = direction(stems.back()) == StemDirection::Neither ? 2 * m : m;
  previous.bottom = static_cast<int16_t>(previous.bottom + grow);
  return hit(previous, stems.back()) ? static_cast<int>(stems.back()) : -1;
}

namespace {

void AddToDots(uint8_t& placement, int change)
{
  // The sum wraps within 0 to 15, so the side and cross-staff bits above it are never touched.
  int dots = ((placement & kDotMask) + change) & kDotMask;
  placement = static_cast<uint8_t>((placement & ~kDotMask) | dots);
}

// Adjusts the dot placements of one run of k pairs (k + 1 heads, top first).
void AdjustDotRun(std::span<uint8_t> stream, const std::vector<size_t>& run, StemDirection direction)
{
  const int k = static_cast<int>(run.size()) - 1;
  if (k < 1)
    return;
  auto placement = [&](int i) -> uint8_t& { return stream[run[static_cast<size_t>(i)] + kNotePlacement]; };
  // Step 128 is a line, so even steps are lines and odd ones spaces. A cross-staff shift of 64
  // would not change the parity.
  const bool firstOdd = (ConstNoteRecordView(stream.data() + run[0]).Step() & 1) != 0;
  if (!firstOdd && direction == StemDirection::Neither)
    return;
  // Heads first..last take c = cFirst, cFirst - 1, ...
  auto apply = [&](int first, int last, int cFirst, int oddChange, int evenChange) {
    // c falls by one per head, so neighbouring heads alternate between the two changes.
    int c = cFirst;
    for (int i = first; i <= last; ++i, --c) AddToDots(placement(i), (c & 1) ? oddChange : evenChange);
  };
  const bool up = direction == StemDirection::Up;
  if (k == 1) {
    if (firstOdd)
      AddToDots(placement(1), -4);
  } else if (k % 2 == 0) {
    if (firstOdd) {
      // Three heads starting from 6 become 7, 5, 6: c runs 3, 2 and the last head is left alone.
      apply(0, k - 1, k + 1, +1, -1);
    } else if (up) {
      apply(1, k, k, -1, +1);
    } else {
      // Three heads on a down stem, the top one on a line, go from 6, 6, 6 to 3, 5, 2.
      apply(0, k - 1, k + 1, -3, -1);
      AddToDots(placement(k), -4);
    }
  } else {
    // Four heads starting from 6 become 7, 5, 7, 5 when the top one is in a space; otherwise 6, 7,
    // 5, 6 on an up stem and 3, 5, 3, 5 on a down stem.
    if (firstOdd)
      apply(0, k, k + 1, -1, +1);
    else if (up)
      apply(1, k - 1, k, +1, -1);
    else
      apply(0, k, k + 1, -1, -3);
  }
}

}  // namespace

bool SetStemDirectionFlags(std::span<uint8_t> stream, size_t stemOffset)
{
  std::vector<size_t> notes = NoteOffsets(stream, stemOffset);
  if (notes.empty())
    return false;
  const uint8_t flags = ConstStemRecordView(stream.data() + stemOffset).StemFlags();
  const StemDirection direction = DirectionOf(flags);
  const bool up = direction == StemDirection::Up;
  const uint8_t normal = up ? kSideLeft : kSideRight;
  const uint8_t displaced = up ? kSideRight : kSideLeft;

  // From the stem's attached end: top first for a down stem, else bottom first.
  int reference = 255;
  // The reference moves only when a head takes the normal side, so clusters alternate. On an up
  // stem with steps 132, 131, 130, head 130 goes left, 131 is one step away and goes right, and
  // 132 is two from 130 and goes left again. The heads must already be in step order.
  for (size_t i = 0; i < notes.size(); ++i) {
    size_t note = direction == StemDirection::Down ? notes[i] : notes[notes.size() - 1 - i];
    int effective = EffectiveStepOf(&stream[note]);
    uint8_t& placement = stream[note + kNotePlacement];
    uint8_t side = displaced;
    if (std::abs(reference - effective) > 1) {
      side = normal;
      reference = effective;
    }
    placement = static_cast<uint8_t>((placement & ~kSideMask) | side);
  }

  if (ConstStemRecordView(stream.data() + stemOffset).Dots() == 0)
    return true;
  std::vector<size_t> run;
  int previous = -1;
  // Each head returns to the default before its run is adjusted, so repeated calls do not add up.
  // Heads at most one step apart share a run: 135, 134, 131 makes a run of two and a run of one.
  for (size_t note : notes) {
    uint8_t& placement = stream[note + kNotePlacement];
    placement = static_cast<uint8_t>((placement & ~kDotMask) | kDefaultDotPlacement);
    int effective = EffectiveStepOf(&stream[note]);
    if (!run.empty() && std::abs(previous - effective) > 1) {
      AdjustDotRun(stream, run, direction);
      run.clear();
    }
    run.push_back(note);
    previous = effective;
  }
  // The loop closes a run only when the next one starts, so the last is adjusted here.
  AdjustDotRun(stream, run, direction);
  return true;
}

void AssignRecordVoice(uint8_t* staffHead, uint8_t* stem, uint8_t voice)
{
  if (!stem)
    return;
  stem[kStemVoice] = voice;
  if (!staffHead)
    return;
  // The explicit bit is stored in the stem but masked out for counting: voice 0x42 uses counter 2,
  // at byte 26 of the staff head.
  size_t counter = kStaffVoiceCounters + 2 * ((voice & ~kVoiceExplicit) % 4);
  kv::StoreI16LE(staffHead, counter, static_cast<int16_t>(kv::LoadI16LE(staffHead, counter) + 1));
}

void ChangeStemVoice(uint8_t* staffHead, uint8_t* stem, uint8_t voice)
{
  if (!stem)
    return;
  // The old voice must be read from the stem before AssignRecordVoice overwrites it. Its counter
  // stops at 0 instead of going negative.
  if (staffHead) {
    size_t old = kStaffVoiceCounters + 2 * ((stem[kStemVoice] & ~kVoiceExplicit) % 4);
    int16_t count = kv::LoadI16LE(staffHead, old);
    if (count > 0)
      kv::StoreI16LE(staffHead, old, static_cast<int16_t>(count - 1));
  }
  AssignRecordVoice(staffHead, stem, voice);
}

}  // namespace chord
