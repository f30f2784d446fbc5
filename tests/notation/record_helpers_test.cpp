/*
 * Checks the helpers that flag, place, measure and draw single score records, working on raw bytes
 * rather than on a whole score. Each record test builds a small buffer with MakeRecord, lets a
 * helper read or change it, and compares the bytes, rectangles or recorded paint calls. Tests that
 * need geometry also take a staff context from Staff, whose frame starts at (100, 200), so
 * expected coordinates are offsets from that point. Several tests reuse one record through
 * successive calls, so the order of their steps matters.
 */
#include "notation/record_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/core/bytes.h"
#include "staff_fixture.h"
#include "support/recording_painter.h"

namespace {

using Record = std::array<uint8_t, 32>;

// Copies exactly four tag bytes without a terminator, so the tag needs at least four characters.
// The anchor goes to bytes 6 and 7, low byte first, and the rectangle to bytes 8 to 15; the rest
// stays zero.
Record MakeRecord(const char* tag, Rect16 rect = {}, int anchor = 0)
{
  Record r{};
  std::memcpy(r.data(), tag, 4);
  r[4] = 28;
  kv::StoreI16LE(r.data(), 6, int16_t(anchor));
  rect.Store(r.data() + 8);
  return r;
}

// A quarter of the height is the line spacing: height 64 gives spaces of 16 and steps of 8.
CStaffDrawContext Staff(int height, const CRatio* ratio = nullptr)
{
  return kvtest::MakeStaff({100, 200, 1100, 200 + height}, ratio);
}

TEST(RecordHelpers, FlagSettersReturnThePreviousBitAndKeepTheOthers)
{
  Record r = MakeRecord("clef");
  // An unrelated bit is set first to show it survives: 0x10 with selected (0x01) and hidden (0x02)
  // gives 0x13, and deselecting leaves 0x12.
  r[5] = 0x10;
  EXPECT_EQ(SetRecordSelected(r.data(), true), 0);
  EXPECT_EQ(SetRecordSelected(r.data(), true), 1);
  EXPECT_EQ(SetRecordHidden(r.data(), true), 0);
  EXPECT_EQ(r[5], 0x13);
  EXPECT_EQ(SetRecordSelected(r.data(), false), 1);
  EXPECT_EQ(r[5], 0x12);
  EXPECT_TRUE(IsRecordHidden(r.data()));
}

// Each call builds on the rectangle the last one left: the point 250, 230 less the origin 100, 200
// is stored as an empty rectangle at 150, 30, which the size 20 by 10 then extends to 170, 40.
TEST(RecordHelpers, RectangleSettersWriteRelativeToTheOriginAndSpareContinuations)
{
  Record r = MakeRecord("dyns");
  SetRecordPoint(r.data(), 250, 230, 100, 200, 7);
  EXPECT_EQ(Rect16::Load(r.data() + 8), (Rect16{150, 30, 150, 30}));
  EXPECT_EQ(RecordAnchorOffset(r.data()), 7);
  SetRecordSize(r.data(), 20, 10);
  EXPECT_EQ(Rect16::Load(r.data() + 8), (Rect16{150, 30, 170, 40}));
  SetRecordRect(r.data(), RECT{110, 190, 150, 260}, 100, 200, -3);
  EXPECT_EQ(Rect16::Load(r.data() + 8), (Rect16{10, -10, 50, 60}));
  SetRecordOriginSize(r.data(), 5, 6, 7, 8);
  EXPECT_EQ(Rect16::Load(r.data() + 8), (Rect16{5, 6, 12, 14}));
  // The style replaces the high four bits and keeps the low four: 0x35 with 0x80 becomes 0x85,
  // where a plain OR would give 0xB5.
  r[19] = 0x35;
  SetRecordRectAndStyle(r.data(), RECT{1, 2, 3, 4}, 0x80);
  EXPECT_EQ(r[19], 0x85);

  // A note head's bytes 8 to 15 are its step, placement and accidental.
  Record note = MakeRecord("not~");
  note[9] = 131;
  note[10] = 0x46;
  const Record before = note;
  SetRecordPoint(note.data(), 1, 2, 0, 0, 0);
  SetRecordBounds(note.data(), 1, 2, 3, 4);
  SetRecordSize(note.data(), 9, 9);
  SetRecordRectAndStyle(note.data(), RECT{1, 2, 3, 4}, 0x40);
  EXPECT_EQ(note, before);
  RECT out{9, 9, 9, 9};
  EXPECT_EQ(ShortRectToRect(note.data(), out), 0);
}

TEST(RecordHelpers, ScreenRectAddsTheOriginAtOneToOneAndWidensCollapsedRectsUnderZoom)
{
  CRatio same(3, 3);
  CStaffDrawContext ctx = Staff(64, &same);
  Record r = MakeRecord("clef", Rect16{10, 4, 30, 40}, 6);
  RECT out;
  EXPECT_EQ(GetObjectScreenRect(r.data(), out, ctx), 6);
  EXPECT_EQ(out.left, 110);
  EXPECT_EQ(out.top, 204);
  EXPECT_EQ(out.right, 130);
  EXPECT_EQ(out.bottom, 240);

  // Two units by one would shrink to nothing at a tenth, yet the result stays one pixel wide and
  // high.
  CRatio tenth(1, 10);
  CStaffDrawContext small = Staff(64, &tenth);  // view origin (10, 20), view height 8
  Record thin = MakeRecord("clef", Rect16{10, 4, 12, 5}, 16);
  EXPECT_EQ(GetObjectScreenRect(thin.data(), out, small), 2);
  EXPECT_EQ(out.left, 11);
  EXPECT_EQ(out.right, 12);
  EXPECT_EQ(out.top, 21);
  EXPECT_EQ(out.bottom, 22);

  Record empty = MakeRecord("clef", Rect16{10, 4, 10, 40});
  EXPECT_EQ(GetObjectScreenRect(empty.data(), out, ctx), 0);
  Record cont = MakeRecord("bea~", Rect16{10, 4, 30, 40});
  EXPECT_EQ(GetObjectScreenRect(cont.data(), out, ctx), 0);
}

TEST(RecordHelpers, NoteHeadsArePlacedByStepSideAndStemDirection)
{
  CStaffDrawContext ctx = Staff(64);  // spacing 16, black head 19 x 17
  // The expected anchor x of 64 equals left 40 plus anchor 5 plus head width 19; the centre lies
  // half a head, 9, to its left.
  Record stem = MakeRecord("stem", Rect16{40, 0, 60, 64}, 5);
  stem[18] = 0x08;  // up
  Record note = MakeRecord("not~");
  note[9] = 132;  // the middle line
  EXPECT_EQ(GetRecordAnchorX(stem.data(), 19, nullptr), 64);
  EXPECT_EQ(GetNoteHeadCentre(note.data(), stem.data(), ctx), (kv::Point{64 - 9, 32}));
  note[10] = 0x80;
  EXPECT_EQ(GetNoteHeadCentre(note.data(), stem.data(), ctx).x, 64 - 9 + 16);

  RECT r{50, 0, 0, 0};
  note[10] = 0;
  PlaceNoteHeadRect(note.data(), r, 13, ctx);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.right, 69);
  EXPECT_EQ(r.top, 32 - 8);
  EXPECT_EQ(r.bottom, 32 - 8 + 17);
  r = RECT{50, 0, 0, 0};
  // With this bit the head ends at the given x instead of starting there: 50 - 19 = 31.
  note[10] = 0x40;
  PlaceNoteHeadRect(note.data(), r, 13, ctx);
  EXPECT_EQ(r.left, 31);
  EXPECT_EQ(r.right, 50);
}

TEST(RecordHelpers, LedgerLinesAndHeadsAreDrawnOnTheirStepInViewScale)
{
  CStaffDrawContext ctx = Staff(64);
  kvtest::RecordingPainter dc;
  // Step 124 is eight steps below the middle line, so y is 200 + 32 + 64 = 296. The last two
  // arguments shift the line by 1 and 2, giving 298, and it reaches 8 units past the rectangle on
  // both sides. The colour holds red in its low byte, hence #FF0000.
  DrawLedgerLine(dc, ctx, RECT{30, 0, 50, 0}, 124, 0x0000FF, 1, 2);
  DrawLedgerLine(dc, ctx, RECT{30, 0, 50, 0}, 138, 0x0000FF, 0, 0);
  EXPECT_EQ(dc.DrawingOps(), (std::vector<std::string>{"FillRect 123,298,159,300 #FF0000",
                                                       "FillRect 122,184,158,186 #FF0000"}));
  dc.Clear();
  Record note = MakeRecord("not~");
  // One step below the middle line: 32 + 8 = 40 from the staff's top.
  note[9] = 131;
  RECT out;
  // The recording painter's head at em 64 measures 32 x 32.
  DrawNoteGlyphAtStep(note.data(), dc, ctx, 13, 40, out, 0, 0);
  EXPECT_EQ(out.left, 40 + 2 - 32);
  EXPECT_EQ(out.top, 2 * 16 + 8 - 15);
  EXPECT_EQ(out.right - out.left, 32);
  EXPECT_EQ(dc.DrawingOps().size(), 1u);
}

// The order of the two numbers counts: 4:3 is common, 3:4 is not, and 0:0 is reported as uncommon.
TEST(RecordHelpers, UncommonTupletRatios)
{
  struct Case {
    int actual, normal;
    bool uncommon;
  } cases[] = {{2, 3, false}, {3, 2, false}, {4, 3, false}, {5, 4, false}, {6, 4, false},
               {7, 4, true},  {3, 4, true},  {0, 0, true}};
  for (const Case& c : cases) {
    Record t = MakeRecord("tupl");
    t[24] = uint8_t(c.actual);
    t[25] = uint8_t(c.normal);
    EXPECT_EQ(IsUncommonTupletRatio(t.data()), c.uncommon) << c.actual << ":" << c.normal;
  }
}

// Rotating six bytes by two splits them into two separate cycles, so following just one would
// leave half the bytes unmoved. An empty or negative block returns false and changes nothing.
TEST(RecordHelpers, SwapAdjacentBlocksRotatesInPlace)
{
  struct Case {
    const char* before;
    int first, second;
    const char* after;
    bool result;
  } cases[] = {
      {"12345", 2, 3, "34512", true},
      {"123456", 2, 4, "345612", true},  // two cycles
      {"123456", 3, 3, "456123", true},
      {"12", 1, 1, "21", true},
      {"12345", 0, 5, "12345", false},
      {"12345", 5, -1, "12345", false},
  };
  for (const Case& c : cases) {
    std::string bytes = c.before;
    EXPECT_EQ(SwapAdjacentBlocks(reinterpret_cast<uint8_t*>(bytes.data()), c.first, c.second), c.result);
    EXPECT_EQ(bytes, c.after) << c.before << " " << c.first << "+" << c.second;
  }
}

}  // namespace
