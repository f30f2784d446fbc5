// Projections, histograms, run tracing and curve fits over the current
// run-length page. Profiles are caller-owned arrays of 16-bit counts, one per
// row or column of the rectangle.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recognition/page/page_context.h"
#include "recognition/page/rect16.h"

struct PagePoint {
  int x = 0;
  int y = 0;
};

// Widest black horizontal run of the rectangle, traced left and right across
// neighbouring rows; end.x is exclusive. Returns 1.
int FindWidestRun(PageContext& ctx, const Rect16& rect, int tolerance, PagePoint& start, PagePoint& end);
// Longest black vertical run, traced up and down across neighbouring columns;
// bottom.y is exclusive. Returns 1.
int ScanRectForLongestRun(PageContext& ctx, const Rect16& rect, int tolerance, PagePoint& top,
                          PagePoint& bottom);

// One black count per row; returns max - min, 0 for a rectangle off the page.
int ProjectHorizontal(PageContext& ctx, const Rect16& rect, int& min, int& max, int& mean, int16_t* profile);
// One black count per column; returns 1, 0 for a rectangle off the page.
int ProjectVertical(PageContext& ctx, const Rect16& rect, int& min, int& max, int& mean, int16_t* profile);

// Histogram of the column values of a profile: [0..3] the rectangle, [4..7]
// for the caller, [8 + v] the columns of value v. Values that do not fit the
// histogram are not counted. Returns the fullest bin among values 2..h-1.
int BuildValueHistogram(const Rect16& rect, const int16_t* profile, std::span<int16_t> hist);
// The value of the lowest strong peak (hist[6] staff space, hist[7] fullest
// bin count).
int FindProfilePeak(std::span<const int16_t> hist);
// out[k] = columns in [x0, min(x1, right)) whose value is at least k.
int BuildProfileHistogram(const Rect16& rect, int x0, int x1, const int16_t* profile, std::span<int16_t> out);

// Least-squares line through (i, values[i]) for i = 1.. while non-zero, and
// (0, 0). Returns the stop index n, or 0.
int FitLine(PageContext& ctx, const int16_t* values, int count, float& slope, float& intercept,
            float& residual);
// Least-squares parabola a x^2 + b x + c over the same points.
int FitQuadratic(PageContext& ctx, const int16_t* values, int count, float& a, float& b, float& c,
                 float& residual);

// A level profile (out[k] = columns whose value is at least k) of a coarse
// page, at or below params.coarseDpi, stretched to 300 dpi: levels and
// counts multiplied by f = 300 / dpi, rounded. The curve tests of brace
// and bracket edges are stated in pixels of a 300 dpi page; a coarse page's
// few levels would fit flatter lines and smaller intercepts. Other pages'
// profiles are copied as they are.
std::vector<int16_t> LevelProfileAtReferenceScale(const PageContext& ctx, const int16_t* levels, int count);
