/*
 * Draws artificial music pages as one-bit bitmaps, feeds them to the page recognition and paints
 * what was recognised into a PNG. The shapes all end in SetBlack, which clips to the page and
 * hides the bitmap layout: rows stored bottom-up, a cleared bit for black. LoadPage passes a view
 * of such a bitmap into a PageContext, and WriteOverlayPng reads the rows, staves and barlines
 * back out of a context, so recognition has to run in between for the staves to show. The PNG is
 * assembled by hand from stored, uncompressed blocks. LoadFuzzPage stands apart and makes a bitmap
 * from the bytes of a file.
 */
#include "page_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>

#include "recognition/page/page_context.h"
#include "recognition/page/rle_page.h"

namespace pagetest {

// Rows are padded to whole 32-bit words: a width of 33 gives (64 / 32) * 4 = 8 bytes. m_bits is
// sized from m_stride, so the class must declare m_stride first.
TestPage::TestPage(int width, int height, int dpi)
    : m_width(width),
      m_height(height),
      m_dpi(dpi),
      m_stride(((width + 31) / 32) * 4),
      m_bits(static_cast<size_t>(m_stride) * height, 0xFF)
{
  // Padding bits white, like a cleanly written bitmap.
}

// Pixels off the page are ignored, so shapes may run over the edge.
void TestPage::SetBlack(int x, int y, bool black)
{
  if (x < 0 || y < 0 || x >= m_width || y >= m_height)
    return;
  // y counts from the top while the last row is stored first. Within a byte the leftmost pixel is
  // the highest bit: x = 10 is byte 1, mask 0x20.
  uint8_t& byte = m_bits[static_cast<size_t>(m_height - 1 - y) * m_stride + x / 8];
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  if (black)
    byte = static_cast<uint8_t>(byte & ~mask);
  else
    byte = static_cast<uint8_t>(byte | mask);
}

bool LoadFuzzPage(const std::filesystem::path& file, std::vector<uint8_t>& bits, PageBitmap& page)
{
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (data.size() < 5)
    return false;
  page = {};
  // Nine bits plus 16 keep each side within 16 to 527. Bytes 0x10, 0x03 give a width of 16 + 272 =
  // 288, and the second bit of 0x03 makes the page bottom-up.
  page.width = 16 + (data[0] | (data[1] & 1) << 8);
  page.height = 16 + (data[2] | (data[3] & 1) << 8);
  // Gives either 0 or a value from 66 to 305.
  page.dpi = data[4] < 16 ? 0 : 50 + data[4];
  page.bottomUp = (data[1] & 2) != 0;
  page.stride = ((page.width + 31) / 32) * 4;
  // Pixels the file does not supply stay white, and surplus bytes are dropped.
  bits.assign(size_t(page.stride) * size_t(page.height), 0xff);
  for (size_t i = 5; i < data.size() && i - 5 < bits.size(); ++i) bits[i - 5] = data[i];
  page.bits = bits.data();
  return true;
}

bool TestPage::IsBlack(int x, int y) const
{
  if (x < 0 || y < 0 || x >= m_width || y >= m_height)
    return false;
  const uint8_t byte = m_bits[static_cast<size_t>(m_height - 1 - y) * m_stride + x / 8];
  return (byte & (0x80 >> (x % 8))) == 0;
}

// x1 and y1 are exclusive, so y0 = 600 and y1 = 603 fill three rows. Clipping the loops first
// saves walking over pixels that SetBlack would refuse.
void TestPage::Fill(int x0, int y0, int x1, int y1, bool black)
{
  for (int y = std::max(y0, 0); y < std::min(y1, m_height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, m_width); ++x) SetBlack(x, y, black);
}

void TestPage::Line(double x0, double y0, double x1, double y1, double thickness)
{
  const double dx = x1 - x0, dy = y1 - y0;
  // The lower bound avoids a division by zero when both ends coincide.
  const double len = std::max(std::hypot(dx, dy), 1e-9);
  const int minX = static_cast<int>(std::floor(std::min(x0, x1) - thickness));
  const int maxX = static_cast<int>(std::ceil(std::max(x0, x1) + thickness));
  const int minY = static_cast<int>(std::floor(std::min(y0, y1) - thickness));
  const int maxY = static_cast<int>(std::ceil(std::max(y0, y1) + thickness));
  for (int y = minY; y <= maxY; ++y)
    for (int x = minX; x <= maxX; ++x) {
      // Pixels are judged by their centres, split into a distance along the line and one across
      // it. The ends are cut square and the edge itself counts: a level line at y = 10 with
      // thickness 3 blackens rows 8 to 11, whose centres lie at most 1.5 away, while at y = 10.5
      // it blackens rows 9 to 11.
      const double px = x + 0.5 - x0, py = y + 0.5 - y0;
      const double along = (px * dx + py * dy) / len;
      const double across = (px * dy - py * dx) / len;
      if (along >= 0 && along <= len && std::fabs(across) <= thickness / 2)
        SetBlack(x, y);
    }
}

// Tests pixel centres too: radius 1 around (10, 10) gives the 2 by 2 pixels that meet at that
// point.
void TestPage::Disc(double cx, double cy, double r)
{
  for (int y = static_cast<int>(cy - r - 1); y <= cy + r + 1; ++y)
    for (int x = static_cast<int>(cx - r - 1); x <= cx + r + 1; ++x)
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r)
        SetBlack(x, y);
}

// Sets the bits between the page width and the end of the row, as a carelessly written bitmap
// might have them. It writes the bytes itself because SetBlack refuses these columns; at width
// 1000 there are 24 of them.
void TestPage::BlackenPadding()
{
  for (int y = 0; y < m_height; ++y)
    for (int x = m_width; x < m_stride * 8; ++x) {
      uint8_t& byte = m_bits[static_cast<size_t>(m_height - 1 - y) * m_stride + x / 8];
      byte = static_cast<uint8_t>(byte & ~(0x80 >> (x % 8)));
    }
}

// The view borrows m_bits, so the page must outlive it.
PageBitmap TestPage::View() const
{
  PageBitmap v;
  v.bits = m_bits.data();
  v.width = m_width;
  v.height = m_height;
  v.stride = m_stride;
  v.bottomUp = true;
  v.dpi = m_dpi;
  return v;
}

int DrawnStaff::LineY(int line, int x) const
{
  // The slope offset is rounded apart from the line spacing, so the five lines step in the same
  // column and stay exactly space apart.
  return yTop + line * space + static_cast<int>(std::lround(slope * (x - xLeft)));
}

DrawnStaff DrawStaff(TestPage& page, int xLeft, int xRight, int yTop, int space, int thickness, double slope)
{
  DrawnStaff s{xLeft, xRight, yTop, space, thickness, slope};
  for (int line = 0; line < 5; ++line) {
    for (int x = xLeft; x < xRight; ++x) {
      const int yc = s.LineY(line, x);
      // Centres the stroke on yc; an even thickness has its extra row below, so 4 covers one row
      // above and two below.
      const int y0 = yc - (thickness - 1) / 2;
      page.Fill(x, y0, x + 1, y0 + thickness);
    }
  }
  return s;
}

// Runs from the upper edge of the first line of from to the lower edge of the last line of to;
// pass one staff twice for a barline of its own. With yTop 300, space 20 and thickness 3 it fills
// rows 299 to 381.
void DrawBarline(TestPage& page, const DrawnStaff& from, const DrawnStaff& to, int x, int width)
{
  const int top = from.LineY(0, x) - (from.thickness - 1) / 2;
  const int bottom = to.LineY(4, x) - (to.thickness - 1) / 2 + to.thickness;
  page.Fill(x, top, x + width, bottom);
}

// Drops black pixels with no black among their eight neighbours and fills white ones whose four
// direct neighbours are black. It reads page and writes out, so one change cannot set off another.
TestPage WithoutStrayPixels(const TestPage& page)
{
  auto black = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < page.Width() && y < page.Height() && page.IsBlack(x, y);
  };
  TestPage out(page.Width(), page.Height(), page.Dpi());
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) {
      bool keep = false;
      if (black(x, y)) {
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) keep = keep || ((dx || dy) && black(x + dx, y + dy));
      } else {
        keep = black(x - 1, y) && black(x + 1, y) && black(x, y - 1) && black(x, y + 1);
      }
      out.SetBlack(x, y, keep);
    }
  return out;
}

// False when the image info is refused or the run-length page does not come out with a positive
// result.
bool LoadPage(PageContext& ctx, const TestPage& page)
{
  PageContext& g = ctx;
  g.SetResolution(page.Dpi());
  const PageBitmap view = page.View();
  if (!SetPageImageInfo(view, g))
    return false;
  return BuildRlePage(view, g) > 0;
}

namespace {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0)
{
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // The inversion here undoes the one on return, so an earlier result can be passed as crc to
  // continue a checksum.
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
  // High byte first, as PNG and the zlib checksum need.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void Chunk(std::ofstream& file, const char* type, const std::vector<uint8_t>& data)
{
  std::vector<uint8_t> buf;
  PutU32(buf, static_cast<uint32_t>(data.size()));
  buf.insert(buf.end(), type, type + 4);
  buf.insert(buf.end(), data.begin(), data.end());
  // The checksum covers type and data but not the length, hence the offset of 4.
  PutU32(buf, Crc32(buf.data() + 4, buf.size() - 4));
  file.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
}

// A zlib stream of stored deflate blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw)
{
  std::vector<uint8_t> z{0x78, 0x01};
  size_t pos = 0;
  // A stored block holds at most 65535 bytes, so 70000 become 65535 and 4465. The loop runs at
  // least once because even empty data needs a final block.
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    // The length goes low byte first, followed by its complement.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the raw bytes, without the block headers; a starts at 1 and b adds up the values
  // of a.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  PutU32(z, (b << 16) | a);
  return z;
}

}  // namespace

// Later layers cover earlier ones: black page, green staff lines, blue bars at the left, red
// barlines. False when the page has no size or the file cannot be opened or written.
bool WriteOverlayPng(PageContext& ctx, const std::filesystem::path& path)
{
  const int w = ctx.pageInfo.width, h = ctx.pageInfo.height;
  if (w == 0 || h == 0)
    return false;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 255);
  auto put = [&](int x, int y, uint8_t r, uint8_t gr, uint8_t b) {
    if (x < 0 || y < 0 || x >= w || y >= h)
      return;
    uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    p[0] = r;
    p[1] = gr;
    p[2] = b;
  };
  for (int y = 0; y < h; ++y) {
    const int16_t* row = GetRleRow(ctx, y);
    const int nb = RowBoundaryCount(row);
    // Boundaries start at index 8 and come in pairs, the start of a black run and its exclusive
    // end.
    for (int p = 0; p + 1 < nb; p += 2)
      for (int x = row[8 + p]; x < std::min<int>(row[8 + p + 1], w); ++x) put(x, y, 0, 0, 0);
  }
  StaveTable& st = ctx.staveTable;
  for (int k = 0; k < st.count; ++k) {
    const StaveRecord& r = st.records[static_cast<size_t>(k)];
    for (int s = 0; s + 1 < r.sampleCount; ++s) {
      const StaveSample& a = r.samples[s];
      const StaveSample& b = r.samples[s + 1];
      for (int x = a.x; x < b.x; ++x)
        for (int line = 0; line < 5; ++line) {
          // Interpolates between neighbouring samples: y 300 at x 100 and 310 at x 200 give 305 at
          // x 150.
          const int y = a.y[line] + (b.y[line] - a.y[line]) * (x - a.x) / std::max(b.x - a.x, 1);
          put(x, y, 0, 200, 0);
        }
    }
    const StaveSample& first = r.samples[0];
    const bool joinedDown = r.JoinedBelow() != 0;
    // A stave joined to the next one has its bar drawn down to the top line of that stave, so the
    // bars of a system meet without a gap.
    const int yEnd =
        joinedDown && k + 1 < st.count ? st.records[static_cast<size_t>(k + 1)].samples[0].y[0] : first.y[4];
    for (int y = first.y[0]; y <= yEnd; ++y)
      for (int d = 3; d < 6; ++d) put(r.xLeft - d, y, 0, 0, 255);
    const BarlineBlock& block = ctx.barlineTable.block[static_cast<size_t>(k)];
    // Entries count from 1, and Next() is one past the last.
    for (int i = 1; i < block.Next(); ++i) {
      const BarlineEntry& e = block[i];
      for (int y = e.y0; y < e.y1; ++y)
        for (int x = e.x0; x < std::max<int>(e.x1, e.x0 + 1); ++x) put(x, y, 255, 0, 0);
    }
  }
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(w * 3 + 1) * h);
  for (int y = 0; y < h; ++y) {
    // PNG wants a filter byte before each row; 0 means unfiltered.
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(y) * w * 3,
               rgb.begin() + static_cast<std::ptrdiff_t>(y + 1) * w * 3);
  }
  std::ofstream file(path, std::ios::binary);
  if (!file)
    return false;
  static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  file.write(reinterpret_cast<const char*>(signature), 8);
  std::vector<uint8_t> ihdr;
  PutU32(ihdr, static_cast<uint32_t>(w));
  PutU32(ihdr, static_cast<uint32_t>(h));
  // Eight bits per channel, colour type 2 (RGB), then the standard compression and filter methods
  // and no interlacing.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  Chunk(file, "IHDR", ihdr);
  Chunk(file, "IDAT", StoredZlib(raw));
  Chunk(file, "IEND", {});
  return static_cast<bool>(file);
}

}  // namespace pagetest
