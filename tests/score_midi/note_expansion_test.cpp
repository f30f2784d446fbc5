/*
 * Checks how written notes, chords and marks become played notes, by comparing results with keys,
 * times and durations worked out by hand. Pitch comes first: staff position, clef, key signature
 * and the measure's running accidentals give a key. Chord expansion builds on that, taking heads,
 * marks and a context and returning notes, tempo changes and tie flags. The later tests change
 * whole measures in place, laying out grace columns and swinging eighths. Small builders fill in
 * the plain fields, so that a test sets just what it is about.
 */
#include "score_midi/note_expansion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace note_expansion;

// Treble clef positions: 128 the bottom line (E4), 132 the middle line
// (B4), 136 the top line (F5).
constexpr int kE4 = 128;
constexpr int kB4 = 132;
constexpr int kF5 = 136;
// The literals in the tables below rest on a quarter of 20160 units: an eighth is 10080, a
// sixteenth 5040, and 15120 is a quarter less a sixteenth. If kQuarterUnits changes, those
// literals must change with it.
constexpr int32_t kQuarter = kQuarterUnits;
constexpr int32_t kEighth = kQuarter / 2;
constexpr int32_t kSixteenth = kQuarter / 4;

// The part of an expanded note that the ornament tables compare. The defaulted comparison lets
// whole vectors be checked at once, so a missing, extra or reordered note fails too.
struct Played {
  int key;
  int32_t time;
  int32_t duration;
  bool operator==(const Played&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints key, start and length instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const Played& p)
{
  return out << "{" << p.key << " @" << p.time << " +" << p.duration << "}";
}

// Keeps the order of the expansion and drops velocity, ties and legato, which other tests check on
// the notes themselves.
std::vector<Played> PlayedOf(const ChordExpansion& expansion)
{
  std::vector<Played> played;
  for (const ExpandedNote& note : expansion.notes) played.push_back({note.key, note.time, note.duration});
  return played;
}

TEST(NoteExpansion, NoteKeysFollowClefKeySignatureAndTheMeasuresAccidentals)
{
  struct Case {
    const char* what;
    int position;
    uint8_t accidental;
    int clef;
    int keySignature;
    int key;
  };
  // Flats count as negative key signatures. In two flats the middle line falls from 71 to 70, but
  // a written sharp there gives 72, not 71: the accidental is applied to the plain letter and
  // replaces the signature. The same bottom line, 128, reads as 64, 43, 57 or 60 under clefs 1, 2,
  // 3 and 11.
  const Case cases[] = {
      {"treble bottom line", kE4, 0, 1, 0, 64},
      {"treble top line in G major", kF5, 0, 1, 1, 78},
      {"bass bottom line", kE4, 0, 2, 0, 43},
      {"clef 3 bottom line", kE4, 0, 3, 0, 57},
      {"B flat in two flats", kB4, 0, 1, -2, 70},
      {"E flat in two flats", kE4, 0, 1, -2, 63},
      {"A unaltered in two flats", 131, 0, 1, -2, 69},
      {"sharp beats the key signature", kB4, kAccidentalSharp, 1, -2, 72},
      {"double flat", kE4, kAccidentalDoubleFlat, 1, 0, 62},
      {"double sharp", kE4, kAccidentalDoubleSharp, 1, 0, 66},
      {"natural in G major", kF5, kAccidentalNatural, 1, 1, 77},
      {"all seven sharps", kB4, 0, 1, 7, 72},
      // Each clef's own line sounds its letter.
      {"soprano clef bottom line is middle C", kE4, 0, 11, 0, 60},
      {"baritone C clef top line is middle C", kF5, 0, 12, 0, 60},
      {"French violin clef bottom line is G4", kE4, 0, 13, 0, 67},
      {"baritone F clef middle line is F3", kB4, 0, 14, 0, 53},
      {"sub-bass clef top line is F3", kF5, 0, 15, 0, 53},
      {"sub-bass clef bottom line in D major", kE4, 0, 15, 2, 40},
      {"code beyond the clefs reads as treble", kE4, 0, 16, 0, 64},
  };
  for (const Case& c : cases) {
    // Each row needs its own table, because a written accidental is remembered. The sharp on the
    // middle line would otherwise still be in force when a later row reads that line without one.
    RunningAccidentals running;
    EXPECT_EQ(GetNoteKey(c.position, c.accidental, c.clef, c.keySignature, running), c.key) << c.what;
  }
}

// The calls share one table and their order matters: the signature's F sharp comes first, then the
// natural that overrides it, then an unmarked F that has to find the natural again.
TEST(NoteExpansion, AnAccidentalHoldsForTheRestOfTheMeasureUntilCleared)
{
  RunningAccidentals running;
  EXPECT_EQ(GetNoteKey(kF5, 0, 1, 1, running), 78);
  EXPECT_EQ(GetNoteKey(kF5, kAccidentalNatural, 1, 1, running), 77);
  EXPECT_EQ(GetNoteKey(kF5, 0, 1, 1, running), 77);
  // The F an octave lower is another key and keeps the signature.
  EXPECT_EQ(GetNoteKey(kF5 - 7, 0, 1, 1, running), 66);
  // Clearing stands for the bar line. Without it the natural would go on giving 77 where the
  // signature asks for 78.
  running.Clear();
  EXPECT_EQ(GetNoteKey(kF5, 0, 1, 1, running), 78);
}

TEST(NoteExpansion, LowPositionsAndDrumStavesStayInRange)
{
  RunningAccidentals running;
  // Positions 0 and 1 lie below the first step of the table's octave: they
  // continue the scale downwards.
  const int e = GetNoteKey(2, 0, 1, 0, running);
  // Comparing modulo 12 leaves the octave open, since keys this low are moved up into the
  // keyboard's range. Position 2 is an E, so position 1 is the D two semitones below and position
  // 0 the C four below. Adding 12 keeps the difference from going negative.
  EXPECT_EQ((e - GetNoteKey(1, 0, 1, 0, running) + 12) % 12, 2);
  EXPECT_EQ((e - GetNoteKey(0, 0, 1, 0, running) + 12) % 12, 4);
  // Steps beyond either end of the keyboard sound in its top or bottom
  // octave with their own pitch class, never wrapped round to the other end.
  struct Case {
    int position;
    int key;
  };
  // Ten steps below the top line F5 is middle C, position 126. The cases below count octaves from
  // it, seven positions to each.
  const int c4 = GetNoteKey(kF5 - 10, 0, 1, 0, running);  // treble C4
  ASSERT_EQ(c4, 60);
  // Six octaves above middle C would be key 132, which folds down to 120. The G four steps higher
  // would be 139 and folds to 127, the highest key there is. Seven octaves up, C and D land on 120
  // and 122 again, so the pitch class survives.
  for (const Case& c : {Case{kF5 - 10 + 7 * 6, 120}, Case{kF5 - 10 + 7 * 6 + 4, 127}, Case{kF5 - 10 + 7 * 7, 120},
                        Case{kF5 - 10 + 7 * 7 + 1, 122}}) {
    const int key = GetNoteKey(c.position, 0, 1, 0, running);
    EXPECT_EQ(key, c.key) << "position " << c.position;
  }
  // Sweeps the whole range of a position byte, so that no staff step can give a key outside 0 to
  // 127.
  for (int position = 0; position < 256; ++position) {
    const int key = GetNoteKey(position, 0, 1, 0, running);
    EXPECT_TRUE(key >= 0 && key <= 127) << "position " << position;
  }

  // The drum table is indexed from position 120. With entries counting up from 35, position 120
  // reads entry 0 and position 144 reads entry 24, which is 59. Positions just outside the table
  // give key 0, as does a percussion staff without a table.
  std::vector<uint8_t> drums(kDrumPositionCount);
  for (size_t i = 0; i < drums.size(); ++i) drums[i] = uint8_t(35 + i);
  EXPECT_EQ(GetNoteKey(120, 0, kPercussionClef, 0, running, drums), 35);
  EXPECT_EQ(GetNoteKey(144, 0, kPercussionClef, 0, running, drums), 59);
  EXPECT_EQ(GetNoteKey(119, 0, kPercussionClef, 0, running, drums), 0);
  EXPECT_EQ(GetNoteKey(145, 0, kPercussionClef, 0, running, drums), 0);
  EXPECT_EQ(GetNoteKey(120, 0, kPercussionClef, 0, running), 0);  // no drum set
}

TEST(NoteExpansion, TrillRepetitionsFollowTheNoteLength)
{
  // Lengths are in ticks, 96 to a quarter, and the result is how many notes a trill plays. It does
  // not simply grow with the length: 24 and 96 ticks both give 4, and 768 falls back to 1. Even a
  // length of 0 gives 1, so the count can be used as a divisor.
  const std::pair<int32_t, int> cases[] = {{384, 12}, {192, 8}, {96, 4}, {24, 4}, {12, 2},
                                           {3, 2},    {1, 1},   {0, 1},  {768, 1}};
  for (auto [ticks, count] : cases) EXPECT_EQ(GetDurationClass(ticks), count) << ticks;
}

// The context keeps a pointer to the caller's accidental table, so the table must outlive it.
// Calls that share a table share its accidentals, which the carry-over test below relies on.
ChordContext Context(RunningAccidentals& running, int32_t duration = kQuarter)
{
  ChordContext ctx;
  ctx.duration = duration;
  ctx.running = &running;
  return ctx;
}

// Sets position and velocity and leaves the clef and the ties at their defaults. The tests count
// on the default clef reading as treble, where the middle line gives 71.
NoteHead Head(int position, uint8_t velocity = 80)
{
  NoteHead head;
  head.position = position;
  head.velocity = velocity;
  return head;
}

TEST(NoteExpansion, ArticulationsChangeLengthOrMakeLegato)
{
  struct Case {
    const char* what;
    uint8_t articulation;
    int32_t duration;
    bool noTiming;
    int32_t played;
    bool legato;
  };
  // Staccato takes away a sixteenth, or half the note if that is less: 20160 becomes 15120, while
  // a sixteenth of 5040 becomes 2520. For an eighth both ways give 5040. A dash leaves the length
  // alone and sets legato instead.
  const Case cases[] = {
      {"staccato quarter loses a sixteenth", 0x80, kQuarter, false, 15120, false},
      {"staccato sixteenth is halved", 0x80, kSixteenth, false, 2520, false},
      {"staccato below the chord", 0xC0, kEighth, false, 5040, false},
      {"staccato kept by the work table", 0x80, kQuarter, true, kQuarter, false},
      {"dash", 0x20, kQuarter, false, kQuarter, true},
      {"dash below", 0x10, kQuarter, false, kQuarter, true},
  };
  for (const Case& c : cases) {
    RunningAccidentals running;
    ChordContext ctx = Context(running, c.duration);
    // With this flag the staccato mark no longer shortens the note, so the quarter keeps its 20160
    // units.
    ctx.noArticulationTiming = c.noTiming;
    const NoteHead heads[] = {Head(kB4)};
    const ChordExpansion out = ExpandChord({c.articulation}, heads, ctx);
    // Stops the test here if the count is wrong, because the lines below index the first note.
    ASSERT_EQ(out.notes.size(), 1u) << c.what;
    EXPECT_EQ(out.notes[0].duration, c.played) << c.what;
    EXPECT_EQ(out.notes[0].legato, c.legato) << c.what;
  }
}

TEST(NoteExpansion, OrnamentsExpandIntoHandComputedNotes)
{
  // A fifth of a quarter is exactly 4032 units, so the five notes of a turn fill it with nothing
  // lost to rounding. A tremolo note sounds for 18 of the 24 ticks between strokes, 3780 of 5040
  // units, which leaves a gap before the next.
  const int32_t fifth = kQuarter / 5;
  const int32_t tremolo = 18 * kUnitsPerTick;
  struct Case {
    const char* what;
    ChordMarks marks;
    bool trillLine;
    bool trillsUp;
    std::vector<Played> played;
  };
  ChordMarks turn;
  turn.ornaments[2] = 0xC0;
  ChordMarks lower;
  lower.ornaments[0] = 0xC0;
  ChordMarks upper;
  upper.ornaments[1] = 0xC0;
  ChordMarks oneStroke;
  oneStroke.tremolo = 1;
  ChordMarks turnSharp;
  // Differs from the plain turn by 2 in its low bits, which sharpens both neighbours: 69 becomes
  // 70 and 72 becomes 73, while the main note stays 71.
  turnSharp.ornaments[2] = 0xC2;
  // The main note is B4, key 71, with A4 at 69 below and C5 at 72 above. The short notes of bytes
  // 6 and 7 take 2520 units each and the last note the remaining 15120, so the pieces add up to
  // the quarter. A trill on a quarter plays four notes, the count given above for 96 ticks.
  const Case cases[] = {
      {"turn", turn, false, false,
       {{71, 0, fifth}, {69, fifth, fifth}, {71, 2 * fifth, fifth}, {72, 3 * fifth, fifth}, {71, 4 * fifth, fifth}}},
      {"turn with a sharp", turnSharp, false, false,
       {{71, 0, fifth}, {70, fifth, fifth}, {71, 2 * fifth, fifth}, {73, 3 * fifth, fifth}, {71, 4 * fifth, fifth}}},
      {"byte 6: main, lower, main", lower, false, false, {{71, 0, 2520}, {69, 2520, 2520}, {71, 5040, 15120}}},
      {"byte 7: main, upper, main", upper, false, false, {{71, 0, 2520}, {72, 2520, 2520}, {71, 5040, 15120}}},
      {"trill down", {}, true, false, {{71, 0, 5040}, {69, 5040, 5040}, {71, 10080, 5040}, {69, 15120, 5040}}},
      {"trill up", {}, true, true, {{71, 0, 5040}, {72, 5040, 5040}, {71, 10080, 5040}, {72, 15120, 5040}}},
      {"tremolo, one stroke", oneStroke, false, false,
       {{71, 0, tremolo}, {71, 5040, tremolo}, {71, 10080, tremolo}, {71, 15120, tremolo}}},
  };
  for (const Case& c : cases) {
    RunningAccidentals running;
    ChordContext ctx = Context(running);
    // Both flags are needed for a sounding trill. With underTrillLine alone the chord gives no
    // notes, as a later test shows.
    ctx.underTrillLine = ctx.trillLineSounds = c.trillLine;
    ctx.trillsUp = c.trillsUp;
    const NoteHead heads[] = {Head(kB4)};
    EXPECT_EQ(PlayedOf(ExpandChord(c.marks, heads, ctx)), c.played) << c.what;
  }
}

TEST(NoteExpansion, AnOrnamentsAccidentalDoesNotCarryThroughTheMeasure)
{
  RunningAccidentals running;
  ChordMarks turn;
  turn.ornaments[2] = 0xC2;
  const NoteHead heads[] = {Head(kB4)};
  // The returned notes are not needed. What counts is what the call leaves in the accidental
  // table: A and C sounded as 70 and 73 in the turn, yet must read as 69 and 72 afterwards.
  ExpandChord(turn, heads, Context(running));
  EXPECT_EQ(GetNoteKey(131, 0, 1, 0, running), 69);
  EXPECT_EQ(GetNoteKey(133, 0, 1, 0, running), 72);
}

TEST(NoteExpansion, TheOrnamentSoundsOnTheFirstHeadAndTiesJoinTheOuterPieces)
{
  RunningAccidentals running;
  ChordContext ctx = Context(running);
  ctx.underTrillLine = ctx.trillLineSounds = true;
  // The chord starts on the fourth quarter and lasts a quarter, so it ends exactly where the
  // measure does. That is what makes its ties leave the measure.
  ctx.time = 3 * kQuarter;
  ctx.measureEnd = 4 * kQuarter;
  NoteHead top = Head(kB4);
  top.tieToNext = top.tieFromPrevious = true;
  NoteHead bottom = Head(kE4);
  bottom.tieToNext = bottom.tieFromPrevious = true;
  const NoteHead heads[] = {top, bottom};
  const ChordExpansion out = ExpandChord({}, heads, ctx);
  ASSERT_EQ(out.notes.size(), 5u);
  // The trill splits the first head into four pieces. The incoming tie belongs to the first piece
  // and the outgoing tie to the last; ties on the inner pieces would merge notes that have to be
  // struck separately.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out.notes[size_t(i)].head, 0);
    EXPECT_EQ(out.notes[size_t(i)].tieEnd, i == 0) << i;
    EXPECT_EQ(out.notes[size_t(i)].tieStart, i == 3) << i;
  }
  // The second head follows the trill's pieces and stays one full quarter, carrying both of its
  // ties itself.
  const ExpandedNote& plain = out.notes[4];
  EXPECT_EQ(plain.head, 1);
  EXPECT_EQ((Played{plain.key, plain.time, plain.duration}), (Played{64, 3 * kQuarter, kQuarter}));
  EXPECT_TRUE(plain.tieStart && plain.tieEnd);
  EXPECT_TRUE(out.tieOut);

  // With the measure a quarter longer, the same tied heads end before its last beat, so the tie no
  // longer leaves the measure.
  ctx.measureEnd = 5 * kQuarter;
  EXPECT_FALSE(ExpandChord({}, heads, ctx).tieOut);
}

TEST(NoteExpansion, AHeldTrillLineOnlyKeepsItsKeys)
{
  RunningAccidentals running;
  ChordContext ctx = Context(running);
  // The line covers the chord but trillLineSounds stays off, so no notes come out. The two keys
  // are still returned: the main note 71 and, as trills go down unless trillsUp is set, the lower
  // neighbour 69.
  ctx.underTrillLine = true;
  const NoteHead heads[] = {Head(kB4)};
  const ChordExpansion out = ExpandChord({}, heads, ctx);
  EXPECT_TRUE(out.notes.empty());
  // The trill line is optional and must be present before it is dereferenced below.
  ASSERT_TRUE(out.trillLine);
  EXPECT_EQ(out.trillLine->mainKey, 71);
  EXPECT_EQ(out.trillLine->auxKey, 69);
}

TEST(NoteExpansion, FermataAccentsVelocityAndNeighbourStaves)
{
  RunningAccidentals running;
  ChordContext ctx = Context(running);
  ctx.time = kQuarter;
  ctx.fixedVelocity = true;
  NoteHead below = Head(kE4, 40);
  // A head's own clef decides its pitch. Position 128 reads as 43 here instead of the treble 64,
  // though both heads belong to one chord.
  below.clef = 2;  // stands on the bass staff below
  const NoteHead heads[] = {Head(kB4, 40), below};
  ChordMarks marks;
  marks.fermata = 1;
  marks.articulation = 0x01;
  const ChordExpansion out = ExpandChord(marks, heads, ctx);
  // A fermata gives a pair of tempo changes: factor 2 at the chord's start and factor 1 at its
  // end, 20160 units later. Without the second the change would last beyond the chord.
  ASSERT_EQ(out.tempo.size(), 2u);
  EXPECT_EQ(out.tempo[0].time, kQuarter);
  EXPECT_EQ(out.tempo[0].factor, 2);
  EXPECT_EQ(out.tempo[1].time, 2 * kQuarter);
  EXPECT_EQ(out.tempo[1].factor, 1);
  ASSERT_EQ(out.notes.size(), 2u);
  EXPECT_EQ(out.notes[1].key, 43);
  for (const ExpandedNote& note : out.notes) {
    EXPECT_EQ(note.velocity, 110);
    EXPECT_TRUE(note.boost && note.fixedVelocity);
  }
}

TEST(NoteExpansion, TremoloStrokesBeyondAOneTickUnitAreClamped)
{
  RunningAccidentals running;
  ChordMarks marks;
  // Seven strokes are more than can be played. The step between notes shrinks with each stroke,
  // and a step of zero would never reach the end of the chord.
  marks.tremolo = 7;
  const NoteHead heads[] = {Head(kB4)};
  const ChordExpansion out = ExpandChord(marks, heads, Context(running));
  // Five strokes: one-tick units, 96 in a quarter, each sounding 3/4 tick.
  ASSERT_EQ(out.notes.size(), 96u);
  EXPECT_EQ(out.notes[1].time, kUnitsPerTick);
  // Three quarters of one tick would be zero if counted in whole ticks. The finer units keep the
  // length above zero.
  EXPECT_GT(out.notes[1].duration, 0);
}

TEST(NoteExpansion, DynamicsHairpinsAndPedalsGiveTheirLevels)
{
  // The first entry belongs to value 3. Levels climb by 10 from 45 to 115 at value 10; the last
  // four, for values 11 to 14, follow no such steps. Values on either side of the range give no
  // level at all, which is different from level 0.
  const int levels[] = {45, 55, 65, 75, 85, 95, 105, 115, 110, 110, 35, 125};
  for (int value = 3; value <= 14; ++value) EXPECT_EQ(DynamicsLevel(value), levels[value - 3]);
  EXPECT_FALSE(DynamicsLevel(2));
  EXPECT_FALSE(DynamicsLevel(15));
  EXPECT_EQ(TwoLevelDynamic(1), (std::array<int, 2>{50, 105}));
  EXPECT_EQ(TwoLevelDynamic(2), (std::array<int, 2>{105, 50}));
  EXPECT_FALSE(TwoLevelDynamic(15));

  struct HairpinCase {
    HairpinTag tag;
    unsigned flags;
    bool start;
    int level;
  };
  // The same flag means opposite levels at the two ends: 1 gives 50 at a start and 105 at an end,
  // and 2 the reverse. With both set the level is 50 at either end, and with neither it is 0.
  const HairpinCase hairpins[] = {
      {HairpinTag::Dyna, 1, true, 50},     {HairpinTag::Cres, 2, true, 105},  {HairpinTag::Cres, 3, true, 50},
      {HairpinTag::Dyna, 0, true, 0},      {HairpinTag::DynEnd, 2, false, 50}, {HairpinTag::CresEnd, 1, false, 105},
      {HairpinTag::CresEnd, 3, false, 50}, {HairpinTag::DynEnd, 0, false, 0},
  };
  for (const HairpinCase& c : hairpins) {
    const HairpinEvent event = HairpinLevel(c.tag, c.flags);
    EXPECT_EQ(event.start, c.start);
    EXPECT_EQ(event.level, c.level);
  }

  const auto values = [](const std::vector<PedalEvent>& events) {
    std::vector<std::pair<int32_t, int>> out;
    for (const PedalEvent& e : events) out.push_back({e.time, e.value});
    return out;
  };
  using V = std::vector<std::pair<int32_t, int>>;
  // A Pedl value of 1 presses the pedal (127), 0 releases it, and 2 gives no event.
  EXPECT_EQ(values(PedalEvents(PedalTag::Pedl, 100, 1)), (V{{100, 127}}));
  EXPECT_EQ(values(PedalEvents(PedalTag::Pedl, 100, 0)), (V{{100, 0}}));
  EXPECT_EQ(values(PedalEvents(PedalTag::Pedl, 100, 2)), V{});
  EXPECT_EQ(values(PedalEvents(PedalTag::Pedd, 100)), (V{{100, 127}}));
  EXPECT_EQ(values(PedalEvents(PedalTag::PedUp, 1000, 0, 2, 3)), (V{{1000, 0}}));
  // Here the release is surrounded by events one tick, 210 units, away: 0 at 790, 0 at 1000, then
  // 127 again at 1210. The line above changes one argument and leaves the release alone.
  EXPECT_EQ(values(PedalEvents(PedalTag::PedUp, 1000, 0, 0, 3)), (V{{790, 0}, {1000, 0}, {1210, 127}}));
}

TEST(NoteExpansion, GraceRunsFitBeforeOrOnTheBeat)
{
  // Two grace eighths before a main note at beat 2, a quarter after the
  // previous note: halved once to fit, they end on the beat.
  const int32_t two[] = {kEighth, kEighth};
  // The two eighths last 20160 units, exactly the room there is, and are still halved: a run must
  // be shorter than the gap. Halved, they take 10080 and start at 30240 and 35280, ending on the
  // beat at 40320.
  GraceRun run = LayoutGraceRun(two, 2 * kQuarter, kQuarter, GracePlacement::BeforeBeat);
  EXPECT_EQ(run.halvings, 1);
  EXPECT_EQ(run.times, (std::vector<int32_t>{kQuarter + kEighth, kQuarter + kEighth + kSixteenth}));
  EXPECT_EQ(run.durations, (std::vector<int32_t>{kSixteenth, kSixteenth}));
  EXPECT_EQ(run.mainDelay, 0);

  // One grace sixteenth opening the measure takes its time from the main note.
  const int32_t one[] = {kSixteenth};
  run = LayoutGraceRun(one, 0, kQuarter, GracePlacement::OnBeat);
  EXPECT_EQ(run.halvings, 0);
  EXPECT_EQ(run.times, (std::vector<int32_t>{0}));
  EXPECT_EQ(run.durations, (std::vector<int32_t>{kSixteenth}));
  // On the beat, the run keeps its length and the main note starts 5040 units late.
  EXPECT_EQ(run.mainDelay, kSixteenth);

  // No room at all: the run shrinks to nothing instead of looping.
  run = LayoutGraceRun(two, kQuarter, -5, GracePlacement::BeforeBeat);
  // Room of -5 can never be met, since halving stops at zero. Both notes end with no length, at
  // the main note's own time.
  EXPECT_EQ(run.durations, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(run.times, (std::vector<int32_t>{kQuarter, kQuarter}));
}

// Fills one voice slot and leaves the slots before it empty. The slot's end is kept equal to time
// plus duration, a link that the layout has to preserve when it cuts a note.
GraceColumn Column(int32_t time, bool grace, int32_t duration, int slot = 0, int32_t limit = 0)
{
  GraceColumn column;
  column.time = time;
  column.timeLimit = limit;
  column.graceOrdinal = grace ? 1 : 0;
  column.voiceSlots.resize(size_t(slot) + 1);
  column.voiceSlots[size_t(slot)] = {true, false, duration, time + duration};
  return column;
}

TEST(NoteExpansion, GraceColumnsEndOnTheirMainNoteOrTakeItsTime)
{
  {
    // A quarter, a grace eighth, a quarter: the grace ends on the beat and
    // the first quarter is cut where it starts.
    GraceTable table;
    table.measureEnd = 4 * kQuarter;
    // A grace column stands before its main note in the list but carries the same time, so the
    // order of the columns is what ties them together. The grace moves back from 20160 to 10080.
    table.columns = {Column(0, false, kQuarter), Column(kQuarter, true, kEighth), Column(kQuarter, false, kQuarter)};
    ASSERT_TRUE(LayoutGraceNotes(table));
    EXPECT_EQ(table.columns[1].graceOrdinal, 1);
    EXPECT_EQ(table.columns[1].time, kEighth);
    EXPECT_EQ(table.columns[1].voiceSlots[0].duration, kEighth);
    // Duration and end have to shrink together, from 20160 to 10080, or the first quarter would
    // still sound under the grace.
    EXPECT_EQ(table.columns[0].voiceSlots[0].duration, kEighth);
    EXPECT_EQ(table.columns[0].voiceSlots[0].end, kEighth);
    EXPECT_EQ(table.columns[2].time, kQuarter);
  }
  {
    // A grace sixteenth opening the measure delays its main note; kept for
    // the measure before, it stays and is counted.
    GraceTable table;
    table.measureEnd = 4 * kQuarter;
    table.columns = {Column(0, true, kSixteenth), Column(0, false, kQuarter, 0, kQuarter)};
    // Copied before the layout runs, because LayoutGraceNotes changes the table it is given.
    GraceTable kept = table;
    ASSERT_TRUE(LayoutGraceNotes(table));
    EXPECT_EQ(table.columns[0].time, 0);
    EXPECT_EQ(table.columns[1].time, kSixteenth);
    // The delayed main note loses what the grace takes, 20160 less 5040, so it still ends on the
    // next beat.
    EXPECT_EQ(table.columns[1].voiceSlots[0].duration, kQuarter - kSixteenth);
    EXPECT_EQ(table.leadingRun, 0);

    kept.keepLeadingGraces = true;
    ASSERT_TRUE(LayoutGraceNotes(kept));
    EXPECT_EQ(kept.leadingRun, 1);
    EXPECT_EQ(kept.columns[1].time, 0);
    EXPECT_EQ(kept.columns[1].voiceSlots[0].duration, kQuarter);
  }
  {
    // The next measure's leading grace is borrowed: it ends this measure,
    // cutting the whole note before it.
    GraceTable next;
    next.measureEnd = 4 * kQuarter;
    next.columns = {Column(0, true, kEighth), Column(0, false, kQuarter)};
    // Set by hand to what a layout with keepLeadingGraces leaves behind. This count tells the
    // measure before how many columns it may borrow.
    next.leadingRun = 1;
    GraceTable table;
    table.measureEnd = 4 * kQuarter;
    table.columns = {Column(0, false, 4 * kQuarter)};
    ASSERT_TRUE(LayoutGraceNotes(table, &next));
    ASSERT_EQ(table.columns.size(), 2u);
    EXPECT_EQ(table.borrowed, 1);
    // The bar lasts 80640 units, so an eighth that ends with it starts at 70560. The whole note is
    // cut to that length.
    EXPECT_EQ(table.columns[1].time, 4 * kQuarter - kEighth);
    EXPECT_EQ(table.columns[0].voiceSlots[0].duration, 4 * kQuarter - kEighth);
    // Laid out again, the borrowed column is taken afresh, not twice.
    ASSERT_TRUE(LayoutGraceNotes(table, &next));
    EXPECT_EQ(table.columns.size(), 2u);
  }
  {
    // A grace chord of another voice joins the voice of its main note.
    GraceTable table;
    table.measureEnd = 4 * kQuarter;
    table.columns = {Column(0, false, kQuarter), Column(kQuarter, true, kEighth, 1), Column(kQuarter, false, kQuarter)};
    ASSERT_TRUE(LayoutGraceNotes(table));
    EXPECT_TRUE(table.columns[1].voiceSlots[0].occupied);
    // The chord moves between slots and is not copied; left in both, it would sound twice.
    EXPECT_FALSE(table.columns[1].voiceSlots[1].occupied);
    EXPECT_EQ(table.columns[1].time, kEighth);
  }
  // A table without columns has nothing to lay out, and the call reports false.
  GraceTable empty;
  EXPECT_FALSE(LayoutGraceNotes(empty));
}

// The column is an index into the list of column times, so a chord's start is found there and not
// in the chord. The duration class counts a quarter as 4, an eighth as 5 and a sixteenth as 6.
SwingChord Chord(int column, int32_t duration, int durationClass, int dots, int beat, bool blocked = false)
{
  return {column, duration, durationClass, dots, beat, blocked};
}

TEST(NoteExpansion, SwingPlaysEqualEighthsLongShortUnlessVoicesDisagree)
{
  // Builds the bar's four eighths anew for each part of the test, since ApplySwing rewrites
  // durations and column times in place.
  const auto eighths = [] {
    return std::vector<SwingChord>{Chord(0, kEighth, 5, 0, 1), Chord(1, kEighth, 5, 0, 1),
                                   Chord(2, kEighth, 5, 0, 2), Chord(3, kEighth, 5, 0, 2)};
  };
  {
    std::vector<std::vector<SwingChord>> voices = {eighths()};
    std::vector<int32_t> columns = {0, kEighth, kQuarter, kQuarter + kEighth};
    ApplySwing(voices, columns);
    // A pair of 20160 units is divided three to one, 15120 and 5040. The second column moves from
    // 10080 to 15120 to match, while the columns on the beat stay where they are.
    EXPECT_EQ(voices[0][0].duration, 15120);
    EXPECT_EQ(voices[0][1].duration, 5040);
    EXPECT_EQ(voices[0][3].duration, 5040);
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 15120, kQuarter, kQuarter + 15120}));
  }
  {
    // A dotted eighth and a sixteenth already swing: nothing changes.
    std::vector<std::vector<SwingChord>> voices = {{Chord(0, 15120, 5, 1, 1), Chord(1, 5040, 6, 0, 1)}};
    std::vector<int32_t> columns = {0, 15120};
    ApplySwing(voices, columns);
    EXPECT_EQ(voices[0][0].duration, 15120);
    EXPECT_EQ(columns[1], 15120);
  }
  struct Straight {
    const char* what;
    std::vector<SwingChord> other;
  };
  const Straight straight[] = {
      {"another voice's dotted pair on the column", {Chord(0, 15120, 5, 1, 1), Chord(2, 5040, 6, 0, 1)}},
      {"another voice's sixteenths in the beat", {Chord(0, kEighth, 5, 0, 1), Chord(1, kSixteenth, 6, 0, 1)}},
  };
  for (const Straight& s : straight) {
    std::vector<std::vector<SwingChord>> voices = {eighths(), s.other};
    // The dotted pair needs a column of its own at 15120, so there are five columns here. The two
    // lines below move the second beat's eighths to indexes 3 and 4.
    std::vector<int32_t> columns = {0, kEighth, 15120, kQuarter, kQuarter + kEighth};
    voices[0][2].column = 3;
    voices[0][3].column = 4;
    ApplySwing(voices, columns);
    EXPECT_EQ(voices[0][0].duration, kEighth) << s.what;
    EXPECT_EQ(columns[1], kEighth) << s.what;
    // The second beat has no other voice and swings.
    EXPECT_EQ(columns[4], kQuarter + 15120) << s.what;
  }
  {
    // A quarter in the bass under the beat's first eighth leaves it swinging;
    // a blocked chord or another beat number does not pair.
    std::vector<std::vector<SwingChord>> voices = {
        eighths(), {Chord(0, kQuarter, 4, 0, 1)}};
    // Blocking one chord of the second beat keeps that pair straight, so the last column stays at
    // 30240 while the first beat still swings.
    voices[0][2].blocked = true;
    std::vector<int32_t> columns = {0, kEighth, kQuarter, kQuarter + kEighth};
    ApplySwing(voices, columns);
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 15120, kQuarter, kQuarter + kEighth}));
  }
}

}  // namespace
