// One small hand-built file per defence of the readers against hostile
// input: each must be refused with the stated error before anything large is
// allocated or read.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <fstream>

#include "image_test_util.h"
#include "image_writers.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "support/test_paths.h"

namespace {

using kv::ImagingErrorList;
namespace ie = kv::imaging_error;

// Builds an 8-bit BMP: 54 bytes of headers, a 1024-byte palette and 64 bytes of pixels. A
// pixelOffset of 0 means the true start, 14 + 40 + 1024 = 1078. Width, height and colour count go
// in unchecked, so a case can make the headers promise more than the 64 bytes hold.
std::vector<uint8_t> Bmp8(int32_t width, int32_t height, uint32_t colours, uint32_t pixelOffset = 0)
{
  std::vector<uint8_t> out = {'B', 'M'};
  kvtest::PutU32(out, 0);
  kvtest::PutU32(out, 0);
  kvtest::PutU32(out, pixelOffset ? pixelOffset : 14 + 40 + 1024);
  kvtest::PutU32(out, 40);
  kvtest::PutU32(out, uint32_t(width));
  kvtest::PutU32(out, uint32_t(height));
  kvtest::PutU16(out, 1);
  kvtest::PutU16(out, 8);
  kvtest::PutU32(out, 0);
  kvtest::PutU32(out, 0);
  kvtest::PutU32(out, 0);
  kvtest::PutU32(out, 0);
  kvtest::PutU32(out, colours);
  kvtest::PutU32(out, 0);
  out.resize(out.size() + 1024 + 64, 0x80);
  return out;
}

// Builds a one-bit, one-plane PCX with 200 bytes of data. The window includes its far edges, so
// xMax 63 means 64 pixels, which need 8 bytes per line and not the 2 given below. An xMin of 10
// with an xMax of 5 leaves nothing.
std::vector<uint8_t> PcxHeader(uint16_t xMax, uint16_t yMax, uint16_t bytesPerLine, uint16_t xMin = 0)
{
  std::vector<uint8_t> out(128, 0);
  kv::StoreU16LE(out.data(), 4, xMin);
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 1;
  kv::StoreU16LE(out.data(), 8, xMax);
  kv::StoreU16LE(out.data(), 10, yMax);
  out[65] = 1;
  kv::StoreU16LE(out.data(), 66, bytesPerLine);
  out.resize(out.size() + 200, 0xC1);  // runs of length 1
  return out;
}

// Writes the DCX mark and then the page offsets as given. The table ends at a zero offset, which
// the caller has to supply. A size smaller than the table does not cut it.
std::vector<uint8_t> Dcx(const std::vector<uint32_t>& offsets, size_t size)
{
  std::vector<uint8_t> out;
  kvtest::PutU32(out, 0x3ADE68B1);
  for (uint32_t offset : offsets) kvtest::PutU32(out, offset);
  if (out.size() < size)
    out.resize(size, 0);
  return out;
}

// Lets libtiff write one blank row, so the file is well formed and only its width is out of
// bounds. Group 4 keeps it small.
std::vector<uint8_t> WideTiff(uint32_t width)
{
  kvtest::ScratchDir dir;
  const auto path = dir / "wide.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
  std::vector<uint8_t> row((width + 7) / 8, 0);
  TIFFWriteScanline(tif, row.data(), 0, 0);
  // The file is complete only after the close, so it is read back below and before dir is
  // destroyed.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostileFiles, EachDefenceRefusesItsFile)
{
  // 1024 offsets and no zero take 4100 of the 6000 bytes, so the reader meets a limit of its own
  // before the data runs out.
  std::vector<uint32_t> endless(1024, 5000);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int code;
  };
  const Case cases[] = {
      {"bmp height INT32_MIN", Bmp8(4, INT32_MIN, 0), ie::kDamagedFile},
      {"bmp wider than 32767", Bmp8(40000, 1, 0), ie::kTooLarge},
      {"bmp more colours than its depth", Bmp8(4, 4, 300), ie::kDamagedFile},
      {"bmp pixels past the end", Bmp8(4, 4, 0, 0x7FFFFFF0), ie::kDamagedFile},
      {"bmp rows past the end", Bmp8(1000, 1000, 0), ie::kDamagedFile},
      {"pcx empty window", PcxHeader(5, 3, 2, /*xMin=*/10), ie::kDamagedFile},
      {"pcx huge page from a tiny file", PcxHeader(30000, 30000, 3751), ie::kDamagedFile},
      {"pcx line shorter than the width", PcxHeader(63, 3, 2), ie::kDamagedFile},
      {"dcx table without end", Dcx(endless, 6000), ie::kDamagedFile},
      {"dcx page outside the file", Dcx({4096, 0}, 100), ie::kDamagedFile},
      {"dcx page inside its table", Dcx({4, 0}, 200), ie::kDamagedFile},
      {"dcx without pages", Dcx({0}, 200), ie::kDamagedFile},
      {"tiff wider than 32767", WideTiff(40000), ie::kTooLarge},
  };
  for (const Case& c : cases) {
    ImagingErrorList errors;
    EXPECT_FALSE(kv::DecodeImagePage(c.bytes, 1, errors)) << c.what;
    // Stops the test here if no error was recorded, since the next line reads entry 0.
    ASSERT_FALSE(errors.Empty()) << c.what;
    EXPECT_EQ(errors.Entry(0).code, c.code) << c.what << ": " << errors.Entry(0).detail;
  }
}

}  // namespace
