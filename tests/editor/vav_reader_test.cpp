// Reading whole score files: the version matrix, refused files, structure
// limits, progress and the services a load calls.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "editor/swap_files.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/core/progress.h"
#include "score/cursors.h"
#include "score/hooks.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/text_style_table.h"
#include "score/undo_log.h"
#include "tests/editor/undo_fixture.h"
#include "support/score_checks.h"
#include "support/test_paths.h"
#include "support/vav_scores.h"
#include "tests/editor/vav_fixture.h"

namespace vavtest {
namespace {

using ::VavBytes;

class VavVersionMatrix : public VavReaderTest, public ::testing::WithParamInterface<int> {};

TEST_P(VavVersionMatrix, ScoreWrittenInEachVersionReadsBackIntoTheSameBlocks)
{
  int v = GetParam();
  auto source = kvtest::BuildVavSampleScore(v);
  CTextStyleTable styles;
  TextStyleEntry extra;
  extra.SetName("Title");
  extra.SetHeight(-40);
  styles.Add(extra);
  std::vector<uint8_t> file =
      WriteVav(source->Score(), {.version = v, .magic2 = v == 287, .styles = &styles});

  ASSERT_EQ(Read(file), 1) << testing::PrintToString(Messages());
  EXPECT_TRUE(m_questions.shown.empty());
  // Files before 287 carry not all MIDI settings: those are rebuilt.
  bool midi = v >= 287;
  EXPECT_EQ(FirstDifference(TreeImage(Score(), midi), TreeImage(source->Score(), midi)), "");
  EXPECT_EQ(Session().m_Styles.Count(), v >= 267 ? 3 : 2);
  // The highest group id in the sample is 10: the next one handed out is 11.
  EXPECT_EQ(Session().m_nNextGroupId, 11);
  EXPECT_EQ(GetCursorLevel(Score(), 3), kLevelScore);
}

INSTANTIATE_TEST_SUITE_P(AllAccepted, VavVersionMatrix, ::testing::ValuesIn(kvtest::kVavVersions));

TEST_F(VavReaderTest, FileOnDiskReadsThroughTheFileClass)
{
  auto source = kvtest::BuildVavSampleScore(287);
  kvtest::ScratchDir dir;
  ASSERT_TRUE(WriteVavFile(dir / "a.vav", source->Score()));
  VavScoreReader reader(Session());
  ASSERT_EQ(reader.ReadVav(dir / "a.vav"), 1);
  EXPECT_EQ(reader.m_wVavVersion, 287);
  EXPECT_EQ(FirstDifference(TreeImage(Score(), true), TreeImage(source->Score(), true)), "");
  // The file keeps no cross-staff counts: the heads of the second staff
  // drawn on the first are counted in the first staff's head again.
  ASSERT_TRUE(GoToPosition(Score(), 3, 0, 0, 0, 0, 0, false));
  EXPECT_GT(kv::LoadI16LE(CursorBlock(Score(), 3, kLevelStaff), ConstStaffHeadView::kNeighbourBelow), 0);

  VavScoreReader missing(Session());
  EXPECT_EQ(missing.ReadVav(dir / "none.vav"), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "An unknown error occurred while accessing " + (dir / "none.vav").string() + ".");
}

TEST_F(VavReaderTest, VersionsOutsideTheAcceptedRangesAreRefusedWithTheirMessage)
{
  for (int v : {0, 263, 266, 267, 270, 277, 280, 288, 0xffff}) {
    m_questions.shown.clear();
    std::vector<uint8_t> file = MinimalVav(
        v < 264   ? 264
        : v > 287 ? 287
                  : v,
        [](VavBytes&) {}, 0);
    kv::StoreU16BE(file.data(), 4, uint16_t(v));
    EXPECT_EQ(Read(file), 0) << v;
    EXPECT_EQ(Messages(), std::vector<std::string>{"Incorrect file version"}) << v;
    EXPECT_EQ(Score(), nullptr);
    EXPECT_EQ(ExtraBlocks(), 0);
  }
}

TEST_F(VavReaderTest, WrongMagicIsRefusedAsAnotherFormat)
{
  std::vector<uint8_t> file = MinimalVav(
      287, [](VavBytes&) {}, 0);
  file[3] = '3';
  EXPECT_EQ(Read(file), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Incorrect file format"});
  EXPECT_EQ(ExtraBlocks(), 0);
}

// Counts beyond the store's tables, and a stream that does not add up, are
// "File corrupted" and leave nothing behind.
TEST_F(VavReaderTest, CountsBeyondTheTablesAreRefusedAsCorrupt)
{
  // Offsets in the minimal version-287 file: the staff type and part counts,
  // and the staff head fields counted back from the end (pool 4, "sbeg" and
  // "send" heads 16 each, staff head 26).
  const size_t kTypes = 8, kParts = 40;
  const std::vector<uint8_t> good = MinimalVav(
      287, [](VavBytes&) {}, 0);
  const size_t staffHead = good.size() - 4 - 16 - 16 - 26;
  const size_t kSize = staffHead + 16, kFree = staffHead + 18, kLast = staffHead + 22;
  struct Case {
    const char* what;
    size_t offset;
    uint16_t value;
  };
  const Case cases[] = {
      {"no parts", kParts, 0},
      {"33 parts", kParts, 33},
      {"9 staff types", kTypes, 9},
      {"staff size past its limit", kSize, 40000},
      {"staff fields that do not add up", kFree, 10},
      {"last record not the send", kLast, 0},
  };
  for (const Case& c : cases) {
    m_questions.shown.clear();
    std::vector<uint8_t> file = good;
    kv::StoreU16BE(file.data(), c.offset, c.value);
    EXPECT_EQ(Read(file), 0) << c.what;
    EXPECT_EQ(Messages(), std::vector<std::string>{"File corrupted"}) << c.what;
    EXPECT_EQ(Score(), nullptr) << c.what;
    EXPECT_EQ(ExtraBlocks(), 0) << c.what;
  }
}

TEST_F(VavReaderTest, FileEndingInsideARecordGivesTheFileMessage)
{
  std::vector<uint8_t> file = MinimalVav(
      287,
      [](VavBytes& f) {
        PutHead(f, 287, "clef", 18);
        f.U8(1).U8(2);
      },
      18);
  // Cut after the clef's first body byte.
  file.resize(file.size() - 4 - 16 - 1);
  EXPECT_EQ(Read(file), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"An unknown error occurred while accessing test.vav."});
  EXPECT_EQ(Score(), nullptr);
  EXPECT_EQ(ExtraBlocks(), 0);
}

TEST_F(VavReaderTest, StaffLargerThanOneStepIsAllocatedAtItsStatedSize)
{
  std::vector<uint8_t> file = MinimalVav(
      287,
      [](VavBytes& f) {
        PutHead(f, 287, "clef", 18);
        f.U8(1).U8(2);
      },
      18, 3072);
  ASSERT_EQ(Read(file), 1);
  ConstStaffHeadView head(StaffBlock(0, 0, 0));
  EXPECT_EQ(head.Size(), 3072);
  EXPECT_EQ(head.PoolSize(), 4);
  EXPECT_EQ(head.Free(), 3072 - 44 - 54 - 4);
  EXPECT_EQ(head.Used(), 54);
}

TEST_F(VavReaderTest, OldestVersionTakesTheDefaultsOfWhatItLacks)
{
  auto source = kvtest::BuildVavSampleScore(264, {.pages = 1, .systems = 1, .staves = 1});
  ASSERT_EQ(Read(WriteVav(source->Score(), {.version = 264})), 1);
  ConstScoreView score(Score());
  EXPECT_EQ(kv::LoadU16LE(score.Bytes(), ConstScoreView::kTempoBeat), 4);
  EXPECT_EQ(score.TempoList(), kv::kNoBlock);
  EXPECT_EQ(score.TempoListSize(), 0);
  ConstStaffHeadView head(StaffBlock(0, 0, 0));
  EXPECT_EQ(head.PoolSize(), 4);
  EXPECT_EQ(kv::LoadI16LE(head.Bytes(), ConstStaffHeadView::kLyricLine), 0);
  const uint8_t* part = kv::BlockTable::Global().Data(score.Part(0));
  EXPECT_EQ(kv::LoadI16LE(part, ConstPartView::kStaffTable + 392), -1);  // no instrument index
  EXPECT_EQ(Session().m_Styles.Count(), 2);
}

// A read ends through its engine context: the context's tempo buffer is
// reloaded from the new score and the undo log takes the first snapshot,
// only when the whole file was read.
TEST_F(VavReaderTest, LoadReloadsTheContextTempoBufferAndTakesTheFirstSnapshotOnlyOnSuccess)
{
  m_services.tempoLog.clear();
  std::vector<uint8_t> file = MinimalVav(
      287, [](VavBytes&) {}, 0);
  std::vector<uint8_t> cut(file.begin(), file.end() - 1);
  EXPECT_EQ(Read(cut), 0);
  EXPECT_TRUE(m_services.tempoLog.empty());
  EXPECT_TRUE(m_services.undo.log.empty());
  ASSERT_EQ(Read(file), 1);
  EXPECT_EQ(m_services.tempoLog, kvtest::CallLog{"attach reload"});
  EXPECT_EQ(m_services.undo.log, kvtest::CallLog{"initial snapshot"});
}

// With the program's undo log and swap files, a score just read can be
// edited and undone: the log is ready and holds nothing to undo yet.
TEST_F(VavReaderTest, ReadScoreHasItsFirstUndoStateInTheStoreLog)
{
  kvtest::PrivateRuntimeDir runtime;
  SwapFileServices swaps;
  ScopedScoreDocumentServices installed(swaps);
  EditorServices program;
  ScopedEditorServices programServices(program);
  auto source = kvtest::BuildVavSampleScore(287);
  ASSERT_EQ(Read(WriteVav(source->Score(), {.version = 287})), 1);
  EXPECT_EQ(IsUndoReady(Header()), 1);
  EXPECT_EQ(CanUndo(Header()), 0);
  CloseScoreHeader(Header());
  Session().m_pScore = nullptr;
}

class RecordingProgress : public kv::ProgressDisplay {
 public:
  std::vector<int> steps;
  std::string text;
  int cancelAfter = -1;

  void ShowText(std::string_view t) override { text = std::string(t); }
  void ShowBar(int, int, int position) override
  {
    if (position > 0 && (steps.empty() || steps.back() != position))
      steps.push_back(position);
  }
  bool Pump() override { return !(cancelAfter >= 0 && int(steps.size()) > cancelAfter); }
};

TEST_F(VavReaderTest, ProgressMovesWithTheBytesReadAndCancelLeavesNothing)
{
  auto source = kvtest::BuildVavSampleScore(287, {.pages = 2, .systems = 2, .staves = 2});
  std::vector<uint8_t> file = WriteVav(source->Score());
  size_t start = kv::BlockTable::Global().LiveBlocks();
  RecordingProgress progress;
  kv::ProgressDisplay* previous = kv::InstallProgressDisplay(&progress);
  EXPECT_EQ(Read(file), 1);
  EXPECT_EQ(progress.text, "Loading VAV file, please wait...");
  ASSERT_EQ(progress.steps.size(), 8u);
  EXPECT_TRUE(std::is_sorted(progress.steps.begin(), progress.steps.end()));
  EXPECT_GT(progress.steps.front(), 0);
  EXPECT_EQ(progress.steps.back(), 1000);

  RecordingProgress cancelling;
  cancelling.cancelAfter = 2;
  kv::InstallProgressDisplay(&cancelling);
  size_t before = kv::BlockTable::Global().LiveBlocks();
  EXPECT_EQ(Read(file), 0);
  EXPECT_TRUE(m_questions.shown.empty());
  EXPECT_EQ(Score(), nullptr);
  // The score of the first read was replaced by the cancelled one.
  EXPECT_LT(kv::BlockTable::Global().LiveBlocks(), before);
  EXPECT_EQ(kv::BlockTable::Global().LiveBlocks(), start);
  kv::InstallProgressDisplay(previous);
}

// Records stored shorter than they are built make the staff need more room
// than a block may have: the old-version warning, and the staff keeps the
// records that fit; the rest of the file, the next staff too, is read as it
// stands.
TEST_F(VavReaderTest, StaffThatCannotHoldItsRecordsIsCutShortWithTheOldVersionWarning)
{
  std::vector<uint8_t> file = MinimalVav(
      287,
      [](VavBytes& f) {
        for (int i = 0; i < 2100; ++i) PutHead(f, 287, "stdr", 0);
      },
      0, kStaffMaxSize, 18, 2);
  ASSERT_EQ(Read(file), 1);
  ASSERT_EQ(m_questions.shown.size(), 1u);
  EXPECT_EQ(m_questions.shown[0].text, "This is an old VAV file version. Problems detected.");
  EXPECT_EQ(m_questions.shown[0].icon, kv::MessageIcon::Warning);

  const auto tags = [](const uint8_t* block) {
    const ConstStaffHeadView head(block);
    std::map<std::string, int> count;
    std::string last;
    for (int at = 0; at < head.Used() && head.Stream()[at + 4] > 0; at += head.Stream()[at + 4]) {
      last = std::string(reinterpret_cast<const char*>(head.Stream() + at), 4);
      ++count[last];
    }
    return std::pair{count, last};
  };
  const uint8_t* cut = StaffBlock(0, 0, 0);
  ASSERT_NE(cut, nullptr);
  const ConstStaffHeadView head(cut);
  EXPECT_LE(head.Size(), kStaffMaxSize);
  const auto [records, last] = tags(cut);
  EXPECT_EQ(last, "send");
  EXPECT_EQ(head.Last(), head.Used() - 18);
  EXPECT_EQ(records.at("sbeg"), 1);
  EXPECT_GT(records.at("stdr"), 1000);
  EXPECT_LT(records.at("stdr"), 2100);
  EXPECT_EQ(head.Used() + head.Free() + head.PoolSize() + ConstStaffHeadView::kHeadSize, head.Size());

  const uint8_t* next = StaffBlock(0, 0, 1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(tags(next).first, (std::map<std::string, int>{{"sbeg", 1}, {"send", 1}}));
  EXPECT_EQ(ConstStaffHeadView(next).Rect().top, 300);

  // The score is whole: saved, it reads back into the same bytes.
  EXPECT_TRUE(kvtest::ScoreIsWhole(Score()));
  const std::vector<uint8_t> saved = WriteVav(Score(), {.version = 287, .magic2 = true});
  ASSERT_EQ(Read(saved), 1);
  EXPECT_EQ(WriteVav(Score(), {.version = 287, .magic2 = true}), saved);
}

}  // namespace
}  // namespace vavtest
