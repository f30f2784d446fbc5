// Slur bands drawn through the Qt painter (curves.png in the build folder):
// a filled band has no gaps and is as thick as asked in the middle; an
// outlined one is hollow.
#include <gtest/gtest.h>

#include <QImage>

#include "notation/bezier.h"
#include "platform/qt/qt_painter.h"

namespace {

bool Inked(const QImage& image, int x, int y)
{
  return qGray(image.pixel(x, y)) < 128;
}

// The inked runs of a column: their count and the length of the longest.
std::pair<int, int> Runs(const QImage& image, int x)
{
  int runs = 0, longest = 0, current = 0;
  for (int y = 0; y < image.height(); ++y) {
    if (Inked(image, x, y)) {
      if (current++ == 0)
        ++runs;
      longest = std::max(longest, current);
    } else {
      current = 0;
    }
  }
  return {runs, longest};
}

TEST(CurvePicture, FilledBandsHaveNoGapsAndOutlinedOnesAreHollow)
{
  QImage image(400, 260, QImage::Format_RGB32);
  image.fill(Qt::white);
  CurvePoints filled;
  filled.pts[0] = {20, 100};
  filled.pts[3] = {380, 100};
  ASSERT_TRUE(BezierFromSlur(filled, false));
  CurvePoints outlined = filled;
  for (auto& p : outlined.pts)
    p.y += 130;
  {
    kv::QtPainter dc(&image);
    dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, 0x000000});
    ASSERT_TRUE(DrawSlurBezier(&dc, &filled, 8, true));
    ASSERT_TRUE(DrawSlurBezier(&dc, &outlined, 8, false));
  }
  image.save(QString(KV_BUILD_DIR) + "/curves.png");
  QImage top = image.copy(0, 0, 400, 130);
  QImage bottom = image.copy(0, 130, 400, 130);
  for (int x = 22; x <= 378; ++x)
    ASSERT_GE(Runs(top, x).first, 1) << "gap in the filled band at x " << x;
  auto [runs, thickness] = Runs(top, 200);
  EXPECT_EQ(runs, 1);
  EXPECT_NEAR(thickness, 8, 2);  // 1.25 x 8 x 0.8
  EXPECT_LE(Runs(top, 24).second, 5);  // thin near the ends
  EXPECT_EQ(Runs(bottom, 200).first, 2);
}

}  // namespace
