// Layout of records on the staff a cursor row is on, for the editor and the
// engine callbacks: the staff's stream, draw context and neighbouring
// staves are found from the row.
#pragma once

#include <cstdint>

class ScoreSessionCore;

/// Lays out the chord at chordOffset on the row's staff, its beam groups
/// with beamMode; chordOffset, or -1.
int LayoutNoteGroupOnRow(ScoreSessionCore& context, int row, int chordOffset, int beamMode);
/// Lays out the beam group of the stem at stemOffset on the row's staff;
/// stemOffset, or -1.
int LayoutBeamGroupOnRow(ScoreSessionCore& context, int row, int stemOffset, int mode);
