// Loading a 2550 x 3300 (letter size at 300 dpi) G4 page into the bitmap the
// recognisers read, beside libtiff's bare decode of the same file. The ratio
// of the two is the wrapper's overhead.
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/skew.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/operations.h"

namespace {

constexpr uint32_t kWidth = 2550, kHeight = 3300;

// A page of ten five-line staves with note-like blobs, written min-is-white
// G4 in one strip as scanners and Ghostscript write it.
const std::filesystem::path& PagePath()
{
  static const std::filesystem::path path = [] {
    const auto file =
        std::filesystem::temp_directory_path() / ("kv-bench-page-" + std::to_string(::getpid()) + ".tif");
    TIFF* tif = TIFFOpen(file.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> rows(kHeight, std::vector<uint8_t>((kWidth + 7) / 8, 0));
    auto ink = [&](uint32_t x, uint32_t y) { rows[y][x / 8] |= uint8_t(0x80 >> (x % 8)); };
    for (uint32_t staff = 0; staff < 10; ++staff) {
      const uint32_t top = 250 + staff * 300;
      for (uint32_t line = 0; line < 5; ++line)
        for (uint32_t t = 0; t < 3; ++t)
          for (uint32_t x = 150; x < kWidth - 150; ++x) ink(x, top + line * 25 + t);
      for (int note = 0; note < 40; ++note) {
        const uint32_t cx = 250 + uint32_t(random() % (kWidth - 500));
        const uint32_t cy = top + uint32_t(random() % 100);
        for (uint32_t y = cy; y < cy + 18; ++y)
          for (uint32_t x = cx; x < cx + 24; ++x) ink(x, y);
        for (uint32_t y = cy - 70; y < cy; ++y)
          for (uint32_t x = cx + 22; x < cx + 25; ++x) ink(x, y);
      }
    }
    for (uint32_t y = 0; y < kHeight; ++y) TIFFWriteScanline(tif, rows[y].data(), y, 0);
    TIFFClose(tif);
    std::atexit([] { std::filesystem::remove(PagePath()); });
    return file;
  }();
  return path;
}

void BareLibtiffDecode(benchmark::State& state)
{
  const auto& path = PagePath();
  std::vector<uint8_t> buffer;
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    buffer.resize(size_t(TIFFStripSize(tif)));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s) TIFFReadEncodedStrip(tif, s, buffer.data(), -1);
    benchmark::DoNotOptimize(buffer.data());
    TIFFClose(tif);
  }
}
BENCHMARK(BareLibtiffDecode)->Unit(benchmark::kMillisecond);

void LoadIntoRecogniserBitmap(benchmark::State& state)
{
  const auto& path = PagePath();
  for (auto _ : state) {
    kv::ImagingErrorList errors;
    auto image = kv::LoadImagePage(path, 1, errors);
    if (!image) {
      state.SkipWithError("page did not load");
      break;
    }
    const kv::DibView dib = image->Dib();
    benchmark::DoNotOptimize(dib.bits);
  }
}
BENCHMARK(LoadIntoRecogniserBitmap)->Unit(benchmark::kMillisecond);

// What levelling adds to a recognition job: the skew measured on an upright
// page (every page pays it), and a page turned by 2 degrees measured and
// turned back (only turned pages pay that).
void MeasureSkewOfUprightPage(benchmark::State& state)
{
  kv::ImagingErrorList errors;
  const auto page = kv::LoadImagePage(PagePath(), 1, errors);
  for (auto _ : state) benchmark::DoNotOptimize(MeasurePageSkew(page->Dib()));
}
BENCHMARK(MeasureSkewOfUprightPage)->Unit(benchmark::kMillisecond);

void LevelTurnedPage(benchmark::State& state)
{
  kv::ImagingErrorList errors;
  auto page = kv::LoadImagePage(PagePath(), 1, errors);
  kv::RotateByAngle(*page, 2.0, kv::RotateMode::KeepSize, errors);
  for (auto _ : state) {
    const std::optional<kv::Image> level = DeskewedRecognitionPage(*page);
    if (!level) {
      state.SkipWithError("the turned page was not levelled");
      break;
    }
    benchmark::DoNotOptimize(level->Bits());
  }
}
BENCHMARK(LevelTurnedPage)->Unit(benchmark::kMillisecond);

}  // namespace
