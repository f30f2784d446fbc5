// Windows bitmap files: 1, 4, 8, 24 and 32 bits per pixel, uncompressed,
// bottom-up or top-down, run-length encoded 4 and 8 bits, with the 12-byte
// (OS/2) or the 40-byte and longer header.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/bytes.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/errors.h"

namespace kv {

namespace {

constexpr const char* kModule = "bmp";

// Returns an empty result along with recording the error, so a decoder can report and leave in one
// statement.
std::optional<Image> Damaged(ImagingErrorList& errors, const std::string& detail, long offset = 0)
{
  errors.Add(imaging_error::kDamagedFile, kModule, detail, 1, offset);
  return std::nullopt;
}

int32_t DpiFromPelsPerMeter(int32_t ppm)
{
  // The upper bound keeps absurd values out; 0 stands for no usable resolution. For example, 2835
  // pixels per metre is 72.009, and adding 0.5 before the cut gives 72.
  if (ppm <= 0 || ppm > 2'000'000)
    return 0;
  return static_cast<int32_t>(ppm * 0.0254 + 0.5);
}

constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;

// Decodes run-length rows (bottom-up) into image; pixels the data never
// reaches keep index 0, pixels it places outside the image are dropped.
// False when the data ends before the end-of-bitmap mark.
bool DecodeRle(std::span<const uint8_t> data, int depth, Image& image)
{
  ByteReader reader(data);
  const int32_t width = image.Width(), height = image.Height();
  int32_t x = 0, y = 0;  // y counts stored rows from the bottom
  auto put = [&](uint32_t value) {
    if (x < width && y < height)
      image.SetPixel(x, height - 1 - y, value);
    // x stops at width instead of moving to the next row: a run that is too long loses its tail,
    // and only an end-of-line or move code changes the row.
    x = std::min(x + 1, width);  // past the right edge: dropped
  };
  for (;;) {
    uint8_t count = 0, value = 0;
    if (!reader.ReadU8(count) || !reader.ReadU8(value))
      return false;
    if (count > 0) {
      // At 4 bits the value byte holds two pixels used in turn, high half first: count 5 with
      // value 0x12 gives 1, 2, 1, 2, 1.
      for (int i = 0; i < count; ++i) put(depth == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // move right and up
      uint8_t dx = 0, dy = 0;
      if (!reader.ReadU8(dx) || !reader.ReadU8(dy))
        return false;
      x = std::min(x + dx, width);
      // y may now lie beyond the image; put drops such pixels and the test at the end of the loop
      // stops the decoding.
      y += dy;
    } else {  // value literal pixels, padded to a 16-bit boundary
      // Five 4-bit pixels need 3 bytes and one of padding, so 4 are taken; five 8-bit pixels take
      // 6.
      const size_t bytes = depth == 8 ? value : (size_t(value) + 1) / 2;
      const auto literal = reader.Take(bytes + (bytes & 1));
      if (!reader.Ok())
        return false;
      for (int i = 0; i < value; ++i)
        put(depth == 8 ? literal[size_t(i)]
                       : (i % 2 == 0 ? literal[size_t(i / 2)] >> 4 : literal[size_t(i / 2)] & 0x0F));
    }
    // y equal to height must go on, because the end-of-bitmap mark often follows the end of the
    // last row.
    if (y > height)  // rows beyond the image: nothing more can land
      return true;
  }
}

}  // namespace

// Works from the headers to the palette to the pixels, and checks the sizes before the image is
// created. Each failure adds an error to the list and returns nothing, so a partly filled image
// does not reach the caller.
std::optional<Image> DecodeBmp(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  ByteReader reader(data);
  uint16_t magic = 0;
  uint32_t fileSize = 0, reserved = 0, pixelOffset = 0, headerSize = 0;
  if (!reader.ReadU16LE(magic) || magic != 0x4D42 || !reader.ReadU32LE(fileSize) ||
      !reader.ReadU32LE(reserved) || !reader.ReadU32LE(pixelOffset) || !reader.ReadU32LE(headerSize))
    return Damaged(errors, "bitmap file header is incomplete");
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t compression = 0, colorsUsed = 0;
  int32_t ppmX = 0, ppmY = 0;
  size_t paletteEntrySize = 4;
  // This header has unsigned 16-bit sizes, so its rows are always bottom-up. It has no compression
  // or resolution fields, which therefore stay 0, and its palette entries are 3 bytes without a
  // filler.
  if (headerSize == 12) {
    uint16_t w = 0, h = 0;
    reader.ReadU16LE(w);
    reader.ReadU16LE(h);
    reader.ReadU16LE(planes);
    reader.ReadU16LE(bitCount);
    width = w;
    height = h;
    paletteEntrySize = 3;
  } else if (headerSize >= 40 && headerSize <= 256) {
    uint32_t imageSize = 0, important = 0;
    reader.ReadI32LE(width);
    reader.ReadI32LE(height);
    reader.ReadU16LE(planes);
    reader.ReadU16LE(bitCount);
    reader.ReadU32LE(compression);
    reader.ReadU32LE(imageSize);
    reader.ReadI32LE(ppmX);
    reader.ReadI32LE(ppmY);
    reader.ReadU32LE(colorsUsed);
    reader.ReadU32LE(important);
  } else {
    return Damaged(errors, "unknown bitmap header size " + std::to_string(headerSize), 14);
  }
  // One test covers all the header reads above, whose own results are not looked at.
  if (!reader.Ok())
    return Damaged(errors, "bitmap header is incomplete", 14);

  const bool topDown = height < 0;
  // INT32_MIN is turned away before the negation below, since its positive value does not fit in
  // 32 bits.
  if (height == INT32_MIN || width <= 0 || height == 0)
    return Damaged(errors, "bitmap has no valid size", 18);
  const int32_t rows = topDown ? -height : height;
  if (width > Image::kMaxDimension || rows > Image::kMaxDimension) {
    errors.Add(imaging_error::kTooLarge, kModule, "bitmap larger than 32767 pixels", 1, width, rows);
    return std::nullopt;
  }
  // The run-length kind must match the depth; kRle8 with 4 bits, for instance, ends as unsupported
  // compression.
  const bool rle = (compression == kRle8 && bitCount == 8) || (compression == kRle4 && bitCount == 4);
  if (rle && topDown)
    return Damaged(errors, "a run-length bitmap cannot be top-down", 18);
  if (compression != 0 && !rle && !(compression == 3 && bitCount == 32)) {
    errors.Add(imaging_error::kUnsupportedCompression, kModule,
               "bitmap compression " + std::to_string(compression));
    return std::nullopt;
  }
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
    errors.Add(imaging_error::kUnsupportedDepth, kModule, std::to_string(bitCount) + " bits per pixel");
    return std::nullopt;
  }

  // Palette: right after the info header (after the three masks of a
  // bit-field bitmap with the 40-byte header).
  std::vector<uint32_t> palette;
  if (bitCount <= 8) {
    const uint32_t maxColors = 1u << bitCount;
    const uint32_t count = colorsUsed == 0 ? maxColors : colorsUsed;
    // Limits the loop below to 256 entries and makes sure the later resize only ever grows the
    // palette.
    if (count > maxColors)
      return Damaged(errors, "bitmap colour count exceeds its depth", 46);
    // Skips the header fields not read above: with a 124-byte header the palette starts at byte
    // 138.
    if (!reader.Seek(14 + size_t(headerSize)))
      return Damaged(errors, "bitmap ends inside its header");
    for (uint32_t i = 0; i < count; ++i) {
      const auto entry = reader.Take(paletteEntrySize);
      if (!reader.Ok())
        return Damaged(errors, "bitmap ends inside its colour table", long(reader.Position()));
      // Entries are stored blue, green, red: bytes 10 20 30 (hex) become 0x302010. A fourth byte
      // is ignored.
      palette.push_back(uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0]);
    }
    // Colours the file leaves out become black. The one-bit test below also needs both entries to
    // exist, even when the file gives only one.
    palette.resize(maxColors, 0);
  }

  const int32_t fileStride = DibView::StrideFor(width, bitCount);
  if (pixelOffset > data.size() || uint64_t(fileStride) * uint64_t(rows) > data.size() - pixelOffset)
    return Damaged(errors, "bitmap pixel data is truncated", long(pixelOffset));

  // 32-bit pixels are kept as 24-bit ones, without their fourth byte.
  const int32_t depth = bitCount == 32 ? 24 : bitCount;
  auto image = Image::Create(width, rows, depth, errors);
  if (!image)
    return std::nullopt;
  bool invert = false;
  // One-bit images keep no palette from the file; a 0 bit has to be the darker colour. With white
  // as entry 0 and black as entry 1 all bits are flipped, while equal brightness leaves them
  // alone.
  if (bitCount == 1)
    invert = Luminance(palette[0]) > Luminance(palette[1]);
  else if (depth <= 8)
    std::copy(palette.begin(), palette.end(), image->Palette().begin());

  if (rle) {
    if (!DecodeRle(data.subspan(pixelOffset), depth, *image))
      return Damaged(errors, "run-length bitmap data is truncated", long(pixelOffset));
    image->SetResolution(DpiFromPelsPerMeter(ppmX), DpiFromPelsPerMeter(ppmY));
    return image;
  }
  const uint8_t* pixels = data.data() + pixelOffset;
  // The bytes of a row that hold pixels, without its padding: 10 pixels take 2 bytes at 1 bit and
  // 30 at 24 bits.
  const size_t used = (size_t(width) * depth + 7) / 8;
  for (int32_t y = 0; y < rows; ++y) {
    // y counts from the top, so in a bottom-up file of 3 rows y = 0 reads stored row 2.
    const uint8_t* in = pixels + size_t(topDown ? y : rows - 1 - y) * size_t(fileStride);
    uint8_t* out = image->Row(y);
    if (bitCount == 32) {
      for (int32_t x = 0; x < width; ++x) {
        out[x * 3] = in[x * 4];
        out[x * 3 + 1] = in[x * 4 + 1];
        out[x * 3 + 2] = in[x * 4 + 2];
      }
    } else if (invert) {
      for (size_t i = 0; i < used; ++i) out[i] = uint8_t(~in[i]);
    } else {
      std::memcpy(out, in, used);
    }
  }
  // Has to follow the row loop: copying and flipping work on whole bytes and can leave stray bits
  // after the last pixel.
  image->ClearPadding();
  image->SetResolution(DpiFromPelsPerMeter(ppmX), DpiFromPelsPerMeter(ppmY));
  return image;
}

}  // namespace kv

namespace kv {

std::optional<std::vector<uint8_t>> EncodeBmp(const Image& image, ImagingErrorList& errors)
{
  if (image.BitCount() != 1) {
    errors.Add(imaging_error::kUnsupportedDepth, kModule,
               "only one-bit pages are written as bitmaps, not " + std::to_string(image.BitCount()) + " bits");
    return std::nullopt;
  }
  // The image keeps its rows bottom-up with the bitmap's stride and a 0 bit
  // black: the pixel data goes out as it is.
  constexpr uint32_t kPixelOffset = 14 + 40 + 2 * 4;
  const uint32_t imageSize = uint32_t(image.ByteSize());
  std::vector<uint8_t> out;
  out.reserve(kPixelOffset + imageSize);
  // Writes the low byte first whatever the machine's byte order, so 0x4D42 goes out as 0x42, 0x4D.
  auto u16 = [&](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // The 14-byte file header: signature, whole file size, four zero bytes and the pixel offset, 62.
  // The fields must be written in exactly this order, since nothing marks them.
  u16(0x4D42);
  u32(kPixelOffset + imageSize);
  u32(0);
  u32(kPixelOffset);
  u32(40);
  u32(uint32_t(image.Width()));
  // The positive height tells readers that the rows are stored bottom-up.
  u32(uint32_t(image.Height()));
  u16(1);
  u16(1);
  u32(0);
  u32(imageSize);
  u32(uint32_t(DibView::DpiToPelsPerMeter(image.DpiX())));
  u32(uint32_t(DibView::DpiToPelsPerMeter(image.DpiY())));
  // Two colours used, two important, then the entries themselves: black for bit 0 and white for
  // bit 1. DecodeBmp therefore reads such a file back without flipping its bits.
  u32(2);
  u32(2);
  u32(0x000000);
  u32(0xFFFFFF);
  out.insert(out.end(), image.Bits(), image.Bits() + imageSize);
  return out;
}

}  // namespace kv
