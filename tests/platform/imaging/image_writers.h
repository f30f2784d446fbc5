// Test-only writers for the formats the library reads but never writes, so
// the tests can build BMP, PCX and DCX files from images.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/bytes.h"
#include "platform/imaging/image.h"

namespace kvtest {

inline void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
  PutU16(out, uint16_t(v));
  PutU16(out, uint16_t(v >> 16));
}

// A bottom-up BMP; one-bit pages get the palette {white, black} when
// whiteFirst is set (so the reader has to swap it).
inline std::vector<uint8_t> WriteBmp(const kv::Image& image, bool whiteFirst = false)
{
  const int depth = image.BitCount();
  const uint32_t colours = depth <= 8 ? (1u << depth) : 0;
  const uint32_t pixelOffset = 14 + 40 + colours * 4;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutU32(out, pixelOffset + uint32_t(image.ByteSize()));
  PutU32(out, 0);
  PutU32(out, pixelOffset);
  PutU32(out, 40);
  PutU32(out, uint32_t(image.Width()));
  PutU32(out, uint32_t(image.Height()));
  PutU16(out, 1);
  PutU16(out, uint16_t(depth));
  PutU32(out, 0);
  PutU32(out, uint32_t(image.ByteSize()));
  PutU32(out, uint32_t(kv::DibView::DpiToPelsPerMeter(image.DpiX())));
  PutU32(out, uint32_t(kv::DibView::DpiToPelsPerMeter(image.DpiY())));
  PutU32(out, colours);
  PutU32(out, 0);
  const bool swap = depth == 1 && whiteFirst;
  for (uint32_t i = 0; i < colours; ++i) PutU32(out, image.Palette()[swap ? 1 - i : i]);
  for (size_t i = 0; i < image.ByteSize(); ++i)
    out.push_back(swap ? uint8_t(~image.Bits()[i]) : image.Bits()[i]);
  return out;
}

// A run-length BMP (8 or 4 bits): every row as runs of equal pixels, with a
// literal group of three pixels on row 0 to exercise the absolute mode.
inline std::vector<uint8_t> WriteRleBmp(const kv::Image& image)
{
  const int depth = image.BitCount();
  std::vector<uint8_t> out = WriteBmp(image);
  const uint32_t pixelOffset = kv::LoadU32LE(out.data(), 10);
  out.resize(pixelOffset);
  kv::StoreU32LE(out.data(), 30, depth == 8 ? 1 : 2);
  for (int32_t stored = 0; stored < image.Height(); ++stored) {
    const int32_t y = image.Height() - 1 - stored;
    int32_t x = 0;
    if (stored == 0 && image.Width() >= 3) {
      out.push_back(0);
      out.push_back(3);
      if (depth == 8) {
        for (int i = 0; i < 3; ++i) out.push_back(uint8_t(image.Pixel(i, y)));
        out.push_back(0);  // pad to 16 bits
      } else {
        out.push_back(uint8_t(image.Pixel(0, y) << 4 | image.Pixel(1, y)));
        out.push_back(uint8_t(image.Pixel(2, y) << 4));
      }
      x = 3;
    }
    while (x < image.Width()) {
      int32_t run = 1;
      while (x + run < image.Width() && run < 255 && image.Pixel(x + run, y) == image.Pixel(x, y)) ++run;
      out.push_back(uint8_t(run));
      const uint32_t v = image.Pixel(x, y);
      out.push_back(uint8_t(depth == 8 ? v : (v << 4 | v)));
      x += run;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

// A run-length encoded PCX page: one bit in one plane, 8 bits with the
// 256-colour table, or 24 bits in three planes.
inline std::vector<uint8_t> WritePcx(const kv::Image& image)
{
  const int depth = image.BitCount();
  const int planes = depth == 24 ? 3 : 1;
  const int bits = depth == 1 ? 1 : 8;
  const uint16_t bytesPerLine = uint16_t(((image.Width() * bits + 7) / 8 + 1) & ~1);
  std::vector<uint8_t> out(128, 0);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = uint8_t(bits);
  kv::StoreU16LE(out.data(), 8, uint16_t(image.Width() - 1));
  kv::StoreU16LE(out.data(), 10, uint16_t(image.Height() - 1));
  kv::StoreU16LE(out.data(), 12, uint16_t(image.DpiX()));
  kv::StoreU16LE(out.data(), 14, uint16_t(image.DpiY()));
  out[65] = uint8_t(planes);
  kv::StoreU16LE(out.data(), 66, bytesPerLine);
  out[68] = 1;
  for (int32_t y = 0; y < image.Height(); ++y) {
    std::vector<uint8_t> line;
    const uint8_t* row = image.Row(y);
    for (int plane = 0; plane < planes; ++plane)
      for (int i = 0; i < bytesPerLine; ++i) {
        uint8_t v = 0xFF;
        if (depth == 24)
          v = i < image.Width() ? row[i * 3 + (2 - plane)] : 0;
        else if (i < image.Stride())
          v = row[i];
        line.push_back(v);
      }
    for (size_t i = 0; i < line.size();) {
      size_t run = 1;
      while (i + run < line.size() && line[i + run] == line[i] && run < 63) ++run;
      if (run > 1 || (line[i] & 0xC0) == 0xC0)
        out.push_back(uint8_t(0xC0 | run));
      out.push_back(line[i]);
      i += run;
    }
  }
  if (depth == 8) {
    out.push_back(0x0C);
    for (uint32_t c : image.Palette()) {
      out.push_back(uint8_t(c >> 16));
      out.push_back(uint8_t(c >> 8));
      out.push_back(uint8_t(c));
    }
  }
  return out;
}

inline std::vector<uint8_t> WriteDcx(const std::vector<std::vector<uint8_t>>& pages)
{
  std::vector<uint8_t> out;
  PutU32(out, 0x3ADE68B1);
  uint32_t offset = uint32_t(4 + 4 * (pages.size() + 1));
  for (const auto& page : pages) {
    PutU32(out, offset);
    offset += uint32_t(page.size());
  }
  PutU32(out, 0);
  for (const auto& page : pages) out.insert(out.end(), page.begin(), page.end());
  return out;
}

}  // namespace kvtest
