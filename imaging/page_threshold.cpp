/*
 * Reduces a grey or colour page to one bit per pixel in a single pass through OneBitPage. The
 * pixels become luminance, BlockWhites estimates a paper white for each block, and those whites
 * are widened over neighbours and corrected for filled areas. Dividing each pixel by the white
 * interpolated at its place gives a levelled page and its histogram, from which
 * MeasuredPageThreshold picks the cut unless the caller sets one. The whites must be final before
 * levelling starts, and the histogram complete before the cut is chosen.
 */
#include "imaging/page_threshold.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/imaging/errors.h"

namespace {

constexpr int kMinBlock = 8;
constexpr int kMaxBlock = 128;
constexpr int kBlocksPerSide = 64;
constexpr int kNoPaperBelow = 128;

// Luminance (0..255) of every pixel, rows from the top.
std::vector<uint8_t> LuminanceOf(const kv::Image& page)
{
  const int w = page.Width(), h = page.Height();
  std::vector<uint8_t> out(size_t(w) * size_t(h));
  // Indexes past the end of the palette keep 0 and so read as black.
  uint8_t lookup[256] = {};
  const auto palette = page.Palette();
  for (size_t i = 0; i < palette.size() && i < 256; ++i) lookup[i] = uint8_t(kv::Luminance(palette[i]));
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = page.Row(y);
    uint8_t* dst = out.data() + size_t(y) * size_t(w);
    switch (page.BitCount()) {
      case 24:
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = row + 3 * x;
          // Bytes lie blue, green, red. The weights add up to 1000, so the 500 rounds to nearest
          // and full white stays 255.
          dst[x] = uint8_t((p[2] * 299 + p[1] * 587 + p[0] * 114 + 500) / 1000);
        }
        break;
      case 8:
        for (int x = 0; x < w; ++x) dst[x] = lookup[row[x]];
        break;
      default:  // 4 bits
        for (int x = 0; x < w; ++x) dst[x] = lookup[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        break;
    }
  }
  return out;
}

// The paper white of every block (bw x bh blocks of size block), before the
// neighbourhood maximum.
std::vector<int> BlockWhites(const std::vector<uint8_t>& lum, int w, int h, int block, int bw, int bh,
                             int percentile)
{
  std::vector<int> whites(size_t(bw) * size_t(bh));
  // One histogram for each block in the current row of blocks, cleared before the next row of
  // blocks starts.
  std::vector<uint32_t> counts(size_t(bw) * 256);
  for (int by = 0; by < bh; ++by) {
    std::fill(counts.begin(), counts.end(), 0u);
    const int y1 = std::min(h, (by + 1) * block);
    for (int y = by * block; y < y1; ++y) {
      const uint8_t* row = lum.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) ++counts[size_t(x / block) * 256 + row[x]];
    }
    for (int bx = 0; bx < bw; ++bx) {
      const uint32_t* c = counts.data() + size_t(bx) * 256;
      uint32_t total = 0;
      for (int v = 0; v < 256; ++v) total += c[v];
      // Rounded up: a full 8 x 8 block at 95 % needs (6080 + 99) / 100 = 61 of its 64 pixels at or
      // below its white.
      const uint64_t wanted = (uint64_t(total) * uint64_t(percentile) + 99) / 100;
      uint64_t seen = 0;
      int v = 0;
      for (; v < 255; ++v) {
        seen += c[v];
        if (seen >= wanted)
          break;
      }
      whites[size_t(by) * size_t(bw) + size_t(bx)] = v;
    }
  }
  return whites;
}

}  // namespace

// Tries each cut with running sums, so one pass over the histogram is enough. Only a strictly
// better cut replaces the last, so the lowest of equal cuts wins: 30 pixels at 50 and 70 at 250
// score the same for every t from 51 to 250, and 51 is returned. An empty histogram, or one with a
// single value, gives 128.
int MeasuredPageThreshold(const uint32_t (&histogram)[256])
{
  double total = 0, sum = 0;
  for (int v = 0; v < 256; ++v) {
    total += histogram[v];
    sum += double(v) * histogram[v];
  }
  if (total == 0)
    return 128;
  double below = 0, belowSum = 0, best = -1;
  int threshold = 128;
  for (int t = 1; t < 256; ++t) {
    // Pixels below t are ink.
    below += histogram[t - 1];
    belowSum += double(t - 1) * histogram[t - 1];
    const double above = total - below;
    if (below == 0 || above == 0)
      continue;
    const double d = belowSum / below - (sum - belowSum) / above;
    const double between = below * above * d * d;
    if (between > best) {
      best = between;
      threshold = t;
    }
  }
  return threshold;
}

std::optional<kv::Image> OneBitPage(const kv::Image& page, const PageThresholdParams& params)
{
  if (page.Empty())
    return std::nullopt;
  if (page.BitCount() == 1)
    return page;
  try {
    const int w = page.Width(), h = page.Height();
    const std::vector<uint8_t> lum = LuminanceOf(page);
    const int block = std::clamp(std::min(w, h) / kBlocksPerSide, kMinBlock, kMaxBlock);
    // Rounded up so that the right and bottom remainders get blocks of their own. A 2480 x 3508
    // page has blocks of 38 pixels, 66 across and 93 down, the last column only 10 pixels wide.
    const int bw = (w + block - 1) / block, bh = (h + block - 1) / block;
    const std::vector<int> raw = BlockWhites(lum, w, h, block, bw, bh, std::clamp(params.percentile, 1, 100));
    std::vector<int> white(raw.size());
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        int best = 0;
        for (int dy = std::max(0, by - 1); dy <= std::min(bh - 1, by + 1); ++dy)
          for (int dx = std::max(0, bx - 1); dx <= std::min(bw - 1, bx + 1); ++dx)
            best = std::max(best, raw[size_t(dy) * size_t(bw) + size_t(dx)]);
        white[size_t(by) * size_t(bw) + size_t(bx)] = best;
      }
    // A page with no block brighter than mid-grey shows no paper at all (a
    // filled area cut out of a page): its luminance is taken as it is.
    if (*std::max_element(white.begin(), white.end()) < kNoPaperBelow)
      std::fill(white.begin(), white.end(), 255);
    // A block whose white lies far below the paper on both sides of it
    // (within an eighth of the page, across or up and down) is a filled
    // area, not shadow: it takes that paper's white and stays dark. Shadow
    // changes too slowly to differ so much over that distance, and a step in
    // the light leaves paper that bright on one side only.
    const int reach = std::max(2, std::min(bw, bh) / 8);
    const auto whiteAt = [&](int bx, int by) { return white[size_t(by) * size_t(bw) + size_t(bx)]; };
    // Filled completely before any white changes; otherwise a corrected block would count as paper
    // for the blocks after it.
    std::vector<int> around(white.size());
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx) {
        int left = 0, right = 0, up = 0, down = 0;
        for (int d = 1; d <= reach; ++d) {
          if (bx - d >= 0)
            left = std::max(left, whiteAt(bx - d, by));
          if (bx + d < bw)
            right = std::max(right, whiteAt(bx + d, by));
          if (by - d >= 0)
            up = std::max(up, whiteAt(bx, by - d));
          if (by + d < bh)
            down = std::max(down, whiteAt(bx, by + d));
        }
        // The smaller side counts, so paper is needed on both: left 240, right 90, up and down 60
        // give 90. A side beyond the page edge stays 0, which rules out that direction.
        around[size_t(by) * size_t(bw) + size_t(bx)] = std::max(std::min(left, right), std::min(up, down));
      }
    const int share = std::clamp(params.minWhiteShare, 0, 100);
    for (size_t i = 0; i < white.size(); ++i) {
      // At a share of 50 with 240 around, a white of 100 is replaced (10000 < 12000) and one of
      // 130 is kept.
      if (white[i] * 100 < around[i] * share)
        white[i] = around[i];
      // The white becomes a divisor below, and an all-black block would leave 0.
      white[i] = std::max(white[i], 1);
    }

    // Levelled luminance, the white interpolated between block centres.
    std::vector<uint8_t> level(lum.size());
    std::vector<int> x0(static_cast<size_t>(w)), x1(static_cast<size_t>(w));
    std::vector<float> fx(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
      // Position in block units, 0 at the centre of the first block. With blocks of 8, x = 12
      // gives 1.0625: block 1 with a sixteenth of block 2. The clamp holds the white constant
      // outside the outermost centres.
      const float cx = std::clamp((float(x) + 0.5f) / float(block) - 0.5f, 0.0f, float(bw - 1));
      x0[size_t(x)] = int(cx);
      x1[size_t(x)] = std::min(bw - 1, x0[size_t(x)] + 1);
      fx[size_t(x)] = cx - float(x0[size_t(x)]);
    }
    uint32_t histogram[256] = {};
    for (int y = 0; y < h; ++y) {
      const float cy = std::clamp((float(y) + 0.5f) / float(block) - 0.5f, 0.0f, float(bh - 1));
      const int y0 = int(cy), y1 = std::min(bh - 1, y0 + 1);
      const float fy = cy - float(y0);
      const int* top = white.data() + size_t(y0) * size_t(bw);
      const int* bottom = white.data() + size_t(y1) * size_t(bw);
      const uint8_t* src = lum.data() + size_t(y) * size_t(w);
      uint8_t* dst = level.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) {
        const size_t a = size_t(x0[size_t(x)]), b = size_t(x1[size_t(x)]);
        const float t = float(top[a]) + (float(top[b]) - float(top[a])) * fx[size_t(x)];
        const float u = float(bottom[a]) + (float(bottom[b]) - float(bottom[a])) * fx[size_t(x)];
        const float paper = std::max(1.0f, t + (u - t) * fy);
        // Luminance 90 on paper of 180 becomes 128; pixels brighter than their paper stop at 255.
        const int v = std::min(255, int(float(src[x]) * 255.0f / paper + 0.5f));
        dst[x] = uint8_t(v);
        ++histogram[v];
      }
    }
    // Any negative setting selects the measured cut. The cap at 255 keeps pixels at full paper
    // white white, whatever the caller asks for.
    const int threshold =
        params.threshold >= 0 ? std::min(params.threshold, 255) : MeasuredPageThreshold(histogram);

    kv::ImagingErrorList errors;
    std::optional<kv::Image> out = kv::Image::Create(w, h, 1, errors);
    if (!out)
      return std::nullopt;
    out->SetResolution(page.DpiX(), page.DpiY());
    for (int y = 0; y < h; ++y) {
      uint8_t* row = out->Row(y);
      std::memset(row, 0, size_t(out->Stride()));
      const uint8_t* src = level.data() + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x)
        if (src[x] >= threshold)
          row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    out->ClearPadding();
    return out;
  } catch (const std::bad_alloc&) {
    // The working vectors throw when memory runs out; the caller sees the same empty result as
    // when the image can't be created.
    return std::nullopt;
  }
}
