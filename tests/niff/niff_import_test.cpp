// NIFF conversion: the limits of the score model, coordinates kept in 16
// bits, page scaling, barline codes, chord symbols, trill lines scaled like
// every other length, and damaged files refused or read without fault.
#include <gtest/gtest.h>

#include <random>

#include "editor/score_editor.h"
#include "niff/chord_symbol_parser.h"
#include "niff/niff_importer.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/store_alloc.h"
#include "support/niff_writer.h"
#include "support/recording_questions.h"

namespace {

using namespace kvtest;

// A fresh score with its editor, current while the test runs.
struct NewScore {
  std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
  ScopedCurrentScore current{header.get()};
  ScoreBuffer* score = InitScore(header.get());
  CScoreEditor editor{header.get(), score};
};

int ImportBytes(NewScore& target, const NiffBytes& bytes)
{
  CNiffImporter importer(target.header.get(), target.editor);
  if (importer.Reader().LoadBytes(bytes) != kNiffOk)
    return -1;
  return importer.ImportLoaded();
}

NiffBytes SetupSection(int unitsCode = 1, int unitsValue = 300)
{
  return NiffList("setp", {NiffInfo("6b", unitsCode, unitsValue), NiffClt(NiffDefaultLengths()),
                           NiffList("prts", {NiffPart(0, -1, -1)})});
}

NiffBytes Staff(int y, int lines = 5, std::vector<NiffBytes> objects = {})
{
  NiffBytes head = NiffChunkOf("sthd", NiffCat({NiffPlace(100, y), NiffTagBytes(48, NiffBe16(2000)), NiffTagBytes(17, NiffBe16(64)),
                                                NiffTagBytes(29, {uint8_t(lines)})}));
  objects.insert(objects.begin(), head);
  return NiffList("staf", objects);
}

NiffBytes Page(int systems, int staves, int lines = 5, int width = 2550)
{
  std::vector<NiffBytes> members = {NiffPageHeader(width, 3300)};
  for (int s = 0; s < systems; ++s) {
    std::vector<NiffBytes> system = {NiffChunkOf("syhd", {})};
    for (int t = 0; t < staves; ++t) system.push_back(Staff(100 + 80 * t, lines));
    members.push_back(NiffList("syst", system));
  }
  return NiffList("page", members);
}

TEST(NiffImport, StructuresBeyondTheScoreModelAreRefusedAndBuildNothing)
{
  struct Case {
    const char* what;
    NiffBytes bytes;
    uint32_t message;
  };
  const Case cases[] = {
      {"65 pages", NiffForm(SetupSection(), NiffList("data", std::vector<NiffBytes>(65, Page(1, 1)))), 57368},
      {"33 systems", NiffForm(SetupSection(), NiffList("data", {Page(33, 1)})), 57368},
      {"33 staves", NiffForm(SetupSection(), NiffList("data", {Page(1, 33)})), 57368},
      {"a staff of 4 lines", NiffForm(SetupSection(), NiffList("data", {Page(1, 2, 4)})), 57368},
      {"no pages", NiffForm(SetupSection(), NiffList("data", {})), 57368},
      // 20 units an inch scale by 15: the page leaves 16-bit coordinates.
      {"a page too large once scaled", NiffForm(SetupSection(1, 20), NiffList("data", {Page(1, 1, 5, 3000)})), 57364},
  };
  for (const Case& c : cases) {
    QuestionsRecorder questions;
    NewScore target;
    EXPECT_EQ(ImportBytes(target, c.bytes), 0) << c.what;
    EXPECT_EQ(GetPartCount(target.score), 0) << c.what;
    ASSERT_EQ(questions.shown.size(), 1u) << c.what;
    EXPECT_NE(questions.shown[0].text.find(c.message == 57368 ? "Not supported" : "not enough graphical data"),
              std::string::npos)
        << c.what << ": " << questions.shown[0].text;
  }
}

TEST(NiffImport, PagesAreScaledToTheirResolution)
{
  struct Case {
    int code, value;
    int resolution, numerator, denominator;
    int64_t page;  // a page 5100 units wide
  };
  const Case cases[] = {
      {1, 600, 300, 300, 600, 2550},
      {2, 118, 300, 300, 299, 5117},
      {3, 5, 360, 1, 1, 5100},
      {1, 350, 350, 1, 1, 5100},
  };
  for (const Case& c : cases) {
    const NiffPageScale s = NiffPageScale::ForUnits(c.code, c.value, 300);
    EXPECT_EQ(s.resolution, c.resolution) << c.code << "/" << c.value;
    EXPECT_EQ(s.numerator, c.numerator);
    EXPECT_EQ(s.denominator, c.denominator);
    EXPECT_EQ(s.Scale(5100), c.page);
  }
}

TEST(NiffImport, BarlineStrokePatternsGiveTheirCodes)
{
  const std::pair<int, int> cases[] = {{2, 0x81}, {4, 0x82}, {10, 0x83}, {18, 0x84}, {19, 0x89},
                                       {139, 0x8b}, {42, 0x92}, {146, 0x81}};
  for (const auto& [pattern, code] : cases) EXPECT_EQ(NiffBarlineCode(pattern), code) << pattern;
}

TEST(NiffImport, ChordSymbolsSplitIntoTheirLabelFields)
{
  struct Case {
    const char* text;
    int root, bass;
    const char *tonality, *extension, *augmentation;
  };
  const Case cases[] = {
      {"F#m7b5/E", 0x44, 3, "m", "7", "b5"},
      {"Bbmaj7", 0x87, 0, "maj", "7", ""},
      {"Csus4", 1, 0, "", "sus", "4"},
      {"H7", 0, 0, "", "", "H7"},
      {"  E@9 ", 0x83, 0, "", "9", ""},
  };
  for (const Case& c : cases) {
    CChordSymbolParser p;
    p.Parse(c.text);
    EXPECT_EQ(p.m_root, c.root) << c.text;
    EXPECT_EQ(p.m_bass, c.bass) << c.text;
    EXPECT_EQ(p.m_tonality, c.tonality) << c.text;
    EXPECT_EQ(p.m_extension, c.extension) << c.text;
    EXPECT_EQ(p.m_augmentation, c.augmentation) << c.text;
  }
}

TEST(NiffImport, AMutedStringInAGuitarGridStaysMuted)
{
  const std::string grid = "x32010";
  const uint8_t expected[] = {0x20, 0x13, 0x12, 0, 0x11, 0};
  for (size_t i = 0; i < grid.size(); ++i) EXPECT_EQ(GuitarGridEntry(grid[i]), expected[i]) << i;
  EXPECT_EQ(GuitarGridEntry('X'), 0x20);
  EXPECT_EQ(GuitarGridEntry('?'), 0);
}

TEST(NiffImport, ATrillLineIsAsLongAsItsWidthOnTheScaledPage)
{
  // 600 units an inch: everything is halved, the trill line's width too.
  const std::vector<NiffBytes> objects = {
      NiffSlice(1, 0),
      NiffSlice(2, 200),
      NiffPieceStem(true),
      NiffPieceNote(4, 4),
      NiffObject("ornm", NiffBe16(7), {NiffTagBytes(28, {}), NiffTagBytes(48, NiffBe16(800))}),
  };
  const NiffBytes bytes = NiffForm(
      SetupSection(1, 600),
      NiffList("data", {NiffList("page", {NiffPageHeader(5100, 6600),
                                          NiffList("syst", {NiffChunkOf("syhd", {}),
                                                            NiffList("staf", [&] {
                                                              std::vector<NiffBytes> m = {NiffStaffHeader(200, 400, 4000, 128)};
                                                              m.insert(m.end(), objects.begin(), objects.end());
                                                              return m;
                                                            }())})})}));
  QuestionsRecorder questions;
  NewScore target;
  ASSERT_EQ(ImportBytes(target, bytes), 1);
  SeekPart(target.score, 0, 0);
  SeekPage(target.score, 0, 0);
  SeekSystem(target.score, 0, 0);
  ASSERT_EQ(SeekStaff(target.score, 0, 0), kLevelStaff);
  const StaffRecords records = StaffRecords::OfRow(target.score, 0);
  int width = -1;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (const uint8_t* r = records.At(off); r && std::string(reinterpret_cast<const char*>(r), 4) == "tril")
      width = ConstRecordHeadView(r).Rect().right - ConstRecordHeadView(r).Rect().left;
  EXPECT_NEAR(width, 400, 40);
}

TEST(NiffImport, DamagedFilesAreRefusedOrReadWithoutFault)
{
  const NiffBytes piece = NiffOnePagePiece();
  std::mt19937 random(20261215);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    NiffBytes bytes = piece;
    for (int flips = 1 + int(random() % 4); flips > 0; --flips)
      bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
    QuestionsRecorder questions;
    NewScore target;
    const int result = ImportBytes(target, bytes);
    EXPECT_TRUE(result == -1 || result == 0 || result == 1);
    if (result <= 0)
      ++refused;
  }
  // Most flips land in notes and positions, which read as other music.
  EXPECT_LT(refused, 300);
}

}  // namespace
