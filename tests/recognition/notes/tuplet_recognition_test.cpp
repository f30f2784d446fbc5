// Tuplets recognised from their printed numbers: the group a number stands
// over or under (its beam group or the chords under its bracket) becomes a
// tuplet of the count its values add up to.
#include <gtest/gtest.h>

#include <string>

#include "note_scoring.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/tuplets.h"
#include "recognition/page/page_drawing.h"
#include "recognition/page/page_preparation.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/staff_stream.h"

namespace {

TEST(TupletRatio, CountsTheShortestValueAndTakesThePowerOfTwoBelow)
{
  using Values = std::vector<std::pair<int, int>>;
  const Values eighths3(3, {kValueEighth, 0}), sixteenths5(5, {kValueSixteenth, 0}),
      sixteenths6(6, {kValueSixteenth, 0}), sixteenths7(7, {kValueSixteenth, 0}), eighths4(4, {kValueEighth, 0});
  struct Case {
    Values values;
    bool tuplet;
    int actual, normal;
  } cases[] = {
      {eighths3, true, 3, 2},
      {{{kValueQuarter, 0}, {kValueEighth, 0}}, true, 3, 2},
      {sixteenths5, true, 5, 4},
      {sixteenths6, true, 6, 4},
      {sixteenths7, true, 7, 4},
      {eighths4, false, 0, 0},
      {{{kValueQuarter, 0}, {kValueQuarter, 0}}, false, 0, 0},
      {{{kValueEighth, 1}, {kValueSixteenth, 0}}, false, 0, 0},  // a dotted pair fills a quarter
      {{{kValueQuarter, 1}, {kValueQuarter, 1}, {kValueQuarter, 1}}, true, 9, 8},
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    int actual = 0, normal = 0;
    EXPECT_EQ(TupletRatio(c.values, actual, normal), c.tuplet) << c.values.size() << " values";
    if (c.tuplet) {
      EXPECT_EQ(actual, c.actual);
      EXPECT_EQ(normal, c.normal);
    }
  }
}

// Tuplets left unmarked in an overfull measure: the measure is tiled by
// runs that make tuplets of a beat or half a beat, fewest first, so that its
// content fills the meter.
TEST(UnmarkedTuplets, FillTheMeterWithFewestTuplets)
{
  struct Item {
    char kind;  // 'c' chord, 'r' rest
    int value;
    uint8_t beam;  // beam levels byte: 0x0f beamed right, 0xf0 beamed left
    int dots = 0;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    int meter;
    std::string want;  // "first-last:actual:normal[+rests]" per tuplet
    int beat = 0;      // a compound meter's beat
  } cases[] = {
      {"two beamed triplets", {{'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x10}, {'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x10}},
       384, "0-2:3:2 3-5:3:2"},
      {"flagged eighth, pair and triplet",
       {{'c', 5, 0}, {'c', 5, 1}, {'c', 5, 0x10}, {'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x10}}, 384,
       "0-2:3:2 3-5:3:2"},
      {"quarter then a triplet", {{'c', 4, 0}, {'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x10}}, 384, "1-3:3:2"},
      {"triplet opening on a rest", {{'r', 5, 0}, {'c', 5, 1}, {'c', 5, 0x10}, {'c', 4, 0}}, 384, "0-1:3:2+0"},
      {"rests inside print their number", {{'c', 6, 1}, {'c', 6, 0x10}, {'r', 6, 0}, {'c', 6, 0}, {'r', 6, 0},
       {'c', 6, 0}, {'c', 4, 0}}, 384, ""},
      {"six sixteenths under one beam", {{'c', 6, 1}, {'c', 6, 0x11}, {'c', 6, 0x11}, {'c', 6, 0x11}, {'c', 6, 0x11},
       {'c', 6, 0x10}, {'c', 4, 0}}, 384, "0-5:6:4"},
      {"a triplet would cut a beam group", {{'c', 6, 1}, {'c', 6, 0x11}, {'c', 6, 0x11}, {'c', 6, 0x10}, {'c', 5, 1},
       {'c', 5, 0x10}, {'c', 4, 0}}, 384, ""},
      {"mixed values", {{'c', 4, 0}, {'c', 5, 1}, {'c', 6, 0x10}, {'c', 4, 0}}, 384, ""},
      {"quintuplet in a half", {{'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x11}, {'c', 5, 0x11}, {'c', 5, 0x10}, {'c', 3, 0}},
       768, "0-4:5:4"},
      {"measure that fits", {{'c', 5, 1}, {'c', 5, 0x10}, {'c', 4, 0}}, 384, ""},
      {"thirty-seconds under their own beams after a dotted eighth",
       {{'c', 5, 0x01, 1}, {'c', 7, 0x13}, {'c', 7, 0x33}, {'c', 7, 0x30}, {'c', 5, 1}, {'c', 5, 0x11},
        {'c', 5, 0x10}},
       384, "1-3:3:2 4-6:3:2"},
      {"a run whose own beams go on past it", {{'c', 5, 0x01, 1}, {'c', 7, 0x13}, {'c', 7, 0x33}, {'c', 7, 0x33},
       {'c', 7, 0x30}, {'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x10}}, 384, ""},
      {"a group's end stem read a beam short", {{'c', 6, 2}, {'c', 6, 0x22}, {'c', 6, 0x21}, {'c', 5, 0x10},
       {'c', 5, 1}, {'c', 5, 0x10}}, 384, ""},
      {"and at its start", {{'c', 5, 1}, {'c', 6, 0x12}, {'c', 6, 0x22}, {'c', 6, 0x20}, {'c', 4, 0}}, 384, ""},
      {"overfull with no tuplet", {{'c', 4, 0}, {'c', 4, 0}, {'c', 4, 0}}, 384, ""},
      {"six-eight: a quadruplet, then a dotted quarter",
       {{'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x11}, {'c', 5, 0x10}, {'c', 4, 0, 1}}, 576, "0-3:4:3", 288},
      {"six-eight: a dotted quarter, then a quintuplet",
       {{'c', 4, 0, 1}, {'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x11}, {'c', 5, 0x11}, {'c', 5, 0x10}}, 576,
       "1-5:5:3", 288},
      {"six-eight: two quadruplets",
       {{'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x11}, {'c', 5, 0x10}, {'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x11},
        {'c', 5, 0x10}},
       576, "0-3:4:3 4-7:4:3", 288},
      {"six-eight: no triplets of quarters", {{'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x10}, {'c', 4, 0}, {'c', 4, 0},
       {'c', 4, 0}}, 576, "", 288},
      {"six-eight: a flagged eighth before a beamed three is no quadruplet",
       {{'c', 4, 0}, {'c', 5, 0}, {'c', 5, 1}, {'c', 5, 0x11}, {'c', 5, 0x10}, {'c', 5, 0}}, 576, "", 288},
  };
  for (const Case& c : cases) {
    std::vector<RecognizedChord> chords;
    std::vector<RecognizedRest> rests;
    std::vector<uint8_t> levels;
    int x = 100;
    for (const Item& item : c.items) {
      if (item.kind == 'c') {
        RecognizedChord chord;
        chord.value = item.value;
        chord.dots = item.dots;
        chord.stem = MakeRect16(x, 10, x + 3, 80);
        chords.push_back(chord);
        levels.push_back(item.beam);
      } else {
        RecognizedRest rest;
        rest.value = item.value;
        rest.box = MakeRect16(x, 30, x + 15, 60);
        rests.push_back(rest);
      }
      x += 50;
    }
    std::string got;
    for (const RecognizedTuplet& t : InferUnmarkedTuplets(chords, levels, rests, {}, c.meter, c.beat)) {
      got += (got.empty() ? "" : " ") + std::to_string(t.first) + "-" + std::to_string(t.last) + ":" +
             std::to_string(t.actual) + ":" + std::to_string(t.normal);
      for (size_t r : t.rests) got += "+" + std::to_string(r);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Each system's tuplets as "n:m" with the stems they span, "b" when the
// number is below: "3:2x3b 5:4x5b".
std::vector<std::string> ScoreTuplets(ScoreBuffer* score)
{
  std::vector<std::string> out;
  notetest::ForEachSystemsFirstStaff(score, [&](int, const StaffRecords& r) {
    std::string line;
    for (int off = 0; off >= 0; off = r.Next(off))
      if (uint8_t* t = r.AtKind(off, kKindTupl, 30))
        line += (line.empty() ? "" : " ") + std::to_string(t[chord::kTupletActual]) + ":" +
                std::to_string(t[chord::kTupletNormal]) + "x" + std::to_string(GroupHeadRecordView(t).Count()) +
                ((t[29] & 0x80) ? "b" : "");
    out.push_back(line);
  });
  return out;
}

// The page's triplets of beamed eighths and of bracketed quarters,
// quintuplets and a sextuplet of sixteenths: every number makes its tuplet,
// over the stems it spans, its number on its side.
TEST(RecognisedTuplets, EveryPrintedNumberMakesItsTuplet)
{
  const notetest::RecognisedPage page("pages/tuplets-and-graces.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  const std::vector<std::string> got = ScoreTuplets(page.score);
  const std::vector<std::string> want = {
      "3:2x3b 3:2x3b 3:2x3b 5:4x5b 6:4x6b",
      "3:2x3b 3:2x3b 3:2x3b 3:2x3b 3:2x3b 5:4x5b 3:2x3b 3:2x3b 3:2x3b",
  };
  EXPECT_EQ(got, want);
}

// Six-eight: fingering digits over beamed beats (three eighths, six
// sixteenths, an eighth and four sixteenths) make no tuplets; sixteenth
// triplets in the time of an eighth stay, and a nine under a beam is 9:6.
TEST(RecognisedTuplets, CompoundBeatsUnderFingeringsAreNoTuplets)
{
  const notetest::RecognisedPage page("pages/compound-fingerings.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  const std::vector<std::string> want = {"3:2x3b 3:2x3b", "9:6x9b 3:2x3b"};
  EXPECT_EQ(ScoreTuplets(page.score), want);
}

// Six-eight: long slurs rise from under the staff across its lines over
// groups of three sixteenths after a rest; the piece of a slur between two
// lines over a group is no number, clean and scanned.
TEST(RecognisedTuplets, SlurPiecesBetweenLinesAreNoNumbers)
{
  for (const char* file : {"pages/slurs-through-staff.300dpi.tif", "pages/slurs-through-staff.300dpi.scan-blur.tif"}) {
    const notetest::RecognisedPage page(file);
    ASSERT_TRUE(page.score) << page.error;
    const std::vector<std::string> want(3, "");  // per system
    EXPECT_EQ(ScoreTuplets(page.score), want) << file;
  }
}

// Four-four, then three-eight after a start repeat inside the first line:
// the new meter holds on the next line too, and six sixteenths under a
// fingering digit fill a measure of it, no sextuplet.
TEST(RecognisedTuplets, MeterChangedInsideTheLineHoldsForFingeredGroups)
{
  const notetest::RecognisedPage page("pages/meter-change-fingerings.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  const std::vector<std::string> want = {"", ""};  // per system
  EXPECT_EQ(ScoreTuplets(page.score), want);
}

// In a compound meter only a group that fills whole beats as written is
// dropped; the meter's beat decides, and a number in a bracket keeps it.
TEST(CompoundMeterTuplets, DropOnlyGroupsThatFillWholeBeats)
{
  struct Case {
    const char* name;
    std::vector<int> values;  // one chord per value, all in the tuplet
    int actual, normal, beat;
    std::string want;  // "actual:normal", or "" when dropped
    bool bracketed = false;
  } cases[] = {
      {"three eighths in 6/8", {5, 5, 5}, 3, 2, 288, ""},
      {"eighth and four sixteenths in 6/8", {5, 6, 6, 6, 6}, 6, 4, 288, ""},
      {"twelve thirty-seconds in 6/8", std::vector<int>(12, 7), 12, 8, 288, ""},
      {"three sixteenths in 6/8", {6, 6, 6}, 3, 2, 288, "3:2"},
      {"three eighths in 6/4", {5, 5, 5}, 3, 2, 576, "3:2"},
      {"three quarters in 6/4", {4, 4, 4}, 3, 2, 576, ""},
      {"nine sixteenths in 6/8", std::vector<int>(9, 6), 9, 8, 288, "9:6"},
      {"five sixteenths in 6/8", std::vector<int>(5, 6), 5, 4, 288, "5:4"},
      {"five eighths in 6/8", std::vector<int>(5, 5), 5, 4, 288, "5:3"},
      {"four eighths under a number in 6/8", std::vector<int>(4, 5), 4, 3, 288, "4:3"},
      {"seven eighths in 6/8", std::vector<int>(7, 5), 7, 4, 288, "7:6"},
      {"four sixteenths under a digit in 6/8", std::vector<int>(4, 6), 4, 3, 288, ""},
      {"three eighths in a simple meter", {5, 5, 5}, 3, 2, 0, "3:2"},
      {"three sixteenths in a bracket in 12/16", {6, 6, 6}, 3, 2, 144, "3:2", true},
      {"three sixteenths under a digit in 12/16", {6, 6, 6}, 3, 2, 144, ""},
      {"three eighths in a bracket in 6/8", {5, 5, 5}, 3, 2, 288, "3:2", true},
  };
  for (const Case& c : cases) {
    std::vector<RecognizedChord> chords;
    for (int value : c.values) {
      RecognizedChord chord;
      chord.value = value;
      chords.push_back(chord);
    }
    RecognizedTuplet t;
    t.first = 0;
    t.last = chords.size() - 1;
    t.actual = c.actual;
    t.normal = c.normal;
    t.bracketed = c.bracketed;
    std::vector<RecognizedTuplet> tuplets = {t};
    FitTupletsToCompoundMeter(tuplets, chords, {}, c.beat);
    const std::string got =
        tuplets.empty() ? "" : std::to_string(tuplets[0].actual) + ":" + std::to_string(tuplets[0].normal);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Six-eight: quintuplets and quadruplets of eighths in a dotted beat, their
// numbers on the first groups only (then left out, alone and beside a
// chord over a second voice), are 5:3 and 4:3.
TEST(RecognisedTuplets, CompoundBeatsOfFourAndFive)
{
  const notetest::RecognisedPage page("pages/compound-tuplets.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  std::vector<std::string> got = ScoreTuplets(page.score);
  for (std::string& line : got) std::erase(line, 'b');
  const std::vector<std::string> want = {"5:3x5 4:3x4 4:3x4 4:3x4 4:3x4 5:3x5", "5:3x5 4:3x4 5:3x5 4:3x4"};
  EXPECT_EQ(got, want);
}

// Triplets of flagged eighths under a bare number, no beam and no bracket:
// each is a tuplet, since the measure overruns its meter without it.
TEST(RecognisedTuplets, BareNumbersOverFlaggedEighthsMakeTriplets)
{
  const notetest::RecognisedPage page("pages/bare-triplets.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  // The number's side follows the stems: left out here.
  std::vector<std::string> got = ScoreTuplets(page.score);
  for (std::string& line : got) std::erase(line, 'b');
  const std::vector<std::string> want = {"3:2x3 3:2x3 3:2x3 3:2x3", "3:2x3 3:2x3"};
  EXPECT_EQ(got, want);
}

// A voice over a piano, three-four: lyric words whose letters stand under
// the voice's beamed groups of three and over the piano's groups of six,
// and fingerings over piano groups of three that fill their measures, make
// no tuplets; the beamed triplets of both staves stay.
TEST(RecognisedTuplets, LettersAndFingeringsBesideFullGroupsAreNoNumbers)
{
  const notetest::RecognisedPage page("pages/lyric-letters-by-beams.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  std::vector<std::string> got;
  constexpr int kRow = 3;
  ASSERT_EQ(SeekPart(page.score, kRow, 0), kLevelPart);
  ASSERT_EQ(SeekPage(page.score, kRow, 0), kLevelPage);
  for (int sys = 0; SeekSystem(page.score, kRow, sys) == kLevelSystem; ++sys)
    for (int staff = 0; SeekStaff(page.score, kRow, staff) == kLevelStaff; ++staff) {
      std::string line;
      const StaffRecords r = StaffRecords::OfRow(page.score, kRow);
      for (int off = 0; r && off >= 0; off = r.Next(off))
        if (uint8_t* t = r.AtKind(off, kKindTupl, 30))
          line += (line.empty() ? "" : " ") + std::to_string(t[chord::kTupletActual]) + ":" +
                  std::to_string(t[chord::kTupletNormal]) + "x" + std::to_string(GroupHeadRecordView(t).Count());
      got.push_back(line);
    }
  // Per staff: voice, piano right hand, piano left hand; two systems.
  const std::vector<std::string> want = {"", "", "", "3:2x3", "3:2x3", ""};
  EXPECT_EQ(got, want);
}

// Brackets over triplets that open with or hold rests take the rests in,
// and a slanting bracket over four quarters in three-four is 4:3 (its
// number is not read: the measure's length asks for it).
TEST(RecognisedTuplets, BracketsTakeTheirRestsAndFourInTheTimeOfThree)
{
  const notetest::RecognisedPage page("pages/bracketed-tuplets.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  std::vector<std::string> got = ScoreTuplets(page.score);
  for (std::string& line : got) std::erase(line, 'b');
  const std::vector<std::string> want = {"3:2x3 3:2x3 4:3x4 3:2x3 3:2x3 3:2x3", "4:3x4 3:2x3 3:2x3 3:2x3"};
  EXPECT_EQ(got, want);
}

// The tuplets found over the beamed eighths in columns 350 to 600 of the
// page's one staff.
void FindTupletsOfTheMeasure(pagetest::TestPage& page, const std::vector<RecognizedChord>& chords,
                             std::vector<RecognizedTuplet>& found)
{
  PageContext ctx;
  ASSERT_TRUE(RecognizePageStructure(ctx, page.View()));
  ASSERT_EQ(ctx.staveTable.count, 1);
  StaffBand band;
  LoadStaveBand(ctx, 0, band);
  const StaveGeometry geo(ctx.staveTable.records[0]);
  const LineFreeInk ink(band, geo, 350, 600, kMeasureInkReach);
  found = FindMeasureTuplets(ink, 350, 600, chords, {0x01, 0x11, 0x10}, {}, {});
}

// Three eighths at x 400, 460 and 520 under one beam over rows 220 to 230,
// drawn on the page; their chords.
std::vector<RecognizedChord> DrawBeamedEighths(pagetest::TestPage& page)
{
  std::vector<RecognizedChord> chords;
  for (int x : {400, 460, 520}) {
    page.Fill(x, 220, x + 3, 352);
    page.Fill(x - 22, 342, x + 1, 359);
    RecognizedChord chord;
    chord.up = true;
    chord.value = kValueEighth;
    chord.stem = MakeRect16(x, 220, x + 3, 352);
    RecognizedHead head;
    head.step = 130;
    head.box = MakeRect16(x - 22, 342, x + 1, 359);
    chord.heads.push_back(head);
    chord.box = MakeRect16(x - 22, 220, x + 3, 359);
    chords.push_back(chord);
  }
  page.Fill(400, 220, 523, 230);
  return chords;
}

// Over three beamed eighths stems up a digit past the beam is the
// triplet's number; one between the heads and the beam is a fingering.
TEST(RecognisedTuplets, ADigitBetweenTheHeadsAndTheBeamIsNoNumber)
{
  struct Case {
    const char* where;
    int top;  // the digit's top row (the beam runs over rows 220 to 230)
    size_t tuplets;
  } cases[] = {{"over the beam", 185, 1}, {"under the beam", 250, 0}};
  for (const Case& c : cases) {
    pagetest::TestPage page(1000, 700);
    const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 900, 300, 20, 2);
    pagetest::DrawBarline(page, staff, staff, 899, 3);
    const std::vector<RecognizedChord> chords = DrawBeamedEighths(page);
    // A digit's ring, 14 by 26 pixels, right of the middle stem.
    const int left = 468;
    page.Fill(left, c.top, left + 14, c.top + 3);
    page.Fill(left, c.top + 23, left + 14, c.top + 26);
    page.Fill(left, c.top, left + 3, c.top + 26);
    page.Fill(left + 11, c.top, left + 14, c.top + 26);
    std::vector<RecognizedTuplet> found;
    ASSERT_NO_FATAL_FAILURE(FindTupletsOfTheMeasure(page, chords, found));
    ASSERT_EQ(found.size(), c.tuplets) << c.where;
    if (!found.empty()) {
      EXPECT_EQ(found[0].actual, 3);
      EXPECT_EQ(found[0].normal, 2);
    }
  }
}

// A digit over a beamed group beside other ink of its height: letters run
// together on its baseline, or a capital letter, make it a letter of a
// word; a bracket's arms, thin strokes with their hooks, leave it a number.
TEST(RecognisedTuplets, ADigitAmongLettersIsNoNumber)
{
  // The digit's box: columns 468 to 482, rows 185 to 211.
  constexpr int kLeft = 468, kTop = 185, kBottom = 211;
  struct Case {
    const char* beside;
    size_t tuplets;
  } cases[] = {{"nothing", 1}, {"letters run together", 0}, {"a capital letter", 0}, {"a bracket's arms", 1}};
  for (const Case& c : cases) {
    pagetest::TestPage page(1000, 700);
    const pagetest::DrawnStaff staff = pagetest::DrawStaff(page, 100, 900, 300, 20, 2);
    pagetest::DrawBarline(page, staff, staff, 899, 3);
    const std::vector<RecognizedChord> chords = DrawBeamedEighths(page);
    page.Fill(kLeft, kTop, kLeft + 14, kTop + 3);
    page.Fill(kLeft, kBottom - 3, kLeft + 14, kBottom);
    page.Fill(kLeft, kTop, kLeft + 3, kBottom);
    page.Fill(kLeft + 11, kTop, kLeft + 14, kBottom);
    const std::string beside = c.beside;
    if (beside == "letters run together") {
      // Two rings joined, 30 wide, two pixels left of the digit.
      const int l = kLeft - 32;
      page.Fill(l, kTop, l + 30, kTop + 3);
      page.Fill(l, kBottom - 3, l + 30, kBottom);
      for (int x : {l, l + 13, l + 27}) page.Fill(x, kTop, x + 3, kBottom);
    } else if (beside == "a capital letter") {
      // An L 31 wide and 37 tall on the digit's baseline.
      const int l = kLeft - 34;
      page.Fill(l, kBottom - 37, l + 4, kBottom);
      page.Fill(l, kBottom - 3, l + 31, kBottom);
    } else if (beside == "a bracket's arms") {
      // Arms three pixels thick at the digit's middle, hooked down at their
      // far ends to its baseline.
      page.Fill(405, kTop + 10, kLeft - 3, kTop + 13);
      page.Fill(405, kTop + 10, 408, kBottom);
      page.Fill(kLeft + 17, kTop + 10, 545, kTop + 13);
      page.Fill(542, kTop + 10, 545, kBottom);
    }
    std::vector<RecognizedTuplet> found;
    ASSERT_NO_FATAL_FAILURE(FindTupletsOfTheMeasure(page, chords, found));
    EXPECT_EQ(found.size(), c.tuplets) << c.beside;
  }
}

}  // namespace
