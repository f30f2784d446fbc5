// Helpers shared by the barline finders: column runs of a profile, clipped
// projections into the shared work buffer, stave geometry and bounded
// appends to barline lists.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/page/page_context.h"
#include "recognition/page/rect16.h"

// The column of profile[0..n) nearest the middle whose value is at least
// threshold, looking at most reach columns either way and trying the right
// side first at each distance (the left when leftFirst); -1 when none.
int FindNearMiddle(const int16_t* profile, int n, int threshold, int reach, bool leftFirst = false);

// Widens [a, b) over the neighbouring columns at or above threshold.
void ExtendRun(const int16_t* profile, int n, int threshold, int& a, int& b);

// Stores every maximal run of profile values at or above threshold as
// {left + start, length}, every run up to kMaxColumnRuns. Returns 2n.
int FindColumnRuns(int threshold, const Rect16& rect, const int16_t* profile, ColumnRunList& list);

// A projection: the rectangle actually projected (clipped to the page), its
// counts (v[0] at its left column or top row) and their statistics; empty
// when nothing of it lies on the page.
struct Projection {
  Rect16 rect{};
  int min = 0;
  int max = 0;
  int mean = 0;
  std::vector<int16_t> v;
  int Width() const { return rect.right - rect.left; }
  int Height() const { return rect.bottom - rect.top; }
  bool Empty() const { return v.empty(); }
  int Size() const { return static_cast<int>(v.size()); }
  int operator[](int j) const { return j >= 0 && j < Size() ? v[static_cast<size_t>(j)] : 0; }
};

// Column counts of [x0, x1) x [y0, y1), clipped to the page.
Projection ProjectColumns(PageContext& ctx, int x0, int y0, int x1, int y1);
// Row counts of the same, clipped.
Projection ProjectRows(PageContext& ctx, int x0, int y0, int x1, int y1);
// True when some row of [x0, x1) x [y0, y1) (clipped) has no black pixel.
bool HasBlankRow(PageContext& ctx, int x0, int y0, int x1, int y1);

// Line y's (index 1..5) of a stave at x.
struct StaveLines {
  int32_t io[6];
  int Y(int line) const { return io[line]; }
};
StaveLines LinesAt(const StaveRecord& stave, int x);

// The stave rectangle of the barline finders.
Rect16 StaveRect(PageContext& ctx, const StaveRecord& stave);

// The narrowest run that is too wide for a barline: 4U, and on coarse pages
// at least a sixteenth of an inch, which 4U falls short of there (U = dpi >> 6
// drops a sixth of itself at 150 dpi, where a thick line is 8 px wide).
int TooWideForBarline(const PageContext& ctx);

// Appends an entry at the list's next slot; refused (false, with a warning)
// when the list holds 149 entries.
bool AppendBarline(PageContext& ctx, BarlineBlock& block, const BarlineEntry& entry);
