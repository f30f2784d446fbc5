// Whole pages of the demo scores painted offscreen and compared with the
// committed pictures (tests/fixtures/pictures).
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include "platform/qt/program_fonts.h"
#include "picture_compare.h"
#include "render_page.h"
#include "support/demo_scores.h"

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
