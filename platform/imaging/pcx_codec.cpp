// PCX pages (run-length encoded, 1 bit in 1 to 4 planes, 4 bits, 8 bits with
// the 256-colour table at the end, 8 bits in 3 planes) and DCX files, which
// hold up to 1023 PCX pages behind a table of offsets.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/bytes.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/errors.h"

namespace kv {

namespace {

constexpr const char* kModule = "pcx";
constexpr uint32_t kDcxMagic = 0x3ADE68B1;
constexpr int kMaxDcxPages = 1023;
constexpr size_t kPcxHeaderSize = 128;

// Adds the entry and returns the empty result, so a failed check in the decoder is a single return
// statement.
std::optional<Image> Damaged(ImagingErrorList& errors, const std::string& detail, int page, long offset = 0)
{
  errors.Add(imaging_error::kDamagedFile, kModule, detail, page, offset);
  return std::nullopt;
}

// Checks the header, unpacks all scan lines into one buffer, then rearranges them into an Image.
// DecodePcx passes it a whole file and DecodeDcxPage a slice of one, so offsets in its error
// entries count from the start of the page's own data.
std::optional<Image> DecodePcxPage(std::span<const uint8_t> data, int page, ImagingErrorList& errors)
{
  if (data.size() < kPcxHeaderSize || data[0] != 0x0A)
    return Damaged(errors, "PCX header is incomplete", page);
  const uint8_t encoding = data[2];
  const int bits = data[3];
  const int xMin = LoadU16LE(data.data(), 4), yMin = LoadU16LE(data.data(), 6);
  const int xMax = LoadU16LE(data.data(), 8), yMax = LoadU16LE(data.data(), 10);
  const int dpiX = LoadU16LE(data.data(), 12), dpiY = LoadU16LE(data.data(), 14);
  const int planes = data[65];
  const size_t bytesPerLine = LoadU16LE(data.data(), 66);
  if (encoding > 1)
    return Damaged(errors, "unknown PCX encoding", page, 2);
  if (xMax < xMin || yMax < yMin)
    return Damaged(errors, "PCX window is empty", page, 4);
  // The window limits are inclusive: 0 to 639 is 640 columns.
  const int32_t width = xMax - xMin + 1, height = yMax - yMin + 1;
  if (width > Image::kMaxDimension || height > Image::kMaxDimension) {
    errors.Add(imaging_error::kTooLarge, kModule, "PCX page larger than 32767 pixels", page, width, height);
    return std::nullopt;
  }
  // One bit in 2 to 4 planes becomes a 4-bit image, with the planes supplying the bits of the
  // index. Combinations not listed keep depth 0 and are refused.
  int depth = 0;
  if (bits == 1 && planes == 1)
    depth = 1;
  else if ((bits == 1 && planes >= 2 && planes <= 4) || (bits == 4 && planes == 1))
    depth = 4;
  else if (bits == 8 && planes == 1)
    depth = 8;
  else if (bits == 8 && planes == 3)
    depth = 24;
  if (depth == 0) {
    errors.Add(imaging_error::kUnsupportedDepth, kModule,
               std::to_string(bits) + " bits in " + std::to_string(planes) + " planes", page);
    return std::nullopt;
  }
  // The row copies further down rely on this bound. A one-bit page 100 pixels wide needs at least
  // 13 bytes per line; a longer line is fine and its tail is skipped.
  if (bytesPerLine < (size_t(width) * bits + 7) / 8)
    return Damaged(errors, "PCX line is shorter than the page width", page, 66);

  // Decode every scan line (all planes of a row, bytesPerLine each); a run
  // may cross lines but never the end of the page.
  const size_t lineBytes = bytesPerLine * size_t(planes);
  const uint64_t total = uint64_t(lineBytes) * uint64_t(height);
  // A run byte pair expands to at most 63 bytes: a page the data cannot
  // fill is refused before anything is allocated.
  const uint64_t available = data.size() - kPcxHeaderSize;
  // For run-length data, 1000 bytes can yield at most 500 * 63 = 31500 bytes. This keeps a tiny
  // file with a huge window from claiming memory.
  if (total > (encoding == 0 ? available : available / 2 * 63))
    return Damaged(errors, "PCX pixel data is truncated", page, long(data.size()));
  if (total > Image::kMaxBytes) {
    errors.Add(imaging_error::kTooLarge, kModule, "PCX page needs too much memory", page);
    return std::nullopt;
  }
  std::vector<uint8_t> decoded;
  try {
    decoded.resize(size_t(total));
  } catch (const std::bad_alloc&) {
    errors.Add(imaging_error::kNoMemory, kModule, "out of memory for the page", page);
    return std::nullopt;
  }
  size_t in = kPcxHeaderSize, out = 0;
  if (encoding == 0) {
    if (data.size() - in < decoded.size())
      return Damaged(errors, "PCX pixel data is truncated", page, long(data.size()));
    std::copy_n(data.data() + in, decoded.size(), decoded.data());
  } else {
    while (out < decoded.size()) {
      if (in >= data.size())
        return Damaged(errors, "PCX pixel data is truncated", page, long(in));
      uint8_t value = data[in++];
      size_t count = 1;
      // Both top bits set mark a run whose length is the low six bits: 0xC5 0x00 stands for five
      // zero bytes. Any other byte is one literal byte.
      if ((value & 0xC0) == 0xC0) {
        count = value & 0x3F;
        if (in >= data.size())
          return Damaged(errors, "PCX pixel data is truncated", page, long(in));
        value = data[in++];
      }
      // A run reaching past the page is cut off here, which keeps fill_n inside the buffer. A run
      // of length 0 writes nothing, but its two input bytes are consumed, so the loop still moves
      // forward.
      count = std::min(count, decoded.size() - out);
      std::fill_n(decoded.data() + out, count, value);
      out += count;
    }
  }

  auto image = Image::Create(width, height, depth, errors);
  if (!image)
    return std::nullopt;
  // A resolution above 10000 is stored as 0.
  image->SetResolution(dpiX <= 10000 ? dpiX : 0, dpiY <= 10000 ? dpiY : 0);
  // Reads entry i of the 16-colour table in the header, three bytes each in the order red, green,
  // blue, starting at offset 16.
  auto headerColour = [&](int i) {
    const uint8_t* p = data.data() + 16 + i * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  if (depth == 4) {
    for (int i = 0; i < 16; ++i) image->Palette()[size_t(i)] = headerColour(i);
  } else if (depth == 8) {
    // The 256-colour table follows a 0x0C byte at the very end; without it
    // the page is grey.
    if (data.size() >= kPcxHeaderSize + 769 && data[data.size() - 769] == 0x0C) {
      const uint8_t* p = data.data() + data.size() - 768;
      for (int i = 0; i < 256; ++i, p += 3)
        image->Palette()[size_t(i)] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* line = decoded.data() + size_t(y) * lineBytes;
    uint8_t* row = image->Row(y);
    // These layouts already match the image rows, so the bytes are copied as they stand.
    if (depth == 1 || depth == 8 || (depth == 4 && bits == 4)) {
      std::copy_n(line, (size_t(width) * depth + 7) / 8, row);
    } else if (depth == 4) {
      for (int32_t x = 0; x < width; ++x) {
        uint32_t index = 0;
        // Plane 0 gives the lowest bit of the index: planes holding 1, 0, 1 at a pixel make index
        // 5.
        for (int plane = 0; plane < planes; ++plane)
          index |= uint32_t((line[size_t(plane) * bytesPerLine + size_t(x >> 3)] >> (7 - (x & 7))) & 1)
                   << plane;
        image->SetPixel(x, y, index);
      }
    } else {
      for (int32_t x = 0; x < width; ++x) {
        // The line holds all red bytes, then all green, then all blue, while an image row stores
        // each pixel blue first.
        row[x * 3] = line[2 * bytesPerLine + size_t(x)];
        row[x * 3 + 1] = line[bytesPerLine + size_t(x)];
        row[x * 3 + 2] = line[size_t(x)];
      }
    }
  }
  // The last copied byte of a row can carry file bits beyond the page width.
  image->ClearPadding();
  return image;
}

// The page offsets of a DCX file, in table order; each page's data runs to
// the nearest offset after it or to the end of the file.
std::optional<std::vector<uint32_t>> DcxOffsets(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  ByteReader reader(data);
  uint32_t magic = 0;
  if (!reader.ReadU32LE(magic) || magic != kDcxMagic) {
    errors.Add(imaging_error::kDamagedFile, kModule, "not a DCX file");
    return std::nullopt;
  }
  std::vector<uint32_t> offsets;
  for (;;) {
    uint32_t offset = 0;
    if (!reader.ReadU32LE(offset)) {
      errors.Add(imaging_error::kDamagedFile, kModule, "DCX page table is truncated", 0,
                 long(reader.Position()));
      return std::nullopt;
    }
    if (offset == 0)
      break;
    // Reached only on a non-zero entry, so a table of exactly 1023 pages followed by its zero
    // passes.
    if (offsets.size() == kMaxDcxPages) {
      errors.Add(imaging_error::kDamagedFile, kModule, "DCX page table has no end", 0,
                 long(reader.Position()));
      return std::nullopt;
    }
    offsets.push_back(offset);
  }
  // The position is now just past the closing zero, and no page may start before it. With two
  // pages the table ends at 4 + 3 * 4 = 16.
  const size_t tableEnd = reader.Position();
  for (uint32_t offset : offsets) {
    if (offset < tableEnd || offset >= data.size()) {
      errors.Add(imaging_error::kDamagedFile, kModule, "DCX page offset outside the file", 0, long(offset));
      return std::nullopt;
    }
  }
  if (offsets.empty()) {
    errors.Add(imaging_error::kDamagedFile, kModule, "DCX file has no pages");
    return std::nullopt;
  }
  return offsets;
}

}  // namespace

std::optional<Image> DecodePcx(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  return DecodePcxPage(data, 1, errors);
}

// Only the offset table is checked here, so a page that is counted may still fail to decode.
std::optional<int> CountDcxPages(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  const auto offsets = DcxOffsets(data, errors);
  if (!offsets)
    return std::nullopt;
  return int(offsets->size());
}

std::optional<Image> DecodeDcxPage(std::span<const uint8_t> data, int page, ImagingErrorList& errors)
{
  const auto offsets = DcxOffsets(data, errors);
  if (!offsets)
    return std::nullopt;
  if (page < 1 || size_t(page) > offsets->size()) {
    errors.Add(imaging_error::kPageNotFound, kModule, "page " + std::to_string(page), page);
    return std::nullopt;
  }
  const uint32_t start = (*offsets)[size_t(page - 1)];
  size_t end = data.size();
  // Table order need not be file order, so every offset is compared. With offsets 5000, 100 and
  // 9000, page 1 covers 5000 to 8999. The end has to be exact because the decoder looks for the
  // 256-colour table back from it. Two entries with the same offset give the same page.
  for (uint32_t offset : *offsets)
    if (offset > start)
      end = std::min<size_t>(end, offset);
  return DecodePcxPage(data.subspan(start, end - start), page, errors);
}

namespace {

bool CheckOneBit(const Image& image, int page, ImagingErrorList& errors)
{
  if (image.BitCount() == 1)
    return true;
  errors.Add(imaging_error::kUnsupportedDepth, kModule,
             "only one-bit pages are written as PCX, not " + std::to_string(image.BitCount()) + " bits", page);
  return false;
}

// Adds one complete page to the end of out, which lets EncodeDcx place pages one after another.
// The image must be one-bit; both callers check that first.
void AppendPcx(const Image& image, std::vector<uint8_t>& out)
{
  const size_t start = out.size();
  out.resize(start + kPcxHeaderSize, 0);
  // This pointer is valid only until out grows, so the header is finished before the first
  // push_back below.
  uint8_t* header = out.data() + start;
  auto u16 = [](uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
  };
  // Lines are a whole even number of bytes, as readers expect.
  const size_t bytesPerLine = (size_t(image.Width()) + 15) / 16 * 2;
  header[0] = 0x0A;
  header[1] = 5;
  header[2] = 1;
  header[3] = 1;
  // Window limits are inclusive, hence the - 1; the lower limits stay at the zeros from resize.
  u16(header + 8, uint32_t(image.Width() - 1));
  u16(header + 10, uint32_t(image.Height() - 1));
  u16(header + 12, uint32_t(std::max(image.DpiX(), 0)));
  u16(header + 14, uint32_t(std::max(image.DpiY(), 0)));
  // Header palette: 0 black, 1 white.
  std::fill_n(header + 19, 3, uint8_t(0xFF));
  header[65] = 1;
  u16(header + 66, uint32_t(bytesPerLine));
  u16(header + 68, 1);

  const size_t used = (size_t(image.Width()) + 7) / 8;
  std::vector<uint8_t> line(bytesPerLine);
  for (int32_t y = 0; y < image.Height(); ++y) {
    // Bits past the width are white, like the image's own padding.
    std::fill(line.begin(), line.end(), uint8_t(0xFF));
    std::copy_n(image.Row(y), used, line.begin());
    // At width 20 the third byte has 4 spare bits, so it is ORed with 0x0F.
    if (const int spare = int(used * 8 - size_t(image.Width())); spare > 0)
      line[used - 1] |= uint8_t((1u << spare) - 1);
    // Runs stay inside a line; a lone byte with both top bits set needs a
    // run of one.
    for (size_t i = 0; i < line.size();) {
      size_t run = 1;
      while (i + run < line.size() && run < 63 && line[i + run] == line[i]) ++run;
      // Without the second test a lone 0xC1 would be read back as a run marker; it is written as
      // 0xC1 0xC1. A lone 0x41 goes out bare.
      if (run > 1 || (line[i] & 0xC0) == 0xC0)
        out.push_back(uint8_t(0xC0 | run));
      out.push_back(line[i]);
      i += run;
    }
  }
}

}  // namespace

std::optional<std::vector<uint8_t>> EncodePcx(const Image& image, ImagingErrorList& errors)
{
  if (!CheckOneBit(image, 1, errors))
    return std::nullopt;
  std::vector<uint8_t> out;
  AppendPcx(image, out);
  return out;
}

std::optional<std::vector<uint8_t>> EncodeDcx(std::span<const Image* const> pages, ImagingErrorList& errors)
{
  if (pages.empty() || pages.size() > size_t(kMaxDcxPages)) {
    errors.Add(imaging_error::kBadArgument, kModule, "a DCX file holds 1 to 1023 pages", 0, long(pages.size()));
    return std::nullopt;
  }
  // All pages are checked before any output is built.
  for (size_t i = 0; i < pages.size(); ++i)
    if (!pages[i] || !CheckOneBit(*pages[i], int(i + 1), errors))
      return std::nullopt;
  // The magic number and a table of 1024 offsets ended by a zero entry.
  constexpr size_t kTableSize = 4 + 4 * (kMaxDcxPages + 1);
  std::vector<uint8_t> out(kTableSize, 0);
  // Writes by index and not through a kept pointer, because out may move in memory as pages are
  // appended.
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  u32(0, kDcxMagic);
  for (size_t i = 0; i < pages.size(); ++i) {
    // Table entries are 32 bits wide, so a page has to start within that range.
    if (out.size() > UINT32_MAX) {
      errors.Add(imaging_error::kTooLarge, kModule, "DCX file larger than 4 GB", int(i + 1));
      return std::nullopt;
    }
    u32(4 + 4 * i, uint32_t(out.size()));
    AppendPcx(*pages[i], out);
  }
  return out;
}

}  // namespace kv
