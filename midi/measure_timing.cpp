/*
 * Shifts the times and lengths in a solved measure's work table, for grace notes and for swing.
 * Both functions copy the columns and voice cells into the form note_expansion takes, let it work
 * out the new timing, and write the results back. An end time is computed again from its column's
 * new time and the new length, so the three values stay in step.
 */
#include "midi/measure_timing.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "midi/note_expansion.h"
#include "score/measure_solver.h"

namespace ne = note_expansion;

bool PlaceGracesBeforeTheBeat(MeasureWorkTable& t)
{
  bool graces = false;
  for (int c = 0; c < t.columns; ++c) graces = graces || t.column[c].grace;
  if (!graces)
    return false;
  ne::GraceTable table;
  table.measureEnd = t.length;
  for (int c = 0; c < t.columns; ++c) {
    const TimeColumn& col = t.column[c];
    ne::GraceColumn& column = table.columns.emplace_back();
    column.time = col.time;
    // Held at 0 when earliestEnd is not later than the column's time, so the limit is never
    // negative.
    column.timeLimit = col.earliestEnd > col.time ? col.earliestEnd - col.time : 0;
    column.graceOrdinal = col.grace ? 1 : 0;
    for (int s = 0; s < kMaxVoiceSlots; ++s) {
      const VoiceCell& cell = col.cells[s];
      // The last field records the slot the cell came from, so the copy back finds it even if the
      // layout puts it in another slot.
      column.voiceSlots.push_back({cell.stem != 0, false, cell.duration, col.time + cell.duration, s});
    }
  }
  if (!ne::LayoutGraceNotes(table))
    return false;
  for (int c = 0; c < t.columns; ++c) {
    TimeColumn& col = t.column[c];
    const ne::GraceColumn& column = table.columns[size_t(c)];
    // Gathered aside, because writing straight into col.cells could overwrite a cell that a later
    // slot still has to read.
    VoiceCell cells[kMaxVoiceSlots];
    col.voiceCount = 0;
    for (int s = 0; s < kMaxVoiceSlots && size_t(s) < column.voiceSlots.size(); ++s) {
      const ne::GraceSlot& slot = column.voiceSlots[size_t(s)];
      if (!slot.occupied || slot.source < 0)
        continue;
      cells[s] = col.cells[slot.source];
      cells[s].duration = slot.duration;
      cells[s].endTime = column.time + slot.duration;
      // The highest occupied slot plus one, not a count: slots 0 and 2 give 3.
      col.voiceCount = s + 1;
    }
    std::copy(std::begin(cells), std::end(cells), col.cells);
    col.time = column.time;
    if (col.grace)
      col.graceOrder = uint8_t(column.graceOrdinal);
  }
  return true;
}

void SwingEighthPairs(MeasureWorkTable& t)
{
  std::vector<std::vector<ne::SwingChord>> voices(kMaxVoiceSlots);
  std::vector<int32_t> times;
  for (int c = 0; c < t.columns; ++c) {
    const TimeColumn& col = t.column[c];
    times.push_back(col.time);
    if (col.grace)
      continue;
    const int32_t beat = (kTicksPerWhole >> std::clamp(col.log2Denominator, 0, 8)) * kUnitsPerTick;
    for (int s = 0; s < kMaxVoiceSlots; ++s) {
      const VoiceCell& cell = col.cells[s];
      if (!cell.stem)
        continue;
      ne::SwingChord chord;
      chord.column = c;
      chord.duration = cell.duration;
      chord.durationClass = cell.code;
      // The dots from the length: a chord of any other length (a tuplet, a
      // measure rest) stays straight.
      const int32_t plain = cell.code < 11 ? (1536 >> cell.code) * kUnitsPerTick : 0;
      // With code 3, plain is 192 ticks: 192 ticks has no dot, 288 has one, and a triplet's 128
      // gives -1.
      chord.dots = cell.duration == plain ? 0 : cell.duration == plain + plain / 2 ? 1 : -1;
      chord.blocked = chord.dots < 0 || cell.tupletCount > 0 || (cell.flags & kCellMeasureRest);
      chord.beat = beat > 0 ? 1 + col.time / beat : 0;
      voices[size_t(s)].push_back(chord);
    }
  }
  ne::ApplySwing(voices, times);
  // Moved times go in first, since the end times below are built on them.
  for (int c = 0; c < t.columns; ++c) t.column[c].time = times[size_t(c)];
  for (int s = 0; s < kMaxVoiceSlots; ++s)
    for (const ne::SwingChord& chord : voices[size_t(s)]) {
      VoiceCell& cell = t.column[chord.column].cells[s];
      cell.duration = chord.duration;
      cell.endTime = t.column[chord.column].time + chord.duration;
    }
}
