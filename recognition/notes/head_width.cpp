#include "recognition/notes/head_width.h"

#include <algorithm>

namespace {

// The black run of row y through column x, at most limit columns either
// side; 0 when (x, y) is white.
int RowRunWidth(const StaffBand& band, int x, int y, int limit)
{
  if (!band.Black(x, y))
    return 0;
  int left = x, right = x + 1;
  while (left > x - limit && band.Black(left - 1, y)) --left;
  while (right < x + limit && band.Black(right, y)) ++right;
  return right - left;
}

// The widest run through the stroke's middle column over rows [y0, y1)
// that stays under maxWidth, where a filled head shows: rows beside the
// stroke at least minWidth wide for minRows rows on end (a sign's bar or a
// ring's edge is thinner). 0 when none does.
int WidestHeadRun(const StaffBand& band, const StrokeCandidate& s, int y0, int y1, int minWidth, int maxWidth,
                  int minRows)
{
  const int x = (s.left + s.right) / 2;
  int widest = 0, run = 0, runWidest = 0;
  for (int y = std::max(y0, band.Top()); y < std::min(y1, band.Bottom()); ++y) {
    const int w = RowRunWidth(band, x, y, maxWidth);
    // A staff or ledger line through the head runs on past it: its rows
    // neither end the head nor give its width.
    if (w >= maxWidth)
      continue;
    if (w < minWidth) {
      run = runWidest = 0;
      continue;
    }
    ++run;
    runWidest = std::max(runWidest, w);
    if (run >= minRows)
      widest = std::max(widest, runWidest);
  }
  return widest;
}

}  // namespace

double MeasureHeadWidth(const StaffBand& band, const StaveGeometry& geo, const std::vector<StrokeCandidate>& strokes,
                        size_t minStrokes)
{
  const int sp = geo.space;
  if (sp <= 0)
    return 0.0;
  const int maxWidth = Px(1.7, sp), minWidth = Px(0.6, sp), minRows = std::max(2, Px(0.3, sp));
  const int inside = Px(1.0, sp), outside = Px(0.2, sp);
  // Shorter strokes are signs' and grace notes'.
  const int minStem = Px(3.0, sp);
  std::vector<int> widths;
  for (const StrokeCandidate& s : strokes) {
    if (s.bottom - s.top < minStem)
      continue;
    // The head hangs at one end; a beam at the other runs on past a head's
    // width, a flag's rows beside the stem are thinner.
    const int w =
        std::max(WidestHeadRun(band, s, s.bottom - inside, s.bottom + outside, minWidth, maxWidth, minRows),
                 WidestHeadRun(band, s, s.top - outside, s.top + inside, minWidth, maxWidth, minRows));
    if (w > 0)
      widths.push_back(w);
  }
  if (widths.size() < std::max<size_t>(1, minStrokes))
    return 0.0;
  std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
  return double(widths[widths.size() / 2]) / sp;
}

ChordParams ParamsForHeadWidth(const ChordParams& p, double measured)
{
  // Engravers' heads differ by a tenth of a space or so; only a head that
  // is clearly narrower moves the windows.
  constexpr double kNarrow = 0.8;
  if (measured <= 0.0 || measured >= kNarrow * p.headWidth)
    return p;
  ChordParams narrow = p;
  const double ratio = std::max(0.6, measured / p.headWidth);
  narrow.headWidth = p.headWidth * ratio;
  narrow.hollowWidth = p.hollowWidth * ratio;
  return narrow;
}
