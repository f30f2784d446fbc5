// An image of 1, 4, 8 or 24 bits per pixel with its resolution, held in the
// bitmap layout that DibView describes (rows bottom-up, padded to 4 bytes).
//
// Invariants kept by every operation of the library:
// - one-bit images have the palette {black, white} and a 0 bit is black;
//   the padding bits at the end of each row are 1 (white);
// - 4- and 8-bit images have 16 and 256 palette entries, 24-bit none;
// - width and height are 1..kMaxDimension (page coordinates are signed
//   16-bit values everywhere else in the program) and the pixel memory is
//   at most kMaxBytes.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/imaging/dib.h"

namespace kv {

class ImagingErrorList;

class Image {
 public:
  static constexpr int32_t kMaxDimension = 32767;
  static constexpr size_t kMaxBytes = size_t(512) << 20;

  /// An empty image (no pixels); most operations refuse it.
  Image() = default;

  /// A new image, every byte 0: a one-bit image starts black, 4 and 8 bits
  /// start with a grey ramp palette at index 0 (black), 24 bits black.
  /// Fails (with an entry in errors) for a depth other than 1, 4, 8, 24, a
  /// size outside the limits, or when memory is short.
  static std::optional<Image> Create(int32_t width, int32_t height, int32_t bitCount,
                                     ImagingErrorList& errors);
  /// As Create, but the pixel bytes are left as they are: for readers that
  /// write every byte of every row (padding included) themselves.
  static std::optional<Image> CreateForOverwrite(int32_t width, int32_t height, int32_t bitCount,
                                                 ImagingErrorList& errors);
  static bool ValidDepth(int32_t bitCount)
  {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24;
  }

  bool Empty() const { return m_width == 0; }
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  int32_t BitCount() const { return m_bitCount; }
  int32_t Stride() const { return m_stride; }
  int32_t DpiX() const { return m_dpiX; }
  int32_t DpiY() const { return m_dpiY; }
  void SetResolution(int32_t dpiX, int32_t dpiY);

  /// Page row y counted from the top.
  uint8_t* Row(int32_t y) { return m_data.data() + size_t(m_height - 1 - y) * size_t(m_stride); }
  const uint8_t* Row(int32_t y) const { return m_data.data() + size_t(m_height - 1 - y) * size_t(m_stride); }
  /// The pixel memory from the bottom row up.
  uint8_t* Bits() { return m_data.data(); }
  const uint8_t* Bits() const { return m_data.data(); }
  size_t ByteSize() const { return m_data.size(); }

  std::span<uint32_t> Palette() { return m_palette; }
  std::span<const uint32_t> Palette() const { return m_palette; }
  /// True when the palette is the ramp from black to white (4 and 8 bits).
  bool HasGreyPalette() const;

  /// The view the recognisers read; valid while this image is unchanged.
  DibView Dib() const;

  /// Raw pixel value (palette index, one bit, or 0xRRGGBB for 24 bits).
  uint32_t Pixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, uint32_t value);
  /// Colour of a pixel as 0xRRGGBB.
  uint32_t PixelRgb(int32_t x, int32_t y) const;

  /// Sets the padding bits of one-bit rows to white; operations that write
  /// whole bytes call it before they return.
  void ClearPadding();

  bool SameFormat(const Image& other) const
  {
    return m_bitCount == other.m_bitCount && m_palette == other.m_palette;
  }
  bool operator==(const Image& other) const = default;

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bitCount = 0;
  int32_t m_stride = 0;
  int32_t m_dpiX = 0;
  int32_t m_dpiY = 0;
  // Pixel memory that a plain resize leaves uninitialised.
  template <typename T>
  struct DefaultInit : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = DefaultInit<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U>
    void construct(U* p) noexcept
    {
      ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  static std::optional<Image> Allocate(int32_t width, int32_t height, int32_t bitCount, bool zero,
                                       ImagingErrorList& errors);

  std::vector<uint32_t> m_palette;
  std::vector<uint8_t, DefaultInit<uint8_t>> m_data;
};

/// Luminance 0..255 of a 0xRRGGBB colour.
inline int Luminance(uint32_t rgb)
{
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (r * 299 + g * 587 + b * 114 + 500) / 1000;
}

}  // namespace kv
