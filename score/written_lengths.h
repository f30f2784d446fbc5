// Which measures shorter than their meter keep their written length when
// the conversion locks measures to their time signature.
//
// A measure that completes an upbeat is short as written: two short
// measures on either side of a section barline (double, final or any with
// repeat dots) or of a line break that together make up the meter, and a
// measure closing at repeat dots (a first ending) that makes up the meter
// with the upbeat that opened its section. Every other short measure is
// played at its meter's length.
//
// Reads the staff records of the row's staff and of the systems before and
// after it (measures are read and solved into a scratch table, nothing is
// written); lengths in solver units. The row's position is put back.
#pragma once

#include <cstdint>
#include <optional>

struct ScoreBuffer;
struct MeasureWorkTable;

/// A measure of a staff as read: where it lies and what it holds.
struct WrittenMeasure {
  int page = 0;
  int system = 0;
  int16_t start = 0;  // stream offsets of the opening and closing records
  int16_t end = 0;
  bool opensSystem = false;
  bool closesSystem = false;
  uint8_t openingCode = 0;  // barline kind codes; 0 for a system begin or end
  uint8_t closingCode = 0;
  int32_t length = 0;     // the content, in solver units
  int32_t meter = 0;      // the meter's length where its first chord stands (or its end), in solver units
  int32_t signature = 0;  // the length of a time signature standing in it, 0 when none does
  // Ticks the mirror plays it; -1 when not known (it opens its system, or
  // was never solved).
  int64_t played = -1;
};

/// A neighbour measure holding notes, and whether a section barline or a
/// line break lies between it and the measure it was sought from, and
/// whether the meter stays the same from the earlier of the two to the later.
struct SplitNeighbour {
  WrittenMeasure measure;
  bool split = false;
  bool sameMeter = true;
};

/// Whether a barline kind code ends a section: double, final, or with
/// repeat dots on either side.
bool IsSectionBarline(int kindCode);
/// Whether a barline kind code has repeat dots on its left (closes a repeat).
bool ClosesRepeat(int kindCode);

/// The solved measure of the table on the row's staff as a WrittenMeasure.
WrittenMeasure WrittenMeasureOf(ScoreBuffer* score, int row, const MeasureWorkTable& table);

/// The nearest measure holding notes after (next) or before the measure on
/// the same staff, passing over the empty stretches at a system's end and
/// start. The scratch table is overwritten.
std::optional<SplitNeighbour> FindNeighbourWithNotes(ScoreBuffer* score, int row,
                                                     const WrittenMeasure& measure, bool next,
                                                     MeasureWorkTable& scratch);

/// Whether the table's solved measure, shorter than its meter, keeps its
/// written length (see above). False for a measure as long as its meter or
/// longer, and for an empty one.
bool KeepsWrittenLength(ScoreBuffer* score, int row, const MeasureWorkTable& table,
                        MeasureWorkTable& scratch);

/// The length of the table's meter (its first column's), in solver units.
int32_t MeterLength(const MeasureWorkTable& table);
