#include "notation/chord_collision.h"

#include <gtest/gtest.h>

#include "notation/page_layout.h"

#include "chord_stream.h"
#include "staff_fixture.h"

namespace {

using kvtest::ChordStream;

constexpr uint8_t kUp = 0x08, kDown = 0x04, kFlagged = 0x01;
constexpr uint8_t kLeft = 0x40, kRight = 0x80;
constexpr int kHead = 19;  // a black head on a staff of height 64

// A chord of two voices: the first stem up at x 100, the second down at
// 160 (where layout proposes it); each note is (step, side).
struct Voices {
  std::vector<std::pair<int, uint8_t>> first, second;
};

TEST(ChordCollision, TheSecondVoiceMovesByHeadWidthsWhenItsNotesMeetTheFirst)
{
  const struct Case {
    const char* what;
    Voices voices;
    bool overlap;
    int x;
  } cases[] = {
      {"apart by a third: stays", {{{132, kLeft}}, {{130, kRight}}}, false, 160},
      {"a second, heads as the first: at its stem side", {{{132, kLeft}}, {{131, kRight}}}, false, 100 + kHead},
      {"a second, a head on the left: one head further", {{{132, kLeft}}, {{131, kLeft}}}, false, 100 + 2 * kHead},
      {"unison, other side, overlapping allowed: stays", {{{132, kLeft}}, {{132, kRight}}}, true, 160},
      {"unison, other side, no overlap: moves", {{{132, kLeft}}, {{132, kRight}}}, false, 100 + kHead},
      {"unison, same side, overlap allowed: moves", {{{132, kLeft}}, {{132, kLeft}}}, true, 100 + 2 * kHead},
      {"five meetings: three heads, back by one",
       {{{130, kLeft}, {132, kLeft}, {134, kLeft}}, {{131, kRight}, {133, kRight}, {135, kRight}}},
       false,
       100 + 3 * kHead - kHead},
  };
  const CStaffDrawContext ctx = kvtest::MakeStaff({100, 200, 1100, 264});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChordStream s;
    s.Chord();
    const int first = s.Stem(4, kUp | kFlagged, int(c.voices.first.size()), 100);
    for (auto [step, side] : c.voices.first)
      s.Note(step, side);
    const int second = s.Stem(4, kDown | kFlagged, int(c.voices.second.size()), 160);
    for (auto [step, side] : c.voices.second)
      s.Note(step, side);

    int previous = -1, lastStep = 0;
    EXPECT_EQ(ComputeChordCollisionShift(s.bytes, first, false, 100, previous, lastStep, ctx, c.overlap), 100);
    EXPECT_EQ(previous, first);
    EXPECT_EQ(lastStep, c.voices.first.back().first);
    EXPECT_EQ(ComputeChordCollisionShift(s.bytes, second, false, 160, previous, lastStep, ctx, c.overlap), c.x);
    EXPECT_EQ(previous, second);
    EXPECT_EQ(lastStep, c.voices.second.back().first);
  }
}

TEST(ChordCollision, ARestNeitherMovesNorBecomesTheStemToAvoid)
{
  const CStaffDrawContext ctx = kvtest::MakeStaff({100, 200, 1100, 264});
  ChordStream s;
  s.Chord();
  const int rest = s.Stem(4, kFlagged, 0, 100);
  const int stem = s.Stem(4, kDown | kFlagged, 1, 160);
  s.Note(131, kRight);
  int previous = -1, lastStep = 7;
  EXPECT_EQ(ComputeChordCollisionShift(s.bytes, rest, false, 100, previous, lastStep, ctx, false), 100);
  EXPECT_EQ(previous, -1);
  EXPECT_EQ(lastStep, 7);
  EXPECT_EQ(ComputeChordCollisionShift(s.bytes, stem, false, 160, previous, lastStep, ctx, false), 160);
  // A bad offset for the previous stem is passed over.
  previous = 3;
  EXPECT_EQ(ComputeChordCollisionShift(s.bytes, stem, false, 160, previous, lastStep, ctx, false), 160);
}

}  // namespace

namespace {

// Staff layout asks for the shift: the second voice of a chord moves right
// of the first when their heads are a second apart, and stays at a third.
TEST(ChordCollision, StaffLayoutMovesTheSecondVoiceOnlyWhenItsHeadsMeetTheFirst)
{
  const CStaffDrawContext ctx = kvtest::MakeStaff({100, 200, 1100, 264});
  for (const int lower : {131, 130}) {
    SCOPED_TRACE(lower);
    ChordStream s;
    s.Chord();
    s.Stem(4, kUp | kFlagged, 1, 100);
    s.Note(132, kLeft);
    const int second = s.Stem(4, kDown | kFlagged, 1, 100);
    s.Note(lower, kRight);
    LayoutStaffStream(s.bytes, ctx, std::nullopt, std::nullopt);
    const int anchor = s.RectAt(second).left + kv::LoadI16LE(s.At(second), 6);
    if (lower == 131)
      EXPECT_GT(anchor, 100);
    else
      EXPECT_EQ(anchor, 100);
  }
}

}  // namespace
