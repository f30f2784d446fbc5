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

// Seeks run from part down to staff, since each level is chosen inside the one above it. An ASSERT
// in this helper returns only from the helper, so after a failed seek the calling test still runs
// on.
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
  // The filter keeps fills whose first argument is 350, and the colour is read from the end of
  // each entry. Five lines on each of four staves make 20 fills, which split into 5 black and 15
  // grey.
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
  // The stream starts behind the staff head, so the offsets below count from the first record, not
  // from the start of the block.
  std::span<uint8_t> stream(staff + ConstStaffHeadView::kHeadSize, size_t(ConstStaffHeadView(staff).Used()));
  int beamedStem = -1;
  // Steps over whole records, so a data byte that happens to equal the beam tag is not taken for
  // one. The stem record lies directly before its beam, hence the subtraction of its length.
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

TEST(EngineCallbacks, NoteGroupLayoutRefusesAnOffsetOutsideTheStaff)
{
  kvtest::ScoreBuilder b = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
  CScoreEditor editor(b.Header(), b.Score());
  SeekTo(b.Score(), 0, 0, 0);
  EXPECT_EQ(EngineCallbackLayoutNoteGroup(editor, -1), -1);
}

}  // namespace
