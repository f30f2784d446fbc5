// Small files the app tests open: one-bit TIFF pages with thick black bars,
// and a damaged TIFF.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/imaging/errors.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_file.h"

namespace apptest {

// A white page with `bars` horizontal black bars, 8 rows thick, 40 rows apart,
// from row 40, spanning x = 20 .. width - 21.
inline kv::Image BarPage(int width, int height, int bars)
{
  kv::ImagingErrorList errors;
  auto image = kv::Image::Create(width, height, 1, errors);
  EXPECT_TRUE(image);
  std::memset(image->Bits(), 0xFF, image->ByteSize());
  for (int bar = 0; bar < bars; ++bar)
    for (int y = 40 + bar * 40; y < 48 + bar * 40 && y < height; ++y)
      for (int x = 20; x < width - 20; ++x) image->SetPixel(x, y, 0);
  image->SetResolution(300, 300);
  return std::move(*image);
}

// A TIFF file whose page n (from 1) has n bars.
inline void WriteBarTiff(const std::filesystem::path& path, int pages, int width = 400, int height = 300)
{
  kv::ImagingErrorList errors;
  for (int page = 1; page <= pages; ++page)
    ASSERT_TRUE(
        kv::SaveTiffPage(BarPage(width, height, page), path, kv::TiffCompression::Group4, page > 1, errors));
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace apptest
