// Which staff a hairpin between two staves goes to: the one whose notes
// stand at its ends, else the one whose nearest line is nearer.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/notes/hairpins.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/rect16_list.h"
#include "score/score_header.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "score_records.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSpace = 20;
constexpr int kUnit = 4;  // 300 dpi

TEST(HairpinPlacement, NotesAtItsEndsDecideBeforeTheLines)
{
  const NoteDistances near{10, 12}, far{600, 900}, none{};
  const struct {
    NoteDistances own, other;
    double ownGap, otherGap;
    bool toOther;
  } cases[] = {
      {far, near, 40, 120, true},         // the other staff's notes are at its ends
      {near, far, 120, 40, false},        // the own staff's notes are
      {none, near, 40, 120, true},        // the own staff has no notes
      {near, {30, 20}, 120, 40, true},    // both near, within 16 units: the lines
      {far, {400, 700}, 40, 120, false},  // neither within 64 units: the lines
  };
  for (const auto& c : cases)
    EXPECT_EQ(HairpinGoesToOther(c.own, c.other, c.ownGap, c.otherGap, kUnit), c.toOther)
        << c.own.left << " " << c.other.left;
  EXPECT_EQ(NoteDistancesToBox({100, 500, 900}, MakeRect16(480, 0, 880, 10)).left, 20);
  EXPECT_EQ(NoteDistancesToBox({100, 500, 900}, MakeRect16(480, 0, 880, 10)).right, 20);
  EXPECT_EQ(NoteDistancesToBox({}, MakeRect16(480, 0, 880, 10)).left, kNoNotes);
}

// A hairpin over a ruled grid (a chord diagram) or one already written is
// not written (again); the score is not touched.
TEST(HairpinPlacement, NoneOverAGridOrTwice)
{
  ScoreSessionCore context;
  FoundBoxTable found;
  Rect16List grids;
  InsertBoxSorted(MakeRect16(500, 100, 600, 200), grids);
  const FoundHairpin overGrid{kHairpinCrescendo, MakeRect16(550, 150, 800, 180)};
  EXPECT_EQ(InsertHairpin(context, overGrid, grids, found), 0);
  EXPECT_TRUE(found.boxes.empty());
  const FoundHairpin held{kHairpinCrescendo, MakeRect16(700, 300, 900, 330)};
  found.Add(held.box);
  EXPECT_EQ(InsertHairpin(context, held, grids, found), 0);
  EXPECT_EQ(found.boxes.size(), 1u);
}

// A filled quarter note with its left edge at x on the middle line of the
// staff whose top line is at top, stem up.
void DrawQuarter(pagetest::TestPage& page, int x, int top)
{
  const double cx = x + 13, cy = top + 2 * kSpace;
  for (int yy = int(cy) - 12; yy <= int(cy) + 12; ++yy)
    for (int xx = x - 1; xx <= x + 27; ++xx) {
      const double dx = (xx + 0.5 - cx) / 13.0, dy = (yy + 0.5 - cy) / 11.0;
      if (dx * dx + dy * dy <= 1.0)
        page.SetBlack(xx, yy);
    }
  page.Fill(x + 23, int(cy) - 70, x + 26, int(cy) + 2);
}

// A crescendo: two legs from (x, y) opening to the right.
void DrawCrescendo(pagetest::TestPage& page, int x, int y, int length)
{
  const double rise = std::tan(2 * M_PI / 180) * length;
  page.Line(x, y, x + length, y - rise, 2);
  page.Line(x, y, x + length, y + rise, 2);
}

class HairpinBetweenStaves : public ::testing::Test {
 protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/kv_hairpin_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // Recognises the page; the hairpins of the staff whose top is above
  // split and of the one below it.
  std::pair<int, int> Hairpins(const pagetest::TestPage& page, int split)
  {
    kv::ImagingErrorList errors;
    std::optional<kv::Image> image = kv::Image::Create(page.Width(), page.Height(), 1, errors);
    EXPECT_TRUE(image.has_value());
    if (!image)
      return {};
    image->SetResolution(page.Dpi(), page.Dpi());
    for (int y = 0; y < page.Height(); ++y)
      for (int x = 0; x < page.Width(); ++x) image->SetPixel(x, y, page.IsBlack(x, y) ? 0 : 1);
    const fs::path file = folder / "page.tif";
    EXPECT_TRUE(kv::SaveTiffPage(*image, file, kv::TiffCompression::Group4, false, errors));
    RecognitionResult result;
    std::string error;
    EXPECT_TRUE(RecognizeFilesIntoScore({file}, result, error)) << error;
    if (!result.header)
      return {};
    ScopedCurrentScore current(result.header.get());
    std::pair<int, int> counts;
    ForEachStaffRecord(GetCurrentScore(result.header.get()), [&](const StaffRecords& r, int off) {
      if (r.KindAt(off) == kKindDyna)
        ++(r.StaffRect().top < split ? counts.first : counts.second);
    });
    return counts;
  }
  fs::path folder;
};

// Two hairpins in the gap of a two-staff system, both nearer the upper
// staff's lines. Under the first only the lower staff has notes: it goes
// there. Under the second both have: the lines decide.
TEST_F(HairpinBetweenStaves, GoesToTheStaffWhoseNotesItSpans)
{
  constexpr int upperTop = 400, lowerTop = 680;
  pagetest::TestPage page(2400, 1200);
  const pagetest::DrawnStaff upper = pagetest::DrawStaff(page, 200, 2200, upperTop, kSpace, 2);
  const pagetest::DrawnStaff lower = pagetest::DrawStaff(page, 200, 2200, lowerTop, kSpace, 2);
  pagetest::DrawBarline(page, upper, lower, 200, 3);
  pagetest::DrawBarline(page, upper, lower, 2197, 3);
  DrawQuarter(page, 300, upperTop);
  for (int x : {1000, 1200, 1400}) DrawQuarter(page, x, lowerTop);
  for (int x : {1600, 1900}) {
    DrawQuarter(page, x, upperTop);
    DrawQuarter(page, x, lowerTop);
  }
  const int y = upperTop + 4 * kSpace + 60;
  DrawCrescendo(page, 1000, y, 400);
  DrawCrescendo(page, 1600, y, 300);
  const std::pair<int, int> counts = Hairpins(page, (upperTop + lowerTop) / 2);
  EXPECT_EQ(counts.first, 1) << "the second, by the lines";
  EXPECT_EQ(counts.second, 1) << "the first, by the notes";
}

}  // namespace
