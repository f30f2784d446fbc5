// Recognised pages written into scores: the engraved pages against their
// truth (systems, staves, barlines with their types, grand-staff bits), the
// barline pairing rules, and the driver's runs (multi-page, failed pages,
// cancel, geometry and part set-up).
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <sstream>

#include "engraved_truth.h"
#include "page_drawing.h"
#include "platform/core/progress.h"
#include "platform/core/questions.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/page/page_recognizer.h"
#include "recognition/page/score_writer.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/object_records.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"
#include "score/structure_tables.h"
#include "support/recording_questions.h"
#include "support/score_builder.h"

namespace fs = std::filesystem;
using pagetest::Json;

namespace {

// The shared shortfalls, and the pages whose written score alone falls short.
const std::map<std::string, std::string> kKnownShortfalls = [] {
  std::map<std::string, std::string> known = pagetest::kKnownShortfalls;
  known.emplace(
      "ragged-barlines.300dpi.scan-turned",
      "turned 1.2 degrees: the score is written from the levelled page, whose staves and barlines stand "
      "up to 25 pixels off the turned page's truth");
  return known;
}();

struct ScoreBarline {
  int x = 0;  // page column of the left edge
  int right = 0;
  int type = 0;
};

struct ScoreStaff {
  Rect16 rect;
  uint16_t joins = 0;
  std::vector<ScoreBarline> barlines;
};

using ScoreSystem = std::vector<ScoreStaff>;
using ScorePage = std::vector<ScoreSystem>;

// The pages of the score's first part, read through row 2.
std::vector<ScorePage> ReadScore(ScoreHeaderBuffer* header)
{
  ScopedCurrentScore current(header);
  ScoreBuffer* score = GetCurrentScore(header);
  std::vector<ScorePage> pages;
  const int row = 2;
  if (SeekPart(score, row, 0) != kLevelPart)
    return pages;
  for (int p = 0; SeekPage(score, row, p) == kLevelPage; ++p) {
    pages.emplace_back();
    for (int s = 0; SeekSystem(score, row, s) == kLevelSystem; ++s) {
      StaffList list(GetStaffList(score, row));
      pages.back().emplace_back();
      for (int t = 0; SeekStaff(score, row, t) == kLevelStaff; ++t) {
        ScoreStaff staff;
        staff.rect = StaffHeadView(CursorBlock(score, row, kLevelStaff)).Rect();
        staff.joins = list.Entry(t).Joins();
        for (uint8_t* rec = FirstObject(score, row); rec; rec = NextObject(score, row)) {
          if (GetObjectType(rec) != kKindBarl)
            continue;
          ConstBarlineRecordView bar(rec);
          staff.barlines.push_back(
              {staff.rect.left + bar.Rect().left, staff.rect.left + bar.Rect().right, bar.KindCode()});
        }
        pages.back().back().push_back(staff);
      }
      CloseStaff(score, row);
    }
  }
  return pages;
}

// glyph: the engraver's bar type; a repeat on both sides drawn thin,
// thick, thin is a double repeat.
int TruthType(const std::string& kind, const std::string& glyph)
{
  if (kind == "double")
    return kRecBarDouble;
  if (kind == "final")
    return kRecBarEnding;
  if (kind == "repeat-start")
    return kRecBarLeftRepeat;
  if (kind == "repeat-end")
    return kRecBarRightRepeat;
  if (kind == "repeat-both")
    return glyph == ":|.|:" ? kRecBarDoubleRepeat : kRecBarThickDotsBoth;
  return kRecBarSingle;
}

// Problems of one written page against its truth page.
// rotation: of the page in degrees. A system's barlines share one x in the
// score, so on a rotated page they may stand off the truth by the slant
// over the system's height.
std::vector<std::string> ComparePage(const ScorePage& page, const Json& truth, int dpi, double rotation)
{
  std::vector<std::string> problems;
  const Json& systems = truth["systems"];
  const Json& staves = truth["staves"];
  if (page.size() != systems.size()) {
    problems.push_back("systems " + std::to_string(page.size()) + " want " + std::to_string(systems.size()));
    return problems;
  }
  const int u = dpi >> 6;
  const double tol = std::max(2.0, 2 * dpi / 300.0) + 0.5;
  for (size_t s = 0; s < systems.size(); ++s) {
    const Json& members = systems[s]["staves"];
    if (page[s].size() != members.size()) {
      problems.push_back("system " + std::to_string(s) + " staves " + std::to_string(page[s].size()) +
                         " want " + std::to_string(members.size()));
      continue;
    }
    const Json& delimiters = systems[s]["delimiters"];
    const double slant = (page[s].back().rect.bottom - page[s].front().rect.top) *
                         std::abs(std::sin(rotation * 3.14159265358979 / 180));
    auto braced = [&](int upper) {
      for (size_t d = 0; d < delimiters.size(); ++d)
        if (delimiters[d]["type"].text == "brace" && delimiters[d]["staves"][0].Num() <= upper &&
            upper + 1 <= delimiters[d]["staves"][1].Num())
          return true;
      return false;
    };
    for (size_t i = 0; i < members.size(); ++i) {
      const int k = static_cast<int>(members[i].Num());
      const ScoreStaff& staff = page[s][i];
      const std::string name = "staff " + std::to_string(k);
      const bool next = braced(k), previous = braced(k - 1);
      const uint16_t want =
          uint16_t((next || previous ? kGrandStaffMember : 0) | (next && !previous ? kGrandStaffFirst : 0) |
                   (previous && !next ? kGrandStaffLast : 0));
      if ((staff.joins & 0x0f00) != want)
        problems.push_back(name + " grand-staff bits " + std::to_string(staff.joins & 0x0f00) + " want " +
                           std::to_string(want));
      const Json& lines = staves[static_cast<size_t>(k)]["lines"];
      if (std::abs(staff.rect.top - lines[0][1].Num()) > tol ||
          std::abs(staff.rect.bottom - lines[4][1].Num()) > tol)
        problems.push_back(name + " rows " + std::to_string(staff.rect.top) + ".." +
                           std::to_string(staff.rect.bottom));
      // The start line of a joined system is not among the truth's barlines.
      std::vector<ScoreBarline> bars;
      for (const ScoreBarline& b : staff.barlines)
        if (b.x >= staff.rect.left + 4 * u)
          bars.push_back(b);
      const Json& tb = staves[static_cast<size_t>(k)]["barlines"];
      if (bars.size() != tb.size()) {
        std::ostringstream o;
        o << name << " barlines " << bars.size() << " want " << tb.size() << " (found";
        for (const auto& b : bars) o << " " << b.x << "/" << b.type;
        o << ")";
        problems.push_back(o.str());
        continue;
      }
      for (size_t j = 0; j < tb.size(); ++j) {
        const Json& strokes = tb[j]["strokes"];
        const double left = strokes[0][0].Num() + 0.5;
        const double right = strokes[strokes.size() - 1][0].Num() + strokes[strokes.size() - 1][1].Num();
        if (std::abs(bars[j].x - left) > tol + 2 * u + slant &&
            std::abs(bars[j].right - right) > tol + 2 * u + slant)
          problems.push_back(name + " barline " + std::to_string(j) + " at " + std::to_string(bars[j].x) +
                             " want " + std::to_string(left));
        if (bars[j].type != TruthType(tb[j]["kind"].text, tb[j]["glyph"].text))
          problems.push_back(name + " barline " + std::to_string(j) + " type " +
                             std::to_string(bars[j].type) + " want " + tb[j]["kind"].text);
      }
    }
  }
  return problems;
}

RecognitionJob JobOf(const fs::path& image, int pages)
{
  RecognitionJob job;
  job.partName = image.filename().string();
  for (int p = 1; p <= pages; ++p) job.pages.push_back({image, p});
  return job;
}

class EngravedScores : public ::testing::TestWithParam<fs::path> {};

// Each engraved file recognised as one job: one score whose pages hold the
// truth's systems, staves, barlines and grand-staff bits.
TEST_P(EngravedScores, WrittenScoreMatchesTheTruth)
{
  Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(GetParam(), truth)) << GetParam();
  const std::string stem = pagetest::Stem(GetParam());
  const fs::path image = GetParam().parent_path() / truth["image"].text;
  const int dpi = static_cast<int>(truth["dpi"].Num());
  const Json& pages = truth["pages"];
  kvtest::QuestionsRecorder questions;
  questions.answers.assign(pages.size(), kv::MessageAnswer::Ok);

  RecognitionResult result = RecognizePagesIntoNewScore(JobOf(image, static_cast<int>(pages.size())));
  int withStaves = 0;
  for (size_t p = 0; p < pages.size(); ++p) withStaves += pages[p]["staves"].size() > 0;
  if (withStaves == 0) {
    EXPECT_EQ(result.status, RecognitionStatus::Failed);
    EXPECT_EQ(result.header, nullptr);
    EXPECT_EQ(questions.shown.size(), pages.size()) << "one failure box per page";
    return;
  }
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  const std::vector<ScorePage> score = ReadScore(result.header.get());
  std::vector<std::string> problems;
  if (static_cast<int>(score.size()) != withStaves || result.pages != withStaves)
    problems.push_back("pages " + std::to_string(score.size()) + " want " + std::to_string(withStaves));
  size_t written = 0;
  for (size_t p = 0; p < pages.size() && written < score.size(); ++p) {
    if (pages[p]["staves"].size() == 0)
      continue;
    for (const std::string& s : ComparePage(score[written++], pages[p], dpi, truth["rotation_deg"].Num()))
      problems.push_back("page " + std::to_string(p + 1) + ": " + s);
  }
  std::string report;
  for (const auto& s : problems) report += "  " + s + "\n";
  const auto shortfall = kKnownShortfalls.find(stem);
  if (shortfall != kKnownShortfalls.end()) {
    EXPECT_FALSE(problems.empty()) << stem << " now matches its truth";
    std::cout << stem << " (known shortfall)\n" << report;
    return;
  }
  EXPECT_TRUE(problems.empty()) << stem << ":\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedScores, ::testing::ValuesIn(pagetest::TruthFiles()),
                         pagetest::TruthTestName);

}  // namespace

namespace {

BarlineEntry Line(int x, int width, int kind)
{
  return BarlineEntry{int16_t(x), 100, int16_t(x + width), 180, int16_t(kind)};
}

// Two close lines at U = 4: their type, or 0 for two single barlines.
TEST(BarlinePairs, TypesFollowWidthsAndDots)
{
  const int thin = kBarThin, thick = kBarThick, dots = kBarRepeatDots;
  struct Case {
    int kindA, kindB, gap, type;
  } cases[] = {
      {thin, thick, 10, kRecBarEnding},
      {thin | dots, thick, 10, kRecBarRightRepeat},
      {thick, thin, 10, kRecBarDouble},
      {thick, thin | dots, 10, kRecBarLeftRepeat},
      {thin, thin, 16, kRecBarDouble},  // 4U apart
      {thin, thin, 20, 0},              // 5U apart: two barlines
      {thin | dots, thin | dots, 20, kRecBarThinRepeats},
      {thick, thick, 14, kRecBarDouble},
      {thick, thick | dots, 14, kRecBarThickDotsAfter},
      {thick | dots, thick, 14, kRecBarThickDotsBefore},
      {thick | dots, thick | dots, 14, kRecBarThickDotsBoth},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PairBarlineType(Line(500, 3, c.kindA), Line(500 + c.gap, 3, c.kindB), 4), c.type)
        << c.kindA << "/" << c.kindB << " gap " << c.gap;
}

TEST(BarlinePairs, RepeatSidesOfTheTypes)
{
  EXPECT_EQ(BarlineRepeatSides(kRecBarSingle), 0);
  EXPECT_EQ(BarlineRepeatSides(kRecBarLeftRepeat), 2);
  EXPECT_EQ(BarlineRepeatSides(kRecBarRightRepeat), 1);
  EXPECT_EQ(BarlineRepeatSides(kRecBarDoubleRepeat), 3);
  EXPECT_EQ(BarlineRepeatSides(kRecBarThickDotsBefore), 1);
}

// Flags B, D and E of a stave become the three fields of its bracket word.
TEST(StaffBracketWord, FirstMiddleAndLastOfEachGroup)
{
  StaveRecord r{};
  r.flagsE = kGroupNext;
  EXPECT_EQ(StaveBracketWord(r), kGrandStaffMember | kGrandStaffFirst);
  r.flagsE = kGroupPrevious;
  EXPECT_EQ(StaveBracketWord(r), kGrandStaffMember | kGrandStaffLast);
  r.flagsE = 0;
  r.flagsD = kBracketNext | kBracketPrevious;
  r.flagsB = kPairUpper;
  EXPECT_EQ(StaveBracketWord(r), kBraceMember | kBarGroupMember | kBarGroupFirst);
}

// A sample with one stray outer line is mended; two stray spaces remove the
// stave, its barline list and its joins with it.
TEST(StaveRepair, OneStraySpaceMendedTwoRemoveTheStave)
{
  PageContext ctx;
  ctx.SetResolution(300);
  StaveTable& st = ctx.staveTable;
  st.count = 3;
  for (int k = 0; k < 3; ++k) {
    StaveRecord& r = st.records[size_t(k)];
    r.sampleCount = 2;
    for (int s = 0; s < 2; ++s) {
      r.samples[s].x = 100 + 1000 * s;
      for (int l = 0; l < 5; ++l) r.samples[s].y[l] = 300 * (k + 1) + 20 * l;
    }
    ctx.barlineTable.block[size_t(k)].Next() = int16_t(k + 2);
  }
  st.records[0].flagsA = kJoinedBelow;
  st.records[1].flagsA = kJoinedAbove;
  st.records[0].samples[1].y[4] = 420;  // 40 below line 4 instead of 20
  st.records[1].samples[0].y[2] = 660;  // line 2 off: two stray spaces
  EXPECT_EQ(RepairStaveSamples(ctx), 2);
  EXPECT_EQ(st.records[0].samples[1].y[4], 380);
  EXPECT_EQ(st.records[1].samples[0].y[0], 900);
  EXPECT_EQ(ctx.barlineTable.block[1].Next(), 4);
  EXPECT_FALSE(st.records[0].JoinedBelow());
}

TEST(PageDriver, ResolutionAndProgressText)
{
  EXPECT_EQ(DpiFromPixelsPerMetre(11811), 300);
  EXPECT_EQ(DpiFromPixelsPerMetre(0), 300);
  EXPECT_EQ(RecognitionProgressText("C:\\scans\\song.tif", 1),
            "Recognition of file: \nsong.tif\nPlease wait...");
  EXPECT_EQ(RecognitionProgressText("/scans/song.tif", 2),
            "Recognition of file: \nsong.tif, p.2\nPlease wait...");
  EXPECT_EQ(RecognitionProgressText("song.tif", 1), "Recognition of file: \nsong.tif\nPlease wait...");
}

fs::path PagesImage(const std::string& name)
{
  return kvtest::FixturePath("pages") / name;
}

// A progress display whose Cancel is pressed at the n-th pump.
class CancellingDisplay : public kv::ProgressDisplay {
 public:
  explicit CancellingDisplay(int at) : m_at(at) {}
  bool Pump() override { return ++pumps < m_at; }
  int pumps = 0;

 private:
  int m_at;
};

// Three pages with a blank one between: the failure box is answered OK, the
// score holds the two recognised pages of one part, each as large as the
// largest page, with the part set up from its widest system.
TEST(PageDriver, MultiPageRunBuildsOneScoreAndSkipsAFailedPage)
{
  kvtest::QuestionsRecorder questions;
  questions.answers.push_back(kv::MessageAnswer::Ok);
  RecognitionJob job;
  job.partName = "Suite";
  job.pages = {{PagesImage("piano-arpeggios.300dpi.tif"), 1},
               {PagesImage("no-staff.300dpi.tif"), 1},
               {PagesImage("narrow-staff.300dpi.tif"), 1}};
  RecognitionResult result = RecognizePagesIntoNewScore(job);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  EXPECT_EQ(result.pages, 2);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text,
            "No staves were found on no-staff.300dpi.tif.\nA blank page or a page of text holds no music to "
            "recognise.");
  EXPECT_EQ(questions.shown[0].caption, "WARNING");
  const std::vector<ScorePage> pages = ReadScore(result.header.get());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), 3u);
  EXPECT_EQ(pages[0][0].size(), 2u);

  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  EXPECT_EQ(GetPartCount(score), 1);
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  EXPECT_STREQ(GetPartName(score, 2), "Suite");
  StaffList defaults(GetStaffList(score, 2));
  ASSERT_EQ(defaults.Count(), 2);
  EXPECT_EQ(defaults.Entry(0).VoiceInstrument(0), 0);  // PianoR
  EXPECT_EQ(defaults.Entry(1).VoiceInstrument(0), 1);  // PianoL
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(SeekPage(score, 2, p), kLevelPage);
    LevelDescriptor d(GetEffectiveDescriptor(score, 2));
    EXPECT_EQ(d.Word(LevelDescriptor::kWidth), 2550);
    EXPECT_EQ(d.Word(LevelDescriptor::kHeight), 3300);
    EXPECT_EQ(d.Word(LevelDescriptor::kResolution), 300);
  }
}

// Pages in the order recognised, by image page count of the score.
int ScorePages(const RecognitionResult& result)
{
  if (!result.header)
    return 0;
  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  return SeekPart(score, 2, 0) == kLevelPart ? GetPageCount(score, 2) : 0;
}

// Cancel in the failure box or in the progress display keeps the pages
// recognised before it, in a part set up as after a whole run; a cancel
// before any page was recognised leaves no score.
TEST(PageDriver, CancelKeepsThePagesRecognisedBefore)
{
  {
    kvtest::QuestionsRecorder questions;
    questions.answers.push_back(kv::MessageAnswer::Cancel);
    RecognitionJob job;
    job.pages = {{PagesImage("piano-arpeggios.300dpi.tif"), 1},
                 {PagesImage("no-staff.300dpi.tif"), 1},
                 {PagesImage("narrow-staff.300dpi.tif"), 1}};
    RecognitionResult result = RecognizePagesIntoNewScore(job);
    EXPECT_EQ(result.status, RecognitionStatus::Cancelled);
    EXPECT_EQ(result.pages, 1);
    ASSERT_EQ(ScorePages(result), 1);
    ScopedCurrentScore current(result.header.get());
    ScoreBuffer* score = GetCurrentScore(result.header.get());
    ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
    EXPECT_EQ(StaffList(GetStaffList(score, 2)).Count(), 2);  // set up from its systems
  }
  // Pump 1 is the first page's text, before any page; pumps 3 and 6 fall
  // after the first page.
  for (const auto& [at, pages] : {std::pair{1, 0}, {3, 1}, {6, 1}}) {
    kv::ResetProgressState();
    CancellingDisplay display(at);
    kv::ScopedProgressDisplay scope(display);
    kvtest::QuestionsRecorder questions;
    RecognitionJob job;
    job.pages = {{PagesImage("piano-arpeggios.300dpi.tif"), 1}, {PagesImage("narrow-staff.300dpi.tif"), 1}};
    RecognitionResult result = RecognizePagesIntoNewScore(job);
    EXPECT_EQ(result.status, RecognitionStatus::Cancelled) << "cancel at pump " << at;
    EXPECT_EQ(result.pages, pages) << "cancel at pump " << at;
    EXPECT_EQ(ScorePages(result), pages) << "cancel at pump " << at;
    EXPECT_TRUE(questions.shown.empty());
    EXPECT_FALSE(kv::CurrentProgressState().shown);
  }
  kv::ResetProgressState();
}

// A stage that fails on the n-th page it sees (counting from 1).
class FailingSymbolStage : public RecognitionStageServices {
 public:
  explicit FailingSymbolStage(int failAt) : m_failAt(failAt) {}
  bool HasSymbolStage() const override { return true; }
  int RecognizeSymbols(PageContext&, ScoreBuffer*) override { return ++seen == m_failAt ? 0 : 1; }
  void PageDropped() override { ++dropped; }
  int seen = 0, dropped = 0;

 private:
  int m_failAt;
};

// A page whose symbols fail is removed, the failure box asks, and OK goes
// on with the next page; the pages are as large as the job's largest page,
// the failed one included.
TEST(PageDriver, APageWhoseSymbolsFailIsDroppedAndTheRunGoesOn)
{
  FailingSymbolStage stage(2);
  ScopedRecognitionStageServices scope(stage);
  kvtest::QuestionsRecorder questions;
  questions.answers.push_back(kv::MessageAnswer::Ok);
  RecognitionJob job;
  job.partName = "Suite";
  job.pageWidth = 8.5;
  job.pageHeight = 14.0;
  job.pages = {{PagesImage("piano-arpeggios.300dpi.tif"), 1},
               {PagesImage("narrow-staff.300dpi.tif"), 1},
               {PagesImage("narrow-staff.300dpi.tif"), 1}};
  RecognitionResult result = RecognizePagesIntoNewScore(job);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  EXPECT_EQ(result.pages, 2);
  EXPECT_EQ(stage.seen, 3);
  EXPECT_EQ(stage.dropped, 1);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].caption, "WARNING");
  EXPECT_EQ(questions.shown[0].text, "Recognition failed for this page (narrow-staff.300dpi.tif).");
  const std::vector<ScorePage> pages = ReadScore(result.header.get());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), 3u);  // piano-arpeggios
  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(SeekPage(score, 2, p), kLevelPage);
    EXPECT_EQ(LevelDescriptor(GetEffectiveDescriptor(score, 2)).Word(LevelDescriptor::kHeight), 4200);
  }
}

// A second job into the score of the first adds one part after the
// current one and keeps the score's title; a job that fails or is cancelled
// leaves the score byte for byte as it was.
TEST(PageDriver, RecognitionIntoAScoreAddsAPartOrLeavesItAsItWas)
{
  kvtest::QuestionsRecorder questions;
  RecognitionJob first;
  first.partName = "Piano";
  first.pages = {{PagesImage("piano-arpeggios.300dpi.tif"), 1}};
  RecognitionResult made = RecognizePagesIntoNewScore(first);
  ASSERT_EQ(made.status, RecognitionStatus::Done);
  ScoreHeaderBuffer* header = made.header.get();
  ScoreBuffer* score = GetCurrentScore(header);
  ScoreView(score).SetTitle("Kept");
  const std::vector<ScorePage> before = ReadScore(header);

  auto parts = [&] {
    ScopedCurrentScore current(header);
    return GetPartCount(score);
  };
  auto partName = [&](int i) {
    ScopedCurrentScore current(header);
    SeekPart(score, 2, i);
    return std::string(GetPartName(score, 2));
  };
  // Cancelled in the failure box, in the progress display, or nothing found.
  questions.answers.push_back(kv::MessageAnswer::Cancel);
  RecognitionJob failing;
  failing.partName = "Blank";
  failing.pages = {{PagesImage("no-staff.300dpi.tif"), 1}, {PagesImage("narrow-staff.300dpi.tif"), 1}};
  EXPECT_EQ(RecognizePagesIntoScore(header, failing).status, RecognitionStatus::Cancelled);
  {
    kv::ResetProgressState();
    CancellingDisplay display(1);
    kv::ScopedProgressDisplay scope(display);
    RecognitionJob job;
    job.pages = {{PagesImage("narrow-staff.300dpi.tif"), 1}};
    EXPECT_EQ(RecognizePagesIntoScore(header, job).status, RecognitionStatus::Cancelled);
    kv::ResetProgressState();
  }
  questions.answers.push_back(kv::MessageAnswer::Ok);
  failing.pages = {{PagesImage("no-staff.300dpi.tif"), 1}};
  EXPECT_EQ(RecognizePagesIntoScore(header, failing).status, RecognitionStatus::Failed);
  EXPECT_EQ(parts(), 1);
  EXPECT_EQ(ReadScore(header).size(), before.size());

  RecognitionJob second;
  second.partName = "Solo";
  second.pages = {{PagesImage("narrow-staff.300dpi.tif"), 1}};
  const RecognitionResult added = RecognizePagesIntoScore(header, second);
  ASSERT_EQ(added.status, RecognitionStatus::Done) << added.message;
  EXPECT_EQ(added.pages, 1);
  EXPECT_EQ(added.header, nullptr);
  ASSERT_EQ(parts(), 2);
  EXPECT_EQ(partName(0), "Piano");
  EXPECT_EQ(partName(1), "Solo");
  EXPECT_EQ(ScoreView(score).Title(), "Kept");
  {
    // A cancel after a page keeps the new part with that page.
    kv::ResetProgressState();
    CancellingDisplay display(3);
    kv::ScopedProgressDisplay scope(display);
    RecognitionJob job;
    job.partName = "Cut short";
    job.pages = {{PagesImage("narrow-staff.300dpi.tif"), 1}, {PagesImage("narrow-staff.300dpi.tif"), 1}};
    const RecognitionResult cut = RecognizePagesIntoScore(header, job);
    EXPECT_EQ(cut.status, RecognitionStatus::Cancelled);
    EXPECT_EQ(cut.pages, 1);
    kv::ResetProgressState();
    ASSERT_EQ(parts(), 3);
    EXPECT_EQ(partName(2), "Cut short");
  }
  // The first part is untouched.
  const std::vector<ScorePage> after = ReadScore(header);
  ASSERT_EQ(after.size(), before.size());
  for (size_t p = 0; p < before.size(); ++p) {
    ASSERT_EQ(after[p].size(), before[p].size());
    for (size_t s = 0; s < before[p].size(); ++s)
      for (size_t t = 0; t < before[p][s].size(); ++t) EXPECT_EQ(after[p][s][t].rect, before[p][s][t].rect);
  }
}

// A page enlarged to the job's largest: 8.5 x 11 inches in an 8.5 x 14 job
// at 300 dpi becomes 4200 pixels high, its content 450 pixels lower.
TEST(PageDriver, MergedGeometryCentresThePage)
{
  kvtest::QuestionsRecorder questions;
  RecognitionJob job;
  job.pages = {{PagesImage("narrow-staff.300dpi.tif"), 1}};
  RecognitionResult result = RecognizePagesIntoNewScore(job);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  ASSERT_EQ(SeekPart(score, 0, 0), kLevelPart);
  ASSERT_EQ(SeekPage(score, 0, 0), kLevelPage);
  LevelDescriptor d(GetLevelDescriptor(score, 0));
  const int top = d.Word(LevelDescriptor::kTopMargin), bottom = d.Word(LevelDescriptor::kBottomMargin);
  ASSERT_EQ(SeekSystem(score, 0, 0), kLevelSystem);
  ASSERT_EQ(SeekStaff(score, 0, 0), kLevelStaff);
  const Rect16 before = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
  ClosePage(score, 0);
  ASSERT_EQ(SeekPage(score, 0, 0), kLevelPage);
  MergePageGeometry(score, 8.5, 14.0, 3, 1);
  EXPECT_EQ(d.Word(LevelDescriptor::kHeight), 4200);
  EXPECT_EQ(d.Word(LevelDescriptor::kWidth), 2550);
  EXPECT_EQ(d.Word(LevelDescriptor::kTopMargin), top + 450);
  EXPECT_EQ(d.Word(LevelDescriptor::kBottomMargin), bottom + 450);
  EXPECT_EQ(d.Word(LevelDescriptor::kPaperSize), 3);
  ASSERT_EQ(SeekSystem(score, 0, 0), kLevelSystem);
  ASSERT_EQ(SeekStaff(score, 0, 0), kLevelStaff);
  EXPECT_EQ(StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect().top, before.top + 450);
}

}  // namespace

namespace {

// The part's default staff list from its widest system, with the
// instruments by staff count; narrower systems take the bottom slots.
TEST(RecognizedPart, SlotsAndInstrumentsByStaffCount)
{
  struct Case {
    std::vector<int> systems;  // staves per system
    std::vector<int> instruments;
  } cases[] = {
      {{1}, {9}},
      {{3, 2}, {21, 0, 1}},
      {{5, 5}, {0, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    kvtest::ScoreBuilder b;
    b.Part().Page();
    for (int staves : c.systems) {
      b.System();
      for (int t = 0; t < staves; ++t)
        b.Staff(Rect16{150, int16_t(100 + 200 * t), 2400, int16_t(140 + 200 * t)});
    }
    ScopedCurrentScore current(b.Header());
    ScoreBuffer* score = b.Score();
    ASSERT_EQ(SeekPart(score, 0, 0), kLevelPart);
    SetupRecognizedPart(score, 0, 8);
    StaffList defaults(GetStaffList(score, 0));
    const int n = static_cast<int>(c.instruments.size());
    ASSERT_EQ(defaults.Count(), n);
    for (int k = 0; k < n; ++k)
      EXPECT_EQ(defaults.Entry(k).VoiceInstrument(0), c.instruments[size_t(k)]) << n << " slot " << k;
    EXPECT_EQ(PartView(CursorBlock(score, 0, kLevelPart)).Flags(2), n == 1 ? 1 : 0);
    // The last system's staves stand in the bottom slots.
    ASSERT_EQ(SeekPage(score, 0, 0), kLevelPage);
    ASSERT_EQ(SeekSystem(score, 0, int(c.systems.size()) - 1), kLevelSystem);
    StaffList last(GetStaffList(score, 0));
    const int staves = c.systems.back();
    for (int i = 0; i < staves; ++i) EXPECT_EQ(last.Entry(i).PartNumber(), n - staves + i);
  }
}

}  // namespace
