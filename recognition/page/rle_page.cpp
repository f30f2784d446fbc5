/*
 * Encodes a one-bit page as black runs per row and answers queries about those runs.
 * SetPageImageInfo must come first, since BuildRlePage takes its sizes, polarity and band height
 * from the context it fills. BuildRlePage cleans each row against its neighbours, writes the run
 * boundaries into g.rle.words and counts black pixels per column and band. GetRleRow finds a row
 * through the index, and the horizontal queries then search its boundaries. FindRunAfterX and
 * FindRunNearX can also write a clipped run end back into the row.
 */
#include "recognition/page/rle_page.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "recognition/page/recog_strings.h"
#include "recognition/page/stray_pixel_filter.h"

namespace {

// Index of the first boundary pair whose end is greater than x, or nb / 2.
int FirstPairEndingAfter(const int16_t* b, int nb, int x)
{
  // Works because run ends ascend along the row. The pair found either contains x or is the next
  // run to its right, so callers need only compare x with its start.
  int lo = 0;
  int hi = nb / 2;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (b[2 * mid + 1] > x)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// Row y of the bitmap as a black mask (1 = black), white outside the page.
void LoadBlackMask(const PageBitmap& bitmap, const PageContext& g, int y, std::vector<uint8_t>& mask)
{
  const int bytesPerRow = g.pageInfo.bytesPerRow;
  if (y < 0 || y >= g.pageInfo.height) {
    std::fill(mask.begin(), mask.end(), uint8_t(0));
    return;
  }
  const uint8_t* bytes = bitmap.PageRow(y);
  const uint8_t invert = g.pagePolarity ? 0xFF : 0x00;
  const int rowBytes = std::min<int>(bytesPerRow, bitmap.stride);
  for (int i = 0; i < bytesPerRow; ++i)
    mask[size_t(i)] = static_cast<uint8_t>((i < rowBytes ? bytes[i] : 0xFF) ^ invert);
}

int PageWidth(PageContext& ctx)
{
  return ctx.pageInfo.width;
}

}  // namespace

bool SetPageImageInfo(const PageBitmap& bitmap, PageContext& g)
{
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > kMaxPageWidth ||
      bitmap.height > kMaxPageHeight) {
    g.AddWarning(RecogWarning::PageTooLarge);
    return false;
  }
  PageImageInfo& info = g.pageInfo;
  info.width = bitmap.width;
  info.height = bitmap.height;
  // Rounds the row up to whole 32-bit units: a width of 100 gives 131 >> 3 = 16 bytes, so 128
  // padded columns.
  info.bytesPerRow = ((bitmap.width + 31) >> 3) & 0xFFFC;
  g.pageImageSize = static_cast<uint32_t>(info.bytesPerRow) * static_cast<uint32_t>(info.height);
  g.pagePolarity = 1;
  // The band shift grows with the resolution; it is capped so that a band
  // count (16-bit) can never wrap.
  g.g_nBandShift = static_cast<int16_t>(std::min(g.g_nRecogDpi / 210 + 4, 14));
  // At 300 dpi the shift is 300 / 210 + 4 = 5 and a band has 32 rows. The cap of 14 also keeps the
  // height, 16384 at most, within int16_t.
  g.g_nBandHeight = static_cast<int16_t>(1 << g.g_nBandShift);
  return true;
}

int32_t BuildRlePage(const PageBitmap& bitmap, PageContext& g)
{
  const PageImageInfo& info = g.pageInfo;
  const int height = info.height;
  const int padded = info.bytesPerRow * 8;
  // One entry per 16 rows plus spare: 100 rows give 16 words, room for 8 entries, of which rows 0
  // to 96 fill 7.
  const int indexWords = (height / 16) * 2 + 4;
  // A row needs at most 10 + padded width words; keep that much in reserve
  // besides the usual 10000 so that wide pages cannot overrun.
  const size_t reserve = static_cast<size_t>(10000 + padded + 16);
  // At least the reserve, so a single resize leaves room for the next row.
  const size_t growStep = std::max<size_t>(g.pageImageSize / 8, reserve);

  std::vector<int16_t>& words = g.rle.words;
  BandColumnCounts& bands = g.bandCounts;
  try {
    words.assign(std::max<size_t>(g.pageImageSize / 4, indexWords + reserve), 0);
    bands.stride = padded;
    bands.bands = height / g.g_nBandHeight + 1;
    bands.counts.assign(static_cast<size_t>(bands.bands) * padded, 0);
  } catch (const std::bad_alloc&) {
    kv::ShowMessage(kv::LoadString(kStrNotEnoughMemoryRle), kv::LoadString(kStrCaptionError),
                    kv::MessageIcon::Error);
    return 0;
  }

  // Three rows of black masks around the row being encoded, and its cleaned
  // copy: stray dots are left out of the run-length page.
  const size_t maskBytes = static_cast<size_t>(info.bytesPerRow);
  std::vector<uint8_t> above(maskBytes), current(maskBytes), below(maskBytes), cleaned(maskBytes);
  LoadBlackMask(bitmap, g, 0, current);
  LoadBlackMask(bitmap, g, 1, below);

  size_t pos = static_cast<size_t>(indexWords);
  int previousLength = 0;
  uint16_t* bandBase = bands.counts.data();
  for (int y = 0; y < height; ++y) {
    if (words.size() - pos < reserve) {
      try {
        words.resize(words.size() + growStep, 0);
      } catch (const std::bad_alloc&) {
        kv::ShowMessage(kv::LoadString(kStrNotEnoughMemoryRle), kv::LoadString(kStrCaptionError),
                        kv::MessageIcon::Error);
        return 0;
      }
    }
    if ((y & 15) == 0) {
      const uint32_t offset = static_cast<uint32_t>(pos);
      std::memcpy(&words[static_cast<size_t>(y / 16) * 2], &offset, sizeof offset);
    }
    bandBase = bands.counts.data() + static_cast<size_t>(y >> g.g_nBandShift) * padded;

    // Taken after the possible resize, which can move the buffer and leave older pointers
    // dangling.
    int16_t* row = words.data() + pos;
    row[1] = static_cast<int16_t>(previousLength);
    std::memset(row + 2, 0, 6 * sizeof(int16_t));
    int16_t* out = row + 8;
    int black = 0;
    bool inBlack = false;
    int runStart = 0;
    if (y > 0) {
      // Rotates the three masks so that only row y + 1 has to be loaded; the former above buffer
      // is reused for it.
      std::swap(above, current);
      std::swap(current, below);
      LoadBlackMask(bitmap, g, y + 1, below);
    }
    CleanStrayPixelsInRow(above, current, below, cleaned);
    int x = 0;
    auto closeBlack = [&](int end) {
      *out++ = static_cast<int16_t>(end);
      // Each column of the finished run counts once in this row's band, padding columns included.
      for (int c = runStart; c < end; ++c) ++bandBase[c];
      black += end - runStart;
      inBlack = false;
    };
    for (int i = 0; i < info.bytesPerRow; ++i, x += 8) {
      const uint8_t m = cleaned[size_t(i)];
      if (m == 0) {
        if (inBlack)
          closeBlack(x);
        continue;
      }
      if (m == 0xFF) {
        if (!inBlack) {
          *out++ = static_cast<int16_t>(x);
          runStart = x;
          inBlack = true;
        }
        continue;
      }
      for (int bit = 7; bit >= 0; --bit) {
        const bool b = (m >> bit) & 1;
        if (b == inBlack)
          continue;
        const int at = x + 7 - bit;
        if (b) {
          *out++ = static_cast<int16_t>(at);
          runStart = at;
          inBlack = true;
        } else {
          closeBlack(at);
        }
      }
    }
    // Either branch leaves an even number of boundaries ending at the padded width, so a search
    // for a column inside the page finds a pair.
    if (inBlack) {
      closeBlack(padded);
    } else {
      *out++ = static_cast<int16_t>(padded);
      *out++ = static_cast<int16_t>(padded);
    }
    // With 32 padded columns and black in 8 to 19 the boundaries are 8, 20, 32, 32: length 12,
    // black count 12.
    const int length = static_cast<int>(out - row);
    // Kept as unsigned 16 bits; the row helpers cast it back, since a long row would otherwise
    // read as negative.
    row[0] = static_cast<int16_t>(static_cast<uint16_t>(length));
    row[2] = static_cast<int16_t>(black);
    previousLength = length;
    pos += static_cast<size_t>(length);
  }
  g.rle.used = static_cast<int32_t>(pos);
  return g.rle.used;
}

RleRow GetRleRow(PageContext& ctx, int y)
{
  if (y < 0 || y >= ctx.pageInfo.height || ctx.rle.words.empty())
    return nullptr;
  // Row 37 is reached from index entry 2, which is row 32, by 5 steps; no row needs more than 15.
  uint32_t offset = 0;
  std::memcpy(&offset, &ctx.rle.words[static_cast<size_t>(y >> 4) * 2], sizeof offset);
  RleRow row = ctx.rle.words.data() + offset;
  for (int k = y & 15; k > 0; --k) row = NextRow(row);
  return row;
}

bool IsBlackAt(const int16_t* row, int x)
{
  const int nb = RowBoundaryCount(row);
  const int16_t* b = row + 8;
  const int p = FirstPairEndingAfter(b, nb, x);
  return p < nb / 2 && x >= b[2 * p];
}

int CountBlackInSpan(int x0, int x1, const int16_t* row)
{
  const int nb = RowBoundaryCount(row);
  const int16_t* b = row + 8;
  if (x1 <= x0 || nb <= 0 || x1 < b[0] || x0 >= b[nb - 1])
    return 0;
  int count = 0;
  for (int p = FirstPairEndingAfter(b, nb, x0); p < nb / 2; ++p) {
    const int s = b[2 * p];
    const int e = b[2 * p + 1];
    if (s > x1)
      break;
    const int from = std::max(x0, s);
    const int to = std::min(x1, e);
    if (to > from)
      count += to - from;
    if (x1 < e)
      break;
  }
  return count;
}

int NextRunBoundary(PageContext& ctx, int mode, int x, int xEnd, const int16_t* row)
{
  if (x >= xEnd || (mode != 0 && mode != 1))
    return xEnd;
  const int nb = RowBoundaryCount(row);
  const int16_t* b = row + 8;
  const int p = FirstPairEndingAfter(b, nb, x);
  if (p >= nb / 2)
    return nb > 0 ? b[nb - 1] : 0;
  const int s = b[2 * p];
  const int e = b[2 * p + 1];
  // Inside a black run white begins at its end, and before a run black begins at its start;
  // otherwise x already has the wanted colour.
  int r;
  if (mode == 0)
    r = x >= s ? e : x;
  else
    r = x >= s ? x : s;
  return std::min({r, xEnd, PageWidth(ctx)});
}

int GetRunAt(PageContext& ctx, int& x, int& end, int y)
{
  const int width = ctx.pageInfo.width;
  if (y < 0 || y >= ctx.pageInfo.height || x < 0) {
    x = end = 0;
    return 1;
  }
  if (x >= width) {
    x = end = width;
    return 1;
  }
  const int16_t* row = GetRleRow(ctx, y);
  const int nb = RowBoundaryCount(row);
  const int16_t* b = row + 8;
  const int p = FirstPairEndingAfter(b, nb, x);
  const int s = b[2 * p];
  if (x >= s) {
    x = std::min(s, width);
    end = std::min<int>(b[2 * p + 1], width);
    return 0;
  }
  x = std::min(p > 0 ? static_cast<int>(b[2 * p - 1]) : 0, width);
  end = std::min(s, width);
  return 1;
}

int GetVerticalRunExtent(PageContext& ctx, int x, int& top, int& bottom)
{
  const int height = ctx.pageInfo.height;
  int y = top;
  if (x < 0 || x >= ctx.pageInfo.width || y < 0) {
    top = bottom = 0;
    return 1;
  }
  if (y >= height) {
    top = bottom = height;
    return 1;
  }
  // Both walks start at row top and step by the stored row lengths, without an index lookup per
  // row. The bounds matter: row 0 has a back length of 0, and no row follows the last.
  RleRow start = GetRleRow(ctx, y);
  const bool black = IsBlackAt(start, x);
  int t = y;
  RleRow row = start;
  while (t > 0) {
    RleRow above = PreviousRow(row);
    if (IsBlackAt(above, x) != black)
      break;
    row = above;
    --t;
  }
  int b = y + 1;
  row = start;
  while (b < height) {
    RleRow below = NextRow(row);
    if (IsBlackAt(below, x) != black)
      break;
    row = below;
    ++b;
  }
  top = t;
  bottom = b;
  return black ? 0 : 1;
}

int FindRunAfterX(PageContext& ctx, RleRow row, int x, int& end)
{
  const int width = PageWidth(ctx);
  const int nb = RowBoundaryCount(row);
  int16_t* b = row + 8;
  end = nb > 0 ? b[0] : 0;
  if (nb <= 0 || x < b[0] || x >= width)
    return 0;
  const int p = FirstPairEndingAfter(b, nb, x);
  const int s = b[2 * p];
  if (x < s) {
    end = s;
    return 0;
  }
  int e = b[2 * p + 1];
  if (e > width) {
    e = width;
    // The clipped end is stored in the row, so later readers see it too. It is still greater than
    // an x inside the page, which the search relies on.
    b[2 * p + 1] = static_cast<int16_t>(width);
  }
  end = e;
  return std::max(e - s, 0);
}

int FindRunNearX(PageContext& ctx, RleRow row, int x, int& end)
{
  const int width = ctx.pageInfo.width;
  // At 300 dpi the limits are t = 37, t2 = 18 and t4 = 9 pixels.
  const int t = ctx.g_nRecogDpi >> 3;
  const int t2 = t >> 1;
  const int t4 = t >> 2;
  const int nb = RowBoundaryCount(row);
  int16_t* b = row + 8;
  end = nb > 0 ? b[0] : 0;
  if (nb <= 0 || x < b[0] || x >= width)
    return 0;
  const int runs = nb / 2;
  const int k = FirstPairEndingAfter(b, nb, x);
  const bool inside = x >= b[2 * k];

  // The span from boundary ia to boundary ib, its end clipped to the width.
  auto span = [&](int ia, int ib) {
    int e = b[ib];
    if (e > width) {
      e = width;
      b[ib] = static_cast<int16_t>(width);
    }
    end = e;
    return std::max(e - b[ia], 0);
  };

  // Two runs on each side are read, from boundary 2k - 4 to 2k + 5; the bounds on k keep these
  // inside the row and leave its last pair out.
  if (inside && k >= 2 && k <= runs - 4) {
    const int s0 = b[2 * k];
    const int e0 = b[2 * k + 1];
    const int len0 = e0 - s0;
    if (len0 > t)
      return span(2 * k, 2 * k + 1);
    const int g1 = s0 - b[2 * k - 1];
    const int l1 = b[2 * k - 1] - b[2 * k - 2];
    const int g2 = b[2 * k - 2] - b[2 * k - 3];
    const int l2 = b[2 * k - 3] - b[2 * k - 4];
    int a = len0;
    int gaps = g1;
    int left = 2 * k;
    // The left gap is bridged when it is below t2 and below twice each run beside it. At 300 dpi a
    // gap of 5 between runs of 12 and 20 qualifies, and the black sum becomes 32. A further run is
    // considered only if the bridged one is at least t2 long.
    if (g1 < t2 && 2 * len0 > g1 && g1 < 2 * l1) {
      a += l1;
      left = 2 * k - 2;
      if (l1 >= t2 && g2 < t2 && 2 * l1 > g2) {
        a += l2;
        left = 2 * k - 4;
        gaps += g2;
      }
    }
    const int h1 = b[2 * k + 2] - e0;
    const int m1 = b[2 * k + 3] - b[2 * k + 2];
    const int h2 = b[2 * k + 4] - b[2 * k + 3];
    const int m2 = b[2 * k + 5] - b[2 * k + 4];
    int right = 2 * k + 1;
    // The first gap on the right has the tighter limit t4.
    if (h1 < t4 && 2 * len0 > h1 && 2 * m1 > h1) {
      gaps += h1;
      a += m1;
      right = 2 * k + 3;
      if (m2 >= t2 && 2 * m1 > h2 && h2 < t2 && 2 * m2 > h2) {
        gaps += h2;
        a += m2;
        right = 2 * k + 5;
      }
    }
    // Falls back to the run alone unless the black gathered exceeds the gaps counted.
    if (gaps >= a)
      return span(2 * k, 2 * k + 1);
    return span(left, right);
  }
  if (!inside && k >= 2 && k <= runs - 3) {
    const int gx = b[2 * k] - b[2 * k - 1];
    const int lb = b[2 * k - 1] - b[2 * k - 2];
    const int la = b[2 * k + 1] - b[2 * k];
    // x lies in white: the gap is spanned when it is at most half of each neighbour. At 300 dpi a
    // gap of 6 between runs of 12 and 15 returns 33.
    if (gx < t4 && 2 * gx <= lb && 2 * gx <= la && lb + la >= 3 * gx)
      return span(2 * k - 2, 2 * k + 1);
    end = b[2 * k];
    return 0;
  }
  if (inside)
    return span(2 * k, 2 * k + 1);
  end = b[2 * k];
  return 0;
}
