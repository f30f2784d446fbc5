// Small pages built in code for the imaging tests.
#pragma once

#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>
#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/image.h"

namespace kvtest {

// A one-bit page with a recognisable asymmetric pattern: a black frame in the
// top-left quarter, a diagonal and one black pixel at (width - 1, 0).
inline kv::Image PatternPage(int32_t width, int32_t height, int32_t dpi = 300)
{
  kv::ImagingErrorList errors;
  auto image = kv::Image::Create(width, height, 1, errors);
  EXPECT_TRUE(image.has_value());
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const bool frame = (x < width / 2 && y < height / 2) &&
                         (x == 1 || y == 1 || x == width / 2 - 1 || y == height / 2 - 1);
      const bool diagonal = x == y * width / height;
      const bool corner = x == width - 1 && y == 0;
      image->SetPixel(x, y, (frame || diagonal || corner) ? 0 : 1);
    }
  image->SetResolution(dpi, dpi);
  return *image;
}

// Writes one-bit rows (0 = black) with libtiff in the given photometric and
// compression, one page per image.
inline void WriteOneBitTiff(const std::filesystem::path& path, const std::vector<kv::Image>& pages,
                            uint16_t photometric, uint16_t compression)
{
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const kv::Image& page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.Width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.Height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(7));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.DpiX()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.DpiY()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    std::vector<uint8_t> row(size_t(page.Stride()));
    for (int32_t y = 0; y < page.Height(); ++y) {
      const uint8_t* in = page.Row(y);
      for (size_t i = 0; i < row.size(); ++i)
        row[i] = photometric == PHOTOMETRIC_MINISWHITE ? uint8_t(~in[i]) : in[i];
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
    }
    ASSERT_EQ(TIFFWriteDirectory(tif), 1);
  }
  TIFFClose(tif);
}

}  // namespace kvtest
