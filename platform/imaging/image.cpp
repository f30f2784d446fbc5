/*
 * Creates images and reads and writes their pixels in the bottom-up row layout. Both factories go
 * through Allocate, which checks depth, dimensions and byte size before it reserves memory, and
 * sets the fields and palette only once the memory is there. The pixel accessors check no ranges,
 * so callers must keep x and y inside a non-empty image.
 */
#include "platform/imaging/image.h"

#include <new>
#include <string>

#include "platform/imaging/errors.h"

namespace kv {

std::optional<Image> Image::Create(int32_t width, int32_t height, int32_t bitCount, ImagingErrorList& errors)
{
  return Allocate(width, height, bitCount, true, errors);
}

std::optional<Image> Image::CreateForOverwrite(int32_t width, int32_t height, int32_t bitCount,
                                               ImagingErrorList& errors)
{
  return Allocate(width, height, bitCount, false, errors);
}

std::optional<Image> Image::Allocate(int32_t width, int32_t height, int32_t bitCount, bool zero,
                                     ImagingErrorList& errors)
{
  if (!ValidDepth(bitCount)) {
    errors.Add(imaging_error::kUnsupportedDepth, "image",
               "cannot create an image of " + std::to_string(bitCount) + " bits per pixel");
    return std::nullopt;
  }
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) {
    errors.Add(
        imaging_error::kTooLarge, "image",
        "image size " + std::to_string(width) + " x " + std::to_string(height) + " is outside 1..32767", 0,
        width, height);
    return std::nullopt;
  }
  const int32_t stride = DibView::StrideFor(width, bitCount);
  const size_t bytes = size_t(stride) * size_t(height);
  // The dimension limit alone is not enough: at 32767 x 32767 a 4-bit image takes 16384 * 32767
  // bytes and just fits, while an 8-bit one needs 32768 * 32767, about twice the limit.
  if (bytes > kMaxBytes) {
    errors.Add(imaging_error::kTooLarge, "image", "image needs more than 512 MB", 0, width, height);
    return std::nullopt;
  }
  Image image;
  try {
    // assign writes the zeros; resize goes through DefaultInit and leaves the bytes uninitialised,
    // so that caller must fill them before anything reads them.
    if (zero)
      image.m_data.assign(bytes, 0);
    else
      image.m_data.resize(bytes);
  } catch (const std::bad_alloc&) {
    errors.Add(imaging_error::kNoMemory, "image", "out of memory for the pixels");
    return std::nullopt;
  }
  image.m_width = width;
  image.m_height = height;
  image.m_bitCount = bitCount;
  image.m_stride = stride;
  if (bitCount == 1) {
    image.m_palette = {0x000000, 0xFFFFFF};
    // Zeroed padding would count as black, so it is turned white here; without zeroing, the
    // padding is the caller's job.
    if (zero)
      image.ClearPadding();
  } else if (bitCount <= 8) {
    const int n = 1 << bitCount;
    image.m_palette.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
      // Multiplying before dividing makes the ramp end exactly at 255: for 4 bits, index 8 gives 8
      // * 255 / 15 = 136, the colour 0x888888.
      const uint32_t v = uint32_t(i * 255 / (n - 1));
      image.m_palette[size_t(i)] = v << 16 | v << 8 | v;
    }
  }
  return image;
}

void Image::SetResolution(int32_t dpiX, int32_t dpiY)
{
  m_dpiX = dpiX > 0 ? dpiX : 0;
  m_dpiY = dpiY > 0 ? dpiY : 0;
}

bool Image::HasGreyPalette() const
{
  if (m_bitCount != 4 && m_bitCount != 8)
    return false;
  const int n = 1 << m_bitCount;
  // Uses the same formula as Allocate and must stay in step with it, or new 4- and 8-bit images
  // would no longer count as grey.
  for (int i = 0; i < n; ++i) {
    const uint32_t v = uint32_t(i * 255 / (n - 1));
    if (m_palette[size_t(i)] != (v << 16 | v << 8 | v))
      return false;
  }
  return true;
}

DibView Image::Dib() const
{
  DibView view;
  // An empty image gives a default view with null bits, for which DibView::Empty() is true.
  if (Empty())
    return view;
  view.width = m_width;
  view.height = m_height;
  view.bitCount = m_bitCount;
  view.dpiX = m_dpiX;
  view.dpiY = m_dpiY;
  view.stride = m_stride;
  view.bits = m_data.data();
  view.palette = m_palette.empty() ? nullptr : m_palette.data();
  view.paletteSize = static_cast<int32_t>(m_palette.size());
  return view;
}

uint32_t Image::Pixel(int32_t x, int32_t y) const
{
  const uint8_t* row = Row(y);
  switch (m_bitCount) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      // The even column is the high half of the byte, the odd column the low half.
      return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    case 8:
      return row[x];
    default: {
      const uint8_t* p = row + size_t(x) * 3;
      return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
}

void Image::SetPixel(int32_t x, int32_t y, uint32_t value)
{
  uint8_t* row = Row(y);
  switch (m_bitCount) {
    case 1: {
      // For x = 10 this is bit 0x20 of byte 1; the other seven pixels in the byte keep their
      // values.
      const uint8_t mask = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = (value & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
      break;
    }
    case 4:
      row[x >> 1] = (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (value & 0x0F))
                            : uint8_t((row[x >> 1] & 0x0F) | (value & 0x0F) << 4);
      break;
    case 8:
      row[x] = uint8_t(value);
      break;
    default: {
      uint8_t* p = row + size_t(x) * 3;
      p[0] = uint8_t(value);
      p[1] = uint8_t(value >> 8);
      p[2] = uint8_t(value >> 16);
    }
  }
}

uint32_t Image::PixelRgb(int32_t x, int32_t y) const
{
  const uint32_t value = Pixel(x, y);
  if (m_bitCount == 24)
    return value;
  return m_palette[value];
}

void Image::ClearPadding()
{
  if (m_bitCount != 1 || Empty())
    return;
  // A width of 10 with a stride of 4 gives used = 2 and tail = 2: byte 1 is ORed with 0x3F, which
  // keeps its two pixels, and bytes 2 and 3 become 0xFF. With tail 0 the last used byte is all
  // pixels and stays untouched.
  const int32_t used = (m_width + 7) / 8;
  const int tail = m_width & 7;
  for (int32_t y = 0; y < m_height; ++y) {
    uint8_t* row = m_data.data() + size_t(y) * size_t(m_stride);
    if (tail)
      row[used - 1] |= uint8_t(0xFF >> tail);
    for (int32_t i = used; i < m_stride; ++i) row[i] = 0xFF;
  }
}

}  // namespace kv
