// The staff passes run after recognition: false stems inside clefs and
// signatures go, a closing record left inside the staff moves behind it, a
// slur cutting through a beam moves off it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "editor/score_editor.h"
#include "editor/staff_passes.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/note_edits.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace {

// One staff of height 100 at {150, 100}: step 136 at y 100, 12.5 a step.
class StaffPasses : public ::testing::Test {
 protected:
  static constexpr int kLeft = 150, kTop = 100, kH = 100;

  void Build(const std::function<void(kvtest::ScoreBuilder&)>& records)
  {
    b.Part().Page().System(Rect16{0, 0, 2400, 800}).Staff(Rect16{kLeft, kTop, 2400, kTop + kH});
    records(b);
    editor = std::make_unique<CScoreEditor>(b.Header(), b.Score());
    current.emplace(b.Header());
    wasSynced = EnableScoreMidiSync(0);
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  }
  void TearDown() override { EnableScoreMidiSync(wasSynced); }

  std::string Tags() { return kvtest::StreamTags(CursorBlock(b.Score(), 0, kLevelStaff)); }
  StaffRecords Staff() { return StaffRecords::OfRow(b.Score(), 0); }
  int Find(int kind)
  {
    const StaffRecords r = Staff();
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kind)
        return off;
    return -1;
  }
  Rect16 RectAt(int off) { return Rect16::Load(Staff().At(off) + chord::kRectOffset); }

  kvtest::ScoreBuilder b;
  std::unique_ptr<CScoreEditor> editor;
  std::optional<ScopedCurrentScore> current;
  int wasSynced = 0;
};

TEST_F(StaffPasses, StemsInsideTheOpeningSignsAreRemoved)
{
  Build([](kvtest::ScoreBuilder& s) { s.Record("clef", 18, 5, {1}); });
  // A false stem in the clef and a real note further on.
  for (int x : {20, 600})
    ASSERT_GE(InsertNoteAtPoint(b.Score(), POINT16{int16_t(kLeft + x), 150}, 4, 0, chord::kStemUp, 1, 0, -1), 0);
  ASSERT_EQ(Tags(), "sbeg clef vrte stem not~ vrte stem not~ send");
  for (int off = 0; off >= 0; off = Staff().Next(off))
    if (Staff().KindAt(off) == kKindStem) {
      Rect16 r = RectAt(off);
      r.top = 10, r.bottom = 60;
      r.Store(Staff().At(off) + chord::kRectOffset);
    }
  GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(CSignaturePass(*editor, 0).Run(), 1);
  GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(Tags(), "sbeg clef vrte stem not~ send");
  EXPECT_GE(RectAt(Find(kKindVrte)).left, 500);  // the note that stays
}

TEST_F(StaffPasses, AClosingRecordInsideTheStaffMovesBehindIt)
{
  Build([](kvtest::ScoreBuilder&) {});
  int end = Find(kKindSend);
  ASSERT_GT(end, 0);
  Rect16 r = RectAt(end);
  r.left = 500, r.right = 510;
  r.Store(Staff().At(end) + chord::kRectOffset);
  EXPECT_EQ(CStemCleanupPass(*editor, 0).Run(), 1);
  GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
  end = Find(kKindSend);
  EXPECT_EQ(RectAt(end).left, (2400 - kLeft) + kH);
  EXPECT_EQ(RectAt(end).right, (2400 - kLeft) + kH + 1);
}

TEST_F(StaffPasses, ASlurThroughABeamMovesAboveIt)
{
  // A slur arching upward (inner points above its ends) over a beam box.
  auto curve = [](int yEnds, int yInner) {
    std::vector<uint8_t> data(24, 0);
    data[0] = 7;  // id
    for (auto [at, y] : {std::pair{6, yEnds}, {10, yInner}, {14, yInner}, {18, yEnds}})
      kv::StoreI16LE(data.data(), size_t(at), int16_t(y));
    return data;
  };
  Build([&](kvtest::ScoreBuilder& s) {
    s.Record("beam", 24, 300);
    s.Record("slur", 40, 290, curve(50, 20));
    s.Record("slu-", 40, 340, curve(50, 20));
  });
  const Rect16 beam = RectAt(Find(kKindBeam));
  const Rect16 before = RectAt(Find(kKindSlur));
  EXPECT_EQ(CSlurPass(*editor, 0).Run(), 1);
  GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
  const int s = chord::LineSpace(kH);
  const int dy = beam.top - before.bottom - s / 2;
  const int slur = Find(kKindSlur), end = Find(kKindSlurEnd);
  EXPECT_EQ(RectAt(slur).top, before.top + dy);
  EXPECT_EQ(RectAt(end), RectAt(slur));
  for (int at : {slur, end}) {
    EXPECT_EQ(kv::LoadI16LE(Staff().At(at), 22), 50 + dy);
    EXPECT_EQ(kv::LoadI16LE(Staff().At(at), 26), 20 + dy);
  }
}

}  // namespace
