// One stave's band of the page as a byte image with a summed-area table, and
// the stave geometry the note stages read: line positions at a column, the
// y of a staff step, the line spacing and thickness.
//
// Staff steps as in the score: 128 the bottom line, 136 the top line, one
// step per line or space.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "recognition/notes/scratch_buffer.h"
#include "recognition/page/page_context.h"

constexpr int kBottomLineStep = 128;
constexpr int kTopLineStep = 136;

// A length in staff spaces as pixels of a stave whose space is s.
inline int Px(double spaces, int s)
{
  return int(std::lround(spaces * s));
}

// What StaffBand::Load builds: the pixels with the summed-area table that
// Count, CountInside and Fill read, or the pixels alone for a pass that
// reads no counts.
enum class BandTables { kWithCounts, kPixelsOnly };

class StaffBand {
 public:
  // Decodes rows [top, bottom) x columns [left, right) of the page, clipped.
  void Load(PageContext& ctx, int left, int top, int right, int bottom,
            BandTables tables = BandTables::kWithCounts);

  int Left() const { return m_left; }
  int Top() const { return m_top; }
  int Right() const { return m_left + m_w; }
  int Bottom() const { return m_top + m_h; }
  // The rows the stave keeps to itself: the band reaches further into the
  // gaps to its neighbours, whose ink there (beams of either stave) both
  // read, but a sign standing alone there is the nearer stave's. The whole
  // band until set.
  void SetOwnRows(int top, int bottom)
  {
    m_ownTop = top;
    m_ownBottom = bottom;
  }
  bool OwnsRow(int y) const { return y >= m_ownTop && y < m_ownBottom; }

  bool Black(int x, int y) const
  {
    x -= m_left;
    y -= m_top;
    return x >= 0 && y >= 0 && x < m_w && y < m_h && m_px[size_t(y) * size_t(m_w) + size_t(x)] != 0;
  }
  // The pixels of row y (inside the band) from column Left(), nonzero
  // black; the next row follows Right() - Left() bytes on.
  const uint8_t* Row(int y) const { return m_px.data() + size_t(y - m_top) * size_t(m_w); }
  // Black pixels of [x0, x1) x [y0, y1), clipped to the band. Inline: the
  // head and rest tests ask for millions of them a page.
  int Count(int x0, int y0, int x1, int y1) const
  {
    assert(m_counts);
    x0 = std::clamp(x0 - m_left, 0, m_w);
    x1 = std::clamp(x1 - m_left, 0, m_w);
    y0 = std::clamp(y0 - m_top, 0, m_h);
    y1 = std::clamp(y1 - m_top, 0, m_h);
    if (x1 <= x0 || y1 <= y0)
      return 0;
    const size_t stride = size_t(m_w) + 1;
    const int32_t* top = m_sum.data() + size_t(y0) * stride;
    const int32_t* bottom = m_sum.data() + size_t(y1) * stride;
    return bottom[x1] - bottom[x0] - top[x1] + top[x0];
  }
  // Count of a rectangle known to lie inside the band, without clipping.
  int CountInside(int x0, int y0, int x1, int y1) const
  {
    assert(m_counts);
    const size_t stride = size_t(m_w) + 1, left = size_t(x0 - m_left), right = size_t(x1 - m_left);
    const int32_t* top = m_sum.data() + size_t(y0 - m_top) * stride;
    const int32_t* bottom = m_sum.data() + size_t(y1 - m_top) * stride;
    return bottom[right] - bottom[left] - top[right] + top[left];
  }
  bool Holds(int x0, int y0, int x1, int y1) const
  {
    return x0 >= m_left && y0 >= m_top && x1 <= m_left + m_w && y1 <= m_top + m_h && x0 <= x1 && y0 <= y1;
  }
  double Fill(int x0, int y0, int x1, int y1) const
  {
    const int area = (x1 - x0) * (y1 - y0);
    return area > 0 ? double(Count(x0, y0, x1, y1)) / area : 0.0;
  }
  // The black run of column x through row y: [top, bottom), empty when white.
  void VerticalRun(int x, int y, int& top, int& bottom) const;
  // Black pixels of row y in columns [x0, x1), clipped to the band; read
  // from the pixels, so on a band of pixels only too.
  int RowCount(int x0, int x1, int y) const
  {
    x0 = std::clamp(x0 - m_left, 0, m_w);
    x1 = std::clamp(x1 - m_left, 0, m_w);
    if (y < m_top || y >= m_top + m_h || x1 <= x0)
      return 0;
    const uint8_t* row = m_px.data() + size_t(y - m_top) * size_t(m_w);
    return int(std::count_if(row + x0, row + x1, [](uint8_t p) { return p != 0; }));
  }

 private:
  int m_left = 0, m_top = 0, m_w = 0, m_h = 0;
  int m_ownTop = 0, m_ownBottom = 0;
  bool m_counts = false;  // the summed-area table is built
  ScratchBuffer<uint8_t> m_px;
  ScratchBuffer<int32_t> m_sum;  // (w + 1) x (h + 1)
};

// The first black pixel of row [from, end) (a StaffBand::Row), end when
// there is none; white stretches are passed over eight pixels at once.
inline int NextInkInRow(const uint8_t* row, int from, int end)
{
  int i = from;
  for (uint64_t word = 0; i + 8 <= end; i += 8) {
    std::memcpy(&word, row + i, sizeof word);
    if (word != 0)
      break;
  }
  while (i < end && !row[i]) ++i;
  return i;
}

// The stave's geometry from its line samples.
struct StaveGeometry {
  const StaveRecord* stave = nullptr;
  int space = 0;      // line spacing, pixels
  int thickness = 2;  // staff-line thickness, pixels

  explicit StaveGeometry(const StaveRecord& s);
  // The five line y's at x, interpolated between the samples.
  void LinesAt(int x, double y[5]) const;
  double StepY(int step, int x) const;
  // The nearest step of a y at x.
  int StepAt(double y, int x) const;
  double SpaceAt(int x) const;
};
