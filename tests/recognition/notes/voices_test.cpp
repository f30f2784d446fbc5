// Two voices on one staff: chords of both stem directions in one column,
// a head shared by two stems, and their columns in the score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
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

}  // namespace
