// Band profiles of symbol recognition: row and column projections of
// rectangles clipped to the page, read by page position.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "recognition/page/projections.h"
#include "recognition/page/staves.h"

namespace symbolprofiles {

// A profile of a band clipped to the page: v[i] is the ink of row (or
// column) first + i.
struct Profile {
  int first = 0;
  int n = 0;
  int min = 0;
  int max = 0;
  int mean = 0;
  int16_t* v = nullptr;

  int At(int pos) const { return pos >= first && pos < first + n ? v[pos - first] : 0; }
  int End() const { return first + n; }
};

inline Rect16 Clip(const PageContext& ctx, int left, int top, int right, int bottom)
{
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, ctx.PageW());
  bottom = std::min(bottom, ctx.PageH());
  return MakeRect16(left, top, std::max(left, right), std::max(top, bottom));
}

// A row profile (rows, one count per row) or a column profile.
inline Profile Project(PageContext& ctx, bool rows, int left, int top, int right, int bottom,
                       std::span<int16_t> work)
{
  const Rect16 r = Clip(ctx, left, top, right, bottom);
  Profile p;
  p.first = rows ? r.top : r.left;
  p.v = work.data();
  const int n = rows ? r.bottom - r.top : r.right - r.left;
  if (r.bottom <= r.top || r.right <= r.left || size_t(n) > work.size())
    return p;
  p.n = n;
  if (rows)
    ProjectHorizontal(ctx, r, p.min, p.max, p.mean, p.v);
  else
    ProjectVertical(ctx, r, p.min, p.max, p.mean, p.v);
  return p;
}

inline Profile Rows(PageContext& ctx, int left, int top, int right, int bottom, std::span<int16_t> work)
{
  return Project(ctx, true, left, top, right, bottom, work);
}

inline Profile Cols(PageContext& ctx, int left, int top, int right, int bottom, std::span<int16_t> work)
{
  return Project(ctx, false, left, top, right, bottom, work);
}

// The five line rows of a stave at x: y[0] the top line (L1) .. y[4] (L5).
struct Lines {
  int y[5];
};

inline Lines LinesAt(const StaveRecord& stave, int x)
{
  int32_t io[6] = {x, 0, 0, 0, 0, 0};
  StaffLinesAtX(stave, io);
  Lines l;
  for (int i = 0; i < 5; ++i) l.y[i] = io[i + 1];
  return l;
}

// The longest run of non-zero entries of a profile, [first, end); empty
// when the profile holds no ink.
struct ProfileRun {
  int first = 0, end = 0;
  int Length() const { return end - first; }
};

inline ProfileRun LongestInkedRun(const Profile& p)
{
  ProfileRun best;
  for (int i = p.first; i < p.End();) {
    if (p.At(i) == 0) {
      ++i;
      continue;
    }
    const int start = i;
    while (i < p.End() && p.At(i) > 0) ++i;
    if (i - start > best.Length())
      best = {start, i};
  }
  return best;
}

// Three scratch areas of the work span.
inline std::span<int16_t> Area(std::span<int16_t> work, int i)
{
  const size_t part = work.size() / 3;
  return work.subspan(part * size_t(i), part);
}

}  // namespace symbolprofiles
