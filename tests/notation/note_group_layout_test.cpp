#include "notation/note_group_layout.h"

#include <gtest/gtest.h>

#include "staff_fixture.h"

#include "chord_stream.h"

namespace {

using kvtest::ChordStream;
using kvtest::RecordingLayoutHooks;

constexpr uint8_t kUp = 0x08, kDown = 0x04, kFlagged = 0x01, kBeamed = 0x02;
constexpr uint8_t kLeft = 0x40, kRight = 0x80;

// Five lines of height 64: spacing 16, line unit 2, black head 19 x 17.
CStaffDrawContext Staff()
{
  return kvtest::MakeStaff({100, 200, 1100, 264});  // spacing 16
}

TEST(NoteGroupLayout, StemLengthsFollowValueFlagAndGrace)
{
  struct Case {
    const char* what;
    const char* chord;
    int value;
    uint8_t flags;
    int length;  // beyond the head's top (up stems)
  } cases[] = {
      {"quarter: 58 - 8", "vrte", 4, kUp | kFlagged, 50},
      {"eighth", "vrte", 5, kUp | kFlagged, 50},
      {"thirty-second: half a space longer", "vrte", 7, kUp | kFlagged, 58},
      {"sixty-fourth: a space longer", "vrte", 8, kUp | kFlagged, 66},
      {"1/128", "vrte", 9, kUp | kFlagged, 74},
      {"beamed thirty-second: no flag, no extra", "vrte", 7, kUp | kBeamed, 50},
      {"grace quarter: 29 - half the grace head", "grcn", 4, kUp | kFlagged, 25},
  };
  CStaffDrawContext ctx = Staff();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChordStream s;
    s.Chord(c.chord);
    const int stem = s.Stem(c.value, c.flags, 1, 100);
    s.Note(132, kLeft);
    RecordingLayoutHooks hooks;
    ASSERT_EQ(LayoutNoteGroupRecords(s.bytes, 0, ctx, hooks, {}), 0);
    const int headTop = c.chord[0] == 'g' ? 32 - 4 : 32 - 8;
    EXPECT_EQ(s.RectAt(stem).top, headTop - c.length);
    EXPECT_EQ(s.RectAt(stem).left, c.chord[0] == 'g' ? 100 : 100);
  }
  // A down quarter grows downwards; its box ends a line unit right of the head.
  ChordStream s;
  s.Chord();
  const int stem = s.Stem(4, kDown | kFlagged, 1, 100);
  s.Note(132, kRight);
  RecordingLayoutHooks hooks;
  ASSERT_EQ(LayoutNoteGroupRecords(s.bytes, 0, ctx, hooks, {}), 0);
  EXPECT_EQ(s.RectAt(stem), (Rect16{100, 24, 121, 41 + 50}));
  EXPECT_EQ(kv::LoadI16LE(s.At(stem), 6), 0);
  EXPECT_EQ(s.RectAt(0), (Rect16{100, 24, 121, 91}));  // the chord's box
}

TEST(NoteGroupLayout, RestsHangSitOrFloatByValue)
{
  struct Case {
    const char* what;
    int value;
    int clickedTop;
    Rect16 box;
  } cases[] = {
      {"whole rest inside the staff hangs from the second line", 2, 30, {100, 16, 147, 27}},
      {"whole rest above the staff keeps its place", 2, -20, {100, -20, 147, -9}},
      {"half rest sits on the middle line", 3, 30, {100, 23, 147, 34}},
      {"quarter rest stays where clicked", 4, 10, {100, 10, 116, 57}},
      {"measure rest of 12", 0x8C, 50, {100, -32, 198, 38}},
  };
  CStaffDrawContext ctx = Staff();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChordStream s;
    s.Chord();
    const int stem = s.Stem(c.value, 0, 0, 100, c.clickedTop);
    RecordingLayoutHooks hooks;
    ASSERT_EQ(LayoutNoteGroupRecords(s.bytes, 0, ctx, hooks, {}), 0);
    EXPECT_EQ(s.RectAt(stem), c.box);
  }
}

TEST(NoteGroupLayout, AccidentalsAvoidEachOtherBeforeAndByTheArranger)
{
  CStaffDrawContext ctx = Staff();
  for (int window : {0, 1}) {
    SCOPED_TRACE(window);
    ChordStream s;
    s.Chord();
    s.Stem(4, kDown | kFlagged, 2, 100);
    const int low = s.Note(132, kRight, 0x80);
    const int high = s.Note(133, kLeft, 0x80);
    RecordingLayoutHooks hooks;
    ASSERT_EQ(LayoutNoteGroupRecords(s.bytes, 0, ctx, hooks, {1, window}), 0);
    if (window == 0) {
      // The heads span 81..119 (a second: one on each side of the line).
      // Sharp 17 wide plus s / 6: the first ends a line unit left of the
      // heads (79), the second ends where the first begins (60).
      EXPECT_EQ(s.At(low)[13], 100 - 60);
      EXPECT_EQ(s.At(high)[13], 100 - 41);
    } else {
      // Columns of the head width 19 left of the reference x 2 * 119 - 100:
      // the heads stand in columns 2 and 3, the sharps go to 4 and 5.
      EXPECT_EQ(s.At(low)[13], 100 + 4 * 19 - 138);
      EXPECT_EQ(s.At(high)[13], 100 + 5 * 19 - 138);
    }
  }
}

TEST(NoteGroupLayout, MarksDotsAndNeighbourStavesWidenTheBoxes)
{
  CStaffDrawContext ctx = Staff();
  ChordStream s;
  s.Chord();
  const int stem = s.Stem(2, 0, 1, 100, 0, 1);  // a dotted whole note
  s.Note(132);
  s.At(stem)[25] = 0x01;  // fermata above
  RecordingLayoutHooks hooks;
  ASSERT_EQ(LayoutNoteGroupRecords(s.bytes, 0, ctx, hooks, {}), 0);
  const Rect16 chord = s.RectAt(0);
  EXPECT_LE(chord.top, -32);     // two spaces above the top line
  EXPECT_GE(chord.bottom, 96);   // two spaces below the bottom line
  EXPECT_EQ(chord.left, 100 - 16);
  EXPECT_EQ(chord.right, 100 + 28 + 16);  // the dots' room beyond the head is inside the mark room

  // A head drawn on a neighbouring staff moves by that staff's distance:
  // down to the staff below, up to the staff above; without the staff it
  // keeps its own place.
  const struct {
    uint8_t placement;
    int direction;
    int top;
  } cases[] = {{0x10, 1, 224}, {0x20, -1, 24 - 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.placement));
    ChordStream cross;
    cross.Chord();
    const int crossStem = cross.Stem(2, 0, 1, 100);
    cross.Note(132, c.placement);
    hooks.neighbours.clear();
    hooks.neighbours[c.direction] = 200;
    ASSERT_EQ(LayoutNoteGroupRecords(cross.bytes, 0, ctx, hooks, {}), 0);
    EXPECT_EQ(cross.RectAt(crossStem).top, c.top);
    EXPECT_EQ(cross.RectAt(0).top, c.top);  // the chord's box follows its head
    hooks.neighbours.clear();
    ASSERT_EQ(LayoutNoteGroupRecords(cross.bytes, 0, ctx, hooks, {}), 0);
    EXPECT_EQ(cross.RectAt(crossStem).top, 24);
  }
}

TEST(NoteGroupLayout, BeamsTupletsAndEachStemAreHandedToTheHooks)
{
  CStaffDrawContext ctx = Staff();
  ChordStream s;
  s.Chord();
  const int first = s.Stem(5, kUp | kBeamed, 1, 100);
  const int tuplet = s.Record("tupl", 30);
  s.Note(130, kLeft);
  const int second = s.Stem(4, kDown | kFlagged, 1, 100);
  s.Note(126, kRight);
  RecordingLayoutHooks hooks;
  ASSERT_EQ(LayoutNoteGroupRecords(s.bytes, 0, ctx, hooks, {4, 0}), 0);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"beam " + std::to_string(first) + " 4",
                                                   "tuplet " + std::to_string(tuplet),
                                                   "done " + std::to_string(first),
                                                   "done " + std::to_string(second)}));
  EXPECT_EQ(LayoutNoteGroupRecords(s.bytes, -1, ctx, hooks, {}), -1);
  EXPECT_EQ(LayoutNoteGroupRecords(s.bytes, first, ctx, hooks, {}), -1);
  EXPECT_EQ(LayoutStemRecord(s.bytes, 0, 100, false, ctx, hooks), -1);
  EXPECT_EQ(LayoutStemRecord(s.bytes, -4, 100, false, ctx, hooks), -1);
}

}  // namespace
