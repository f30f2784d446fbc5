#include <gtest/gtest.h>

#include <tiffio.h>

#include "image_test_util.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "support/test_paths.h"

namespace {

using kv::Image;
using kv::ImagingErrorList;

TEST(TiffFiles, BothPhotometricsLoadWithZeroAsBlack)
{
  kvtest::ScratchDir dir;
  const Image page = kvtest::PatternPage(37, 23);
  struct Case {
    uint16_t photometric;
    uint16_t compression;
  };
  for (const Case c : {Case{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
                       Case{PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4},
                       Case{PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE},
                       Case{PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW},
                       Case{PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS},
                       Case{PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3}}) {
    SCOPED_TRACE(testing::Message() << "photometric " << c.photometric << " compression " << c.compression);
    const auto path = dir / "page.tif";
    kvtest::WriteOneBitTiff(path, {page}, c.photometric, c.compression);
    ImagingErrorList errors;
    const auto loaded = kv::LoadImagePage(path, 1, errors);
    ASSERT_TRUE(loaded) << (errors.Empty() ? "" : errors.Entry(0).detail);
    EXPECT_EQ(loaded->Width(), 37);
    EXPECT_EQ(loaded->Height(), 23);
    EXPECT_EQ(loaded->BitCount(), 1);
    EXPECT_EQ(loaded->DpiX(), 200);
    EXPECT_EQ(loaded->DpiY(), 100);
    const kv::DibView dib = loaded->Dib();
    EXPECT_TRUE(dib.IsBlack(36, 0));
    EXPECT_FALSE(dib.IsBlack(35, 0));
    EXPECT_TRUE(dib.IsBlack(1, 1));
    EXPECT_EQ(dib.palette[0], 0x000000u);
    EXPECT_EQ(dib.palette[1], 0xFFFFFFu);
    EXPECT_TRUE(std::equal(page.Bits(), page.Bits() + page.ByteSize(), loaded->Bits()));
  }
}

}  // namespace
