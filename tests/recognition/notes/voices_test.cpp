// Two voices on one staff: chords of both stem directions in one column,
// a head shared by two stems, and their columns in the score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/notes/voice_time.h"
#include "recognition/notes/voices.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"
#include "support/test_paths.h"

namespace {

constexpr int kSpace = 20;
constexpr int kHead = 26;

// A chord of one head at step, its stem on the side its direction takes.
RecognizedChord OneHeadChord(bool up, int x, int step, int value = kValueQuarter)
{
  RecognizedChord c;
  c.up = up;
  c.value = value;
  RecognizedHead h;
  h.step = step;
  h.box = MakeRect16(x, 0, x + kHead, 20);
  c.heads.push_back(h);
  c.stem = up ? MakeRect16(x + kHead - 3, 0, x + kHead, 80) : MakeRect16(x, 0, x + 3, 80);
  return c;
}

// One staff, top line at y 300, with filled heads and stems drawn at steps.
struct TwoVoicePage {
  TwoVoicePage() : page(1800, 700)
  {
    staff = pagetest::DrawStaff(page, 100, 1700, 300, kSpace, 2);
    pagetest::DrawBarline(page, staff, staff, 1699, 3);
  }
  double Y(int step) const { return 300 + 4 * kSpace - (step - 128) * kSpace / 2.0; }
  void Head(int x, int step)
  {
    const double cx = x + kHead / 2.0, cy = Y(step);
    for (int yy = int(cy) - 12; yy <= int(cy) + 12; ++yy)
      for (int xx = x - 1; xx <= x + kHead + 1; ++xx) {
        const double dx = (xx + 0.5 - cx) / (kHead / 2.0), dy = (yy + 0.5 - cy) / 11.0;
        if (dx * dx + dy * dy <= 1.0)
          page.SetBlack(xx, yy);
      }
  }
  // Rising from the head's right edge or falling from its left edge.
  void Stem(int headX, int step, bool up)
  {
    const int x = up ? headX + kHead - 3 : headX;
    const int y = int(Y(step));
    page.Fill(x, up ? y - 70 : y, x + 3, up ? y + 2 : y + 72);
  }
  std::vector<RecognizedChord> Chords()
  {
    if (!RecognizePageStructure(ctx, page.View()) || ctx.staveTable.count != 1)
      return {};
    return RecognizeStaveChords(ctx, 0, 150, false);
  }

  pagetest::TestPage page;
  pagetest::DrawnStaff staff;
  PageContext ctx;
};

// A column of two voices a third apart, a unison whose head carries both
// stems, and then one voice alone whose stems turn: the first two are
// columns of two stems (the upper voice first), the last two stay apart.
TEST(TwoVoices, ColumnsOfBothStemDirectionsAreSplitIntoVoices)
{
  TwoVoicePage d;
  d.Head(300, 134);
  d.Stem(300, 134, true);
  d.Head(300, 130);
  d.Stem(300, 130, false);
  d.Head(600, 131);
  d.Stem(600, 131, true);
  d.Stem(600, 131, false);
  d.Head(900, 129);
  d.Stem(900, 129, true);
  d.Head(1100, 135);
  d.Stem(1100, 135, false);
  const std::vector<RecognizedChord> chords = d.Chords();
  ASSERT_EQ(chords.size(), 6u) << "the shared head keeps both its stems";
  bool twoVoices = false;
  const std::vector<VoiceColumn> columns =
      SplitVoices(chords, StaveGeometry(d.ctx.staveTable.records[0]), twoVoices);
  EXPECT_TRUE(twoVoices);
  ASSERT_EQ(columns.size(), 4u);
  struct Want {
    size_t stems;
    int upperStep, lowerStep;
  } want[] = {{2, 134, 130}, {2, 131, 131}, {1, 129, 0}, {1, 135, 0}};
  for (size_t i = 0; i < columns.size(); ++i) {
    const auto& stems = columns[i].stems;
    ASSERT_EQ(stems.size(), want[i].stems) << "column " << i;
    EXPECT_EQ(stems[0].heads.front().step, want[i].upperStep) << "column " << i;
    if (stems.size() == 2) {
      EXPECT_TRUE(stems[0].up);
      EXPECT_FALSE(stems[1].up);
      EXPECT_EQ(stems[1].heads.back().step, want[i].lowerStep) << "column " << i;
    }
  }
}

// Columns are paired when the upper voice stands above (or on) the lower
// one and their heads are within a head width of each other; crossed voices
// only with their heads in one column between the two stems.
TEST(TwoVoices, PairingNeedsTheUpperVoiceAboveAndHeadsInOneColumn)
{
  TwoVoicePage d;  // only for the stave geometry
  ASSERT_TRUE(RecognizePageStructure(d.ctx, d.page.View()));
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  struct Case {
    int upX, upStep, downX, downStep;
    bool paired;
  } cases[] = {
      {300, 134, 300, 130, true},   // a third apart
      {300, 131, 300, 131, true},   // unison
      {300, 131, 300, 132, true},   // a second, heads beside each other
      {300, 129, 300, 133, true},   // voices crossed, heads in one column
      {300, 129, 320, 133, false},  // voices crossed, heads side by side
      {300, 134, 340, 130, false},  // more than a head width apart
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        SharesColumn(OneHeadChord(true, c.upX, c.upStep), OneHeadChord(false, c.downX, c.downStep), geo),
        c.paired)
        << c.upX << "/" << c.upStep << " over " << c.downX << "/" << c.downStep;
}

// A second voice stem down set half a head beside another (a half note and
// a quarter under a dotted quarter) sounds with it: the three stems are one
// column. A chord a head width and more away follows in time.
TEST(TwoVoices, AStemDownHalfAHeadBesideAnotherJoinsItsColumn)
{
  TwoVoicePage d;  // only for the stave geometry
  ASSERT_TRUE(RecognizePageStructure(d.ctx, d.page.View()));
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  struct Case {
    int secondX, secondStep;
    size_t firstColumn;
  } cases[] = {
      {312, 126, 3},  // half a head right, a third lower: one column
      {330, 126, 2},  // a head width and more right: the next chord
      {312, 129, 2},  // the same step: one head read from two stems
  };
  for (const Case& c : cases) {
    const std::vector<RecognizedChord> chords = {OneHeadChord(true, 304, 131, kValueQuarter),
                                                 OneHeadChord(false, 300, 129, kValueHalf),
                                                 OneHeadChord(false, c.secondX, c.secondStep, kValueQuarter),
                                                 OneHeadChord(false, 400, 125, kValueQuarter)};
    bool twoVoices = false;
    const std::vector<VoiceColumn> columns = SplitVoices(chords, geo, twoVoices);
    ASSERT_FALSE(columns.empty());
    EXPECT_TRUE(twoVoices);
    EXPECT_EQ(columns.front().stems.size(), c.firstColumn) << c.secondX << "/" << c.secondStep;
    EXPECT_TRUE(columns.front().stems.front().up);
  }
}

// Voices counted out with the measure's time at one onset stand in one
// column further apart than others: an upper voice a second above the
// lower one, set a head and a sliver right of it; a voice shifted a head's
// width beside another, of either stem direction. Uncounted, or counted
// at two onsets, they stay apart.
TEST(TwoVoices, CountedVoicesShiftedBesideEachOtherShareAColumn)
{
  TwoVoicePage d;  // only for the stave geometry
  ASSERT_TRUE(RecognizePageStructure(d.ctx, d.page.View()));
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  struct Case {
    const char* what;
    std::vector<RecognizedChord> chords;
    std::vector<int> voices;  // counted voices, or none
    std::vector<int> onsets;  // their counted onsets
    size_t firstColumn;
  } cases[] = {
      {"a second apart, the upper voice right",
       {OneHeadChord(false, 300, 130), OneHeadChord(true, 330, 131), OneHeadChord(true, 420, 133)},
       {1, 0, 0},
       {0, 0, 192},
       2},
      {"a second apart, counted at two onsets",
       {OneHeadChord(false, 300, 130), OneHeadChord(true, 330, 131), OneHeadChord(true, 420, 133)},
       {1, 0, 0},
       {0, 96, 192},
       1},
      {"a second apart, uncounted",
       {OneHeadChord(false, 300, 130), OneHeadChord(true, 330, 131), OneHeadChord(true, 420, 133)},
       {},
       {},
       1},
      {"a bass shifted left of a middle voice going its way",
       {OneHeadChord(false, 300, 121), OneHeadChord(false, 327, 130), OneHeadChord(true, 329, 135),
        OneHeadChord(true, 420, 136)},
       {1, 2, 0, 0},
       {0, 0, 0, 288},
       3},
      {"a middle voice shifted right, under the upper voice's head",
       {OneHeadChord(false, 300, 130), OneHeadChord(true, 325, 139), OneHeadChord(false, 340, 134),
        OneHeadChord(true, 420, 140)},
       {1, 0, 2, 0},
       {0, 0, 0, 288},
       3},
      {"a middle voice shifted right, uncounted",
       {OneHeadChord(false, 300, 130), OneHeadChord(true, 325, 139), OneHeadChord(false, 340, 134),
        OneHeadChord(true, 420, 140)},
       {},
       {},
       2},
  };
  for (Case& c : cases) {
    for (size_t i = 0; i < c.voices.size(); ++i) {
      c.chords[i].voice = c.voices[i];
      c.chords[i].onset = c.onsets[i];
    }
    bool twoVoices = false;
    const std::vector<VoiceColumn> columns = SplitVoices(c.chords, geo, twoVoices);
    ASSERT_FALSE(columns.empty()) << c.what;
    EXPECT_EQ(columns.front().stems.size(), c.firstColumn) << c.what;
  }
}

// An upper voice's dotted eighth after a sixteenth rest, tied to a quarter
// over a held lower note: its stem is short, so its flag has fallen a space
// away from the stem where flags are read and its tip hangs in the dot's
// rows, and the tie leaves after the dot. The two notes sound as one of
// seven sixteenths, and the lower voice's half note is not moved.
TEST(TwoVoices, AnUpperVoicesDottedEighthTiedOverAHeldNoteKeepsItsLength)
{
  for (const char* image : {"pages/two-voice-stems.300dpi.tif", "pages/two-voice-stems.300dpi.noise.tif"}) {
    std::vector<ListedNote> notes;
    std::string error;
    ASSERT_TRUE(RecognizeNotesOfFiles({kvtest::FixturePath(image)}, notes, error)) << image << ": " << error;
    struct Want {
      double onset, duration;
      int pitch;
    } want[] = {{0.25, 1.75, 71}, {0, 2, 55}, {2, 2, 69}, {8.25, 1.75, 74}, {8, 2, 59}, {10, 1, 72}};
    for (const Want& w : want) {
      const bool found = std::any_of(notes.begin(), notes.end(), [&](const ListedNote& n) {
        return n.pitch == w.pitch && std::abs(n.onset - w.onset) < 1e-3 &&
               std::abs(n.duration - w.duration) < 1e-3;
      });
      EXPECT_TRUE(found) << image << ": pitch " << w.pitch << " at " << w.onset << " for " << w.duration;
    }
  }
}

// A guitar's measure of 2/4: sixteenth sextuplets (a rest opening each)
// stems up over a bass and a middle voice both stems down, the middle
// voice's eighth rest lowered beside the first bass note. The stems down
// take four quarters: timed by the sextuplets' columns they fall into two
// voices, the bass and the middle voice with its rest. The split is left
// alone where the upper voice does not fill the measure or a note stands
// in no column of it.
TEST(TwoVoices, AStemDirectionHoldingTwoMeasuresSplitsIntoTwoVoicesByTime)
{
  StaveRecord stave{};
  for (int i = 0; i < 5; ++i) stave.samples[0].y[i] = 100 + 20 * i;
  stave.sampleCount = 1;
  stave.staffSpace = 20;
  const StaveGeometry geo(stave);
  const auto column = [](int i) { return 100 + 40 * i; };
  auto rest = [&](int col, int value, int centre, int height) {
    RecognizedRest r;
    r.value = value;
    r.box = MakeRect16(column(col), centre - height / 2, column(col) + 20, centre + height - height / 2);
    return r;
  };
  struct Case {
    const char* what;
    bool tuplets;      // the sextuplets' numbers are known
    int secondBassAt;  // the second bass note's x
    bool split;
  } cases[] = {
      {"sextuplets over two voices", true, column(6), true},
      {"no sextuplets: the upper voice overruns", false, column(6), false},
      {"a bass note between columns", true, column(6) + 20, false},
  };
  for (const Case& c : cases) {
    // Left to right; a stem down stands left of the stem up in its column.
    std::vector<RecognizedChord> chords;
    std::vector<RecognizedTuplet> tuplets;
    auto add = [&](bool up, int x, int step, int value) {
      chords.push_back(OneHeadChord(up, x, step, value));
      return chords.size() - 1;
    };
    size_t b1 = 0, b2 = 0, m1 = 0, m2 = 0;
    for (size_t group : {0, 1}) {
      RecognizedTuplet t;
      t.actual = 6;
      t.normal = 4;
      t.voice = 0;
      t.rests = {group};
      (group ? b2 : b1) = add(false, group ? c.secondBassAt : column(0), 124, kValueQuarter);
      for (int col = int(group) * 6 + 1; col < int(group) * 6 + 6; ++col) {
        if (col == 3)
          m1 = add(false, column(col), 129, kValueQuarter);
        if (col == 9)
          m2 = add(false, column(col), 129, kValueEighth);
        const size_t i = add(true, column(col), 131 + col % 3, kValueSixteenth);
        (col % 6 == 1 ? t.first : t.last) = i;
      }
      if (c.tuplets)
        tuplets.push_back(t);
    }
    std::vector<RecognizedRest> rests = {rest(0, kValueSixteenth, 110, 54), rest(6, kValueSixteenth, 110, 54),
                                         rest(0, kValueEighth, 182, 34)};
    EXPECT_EQ(CountOutCrowdedVoice(chords, rests, tuplets, geo, 384), c.split) << c.what;
    if (c.split) {
      EXPECT_EQ(chords[b1].voice, chords[b2].voice) << c.what;
      EXPECT_EQ(chords[m1].voice, chords[m2].voice) << c.what;
      EXPECT_EQ(rests[2].voice, chords[m1].voice) << c.what;
      EXPECT_NE(chords[b1].voice, chords[m1].voice) << c.what;
      EXPECT_TRUE((chords[b1].voice == 1 && chords[m1].voice == 2) ||
                  (chords[b1].voice == 2 && chords[m1].voice == 1))
          << c.what;
    } else {
      EXPECT_TRUE(std::all_of(chords.begin(), chords.end(), [](const RecognizedChord& x) {
        return x.voice < 0;
      })) << c.what;
    }
  }
}

// A guitar's measure whose stems down hold a bass and a middle voice. The
// middle voice's notes need not stand in a column of the upper voice: one
// opening after its rest under the upper voice's held note follows on in
// its voice, and one set a head and a half left of its column (a second
// below the upper voice's head) goes in time order. Each case gives the
// stems down (x, value, dots) and which of them share a voice.
TEST(TwoVoices, AMiddleVoiceBetweenTheUpperVoicesColumnsFollowsOnInItsVoice)
{
  StaveRecord stave{};
  for (int i = 0; i < 5; ++i) stave.samples[0].y[i] = 100 + 20 * i;
  stave.sampleCount = 1;
  stave.staffSpace = 20;
  const StaveGeometry geo(stave);
  const auto column = [](int i) { return 100 + 60 * i; };
  struct Note {
    int x, value, dots, step;
  };
  struct Case {
    const char* what;
    int measure;               // ticks
    std::vector<Note> upper;   // fills the measure
    std::vector<Note> lower;   // stems down, left to right
    bool middleRest;           // an eighth rest in the middle at column 0, before lower[1]
    std::vector<int> voices;   // per lower chord: 0 or 1, alike where one voice
  } cases[] = {
      {"a middle voice after its rest under a dotted eighth",
       288,
       {{column(0), kValueEighth, 1, 139},
        {column(2), kValueThirtySecond, 0, 140},
        {column(3), kValueThirtySecond, 0, 139},
        {column(4), kValueThirtySecond, 0, 138},
        {column(5), kValueThirtySecond, 0, 137},
        {column(6), kValueThirtySecond, 0, 136},
        {column(7), kValueThirtySecond, 0, 137}},
       {{column(0), kValueQuarter, 1, 121}, {column(1), kValueEighth, 0, 130}, {column(4), kValueEighth, 0, 130}},
       true,
       {0, 1, 1}},
      {"chords a second below the upper voice, set left of its column",
       768,
       {{column(1), kValueEighth, 1, 135},
        {column(3), kValueSixteenth, 0, 136},
        {column(4), kValueEighth, 1, 137},
        {column(6), kValueSixteenth, 0, 138},
        {column(8), kValueQuarter, 1, 139},
        {column(10), kValueEighth, 0, 140}},
       {{column(1) - 30, kValueQuarter, 0, 134},
        {column(4), kValueQuarter, 0, 121},
        {column(8) - 40, kValueQuarter, 0, 130},
        {column(8), kValueHalf, 0, 134},
        {column(9) + 10, kValueQuarter, 0, 121}},
       false,
       {0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<RecognizedChord> chords;
    std::vector<size_t> lower;
    for (const Note& n : c.upper) {
      chords.push_back(OneHeadChord(true, n.x, n.step, n.value));
      chords.back().dots = n.dots;
    }
    for (const Note& n : c.lower) {
      lower.push_back(chords.size());
      chords.push_back(OneHeadChord(false, n.x, n.step, n.value));
      chords.back().dots = n.dots;
    }
    std::vector<RecognizedRest> rests;
    if (c.middleRest) {
      RecognizedRest r;
      r.value = kValueEighth;
      r.box = MakeRect16(column(0), 124, column(0) + 20, 156);
      rests.push_back(r);
    }
    ASSERT_TRUE(CountOutCrowdedVoice(chords, rests, {}, geo, c.measure)) << c.what;
    for (size_t i = 0; i < lower.size(); ++i)
      for (size_t j = 0; j < lower.size(); ++j)
        EXPECT_EQ(chords[lower[i]].voice == chords[lower[j]].voice, c.voices[i] == c.voices[j])
            << c.what << ": stems down " << i << " and " << j;
    for (size_t i : lower) EXPECT_TRUE(chords[i].voice == 1 || chords[i].voice == 2) << c.what;
    if (c.middleRest) {
      EXPECT_EQ(rests[0].voice, chords[lower[1]].voice) << c.what;
    }
  }
}

// A guitar page of three voices: dotted basses under the ledger lines whose
// dots stand in the column of the upper voice's dots, past its flag; middle
// voices opening after rests under held notes; a middle voice's half note
// shifted beside the bass. Every note keeps its onset and its length.
TEST(TwoVoices, GuitarVoicesWithDotsInOneColumnKeepTheirTimes)
{
  for (const char* image :
       {"pages/guitar-voice-columns.300dpi.tif", "pages/guitar-voice-columns.300dpi.noise.tif"}) {
    std::vector<ListedNote> notes;
    std::string error;
    ASSERT_TRUE(RecognizeNotesOfFiles({kvtest::FixturePath(image)}, notes, error)) << image << ": " << error;
    struct Want {
      double onset, duration;
      int pitch;
    } want[] = {
        {0, 1.5, 40},   {0.5, 0.5, 55},  {1, 0.5, 59},   // a dotted bass; the middle voice after its rest
        {6, 1.5, 45},   {6, 0.75, 72},                    // a bass dot past the upper voice's flag
        {10.5, 1.5, 40}, {10.5, 1.5, 55}, {10.5, 1.5, 64},  // a bass shifted beside the middle voice
        {12, 1, 56},    {12, 0.75, 64},  {14, 2, 62},   {15, 1, 40},  // a half note beside the bass
    };
    for (const Want& w : want) {
      const bool found = std::any_of(notes.begin(), notes.end(), [&](const ListedNote& n) {
        return n.pitch == w.pitch && std::abs(n.onset - w.onset) < 1e-3 &&
               std::abs(n.duration - w.duration) < 1e-3;
      });
      EXPECT_TRUE(found) << image << ": pitch " << w.pitch << " at " << w.onset << " for " << w.duration;
    }
  }
}

}  // namespace
