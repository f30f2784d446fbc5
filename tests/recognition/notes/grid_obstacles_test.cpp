// Ink above a staff that is no note of its own: a ruled grid right above
// it, its strokes and dots spaced like stems and heads on ledger lines,
// gives no notes (the symbol driver finds it as a grid box and the note
// stage drops what lies inside); nor do the notes of the staff above that
// hang on ledger lines into its margin.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

#include "note_scoring.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/notes/note_listing.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/page_drawing.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSpace = 20;
constexpr int kTop = 600;  // top line

// A grid whose rows lie on the ledger positions above the staff and whose
// dots are head-sized, hung from a stroke like a stem.
void DrawLedgerLikeGrid(pagetest::TestPage& page, int x)
{
  const int pitch = 18, strings = 6, bottom = kTop - kSpace, top = kTop - 5 * kSpace;
  for (int k = 0; k < strings; ++k) page.Fill(x + k * pitch, top, x + k * pitch + 2, bottom + 2);
  for (int y = top; y <= bottom; y += kSpace) page.Fill(x, y - 1, x + (strings - 1) * pitch + 2, y + 1);
  page.Fill(x, top - 2, x + (strings - 1) * pitch + 2, top + 2);  // the nut
  // Dots in the spaces next to the last row.
  for (int k : {1, 3})
    for (int yy = -9; yy <= 9; ++yy)
      for (int xx = -12; xx <= 12; ++xx)
        if (xx * xx * 81 + yy * yy * 144 <= 144 * 81)
          page.SetBlack(x + k * pitch + 13 + xx, bottom - kSpace / 2 + yy);
}

// A filled quarter note with its left edge at x on the row cy (the staff's
// middle line by default), stem up.
void DrawQuarter(pagetest::TestPage& page, int x, double cy = kTop + 2 * kSpace)
{
  const double cx = x + 13;
  for (int yy = int(cy) - 12; yy <= int(cy) + 12; ++yy)
    for (int xx = x - 1; xx <= x + 27; ++xx) {
      const double dx = (xx + 0.5 - cx) / 13.0, dy = (yy + 0.5 - cy) / 11.0;
      if (dx * dx + dy * dy <= 1.0)
        page.SetBlack(xx, yy);
    }
  page.Fill(x + 23, int(cy) - 70, x + 26, int(cy) + 2);
}

class InkAboveStaff : public ::testing::Test {
 protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/kv_grid_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // Writes the page as a one-bit G4 TIFF and recognises its notes.
  std::vector<ListedNote> Notes(const pagetest::TestPage& page)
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
    std::vector<ListedNote> notes;
    std::string error;
    EXPECT_TRUE(RecognizeNotesOfFiles({file}, notes, error)) << error;
    return notes;
  }
  fs::path folder;
};

TEST_F(InkAboveStaff, GridInkIsNoNote)
{
  pagetest::TestPage page(2000, 1400);
  const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 200, 1800, kTop, kSpace, 2);
  pagetest::DrawBarline(page, staff, staff, 1000, 3);
  pagetest::DrawBarline(page, staff, staff, 1797, 3);
  DrawLedgerLikeGrid(page, 600);
  DrawLedgerLikeGrid(page, 1300);
  DrawQuarter(page, 1500);  // beside the second grid, under no grid
  const std::vector<ListedNote> notes = Notes(page);
  EXPECT_EQ(notes.size(), 1u) << "only the quarter note, nothing from the grids";
}

// Two staves of a piano system 3.9 spaces apart; the upper staff's notes
// stand on three ledger lines below it, their heads under a space from the
// lower staff's top line, where a note of the lower staff on its ledger line
// would stand. They are the upper staff's notes only: the lower staff reads
// just its own.
TEST_F(InkAboveStaff, NotesOfTheStaffAboveOnLedgerLinesAreNotTheStaffsOwn)
{
  pagetest::TestPage page(2000, 1400);
  const int upperTop = 400, lowerTop = upperTop + 4 * kSpace + 78;
  const pagetest::DrawnStaff upper = pagetest::DrawStaff(page, 200, 1800, upperTop, kSpace, 2);
  const pagetest::DrawnStaff lower = pagetest::DrawStaff(page, 200, 1800, lowerTop, kSpace, 2);
  for (int x : {200, 1000, 1797}) pagetest::DrawBarline(page, upper, lower, x, 3);
  const int bottomLine = upperTop + 4 * kSpace;
  for (int x : {300, 500, 700, 1100, 1300, 1500}) {
    for (int k = 1; k <= 3; ++k) page.Fill(x - 7, bottomLine + k * kSpace - 1, x + 34, bottomLine + k * kSpace + 1);
    DrawQuarter(page, x, bottomLine + 3 * kSpace);
  }
  for (int x : {400, 850, 1200, 1650}) DrawQuarter(page, x, lowerTop + 2 * kSpace);
  const std::vector<ListedNote> notes = Notes(page);
  int onUpper = 0, onLower = 0;
  for (const ListedNote& n : notes) (n.staff == 1 ? onUpper : onLower) += 1;
  EXPECT_EQ(onUpper, 6);
  EXPECT_EQ(onLower, 4);
}

}  // namespace
