// What a solved measure hands on to the next one through the mirror: the
// state in force at its closing marker and the jump marks of its column.
#pragma once

class ScoreHeaderBuffer;
struct ScoreBuffer;
struct MirrorMeasureRequest;

/// Writes the measure's closing clef, key and meter into its closing marker
/// and sets the jump bits of the marker's column from the "repe" records of
/// that measure on every staff of the system. 1 when the jump bits changed
/// (the song's bar map must be rebuilt), 0 otherwise or without a mirror.
/// Reads the staves of the measure's system through the request's row,
/// which is left where it stood.
int MirrorMeasureClosing(ScoreHeaderBuffer* context, ScoreBuffer* score, const MirrorMeasureRequest& measure);
