/*
 * Checks that pages of 1, 4, 8 and 24 bits survive being written as TIFF, BMP, PCX or DCX and
 * loaded again. A test builds a page in memory, writes it with the test writers or the library's
 * savers, loads it by page number and compares pixels, palette or resolution. The saving tests
 * also check that a refused save leaves the old file alone, and the last test feeds damaged copies
 * to the decoder. Errors pile up in the list passed along, so a test clears it or takes a new one
 * before looking at the first entry.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <fstream>
#include <random>

#include "image_test_util.h"
#include "image_writers.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/operations.h"
#include "support/test_paths.h"

namespace {

using kv::Image;
using kv::ImagingErrorList;

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FirstError(const ImagingErrorList& errors)
{
  return errors.Empty() ? std::string("(no error)") : errors.Entry(0).detail;
}

// Compares size, depth and the whole pixel buffer, so the padding at the end of the rows must
// agree too. Palette and resolution are left out and need their own checks.
bool SamePixels(const Image& a, const Image& b)
{
  return a.Width() == b.Width() && a.Height() == b.Height() && a.BitCount() == b.BitCount() &&
         std::equal(a.Bits(), a.Bits() + a.ByteSize(), b.Bits(), b.Bits() + b.ByteSize());
}

// Makes a page with varied pixels for 4, 8 or 24 bits. Palette indices are kept in range by the
// remainder: at 4 bits, x = 3 and y = 1 give 24 % 16 = 8.
Image GreyPage(int32_t width, int32_t height, int depth)
{
  ImagingErrorList errors;
  auto image = Image::Create(width, height, depth, errors);
  EXPECT_TRUE(image);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      image->SetPixel(x, y,
                      depth == 24 ? uint32_t(x * 40 << 16 | y * 9 << 8 | (x ^ y))
                                  : uint32_t((x * 7 + y * 3) % (1 << depth)));
  // With one entry off the ramp, a format that drops the palette and assumes greys is found out.
  if (depth == 8)
    image->Palette()[3] = 0x123456;  // not a grey ramp
  image->SetResolution(150, 150);
  return *image;
}

TEST(TiffFiles, BothPhotometricsLoadWithZeroAsBlack)
{
  kvtest::ScratchDir dir;
  Image page = kvtest::PatternPage(37, 23);
  // Different values for the two axes reveal a swap.
  page.SetResolution(200, 100);
  struct Case {
    uint16_t photometric;
    uint16_t compression;
  };
  for (const Case c :
       {Case{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
        Case{PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4}, Case{PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE},
        Case{PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW}, Case{PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS},
        Case{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3}}) {
    SCOPED_TRACE(testing::Message() << "photometric " << c.photometric << " compression " << c.compression);
    const auto path = dir / "page.tif";
    // The same path is written again for the next case, so each load sees only its own file.
    kvtest::WriteOneBitTiff(path, {page}, c.photometric, c.compression);
    ImagingErrorList errors;
    const auto loaded = kv::LoadImagePage(path, 1, errors);
    ASSERT_TRUE(loaded) << FirstError(errors);
    EXPECT_EQ(loaded->DpiX(), 200);
    EXPECT_EQ(loaded->DpiY(), 100);
    const kv::DibView dib = loaded->Dib();
    // Column 36 is the last of 37 and lies in the partly filled fifth byte, so this also covers
    // the end of a row.
    EXPECT_TRUE(dib.IsBlack(36, 0));
    EXPECT_FALSE(dib.IsBlack(35, 0));
    EXPECT_TRUE(dib.IsBlack(1, 1));
    // Entry 0 is black and entry 1 white for both photometrics, so the loader must have inverted
    // the bits of the files that store it the other way.
    EXPECT_EQ(dib.palette[0], 0x000000u);
    EXPECT_EQ(dib.palette[1], 0xFFFFFFu);
    EXPECT_TRUE(SamePixels(*loaded, page));
  }
}

// A page stored with its rows mirrored or as columns (Orientation 2 to 8)
// is read the right way round, its resolutions following its axes. The
// stored 5 x 3 page has one black pixel at (1, 0); one-bit strips and
// separate-plane RGB (read through libtiff's RGBA path) both turn upright.
TEST(TiffFiles, PagesInEveryOrientationReadUpright)
{
  // Width and height are those of the upright page, and x and y the place where the black pixel
  // must end up. Mirrored left to right, column 1 of 5 becomes 5 - 1 - 1 = 3. With the rows
  // running down the right side, row 0 becomes column 2 of 3 and the stored column 1 becomes row
  // 1.
  struct Case {
    uint16_t orientation;
    int32_t width, height, x, y;
  };
  const Case cases[] = {{ORIENTATION_TOPLEFT, 5, 3, 1, 0},  {ORIENTATION_TOPRIGHT, 5, 3, 3, 0},
                        {ORIENTATION_BOTRIGHT, 5, 3, 3, 2}, {ORIENTATION_BOTLEFT, 5, 3, 1, 2},
                        {ORIENTATION_LEFTTOP, 3, 5, 0, 1},  {ORIENTATION_RIGHTTOP, 3, 5, 2, 1},
                        {ORIENTATION_RIGHTBOT, 3, 5, 2, 3}, {ORIENTATION_LEFTBOT, 3, 5, 0, 3}};
  kvtest::ScratchDir dir;
  for (const bool rgb : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (rgb ? " rgb" : " one bit"));
      const auto path = dir / "turned.tif";
      TIFF* tif = TIFFOpen(path.c_str(), "w");
      ASSERT_NE(tif, nullptr);
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(5));
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(3));
      TIFFSetField(tif, TIFFTAG_ORIENTATION, c.orientation);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(3));
      if (rgb) {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_SEPARATE));
        // With separate planes a scanline holds one sample per pixel, so the row is written once
        // for each colour. The zero at column 1 in all three planes makes that pixel black.
        for (uint16_t plane = 0; plane < 3; ++plane)
          for (uint32_t y = 0; y < 3; ++y) {
            uint8_t row[5] = {255, 255, 255, 255, 255};
            if (y == 0)
              row[1] = 0;
            ASSERT_EQ(TIFFWriteScanline(tif, row, y, plane), 1);
          }
      } else {
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
        for (uint32_t y = 0; y < 3; ++y) {
          // 0x40 is the second bit from the left, which is pixel 1. It is black because this
          // photometric takes zero as white.
          uint8_t row[1] = {uint8_t(y == 0 ? 0x40 : 0x00)};
          ASSERT_EQ(TIFFWriteScanline(tif, row, y, 0), 1);
        }
      }
      ASSERT_EQ(TIFFWriteDirectory(tif), 1);
      TIFFClose(tif);

      ImagingErrorList errors;
      const auto loaded = kv::LoadImagePage(path, 1, errors);
      ASSERT_TRUE(loaded) << FirstError(errors);
      ASSERT_EQ(loaded->Width(), c.width);
      ASSERT_EQ(loaded->Height(), c.height);
      // The orientations from LEFTTOP on, 5 to 8, exchange rows and columns, so the stored 200 by
      // 100 dpi must come out as 100 by 200.
      const bool turned = c.orientation >= ORIENTATION_LEFTTOP;
      EXPECT_EQ(loaded->DpiX(), turned ? 100 : 200);
      EXPECT_EQ(loaded->DpiY(), turned ? 200 : 100);
      // Looks at the whole page, so an extra dark pixel fails the test just like a misplaced one.
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
          EXPECT_EQ(kv::Luminance(loaded->PixelRgb(x, y)) < 128, x == c.x && y == c.y) << x << "," << y;
    }
}

// Every format, loaded and written as a G4 TIFF, reads back bit-identical.
TEST(ImageFiles, EveryFormatRoundTripsThroughGroup4)
{
  kvtest::ScratchDir dir;
  // A width of 45 does not fill whole bytes, so the padding of each format is tested as well.
  const Image page = kvtest::PatternPage(45, 31, 300);
  kvtest::WriteOneBitTiff(dir / "source.tif", {page}, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE);
  WriteBytes(dir / "source.bmp", kvtest::WriteBmp(page));
  // Here the palette puts white at index 0. The loaded page must still equal the others, so the
  // reader has to turn the bits around.
  WriteBytes(dir / "white-first.bmp", kvtest::WriteBmp(page, /*whiteFirst=*/true));
  WriteBytes(dir / "source.pcx", kvtest::WritePcx(page));
  WriteBytes(dir / "source.dcx", kvtest::WriteDcx({kvtest::WritePcx(page)}));
  for (const char* name : {"source.tif", "source.bmp", "white-first.bmp", "source.pcx", "source.dcx"}) {
    SCOPED_TRACE(name);
    ImagingErrorList errors;
    const auto loaded = kv::LoadImagePage(dir / name, 1, errors);
    ASSERT_TRUE(loaded) << FirstError(errors);
    EXPECT_TRUE(SamePixels(*loaded, page));
    EXPECT_EQ(loaded->DpiX(), 300);
    // Without append the file is written anew, so copy.tif holds one page in each round.
    ASSERT_TRUE(kv::SaveTiffPage(*loaded, dir / "copy.tif", kv::TiffCompression::Group4, false, errors));
    const auto back = kv::LoadImagePage(dir / "copy.tif", 1, errors);
    ASSERT_TRUE(back) << FirstError(errors);
    EXPECT_TRUE(SamePixels(*back, page));
    EXPECT_EQ(back->DpiX(), 300);
    // Looks at the bytes of the file itself, which shows that Group 4 was really used and not just
    // requested.
    const auto type = kv::GetImageFileType(ReadBytes(dir / "copy.tif"), errors);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->formatCode, kv::kFormatCodeTiff);
    EXPECT_EQ(type->compression, kv::kCompressionGroup4);
  }
}

TEST(ImageFiles, DeeperImagesRoundTripThroughUncompressedTiffAndTheirOwnFormats)
{
  kvtest::ScratchDir dir;
  for (int depth : {4, 8, 24}) {
    SCOPED_TRACE(depth);
    const Image page = GreyPage(13, 9, depth);
    ImagingErrorList errors;
    ASSERT_TRUE(kv::SaveTiffPage(page, dir / "deep.tif", kv::TiffCompression::None, false, errors));
    auto back = kv::LoadImagePage(dir / "deep.tif", 1, errors);
    ASSERT_TRUE(back) << FirstError(errors);
    // Full equality, which goes further than the pixel comparison used for the run-length BMP and
    // the PCX below.
    EXPECT_TRUE(*back == page);
    WriteBytes(dir / "deep.bmp", kvtest::WriteBmp(page));
    back = kv::LoadImagePage(dir / "deep.bmp", 1, errors);
    ASSERT_TRUE(back) << FirstError(errors);
    EXPECT_TRUE(*back == page);
    // BMP run-length coding exists for 4 and 8 bits only.
    if (depth != 24) {
      WriteBytes(dir / "rle.bmp", kvtest::WriteRleBmp(page));
      back = kv::LoadImagePage(dir / "rle.bmp", 1, errors);
      ASSERT_TRUE(back) << FirstError(errors);
      EXPECT_TRUE(SamePixels(*back, page));
    }
    // The 4-bit page is not tried as PCX.
    if (depth != 4) {
      WriteBytes(dir / "deep.pcx", kvtest::WritePcx(page));
      back = kv::LoadImagePage(dir / "deep.pcx", 1, errors);
      ASSERT_TRUE(back) << FirstError(errors);
      EXPECT_TRUE(SamePixels(*back, page));
      // SamePixels does not look at colours, so the palette with its altered entry is compared
      // here.
      EXPECT_TRUE(std::equal(page.Palette().begin(), page.Palette().end(), back->Palette().begin(),
                             back->Palette().end()));
    }
    // Group 4 is for one-bit pages only.
    EXPECT_FALSE(kv::SaveTiffPage(page, dir / "g4.tif", kv::TiffCompression::Group4, false, errors));
    // The list is shared by the whole round, so the newest entry is the one that belongs to this
    // refusal.
    EXPECT_EQ(errors.Entries().back().code, kv::imaging_error::kUnsupportedDepth);
  }
}

TEST(ImageFiles, MultiPageFilesCountAndKeepPageOrder)
{
  kvtest::ScratchDir dir;
  std::vector<Image> pages;
  std::vector<std::vector<uint8_t>> pcxPages;
  for (int i = 0; i < 3; ++i) {
    // The pages measure 20 x 10, 21 x 11 and 22 x 12, so pages returned in the wrong order cannot
    // pass as equal.
    pages.push_back(kvtest::PatternPage(20 + i, 10 + i));
    pcxPages.push_back(kvtest::WritePcx(pages.back()));
  }
  ImagingErrorList errors;
  // The first page creates the file and the next two are appended to it.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(kv::SaveTiffPage(pages[size_t(i)], dir / "pages.tif", kv::TiffCompression::Group4,
                                 /*append=*/i > 0, errors));
  WriteBytes(dir / "pages.dcx", kvtest::WriteDcx(pcxPages));
  for (const char* name : {"pages.tif", "pages.dcx"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kv::CountImagePages(dir / name, errors), 3);
    for (int i = 0; i < 3; ++i) {
      const auto page = kv::LoadImagePage(dir / name, i + 1, errors);
      ASSERT_TRUE(page) << FirstError(errors);
      EXPECT_TRUE(SamePixels(*page, pages[size_t(i)]));
    }
    // Page numbers start at 1, so 0 and -1 are as absent as 4 in a file of three.
    for (int missing : {0, 4, -1}) {
      // A list of its own keeps these expected errors out of the shared one, which must be empty
      // at the end.
      ImagingErrorList pageErrors;
      EXPECT_FALSE(kv::LoadImagePage(dir / name, missing, pageErrors));
      ASSERT_EQ(pageErrors.Count(), 1);
      EXPECT_EQ(pageErrors.Entry(0).code, kv::imaging_error::kPageNotFound);
    }
  }
  EXPECT_TRUE(errors.Empty()) << FirstError(errors);
}

TEST(ImageFiles, SafeSaveReplacesOnlyAfterEveryPageWasWritten)
{
  kvtest::ScratchDir dir;
  const auto target = dir / "book.tif";
  const Image one = kvtest::PatternPage(16, 8);
  const Image two = kvtest::PatternPage(24, 8);
  ImagingErrorList errors;
  ASSERT_TRUE(kv::SaveTiffPage(one, target, kv::TiffCompression::Group4, false, errors));
  const std::vector<uint8_t> before = ReadBytes(target);

  // A grey page cannot be written as Group 4: the old file must survive and
  // no temporary file may be left behind.
  const Image grey = GreyPage(8, 8, 8);
  // The first page could be written and the second cannot, so a writer that changed the target
  // page by page would already have damaged it.
  const std::vector<const Image*> failing = {&two, &grey};
  EXPECT_FALSE(kv::SaveTiffPagesSafely(failing, target, kv::TiffCompression::Group4, errors));
  EXPECT_EQ(ReadBytes(target), before);
  // One entry in the folder means that only the target is left.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
      1);

  const std::vector<const Image*> good = {&two, &one};
  // The failed save left its errors in the list.
  errors.Clear();
  ASSERT_TRUE(kv::SaveTiffPagesSafely(good, target, kv::TiffCompression::Group4, errors));
  EXPECT_EQ(kv::CountImagePages(target, errors), 2);
  // Page 1 is now two, so the new file follows the order of the list and holds nothing of the old
  // one.
  EXPECT_TRUE(SamePixels(*kv::LoadImagePage(target, 1, errors), two));

  // A folder that does not exist: a clear error, nothing written.
  EXPECT_FALSE(kv::SaveTiffPagesSafely(good, dir / "missing" / "x.tif", kv::TiffCompression::Group4, errors));
  EXPECT_EQ(errors.Entries().back().code, kv::imaging_error::kCannotWrite);
}

// One-bit pages written as BMP, PCX and DCX read back the same. The wide
// page has lines longer than one run (63 bytes), single bytes that need a
// run of one (0xC0 and above) and a width that is not a whole byte.
TEST(ImageFiles, OneBitPagesSaveInBmpPcxAndDcx)
{
  kvtest::ScratchDir dir;
  const Image small = kvtest::PatternPage(45, 31, 300);
  Image wide = kvtest::PatternPage(1203, 9, 200);
  // Blackening every third pixel breaks up the long runs. Where row 4 was white, its bytes become
  // 6D B6 DB over and over, and DB is one of those that need a run of one.
  for (int32_t x = 0; x < wide.Width(); x += 3) wide.SetPixel(x, 4, 0);
  // Pixel 1202 is the last of the row, the third bit of its final byte, and would be lost if the
  // width were rounded down to whole bytes.
  wide.SetPixel(1202, 8, 0);
  struct Case {
    const char* name;
    kv::ImageFileFormat format;
    int formatCode;
    std::vector<const Image*> pages;
  };
  const Case cases[] = {
      {"small.bmp", kv::ImageFileFormat::Bmp, kv::kFormatCodeBmp, {&small}},
      {"wide.bmp", kv::ImageFileFormat::Bmp, kv::kFormatCodeBmp, {&wide}},
      {"small.pcx", kv::ImageFileFormat::Pcx, kv::kFormatCodePcx, {&small}},
      {"wide.pcx", kv::ImageFileFormat::Pcx, kv::kFormatCodePcx, {&wide}},
      {"book.dcx", kv::ImageFileFormat::Dcx, kv::kFormatCodeDcx, {&wide, &small, &wide}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagingErrorList errors;
    ASSERT_TRUE(kv::SaveImagePagesSafely(c.pages, dir / c.name, c.format, errors)) << FirstError(errors);
    // Type, page count and pages are all taken from this one copy, so they describe the same
    // bytes.
    const std::vector<uint8_t> data = ReadBytes(dir / c.name);
    const auto type = kv::GetImageFileType(data, errors);
    ASSERT_TRUE(type) << FirstError(errors);
    EXPECT_EQ(type->formatCode, c.formatCode);
    // The loop below indexes the expected pages by number, so a wrong count ends the test here.
    ASSERT_EQ(kv::CountImagePages(data, errors), int(c.pages.size()));
    for (size_t i = 0; i < c.pages.size(); ++i) {
      const auto page = kv::DecodeImagePage(data, int(i + 1), errors);
      ASSERT_TRUE(page) << FirstError(errors);
      EXPECT_TRUE(SamePixels(*page, *c.pages[i])) << "page " << i + 1;
      // The two pages have 300 and 200 dpi, so in the DCX each page must carry its own resolution.
      EXPECT_EQ(page->DpiX(), c.pages[i]->DpiX());
    }
  }
  // The header fields other readers rely on.
  const std::vector<uint8_t> bmp = ReadBytes(dir / "small.bmp");
  // Bytes 2 to 5 of a BMP hold the size of the whole file.
  EXPECT_EQ(kv::LoadU32LE(bmp.data(), 2), bmp.size());
  EXPECT_EQ(kv::LoadU32LE(bmp.data(), 46), 2u);  // colours used
  const std::vector<uint8_t> pcx = ReadBytes(dir / "wide.pcx");
  EXPECT_EQ(pcx[1], 5);
  // PCX wants an even number of bytes per line. 1203 pixels need 151, so this page only passes if
  // the writer rounds up to 152.
  EXPECT_EQ(kv::LoadU16LE(pcx.data(), 66) % 2, 0);  // bytes per line
}

TEST(ImageFiles, BmpPcxAndDcxWritersRefuseWhatTheyCannotHoldAndKeepTheOldFile)
{
  kvtest::ScratchDir dir;
  const Image page = kvtest::PatternPage(16, 8);
  const Image grey = GreyPage(8, 8, 8);
  const auto target = dir / "old.dcx";
  ImagingErrorList errors;
  const std::vector<const Image*> one = {&page};
  ASSERT_TRUE(kv::SaveImagePagesSafely(one, target, kv::ImageFileFormat::Dcx, errors));
  // The target is a DCX for all the cases below, whatever format they ask for, so one copy of its
  // bytes serves to show that it was not touched.
  const std::vector<uint8_t> before = ReadBytes(target);
  struct Case {
    kv::ImageFileFormat format;
    std::vector<const Image*> pages;
    int code;
  };
  // The first case puts a good page before the bad one. A BMP holds a single page, TIFF is not
  // accepted by this function, and an empty list has nothing to save.
  const Case cases[] = {
      {kv::ImageFileFormat::Dcx, {&page, &grey}, kv::imaging_error::kUnsupportedDepth},
      {kv::ImageFileFormat::Bmp, {&grey}, kv::imaging_error::kUnsupportedDepth},
      {kv::ImageFileFormat::Pcx, {&grey}, kv::imaging_error::kUnsupportedDepth},
      {kv::ImageFileFormat::Bmp, {&page, &page}, kv::imaging_error::kBadArgument},
      {kv::ImageFileFormat::Tiff, {&page}, kv::imaging_error::kBadArgument},
      {kv::ImageFileFormat::Dcx, {}, kv::imaging_error::kNoImage},
  };
  for (const Case& c : cases) {
    // Entry 0 has to come from this case and not from the one before.
    errors.Clear();
    EXPECT_FALSE(kv::SaveImagePagesSafely(c.pages, target, c.format, errors));
    ASSERT_FALSE(errors.Empty());
    EXPECT_EQ(errors.Entry(0).code, c.code);
    EXPECT_EQ(ReadBytes(target), before);
  }
  // The refused saves left no temporary file beside the target.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
      1);
  errors.Clear();
  EXPECT_FALSE(kv::SaveImagePagesSafely(one, dir / "missing" / "x.pcx", kv::ImageFileFormat::Pcx, errors));
  EXPECT_EQ(errors.Entries().back().code, kv::imaging_error::kCannotWrite);
}

TEST(ImageFiles, UnknownAndEmptyFilesAreRefused)
{
  kvtest::ScratchDir dir;
  // The name says TIFF but the content does not, and the content decides.
  WriteBytes(dir / "text.tif", {'h', 'e', 'l', 'l', 'o'});
  WriteBytes(dir / "empty.tif", {});
  for (const char* name : {"text.tif", "empty.tif", "absent.tif"}) {
    ImagingErrorList errors;
    EXPECT_FALSE(kv::LoadImagePage(dir / name, 1, errors));
    // Checked before the count below, which may add an error to the same list.
    EXPECT_EQ(errors.Count(), 1);
    EXPECT_FALSE(kv::CountImagePages(dir / name, errors));
  }
  ImagingErrorList errors;
  EXPECT_FALSE(kv::LoadImagePage(dir.Path(), 1, errors));  // a folder
}

// Truncated and corrupted copies of a file of every format: each either
// loads into a whole, valid image or fails with an error and no image.
TEST(ImageFiles, TruncatedAndCorruptedFilesFailCleanly)
{
  kvtest::ScratchDir dir;
  const Image page = kvtest::PatternPage(40, 30);
  // The samples keep pointers to these pages, so this vector must not grow after they are made.
  std::vector<Image> two = {page, kvtest::PatternPage(24, 12)};
  kvtest::WriteOneBitTiff(dir / "g4.tif", two, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
  kvtest::WriteOneBitTiff(dir / "lzw.tif", two, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
  ImagingErrorList setupErrors;
  const Image grey = GreyPage(12, 7, 8);
  const Image rgb = GreyPage(12, 7, 24);
  ASSERT_TRUE(kv::SaveTiffPage(grey, dir / "grey.tif", kv::TiffCompression::None, false, setupErrors));
  // The page pointers give the expected image for each page number, and their count tells the
  // check how many pages to ask for.
  struct Sample {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<const Image*> pages;
  };
  const std::vector<Sample> samples = {
      {"g4.tif", ReadBytes(dir / "g4.tif"), {&two[0], &two[1]}},
      {"lzw.tif", ReadBytes(dir / "lzw.tif"), {&two[0], &two[1]}},
      {"grey.tif", ReadBytes(dir / "grey.tif"), {&grey}},
      {"one.bmp", kvtest::WriteBmp(page), {&page}},
      {"grey.bmp", kvtest::WriteBmp(grey), {&grey}},
      {"rle.bmp", kvtest::WriteRleBmp(grey), {&grey}},
      {"one.pcx", kvtest::WritePcx(page), {&page}},
      {"rgb.pcx", kvtest::WritePcx(rgb), {&rgb}},
      {"two.dcx", kvtest::WriteDcx({kvtest::WritePcx(two[0]), kvtest::WritePcx(two[1])}), {&two[0], &two[1]}},
  };
  // A fixed seed repeats the same damage in every run, so a failure can be reproduced.
  std::mt19937 random(1234);
  for (const Sample& sample : samples) {
    SCOPED_TRACE(sample.name);
    // A truncated file may still hold whole pages, which must then load
    // exactly; a corrupted one may load other pixels, but always a whole,
    // consistent image.
    auto check = [&](const std::vector<uint8_t>& bytes, bool truncated, size_t at) {
      // Asks for all the pages even when an early one fails, because the damage may have spared
      // the others.
      for (size_t p = 1; p <= sample.pages.size(); ++p) {
        ImagingErrorList errors;
        const auto image = kv::DecodeImagePage(bytes, int(p), errors);
        if (image) {
          // An image and an error exclude each other: a page that loads must leave the list empty,
          // and one that does not must say why.
          EXPECT_TRUE(errors.Empty()) << at;
          if (truncated) {
            EXPECT_TRUE(SamePixels(*image, *sample.pages[p - 1])) << "page " << p << " cut at " << at;
          }
          // A decoder that stopped half way must not hand out a buffer shorter than its rows
          // require.
          EXPECT_EQ(image->ByteSize(), size_t(image->Stride()) * size_t(image->Height()));
        } else {
          EXPECT_FALSE(errors.Empty()) << at;
        }
      }
      ImagingErrorList countErrors;
      const auto count = kv::CountImagePages(bytes, countErrors);
      // The same rule holds for counting: a number without an error, or an error without a number.
      EXPECT_EQ(count.has_value(), countErrors.Empty());
    };
    // Tries each length from an empty file to one byte short of the whole, so the cut falls within
    // headers, tables and pixel data alike.
    for (size_t length = 0; length < sample.bytes.size(); ++length)
      check({sample.bytes.begin(), sample.bytes.begin() + ptrdiff_t(length)}, true, length);
    for (int round = 0; round < 400; ++round) {
      std::vector<uint8_t> bad = sample.bytes;
      const size_t at = random() % bad.size();
      // One to four bytes are overwritten in each round.
      const int flips = 1 + int(random() % 4);
      // The places lie 7 bytes apart and wrap at the end of the file: in 100 bytes, a start at 95
      // is followed by 2. A new value may equal the old one, so a copy can come out undamaged,
      // which is why a successful load is accepted.
      for (int i = 0; i < flips; ++i) bad[(at + size_t(i) * 7) % bad.size()] = uint8_t(random());
      check(bad, false, at);
    }
  }
}

}  // namespace
