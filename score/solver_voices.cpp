// Voice assignment and column times of the measure solver: which voice slot
// each stem of a time column belongs to, when each column starts, where the
// grace notes stand, and how long the measure is.
#include <algorithm>
#include <cstdlib>

#include "score/beam_tuplet_records.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"

namespace {

const VoiceCell* LastStemOfSlot(const MeasureWorkTable& t, int before, int slot, bool grace, int* column = nullptr)
{
  for (int c = before - 1; c >= 0; --c) {
    const TimeColumn& col = t.column[c];
    if (col.grace != grace || !col.cells[slot].stem)
      continue;
    if (column)
      *column = c;
    return &col.cells[slot];
  }
  return nullptr;
}

int PreviousColumnOfKind(const MeasureWorkTable& t, int c)
{
  for (int p = c - 1; p >= 0; --p)
    if (t.column[p].grace == t.column[c].grace)
      return p;
  return -1;
}

bool ContinuesTuplet(const VoiceCell& cell, const VoiceCell& earlier)
{
  for (int i = 0; i < cell.tupletCount; ++i) {
    const TupletMark& mark = cell.tuplets[i];
    if (mark.kind != kTupletMarkCont && mark.kind != kTupletMarkEnd)
      continue;
    bool found = false;
    for (int j = 0; j < earlier.tupletCount && !found; ++j) found = earlier.tuplets[j].id == mark.id;
    if (!found)
      return false;
  }
  return true;
}

Rect16 StemRect(const StaffRecords& records, int16_t stem)
{
  const uint8_t* record = records.At(stem);
  return record ? ConstRecordHeadView(record).Rect() : Rect16{};
}

// Whether the stem of column c's cell continues the voice of the slot.
bool MatchVoiceInEarlierColumns(const StaffRecords& records, MeasureWorkTable& t, int slot, int c, VoiceCell& cell,
                                bool byEvenEnding)
{
  if ((cell.flags & kCellExplicitVoice) && t.column[c].cells[slot].stem != cell.stem) {
    // An explicit voice matches only its own slot.
    const uint8_t* stem = records.At(cell.stem);
    if (!stem || (stem[ConstStemRecordView::kVoice] & 0x3f) != slot)
      return false;
  }
  VoiceCell* earlier = const_cast<VoiceCell*>(LastStemOfSlot(t, c, slot, t.column[c].grace));
  const bool beamedFromLeft = cell.flags & kCellLinkedLeft;
  if (!earlier)
    return !beamedFromLeft;
  if (!ContinuesTuplet(cell, *earlier))
    return false;
  const uint32_t sideA = cell.flags & kCellSides;
  const uint32_t sideB = earlier->flags & kCellSides;
  if (sideA && sideB && sideA != sideB)
    return false;
  if (beamedFromLeft && !(earlier->flags & kCellLinkedRight))
    return false;
  const bool directionless = !(cell.flags & (kCellStemUp | kCellStemDown)) ||
                             !(earlier->flags & (kCellStemUp | kCellStemDown));
  if (t.slots > 1 && !byEvenEnding && directionless) {
    const Rect16 a = StemRect(records, cell.stem);
    const Rect16 b = StemRect(records, earlier->stem);
    const int overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const int smaller = std::min(a.bottom - a.top, b.bottom - b.top);
    if (overlap * 4 < smaller)
      return false;
  }
  if (beamedFromLeft) {
    cell.flags |= kCellLinkedLeft;
    earlier->flags |= kCellLinkedRight;
  }
  return true;
}

// The order of the cell's stem against the slot's last earlier stem: -1 the
// stem comes before the voice (above it), 1 after.
int CompareVoiceCells(const StaffRecords& records, const VoiceCell& cell, const VoiceCell& voice)
{
  if ((cell.flags | voice.flags) & (kCellExplicitVoice | kCellFixedVoice))
    return 1;
  const Rect16 a = StemRect(records, cell.stem);
  const Rect16 b = StemRect(records, voice.stem);
  if (a.bottom <= b.top)
    return -1;
  if (a.top >= b.bottom)
    return 1;
  const uint32_t dirs = kCellStemUp | kCellStemDown;
  if ((cell.flags & dirs) && (voice.flags & dirs)) {
    const int headA = (cell.flags & kCellStemUp) ? a.bottom : a.top;
    const int headB = (voice.flags & kCellStemUp) ? b.bottom : b.top;
    return headA < headB ? -1 : 1;
  }
  return (a.top + a.bottom) < (b.top + b.bottom) ? -1 : 1;
}

void ComputeColumnTime(MeasureWorkTable& t, int c)
{
  TimeColumn& col = t.column[c];
  const int p = PreviousColumnOfKind(t, c);
  int32_t time = 0;
  if (p >= 0) {
    const TimeColumn& prev = t.column[p];
    int32_t latest = -1;
    for (int s = 0; s < kMaxVoiceSlots; ++s)
      if (col.cells[s].stem)
        latest = std::max(latest, prev.cells[s].endTime);
    if (latest > prev.time) {
      time = latest;
    } else {
      int32_t earliest = -1;
      for (int s = 0; s < kMaxVoiceSlots; ++s) {
        const int32_t end = prev.cells[s].endTime;
        if (!col.cells[s].stem && end > prev.time && (earliest < 0 || end < earliest))
          earliest = end;
      }
      time = earliest >= 0 ? earliest : prev.time;
    }
  }
  col.time = time;
  col.latestEnd = 0;
  col.earliestEnd = 0;
  col.endingAtEarliest = 0;
  col.ended = 0;
  for (int s = 0; s < kMaxVoiceSlots; ++s) {
    VoiceCell& cell = col.cells[s];
    if (cell.stem)
      cell.endTime = ((cell.flags & kCellMeasureRest) && time != 0) ? 0 : time + cell.duration;
    else
      cell.endTime = p >= 0 ? t.column[p].cells[s].endTime : 0;
  }
  for (int s = 0; s < kMaxVoiceSlots; ++s) {
    const int32_t end = col.cells[s].endTime;
    if (end > time) {
      col.latestEnd = std::max(col.latestEnd, end);
      if (!col.earliestEnd || end < col.earliestEnd) {
        col.earliestEnd = end;
        col.endingAtEarliest = 0;
      }
      if (end == col.earliestEnd)
        ++col.endingAtEarliest;
    } else if (s < t.slots) {
      ++col.ended;
    }
  }
}

}  // namespace

int ShiftVoiceCells(MeasureWorkTable& t, int first, int last, int count, int columns, uint32_t protect)
{
  // Cells of slots first..last move count slots down (to higher slots) in
  // the columns before columns; all or nothing.
  if (count <= 0 || first < 0 || last < first || columns <= 0)
    return 0;
  const int limit = std::min(std::clamp(t.voiceLimit, 1, kMaxVoiceSlots), kMaxVoiceSlots);
  if (last + count >= limit)
    return 0;
  columns = std::min(columns, kMaxTimeColumns);
  for (int c = 0; c < columns; ++c)
    for (int s = first; s <= last; ++s)
      if (t.column[c].cells[s].stem && (t.column[c].cells[s].flags & protect))
        return 0;
  for (int c = 0; c < columns; ++c) {
    VoiceCell* cells = t.column[c].cells;
    for (int s = last; s >= first; --s) cells[s + count] = cells[s];
    for (int s = first; s < first + count; ++s) cells[s] = VoiceCell();
    t.column[c].voiceCount = 0;
    for (int s = 0; s < kMaxVoiceSlots; ++s)
      if (cells[s].stem)
        t.column[c].voiceCount = s + 1;
  }
  return count;
}

namespace {

// Moves the column's cells to the slots chosen for them.
void PlaceCells(TimeColumn& col, const int* slotOf, int count, const VoiceCell* cells)
{
  for (auto& cell : col.cells) cell = VoiceCell();
  for (int i = 0; i < count; ++i) col.cells[slotOf[i]] = cells[i];
}

int AssignColumnVoices(const StaffRecords& records, MeasureWorkTable& t, int c)
{
  if (c >= t.columns)
    return 0;
  TimeColumn& col = t.column[c];
  if (col.grace)
    return 1;
  int p = PreviousColumnOfKind(t, c);
  if (p < 0) {
    for (auto& cell : col.cells)
      if (cell.flags & kCellExplicitVoice)
        cell.flags |= kCellFixedVoice;
    t.slots = std::min(std::max(t.slots, col.voiceCount), kMaxVoiceSlots);
    // Its stems keep their cells, more of them than the part has voices too.
    if (col.voiceCount > std::clamp(t.voiceLimit, 1, kMaxVoiceSlots))
      t.voiceOverflow = true;
    ComputeColumnTime(t, c);
    return 1;
  }
  const TimeColumn& prev = t.column[p];
  VoiceCell stems[kMaxVoiceSlots];
  int cellOf[kMaxVoiceSlots];
  int count = 0;
  for (int s = 0; s < kMaxVoiceSlots; ++s)
    if (col.cells[s].stem) {
      cellOf[count] = s;
      stems[count++] = col.cells[s];
    }
  int slotOf[kMaxVoiceSlots];
  bool taken[kMaxVoiceSlots] = {};
  bool matched[kMaxVoiceSlots] = {};
  const int limit = std::clamp(t.voiceLimit, 1, kMaxVoiceSlots);

  const auto take = [&](int i, int s) {
    slotOf[i] = s;
    taken[s] = matched[i] = true;
  };

  // A voice the user chose keeps its slot, so consecutive stems of one chosen
  // voice run on as one voice (the call only links their beams).
  for (int i = 0; i < count; ++i) {
    if (!(stems[i].flags & kCellExplicitVoice))
      continue;
    const uint8_t* stem = records.At(stems[i].stem);
    const int own = stem ? stem[ConstStemRecordView::kVoice] & 0x3f : limit;
    if (own >= limit || taken[own])
      continue;
    MatchVoiceInEarlierColumns(records, t, own, c, stems[i], false);
    stems[i].flags |= kCellFixedVoice;
    take(i, own);
    t.slots = std::max(t.slots, own + 1);
  }

  // 1. As many voices end together as there are new stems: they continue.
  if (prev.endingAtEarliest == count && prev.ended == 0) {
    int i = 0;
    for (int s = 0; s < kMaxVoiceSlots; ++s) {
      while (i < count && matched[i]) ++i;
      if (i >= count)
        break;
      if (taken[s] || prev.cells[s].endTime != prev.earliestEnd || prev.earliestEnd <= prev.time)
        continue;
      if (!MatchVoiceInEarlierColumns(records, t, s, c, stems[i], true))
        break;
      take(i, s);
      ++i;
    }
  }
  // 2. Two sweeps, first from the highest cell down, then from cell 0 up. A
  // stem's candidates run from the edge of its run of free slots (bounded by
  // the slots taken and by the voice limit) towards its own cell; the first
  // voice it continues takes it. A slot with no earlier stem is no voice to
  // continue (new voices are placed by height below), nor is a voice that
  // still sounds past the earliest end of the column before.
  const auto continues = [&](int i, int s) {
    if (s < 0 || s >= limit || taken[s] || !LastStemOfSlot(t, c, s, false))
      return false;
    if (prev.cells[s].endTime > prev.time && prev.cells[s].endTime > prev.earliestEnd)
      return false;
    return MatchVoiceInEarlierColumns(records, t, s, c, stems[i], false);
  };
  const auto run = [&](int cell, int& lo, int& hi) {
    lo = 0;
    hi = limit - 1;
    for (int s = 0; s < kMaxVoiceSlots; ++s) {
      if (!taken[s])
        continue;
      if (s < cell)
        lo = std::max(lo, s + 1);
      else if (s > cell)
        hi = std::min(hi, s - 1);
    }
  };
  for (int i = count - 1; i >= 0; --i) {
    if (matched[i])
      continue;
    int lo = 0, hi = 0;
    run(cellOf[i], lo, hi);
    for (int s = hi; s >= std::max(cellOf[i], lo); --s)
      if (continues(i, s)) {
        take(i, s);
        break;
      }
  }
  for (int i = 0; i < count; ++i) {
    if (matched[i])
      continue;
    int lo = 0, hi = 0;
    run(cellOf[i], lo, hi);
    for (int s = lo; s <= std::min(cellOf[i], hi); ++s)
      if (continues(i, s)) {
        take(i, s);
        break;
      }
  }
  // 3. A new voice, put in its place by height among the voices in use: the
  // voices below it move down one slot, in the earlier columns too.
  bool placed[kMaxVoiceSlots] = {};
  for (int i = 0; i < count; ++i) placed[i] = matched[i];
  for (int i = 0; i < count; ++i) {
    if (matched[i])
      continue;
    int slot = -1;
    if (t.slots < limit) {
      slot = t.slots;
      for (int s = 0; s < t.slots; ++s) {
        const VoiceCell* voice = LastStemOfSlot(t, c, s, false);
        if (voice && !taken[s] && !(voice->flags & kCellFixedVoice) && CompareVoiceCells(records, stems[i], *voice) < 0) {
          slot = s;
          break;
        }
      }
      bool chosenBelow = false;  // a chosen voice of this column would move
      for (int k = 0; k < count; ++k)
        if (placed[k] && slotOf[k] >= slot && (stems[k].flags & kCellFixedVoice))
          chosenBelow = true;
      if (slot < t.slots) {
        if (!chosenBelow && ShiftVoiceCells(t, slot, t.slots - 1, 1, c, kCellFixedVoice | kCellExplicitVoice) == 1) {
          for (int k = 0; k < count; ++k)
            if (placed[k] && slotOf[k] >= slot)
              ++slotOf[k];
          for (int s = t.slots; s > slot; --s) taken[s] = taken[s - 1];
          taken[slot] = false;
        } else {
          slot = t.slots;  // a fixed voice below cannot move: the new voice comes last
        }
      }
      ++t.slots;
    } else {
      // Past the voice limit: by the stem's side, the first slot of its run
      // or the last allowed slot. A slot that holds a stem of this column
      // already is never shared (that stem would lose its cell and its time):
      // the nearest free slot is taken instead, inside the limit when one is
      // free, else the first past it.
      t.voiceOverflow = true;
      const bool first = stems[i].flags & kCellSideB;
      int lo = 0, hi = 0;
      run(cellOf[i], lo, hi);
      const int preferred = first ? std::min(lo, limit - 1) : limit - 1;
      for (int distance = 0; slot < 0 && distance < limit; ++distance)
        for (const int k : {preferred + (first ? distance : -distance), preferred + (first ? -distance : distance)})
          if (slot < 0 && k >= 0 && k < limit && !taken[k])
            slot = k;
      for (int s = limit; slot < 0 && s < kMaxVoiceSlots; ++s)
        if (!taken[s])
          slot = s;
      t.slots = std::max(t.slots, slot + 1);
    }
    slotOf[i] = slot;
    taken[slot] = true;
    placed[i] = true;
  }
  PlaceCells(col, slotOf, count, stems);
  col.voiceCount = 0;
  for (int s = 0; s < kMaxVoiceSlots; ++s)
    if (col.cells[s].stem)
      col.voiceCount = s + 1;
  t.slots = std::max(t.slots, col.voiceCount);
  // A voice that runs on past the limit is still one too many.
  if (col.voiceCount > limit)
    t.voiceOverflow = true;
  ComputeColumnTime(t, c);
  return 1;
}

int FindClosestVoiceCell(uint8_t* block, const MeasureWorkTable& t, int grace, int cell, int main)
{
  if (main < 0)
    return -1;
  const int anchor = StemPitchAnchor(block, t.column[grace].cells[cell].stem);
  int best = -1;
  int bestDistance = 0;
  for (int s = 0; s < kMaxVoiceSlots; ++s) {
    const int16_t stem = t.column[main].cells[s].stem;
    if (!stem)
      continue;
    const int distance = std::abs(StemPitchAnchor(block, stem) - anchor);
    if (best < 0 || distance < bestDistance) {
      best = s;
      bestDistance = distance;
    }
  }
  return best;
}

void PlaceGraceColumns(uint8_t* block, MeasureWorkTable& t)
{
  int c = t.columns - 1;
  while (c >= 0) {
    if (t.column[c].grace) {
      --c;
      continue;
    }
    const int main = c;
    int first = main;
    while (first > 0 && t.column[first - 1].grace) --first;
    if (first == main) {
      --c;
      continue;
    }
    // Voices of the graces: the main column's voice nearest in pitch.
    int32_t sum = 0;
    for (int g = first; g < main; ++g) {
      TimeColumn& col = t.column[g];
      col.graceOrder = uint8_t(main - g);
      VoiceCell cells[kMaxVoiceSlots];
      int slotOf[kMaxVoiceSlots];
      bool taken[kMaxVoiceSlots] = {};
      int count = 0;
      int32_t longest = 0;
      for (int s = 0; s < kMaxVoiceSlots; ++s) {
        if (!col.cells[s].stem)
          continue;
        int slot = s;
        if (!(col.cells[s].flags & kCellExplicitVoice)) {
          slot = FindClosestVoiceCell(block, t, g, s, main);
          if (slot < 0)
            slot = 0;
        }
        while (taken[slot]) slot = (slot + 1) % kMaxVoiceSlots;
        taken[slot] = true;
        cells[count] = col.cells[s];
        slotOf[count++] = slot;
        longest = std::max(longest, col.cells[s].duration);
      }
      PlaceCells(col, slotOf, count, cells);
      sum += longest;
    }
    TimeColumn& mainCol = t.column[main];
    // The graces take at most half of the main column's shortest voice.
    const int32_t room = mainCol.earliestEnd > mainCol.time ? mainCol.earliestEnd - mainCol.time : 0;
    int k = 0;
    while (k < 30 && (int64_t(2) * sum >> k) > room) ++k;
    const int32_t taken = sum >> k;
    int32_t time = mainCol.time;
    for (int g = first; g < main; ++g) {
      TimeColumn& col = t.column[g];
      col.time = time;
      int32_t longest = 0;
      for (int s = 0; s < kMaxVoiceSlots; ++s) {
        VoiceCell& cell = col.cells[s];
        if (cell.stem) {
          cell.duration >>= k;
          cell.endTime = time + cell.duration;
          longest = std::max(longest, cell.duration);
        } else {
          cell.endTime = 0;
        }
      }
      time += longest;
    }
    mainCol.time += taken;
    for (auto& cell : mainCol.cells)
      if (cell.stem)
        cell.duration = std::max(0, cell.duration - taken);
    c = first - 1;
  }
}

}  // namespace

int SolveMeasureColumns(ScoreBuffer*, int, uint8_t* staffBlock, MeasureWorkTable& t)
{
  const StaffRecords records = StaffRecordsOfBlock(staffBlock);
  for (int c = 0; c < t.columns; ++c)
    if (!AssignColumnVoices(records, t, c))
      return 0;
  while (t.columns > 0 && t.column[t.columns - 1].grace) {
    --t.columns;
    ++t.droppedGraces;
  }
  if (!CurrentSolverOptions().pairNeighbourStaff)
    PlaceGraceColumns(staffBlock, t);

  int32_t length = 0;
  if (t.columns > 0) {
    const TimeColumn& last = t.column[t.columns - 1];
    length = last.time;
    for (const auto& cell : last.cells) length = std::max(length, cell.endTime);
  }
  t.length = length;
  SolverOptions& options = CurrentSolverOptions();
  if (options.collectStatistics && t.columns > 0) {
    // Voices measured against the length the time signature gives.
    const TimeColumn& last = t.column[t.columns - 1];
    const int32_t meter = (1536 >> std::clamp(last.log2Denominator + 2, 0, 10)) * last.numerator * kUnitsPerTick;
    for (int s = 0; s < std::min(t.slots, kMaxVoiceSlots); ++s) {
      const int32_t end = last.cells[s].endTime;
      if (end < meter)
        options.shortVoices |= uint8_t(1u << s);
      else if (end > meter)
        options.longVoices |= uint8_t(1u << s);
    }
  }
  t.lengthFlags = 0;
  if (CurrentSolverOptions().lengthFlag && length)
    t.lengthFlags |= kLengthWholeRest;
  if (t.columns == 1 && t.slots == 1) {
    TimeColumn& col = t.column[0];
    for (const auto& cell : col.cells) {
      if (!cell.stem || !(cell.flags & kCellRest))
        continue;
      const uint8_t* stem = records.At(cell.stem);
      const uint8_t code = stem ? stem[ConstStemRecordView::kNoteValue] : 0;
      if (code & ConstStemRecordView::kMeasureRest) {
        t.lengthFlags = (t.lengthFlags | kLengthRestSpan) & ~kLengthWholeRest;
        t.flags |= kMeasureMultiRest;
      } else if ((code & 0x0f) == 2) {
        t.flags |= kMeasureWholeRest;
        t.lengthFlags |= kLengthWholeRest;
      }
    }
  }
  // Trailing graces stand at the measure's end and sound no more.
  for (int c = t.columns; c < t.columns + t.droppedGraces; ++c) t.column[c].time = length;
  t.columns += t.droppedGraces;
  return 1;
}
