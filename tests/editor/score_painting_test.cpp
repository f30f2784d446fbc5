// The editor's painting and layout operations on the staff of its cursors.
#include <gtest/gtest.h>

#include "editor/score_editor.h"
#include "notation/beams.h"
#include "notation/engine_callbacks.h"
#include "platform/core/block_table.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"
#include "support/demo_scores.h"
#include "support/recording_painter.h"

namespace {

void SeekTo(ScoreBuffer* score, int row, int system, int staff)
{
  ASSERT_TRUE(SeekPart(score, row, 0));
  ASSERT_TRUE(SeekPage(score, row, 0));
  ASSERT_TRUE(SeekSystem(score, row, system));
  ASSERT_TRUE(SeekStaff(score, row, staff));
}

TEST(ScorePainting, PaintPageMarksTheEditCursorsStaff)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  CScoreEditor editor(b.Header(), b.Score());
  SeekTo(b.Score(), 0, 1, 1);
  SeekTo(b.Score(), 1, 0, 0);
  PagePaintSettings view;
  view.staffLines = 0x000000;
  view.viewFlags = 0x40;  // Show Active Staff
  kvtest::RecordingPainter dc;
  ASSERT_EQ(editor.PaintPage(1, dc, CRatio(), false, view), 1);
  int black = 0, grey = 0, greyObjects = 0;
  for (const std::string& op : dc.OpsStartingWith("FillRect 350,")) {  // staff lines
    black += op.ends_with("#000000");
    grey += op.ends_with("#C0C0C0");
  }
  for (const std::string& op : dc.OpsStartingWith("SetTextColour"))
    greyObjects += op.ends_with("#C0C0C0");
  EXPECT_EQ(black, 5);  // the lower staff of the second system only
  EXPECT_EQ(grey, 15);
  EXPECT_GT(greyObjects, 0);  // the other staves' chords are grey too
}

TEST(ScorePainting, LayoutBeamGroupWorksOnTheEditCursorsStaff)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
  CScoreEditor editor(b.Header(), b.Score());
  SeekTo(b.Score(), 0, 0, 0);
  uint8_t* staff = kv::BlockTable::Global().Data(b.LastStaff());
  std::span<uint8_t> stream(staff + ConstStaffHeadView::kHeadSize, size_t(ConstStaffHeadView(staff).Used()));
  int beamedStem = -1;
  for (size_t at = 0; at < stream.size() && beamedStem < 0; at += size_t(chord::RecordLengthAt(stream, at)))
    if (chord::TagAt(stream, at) == chord::kBeamTag)
      beamedStem = int(at) - chord::kStemLength;
  ASSERT_GE(beamedStem, 0);
  const int beam = beamedStem + chord::kStemLength;
  EXPECT_EQ(editor.LayoutBeamGroup(beamedStem, 1), beamedStem);
  // The beam now has a box and a slope nibble the drawing reads back.
  const Rect16 box = Rect16::Load(stream.data() + beam + 8);
  EXPECT_GT(box.bottom - box.top, 16);
  EXPECT_EQ(stream[size_t(beam) + 19] & 0xF0, 0x10);
  EXPECT_EQ(editor.LayoutBeamGroup(-1, 1), -1);
}

std::vector<int> TieFlagsOf(std::span<const uint8_t> stream)
{
  std::vector<int> flags;
  for (size_t at = 0; at < stream.size(); at += size_t(chord::RecordLengthAt(stream, at))) {
    if (chord::RecordLengthAt(stream, at) <= 0)
      break;
    if (chord::TagAt(stream, at) == chord::kNoteTag && stream[at + chord::kNoteTies] != 0)
      flags.push_back(stream[at + chord::kNoteTies]);
  }
  return flags;
}

std::span<uint8_t> StaffStream(kv::BlockId id)
{
  uint8_t* staff = kv::BlockTable::Global().Data(id);
  return {staff + ConstStaffHeadView::kHeadSize, size_t(ConstStaffHeadView(staff).Used())};
}

TEST(EngineCallbacks, RemovingATieTakesBothRecordsAndTheNotesFlags)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  CScoreEditor editor(b.Header(), b.Score());
  SeekTo(b.Score(), 0, 0, 0);
  const kv::BlockId staff = ConstSystemView(CursorBlock(b.Score(), 0, kLevelSystem)).Staff(0);
  const int usedBefore = int(StaffStream(staff).size());
  // Notes: tie 5 leaves one and reaches the next; tie 7 leaves the last for the next system.
  EXPECT_EQ(TieFlagsOf(StaffStream(staff)), (std::vector<int>{0xC0, 0x0C, 0x90}));
  EXPECT_EQ(RemoveTieHalvesById(b.Score(), 0, 5), 3);
  EXPECT_EQ(TieFlagsOf(StaffStream(staff)), (std::vector<int>{0x90}));
  EXPECT_EQ(int(StaffStream(staff).size()), usedBefore - 80);
  // Only the first half of tie 7 is on this staff.
  EXPECT_EQ(RemoveTieHalvesById(b.Score(), 0, 7), 1);
  EXPECT_TRUE(TieFlagsOf(StaffStream(staff)).empty());
  EXPECT_EQ(RemoveTieHalvesById(b.Score(), 0, 7), 0);
}

TEST(EngineCallbacks, BeamGroupLayoutFlipsOnlyWhenAsked)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
  CScoreEditor editor(b.Header(), b.Score());
  SeekTo(b.Score(), 0, 0, 0);
  std::span<uint8_t> stream = StaffStream(b.LastStaff());
  int stem = -1;
  for (size_t at = 0; at < stream.size() && stem < 0; at += size_t(chord::RecordLengthAt(stream, at)))
    if (chord::TagAt(stream, at) == chord::kBeamTag)
      stem = int(at) - chord::kStemLength;
  ASSERT_GE(stem, 0);
  const uint8_t direction = stream[size_t(stem) + 18] & 0x0C;
  EXPECT_EQ(EngineCallbackLayoutBeamGroup(editor, stem, 0), stem);
  EXPECT_EQ(stream[size_t(stem) + 18] & 0x0C, direction);
  EXPECT_EQ(EngineCallbackLayoutNoteGroup(editor, -1), -1);
}

}  // namespace
