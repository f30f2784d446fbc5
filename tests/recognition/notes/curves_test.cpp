// Ties, slurs and hairpins recognised from the engraved pages that have
// them, against LilyPond's own (the truth file's "ties", "slurs" and
// "hairpins" of each staff); a tie written into the score joins its notes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "platform/core/bytes.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "recognition/notes/hairpins.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/engraved_truth.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "tests/recognition/notes/note_scoring.h"

namespace fs = std::filesystem;

namespace {

struct FoundCurve {
  int staff = 0;  // page order
  Rect16 box{};   // page pixels
  int value = 0;  // a hairpin's subtype
};

// The curve records of one kind (the start records) of every staff, in page
// order. For ties also the end records whose start is not on their staff:
// the second halves of ties across a system break, drawn apart.
std::vector<FoundCurve> ScoreCurves(ScoreBuffer* score, int kind)
{
  std::vector<FoundCurve> out;
  notetest::ForEachStaff(score, [&](int, int, int staff, const StaffRecords& r) {
    const Rect16 s = r.StaffRect();
    std::vector<uint16_t> started;
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindTieb)
        started.push_back(kv::LoadU16LE(r.At(off), chord::kTieId));
    auto secondHalf = [&](int off) {
      return kind == kKindTieb && r.KindAt(off) == kKindTieEnd &&
             std::find(started.begin(), started.end(), kv::LoadU16LE(r.At(off), chord::kTieId)) ==
                 started.end();
    };
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kind || secondHalf(off)) {
        const uint8_t* record = r.At(off);
        const Rect16 b = ConstRecordHeadView(record).Rect();
        out.push_back({staff, MakeRect16(b.left + s.left, b.top + s.top, b.right + s.left, b.bottom + s.top),
                       record[18]});
      }
  });
  return out;
}

struct CurveScore {
  int truth = 0, found = 0, matched = 0;
};

// A found curve matches a truth curve of its staff when each box holds the
// other's centre (hairpins: and the same direction).
CurveScore MatchCurves(const pagetest::Json& staves, const char* key, const std::vector<FoundCurve>& found,
                       bool hairpins)
{
  CurveScore score;
  score.found = int(found.size());
  std::vector<bool> used(found.size(), false);
  for (size_t k = 0; k < staves.size(); ++k) {
    const pagetest::Json& list = staves[k][key];
    for (size_t i = 0; i < list.size(); ++i) {
      ++score.truth;
      const double cx = list[i][0].Num(), cy = list[i][1].Num(), w = list[i][2].Num(), h = list[i][3].Num();
      const int dir = int(list[i][4].Num());
      for (size_t f = 0; f < found.size(); ++f) {
        const Rect16& b = found[f].box;
        const bool holds = cx >= b.left && cx <= b.right && cy >= b.top - 4 && cy <= b.bottom + 4 &&
                           std::abs((b.left + b.right) / 2.0 - cx) <= w / 2 &&
                           std::abs((b.top + b.bottom) / 2.0 - cy) <= h / 2 + 4;
        const bool sameKind = !hairpins || (dir > 0) == (found[f].value == kHairpinCrescendo);
        if (!used[f] && found[f].staff == int(k) && holds && sameKind) {
          used[f] = true;
          ++score.matched;
          break;
        }
      }
    }
  }
  return score;
}

// Known results per page: ties, slurs and hairpins matched and found.
struct Known {
  CurveScore ties, slurs, hairpins;
};
const std::map<std::string, Known> kKnownCurves = {
    {"slurs-and-breaks.400dpi", {{6, 6, 6}, {8, 8, 8}, {4, 4, 4}}},
    {"voices-and-ties.300dpi", {{4, 4, 4}, {1, 1, 1}, {2, 2, 2}}},
    {"chord-diagrams.300dpi", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {"satb-chorale.150dpi", {{0, 0, 0}, {7, 6, 6}, {0, 0, 0}}},
    {"satb-chorale.300dpi", {{0, 0, 0}, {7, 7, 7}, {0, 0, 0}}},
    {"satb-chorale.300dpi.rot-m1_0", {{0, 0, 0}, {7, 7, 7}, {0, 0, 0}}},
    {"satb-chorale.300dpi.rot-p0_5", {{0, 0, 0}, {7, 7, 7}, {0, 0, 0}}},
    {"satb-chorale.400dpi", {{0, 0, 0}, {7, 7, 7}, {0, 0, 0}}},
    {"slurs-and-breaks.150dpi", {{6, 6, 6}, {8, 6, 6}, {4, 4, 4}}},
    {"slurs-and-breaks.300dpi", {{6, 6, 6}, {8, 8, 8}, {4, 4, 4}}},
    {"stem-end-slurs.300dpi", {{0, 0, 0}, {20, 20, 20}, {0, 0, 0}}},
    {"long-slurs.300dpi", {{0, 0, 0}, {6, 6, 6}, {0, 0, 0}}},
    // Each slur cut across its middle by one to four white columns on the
    // worn page: traced whole across the gap.
    {"broken-slurs.300dpi", {{0, 0, 0}, {15, 15, 15}, {0, 0, 0}}},
    {"broken-slurs.300dpi.degraded", {{0, 0, 0}, {15, 15, 15}, {0, 0, 0}}},
    {"long-slurs.300dpi.noise", {{0, 0, 0}, {6, 6, 6}, {0, 0, 0}}},
    {"stem-end-slurs.300dpi.noise", {{0, 0, 0}, {20, 20, 20}, {0, 0, 0}}},
    // Slurs that start on tied chords, over the tie and past its end.
    {"close-chord-ties.300dpi", {{25, 21, 21}, {16, 16, 16}, {0, 0, 0}}},
    {"same-pitch-slurs.300dpi", {{8, 8, 8}, {16, 16, 16}, {0, 0, 0}}},
    {"close-chord-ties.300dpi.noise", {{25, 21, 21}, {16, 16, 16}, {0, 0, 0}}},
    {"same-pitch-slurs.300dpi.noise", {{8, 9, 8}, {16, 15, 15}, {0, 0, 0}}},
    // Slurs from grace chords to their main notes, or over their group.
    {"grace-stems.300dpi", {{0, 0, 0}, {14, 14, 14}, {0, 0, 0}}},
    {"grace-stems.300dpi.noise", {{0, 0, 0}, {14, 14, 14}, {0, 0, 0}}},
    {"grace-groups.300dpi", {{0, 0, 0}, {5, 5, 5}, {0, 0, 0}}},
    {"grace-groups.300dpi.noise", {{0, 0, 0}, {5, 5, 5}, {0, 0, 0}}},
    {"tuplets-and-graces.300dpi", {{0, 0, 0}, {4, 3, 3}, {0, 0, 0}}},
    // Short slurs between close chords that start clear of a stem or end
    // over the next chord's head: above the upper voice and below the lower.
    {"choir-lyrics.300dpi", {{0, 0, 0}, {4, 4, 4}, {0, 0, 0}}},
    {"choir-lyrics.300dpi.noise", {{0, 0, 0}, {4, 4, 4}, {0, 0, 0}}},
    {"blurred-accidentals.300dpi", {{0, 0, 0}, {7, 5, 5}, {0, 0, 0}}},
    {"blurred-accidentals.300dpi.scan-dark", {{0, 0, 0}, {7, 5, 5}, {0, 0, 0}}},
    {"blurred-accidentals.300dpi.scan-light", {{0, 0, 0}, {7, 5, 5}, {0, 0, 0}}},
    {"cadenza-upbeat.300dpi", {{0, 0, 0}, {2, 2, 2}, {0, 0, 0}}},
    {"repeat-split-rests.300dpi", {{0, 0, 0}, {6, 6, 6}, {0, 0, 0}}},
    {"repeat-split-rests.300dpi.noise", {{0, 0, 0}, {6, 6, 6}, {0, 0, 0}}},
    // Pages whose music has no slurs: a hollow head's rim or a beam's edge
    // is no short slur, nor is ink among two beamed stems. Known false: arcs
    // along the beams of the 600 dpi scales and quartet and of the 150 dpi
    // double beams, and one on the worn repeat dots.
    {"long-rests-and-marks.300dpi", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {"single-staff-scales.600dpi", {{0, 0, 0}, {0, 11, 0}, {0, 0, 0}}},
    {"piano-arpeggios.300dpi.rot-m1_0", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {"dots-before-repeats.300dpi.degraded", {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
    {"string-quartet.600dpi", {{0, 0, 0}, {0, 3, 0}, {0, 0, 0}}},
    {"shared-head-runs.300dpi.degraded", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    {"thin-double-beams.150dpi", {{0, 0, 0}, {0, 5, 0}, {0, 0, 0}}},
    {"key-time-changes.150dpi", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    // Ties of chords with heads on ledger lines, and of two-voice chords.
    // On the thick-lined ledger pages the tie under a flagged stem-down
    // chord's lowest head runs into a staff line (past the flag's tip, or
    // touching the line under it): found through the line's ink. A second
    // half at a staff's start that passes over or under the accidentals
    // before its head is traced there; the extra ties found on the
    // two-voice page are mostly second halves that the accidentals hide,
    // boxed in the gap before the head, right of the truth's stub.
    {"ledger-head-ties.300dpi", {{33, 33, 33}, {8, 8, 8}, {0, 0, 0}}},
    {"ledger-head-ties.300dpi.noise", {{33, 33, 33}, {8, 8, 8}, {0, 0, 0}}},
    {"two-voice-chord-ties.300dpi", {{65, 64, 58}, {0, 0, 0}, {0, 0, 0}}},
};

class EngravedCurves : public ::testing::TestWithParam<fs::path> {};

TEST_P(EngravedCurves, TiesSlursAndHairpinsAsKnown)
{
  const std::string stem = pagetest::Stem(GetParam());
  const auto known = kKnownCurves.find(stem);
  ASSERT_NE(known, kKnownCurves.end());
  pagetest::Json truth;
  ASSERT_TRUE(pagetest::LoadTruth(GetParam(), truth));
  RecognitionResult result;
  std::string error;
  ASSERT_TRUE(RecognizeFilesIntoScore({GetParam().parent_path() / truth["image"].text}, result, error)) << error;
  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  const pagetest::Json& staves = truth["pages"][0]["staves"];
  const CurveScore got[3] = {MatchCurves(staves, "ties", ScoreCurves(score, kKindTieb), false),
                             MatchCurves(staves, "slurs", ScoreCurves(score, kKindSlur), false),
                             MatchCurves(staves, "hairpins", ScoreCurves(score, kKindDyna), true)};
  const CurveScore want[3] = {known->second.ties, known->second.slurs, known->second.hairpins};
  const char* names[3] = {"ties", "slurs", "hairpins"};
  for (int i = 0; i < 3; ++i) {
    std::cout << stem << " " << names[i] << ": " << got[i].matched << " of " << got[i].truth << " matched, "
              << got[i].found << " found\n";
    EXPECT_EQ(got[i].truth, want[i].truth) << names[i];
    EXPECT_EQ(got[i].matched, want[i].matched) << names[i] << ": raise or lower the known entry";
    EXPECT_EQ(got[i].found, want[i].found) << names[i];
  }
}

// The pages whose pieces have ties, slurs or hairpins.
std::vector<fs::path> CurvePages()
{
  std::vector<fs::path> pages;
  for (const fs::path& file : pagetest::TruthFiles())
    if (kKnownCurves.count(pagetest::Stem(file)))
      pages.push_back(file);
  return pages;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EngravedCurves, ::testing::ValuesIn(CurvePages()), pagetest::TruthTestName);

// The truth slurs of a page whose found slur on their staff reaches both
// their ends: its left and right within a staff space of theirs.
int SlursToTheirEnds(const pagetest::Json& staves, const std::vector<FoundCurve>& found)
{
  int reached = 0;
  for (size_t k = 0; k < staves.size(); ++k) {
    const pagetest::Json& lines = staves[k]["lines"];
    const double space = (lines[4][1].Num() - lines[0][1].Num()) / 4;
    const pagetest::Json& list = staves[k]["slurs"];
    for (size_t i = 0; i < list.size(); ++i) {
      const double left = list[i][0].Num() - list[i][2].Num() / 2, right = list[i][0].Num() + list[i][2].Num() / 2;
      reached += std::any_of(found.begin(), found.end(), [&](const FoundCurve& f) {
        return f.staff == int(k) && std::abs(f.box.left - left) <= space && std::abs(f.box.right - right) <= space;
      });
    }
  }
  return reached;
}

// stem-end-slurs: slurs whose ends stand at stem ends over stem-up notes
// and beams, under stem-down notes, and at rests. A slur from or to a rest
// is found from its first (or to its last) chord, then carried along its
// ink to the rest. Known short: a slur from a rest that touches the next
// head as it passes over it (the bass of bar 6) starts at that head, and
// on the noisy page one whose ink a speck of noise cuts.
TEST(SlurEnds, SlursFromRestsAndStemEndsReachTheirEnds)
{
  const std::map<std::string, int> known = {{"stem-end-slurs.300dpi", 19}, {"stem-end-slurs.300dpi.noise", 18}};
  for (const auto& [stem, want] : known) {
    const fs::path file = kvtest::FixturePath("pages") / (stem + ".truth.json");
    pagetest::Json truth;
    ASSERT_TRUE(pagetest::LoadTruth(file, truth)) << stem;
    RecognitionResult result;
    std::string error;
    ASSERT_TRUE(RecognizeFilesIntoScore({file.parent_path() / truth["image"].text}, result, error)) << error;
    ScopedCurrentScore current(result.header.get());
    const pagetest::Json& staves = truth["pages"][0]["staves"];
    ASSERT_EQ(staves.size(), 6u);
    EXPECT_EQ(SlursToTheirEnds(staves, ScoreCurves(GetCurrentScore(result.header.get()), kKindSlur)), want) << stem;
  }
}

// No slur ends inside a barline, clef, key or time signature, or within an
// eighth of the staff's height of one: the halves of slurs across system
// breaks start past the leading signs, the others at their chords.
TEST(SlurEnds, NoSlurEndsInsideABarlineOrASignature)
{
  for (const char* stem : {"slurs-and-breaks.300dpi", "long-slurs.300dpi", "stem-end-slurs.300dpi"}) {
    RecognitionResult result;
    std::string error;
    ASSERT_TRUE(
        RecognizeFilesIntoScore({kvtest::FixturePath("pages") / (std::string(stem) + ".tif")}, result, error))
        << error;
    ScopedCurrentScore current(result.header.get());
    ScoreBuffer* score = GetCurrentScore(result.header.get());
    int slurs = 0;
    notetest::ForEachStaff(score, [&](int sys, int t, int, const StaffRecords& r) {
      const int margin = (r.StaffRect().bottom - r.StaffRect().top + 4) / 8;
      std::vector<Rect16> signs;
      for (int off = 0; off >= 0; off = r.Next(off))
        if (const int kind = r.KindAt(off);
            kind == kKindBarl || kind == kKindClef || kind == kKindKysg || kind == kKindTmsg)
          signs.push_back(ConstRecordHeadView(r.At(off)).Rect());
      for (int off = 0; off >= 0; off = r.Next(off)) {
        if (r.KindAt(off) != kKindSlur)
          continue;
        ++slurs;
        const Rect16 b = ConstRecordHeadView(r.At(off)).Rect();
        for (const Rect16& sign : signs)
          for (int x : {int(b.left), int(b.right)})
            EXPECT_FALSE(x > sign.left - margin && x < sign.right + margin)
                << stem << " system " << sys << " staff " << t << ": a slur ends at " << x
                << " inside a sign at " << sign.left << "-" << sign.right;
      }
    });
    EXPECT_GE(slurs, 6) << stem;
  }
}

// broken-slurs: on the worn page each slur is cut across its middle by a
// white gap of one to four columns (at 300 dpi the recognition unit); each
// is traced whole across its gap, end to end, as on the clean page.
TEST(SlurGaps, SlursCutByGapsOfUpToAUnitAreTracedWhole)
{
  for (const char* stem : {"broken-slurs.300dpi", "broken-slurs.300dpi.degraded"}) {
    SCOPED_TRACE(stem);
    const fs::path file = kvtest::FixturePath("pages") / (std::string(stem) + ".truth.json");
    pagetest::Json truth;
    ASSERT_TRUE(pagetest::LoadTruth(file, truth));
    RecognitionResult result;
    std::string error;
    ASSERT_TRUE(RecognizeFilesIntoScore({file.parent_path() / truth["image"].text}, result, error)) << error;
    ScopedCurrentScore current(result.header.get());
    const std::vector<FoundCurve> found = ScoreCurves(GetCurrentScore(result.header.get()), kKindSlur);
    EXPECT_EQ(found.size(), 15u);
    EXPECT_EQ(SlursToTheirEnds(truth["pages"][0]["staves"], found), 15);
  }
}

// The tie records of every staff, page by page: kind ("tieb" or "tie-")
// and id, in stream order.
std::vector<std::vector<std::pair<int, int>>> TiesByPage(ScoreBuffer* score)
{
  std::vector<std::vector<std::pair<int, int>>> pages;
  if (SeekPart(score, 3, 0) != kLevelPart)
    return pages;
  for (int page = 0; SeekPage(score, 3, page) == kLevelPage; ++page) {
    std::vector<std::pair<int, int>>& ties = pages.emplace_back();
    for (int sys = 0; SeekSystem(score, 3, sys) == kLevelSystem; ++sys)
      for (int t = 0; SeekStaff(score, 3, t) == kLevelStaff; ++t) {
        const StaffRecords r = StaffRecords::OfRow(score, 3);
        for (int off = 0; r && off >= 0; off = r.Next(off))
          if (r.KindAt(off) == kKindTieb || r.KindAt(off) == kKindTieEnd)
            ties.emplace_back(r.KindAt(off), kv::LoadU16LE(r.At(off), chord::kTieId));
      }
  }
  return pages;
}

// tie-across-pages: a tie across the page turn is one tie, its halves on
// both pages with one id, as a tie across a system break inside a page is.
// Without the page after it, the tie keeps its first half.
TEST(PageTurnTies, ATieAcrossThePageTurnJoinsItsHalves)
{
  for (const bool both : {true, false}) {
    RecognitionResult result;
    std::string error;
    RecognitionJob job;
    ASSERT_TRUE(JobForFiles({kvtest::FixturePath("pages") / "tie-across-pages.300dpi.tif"}, job, error))
        << error;
    if (!both)
      job.pages.pop_back();
    NoteRecognitionStage stage;
    ScopedRecognitionStageServices scope(stage);
    result = RecognizePagesIntoNewScore(job);
    ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
    ScopedCurrentScore current(result.header.get());
    const auto pages = TiesByPage(GetCurrentScore(result.header.get()));
    ASSERT_EQ(pages.size(), both ? 2u : 1u);
    // Page 1: the break inside the page, then the first half at the turn.
    const std::vector<std::pair<int, int>>& first = pages[0];
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].first, kKindTieb);
    EXPECT_EQ(first[1].first, kKindTieEnd);
    EXPECT_EQ(first[0].second, first[1].second);
    EXPECT_EQ(first[2].first, kKindTieb);
    if (!both)
      continue;
    // Page 2: the second half at its start.
    ASSERT_EQ(pages[1].size(), 1u);
    EXPECT_EQ(pages[1][0].first, kKindTieEnd);
    EXPECT_EQ(pages[1][0].second, first[2].second);
  }
}

// The page of a fixture recognised from a copy changed in memory: edit
// gets the image and the truth, the copy goes through a file as a scan's.
template <typename Edit>
bool RecognizeEditedPage(const std::string& stem, int page, Edit edit, RecognitionResult& result,
                         pagetest::Json& truth)
{
  const fs::path truthFile = kvtest::FixturePath("pages") / (stem + ".truth.json");
  if (!pagetest::LoadTruth(truthFile, truth))
    return false;
  kv::ImagingErrorList errors;
  std::optional<kv::Image> image = kv::LoadImagePage(truthFile.parent_path() / truth["image"].text, page, errors);
  if (!image)
    return false;
  edit(*image);
  std::string error;
  return notetest::RecogniseAsFile(
      *image, [&](const fs::path& file) { return RecognizeFilesIntoScore({file}, result, error); });
}

// tie-across-pages, its first page with the head that the tie across the
// system break ends at wiped out: the tie running off the first system's
// staff finds no head of its step in the next system and keeps its first
// half, a tie with no end.
TEST(SystemBreakTies, ATieWithoutItsSecondHeadKeepsItsFirstHalf)
{
  RecognitionResult result;
  pagetest::Json truth;
  // The second system's first head, staff lines through it kept.
  auto edit = [&](kv::Image& image) {
    const pagetest::Json& staff = truth["pages"][0]["staves"][1];
    notetest::WipeKeepingLines(image, staff, staff["heads"][0]);
  };
  ASSERT_TRUE(RecognizeEditedPage("tie-across-pages.300dpi", 1, edit, result, truth));
  ScopedCurrentScore current(result.header.get());
  const auto pages = TiesByPage(GetCurrentScore(result.header.get()));
  ASSERT_EQ(pages.size(), 1u);
  // The first half at the first system's end, then the one at the page's.
  const std::vector<std::pair<int, int>>& ties = pages[0];
  ASSERT_EQ(ties.size(), 2u);
  EXPECT_EQ(ties[0].first, kKindTieb);
  EXPECT_EQ(ties[1].first, kKindTieb);
  EXPECT_NE(ties[0].second, ties[1].second);
}

// voices-and-ties: the bass's first tie with the head it ends at wiped out
// (the staff lines through it kept). The first head finds no head of its
// step after it: its tie is kept, a tie with no end, along its arc.
TEST(OpenTies, ATieWithNoHeadOfItsStepAfterItIsKeptWithNoEnd)
{
  RecognitionResult result;
  pagetest::Json truth;
  auto edit = [&](kv::Image& image) {
    const pagetest::Json& staff = truth["pages"][0]["staves"][1];
    notetest::WipeKeepingLines(image, staff, staff["heads"][1]);
  };
  ASSERT_TRUE(RecognizeEditedPage("voices-and-ties.300dpi", 1, edit, result, truth));
  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  const auto pages = TiesByPage(score);
  ASSERT_EQ(pages.size(), 1u);
  int open = 0;
  for (const auto& [kind, id] : pages[0])
    open += kind == kKindTieb && std::none_of(pages[0].begin(), pages[0].end(), [&](const std::pair<int, int>& t) {
              return t.first == kKindTieEnd && t.second == id;
            });
  EXPECT_EQ(open, 1);
  const CurveScore got = MatchCurves(truth["pages"][0]["staves"], "ties", ScoreCurves(score, kKindTieb), false);
  EXPECT_EQ(got.matched, 4) << "the open tie along the wiped tie's arc, and the other three";
  EXPECT_EQ(got.found, 4);
}

// Every truth tie of the page's first page cut across by white columns
// from the given share of its width on, the staff lines through it kept: a
// scan breaks thin ties like this.
void CutTies(kv::Image& image, const pagetest::Json& truth, double at, int columns)
{
  const uint32_t white = image.Pixel(0, 0);
  const pagetest::Json& staves = truth["pages"][0]["staves"];
  for (size_t k = 0; k < staves.size(); ++k) {
    const pagetest::Json& ties = staves[k]["ties"];
    const double top = staves[k]["lines"][0][1].Num(), space = staves[k]["space"].Num();
    for (size_t i = 0; i < ties.size(); ++i) {
      const double cx = ties[i][0].Num(), cy = ties[i][1].Num(), w = ties[i][2].Num(), h = ties[i][3].Num();
      const int x = int(std::lround(cx - w / 2 + at * w));
      for (int y = int(cy - h / 2) - 3; y <= int(cy + h / 2) + 3; ++y)
        for (int c = 0; c < columns && std::abs(std::remainder(y - top, space)) > 2; ++c)
          image.SetPixel(x + c, y, white);
    }
  }
}

// Ties broken by white columns (in the middle by one to four, a unit, as a
// scan leaves in a thin tie; towards an end by one) are found whole, as on
// the unbroken page: the same ties matched and no more.
TEST(TieGaps, TiesCutByWhiteColumnsAreFoundAsUncut)
{
  const std::map<std::string, CurveScore> known = {{"voices-and-ties.300dpi", {4, 4, 4}},
                                                   {"slurs-and-breaks.300dpi", {6, 6, 6}},
                                                   {"tie-across-pages.300dpi", {3, 3, 3}}};
  // Where each tie is cut, as a share of its width, and how many columns.
  const std::pair<double, int> cuts[] = {{0.5, 1}, {0.3, 1}, {0.5, 2}, {0.5, 3}, {0.5, 4}};
  for (const auto& [stem, want] : known)
    for (const auto& [at, columns] : cuts) {
      SCOPED_TRACE(::testing::Message() << stem << " cut at " << at << " by " << columns << " columns");
      RecognitionResult result;
      pagetest::Json truth;
      ASSERT_TRUE(RecognizeEditedPage(
          stem, 1, [&](kv::Image& image) { CutTies(image, truth, at, columns); }, result, truth));
      ScopedCurrentScore current(result.header.get());
      const CurveScore got = MatchCurves(truth["pages"][0]["staves"], "ties",
                                         ScoreCurves(GetCurrentScore(result.header.get()), kKindTieb), false);
      EXPECT_EQ(got.truth, want.truth);
      EXPECT_EQ(got.matched, want.matched);
      EXPECT_EQ(got.found, want.found);
    }
}


// slurs-and-breaks: the slur running off the end of the second system's
// upper staff goes on at the start of the third system's. There its second
// half is wiped and a swell drawn in its place, from before the first
// chord over the next two: the swell's upper legs trace as an arc from the
// music's start to a chord, but they are the hairpins' ink, no slur's
// second half.
TEST(SlurHalves, ASwellAtAStaffsStartIsNoSlursSecondHalf)
{
  RecognitionResult result;
  pagetest::Json truth;
  Rect16 swell{};
  auto edit = [&](kv::Image& image) {
    const pagetest::Json& staff = truth["pages"][0]["staves"][4];
    const uint32_t white = image.Pixel(0, 0);
    const int lineY = int(std::lround(staff["lines"][0][1].Num()));
    const uint32_t black = image.Pixel(1000, lineY) != white ? image.Pixel(1000, lineY) : image.Pixel(1000, lineY + 1);
    const pagetest::Json& slur = staff["slurs"][0];
    const double cx = slur[0].Num(), cy = slur[1].Num(), w = slur[2].Num(), h = slur[3].Num();
    // The slur's ink, but for the heads it meets.
    const pagetest::Json& heads = staff["heads"];
    auto inHead = [&](int x, int y) {
      for (size_t i = 0; i < heads.size(); ++i)
        if (std::abs(x - heads[i][0].Num()) <= heads[i][2].Num() / 2 + 2 &&
            std::abs(y - heads[i][1].Num()) <= heads[i][3].Num() / 2 + 2)
          return true;
      return false;
    };
    for (int y = int(cy - h / 2) - 4; y <= int(cy + h / 2) + 4; ++y)
      for (int x = int(cx - w / 2) - 4; x <= int(cx + w / 2) + 4; ++x)
        if (!inHead(x, y))
          image.SetPixel(x, y, white);
    // A crescendo opening to a space and the decrescendo closing it, a
    // white column between them, ending before the fourth chord's head.
    const int x0 = int(cx - w / 2) + 4, x1 = int(heads[2][0].Num() + heads[3][0].Num()) / 2, mid = (x0 + x1) / 2;
    const int y = int(cy) + 6, open = int(staff["space"].Num()) / 2;
    auto leg = [&](int xa, int ya, int xb, int yb) {
      for (int x = xa; x <= xb; ++x) {
        const int yy = int(std::lround(ya + double(yb - ya) * (x - xa) / (xb - xa)));
        for (int d = -1; d <= 1; ++d) image.SetPixel(x, yy + d, black);
      }
    };
    leg(x0, y, mid - 1, y - open);
    leg(x0, y, mid - 1, y + open);
    leg(mid + 1, y - open, x1, y);
    leg(mid + 1, y + open, x1, y);
    swell = MakeRect16(x0, y - open - 1, x1 + 1, y + open + 2);
  };
  ASSERT_TRUE(RecognizeEditedPage("slurs-and-breaks.300dpi", 1, edit, result, truth));
  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  const int slack = int(truth["pages"][0]["staves"][4]["space"].Num()) / 2;
  auto within = [&](const FoundCurve& f) {
    return f.box.left >= swell.left - slack && f.box.right <= swell.right + slack && f.box.top >= swell.top - slack &&
           f.box.bottom <= swell.bottom + slack;
  };
  const std::vector<FoundCurve> hairpins = ScoreCurves(score, kKindDyna), slurs = ScoreCurves(score, kKindSlur);
  EXPECT_EQ(std::count_if(hairpins.begin(), hairpins.end(), within), 2) << "the swell's two hairpins";
  for (const FoundCurve& f : slurs)
    EXPECT_FALSE(within(f)) << "a slur on the swell's legs, staff " << f.staff << " from x " << f.box.left;
}

// Draws a slur from (x0, y0) to (x1, y1) bulging by `bulge` pixels (up when
// negative), three pixels thick in the middle and two at the ends.
void DrawSlur(kv::Image& image, uint32_t black, int x0, int y0, int x1, int y1, int bulge)
{
  for (int x = x0; x <= x1; ++x) {
    const double t = double(x - x0) / (x1 - x0);
    const int y = int(std::lround(y0 + (y1 - y0) * t + bulge * 4 * t * (1 - t)));
    const int thick = t > 0.15 && t < 0.85 ? 3 : 2;
    for (int d = 0; d < thick; ++d) image.SetPixel(x, y + d - thick / 2, black);
  }
}

// An edit of the long-slurs page that draws a slur in the staff lines' ink.
auto DrawnSlur(int x0, int y0, int x1, int y1, int bulge)
{
  return [=](kv::Image& image) {
    const uint32_t white = image.Pixel(0, 0);
    const uint32_t black = image.Pixel(1000, 856) != white ? image.Pixel(1000, 856) : image.Pixel(1000, 857);
    DrawSlur(image, black, x0, y0, x1, y1, bulge);
  };
}

// long-slurs: a short slur drawn between the third staff's heads and the
// long slur under them, from the fifteenth chord to the eighteenth, is
// found inside it: chords under a slur start inner ones. Nothing else is
// found along the long slur's ink.
TEST(SlurSides, ASlurUnderALongerOneIsFound)
{
  RecognitionResult result;
  pagetest::Json truth;
  const int x0 = 952, y0 = 936, x1 = 1103, y1 = 905;
  ASSERT_TRUE(RecognizeEditedPage("long-slurs.300dpi", 1, DrawnSlur(x0, y0, x1, y1, 14), result, truth));
  ScopedCurrentScore current(result.header.get());
  const double space = truth["pages"][0]["staves"][2]["space"].Num();
  int inner = 0, staff2 = 0;
  for (const FoundCurve& f : ScoreCurves(GetCurrentScore(result.header.get()), kKindSlur)) {
    staff2 += f.staff == 2;
    inner += f.staff == 2 && std::abs(f.box.left - x0) <= space && std::abs(f.box.right - x1) <= space;
  }
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(staff2, 3) << "the long slur, the one over the staff's end and the inner one";
}

// long-slurs: the third staff's long slur under its beamed chords is found
// from the seventh chord. A slur drawn over the beams from that chord to
// the ninth's stem is found beside it: one chord column starts a slur on
// each side.
TEST(SlurSides, AChordStartsASlurAboveAndOneBelow)
{
  RecognitionResult result;
  pagetest::Json truth;
  const int x0 = 584, y0 = 872, x1 = 696, y1 = 876;
  ASSERT_TRUE(RecognizeEditedPage("long-slurs.300dpi", 1, DrawnSlur(x0, y0, x1, y1, -16), result, truth));
  ScopedCurrentScore current(result.header.get());
  const pagetest::Json& staff = truth["pages"][0]["staves"][2];
  const double space = staff["space"].Num(), bottomLine = staff["lines"][4][1].Num();
  int above = 0, below = 0;
  for (const FoundCurve& f : ScoreCurves(GetCurrentScore(result.header.get()), kKindSlur)) {
    if (f.staff != 2 || std::abs(f.box.left - x0) > space)
      continue;
    if (f.box.top > bottomLine)
      ++below;
    else
      above += f.box.right >= x1 - space;
  }
  EXPECT_EQ(below, 1);
  EXPECT_EQ(above, 1);
}

}  // namespace
