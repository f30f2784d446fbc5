// The tie and slur tools: ties to the next note of the pitch in the staff
// or in the next system, each tool one undo step, removal of both halves,
// and slurs over the selected chords.
#include <gtest/gtest.h>

#include <memory>

#include "editor/curve_tools.h"
#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "editor_fakes.h"
#include "platform/core/bytes.h"
#include "score/chord_context.h"
#include "score/edit_fixture.h"
#include "score/symbol_edits.h"

namespace {

constexpr uint32_t kInsert = 0x10;
constexpr uint32_t kDeleteByGroup = 0x40;

class CurveTools : public kvtest::ChordEditTest {
 protected:
  void Start(int staff = 0)
  {
    Open(staff);
    editor = std::make_unique<CScoreEditor>(b.Header(), Score());
    services.modeWord = kInsert;
  }
  // The page point of the head at offset (its centre).
  POINT16 HeadAt(int offset)
  {
    CChordContext c(editor.get(), 0, offset);
    return POINT16{int16_t(c.m_nX), int16_t(c.m_nY)};
  }
  int Tie(int tool, POINT16 p) { return InsertTie(*editor, tool, p.x, p.y); }
  // A quarter at the end of the first system and one of the same step at
  // the start of the next system's staff; the edit cursor on the first.
  void StartAcrossABreak()
  {
    Build();
    Chord(300, 4, 0x04, {{130}});
    b.System(Rect16{0, 0, 2000, 800}).Staff(Rect16{kLeft, 100, 2400, 200});
    b.Record("clef", 18, 5, {1});
    b.Record("vrte", 24, 100, {1}).Record("stem", 28, 100, {4, 0, 0x14}).Record("not~", 18, 0);
    Start();
    ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 1, 0, 0, false));
    uint8_t* head = StaffRecords::OfRow(Score(), 0).At(36 + 24 + 28);
    std::fill(head + 8, head + 18, uint8_t(0));
    head[9] = 130;
    ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 0, 0, false));
  }

  kvtest::FakeEditorServices services;
  std::unique_ptr<CScoreEditor> editor;
};

TEST_F(CurveTools, ATieJoinsTheNextNoteOfThePitchInOneUndoStepAndGoesWithBothHalves)
{
  Build();
  Chord(200, 4, 0x04, {{130}});
  Chord(300, 4, 0x04, {{132}, {130}});
  Barline(800);
  Start();
  const POINT16 first = HeadAt(70);
  ASSERT_EQ(Tie(kTieTool, first), 4);
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ tieb vrte stem not~ not~ tie- barl send");
  const auto starts = Records(kKindTieb), ends = Records(kKindTieEnd);
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(kv::LoadU16LE(starts[0].bytes.data(), 16), kv::LoadU16LE(ends[0].bytes.data(), 16));
  EXPECT_EQ(starts[0][18] & 1, 1);
  EXPECT_EQ(RecordAt(70)[11], 0xC0);         // tied on, below
  EXPECT_EQ(RecordAt(70 + 58 + 70)[11], 0x0C);  // the second chord's head of step 130
  EXPECT_NE(starts[0].Rect(), (Rect16{}));    // laid out
  EXPECT_EQ(services.undo.log.size(), 3u);    // snapshots, cursor set, snapshots
  // A note that ties on already: nothing more.
  const std::string tied = Dump();
  ASSERT_EQ(Tie(kTieTool, first), 4);
  EXPECT_EQ(Dump(), tied);
  // Delete by Group takes both halves and both flags.
  services.modeWord = kDeleteByGroup;
  ASSERT_EQ(Tie(kTieTool, first), 4);
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ vrte stem not~ not~ barl send");
  EXPECT_EQ(RecordAt(70)[11], 0);
  EXPECT_EQ(RecordAt(88 + 70)[11], 0);
  EXPECT_EQ(Tie(kTieTool, first), 0);
}

TEST_F(CurveTools, AMultipleTieTiesEveryHeadOfTheStemThatHasATarget)
{
  Build();
  Chord(200, 4, 0x04, {{134}, {130}, {127}});
  Chord(300, 4, 0x04, {{134}, {130}});
  Barline(800);
  Start();
  ASSERT_EQ(Tie(kMultipleTieTool, HeadAt(70)), 4);
  EXPECT_EQ(Records(kKindTieb).size(), 2u);
  EXPECT_EQ(Records(kKindTieEnd).size(), 2u);
}

// A beam group whose beam levels are 0 before the tied chords: each tie's
// solve takes the group's beam records out, which moves the chords back.
TEST_F(CurveTools, TiesAfterABeamGroupTheSolveTakesApartLandOnTheirHeads)
{
  const struct {
    int tool;
    const char* tags;
  } cases[] = {
      {kTieTool,
       "sbeg vrte stem not~ vrte stem not~ vrte stem not~ tieb not~ vrte stem not~ tie- not~ barl send"},
      {kMultipleTieTool,
       "sbeg vrte stem not~ vrte stem not~ vrte stem not~ tieb not~ tieb vrte stem not~ tie- not~ tie- barl "
       "send"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    Fresh();
    Build();
    BeamedChord(100, 5, 0x04, 130, 7, 2, 0);
    BeamedChord(150, 5, 0x04, 130, 7, 2, 1);
    Chord(200, 4, 0x04, {{134}, {130}});
    Chord(300, 4, 0x04, {{134}, {130}});
    Barline(800);
    Start();
    // Hidden insert: the hidden bit goes on the ties' starts and nowhere else.
    services.modeWord = kInsert | kHiddenSymbolsBit;
    auto flagBytes = [&] {
      std::string flags;
      const StaffRecords r = StaffRecords::OfRow(Score(), 0);
      for (int off = 0; off >= 0; off = r.Next(off))
        if (const int kind = r.KindAt(off);
            kind != kKindTieb && kind != kKindTieEnd && kind != kKindBeam && kind != kKindBeamCont)
          flags += char('0' + (r.At(off)[RecordHeadView::kFlags] & 0x02));
      return flags;
    };
    const std::string before = flagBytes();
    ASSERT_EQ(Tie(c.tool, HeadAt(Records(kKindNote)[2].offset)), 4);
    ASSERT_EQ(Tags(), c.tags) << Dump();
    for (const auto& start : Records(kKindTieb))
      EXPECT_EQ(start[RecordHeadView::kFlags] & 0x02, 0x02) << Dump();
    EXPECT_EQ(flagBytes(), before) << Dump();
    // The edit cursor is put back on the chord tied from.
    EXPECT_EQ(CursorOf(Score(), 0).Position(0).Object(), Records(kKindVrte)[2].offset);
  }
}

TEST_F(CurveTools, ANoteWithoutATargetChangesNothingAndRecordsNoStep)
{
  Build();
  Chord(200, 4, 0x04, {{130}});
  Chord(300, 4, 0x04, {{132}});
  Barline(800);
  Start();
  const std::string before = Dump();
  EXPECT_EQ(Tie(kTieTool, HeadAt(70)), 0);
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(services.undo.log.back(), "drop");
  EXPECT_EQ(Tie(kTieTool, Page(600, 50)), 0);  // no note there
}

TEST_F(CurveTools, ATieFromTheLastNoteOfASystemEndsInTheNextSystemsStaff)
{
  ASSERT_NO_FATAL_FAILURE(StartAcrossABreak());
  ASSERT_EQ(Tie(kTieTool, HeadAt(70)), 4);
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ tieb send");
  EXPECT_EQ(RecordAt(70)[11], 0x90);
  EXPECT_EQ(GetSystemIndex(Score(), 0), 0);  // the edit cursor is put back
  ASSERT_TRUE(GoToPosition(Score(), 2, 0, 0, 1, 0, 0, false));
  const StaffRecords next = StaffRecords::OfRow(Score(), 2);
  EXPECT_EQ(kvtest::StreamTags(next.Block()), "sbeg clef vrte stem not~ tie- send");
  EXPECT_EQ(next.At(88)[11], 0x09);
  // The second half starts one space after the clef.
  const uint8_t* end = next.At(106);
  EXPECT_GT(kv::LoadI16LE(end, 20), 25);
  // Both halves go together.
  services.modeWord = kDeleteByGroup;
  ASSERT_EQ(Tie(kTieTool, HeadAt(70)), 4);
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ send");
  EXPECT_EQ(kvtest::StreamTags(CursorBlock(Score(), 2, kLevelStaff)), "sbeg clef vrte stem not~ send");
}

// The next system's staff is full: the second half cannot be made, so the
// first half is not left behind either and no step is kept.
TEST_F(CurveTools, ATieAcrossABreakWhoseSecondHalfCannotBeMadeLeavesTheScoreAsItWas)
{
  ASSERT_NO_FATAL_FAILURE(StartAcrossABreak());
  ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 1, 0, 0, false));
  // Records after the note until the block may grow no further.
  CursorOf(Score(), 0).Position(0).SetRecord(StaffRecords::OfRow(Score(), 0).Last());
  int filled = 0;
  while (CreateRawObject(Score(), 0, 250, kKindText)) ++filled;
  ASSERT_GT(filled, 100);
  const std::string full = kvtest::DumpStaffStream(CursorBlock(Score(), 0, kLevelStaff));
  ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 0, 0, false));
  const std::string before = Dump();
  EXPECT_EQ(Tie(kTieTool, HeadAt(70)), 0);
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(RecordAt(70)[11], 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
  ASSERT_TRUE(GoToPosition(Score(), 2, 0, 0, 1, 0, 0, false));
  EXPECT_EQ(kvtest::DumpStaffStream(CursorBlock(Score(), 2, kLevelStaff)), full);
}

TEST_F(CurveTools, TheLegatoToolShapesASlurOverTheSelectedChordsAndRemovesIt)
{
  Build();
  Chord(200, 4, 0x04, {{130}});
  Chord(300, 4, 0x04, {{130}});
  Barline(800);
  Start();
  const StaffRecords r = StaffRecords::OfRow(Score(), 0);
  for (const auto& chord : Records(kKindVrte)) r.At(chord.offset)[5] |= 1;
  const RECT drag{kLeft + 190, Top(0) + 120, kLeft + 330, Top(0) + 140};  // dragged downward: above
  ASSERT_EQ(InsertSlur(*editor, kLegatoTool, drag), 2);
  const auto slurs = Records(kKindSlur), ends = Records(kKindSlurEnd);
  ASSERT_EQ(slurs.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  // The curve's points are those of both records, the start on the left.
  EXPECT_EQ(std::vector<uint8_t>(slurs[0].bytes.begin() + 20, slurs[0].bytes.begin() + 36),
            std::vector<uint8_t>(ends[0].bytes.begin() + 20, ends[0].bytes.begin() + 36));
  EXPECT_LT(kv::LoadI16LE(slurs[0].bytes.data(), 20), kv::LoadI16LE(slurs[0].bytes.data(), 32));
  // Delete by Group: a drag over the curve.
  const Rect16 curve = slurs[0].Rect();
  const RECT over{kLeft + curve.left, Top(0) + curve.top, kLeft + curve.right, Top(0) + curve.bottom};
  services.modeWord = kDeleteByGroup;
  EXPECT_EQ(InsertSlur(*editor, kLegatoTool, over), 2);
  EXPECT_TRUE(Records(kKindSlur).empty());
  EXPECT_TRUE(Records(kKindSlurEnd).empty());
  EXPECT_EQ(InsertSlur(*editor, kLegatoTool, over), 0);
}

}  // namespace
