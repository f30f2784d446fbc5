#include "recognition/notes/staff_band.h"

#include <algorithm>
#include <cmath>

#include "recognition/page/rle_page.h"

void StaffBand::Load(PageContext& ctx, int left, int top, int right, int bottom, BandTables tables)
{
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, ctx.PageW());
  bottom = std::min(bottom, ctx.PageH());
  m_left = left;
  m_top = top;
  m_w = std::max(0, right - left);
  m_h = std::max(0, bottom - top);
  m_ownTop = m_top;
  m_ownBottom = m_top + m_h;
  m_counts = tables == BandTables::kWithCounts;
  // Every cell of both tables is written below: no table is cleared first,
  // and a band as large as the last reuses its memory. Each row's running
  // count is written with its pixels, run by run; the rows above are added
  // after, a loop the compiler widens.
  m_px.Resize(size_t(m_w) * size_t(m_h));
  const size_t stride = size_t(m_w) + 1;
  if (m_counts) {
    m_sum.Resize(stride * size_t(m_h + 1));
    std::fill_n(m_sum.data(), stride, 0);
  }
  for (int y = 0; y < m_h; ++y) {
    uint8_t* out = m_px.data() + size_t(y) * size_t(m_w);
    // sum[x]: row y's pixels [0, x]
    int32_t* sum = m_counts ? m_sum.data() + size_t(y + 1) * stride + 1 : nullptr;
    int32_t rowSum = 0;
    int x = 0;  // the first column not yet written
    if (const int16_t* row = GetRleRow(ctx, top + y)) {
      const int nb = RowBoundaryCount(row);
      const int16_t* b = row + 8;
      for (int p = 0; p + 1 < nb; p += 2) {
        const int s = std::max(int(b[p]), left), e = std::min(int(b[p + 1]), right);
        if (s >= right)
          break;
        if (e <= s || e - left <= x)
          continue;
        const int from = std::max(s - left, x), to = e - left;
        std::fill(out + x, out + from, uint8_t(0));
        std::fill(out + from, out + to, uint8_t(1));
        if (sum) {
          std::fill(sum + x, sum + from, rowSum);
          for (int k = from; k < to; ++k) sum[k] = ++rowSum;
        }
        x = to;
      }
    }
    std::fill(out + x, out + m_w, uint8_t(0));
    if (!sum)
      continue;
    std::fill(sum + x, sum + m_w, rowSum);
    sum[-1] = 0;
    const int32_t* above = sum - stride;
    for (int k = 0; k < m_w; ++k) sum[k] += above[k];
  }
}

void StaffBand::VerticalRun(int x, int y, int& top, int& bottom) const
{
  top = bottom = y;
  if (!Black(x, y))
    return;
  const size_t stride = size_t(m_w);
  const uint8_t* column = m_px.data() + size_t(x - m_left);
  int t = y - m_top, b = t + 1;
  while (t > 0 && column[size_t(t - 1) * stride]) --t;
  while (b < m_h && column[size_t(b) * stride]) ++b;
  top = m_top + t;
  bottom = m_top + b;
}

StaveGeometry::StaveGeometry(const StaveRecord& s) : stave(&s)
{
  // The record's spacing is a running mean over the lines found, which a
  // beam or a slur read as a line pulls off; the line samples the steps are
  // read from say otherwise by more than a pixel then, and hold.
  const int n = std::clamp(int(s.sampleCount), 1, kStaveSampleMax);
  double spread = 0;
  for (int k = 0; k < n; ++k) spread += s.samples[k].y[4] - s.samples[k].y[0];
  const double sampled = spread / (4.0 * n);
  space = std::abs(sampled - s.staffSpace) > 1.0 ? int(sampled) : int(s.staffSpace);
  space = std::max(4, space);
  // Staff lines are about a tenth of a space thick; lineInk holds five of them.
  thickness = std::clamp(int(s.lineInk) / 5, 1, std::max(1, space / 4));
}

void StaveGeometry::LinesAt(int x, double y[5]) const
{
  const StaveRecord& s = *stave;
  const int n = std::clamp(int(s.sampleCount), 1, kStaveSampleMax);
  int k = 0;
  while (k + 1 < n && s.samples[k + 1].x <= x) ++k;
  const StaveSample& a = s.samples[k];
  const StaveSample& b = s.samples[std::min(k + 1, n - 1)];
  const double t = (b.x != a.x) ? std::clamp(double(x - a.x) / double(b.x - a.x), 0.0, 1.0) : 0.0;
  for (int i = 0; i < 5; ++i) y[i] = a.y[i] + t * (b.y[i] - a.y[i]);
}

double StaveGeometry::SpaceAt(int x) const
{
  double y[5];
  LinesAt(x, y);
  return (y[4] - y[0]) / 4.0;
}

double StaveGeometry::StepY(int step, int x) const
{
  double y[5];
  LinesAt(x, y);
  return y[4] - (step - kBottomLineStep) * (y[4] - y[0]) / 8.0;
}

int StaveGeometry::StepAt(double yy, int x) const
{
  double y[5];
  LinesAt(x, y);
  const double half = (y[4] - y[0]) / 8.0;
  return kBottomLineStep + int(std::lround((y[4] - yy) / half));
}
