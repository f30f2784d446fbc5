// Clefs at the start of every stave of the engraved pages against their
// truth, on every page whose staves page-structure recognition finds.
#include <gtest/gtest.h>

#include <iostream>
#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/engraved_truth.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/key_signatures.h"
#include "recognition/symbols/page_symbols.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "symbol_truth.h"

namespace fs = std::filesystem;
using pagetest::Json;

namespace {

// Pages whose stave-start keys fall short of the truth, with the reason.
const std::map<std::string, std::string> kKeyShortfalls = {
    {"divided-part-marks.300dpi.degraded",
     "the last stave's three flats, worn thin and tilted, are not read"},
    {"choir-scan-rests.300dpi.scan-dark", "the two sharps after the tenor's octave clef, blurred, are not read"},
    // The page stage reads this key.
    {"clef-shapes.300dpi", "the flat after a mezzo-soprano clef is not read by the stave-start search alone"},
    {"clef-shapes.300dpi.degraded", "the flat after a mezzo-soprano clef is not read by the stave-start search alone"},
    {"clef-shapes.400dpi", "the flat after a mezzo-soprano clef is not read by the stave-start search alone"},
    {"clef-shapes.400dpi.degraded", "the flat after a mezzo-soprano clef is not read by the stave-start search alone"},
};

// The key at the stave start in the truth: a key drawn before the first
// barline, as a key code.
int TruthStartKey(const Json& stave)
{
  const Json& keys = stave["keys"];
  const Json& bars = stave["barlines"];
  const double firstBar = bars.size() > 0 ? bars[0]["x"].Num() : 1e9;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i]["box"][0].Num() >= firstBar)
      break;
    const int key = static_cast<int>(keys[i]["key"].Num());
    if (key != 0)
      return key > 0 ? (key | kKeySharps) : (-key | kKeyFlats);
  }
  return 0;
}

class EngravedClefs : public ::testing::TestWithParam<fs::path> {};

// Clefs, and the keys after them, of every stave on the pages whose staves
// page-structure recognition finds.
TEST_P(EngravedClefs, StaveStartClefsAndKeysMatchTheTruth)
{
  Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(GetParam(), truth));
  const std::string stem = pagetest::Stem(GetParam());
  const fs::path image = GetParam().parent_path() / truth["image"].text;
  PageContext ctx;
  std::vector<int16_t> work(3 * 40000);
  std::vector<std::string> clefProblems, keyProblems;
  for (size_t p = 0; p < truth["pages"].size(); ++p) {
    const Json& page = truth["pages"][p];
    kv::ImagingErrorList errors;
    auto img = kv::LoadImagePage(image, static_cast<int>(page["page"].Num()), errors);
    ASSERT_TRUE(img.has_value()) << image;
    if (!RecognizePageStructure(ctx, PageBitmapFromDib(img->Dib())) ||
        ctx.staveTable.count != static_cast<int>(page["staves"].size()))
      continue;
    for (int k = 0; k < ctx.staveTable.count; ++k) {
      const Json& stave = page["staves"][size_t(k)];
      const Json& clefs = stave["clefs"];
      int want = kClefNone;
      for (size_t i = 0; i < clefs.size(); ++i)
        if (!clefs[i]["change"].boolean && want == kClefNone)
          want = pagetest::TruthClef(clefs[i]);
      const StaveRecord& rec = ctx.staveTable.records[size_t(k)];
      Rect16 box{};
      const int kind = RecognizeClef(ctx, rec, box, work);
      const std::string where = "page " + std::to_string(p + 1) + " stave " + std::to_string(k);
      if (kind != want) {
        clefProblems.push_back(where + ": clef " + std::to_string(kind) + " want " + std::to_string(want));
        continue;
      }
      if (kind == kClefNone)
        continue;
      AccidentalBoxes accidentals{};
      const int key = RecognizeKeySignature(ctx, rec, kind, box, true, accidentals, work);
      const int wantKey = TruthStartKey(stave);
      if (key != wantKey)
        keyProblems.push_back(where + ": key " + std::to_string(key) + " want " + std::to_string(wantKey));
    }
  }
  pagetest::JudgeAgainstTruth(stem, pagetest::kClefShortfalls, "clefs", clefProblems);
  pagetest::JudgeAgainstTruth(stem, kKeyShortfalls, "keys", keyProblems);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedClefs, ::testing::ValuesIn(pagetest::TruthFiles()),
                         pagetest::TruthTestName);

}  // namespace

namespace {

// satb-chorale with a dot of scan noise on a line of every staff between
// the lines' start and the clef: the dot is no clef's start, and every
// clef is read as on the clean page.
TEST(Clefs, ANoiseDotBeforeTheClefIsPassedOver)
{
  const fs::path truthFile = kvtest::FixturePath("pages") / "satb-chorale.300dpi.truth.json";
  Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(truthFile, truth));
  kv::ImagingErrorList errors;
  std::optional<kv::Image> image =
      kv::LoadImagePage(truthFile.parent_path() / truth["image"].text, 1, errors);
  ASSERT_TRUE(image.has_value());
  const Json& staves = truth["pages"][0]["staves"];
  const uint32_t black = image->Pixel(0, 0) == 0 ? 1 : 0;
  for (size_t k = 0; k < staves.size(); ++k) {
    const Json& staff = staves[k];
    const Json& box = staff["clefs"][0]["box"];
    const int x = int(box[0].Num() - box[2].Num() / 2) - 6;
    const int y = int(staff["lines"][1][1].Num());  // hanging from the second line
    for (int dy = 0; dy < 12; ++dy)
      for (int dx = 0; dx < 2; ++dx) image->SetPixel(x + dx, y + dy, black);
  }
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, PageBitmapFromDib(image->Dib())));
  ASSERT_EQ(ctx.staveTable.count, int(staves.size()));
  std::vector<int16_t> work(3 * 40000);
  for (int k = 0; k < ctx.staveTable.count; ++k) {
    Rect16 clef{};
    EXPECT_EQ(RecognizeClef(ctx, ctx.staveTable.records[size_t(k)], clef, work),
              pagetest::TruthClef(staves[size_t(k)]["clefs"][0]))
        << "staff " << k;
  }
}

}  // namespace

namespace {

// Without ink in the first space there is no clef, whatever stands above
// and below the stave.
TEST(Clefs, EmptyFirstSpaceMeansNoClef)
{
  pagetest::TestPage page(1200, 600);
  pagetest::DrawStaff(page, 100, 1100, 250, 20, 2);
  page.Fill(130, 160, 170, 240);  // ink above
  page.Fill(130, 340, 170, 420);  // and below
  page.Fill(130, 292, 170, 330);  // and in the lower spaces
  PageContext ctx;
  ASSERT_NE(RecognizePageStructure(ctx, page.View()), 0);
  ASSERT_EQ(ctx.staveTable.count, 1);
  std::vector<int16_t> work(3 * 2000);
  Rect16 box{};
  EXPECT_EQ(RecognizeClef(ctx, ctx.staveTable.records[0], box, work), kClefNone);
}

}  // namespace

namespace {

// With the symbol stage installed the driver writes each staff's clef.
TEST(Clefs, DriverWritesTheClefOfEveryStaff)
{
  PageSymbolStage stage;
  ScopedRecognitionStageServices scope(stage);
  RecognitionJob job;
  job.pages.push_back({kvtest::FixturePath("pages/piano-arpeggios.300dpi.tif"), 1});
  RecognitionResult result = RecognizePagesIntoNewScore(job);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  ASSERT_EQ(SeekPage(score, 2, 0), kLevelPage);
  std::vector<int> kinds;
  for (int s = 0; SeekSystem(score, 2, s) == kLevelSystem; ++s)
    for (int t = 0; SeekStaff(score, 2, t) == kLevelStaff; ++t)
      for (uint8_t* rec = FirstObject(score, 2); rec; rec = NextObject(score, 2))
        if (GetObjectType(rec) == kKindClef)
          kinds.push_back(ConstClefRecordView(rec).Type());
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 1, 2, 1, 2}));
}

}  // namespace
