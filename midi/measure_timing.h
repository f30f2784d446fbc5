// Grace-note and swing timing of a solved measure, applied to the rhythm
// solver's work table before its events go to the mirror: grace notes
// before the beat (conversion option 2) and eighth pairs played long-short
// (option 3). Times and durations are solver units (a tick times 210).
#pragma once

struct MeasureWorkTable;

/// Lays each run of grace columns out before its main column (a run that
/// opens the measure takes its time from its main note); false when the
/// measure has no grace notes.
bool PlaceGracesBeforeTheBeat(MeasureWorkTable& table);
/// Plays the pairs of undotted eighths (or a dotted eighth and a
/// sixteenth) on one beat of one voice 3:1 of their length.
void SwingEighthPairs(MeasureWorkTable& table);
