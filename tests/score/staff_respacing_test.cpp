// Re-spacing a staff's objects: a stretched staff, a squeezed-in clef, and
// a system's key and time signatures lined up across its staves with room
// opened behind them.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_respacing.h"
#include "score/staff_stream.h"
#include "support/score_builder.h"

namespace {

struct Box {
  const char* tag;
  int length;
  int left, right;
  std::vector<uint8_t> data = {};
};

class StaffRespacing : public ::testing::Test {
 protected:
  // One system; each staff is 100 high at x 0 with the records given
  // (after its "sbeg"), with their boxes.
  void Build(int width, const std::vector<std::vector<Box>>& staves)
  {
    b.Part().Page().System(Rect16{0, 0, int16_t(width), 800});
    for (size_t s = 0; s < staves.size(); ++s) {
      b.Staff(Rect16{0, int16_t(100 + 200 * s), int16_t(width), int16_t(200 + 200 * s)});
      for (const Box& box : staves[s])
        b.Record(box.tag, box.length, box.left, std::span<const uint8_t>(box.data.data(), box.data.size()));
    }
    current.emplace(b.Header());
    for (size_t s = 0; s < staves.size(); ++s) {
      ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, int(s), 0, false));
      const StaffRecords r = StaffRecords::OfRow(b.Score(), 0);
      size_t i = 0;
      for (int off = r.Next(0); off >= 0 && i < staves[s].size(); off = r.Next(off), ++i)
        kv::StoreI16LE(r.At(off), 12, int16_t(staves[s][i].right));
    }
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  }

  // (left, right) of each record after the "sbeg" of the staff.
  std::vector<std::pair<int, int>> Boxes(int staff)
  {
    std::vector<std::pair<int, int>> out;
    RowPositionGuard keep(b.Score(), 3);
    if (!GoToPosition(b.Score(), 3, 0, 0, 0, staff, 0, false))
      return out;
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
    for (int off = r.Next(0); off >= 0 && r.KindAt(off) != kKindSend; off = r.Next(off))
      out.emplace_back(kv::LoadI16LE(r.At(off), 8), kv::LoadI16LE(r.At(off), 12));
    return out;
  }
  uint8_t* Record(int index)
  {
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 0);
    int off = r.Next(0);
    for (int i = 0; i < index; ++i) off = r.Next(off);
    return r.At(off);
  }

  kvtest::ScoreBuilder b;
  std::optional<ScopedCurrentScore> current;
};

// The staff grew from 400 to 500: what lay on it stretches by 5/4 and the
// final barline moves to the new end; a time signature after a key keeps
// the key's shift; a crescendo's end keeps its place relative to its head.
TEST_F(StaffRespacing, AWiderStaffStretchesItsObjects)
{
  Build(500, {{{"kysg", 22, 100, 140},
               {"tmsg", 20, 140, 165},
               {"vrte", 24, 200, 220},
               {"cres", 22, 100, 300, {7}},
               {"cre^", 16, 0, 0},
               {"barl", 32, 396, 400}}});
  // The continuation sits 200 right of its head's left: x 300.
  uint8_t* cont = Record(4);
  kv::StoreI16LE(cont, 8, 200);
  kv::StoreU16LE(cont, 10, 7);
  StaffRemap widen;
  widen.x1 = 400;
  widen.newEnd = 500;
  widen.roomGap = (500 + 2) / 4;
  widen.close = true;
  RescaleStaffObjects(b.Score(), 0, widen);
  const auto boxes = Boxes(0);
  EXPECT_EQ(boxes[0], std::pair(125, 165));     // the key: 100 x 5/4
  EXPECT_EQ(boxes[1], std::pair(165, 190));     // the time: the key's shift, not its own (35)
  EXPECT_EQ(boxes[2], std::pair(250, 270));     // the chord
  EXPECT_EQ(boxes[3], std::pair(125, 375));     // the crescendo's head
  EXPECT_EQ(kv::LoadI16LE(Record(4), 8), 250);  // its end at 375, 250 from the new head
  EXPECT_EQ(boxes[5], std::pair(496, 500));     // the barline at the new end

  // With no range (x1 = x0) nothing moves.
  StaffRemap none;
  none.x0 = none.x1 = 300;
  none.newEnd = 500;
  RescaleStaffObjects(b.Score(), 0, none);
  EXPECT_EQ(Boxes(0), boxes);
}

// A clef change laid out over the chord before it moves clear of it; the
// objects up to the barline are pressed together to start a quarter of the
// staff height after it.
TEST_F(StaffRespacing, AClefChangeMovesClearAndMakesRoomBehindIt)
{
  Build(1000, {{{"vrte", 24, 100, 140},
                {"clef", 18, 120, 160, {0x81}},
                {"vrte", 24, 150, 170},
                {"vrte", 24, 300, 320},
                {"barl", 32, 500, 504}}});
  ASSERT_TRUE(SeekObjectOffset(b.Score(), 0, 18 + 24) >= 0);
  RespaceAfterCurrent(b.Score(), 0);
  const auto boxes = Boxes(0);
  // need = 140 - 120 + 25 = 45, but the next chord starts before 160 + 45:
  // the midpoint of 150 and 140 less the clef's centre 140: 5.
  EXPECT_EQ(boxes[1], std::pair(125, 165));
  // 150..500 pressed into 190..500.
  EXPECT_EQ(boxes[2].first, 190);
  EXPECT_EQ(boxes[3].first, 300 + 200 * 40 / 350);
  EXPECT_EQ(boxes[4], std::pair(500, 504));
  EXPECT_EQ(boxes[0], std::pair(100, 140));
}

// Two staves whose keys and meters stand at different places: after the
// alignment both keys stand at one x, both meters at one x after the
// widest key, and the chords behind them are moved clear.
TEST_F(StaffRespacing, SignaturesLineUpAcrossTheSystem)
{
  const std::vector<Box> upper = {{"clef", 18, 10, 40, {1}},
                                  {"kysg", 22, 50, 80},
                                  {"tmsg", 20, 85, 110},
                                  {"vrte", 24, 130, 150},
                                  {"barl", 32, 800, 804}};
  const std::vector<Box> lower = {{"clef", 18, 10, 40, {2}},
                                  {"kysg", 22, 60, 110},
                                  {"tmsg", 20, 115, 140},
                                  {"vrte", 24, 150, 170},
                                  {"barl", 32, 800, 804}};
  Build(1000, {upper, lower});
  AlignSystemSignatures(b.Score(), 0);
  const auto top = Boxes(0), bottom = Boxes(1);
  EXPECT_EQ(top[1].first, bottom[1].first);  // keys
  EXPECT_EQ(top[2].first, bottom[2].first);  // meters
  // The meter stands the widest key (50) and (100 + 100) / 12 after the keys.
  EXPECT_EQ(top[2].first - top[1].first, 50 + 200 / 12);
  EXPECT_EQ(top[2].second - top[2].first, 25);  // widths kept
  EXPECT_EQ(bottom[1].second - bottom[1].first, 50);
  for (const auto& staff : {top, bottom}) {
    EXPECT_GT(staff[3].first, staff[2].second);  // the chord clear of the meter
    EXPECT_EQ(staff[0], std::pair(10, 40));      // the opening clef stays
  }
  // Behind the room the measure's rest is spread over the staff alike.
  EXPECT_EQ(top[4], bottom[4]);
  EXPECT_LE(top[4].second, 1000);
  // Row 0 keeps its staff; a second alignment changes nothing.
  EXPECT_EQ(GetStaffIndex(b.Score(), 0), 0);
  AlignSystemSignatures(b.Score(), 0);
  EXPECT_EQ(Boxes(0), top);
  EXPECT_EQ(Boxes(1), bottom);
}

TEST_F(StaffRespacing, ASystemWithoutSignaturesIsLeftAlone)
{
  Build(1000, {{{"clef", 18, 10, 40, {1}}, {"vrte", 24, 45, 60}, {"barl", 32, 800, 804}},
               {{"vrte", 24, 30, 50}, {"barl", 32, 800, 804}}});
  const auto top = Boxes(0), bottom = Boxes(1);
  AlignSystemSignatures(b.Score(), 0);
  EXPECT_EQ(Boxes(0), top);
  EXPECT_EQ(Boxes(1), bottom);
}

}  // namespace

// Chords that reach their barlines: an inner barline moves midway between
// the notes on either side (over both staves), and the last measure, with
// no room to move its closing barline, is pressed toward its first chord.
// Notes clear of their barlines stay.
TEST_F(StaffRespacing, NotesReachingTheirBarlinesAreMovedClear)
{
  const std::vector<Box> upper = {{"barl", 32, 0, 4},     {"vrte", 24, 100, 130}, {"vrte", 24, 300, 330},
                                  {"barl", 32, 325, 329}, {"vrte", 24, 380, 410}, {"vrte", 24, 960, 985},
                                  {"barl", 32, 990, 994}};
  const std::vector<Box> lower = {{"barl", 32, 0, 4},
                                  {"vrte", 24, 200, 230},
                                  {"barl", 32, 325, 329},
                                  {"vrte", 24, 400, 430},
                                  {"barl", 32, 990, 994}};
  Build(1000, {upper, lower});
  KeepNotesClearOfBarlines(b.Score(), 0);
  const auto top = Boxes(0), bottom = Boxes(1);
  // Between 330 (the upper staff's chord) and 380: the barline at 355.
  EXPECT_EQ(top[3], std::pair(355, 359));
  EXPECT_EQ(bottom[2], std::pair(355, 359));
  // 380..986 pressed into 380..978: the last chord ends half a space (12)
  // before 990.
  EXPECT_EQ(top[4].first, 380);
  EXPECT_EQ(top[5], std::pair(953, 978));
  EXPECT_EQ(top[6], std::pair(990, 994));
  EXPECT_EQ(bottom[3], std::pair(400, 430));
  EXPECT_EQ(top[1], std::pair(100, 130));

  // Nothing more to do: nothing moves.
  KeepNotesClearOfBarlines(b.Score(), 0);
  EXPECT_EQ(Boxes(0), top);
  EXPECT_EQ(Boxes(1), bottom);
}
