// Whole pages of the demo scores painted offscreen and compared with the
// committed pictures (tests/fixtures/pictures).
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "platform/qt/program_fonts.h"
#include "picture_compare.h"
#include "render_page.h"
#include "support/demo_scores.h"
#include "support/test_paths.h"
#include "editor/vav_writer.h"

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
