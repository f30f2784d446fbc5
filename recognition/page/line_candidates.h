// Staff-line candidates: long thin horizontal lines found through a window
// at the middle of the page, traced to their ends, merged and grouped.
//
// Reads the run-length page and the page scale values; writes the
// LineCandidateTable (candidates top to bottom, header words next,
// lengthRef, savedNext, staffSpacing, lineDistance).
#pragma once

#include "recognition/page/page_context.h"

// Header next after the scan (0 when no candidate), or -1 when more than
// 198 candidates were found (the table is then emptied).
int RecFindLineCandidates(PageContext& ctx, LineCandidateTable& table);
// Scans one band of line rows from y0 with the window [xc, xc + 2w); makes at
// most one candidate, in slot next + 1 (refused above maxIndex). Returns the
// rows scanned, or -1 when the table is full.
int ScanLineBand(PageContext& ctx, int y0, LineCandidateTable& table, int w, int xc,
                 int maxIndex = kMaxLineCandidate);
// ends: 1 right, 2 left, 3 both. Returns 1 when any end moved.
int RecRefineStaffLines(PageContext& ctx, LineCandidateTable& table, int ends);
enum class LineSide { Left, Right };
int ExtendLineEnd(PageContext& ctx, LineCandidate& c, LineSide side);
int RecDropShortLines(LineCandidateTable& table, int minimum);
int RecEstimateLineSpacing(PageContext& ctx, LineCandidateTable& table);
int EstimateSpacingFromPairs(PageContext& ctx, const LineCandidateTable& table);
int RecGroupLines(PageContext& ctx, LineCandidateTable& table);
