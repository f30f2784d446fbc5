/*
 * Drives the image wrapper through creating, saving, loading, copying and merging, and checks how
 * its failures are reported. Errors collect on one shared list, and CheckGearError decides whether
 * that list becomes a report for the installed sink. Return values tell the outcome: 0 for
 * success, -1 for a call that could not start, such as one without an image, and a positive value
 * for a failure. The fixture puts in a sink of its own, so the tests can count the reports and
 * read their text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "imaging/gear_image.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "support/test_paths.h"

namespace {

using kv::ImagingErrorList;
namespace ie = kv::imaging_error;

// Collects Error Reports instead of showing them, and starts every test
// with an empty library error list.
class GearImageTest : public testing::Test {
 protected:
  void SetUp() override
  {
    kv::ImagingState().Reset();
    // The sink captures this fixture, so it must not stay installed after the fixture is gone;
    // TearDown puts the previous one back.
    m_previous = InstallGearErrorSink([this](const std::string& report) { m_reports.push_back(report); });
  }
  void TearDown() override
  {
    InstallGearErrorSink(m_previous);
    kv::ImagingState().Reset();
  }
  std::vector<std::string> m_reports;
  GearErrorSink m_previous;
};

TEST_F(GearImageTest, SingleCancelOrInterruptIsNotReportedButTwoErrorsAre)
{
  for (int code : {ie::kScanCancelled, ie::kInterrupted}) {
    kv::ImagingState().errors.Add(code, "scan");
    // A lone cancel or interrupt gives 0, as success does, although its entry stays on the list.
    EXPECT_EQ(CheckGearError(1, 0), 0);
    EXPECT_TRUE(m_reports.empty());
    EXPECT_EQ(kv::ImagingState().errors.Count(), 1);  // kept on the list

    // The list now holds two entries, the kept one and this one, and that is enough for a report
    // covering both.
    kv::ImagingState().errors.Add(ie::kDamagedFile, "tiff", "bad strip", 2, 100, 0);
    EXPECT_EQ(CheckGearError(2, 0), 1);
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_NE(m_reports[0].find("[0] scan (0) Code="), std::string::npos);
    // The numbers passed to Add come back in the text: 2 in the brackets after the name, 100 and 0
    // in those after the code.
    EXPECT_NE(
        m_reports[0].find(
            "[1] tiff (2) Code=-2030 (100, 0)\r\nError-The file is damaged or truncated: bad strip\r\n\r\n"),
        std::string::npos);
    // Reporting empties the list, so the second code in the loop again starts with a single entry.
    EXPECT_TRUE(kv::ImagingState().errors.Empty());
    m_reports.clear();
  }
}

TEST_F(GearImageTest, AnOldCancelOnTheListDoesNotHideANewError)
{
  kv::ImagingState().errors.Add(ie::kScanCancelled, "scan");
  EXPECT_EQ(CheckGearError(1, 0), 0);
  CGearImage image;
  EXPECT_EQ(image.LoadFile("/nonexistent/page.tif", 1), -1);  // not even opened
  // The old cancel is still listed, yet the result is 1, for the new error only. The missing file
  // above added no report, so the single one counted below comes from this call.
  ASSERT_EQ(image.CreateBlank(8, 8, 3), 1);                   // bad depth: one new error
  EXPECT_EQ(m_reports.size(), 1u);
}

TEST_F(GearImageTest, UnknownCodesShowUndefinedErrorEachOnItsOwn)
{
  kv::ImagingState().errors.Add(ie::kNoMemory, "a");
  kv::ImagingState().errors.Add(-12345, "b");
  EXPECT_EQ(CheckGearError(2, 0), 1);
  ASSERT_EQ(m_reports.size(), 1u);
  EXPECT_NE(m_reports[0].find("Error-Global memory has been depleted"), std::string::npos);
  // A code without a known text gets a bare line, without the "Error-" that starts the known ones.
  EXPECT_NE(m_reports[0].find("Code=-12345 (0, 0)\r\nUndefined Error\r\n"), std::string::npos);
}

TEST_F(GearImageTest, MembersWithoutAnImageReturnMinusOneWithoutReport)
{
  CGearImage image;
  int32_t w = 0, h = 0;
  EXPECT_EQ(image.GetDimensions(&w, &h, nullptr), -1);
  EXPECT_EQ(image.Save("/tmp/x.tif", kGearSaveTiff), -1);
  EXPECT_EQ(image.Invert(), -1);
  EXPECT_EQ(image.Crop({0, 0, 1, 1}), -1);
  EXPECT_EQ(image.m_nLastError, -1);
  EXPECT_TRUE(image.GetDIB().Empty());
  CGearImage other;
  EXPECT_EQ(image.CopyFrom(other), -1);
  // From here on the image is valid, so the later refusals come from the arguments: null pointers
  // in one call, an empty source in the other.
  ASSERT_EQ(image.CreateBlank(10, 4, 1), 0);
  EXPECT_EQ(image.GetDimensions(nullptr, &h, nullptr), -1);
  EXPECT_EQ(image.Merge(other, 0, 0, kGearMergeOpaque), -1);
  EXPECT_TRUE(m_reports.empty());
}

TEST_F(GearImageTest, SavingPageByPageBuildsAMultiPageFileThatLoadsBack)
{
  kvtest::ScratchDir dir;
  const std::string path = (dir / "doc.tif").string();
  CGearImage page;
  for (int i = 0; i < 3; ++i) {
    // Each page has its own width (20, 21, 22), which later tells which page was loaded.
    ASSERT_EQ(page.CreateBlank(20 + i, 10, 1), 0);
    ASSERT_EQ(page.Invert(), 0);  // a blank page is black; inverted it is white
    ASSERT_EQ(page.SetResolution(300, 300), 0);
    // The first save starts the file and the later two append. The middle page uses the other TIFF
    // format, so one file holds both kinds.
    ASSERT_EQ(page.Save(path.c_str(), i == 1 ? kGearSaveTiff : kGearSaveTiffGroup4, /*append=*/i > 0), 0);
  }
  int count = 0;
  EXPECT_EQ(GearGetPageCount(path.c_str(), &count), 0);
  EXPECT_EQ(count, 3);
  CGearImage loaded;
  // Pages count from 1, so page 2 is the one made with i == 1, 21 pixels wide.
  ASSERT_EQ(loaded.LoadFile(path.c_str(), 2), 0);
  GearSize size;
  EXPECT_EQ(loaded.GetBitDepth(&size), 1);
  EXPECT_EQ(size.cx, 21);
  EXPECT_TRUE(loaded.GetDIB().Row(0)[0] == 0xFF);

  EXPECT_TRUE(m_reports.empty());
}

TEST_F(GearImageTest, SavingOverAMultiPageFileReplacesItWhole)
{
  kvtest::ScratchDir dir;
  const std::string path = (dir / "doc.tif").string();
  CGearImage page;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(page.CreateBlank(30, 10, 1), 0);
    // Append is true even for the first page, when there is no file yet; the save then creates it.
    ASSERT_EQ(page.Save(path.c_str(), kGearSaveTiffGroup4, /*append=*/true), 0);
  }
  int count = 0;
  ASSERT_EQ(GearGetPageCount(path.c_str(), &count), 0);
  ASSERT_EQ(count, 3);

  ASSERT_EQ(page.CreateBlank(17, 5, 1), 0);
  // Without the append argument the save replaces the file, so the three pages become one, 17 wide
  // instead of 30.
  ASSERT_EQ(page.Save(path.c_str(), kGearSaveTiff), 0);
  EXPECT_EQ(GearGetPageCount(path.c_str(), &count), 0);
  EXPECT_EQ(count, 1);
  CGearImage loaded;
  ASSERT_EQ(loaded.LoadFile(path.c_str(), 1), 0);
  GearSize size;
  EXPECT_EQ(loaded.GetBitDepth(&size), 1);
  EXPECT_EQ(size.cx, 17);
  // Only the saved file is left in the folder: the temporary one was renamed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  EXPECT_TRUE(m_reports.empty());
}

TEST_F(GearImageTest, AFailedLoadReportsAndLeavesNoImage)
{
  kvtest::ScratchDir dir;
  const auto path = dir / "bad.tif";
  std::ofstream(path) << "II*\0garbage";
  CGearImage image;
  // The image starts out valid, so the check after the load shows that a failed load drops the
  // earlier picture too.
  ASSERT_EQ(image.CreateBlank(5, 5, 8), 0);
  EXPECT_GT(image.LoadFile(path.c_str(), 1), 0);
  EXPECT_FALSE(image.IsValid());
  EXPECT_EQ(m_reports.size(), 1u);
  ASSERT_EQ(image.CreateBlank(5, 5, 1), 0);
  EXPECT_GT(image.LoadFile(path.c_str(), 0), 0);  // pages count from 1
  EXPECT_FALSE(image.IsValid());
}

TEST_F(GearImageTest, CopyCropAndMergeKeepTheLibraryResult)
{
  CGearImage page, copy;
  ASSERT_EQ(page.CreateBlank(16, 8, 1), 0);
  ASSERT_EQ(copy.CopyFrom(page), 0);
  // Only the source turns white, after the copy was made; a shared buffer would show up in the
  // copy's first byte.
  ASSERT_EQ(page.FillColor(0, 0xFFFFFF), 0);
  EXPECT_EQ(page.GetDIB().Row(0)[0], 0xFF);
  EXPECT_EQ(copy.GetDIB().Row(0)[0], 0x00);  // the copy is its own image
  // The copy is all black and overhangs the page (4 + 16 is more than 16), but the merge still
  // succeeds. Column 3 lies just left of it and stays white.
  EXPECT_EQ(page.Merge(copy, 4, 2, kGearMergeTransparent), 0);
  EXPECT_TRUE(page.GetDIB().IsBlack(4, 2));
  EXPECT_FALSE(page.GetDIB().IsBlack(3, 2));
  ASSERT_EQ(page.Crop({4, 2, 7, 5}), 0);  // inclusive: 4 x 4
  int32_t w = 0, h = 0, bpp = 0;
  ASSERT_EQ(page.GetDimensions(&w, &h, &bpp), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  CGearImage grey;
  ASSERT_EQ(grey.CreateBlank(2, 2, 8), 0);
  EXPECT_EQ(page.Merge(grey, 0, 0, kGearMergeOpaque), 1);  // depths differ: kept, not reported
  EXPECT_TRUE(m_reports.empty());
  EXPECT_EQ(page.RotateQuarterTurns(1), 0);
  EXPECT_EQ(page.RotateByAngle(90.0, 1), 0);
}

TEST(GearRects, ExtentAndInclusiveRectangleConvertBothWays)
{
  const GearExtent extent{3, 4, 10, 5};
  GearRect rect;
  EXPECT_EQ(GearExtentToRect(&rect, &extent), &rect);
  // The far edges are the last pixels inside: 3 + 10 - 1 = 12 and 4 + 5 - 1 = 8.
  EXPECT_EQ(rect, (GearRect{3, 4, 12, 8}));
  GearExtent back;
  GearRectToExtent(&back, &rect);
  EXPECT_EQ(back, extent);
  EXPECT_EQ(GearExtentToRect(nullptr, &extent), nullptr);
  GearRect untouched{1, 2, 3, 4};
  // A null source leaves the target as it was, while a null target above gives null back.
  GearExtentToRect(&untouched, nullptr);
  EXPECT_EQ(untouched, (GearRect{1, 2, 3, 4}));
}

}  // namespace
