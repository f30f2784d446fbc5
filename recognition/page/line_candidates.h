// Staff-line candidates: long thin horizontal lines found through a window
// at the middle of the page, traced to their ends, merged and grouped.
//
// Reads the run-length page and the page scale values; writes the
// LineCandidateTable (candidates top to bottom, header words next,
// lengthRef, savedNext, staffSpacing, lineDistance).
#pragma once

#include <functional>
#include <span>

#include "recognition/page/page_context.h"

// Rows [top, bottom) of the page.
struct RowSpan {
  int top = 0;
  int bottom = 0;
};

// Header next after the scan (0 when no candidate), or -1 when more than
// 198 candidates were found (the table is then emptied).
int RecFindLineCandidates(PageContext& ctx, LineCandidateTable& table);
// The same scan through windows spread across the whole page width, for the
// lines that never cross the centre window (a short last system at the left
// margin), in the rows outside `skip` (spans top to bottom).
int RecFindSideLineCandidates(PageContext& ctx, LineCandidateTable& table, std::span<const RowSpan> skip);
// Pixels of a candidate's length that are black at its row (a row either
// side allowed), and of those the ones where it is not thicker than 1.5 U.
struct LineInk {
  int black = 0;
  int thin = 0;
};
LineInk InkAlong(PageContext& ctx, const LineCandidate& c);
// The same along the rows rowAt(x) of a line over [x0, x1).
LineInk InkAlong(PageContext& ctx, int x0, int x1, const std::function<int(int)>& rowAt);
// The stages after the scan, in order: ends traced, short lines dropped,
// close lines merged, the spacing estimated, isolated lines removed.
void RefineLineCandidates(PageContext& ctx, LineCandidateTable& table);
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
