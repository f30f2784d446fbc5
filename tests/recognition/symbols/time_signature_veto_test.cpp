// The key search's veto on the engraved pages: a time signature's box at
// the start of a stave is one, a key signature's accidental is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/engraved_truth.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/key_signatures.h"
#include "recognition/symbols/time_signatures.h"

namespace fs = std::filesystem;
using pagetest::Json;

namespace {

Rect16 TruthBox(const Json& box)
{
  const double x = box[0].Num(), y = box[1].Num(), w = box[2].Num(), h = box[3].Num();
  return MakeRect16(int(std::lround(x - w / 2)), int(std::lround(y - h / 2)), int(std::lround(x + w / 2)),
                    int(std::lround(y + h / 2)));
}

class TimeSignatureVeto : public ::testing::TestWithParam<const char*> {};

TEST_P(TimeSignatureVeto, TimeSignaturesVetoAndAccidentalsPass)
{
  const fs::path file = kvtest::FixturePath("pages") / (std::string(GetParam()) + ".truth.json");
  Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(file, truth));
  const Json& page = truth["pages"][0];
  kv::ImagingErrorList errors;
  auto img = kv::LoadImagePage(file.parent_path() / truth["image"].text, 1, errors);
  ASSERT_TRUE(img.has_value());
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, PageBitmapFromDib(img->Dib())));
  ASSERT_EQ(ctx.staveTable.count, int(page["staves"].size()));
  std::vector<int16_t> work(3 * 40000);
  int times = 0, accidentals = 0;
  for (int k = 0; k < ctx.staveTable.count; ++k) {
    const Json& stave = page["staves"][size_t(k)];
    const StaveRecord& rec = ctx.staveTable.records[size_t(k)];
    const double firstBar = stave["barlines"].size() > 0 ? stave["barlines"][0]["x"].Num() : 1e9;
    for (size_t i = 0; i < stave["times"].size(); ++i) {
      const Json& time = stave["times"][i];
      if (time["box"][0].Num() >= firstBar)
        continue;
      ++times;
      EXPECT_NE(MatchTimeSignatureAt(ctx, rec, TruthBox(time["box"]), work), 0)
          << "stave " << k << " time " << time["time"].text;
    }
    for (size_t i = 0; i < stave["keys"].size(); ++i)
      for (size_t g = 0; g < stave["keys"][i]["glyphs"].size(); ++g) {
        ++accidentals;
        EXPECT_EQ(MatchTimeSignatureAt(ctx, rec, TruthBox(stave["keys"][i]["glyphs"][g]), work), 0)
            << "stave " << k << " key accidental " << g;
      }
  }
  EXPECT_GT(times + accidentals, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, TimeSignatureVeto,
                         ::testing::Values("key-time-changes.300dpi", "string-quartet.300dpi", "satb-chorale.300dpi",
                                           "multipage-suite.300dpi", "key-cancellations.300dpi",
                                           "clefs-and-strokes.300dpi"));

// The system's symbol check: each symbol form stands in its own box (widened
// by 2U over the staff and 2U past it) and the other form does not; digits
// and a key's accidentals are neither.
class TimeSymbolCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(TimeSymbolCheck, EachSymbolFormPassesItsOwnTestOnly)
{
  const fs::path file = kvtest::FixturePath("pages") / (std::string(GetParam()) + ".truth.json");
  Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(file, truth));
  const Json& page = truth["pages"][0];
  kv::ImagingErrorList errors;
  auto img = kv::LoadImagePage(file.parent_path() / truth["image"].text, 1, errors);
  ASSERT_TRUE(img.has_value());
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, PageBitmapFromDib(img->Dib())));
  ASSERT_EQ(ctx.staveTable.count, int(page["staves"].size()));
  std::vector<int16_t> work(3 * 40000);
  const int u = ctx.U();
  int checked = 0;
  for (int k = 0; k < ctx.staveTable.count; ++k) {
    const Json& stave = page["staves"][size_t(k)];
    const StaveRecord& rec = ctx.staveTable.records[size_t(k)];
    auto area = [&](const Json& box) {
      const Rect16 b = TruthBox(box);
      const StaveSample& at = rec.samples[0];
      return MakeRect16(b.left - 2 * u, at.y[0] - 2 * u, b.right + 2 * u, at.y[4] + 2 * u);
    };
    for (size_t i = 0; i < stave["times"].size(); ++i) {
      const Json& time = stave["times"][i];
      const std::string symbol = time["symbol"].text;
      const Rect16 box = area(time["box"]);
      ++checked;
      EXPECT_EQ(VerifyCommonTime(ctx, rec, box, work), symbol == "C") << "stave " << k << " time " << i;
      EXPECT_EQ(VerifyCutTime(ctx, rec, box, work), symbol == "C|") << "stave " << k << " time " << i;
    }
    for (size_t i = 0; i < stave["keys"].size(); ++i)
      for (size_t g = 0; g < stave["keys"][i]["glyphs"].size(); ++g) {
        const Rect16 box = area(stave["keys"][i]["glyphs"][g]);
        ++checked;
        EXPECT_FALSE(VerifyCommonTime(ctx, rec, box, work)) << "stave " << k << " key accidental " << g;
        EXPECT_FALSE(VerifyCutTime(ctx, rec, box, work)) << "stave " << k << " key accidental " << g;
      }
  }
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, TimeSymbolCheck,
                         ::testing::Values("clefs-and-strokes.300dpi", "key-time-changes.300dpi",
                                           "bare-triplets.300dpi"));

// The strokes of a time signature the digit reader does not take veto the
// key search too: a lone tall thin stroke through the middle line (a 1);
// two strokes alike (a sharp's) do not.
TEST(TimeSignatureVeto, StrokePatternsOfDigitsVeto)
{
  constexpr int kTop = 300, kSpace = 20;
  pagetest::TestPage page(1600, 700);
  const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 1500, kTop, kSpace, 2);
  pagetest::DrawBarline(page, staff, staff, 100, 3);
  pagetest::DrawBarline(page, staff, staff, 1497, 3);
  const int l3 = kTop + 2 * kSpace;
  page.Fill(400, l3 - 40, 404, l3 + 40);  // a lone stroke, no digit to the reader
  page.Fill(800, l3 - 29, 803, l3 + 29);  // two strokes alike
  page.Fill(812, l3 - 29, 815, l3 + 29);
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, page.View()));
  ASSERT_EQ(ctx.staveTable.count, 1);
  const StaveRecord& rec = ctx.staveTable.records[0];
  std::vector<int16_t> work(3 * 4000);
  auto at = [&](int x) {
    return MatchTimeSignatureAt(ctx, rec, MakeRect16(x, l3 - 40, x + 20, l3 + 40), work);
  };
  EXPECT_NE(at(398), 0) << "a lone stroke";
  EXPECT_EQ(at(798), 0) << "two strokes alike";
  EXPECT_EQ(at(1000), 0) << "staff lines only";
}

// A page found by fuzzing: a stave whose height is under ten rows, with ink
// after its signs that the lone-digit search walks. The meter search after
// each stave's clef and key ends (it once never did).
TEST(TimeSignatureVeto, AMeterSearchOnAFlatStaveEnds)
{
  std::vector<uint8_t> bits;
  PageBitmap page;
  ASSERT_TRUE(pagetest::LoadFuzzPage(kvtest::FixturePath("fuzz-pages") / "lone-digit-on-a-flat-staff.bin", bits, page));
  auto ctx = std::make_unique<PageContext>();
  ASSERT_TRUE(RecognizePageStructure(*ctx, page));
  ASSERT_GT(ctx->staveTable.count, 0);
  std::vector<int16_t> work(3 * size_t(std::max(page.width, page.height)));
  for (int k = 0; k < ctx->staveTable.count; ++k) {
    const StaveRecord& stave = ctx->staveTable.records[size_t(k)];
    Rect16 box{};
    const int clef = RecognizeClef(*ctx, stave, box, work);
    AccidentalBoxes accidentals{};
    const int key = RecognizeKeySignature(*ctx, stave, clef, box, true, accidentals, work);
    Rect16 after = (key & 0xff) ? accidentals[size_t((key & 0xff) - 1)] : box;
    EXPECT_EQ(RecognizeTimeSignature(*ctx, stave, after, work), 0) << k;
  }
}

}  // namespace
