// Staves and systems: five-line staves built from the line candidates,
// followed to their ends, entered into the StaveTable with up to nine samples
// of their line positions, refined, and joined into systems.
//
// Reads the LineCandidateTable and the run-length page; writes the
// StaveTable (count, records: flags A/B/C/left, staffSpace, xLeft, xRight,
// rightMark, samples).
#pragma once

#include "recognition/page/page_context.h"

// Number of staves found, or 0 when the system analysis failed.
int RecFindSystems(PageContext& ctx, LineCandidateTable& table);
// io[0] = x in; io[1..5] = the five line y's of the current stave out.
// Returns 1 inside xLeft .. xRight, 0 when clamped to an end sample.
int RecStaffLinesAtX(PageContext& ctx, int32_t io[6]);
// The same for a given stave record.
int StaffLinesAtX(const StaveRecord& stave, int32_t io[6]);

// The least length of a stave with the given staff space: an eighth of the
// page width (params.minStaveWidthShift), or less when it spans
// params.minStaveSpaces staff spaces. A system shorter than its staves' least
// length gets no barlines.
int MinStaveLength(const PageContext& ctx, int staffSpace);

int BuildStaveCandidate(PageContext& ctx, int flag, int i, StaveCandidate& cand, LineCandidateTable& table);
enum class StaveSide { Left, Right };
void ClusterLineEnds(PageContext& ctx, StaveCandidate& cand, StaveSide side);
int NormalizeStaveLines(PageContext& ctx, StaveCandidate& cand, bool pad);
int ExtendStaveLines(PageContext& ctx, StaveCandidate& cand, int mode, StaveSide side);
int ReachStaveEnds(PageContext& ctx, StaveCandidate& cand, int mode, StaveSide side);
int CommitStave(PageContext& ctx, StaveTable& table, StaveCandidate& cand);
void RefineStaves(PageContext& ctx, StaveTable& table);
int GetSystems(PageContext& ctx);
int PairGrandStaves(PageContext& ctx);
// y of a candidate line at x.
int PolylineYAtX(const CandidateLine& line, int x);
