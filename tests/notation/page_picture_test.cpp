// Whole pages of the demo scores painted offscreen and compared with the
// committed pictures (tests/fixtures/pictures).
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "editor/vav_writer.h"
#include "picture_compare.h"
#include "platform/core/block_table.h"
#include "platform/qt/program_fonts.h"
#include "render_page.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"
#include "support/demo_scores.h"
#include "support/test_paths.h"

namespace {

struct PictureCase {
  const char* name;
  kvtest::DemoScore score;
};

TEST(PagePicture, DemoPagesMatchTheirPictures)
{
  ASSERT_TRUE(kv::LoadProgramFonts()) << "the music font is missing from the build's fonts folder";
  const PictureCase cases[] = {
      {"single_staff", kvtest::DemoScore::SingleStaff},
      {"grand_staff", kvtest::DemoScore::GrandStaff},
      {"four_staves", kvtest::DemoScore::FourStaves},
  };
  for (const PictureCase& c : cases) {
    kvtest::ScoreBuilder b = kvtest::BuildDemoScore(c.score);
    const QImage actual = kv::RenderScorePage(b.Score(), {0, 0}, CRatio(1, 3));
    ASSERT_FALSE(actual.isNull()) << c.name;
    kvtest::ExpectMatchesPicture(actual, c.name);
  }
}

}  // namespace

namespace {

// A score file is read as the program reads it and paints as the score it
// was written from.
TEST(PagePicture, AScoreFilePaintsLikeTheScoreItWasWrittenFrom)
{
  kv::LoadProgramFonts();
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  kvtest::ScratchDir scratch;
  const std::string path = (scratch / "grand.vav").string();
  ASSERT_TRUE(WriteVavFile(path, b.Score()));
  const QImage direct = kv::RenderScorePage(b.Score(), {0, 0}, CRatio(1, 3));

  kv::FileScore file;
  ASSERT_TRUE(file.Read(path));
  ASSERT_NE(file.Score(), nullptr);
  const QImage read = kv::RenderScorePage(file.Score(), {0, 0}, CRatio(1, 3));
  ASSERT_EQ(read.size(), direct.size());
  EXPECT_EQ(kvtest::DifferingPixels(read.convertToFormat(QImage::Format_RGB32), direct.convertToFormat(QImage::Format_RGB32)),
            0);
  EXPECT_TRUE(kv::RenderScorePage(file.Score(), {0, 1}, CRatio(1, 3)).isNull());  // one page only

  kv::FileScore missing;
  EXPECT_FALSE(missing.Read((scratch / "none.vav").string()));
  EXPECT_EQ(missing.Score(), nullptr);
}

}  // namespace

namespace {

// The score's tempo is painted above the first staff: a quarter note,
// " = 96" beside it, in the box above the staff's left end.
TEST(PagePicture, TheScoresTempoShowsAboveTheFirstStaff)
{
  ASSERT_TRUE(kv::LoadProgramFonts());
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
  const QImage before = kv::RenderScorePage(b.Score(), {0, 0}, CRatio(1, 2));
  ScoreView(b.Score()).SetTempo(96);
  const QImage after = kv::RenderScorePage(b.Score(), {0, 0}, CRatio(1, 2));
  ASSERT_FALSE(after.isNull());
  after.save("/tmp/page_tempo_mark.png");
  const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(b.Score()).Part(0));
  const uint8_t* page = kv::BlockTable::Global().Data(ConstPartView(part).Page(0));
  const uint8_t* system = kv::BlockTable::Global().Data(ConstPageView(page).System(0));
  const Rect16 staff =
      ConstStaffHeadView(kv::BlockTable::Global().Data(ConstSystemView(system).Staff(0))).Rect();
  ASSERT_GE(staff.top, 151);
  // The mark's box at half size (a unit of 25 is 12 or 13 pixels, as the
  // zoom rounds): from half a unit right of the staff's left, from 7 units
  // above the staff's top, 6 units wide and 13/4 high.
  const QRect box(staff.left / 2 + 6, staff.top / 2 - 84, 72, 39);
  after.copy(box.adjusted(-10, -10, 40, 10))
      .scaled(4 * (box.width() + 50), 4 * (box.height() + 20))
      .save("/tmp/page_tempo_mark_close.png");
  int ink = 0;
  QRect changed;
  for (int y = 0; y < after.height(); ++y)
    for (int x = 0; x < after.width(); ++x)
      if (after.pixel(x, y) != before.pixel(x, y)) {
        ++ink;
        changed |= QRect(x, y, 1, 1);
      }
  EXPECT_GT(ink, 60);
  // The note and the text, from the box's left on its bottom line, and
  // nothing else of the page.
  EXPECT_TRUE(box.adjusted(-4, -8, box.width(), 8).contains(changed))
      << changed.x() << "," << changed.y() << " " << changed.width() << "x" << changed.height();
  EXPECT_LE(std::abs(changed.bottom() - box.bottom()), 6);
}

}  // namespace
