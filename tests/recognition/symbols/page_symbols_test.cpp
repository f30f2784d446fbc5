// The symbol stage through the page driver: the recognised score of every
// engraved page holds, staff by staff, the truth's opening clef, key and
// time signature, its clef changes and its key and time changes after
// barlines; and the per-measure stage sees every measure once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/engraved_truth.h"
#include "recognition/symbols/clef_changes.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/page_symbols.h"
#include "recognition/symbols/time_signatures.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"
#include "support/recording_questions.h"
#include "symbol_truth.h"

namespace fs = std::filesystem;
using pagetest::Json;

namespace {

constexpr int kTimeNumeratorByte = 18;
constexpr int kTimeDenominatorByte = 19;

// What a staff of the score opens with, its clef changes and its key and
// time changes after the first barline.
struct StaffSigns {
  int clef = 0;
  int key = 0;   // sharps positive, flats negative
  int time = 0;  // numerator * 256 + denominator; symbols with numerator 0
  std::vector<int> changes;
  std::vector<int> keyChanges;
  std::vector<bool> atLineEnd;  // per key change: shown at the line's end, may be missed
  std::vector<int> timeChanges;
};

// Whether the key changes read match the truth's in order, those at a
// line's end left out or not.
bool SameKeyChanges(const std::vector<int>& got, const StaffSigns& want)
{
  size_t j = 0;
  for (size_t i = 0; i < want.keyChanges.size(); ++i) {
    if (j < got.size() && got[j] == want.keyChanges[i])
      ++j;
    else if (!want.atLineEnd[i])
      return false;
  }
  return j == got.size();
}

struct StaffRecord {
  int kind = 0;
  int x = 0;  // page column of the left edge
  int value = 0;
};

// The records of the staves of the score's first page in order, read
// through row 2.
std::vector<std::vector<StaffRecord>> ReadStaves(ScoreHeaderBuffer* header)
{
  ScopedCurrentScore current(header);
  ScoreBuffer* score = GetCurrentScore(header);
  std::vector<std::vector<StaffRecord>> staves;
  if (SeekPart(score, 2, 0) != kLevelPart || SeekPage(score, 2, 0) != kLevelPage)
    return staves;
  for (int s = 0; SeekSystem(score, 2, s) == kLevelSystem; ++s) {
    for (int t = 0; SeekStaff(score, 2, t) == kLevelStaff; ++t) {
      const int left = StaffHeadView(CursorBlock(score, 2, kLevelStaff)).Rect().left;
      std::vector<StaffRecord> records;
      for (uint8_t* rec = FirstObject(score, 2); rec; rec = NextObject(score, 2)) {
        StaffRecord r{GetObjectType(rec), left + ConstRecordHeadView(rec).Rect().left, 0};
        if (r.kind == kKindClef)
          r.value = rec[ConstClefRecordView::kType];
        else if (r.kind == kKindKysg)
          r.value = ConstKeySigRecordView(rec).Key();
        else if (r.kind == kKindTmsg)
          r.value = rec[kTimeNumeratorByte] * 256 + rec[kTimeDenominatorByte];
        records.push_back(r);
      }
      staves.push_back(records);
    }
    CloseStaff(score, 2);
  }
  return staves;
}

// The signs before the first barline at x firstBar (page), and the clef
// changes.
StaffSigns SignsOf(const std::vector<StaffRecord>& records, double firstBar)
{
  StaffSigns signs;
  for (const StaffRecord& r : records) {
    const bool opening = r.x < firstBar - 4;
    if (r.kind == kKindClef && (r.value & 0x80))
      signs.changes.push_back(r.value);
    else if (r.kind == kKindClef && opening && signs.clef == 0)
      signs.clef = r.value & 0x7f;
    else if (r.kind == kKindKysg && opening && signs.key == 0)
      signs.key = r.value;
    else if (r.kind == kKindTmsg && opening && signs.time == 0)
      signs.time = r.value;
    else if (r.kind == kKindKysg && !opening)
      signs.keyChanges.push_back(r.value);
    else if (r.kind == kKindTmsg && !opening)
      signs.timeChanges.push_back(r.value);
  }
  return signs;
}

double FirstBarline(const Json& stave)
{
  const Json& bars = stave["barlines"];
  return bars.size() > 0 ? bars[0]["x"].Num() : 1e9;
}

// The truth's signs of a stave, as the score holds them.
StaffSigns TruthSigns(const Json& stave)
{
  StaffSigns want;
  const double firstBar = FirstBarline(stave);
  const Json& clefs = stave["clefs"];
  for (size_t i = 0; i < clefs.size(); ++i) {
    if (!clefs[i]["change"].boolean) {
      if (want.clef == 0)
        want.clef = pagetest::TruthClef(clefs[i]);
    } else if (!clefs[i]["courtesy"].boolean) {
      want.changes.push_back(kClefChangeFlag | pagetest::TruthClef(clefs[i]));
    }
  }
  const Json& keys = stave["keys"];
  for (size_t i = 0; i < keys.size() && keys[i]["box"][0].Num() < firstBar; ++i)
    if (want.key == 0)
      want.key = static_cast<int>(keys[i]["key"].Num());
  // Key changes in page order, those shown at the line's end for the next
  // line too; naturals with no new key after them change to no key.
  struct Change {
    double x;
    int key;
    bool atLineEnd;
    bool operator<(const Change& o) const { return x < o.x; }
  };
  std::vector<Change> changes;
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i]["box"][0].Num() >= firstBar)
      changes.push_back({keys[i]["box"][0].Num(), static_cast<int>(keys[i]["key"].Num()), keys[i]["courtesy"].boolean});
  const Json& cancels = stave["key_cancels"];
  const double reach = 4 * stave["space"].Num();
  for (size_t i = 0; i < cancels.size(); ++i) {
    const double x = cancels[i]["box"][0].Num();
    if (x < firstBar)
      continue;
    const bool newKey =
        std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return c.x > x && c.x < x + reach; });
    if (!newKey)
      changes.push_back({x, 0, cancels[i]["courtesy"].boolean});
  }
  std::sort(changes.begin(), changes.end());
  for (const Change& change : changes) {
    want.keyChanges.push_back(change.key);
    want.atLineEnd.push_back(change.atLineEnd);
  }
  const Json& times = stave["times"];
  for (size_t i = 0; i < times.size(); ++i) {
    const Json& symbol = times[i]["symbol"];
    int code = static_cast<int>(times[i]["numerator"].Num()) * 256 + static_cast<int>(times[i]["denominator"].Num());
    if (symbol.text == "C")
      code = kTimeCommon;
    else if (symbol.text == "C|")
      code = kTimeCut;
    if (times[i]["box"][0].Num() < firstBar) {
      if (want.time == 0)
        want.time = code;
    } else if (!times[i]["courtesy"].boolean) {
      want.timeChanges.push_back(code);
    }
  }
  return want;
}

// Pages whose time signatures fall short of the truth, with the reason.
// The truth lists printed signs only.
const std::map<std::string, std::string> kTimeShortfalls = {
    {"sparse-later-meters.300dpi",
     "a new meter printed on three of eight staves holds on the other five too"},
    {"piano-one-staff-meters.300dpi", "a new meter printed on one staff of two holds on the other too"},
    {"piano-conflicting-meters.300dpi", "a lower staff's fraction unlike the upper's takes the upper's meter"},
    {"piano-conflicting-meters.300dpi.noise", "a lower staff's fraction unlike the upper's takes the upper's meter"},
    {"piano-one-staff-meters.300dpi.noise", "a new meter printed on one staff of two holds on the other too"},
    {"choir-scan-rests.300dpi.scan-dark", "the common-time signs, blurred on small staves, are not read"},
    {"choir-scan-halves.300dpi.scan-dark", "the common-time signs, blurred on small staves, are not read"},
};
// Pages whose clef changes fall short of the truth, with the reason.
const std::map<std::string, std::string> kClefChangeShortfalls = {
    {"clef-shapes.300dpi.degraded", "worn: a small F clef on the top line, an 8 over a small G clef, a small tenor clef"},
    {"long-rests-and-marks.300dpi.scan-light", "a tenor clef after rest blocks at a measure's end, on a light scan"},
    // Read as changes; the truth marks a clef inside a line as a change only
    // when drawn small, and these are full size.
    {"mid-line-cancels-and-clefs.300dpi", "full-size clefs inside the line: no changes in the truth"},
    {"mid-line-cancels-and-clefs.300dpi.noise", "full-size clefs inside the line: no changes in the truth"},
    {"old-print.300dpi.degraded", "small clefs inside measures under spread ink, on broken lines"},
    {"worn-print.300dpi.degraded", "small clefs inside measures under spread, uneven ink"},
    {"worn-print.400dpi.degraded", "small clefs inside measures under spread, uneven ink"},
};
// Pages whose key and time changes after barlines fall short of the truth.
const std::map<std::string, std::string> kKeyChangeShortfalls = {
    {"ties-in-chords.300dpi", "a natural just after a barline reads as a change to no key"},
};
// Pages whose stave-start keys fall short of the truth.
const std::map<std::string, std::string> kKeyShortfalls = {};
const std::map<std::string, std::string> kTimeChangeShortfalls = {};

std::string Code(int v)
{
  return std::to_string(v);
}

class EngravedSigns : public ::testing::TestWithParam<fs::path> {};

// Every page of the fixture through the page driver with the symbol stage:
// on every page whose staves are all found, each staff of the score opens
// with the truth's clef, key and time and has its clef changes.
TEST_P(EngravedSigns, RecognisedScoreOpensEveryStaffWithTheTruthSigns)
{
  Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(GetParam(), truth));
  const std::string stem = pagetest::Stem(GetParam());
  const fs::path image = GetParam().parent_path() / truth["image"].text;
  PageSymbolStage stage;
  ScopedRecognitionStageServices scope(stage);
  std::vector<std::string> clefs, keys, times, changes, keyChanges, timeChanges;
  int checked = 0;
  for (size_t p = 0; p < truth["pages"].size(); ++p) {
    const Json& page = truth["pages"][p];
    const Json& staves = page["staves"];
    RecognitionJob job;
    job.pages.push_back({image, static_cast<int>(page["page"].Num())});
    RecognitionResult result = RecognizePagesIntoNewScore(job);
    if (result.status != RecognitionStatus::Done)
      continue;
    const std::vector<std::vector<StaffRecord>> records = ReadStaves(result.header.get());
    if (records.size() != staves.size())
      continue;  // page structure falls short here; its own test reports it
    ++checked;
    for (size_t k = 0; k < records.size(); ++k) {
      const StaffSigns want = TruthSigns(staves[k]);
      StaffSigns got1 = SignsOf(records[k], FirstBarline(staves[k]));
      const std::string where = "page " + std::to_string(p + 1) + " stave " + std::to_string(k) + ": ";
      if (got1.clef != want.clef)
        clefs.push_back(where + "clef " + Code(got1.clef) + " want " + Code(want.clef));
      if (got1.key != want.key)
        keys.push_back(where + "key " + Code(got1.key) + " want " + Code(want.key));
      if (got1.time != want.time)
        times.push_back(where + "time " + Code(got1.time) + " want " + Code(want.time));
      auto list = [](const std::vector<int>& v) {
        std::string text;
        for (int c : v) text += " " + Code(c);
        return text;
      };
      if (!SameKeyChanges(got1.keyChanges, want))
        keyChanges.push_back(where + "key changes" + list(got1.keyChanges) + " want" + list(want.keyChanges));
      if (got1.timeChanges != want.timeChanges)
        timeChanges.push_back(where + "time changes" + list(got1.timeChanges) + " want" + list(want.timeChanges));
      if (got1.changes != want.changes) {
        std::string text = where + "clef changes";
        for (int c : got1.changes) text += " " + Code(c);
        text += " want";
        for (int c : want.changes) text += " " + Code(c);
        changes.push_back(text);
      }
    }
  }
  if (checked == 0)
    GTEST_SKIP() << stem << ": no page passes page structure";
  std::cout << "SIGNS " << stem << " clefs " << (clefs.empty() ? "right" : "wrong") << " keys "
            << (keys.empty() ? "right" : "wrong") << " times " << (times.empty() ? "right" : "wrong")
            << " changes " << (changes.empty() ? "right" : "wrong") << "\n";
  pagetest::JudgeAgainstTruth(stem, pagetest::kClefShortfalls, "clefs", clefs);
  pagetest::JudgeAgainstTruth(stem, kKeyShortfalls, "keys", keys);
  pagetest::JudgeAgainstTruth(stem, kTimeShortfalls, "times", times);
  pagetest::JudgeAgainstTruth(stem, kClefChangeShortfalls, "clef changes", changes);
  pagetest::JudgeAgainstTruth(stem, kKeyChangeShortfalls, "key changes", keyChanges);
  pagetest::JudgeAgainstTruth(stem, kTimeChangeShortfalls, "time changes", timeChanges);
}

// piano-one-staff-meters: the second system's new meter, 3/4 on the upper
// staff only, replaced by the common-time sign of the first system's upper
// staff. The sign on one staff of the two is the second system's meter, as
// the digits were.
TEST(PageSymbols, ALaterSystemsCommonTimeOnOneStaffOfTwoIsKept)
{
  const fs::path truthFile = kvtest::FixturePath("pages") / "piano-one-staff-meters.300dpi.truth.json";
  Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(truthFile, truth));
  kv::ImagingErrorList errors;
  std::optional<kv::Image> image = kv::LoadImagePage(truthFile.parent_path() / truth["image"].text, 1, errors);
  ASSERT_TRUE(image);
  const Json& staves = truth["pages"][0]["staves"];
  const Json& from = staves[0];
  const Json& to = staves[2];
  const int dy = int(std::lround(to["lines"][0][1].Num() - from["lines"][0][1].Num()));
  const uint32_t white = image->Pixel(0, 0);
  auto span = [](const Json& box, int pad, int& x0, int& y0, int& x1, int& y1) {
    x0 = int(box[0].Num() - box[2].Num() / 2) - pad;
    x1 = int(box[0].Num() + box[2].Num() / 2) + pad;
    y0 = int(box[1].Num() - box[3].Num() / 2) - pad;
    y1 = int(box[1].Num() + box[3].Num() / 2) + pad;
  };
  int x0, y0, x1, y1;
  // The digits go, the staff lines through them kept.
  span(to["times"][0]["box"], 2, x0, y0, x1, y1);
  const double top = to["lines"][0][1].Num(), space = to["space"].Num();
  for (int y = y0; y <= y1; ++y)
    if (std::abs(std::remainder(y - top, space)) > 2)
      for (int x = x0; x <= x1; ++x) image->SetPixel(x, y, white);
  // The sign with its stretch of the lines, moved down onto the staff.
  span(from["times"][0]["box"], 3, x0, y0, x1, y1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) image->SetPixel(x, y + dy, image->Pixel(x, y));
  char folder[] = "/tmp/kv_meter_page_XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const fs::path file = fs::path(folder) / "page.tif";
  ASSERT_TRUE(kv::SaveTiffPage(*image, file, kv::TiffCompression::Group4, false, errors));
  PageSymbolStage stage;
  ScopedRecognitionStageServices scope(stage);
  RecognitionJob job;
  job.pages.push_back({file, 1});
  RecognitionResult result = RecognizePagesIntoNewScore(job);
  fs::remove_all(folder);
  ASSERT_EQ(result.status, RecognitionStatus::Done);
  const std::vector<std::vector<StaffRecord>> records = ReadStaves(result.header.get());
  ASSERT_EQ(records.size(), staves.size());
  EXPECT_EQ(SignsOf(records[0], FirstBarline(staves[0])).time, kTimeCommon);
  EXPECT_EQ(SignsOf(records[2], FirstBarline(staves[2])).time, kTimeCommon);
  // The third system's 2/4 on its lower staff stays.
  EXPECT_EQ(SignsOf(records[5], FirstBarline(staves[5])).time, 2 * 256 + 4);
}

// piano-conflicting-meters: the later systems' new meters read differently
// on their two staves, 3/4 over 3/8 and 2/4 over 6/8. Each system keeps a
// meter, and the lower staff, whose reading gives another measure length
// than the barlines it shares, takes the upper staff's.
TEST(PageSymbols, ALaterSystemsMeterReadDifferentlyOnItsTwoStavesIsKept)
{
  for (const char* name : {"piano-conflicting-meters.300dpi", "piano-conflicting-meters.300dpi.noise"}) {
    SCOPED_TRACE(name);
    const fs::path truthFile = kvtest::FixturePath("pages") / (std::string(name) + ".truth.json");
    Json truth;
    ASSERT_TRUE(pagetest::LoadTruth(truthFile, truth));
    const Json& staves = truth["pages"][0]["staves"];
    PageSymbolStage stage;
    ScopedRecognitionStageServices scope(stage);
    RecognitionJob job;
    job.pages.push_back({truthFile.parent_path() / truth["image"].text, 1});
    RecognitionResult result = RecognizePagesIntoNewScore(job);
    ASSERT_EQ(result.status, RecognitionStatus::Done);
    const std::vector<std::vector<StaffRecord>> records = ReadStaves(result.header.get());
    ASSERT_EQ(records.size(), staves.size());
    const int want[] = {kTimeCommon, kTimeCommon, 3 * 256 + 4, 3 * 256 + 4, 2 * 256 + 4, 2 * 256 + 4};
    for (size_t k = 0; k < records.size(); ++k)
      EXPECT_EQ(SignsOf(records[k], FirstBarline(staves[k])).time, want[k]) << "stave " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedSigns, ::testing::ValuesIn(pagetest::TruthFiles()),
                         pagetest::TruthTestName);

}  // namespace

namespace {

// Records the measures the symbol stage hands on.
class MeasureRecorder : public PageSymbolStage {
 public:
  int RecognizeMeasure(PageContext&, ScoreBuffer* score, const MeasureRegion& region) override
  {
    staffOpen.push_back(GetCursorLevel(score, 0) == kLevelStaff);
    regions.push_back(region);
    return 1;
  }
  std::vector<MeasureRegion> regions;
  std::vector<bool> staffOpen;
};

// Every measure of every stave reaches the measure stage once, in order,
// with its staff open, from the signs' end or a barline to the next barline.
TEST(PageSymbols, EveryMeasureReachesTheMeasureStageOnce)
{
  Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(kvtest::FixturePath("pages/piano-arpeggios.300dpi.truth.json"), truth));
  const Json& staves = truth["pages"][0]["staves"];
  MeasureRecorder stage;
  ScopedRecognitionStageServices scope(stage);
  RecognitionJob job;
  job.pages.push_back({kvtest::FixturePath("pages/piano-arpeggios.300dpi.tif"), 1});
  ASSERT_EQ(RecognizePagesIntoNewScore(job).status, RecognitionStatus::Done);
  ASSERT_EQ(stage.Signs().size(), staves.size());
  std::vector<std::vector<MeasureRegion>> byStave(staves.size());
  for (size_t i = 0; i < stage.regions.size(); ++i) {
    EXPECT_TRUE(stage.staffOpen[i]);
    byStave[size_t(stage.regions[i].stave)].push_back(stage.regions[i]);
  }
  for (size_t s = 0; s < staves.size(); ++s) {
    SCOPED_TRACE(s);
    const Json& bars = staves[s]["barlines"];
    ASSERT_EQ(byStave[s].size(), bars.size());  // the last barline closes the stave
    for (size_t m = 0; m < byStave[s].size(); ++m) {
      const Rect16 r = byStave[s][m].region;
      EXPECT_EQ(byStave[s][m].measure, int(m) + 1);
      EXPECT_NEAR(r.right, bars[m]["x"].Num(), 16.0);  // an ending barline is wide
      EXPECT_GE(r.left, stage.Signs()[s].SignsEnd());
      if (m > 0) {
        EXPECT_NEAR(r.left, bars[m - 1]["x"].Num(), 16.0);
      }
    }
  }
}

// Runs out of memory in the measure stage of the n-th page it sees.
class StarvedStage : public PageSymbolStage {
 public:
  explicit StarvedStage(int page) : m_page(page) {}
  int RecognizePage(PageContext& ctx, ScoreBuffer* score) override
  {
    ++m_seen;
    return PageSymbolStage::RecognizePage(ctx, score);
  }
  int RecognizeMeasure(PageContext&, ScoreBuffer*, const MeasureRegion&) override
  {
    if (m_seen == m_page)
      throw std::bad_alloc();
    return 1;
  }

 private:
  int m_page;
  int m_seen = 0;
};

// Memory running out in the symbol stage says so in the stage's own box,
// the page is removed with the failure box, and OK goes on with the next.
TEST(PageSymbols, MemoryRunningOutDropsThePageAfterItsMessage)
{
  StarvedStage stage(1);
  ScopedRecognitionStageServices scope(stage);
  kvtest::QuestionsRecorder questions;
  questions.answers = {kv::MessageAnswer::Ok, kv::MessageAnswer::Ok};
  RecognitionJob job;
  job.pages = {{kvtest::FixturePath("pages/piano-arpeggios.300dpi.tif"), 1},
               {kvtest::FixturePath("pages/piano-arpeggios.300dpi.tif"), 1}};
  const RecognitionResult result = RecognizePagesIntoNewScore(job);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  EXPECT_EQ(result.pages, 1);
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[0].text, "RecognizeChords: Not enough memory.");
  EXPECT_EQ(questions.shown[0].caption, "ERROR");
  EXPECT_EQ(questions.shown[1].caption, "WARNING");
}

// The staves of a system read one meter unless their digits clearly differ:
// a misread upper digit gives way to the others' reading (the upper staff's
// on a tie); other lower digits, digits of another width or a symbol keep
// each staff's own.
TEST(PageSymbols, StavesOfASystemShareAMisreadMeter)
{
  struct Case {
    const char* name;
    std::vector<int> times;   // per staff, 0 none
    std::vector<int> widths;  // digit box widths
    std::vector<int> want;
  };
  const int m34 = 3 * 256 + 4, m44 = 4 * 256 + 4, m24 = 2 * 256 + 4, m68 = 6 * 256 + 8, m128 = 12 * 256 + 8;
  const std::vector<Case> cases = {
      {"tie takes the upper staff's", {m34, m44}, {30, 31}, {m34, m34}},
      {"majority", {m44, m34, m44}, {30, 30, 30}, {m44, m44, m44}},
      {"a staff without a reading stays without", {m34, 0, m44}, {30, 0, 30}, {m34, 0, m34}},
      {"other lower digits are staves' own meters", {m68, m24}, {30, 30}, {m68, m24}},
      {"digits of another width are read right", {m128, m68}, {56, 30}, {m128, m68}},
      {"a symbol is no digit", {kTimeCommon, m34}, {30, 30}, {kTimeCommon, m34}},
      {"agreeing staves", {m34, m34}, {30, 30}, {m34, m34}},
  };
  for (const Case& c : cases) {
    std::vector<StaveSigns> signs(c.times.size() + 1);
    signs[0].time = m68;  // a staff of the system before
    for (size_t k = 0; k < c.times.size(); ++k) {
      signs[k + 1].time = c.times[k];
      signs[k + 1].boxes.slot[8] = MakeRect16(100, 50, int16_t(100 + c.widths[k]), 90);
    }
    UniteMisreadMeters(signs, 1, int(signs.size()), 4);
    EXPECT_EQ(signs[0].time, m68) << c.name;
    for (size_t k = 0; k < c.times.size(); ++k) EXPECT_EQ(signs[k + 1].time, c.want[k]) << c.name << " staff " << k;
  }
}

}  // namespace
