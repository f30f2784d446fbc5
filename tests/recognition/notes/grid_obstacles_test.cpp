// A ruled grid right above a staff, its strokes and dots spaced like stems
// and heads on ledger lines, gives no notes: the symbol driver finds it as a
// grid box and the note stage drops what lies inside.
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

// A filled quarter note with its left edge at x on the staff's middle line,
// stem up.
void DrawQuarter(pagetest::TestPage& page, int x)
{
  const double cx = x + 13, cy = kTop + 2 * kSpace;
  for (int yy = int(cy) - 12; yy <= int(cy) + 12; ++yy)
    for (int xx = x - 1; xx <= x + 27; ++xx) {
      const double dx = (xx + 0.5 - cx) / 13.0, dy = (yy + 0.5 - cy) / 11.0;
      if (dx * dx + dy * dy <= 1.0)
        page.SetBlack(xx, yy);
    }
  page.Fill(x + 23, int(cy) - 70, x + 26, int(cy) + 2);
}

class GridAboveStaff : public ::testing::Test {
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

TEST_F(GridAboveStaff, GridInkIsNoNote)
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

}  // namespace
