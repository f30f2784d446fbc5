// Drawing one staff's stream: the voice lines of heads drawn on a
// neighbouring staff, and drawing object by object.
#include <gtest/gtest.h>

#include "notation/staff_drawing.h"
#include "support/recording_painter.h"
#include "tests/notation/chord_stream.h"
#include "tests/notation/staff_fixture.h"

namespace {

// Three quarter chords of voice 0; the middle one's head is drawn on the
// staff below, with its stem lower than its neighbours'.
struct CrossStaffStream {
  kvtest::ChordStream stream;
  int chords[3] = {};
  int middleStem = 0;

  explicit CrossStaffStream(uint8_t middleStemFlags = 0x01 | 0x08)
  {
    const int xs[3] = {100, 200, 300};
    for (int i = 0; i < 3; ++i) {
      chords[i] = stream.Chord();
      stream.SetRect(chords[i], Rect16{int16_t(xs[i] - 10), -20, int16_t(xs[i] + 10), 40});
      const int stem = stream.Stem(4, i == 1 ? middleStemFlags : 0x01 | 0x08, 1, xs[i], i == 1 ? 120 : -60);
      stream.SetRect(stem, Rect16{int16_t(xs[i]), int16_t(i == 1 ? 120 : -60), int16_t(xs[i] + 2),
                                  int16_t(i == 1 ? 180 : 0)});
      if (i == 1)
        middleStem = stem;
      stream.Note(i == 1 ? 110 : 132, i == 1 ? 0x10 : 0);
    }
    stream.Record("send", 8);
  }
};

std::vector<std::string> Draw(kvtest::RecordingPainter& dc, CrossStaffStream& source,
                              StaffDrawSettings settings)
{
  const CStaffDrawContext ctx = kvtest::MakeStaff(RECT{0, 200, 1000, 264});
  kvtest::RecordingDrawHooks hooks;
  DrawStaffStream(dc, source.stream.bytes, ctx, settings, hooks);
  return dc.ops;
}

TEST(StaffDrawing, CrossStaffHeadsGetVoiceLinesInTheChosenStyle)
{
  size_t solidPens[2] = {};
  for (const bool solid : {false, true}) {
    CrossStaffStream source;
    kvtest::RecordingPainter dc;
    StaffDrawSettings settings;
    settings.solidVoiceLines = solid;
    Draw(dc, source, settings);
    EXPECT_EQ(dc.OpsStartingWith("SetPen dot").size(), solid ? 0u : 1u) << solid;
    solidPens[solid] = dc.OpsStartingWith("SetPen solid").size();
    // Lines to the earlier and the later stem, both running up.
    EXPECT_GE(dc.OpsStartingWith("LineTo").size(), 2u) << solid;
  }
  EXPECT_EQ(solidPens[1], solidPens[0] + 1);
  // A beamed stem leads its voice by the beam: no voice lines.
  CrossStaffStream beamed(0x02 | 0x08);
  kvtest::RecordingPainter dc;
  Draw(dc, beamed, StaffDrawSettings{});
  EXPECT_TRUE(dc.OpsStartingWith("SetPen dot").empty());
}

TEST(StaffDrawing, StepLimitStopsAfterTheNthVisibleObjectAndNamesIt)
{
  CrossStaffStream source;
  StaffDrawSettings settings;
  DrawStepLimit steps;
  settings.steps = &steps;
  kvtest::RecordingPainter all;
  all.SetClipRect(kv::Rect{0, 0, 1000, 1000});
  DrawStepLimit unlimited{1000};
  settings.steps = &unlimited;
  const size_t everything = Draw(all, source, settings).size();
  EXPECT_FALSE(unlimited.stopped);

  size_t previous = 0;
  for (int limit = 1; limit <= 3; ++limit) {
    steps = DrawStepLimit{limit};
    settings.steps = &steps;
    kvtest::RecordingPainter dc;
    dc.SetClipRect(kv::Rect{0, 0, 1000, 1000});
    const size_t drawn = Draw(dc, source, settings).size();
    ASSERT_TRUE(steps.stopped) << limit;
    // The chords are the visible objects; heads and stems draw with them.
    EXPECT_EQ(steps.offset, source.chords[limit - 1] + 44) << limit;
    EXPECT_EQ(steps.tag, kv::FourCC("vrte"));
    EXPECT_GT(drawn, previous) << limit;
    EXPECT_LE(drawn, everything) << limit;
    previous = drawn;
  }
  // Objects outside the clip are not steps.
  steps = DrawStepLimit{1};
  settings.steps = &steps;
  kvtest::RecordingPainter outside;
  outside.SetClipRect(kv::Rect{5000, 5000, 5100, 5100});
  Draw(outside, source, settings);
  EXPECT_FALSE(steps.stopped);
}

// On screen in Edit Shape mode a hairpin shows the handles of its three
// points; not in other modes, and never on paper.
TEST(StaffDrawing, EditShapeShowsTheHandlesOfShapesOnScreenOnly)
{
  kvtest::ChordStream stream;
  const int hairpin = stream.Record("dyna", 20);
  stream.SetRect(hairpin, Rect16{10, 0, 110, 20});
  stream.At(hairpin)[18] = 1;
  stream.Record("send", 8);
  const CStaffDrawContext ctx = kvtest::MakeStaff({100, 200, 1100, 264});
  struct Case {
    uint32_t mode;
    bool printing;
    size_t squares;
  } cases[] = {{0x8000, false, 3}, {0x10, false, 0}, {0x8000, true, 0}};
  for (const Case& c : cases) {
    StaffDrawSettings settings;
    settings.modeWord = c.mode;
    settings.printing = c.printing;
    kvtest::RecordingPainter dc;
    kvtest::RecordingDrawHooks hooks;
    DrawStaffStream(dc, stream.bytes, ctx, settings, hooks);
    EXPECT_EQ(dc.OpsStartingWith("Rectangle").size(), c.squares) << c.mode << " " << c.printing;
  }
}

}  // namespace
