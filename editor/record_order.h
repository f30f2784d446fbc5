// The x order of a staff's object stream: after the staff's first record,
// the clef, key and time signatures that open the staff, then every symbol
// by its anchor x, a chord always followed by its group (stems, notes, ties,
// beam and tuplet records). A record whose place changed is put back with
// MoveRecordToXOrder; records move by rotating the stream's bytes in place.
//
// Reads: record tags, lengths, rectangles (staff units) and anchor offsets
// (word 6); the id of a pedal end "ped^" (+10) and its head "pedd" (+16).
// Writes: only the order of the records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

class ScoreSessionCore;

namespace record_order {

/// The x by which the record at offset is ordered when the record being
/// placed has placedTag; nothing for a record that is never ordered by
/// itself (a continuation without a rectangle, other than a pedal end).
std::optional<int> AnchorX(std::span<const uint8_t> stream, int offset, uint32_t placedTag);

/// Moves the count records from first to just before target; false (nothing
/// moved) when an offset is not a record start, count is not positive, the
/// stream ends before count records, first is the staff's first record, or
/// the records already stand there.
bool MoveRecords(std::span<uint8_t> stream, int first, int target, int count);

/// Puts the record at offset into its place in x order. A chord moves with
/// its group. The record's new end offset; 0 when it stayed where it was;
/// -1 when it cannot be ordered (not a record, a bare continuation, or a
/// record inside a chord group).
int MoveRecordToXOrder(std::span<uint8_t> stream, int offset);

}  // namespace record_order

/// MoveRecordToXOrder on the staff that the cursor row is on.
int MoveRecordToXOrderOnRow(ScoreSessionCore& context, int row, int offset);
