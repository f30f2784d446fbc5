// Horizontal re-spacing of a staff's objects when room on the staff
// changes: the re-mapping of every record's x with a left and a right range
// scaled separately, the fitting of a clef change between its neighbours,
// and the lining up of a system's key and time signatures across its
// staves. Coordinates are the records' staff-relative 16-bit values; every
// product of a coordinate and a factor is truncated toward zero.
#pragma once

#include <array>
#include <cstdint>

#include "platform/core/painter.h"

struct ScoreBuffer;

/// The re-mapping of one staff. Uniform mode (roomAt -1): the right range
/// [x0, x1] goes to [newStart, newEnd]. Room mode: the staff opens
/// roomFirst + 2 * roomGap at roomAt, the part left of it giving up its
/// share. Objects stored before the first excluded record (or, without
/// one, anchored left of split) form the left part.
struct StaffRemap {
  std::array<int, 4> excluded{-1, -1, -1, -1};  // record offsets left alone
  int x0 = 0;
  int x1 = 0;
  int newStart = 0;
  int newEnd = 0;
  int split = -1;
  int roomAt = -1;
  int roomFirst = 0;
  int roomGap = 0;
  bool close = false;  // the excluded records then move left by the share given up
};

/// Re-maps the records of the staff open in the row. A tie whose both
/// halves are on the staff is laid out anew between its heads where they
/// now stand (through the installed point-edit layout); other ties and
/// slurs are stretched with their range.
void RescaleStaffObjects(ScoreBuffer* score, int row, const StaffRemap& remap);

/// Page point where a tie meets the head at noteOffset of the stem at
/// stemOffset on the row's staff: beside the stem's anchor (a quarter of
/// the staff height right of it for a stem up), one pixel toward the head's
/// side, at the height of the head's step. (0, 0) when either record is
/// missing.
kv::Point GetNoteAnchor(ScoreBuffer* score, int row, int stemOffset, int noteOffset);

/// After the clef at offset (-1: the row's current record) was laid out:
/// moves it clear of the object before it and presses the objects after it
/// up to the next barline together so that they start a quarter of the
/// staff height after it. Nothing when nothing overlaps.
void RespaceAfterCurrent(ScoreBuffer* score, int row, int offset = -1);

/// Lines up the key and time signatures of every measure of the row's
/// system across its staves (one x for the keys, one for the meters), then
/// opens room behind them where they overlap what follows; at most two
/// passes. The row's staff and its stream positions are kept.
void AlignSystemSignatures(ScoreBuffer* score, int row);

/// Keeps the notes of the row's system clear of its barlines: a barline
/// column inside the system that a chord reaches moves midway between the
/// chords on either side of it, and the last measure of a staff whose chord
/// reaches the closing barline is pressed toward its start. Nothing moves
/// where every note keeps half a space from its barlines.
void KeepNotesClearOfBarlines(ScoreBuffer* score, int row);
