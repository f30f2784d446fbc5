// Chords on stems, whole notes, dots and accidentals on drawn staves; the
// pitch of staff steps under clefs and keys; the note scorer's matching.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "note_scoring.h"
#include "recognition/notes/articulations.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognised_beams.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"

namespace {

using pagetest::DrawnStaff;
using pagetest::TestPage;

constexpr int kSpace = 20;

// A page with one staff, its top line at y 300, and the drawing helpers of
// engraved-looking notes at staff steps (128 the bottom line).
class DrawnNotes {
 public:
  // slope: rows per column of the staff lines, for a tilted page.
  explicit DrawnNotes(double slope = 0.0) : page(1800, 700)
  {
    staff = pagetest::DrawStaff(page, 100, 1700, 300, kSpace, 2, slope);
    pagetest::DrawBarline(page, staff, staff, 1699, 3);
  }

  double Y(int step) const { return 300 + 4 * kSpace - (step - 128) * kSpace / 2.0; }

  // An ellipse head 26 px wide, hollow when asked; its left edge is x. On
  // a tilted staff lift moves it with the lines.
  void Head(int x, int step, bool hollow = false, int width = 26, int lift = 0)
  {
    const double cx = x + width / 2.0, cy = Y(step) + lift;
    for (int yy = int(cy) - 12; yy <= int(cy) + 12; ++yy)
      for (int xx = x - 1; xx <= x + width + 1; ++xx) {
        const double dx = (xx + 0.5 - cx) / (width / 2.0), dy = (yy + 0.5 - cy) / 11.0;
        const double d = dx * dx + dy * dy;
        if (d <= 1.0 && !(hollow && dx * dx / 0.45 + dy * dy / 0.3 <= 1.0))
          page.SetBlack(xx, yy);
      }
  }
  // A stem on the head's right edge rising 3.5 spaces (up) or on its left
  // edge falling; returns the stem's x.
  int Stem(int headX, int step, bool up)
  {
    const int x = up ? headX + 26 - 3 : headX;
    const int y = int(Y(step));
    page.Fill(x, up ? y - 70 : y, x + 3, up ? y + 2 : y + 72);
    return x;
  }
  // A filled head with its stem; returns the stem's x.
  int Note(int headX, int step, bool up)
  {
    const int x = Stem(headX, step, up);
    Head(headX, step);
    return x;
  }
  void Sharp(int x, int step)
  {
    const int y = int(Y(step));
    page.Fill(x + 3, y - 26, x + 5, y + 28);
    page.Fill(x + 13, y - 28, x + 15, y + 26);
    page.Line(x, y - 8, x + 18, y - 12, 5);
    page.Line(x, y + 12, x + 18, y + 8, 5);
  }
  // An x-shaped double sharp a space square: heavy corners, thin crossing
  // strokes; its left edge is x.
  void DoubleSharp(int x, int step)
  {
    const int y = int(Y(step)), h = kSpace / 2 - 1;
    page.Line(x + 2, y - h + 2, x + 2 * h - 2, y + h - 2, 3);
    page.Line(x + 2, y + h - 2, x + 2 * h - 2, y - h + 2, 3);
    for (int cx : {x, x + 2 * h - 7})
      for (int cy : {y - h, y + h - 7})
        page.Fill(cx, cy, cx + 7, cy + 7);
  }
  void Dot(int x, int step)
  {
    const double y = (step & 1) ? Y(step) : Y(step + 1);
    page.Disc(x + 4, y, 4.5);
  }

  bool Load()
  {
    if (!RecognizePageStructure(ctx, page.View()) || ctx.staveTable.count != 1)
      return false;
    return true;
  }
  std::vector<RecognizedChord> Chords() { return RecognizeStaveChords(ctx, 0, 150, false); }

  TestPage page;
  DrawnStaff staff;
  PageContext ctx;
};

std::string Describe(const RecognizedChord& c)
{
  std::ostringstream out;
  out << (c.up ? "up" : "down") << " v" << c.value << " d" << c.dots << ":";
  for (const RecognizedHead& h : c.heads) {
    out << " " << h.step;
    if (h.accidental == kAccSharp)
      out << "#";
    if (h.accidental == kAccFlat)
      out << "b";
    if (h.accidental == kAccNatural)
      out << "n";
    if (h.accidental == kAccDoubleSharp)
      out << "x";
    if (h.accidental == kAccDoubleFlat)
      out << "bb";
  }
  return out.str();
}

// The drawn page's chords, described.
std::vector<std::string> Recognised(DrawnNotes& d)
{
  std::vector<std::string> got;
  for (const RecognizedChord& c : d.Chords()) got.push_back(Describe(c));
  return got;
}

// Quarter, half, beamed eighths, a dotted quarter, a sharp and a chord of a
// third, each with its direction, value, dots and heads.
TEST(ChordsOnStems, ValuesDirectionsDotsAndAccidentals)
{
  DrawnNotes d;
  d.Stem(200, 131, true);
  d.Head(200, 131);
  d.Stem(320, 133, true);
  d.Head(320, 133, true);
  // Two eighths under one beam, stems down.
  const int a = d.Stem(440, 134, false), b = d.Stem(540, 133, false);
  d.Head(440, 134);
  d.Head(540, 133);
  d.page.Line(a, d.Y(134) + 68, b + 3, d.Y(133) + 68, 9);
  d.Stem(660, 130, true);
  d.Head(660, 130);
  d.Dot(700, 130);
  d.Sharp(790, 129);
  d.Stem(820, 129, true);
  d.Head(820, 129);
  d.Stem(960, 131, true);
  d.Head(960, 131);
  d.Head(960, 133);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v4 d0: 131", "up v3 d0: 133", "down v5 d0: 134", "down v5 d0: 133",
                                           "up v4 d1: 130", "up v4 d0: 129#", "up v4 d0: 131 133"}));
}

// A chord's dots are the count most of its heads show, a tie going to the
// more: a speck or another voice's dot beside one head of three does not
// dot the chord, a dot lost beside one head of three does not undot it.
TEST(ChordsOnStems, DotsAreTheCountMostHeadsShow)
{
  struct Case {
    const char* name;
    std::vector<int> heads, dots;  // steps; the steps whose space has a dot
    const char* expected;
  } cases[] = {
      {"a dot beside the middle head of three", {129, 131, 133}, {131}, "up v4 d0: 129 131 133"},
      {"a dot beside the lowest head of three", {129, 131, 133}, {129}, "up v4 d0: 129 131 133"},
      {"every head dotted", {129, 131, 133}, {129, 131, 133}, "up v4 d1: 129 131 133"},
      {"one dot of three lost", {129, 131, 133}, {129, 133}, "up v4 d1: 129 131 133"},
      {"one dot of two", {129, 133}, {133}, "up v4 d1: 129 133"},
      {"heads on lines dotted above", {130, 134, 136}, {130, 134, 136}, "up v4 d1: 130 134 136"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawnNotes d;
    d.page.Fill(423, int(d.Y(c.heads.back())) - 70, 426, int(d.Y(c.heads.front())) + 2);
    for (int step : c.heads) d.Head(400, step);
    for (int step : c.dots) d.Dot(440, step);
    ASSERT_TRUE(d.Load());
    EXPECT_EQ(Recognised(d), (std::vector<std::string>{c.expected}));
  }
}

// A staccato dot and a tenuto dash under one chord are both kept, the dot
// nearer the head or the dash.
TEST(ChordsOnStems, AStaccatoAndATenutoOnOneChordAreBothKept)
{
  for (const bool dotFirst : {true, false}) {
    SCOPED_TRACE(dotFirst ? "dot nearer the head" : "dash nearer the head");
    DrawnNotes d;
    d.Stem(300, 133, true);
    d.Head(300, 133);
    const int nearY = int(d.Y(131)) + 2, farY = int(d.Y(129)) - 2;
    d.page.Disc(313, dotFirst ? nearY : farY, 4.5);
    d.page.Fill(301, (dotFirst ? farY : nearY) - 1, 325, (dotFirst ? farY : nearY) + 2);
    ASSERT_TRUE(d.Load());
    const std::vector<RecognizedChord> chords = d.Chords();
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0].articulation, kStaccatoBelow | kDashBelow);
  }
}

// The signs of a chord stand in columns left of all its heads, each on its
// own head's row: the lower head of a third has its sharp in the second
// column, behind the upper head's; the head right of the stem in a second
// has its sharp left of the head left of the stem.
TEST(ChordsOnStems, SignsInColumnsGoToTheHeadsOnTheirRows)
{
  DrawnNotes d;
  d.Stem(400, 131, true);
  d.Head(400, 131);
  d.Head(400, 133);
  d.Sharp(376, 133);
  d.Sharp(354, 131);
  d.Stem(700, 130, true);
  d.Head(700, 130);
  d.Head(723, 131);
  d.Sharp(676, 131);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v4 d0: 131# 133#", "up v4 d0: 130 131#"}));
}

// Double sharps in a space and on a line, one beside a chord's third; a head
// on the same row just before a note is no sign of it.
TEST(ChordsOnStems, DoubleSharps)
{
  DrawnNotes d;
  d.DoubleSharp(200, 129);
  d.Note(230, 129, true);
  d.DoubleSharp(360, 132);
  d.Note(390, 132, true);
  d.Sharp(500, 133);
  d.DoubleSharp(520 - 2 * kSpace, 131);
  d.Note(530, 131, true);
  d.Head(530, 133);
  d.Note(660, 130, true);
  d.Note(710, 130, true);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v4 d0: 129x", "up v4 d0: 132x", "up v4 d0: 131x 133#",
                                                     "up v4 d0: 130", "up v4 d0: 130"}));
}

// A fingering's digit standing on the top line over a head, left of the
// next head a step up in the top space, stops above that head's row: it is
// no sign of it, where a sharp across the row is.
TEST(ChordsOnStems, ADigitOverTheHeadBeforeIsNoSign)
{
  DrawnNotes d;
  d.Note(300, 134, false);
  // A "1": its stroke and the serif's stroke beside it, standing on the line.
  d.page.Fill(312, int(d.Y(136)) - 26, 316, int(d.Y(136)) + 1);
  d.page.Fill(306, int(d.Y(136)) - 26, 309, int(d.Y(136)) - 12);
  d.Note(336, 135, false);
  d.Sharp(700, 135);
  d.Note(730, 135, false);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"down v4 d0: 134", "down v4 d0: 135", "down v4 d0: 135#"}));
}

// A half note's head is wider than a filled head: its dot is found past the
// head's edge, not taken for the edge.
TEST(ChordsOnStems, ADotAfterAHeadWiderThanItsBox)
{
  DrawnNotes d;
  d.Stem(300, 135, false);
  d.Head(300, 135, true, 30);
  d.Dot(300 + 30 + 6, 135);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"down v3 d1: 135"}));
}

// A half note whose stroke is shortened to a little over three spaces, as
// in a lower voice, is still read, and so is one of two and a half spaces
// with its head on the stem's own side; a stroke as short whose ring is
// crossed by a second long stroke (a sharp's or a natural's box) is not.
TEST(ChordsOnStems, AHalfNoteOnAShortenedStem)
{
  DrawnNotes d;
  for (auto [x, length] : {std::pair{300, 57}, {600, 50}, {900, 50}}) {
    d.page.Fill(x, int(d.Y(129)) - 2, x + 3, int(d.Y(129)) + length);
    d.Head(x, 129, true);
  }
  d.page.Fill(913, int(d.Y(129)) - 30, 915, int(d.Y(129)) + 10);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"down v3 d0: 129", "down v3 d0: 129"}));
}

// A fingering digit beside a falling stem's end below the staff, apart
// from the stem, is no flag; a flag grown out of the stem's end is one.
TEST(ChordsOnStems, ADigitBesideAStemsEndIsNoFlag)
{
  DrawnNotes d;
  const int end = int(d.Y(131)) + 72;
  const int a = d.Note(300, 131, false);
  d.page.Fill(a + 5, end - 22, a + 10, end);
  d.page.Fill(a + 5, end - 4, a + 15, end);
  const int b = d.Note(600, 131, false);
  d.page.Line(b + 1, end - 2, b + 18, end - 32, 5);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"down v4 d0: 131", "down v5 d0: 131"}));
}

// A ring right of a rising stroke of full length, with none on its left,
// is no half note (a second's head on the wrong side leans on one on the
// stem's own side); the mirrored ring, on the stem's own side, is one.
TEST(ChordsOnStems, ARingOnlyOnTheStemsWrongSideIsNoHalfNote)
{
  DrawnNotes d;
  for (int x : {300, 600}) d.page.Fill(x, int(d.Y(131)) - 70, x + 3, int(d.Y(131)) + 2);
  d.Head(303, 131, true);
  d.Head(600 - 23, 131, true);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v3 d0: 131"}));
}

// A filled blob beside a bare stroke's end on the stem's wrong side (right
// of a rising stroke's foot, left of a falling stroke's top) is no note:
// a stem's heads hang on its own side, but for a second's, which leans on
// one there.
TEST(ChordsOnStems, AFilledHeadOnlyOnTheStemsWrongSideIsNoNote)
{
  DrawnNotes d;
  const int y = int(d.Y(131));
  d.page.Fill(300, y - 70, 303, y + 2);
  d.Head(303, 131);
  d.page.Fill(600, y, 603, y + 72);
  d.Head(600 - 26, 131);
  d.Note(900, 131, true);
  d.Note(1200, 131, false);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v4 d0: 131", "down v4 d0: 131"}));
}

// Heavy double beams rising steeply under falling stems (an old print)
// cross the stems' lower ends inside the staff and fill a head's core on
// both sides there: the heads are the ones at the stems' upper ends.
TEST(ChordsOnStems, AHeavySlantedBeamAtAStemsEndIsNoHead)
{
  DrawnNotes d;
  const int steps[] = {129, 131, 133, 135, 137};
  int xs[5];
  for (int i = 0; i < 5; ++i) {
    xs[i] = 400 + 40 * i;
    d.page.Fill(xs[i], int(d.Y(steps[i])), xs[i] + 5, int(d.Y(steps[i])) + 74);
    d.Head(xs[i], steps[i], false, 22);
  }
  // The beams' lower edges meet the stems' ends; 14 rows thick, a row apart.
  const double y0 = d.Y(steps[0]) + 74 - 7, y1 = d.Y(steps[4]) + 74 - 7;
  for (double off : {0.0, -15.0}) d.page.Line(xs[0], y0 + off, xs[4] + 5, y1 + off, 14);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"down v6 d0: 129", "down v6 d0: 131", "down v6 d0: 133",
                                                     "down v6 d0: 135", "down v6 d0: 137"}));
}

// A stem cut halfway by white rows (a worn print) still carries its chord,
// up or down, across up to a quarter space; a gap of nearly half a space
// splits it into two strokes too short for a stem.
TEST(ChordsOnStems, AStemCutByAWhiteRowStaysOneStroke)
{
  DrawnNotes d;
  struct Cut {
    int x, step;
    bool up;
    int rows;
  };
  const Cut cuts[] = {{200, 131, true, 1},
                      {350, 135, false, 2},
                      {500, 129, true, 2},
                      {650, 131, true, 5},
                      {800, 133, false, 9}};
  for (const Cut& c : cuts) {
    const int x = d.Note(c.x, c.step, c.up);
    const int y = int(d.Y(c.step)) + (c.up ? -38 : 36);
    d.page.Fill(x - 4, y, x + 7, y + c.rows, false);
  }
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d),
            (std::vector<std::string>{"up v4 d0: 131", "down v4 d0: 135", "up v4 d0: 129", "up v4 d0: 131"}));
}

// A quarter whose stroke runs 1.5 spaces on past its head, into a tie
// crossing there, a letter pressed against it or bare, is read with its
// stem cut back to the head, rising or falling. One that runs on into a
// head the reading missed (here a head whose ledger line is lost) is not
// cut: that chord would go without it.
TEST(ChordsOnStems, AStemRunningPastItsHeadIsCutBackToTheHead)
{
  enum Ink { kTie, kLetter, kBare, kHead };
  struct Case {
    int x, step;
    bool up;
    Ink ink;
  };
  const Case cases[] = {{200, 131, true, kTie},    {400, 133, false, kTie},  {600, 129, true, kLetter},
                        {800, 135, false, kLetter}, {1000, 131, true, kBare}, {1200, 133, false, kBare},
                        {1400, 127, true, kHead}};
  DrawnNotes d;
  const int past = 3 * kSpace / 2;
  for (const Case& c : cases) {
    const int x = d.Note(c.x, c.step, c.up);
    const int y = int(d.Y(c.step));
    const int end = c.up ? y + past : y - past;
    d.page.Fill(x, std::min(y, end), x + 3, std::max(y, end));
    if (c.ink == kHead)
      d.Head(c.x, c.step - 2);
    if (c.ink == kTie)
      d.page.Line(c.x - 10, end - (c.up ? 3 : -3), c.x + 60, end - (c.up ? 3 : -3), 3);
    if (c.ink == kLetter) {
      // The bowl of a "p": a ring whose rim the stroke's end meets.
      const double cx = x + 1.5, cy = c.up ? end + 6 : end - 6;
      d.page.Disc(cx, cy, 8);
      for (int yy = int(cy) - 4; yy <= int(cy) + 4; ++yy)
        for (int xx = int(cx) - 4; xx <= int(cx) + 4; ++xx)
          if (std::hypot(xx + 0.5 - cx, yy + 0.5 - cy) < 3.5)
            d.page.SetBlack(xx, yy, false);
    }
  }
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v4 d0: 131", "down v4 d0: 133", "up v4 d0: 129",
                                                     "down v4 d0: 135", "up v4 d0: 131", "down v4 d0: 133"}));
}

// Two voices in one column: the upper voice's stem rises from its heads left
// of the column, the lower voice's falls from its heads right of it (a head
// on the other side only in a second). Drawn as one stroke, or as two
// strokes continuing each other across a few white rows, the column is cut
// between the voices' heads into a chord of each.
TEST(ChordsOnStems, TwoVoicesInOneColumnAreSplitBetweenTheirHeads)
{
  struct Case {
    const char* name;
    std::vector<int> upperLeft, lowerLeft, lowerRight;
    bool joined;
    std::vector<std::string> want;  // sorted
  };
  const Case cases[] = {
      {"a second", {134}, {}, {133}, true, {"down v4 d0: 133", "up v4 d0: 134"}},
      {"a second across a gap", {134}, {}, {133}, false, {"down v4 d0: 133", "up v4 d0: 134"}},
      {"chords of both voices", {135, 137}, {133}, {134}, true, {"down v4 d0: 133 134", "up v4 d0: 135 137"}},
      {"a unison", {132}, {}, {132}, true, {"down v4 d0: 132", "up v4 d0: 132"}},
  };
  for (const Case& c : cases) {
    DrawnNotes d;
    const int x = 600;
    const int top = c.upperLeft.back(), bottom = c.lowerRight.front();
    const int upperEnd = int(d.Y(c.upperLeft.front())) + 2;
    const int lowerStart = c.joined ? upperEnd : int(d.Y(bottom)) - 2;
    d.page.Fill(x, int(d.Y(top)) - 70, x + 3, upperEnd);
    d.page.Fill(x, lowerStart, x + 3, int(d.Y(c.lowerLeft.empty() ? bottom : c.lowerLeft.front())) + 72);
    for (int step : c.upperLeft) d.Head(x - 23, step);
    for (int step : c.lowerLeft) d.Head(x - 23, step);
    for (int step : c.lowerRight) d.Head(x, step);
    ASSERT_TRUE(d.Load()) << c.name;
    std::vector<std::string> got = Recognised(d);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The white between two slanted beams beside a bare stroke (the lower part
// of a stem split on a tilted page) has ink above, below and on both sides
// of a half note's centre, but it runs on past the stroke's side: no ring,
// no half note.
TEST(ChordsOnStems, TheGapBetweenTwoBeamsIsNoRing)
{
  DrawnNotes d;
  const int x = 600, end = int(d.Y(127)) + 4;
  d.page.Fill(x, int(d.Y(133)), x + 3, end);
  for (int beam : {0, 1}) d.page.Line(x - 120, end - 4 - 15 * beam + 12, x + 3, end - 4 - 15 * beam, 9);
  ASSERT_TRUE(d.Load());
  for (const RecognizedChord& c : d.Chords()) EXPECT_NE(c.value, kValueHalf) << Describe(c);
}

// On a tilted page a thin stem drifts a column along its length and falls
// apart into two strokes side by side, the lower one the way the tilt goes:
// the two are one stem, its head at one end and its beams at the other,
// whether the upper part is long enough to be a stroke of its own or not.
TEST(ChordsOnStems, AStemSplitByTheTiltIsOneStroke)
{
  for (int upperPart : {50, 30}) {
    DrawnNotes d(-0.01);  // rising to the right: going down, a stem drifts right
    const int x = 600, lift = int(std::lround(-0.01 * (x - 100)));
    const int top = int(d.Y(135)) + lift, end = top + 95;
    d.Head(x, 135, false, 26, lift);
    d.page.Fill(x, top, x + 2, top + upperPart);
    d.page.Fill(x + 2, top + upperPart - 8, x + 3, end);
    for (int beam : {0, 1}) d.page.Fill(x - 100, end - 9 - 15 * beam, x + 3, end - 15 * beam);
    // The note before it, under the same beams.
    d.Head(x - 100, 134, false, 26, lift);
    d.page.Fill(x - 100, int(d.Y(134)) + lift, x - 97, end);
    ASSERT_TRUE(d.Load());
    EXPECT_EQ(Recognised(d), (std::vector<std::string>{"down v6 d0: 134", "down v6 d0: 135"})) << upperPart;
  }
}

// An octave on ledger lines under the staff whose thin stem, ragged as on a
// scan, steps a column aside just above the ledger lines and stops there,
// short of the low head: the stroke still carries both heads.
TEST(ChordsOnStems, ARaggedStemSteppingAsideAboveLedgerLinesReachesItsHead)
{
  DrawnNotes d;
  d.Head(400, 128);
  d.Head(400, 121);
  for (int line : {126, 124, 122}) d.page.Fill(392, int(d.Y(line)) - 2, 434, int(d.Y(line)) + 2);
  // Two columns wide, just right of the heads, from above the high head
  // down to four rows over the last ledger line; then a column to the left
  // for two rows, and back, down to the line.
  const int sx = 400 + 26, bend = int(d.Y(122)) - 6;
  d.page.Fill(sx, int(d.Y(128)) - 70, sx + 2, bend);
  d.page.Fill(sx - 1, bend, sx, bend + 2);
  d.page.Fill(sx, bend + 2, sx + 2, int(d.Y(122)) - 2);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v4 d0: 121 128"}));
}

// A head above the staff is a note only on its ledger lines: without them
// (a metronome mark's note) the stroke reads nothing.
TEST(ChordsOnStems, HeadsOffTheStaffNeedTheirLedgerLines)
{
  DrawnNotes d;
  d.Note(300, 141, true);
  d.Note(600, 141, true);
  for (int line : {138, 140}) d.page.Fill(594, int(d.Y(line)) - 1, 632, int(d.Y(line)) + 1);
  ASSERT_TRUE(d.Load());
  const std::vector<RecognizedChord> chords = d.Chords();
  ASSERT_EQ(chords.size(), 1u);
  EXPECT_GT(chords[0].stem.left, 500);
  EXPECT_EQ(Describe(chords[0]), "up v4 d0: 141");
}

// A stave record whose spacing figure was pulled off by a line misread (a
// beam) is read with the spacing of its line samples; a figure within a
// pixel of them is kept as it stands.
TEST(ChordsOnStems, SpacingComesFromTheLineSamplesWhenTheRecordIsOff)
{
  DrawnNotes d;
  d.Note(300, 136, false);
  d.Note(420, 132, true);
  ASSERT_TRUE(d.Load());
  StaveRecord& rec = d.ctx.staveTable.records[0];
  struct Case {
    int recorded, space;
  } cases[] = {{17, kSpace}, {kSpace + 1, kSpace + 1}, {kSpace, kSpace}};
  for (const Case& c : cases) {
    rec.staffSpace = c.recorded;
    EXPECT_EQ(StaveGeometry(rec).space, c.space) << c.recorded;
  }
  rec.staffSpace = 17;
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"down v4 d0: 136", "up v4 d0: 132"}));
}

// A chord of whole notes stacked a third apart high above the staff, on
// ledger lines drawn thicker than the staff's: every head is read, the one
// on a ledger line too, and the sides of the touching rings are no stem.
TEST(StemlessHeads, StackedWholeNotesOnThickLedgerLines)
{
  DrawnNotes d;
  for (int line = 138; line <= 154; line += 2) d.page.Fill(592, int(d.Y(line)) - 5, 650, int(d.Y(line)));
  for (int step : {147, 149, 151, 154}) d.Head(602, step, true, 39);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v2 d0: 147 149 151 154"}));
}

// A half note whose stroke runs inside a whole note's head is that ring's
// side and goes; a half note beside the head, a quarter inside it, and a
// half note whose stem goes on past the head both ways (a sharp's box and
// a chord's middle head read as a ring) stay.
TEST(StemlessHeads, AHalfNoteOnARingsSideGoes)
{
  RecognizedChord whole;
  whole.value = kValueWhole;
  whole.heads.push_back({147, false, kAccNone, MakeRect16(400, 100, 440, 120)});
  auto chordAt = [](int left, int value) {
    RecognizedChord c;
    c.value = value;
    c.stem = MakeRect16(left, 90, left + 4, 150);
    return c;
  };
  RecognizedChord through = chordAt(420, kValueHalf);
  through.stem = MakeRect16(420, 40, 424, 180);
  std::vector<RecognizedChord> chords = {chordAt(410, kValueHalf), chordAt(450, kValueHalf),
                                         chordAt(410, kValueQuarter), through};
  DropRingSides(chords, {whole});
  ASSERT_EQ(chords.size(), 3u);
  EXPECT_EQ(chords[0].stem.left, 450);
  EXPECT_EQ(chords[1].value, kValueQuarter);
  EXPECT_EQ(chords[2].stem.left, 420);
}

// Pairs of notes, stems down five spaces, under three and under four beams:
// every beam is counted, the fourth one reaching past three spaces up the
// stem included.
TEST(ChordsOnStems, ThreeAndFourBeamsAreCounted)
{
  DrawnNotes d;
  int x = 300;
  for (int beams : {3, 4}) {
    const int bottom = int(d.Y(134)) + 100;
    for (int head : {x, x + 70}) {
      d.page.Fill(head, int(d.Y(134)), head + 3, bottom);
      d.Head(head, 134);
    }
    for (int b = 0; b < beams; ++b) d.page.Fill(x, bottom - 9 - 19 * b, x + 73, bottom - 19 * b);
    x += 300;
  }
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"down v7 d0: 134", "down v7 d0: 134", "down v8 d0: 134",
                                           "down v8 d0: 134"}));
}

// Whole notes stand without a stem, alone or stacked; a beam-thick bar is no head.
TEST(StemlessHeads, WholeNotesAloneAndStacked)
{
  DrawnNotes d;
  d.Head(300, 131, true, 39);
  d.Head(600, 128, true, 39);
  d.Head(600, 132, true, 39);
  d.page.Fill(900, int(d.Y(131)) - 5, 1000, int(d.Y(131)) + 5);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v2 d0: 131", "up v2 d0: 128 132"}));
}

// A whole note of a lower voice on a line has its dot in the space below
// the line; one in the space above dots a whole note as well.
TEST(StemlessHeads, AWholeNoteOnALineKeepsItsDotBelowOrAbove)
{
  DrawnNotes d;
  d.Head(300, 130, true, 39);
  d.page.Disc(300 + 39 + 10, d.Y(129), 4.5);
  d.Head(600, 130, true, 39);
  d.Dot(600 + 39 + 6, 130);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v2 d1: 130", "up v2 d1: 130"}));
}

// Sharps in parentheses standing apart from any head (the cautionary sign
// of a head in another column) are no whole notes: their stems cross what
// would be the head's hole. The whole note after them is one.
TEST(StemlessHeads, SharpsInParenthesesAreNoWholeNotes)
{
  DrawnNotes d;
  for (int step : {131, 132}) {
    const int x = step == 131 ? 300 : 600;
    const double y = d.Y(step);
    for (const auto& [x0, x1] : {std::pair{x + 6, x}, std::pair{x + 28, x + 34}}) {
      d.page.Line(x0, y - 22, x1, y - 8, 4);
      d.page.Line(x1, y - 8, x1, y + 8, 4);
      d.page.Line(x1, y + 8, x0, y + 22, 4);
    }
    d.Sharp(x + 8, step);
  }
  d.Head(900, 131, true, 39);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v2 d0: 131"}));
}

// Whole-note chords of thirds, in the spaces and on the lines, drawn with
// the narrow hole of engraved heads: on the middle head's centre row the
// ring's sides reach into the hole's middle, and down the stack they run on
// through the heads above and below. That is the ring's own ink, not a
// stroke crossing the hole: every head is read.
TEST(StemlessHeads, StackedWholeNotesWithNarrowHoles)
{
  DrawnNotes d;
  const int w = 39;
  auto head = [&](int x, int step) {
    const double cx = x + w / 2.0, cy = d.Y(step);
    for (int y = int(cy) - 12; y <= int(cy) + 12; ++y)
      for (int xx = x - 1; xx <= x + w + 1; ++xx) {
        const double dx = xx + 0.5 - cx, dy = y + 0.5 - cy;
        const bool ring = dx * dx / (w * w / 4.0) + dy * dy / 121.0 <= 1.0;
        const bool hole = dx * dx / 56.0 + dy * dy / 64.0 <= 1.0;
        if (ring && !hole)
          d.page.SetBlack(xx, y);
      }
  };
  for (int step : {129, 131, 133}) head(300, step);
  for (int step : {130, 132, 134}) head(600, step);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v2 d0: 129 131 133", "up v2 d0: 130 132 134"}));
}

// A tie arching over a fingering digit, the arc's ends coming down beside
// the digit's top stroke, has a ring's sides, top and bottom but leaves its
// hole open at the corners: no whole note there. The closed ring after it
// is one.
TEST(StemlessHeads, ATieOverAFingeringIsNoWholeNote)
{
  DrawnNotes d;
  const int w = 39;  // a whole head's width at this spacing
  for (int x : {300, 600}) {
    const int y = int(d.Y(x == 300 ? 131 : 133));
    d.page.Fill(x + 1, y - 9, x + w - 1, y - 4);  // the arc
    d.page.Fill(x + 1, y - 9, x + 6, y + 4);      // its ends
    d.page.Fill(x + w - 6, y - 9, x + w - 1, y + 4);
    d.page.Fill(x + 10, y + 5, x + w - 10, y + 10);  // the digit's top stroke
    d.page.Line(x + w - 11, y + 9, x + 12, y + 24, 3);
  }
  d.Head(900, 131, true, w);
  ASSERT_TRUE(d.Load());
  EXPECT_EQ(Recognised(d), (std::vector<std::string>{"up v2 d0: 131"}));
}

// Three eighths under one beam, two more under a beam of their own right
// after them, and a quarter: a stem's levels byte links it to the chords its
// beam reaches (high nibble left, low nibble right), never across the gap
// between two groups.
TEST(RecognisedBeams, LevelsLinkTheChordsOfOneBeam)
{
  DrawnNotes d;
  std::vector<int> x;
  for (int head : {300, 380, 460, 560, 640}) x.push_back(d.Stem(head, 133, false));
  for (int head : {300, 380, 460, 560, 640}) d.Head(head, 133);
  const int y = int(d.Y(133)) + 64;
  d.page.Fill(x[0], y, x[2] + 3, y + 9);
  d.page.Fill(x[3], y, x[4] + 3, y + 9);
  d.Stem(760, 133, false);
  d.Head(760, 133);
  ASSERT_TRUE(d.Load());
  const std::vector<RecognizedChord> chords = d.Chords();
  ASSERT_EQ(chords.size(), 6u);
  StaffBand band;
  LoadStaveBand(d.ctx, 0, band);
  EXPECT_EQ(LinkBeamedChords(band, StaveGeometry(d.ctx.staveTable.records[0]), chords),
            (std::vector<uint8_t>{0x01, 0x11, 0x10, 0x01, 0x10, 0x00}));
}

// Right after the opening signs a time signature no stage read is stepped
// over: two digits reach into the staff's top and bottom spaces. A flagged
// rest opening the measure stands in the middle spaces and is kept.
TEST(UnreadTimeSignature, DigitsAreSteppedOverARestIsNot)
{
  DrawnNotes d;
  // Two digit-like rings, one above the middle line, one below.
  for (const double top : {d.Y(136) + 2, d.Y(132) + 2}) {
    d.page.Line(300, top, 326, top, 4);
    d.page.Line(300, top + 36, 326, top + 36, 4);
    d.page.Line(300, top, 300, top + 36, 4);
    d.page.Line(326, top, 326, top + 36, 4);
  }
  // An eighth rest: its dot in the space over the middle line, the arm to
  // the top of its stem, the stem slanting down into the space under it.
  d.page.Disc(605, d.Y(133), 5);
  d.page.Line(605, d.Y(133) + 2, 616, d.Y(133) - 3, 3);
  d.page.Line(616, d.Y(133) - 3, 607, d.Y(131) + 6, 3);
  ASSERT_TRUE(d.Load());
  StaffBand band;
  LoadStaveBand(d.ctx, 0, band);
  const StaveGeometry geo(d.ctx.staveTable.records[0]);
  EXPECT_GT(SkipUnreadTimeSignature(band, geo, 292), 327);
  EXPECT_EQ(SkipUnreadTimeSignature(band, geo, 592), 592);
}

TEST(NoteListing, PitchOfStepsUnderClefsAndKeys)
{
  struct Case {
    int clef, step, key, pitch;
  } cases[] = {
      {1, 128, 0, 64},   // treble bottom line E4
      {1, 126, 0, 60},   // middle C below the treble staff
      {2, 136, 0, 57},   // bass top line A3
      {4, 132, 0, 60},   // alto middle line C4
      {5, 134, 0, 60},   // tenor fourth line C4
      {7, 129, 0, 53},   // treble 8 below: F3
      {1, 135, -3, 75},  // E flat major: E5 in the top space is flat
      {1, 129, 1, 66},   // G major: F sharp
      {1, 131, 1, 69},   // G major: A unaltered
  };
  for (const Case& c : cases) {
    const int diatonic = DiatonicOfStep(c.clef, c.step);
    EXPECT_EQ(PitchOfDiatonic(diatonic, KeyAlteration(c.key, diatonic)), c.pitch)
        << "clef " << c.clef << " step " << c.step << " key " << c.key;
  }
}

TEST(NoteScoring, MatchesOnsetWithinA64thAndTheSameLength)
{
  const std::vector<ListedNote> truth = {
      {1, 1, 0.0, 1.0, 60}, {1, 1, 1.0, 0.5, 62}, {1, 1, 1.5, 0.5, 64}, {1, 2, 0.0, 2.0, 48}, {1, 1, 2.0, 1.0, 65}};
  const std::vector<ListedNote> recognised = {
      {1, 1, 0.05, 1.0, 60},  // onset within a 64th: counts
      {1, 1, 1.0, 1.0, 62},   // too long
      {1, 1, 1.625, 0.5, 64}, // a 32nd late
      {1, 1, 0.0, 2.0, 48},   // other staff
      {1, 1, 2.0, 1.0, 65},   // counts
      {1, 1, 2.0, 1.0, 65},   // a second copy does not
  };
  const notetest::NoteScore s = notetest::ScoreNotes(recognised, truth);
  EXPECT_EQ(s.matched, 2);
  EXPECT_DOUBLE_EQ(s.Precision(), 2.0 / 6.0);
  EXPECT_DOUBLE_EQ(s.Recall(), 2.0 / 5.0);
  EXPECT_NEAR(s.F1(), 2 * (1.0 / 3) * 0.4 / (1.0 / 3 + 0.4), 1e-12);
  std::istringstream lines("1\t2\t0.5\t0.25\t61\nbroken line\n");
  const std::vector<ListedNote> parsed = notetest::ParseNoteLines(lines);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(FormatNoteLine(parsed[0]), "1\t2\t0.5\t0.25\t61");
}

}  // namespace

// Staccato dots and tenuto dashes at the head end (on a line too), a
// fermata over a note, and what is none of them: an augmentation dot, a
// lone dot-sized mark, a slur's end touching the window's side.
TEST(ChordMarks, DotsDashesAndFermatasBesideTheirChords)
{
  DrawnNotes d;
  d.Note(200, 131, true);
  d.page.Disc(213, d.Y(129), 4.5);  // staccato below, on the second line
  d.Note(320, 135, false);
  d.page.Fill(323, int(d.Y(137)) - 2, 343, int(d.Y(137)) + 2);  // tenuto above
  d.Note(440, 129, true);
  d.page.Fill(442, int(d.Y(126)) - 2, 462, int(d.Y(126)) + 2);  // tenuto below the staff
  d.Note(560, 133, false);
  d.page.Disc(573, d.Y(141), 4.5);  // a fermata's dot and arc over the staff
  d.page.Line(548, d.Y(141) + 2, 553, d.Y(143), 3);
  d.page.Line(553, d.Y(143), 573, d.Y(144), 3);
  d.page.Line(573, d.Y(144), 593, d.Y(143), 3);
  d.page.Line(593, d.Y(143), 598, d.Y(141) + 2, 3);
  d.Note(680, 130, true);
  d.Dot(720, 130);  // augmentation dot
  d.Note(800, 131, true);
  d.page.Line(780, d.Y(128), 840, d.Y(127), 3);  // a slur's end across the window
  ASSERT_TRUE(d.Load());
  struct Want {
    int articulation, fermata;
  } want[] = {{kStaccatoBelow, 0}, {kDashAbove, 0}, {kDashBelow, 0}, {0, kFermataAbove}, {0, 0}, {0, 0}};
  const std::vector<RecognizedChord> chords = d.Chords();
  ASSERT_EQ(chords.size(), std::size(want)) << ::testing::PrintToString(Recognised(d));
  for (size_t i = 0; i < chords.size(); ++i) {
    EXPECT_EQ(chords[i].articulation, want[i].articulation) << i;
    EXPECT_EQ(chords[i].fermata, want[i].fermata) << i;
  }
  EXPECT_EQ(chords[4].dots, 1);
}

// A tenuto dash below a note is one; the same dash with a hairpin's leg a
// space and a half beyond it is a piece of the hairpin's end, no tenuto.
TEST(ChordMarks, ADashWithInkJustBeyondItIsNoTenuto)
{
  DrawnNotes d;
  for (const int x : {300, 700}) {
    d.Note(x, 129, true);
    d.page.Fill(x + 2, int(d.Y(126)) - 2, x + 22, int(d.Y(126)) + 2);
  }
  const int leg = int(d.Y(126) + 1.5 * kSpace);
  d.page.Line(660, leg, 800, leg + 8, 2);
  ASSERT_TRUE(d.Load());
  const std::vector<RecognizedChord> chords = d.Chords();
  ASSERT_EQ(chords.size(), 2u) << ::testing::PrintToString(Recognised(d));
  EXPECT_EQ(chords[0].articulation, kDashBelow);
  EXPECT_EQ(chords[1].articulation, 0);
}
