// Staves and systems: five-line staves built from the line candidates,
// followed to their ends, entered into the StaveTable with up to nine samples
// of their line positions, refined, and joined into systems.
//
// Reads the LineCandidateTable and the run-length page; writes the
// StaveTable (count, records: flags A/B/C/left, staffSpace, xLeft, xRight,
// rightMark, samples) and the StaveCandidateBuffer.
#pragma once

#include "recognition/page/recog_globals.h"

// Number of staves found, or 0 when the system analysis failed.
int RecFindSystems(LineCandidateTable& table);
// io[0] = x in; io[1..5] = the five line y's of the current stave out.
// Returns 1 inside xLeft .. xRight, 0 when clamped to an end sample.
int RecStaffLinesAtX(int32_t io[6]);
// The same for a given stave record.
int StaffLinesAtX(const StaveRecord& stave, int32_t io[6]);

int BuildStaveCandidate(int flag, int i, StaveCandidate& cand, LineCandidateTable& table);
enum class StaveSide { Left, Right };
void ClusterLineEnds(StaveCandidate& cand, StaveSide side);
int NormalizeStaveLines(StaveCandidate& cand, bool pad);
int ExtendStaveLines(StaveCandidate& cand, int mode, StaveSide side);
int ReachStaveEnds(StaveCandidate& cand, int mode, StaveSide side);
int CommitStave(StaveTable& table, StaveCandidate& cand);
void RefineStaves(StaveTable& table);
int GetSystems();
int PairGrandStaves();
// y of a candidate line at x.
int PolylineYAtX(const int16_t* slot, int x);
