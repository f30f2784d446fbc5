// TIFF pages through libtiff. One-bit, 4- and 8-bit single-sample and 8-bit
// RGB strips are decoded straight into the image rows; every other layout
// goes through libtiff's RGBA reader into a 24-bit image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/imaging/codecs.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/tiff_file.h"

namespace kv {

namespace {

constexpr const char* kModule = "tiff";

std::unique_ptr<TiffFile> OpenForReading(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  std::string why;
  auto file = TiffFile::OpenMemory(data, &why);
  if (!file)
    errors.Add(imaging_error::kDamagedFile, kModule, why);
  return file;
}

int32_t DpiFrom(float resolution, uint16_t unit)
{
  if (!std::isfinite(resolution) || resolution <= 0)
    return 0;
  double dpi = resolution;
  if (unit == RESUNIT_CENTIMETER)
    dpi *= 2.54;
  else if (unit == RESUNIT_NONE)
    return 0;
  if (dpi > 65535)
    return 0;
  return static_cast<int32_t>(dpi + 0.5);
}

struct PageLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  uint16_t orientation = ORIENTATION_TOPLEFT;
};

bool Fail(ImagingErrorList& errors, int code, const std::string& detail, int page)
{
  errors.Add(code, kModule, detail, page);
  return false;
}

// Reads the rows of the current directory in order, one at a time, straight
// into the image (no page-sized buffer); convertRow turns a decoded row into
// the image row.
template <typename ConvertRow>
bool ReadStrips(TiffFile& file, const PageLayout& layout, Image& image, int page, ImagingErrorList& errors,
                ConvertRow convertRow)
{
  TIFF* tif = file.Handle();
  const tmsize_t scanline = TIFFScanlineSize(tif);
  const uint64_t rowBits = uint64_t(layout.width) * layout.bitsPerSample * layout.samples;
  const tmsize_t rowBytes = tmsize_t((rowBits + 7) / 8);
  if (scanline < rowBytes)
    return Fail(errors, imaging_error::kDamagedFile, "row size does not match the image width", page);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(scanline)]);
  if (!buffer)
    return Fail(errors, imaging_error::kNoMemory, "out of memory for a row", page);
  for (uint32_t row = 0; row < layout.height; ++row) {
    if (TIFFReadScanline(tif, buffer.get(), row, 0) != 1 || file.HadError())
      return Fail(errors, imaging_error::kDamagedFile,
                  file.FirstError().empty() ? "cannot decode row " + std::to_string(row) : file.FirstError(),
                  page);
    convertRow(buffer.get(), image.Row(int32_t(row)));
  }
  return true;
}

std::optional<Image> ReadOneBit(TiffFile& file, const PageLayout& layout, int page, ImagingErrorList& errors)
{
  bool invert = layout.photometric == PHOTOMETRIC_MINISWHITE;
  if (layout.photometric == PHOTOMETRIC_PALETTE) {
    const uint16_t *r, *g, *b;
    if (file.GetColorMap(&r, &g, &b))
      invert = (r[0] + g[0] + b[0]) > (r[1] + g[1] + b[1]);
  }
  // Every row byte is written below and the padding after it by ClearPadding.
  auto image = Image::CreateForOverwrite(int32_t(layout.width), int32_t(layout.height), 1, errors);
  if (!image)
    return std::nullopt;
  const size_t bytes = (layout.width + 7) / 8;
  const bool ok =
      ReadStrips(file, layout, *image, page, errors, [bytes, invert](const uint8_t* in, uint8_t* out) {
        if (invert)
          for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(~in[i]);
        else
          std::memcpy(out, in, bytes);
      });
  if (!ok)
    return std::nullopt;
  image->ClearPadding();
  return image;
}

std::optional<Image> ReadIndexed(TiffFile& file, const PageLayout& layout, int page, ImagingErrorList& errors)
{
  const int depth = layout.bitsPerSample;
  auto image = Image::Create(int32_t(layout.width), int32_t(layout.height), depth, errors);
  if (!image)
    return std::nullopt;
  const int entries = 1 << depth;
  bool reverse = false;
  if (layout.photometric == PHOTOMETRIC_PALETTE) {
    const uint16_t *r, *g, *b;
    if (!file.GetColorMap(&r, &g, &b))
      return Fail(errors, imaging_error::kDamagedFile, "palette image without a colour map", page),
             std::nullopt;
    for (int i = 0; i < entries; ++i)
      image->Palette()[size_t(i)] = uint32_t(r[i] >> 8) << 16 | uint32_t(g[i] >> 8) << 8 | (b[i] >> 8);
  } else {
    reverse = layout.photometric == PHOTOMETRIC_MINISWHITE;  // keep the black-first ramp
  }
  const size_t bytes = (size_t(layout.width) * depth + 7) / 8;
  const bool ok =
      ReadStrips(file, layout, *image, page, errors, [bytes, reverse](const uint8_t* in, uint8_t* out) {
        if (reverse)
          for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(~in[i]);
        else
          std::memcpy(out, in, bytes);
      });
  if (!ok)
    return std::nullopt;
  return image;
}

std::optional<Image> ReadRgb(TiffFile& file, const PageLayout& layout, int page, ImagingErrorList& errors)
{
  auto image = Image::Create(int32_t(layout.width), int32_t(layout.height), 24, errors);
  if (!image)
    return std::nullopt;
  const uint32_t width = layout.width;
  const uint16_t samples = layout.samples;
  const bool ok =
      ReadStrips(file, layout, *image, page, errors, [width, samples](const uint8_t* in, uint8_t* out) {
        for (uint32_t x = 0; x < width; ++x, in += samples, out += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      });
  if (!ok)
    return std::nullopt;
  return image;
}

std::optional<Image> ReadThroughRgba(TiffFile& file, const PageLayout& layout, int page,
                                     ImagingErrorList& errors)
{
  char why[1024] = "";
  if (!TIFFRGBAImageOK(file.Handle(), why))
    return Fail(errors, imaging_error::kUnsupportedDepth, why, page), std::nullopt;
  auto image = Image::Create(int32_t(layout.width), int32_t(layout.height), 24, errors);
  if (!image)
    return std::nullopt;
  std::vector<uint32_t> raster;
  try {
    raster.resize(size_t(layout.width) * layout.height);
  } catch (const std::bad_alloc&) {
    return Fail(errors, imaging_error::kNoMemory, "out of memory for the page", page), std::nullopt;
  }
  // Rows as stored, like the other paths: the page is turned upright after.
  if (TIFFReadRGBAImageOriented(file.Handle(), layout.width, layout.height, raster.data(),
                                int(layout.orientation), 0) != 1 ||
      file.HadError())
    return Fail(errors, imaging_error::kDamagedFile,
                file.FirstError().empty() ? "cannot decode the page" : file.FirstError(), page),
           std::nullopt;
  for (uint32_t y = 0; y < layout.height; ++y) {
    const uint32_t* in = raster.data() + size_t(y) * layout.width;
    uint8_t* out = image->Row(int32_t(y));
    for (uint32_t x = 0; x < layout.width; ++x, out += 3) {
      out[0] = uint8_t(TIFFGetB(in[x]));
      out[1] = uint8_t(TIFFGetG(in[x]));
      out[2] = uint8_t(TIFFGetR(in[x]));
    }
  }
  return image;
}

// The page as it is meant to be seen, from rows read as stored: Orientation
// 2 to 4 mirror it, 5 to 8 store its columns as rows (width and height, and
// the two resolutions, trade places).
std::optional<Image> TurnUpright(const Image& stored, uint16_t orientation, int page,
                                 ImagingErrorList& errors)
{
  const int32_t w = stored.Width(), h = stored.Height();
  const bool transposed = orientation >= ORIENTATION_LEFTTOP;
  auto upright = Image::CreateForOverwrite(transposed ? h : w, transposed ? w : h, stored.BitCount(), errors);
  if (!upright)
    return Fail(errors, imaging_error::kNoMemory, "out of memory for the page", page), std::nullopt;
  if (stored.BitCount() <= 8)
    std::copy(stored.Palette().begin(), stored.Palette().end(), upright->Palette().begin());
  std::fill(upright->Bits(), upright->Bits() + upright->ByteSize(), uint8_t(0xFF));
  for (int32_t y = 0; y < upright->Height(); ++y)
    for (int32_t x = 0; x < upright->Width(); ++x) {
      int32_t sx = x, sy = y;
      switch (orientation) {
        case ORIENTATION_TOPRIGHT:
          sx = w - 1 - x;
          break;
        case ORIENTATION_BOTRIGHT:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case ORIENTATION_BOTLEFT:
          sy = h - 1 - y;
          break;
        case ORIENTATION_LEFTTOP:
          sx = y, sy = x;
          break;
        case ORIENTATION_RIGHTTOP:
          sx = y, sy = h - 1 - x;
          break;
        case ORIENTATION_RIGHTBOT:
          sx = w - 1 - y, sy = h - 1 - x;
          break;
        case ORIENTATION_LEFTBOT:
          sx = w - 1 - y, sy = x;
          break;
        default:
          break;
      }
      upright->SetPixel(x, y, stored.Pixel(sx, sy));
    }
  upright->ClearPadding();
  if (transposed)
    upright->SetResolution(stored.DpiY(), stored.DpiX());
  else
    upright->SetResolution(stored.DpiX(), stored.DpiY());
  return upright;
}

}  // namespace

std::optional<int> CountTiffPages(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  auto file = OpenForReading(data, errors);
  if (!file)
    return std::nullopt;
  const tdir_t count = TIFFNumberOfDirectories(file->Handle());
  if (file->HadError() || count == 0) {
    errors.Add(imaging_error::kDamagedFile, kModule,
               file->FirstError().empty() ? "no readable page" : file->FirstError());
    return std::nullopt;
  }
  return int(count);
}

std::optional<int> TiffCompressionCode(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  auto file = OpenForReading(data, errors);
  if (!file)
    return std::nullopt;
  switch (file->GetU16Or(TIFFTAG_COMPRESSION, COMPRESSION_NONE)) {
    case COMPRESSION_NONE:
      return kCompressionNone;
    case COMPRESSION_CCITTFAX3:
      return kCompressionGroup3;
    case COMPRESSION_CCITTFAX4:
      return kCompressionGroup4;
    default:
      return kCompressionOther;
  }
}

std::optional<Image> DecodeTiffPage(std::span<const uint8_t> data, int page, ImagingErrorList& errors)
{
  auto file = OpenForReading(data, errors);
  if (!file)
    return std::nullopt;
  TIFF* tif = file->Handle();
  if (page < 1 || (page > 1 && TIFFSetDirectory(tif, tdir_t(page - 1)) != 1)) {
    errors.Add(imaging_error::kPageNotFound, kModule, "page " + std::to_string(page), page);
    return std::nullopt;
  }
  file->ClearError();  // directory reading complaints were about other pages

  PageLayout layout;
  const auto width = file->GetU32(TIFFTAG_IMAGEWIDTH);
  const auto height = file->GetU32(TIFFTAG_IMAGELENGTH);
  if (!width || !height || *width == 0 || *height == 0) {
    errors.Add(imaging_error::kDamagedFile, kModule, "page without a size", page);
    return std::nullopt;
  }
  layout.width = *width;
  layout.height = *height;
  if (layout.width > uint32_t(Image::kMaxDimension) || layout.height > uint32_t(Image::kMaxDimension)) {
    errors.Add(imaging_error::kTooLarge, kModule, "page larger than 32767 pixels", page, long(layout.width),
               long(layout.height));
    return std::nullopt;
  }
  layout.bitsPerSample = file->GetU16Or(TIFFTAG_BITSPERSAMPLE, 1);
  layout.samples = file->GetU16Or(TIFFTAG_SAMPLESPERPIXEL, 1);
  layout.planar = file->GetU16Or(TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  layout.compression = file->GetU16Or(TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  layout.tiled = TIFFIsTiled(tif) != 0;
  const auto photometric = file->GetU16(TIFFTAG_PHOTOMETRIC);
  layout.photometric =
      photometric ? *photometric : (layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  if (!TIFFIsCODECConfigured(layout.compression)) {
    errors.Add(imaging_error::kUnsupportedCompression, kModule,
               "compression " + std::to_string(layout.compression), page);
    return std::nullopt;
  }

  // Every path reads the rows as stored; an unknown value counts as upright.
  layout.orientation = file->GetU16Or(TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (layout.orientation < ORIENTATION_TOPLEFT || layout.orientation > ORIENTATION_LEFTBOT)
    layout.orientation = ORIENTATION_TOPLEFT;
  const bool stripped = !layout.tiled && layout.planar == PLANARCONFIG_CONTIG;
  const bool grey = layout.photometric == PHOTOMETRIC_MINISWHITE ||
                    layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_PALETTE;
  std::optional<Image> image;
  if (stripped && layout.samples == 1 && layout.bitsPerSample == 1 && grey)
    image = ReadOneBit(*file, layout, page, errors);
  else if (stripped && layout.samples == 1 && (layout.bitsPerSample == 4 || layout.bitsPerSample == 8) &&
           grey)
    image = ReadIndexed(*file, layout, page, errors);
  else if (stripped && (layout.samples == 3 || layout.samples == 4) && layout.bitsPerSample == 8 &&
           layout.photometric == PHOTOMETRIC_RGB)
    image = ReadRgb(*file, layout, page, errors);
  else
    image = ReadThroughRgba(*file, layout, page, errors);
  if (!image)
    return std::nullopt;

  uint16_t unit = file->GetU16Or(TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const int32_t dpiX = DpiFrom(file->GetFloat(TIFFTAG_XRESOLUTION).value_or(0), unit);
  const int32_t dpiY = DpiFrom(file->GetFloat(TIFFTAG_YRESOLUTION).value_or(0), unit);
  image->SetResolution(dpiX, dpiY ? dpiY : dpiX);
  if (layout.orientation != ORIENTATION_TOPLEFT)
    return TurnUpright(*image, layout.orientation, page, errors);
  return image;
}

namespace {

bool WritePage(TiffFile& file, const Image& image, TiffCompression compression, ImagingErrorList& errors)
{
  TIFF* tif = file.Handle();
  const int depth = image.BitCount();
  const uint32_t width = uint32_t(image.Width());
  const uint32_t height = uint32_t(image.Height());
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(depth == 24 ? 3 : 1));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(depth == 24 ? 8 : depth));
  const bool g4 = compression == TiffCompression::Group4;
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(g4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE));
  bool greyRamp = false;
  if (depth == 1) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  } else if (depth == 24) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  } else if (image.HasGreyPalette()) {
    greyRamp = true;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  }
  std::vector<uint16_t> red, green, blue;
  if (depth == 4 || depth == 8) {
    if (!greyRamp) {
      for (uint32_t c : image.Palette()) {
        red.push_back(uint16_t(((c >> 16) & 0xFF) * 257));
        green.push_back(uint16_t(((c >> 8) & 0xFF) * 257));
        blue.push_back(uint16_t((c & 0xFF) * 257));
      }
      TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, g4 ? height : TIFFDefaultStripSize(tif, 0));
  if (image.DpiX() > 0 && image.DpiY() > 0) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.DpiX()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.DpiY()));
  }

  const size_t rowBytes = (size_t(width) * depth + 7) / 8;
  std::vector<uint8_t> row(std::max<size_t>(rowBytes, size_t(TIFFScanlineSize(tif))));
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = image.Row(int32_t(y));
    if (depth == 1) {
      for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t(~in[i]);  // min-is-white: a 1 bit is black
    } else if (depth == 24) {
      for (uint32_t x = 0; x < width; ++x) {
        row[x * 3] = in[x * 3 + 2];
        row[x * 3 + 1] = in[x * 3 + 1];
        row[x * 3 + 2] = in[x * 3];
      }
    } else {
      std::memcpy(row.data(), in, rowBytes);
    }
    if (TIFFWriteScanline(tif, row.data(), y, 0) != 1 || file.HadError()) {
      errors.Add(imaging_error::kCannotWrite, kModule,
                 file.FirstError().empty() ? "cannot write a row" : file.FirstError(), 0, long(y));
      return false;
    }
  }
  if (TIFFWriteDirectory(tif) != 1 || file.HadError()) {
    errors.Add(imaging_error::kCannotWrite, kModule,
               file.FirstError().empty() ? "cannot write the page directory" : file.FirstError());
    return false;
  }
  return true;
}

}  // namespace

bool SaveTiffPage(const Image& image, const std::filesystem::path& path, TiffCompression compression,
                  bool append, ImagingErrorList& errors)
{
  if (image.Empty()) {
    errors.Add(imaging_error::kNoImage, kModule, "no image to save");
    return false;
  }
  if (compression == TiffCompression::Group4 && image.BitCount() != 1) {
    errors.Add(imaging_error::kUnsupportedDepth, kModule, "Group 4 compression needs a one-bit image");
    return false;
  }
  std::string why;
  auto file = TiffFile::OpenWrite(path, append, &why);
  if (!file) {
    errors.Add(imaging_error::kCannotWrite, kModule, path.string() + ": " + why);
    return false;
  }
  if (!WritePage(*file, image, compression, errors))
    return false;
  if (!file->Close()) {
    errors.Add(imaging_error::kCannotWrite, kModule, path.string() + ": cannot finish the file");
    return false;
  }
  return true;
}

}  // namespace kv
