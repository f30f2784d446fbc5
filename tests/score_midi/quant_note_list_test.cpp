// Quantising, overlap splitting, beaming, note values and staff positions of
// the MIDI-to-score note lists.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "score_midi/note_values.h"
#include "score_midi/quant_note_list.h"
#include "score_midi/voice_lists.h"

namespace {

// A start and end in ticks, compared as a whole so that lists of notes can be checked in one step.
struct Span {
  int32_t start, end;
  bool operator==(const Span&) const = default;
};

// Leaves out markers and rests, so the expected lists hold notes alone even after bars have been
// inserted.
std::vector<Span> Spans(const CQuantNoteList& list)
{
  std::vector<Span> spans;
  for (const QuantNote& r : list.Items())
    if (r.IsNote())
      spans.push_back({r.nStart, r.nEnd});
  return spans;
}

TEST(QuantNoteList, QuantisesStartsAndEndsOrDurationsToTheGrid)
{
  // The first note lasts from 50 to 118, and on a grid of 24 these round to 48 and 120. In mode 2
  // the length is rounded instead: 53 ticks become 48 when shortened or justified and 72 when
  // lengthened, counted from the rounded start. A start of 55 tells the grids apart, as it would
  // go to 60 on a grid of 12 but goes to 48 on one of 24.
  struct Case {
    const char* name;
    int mode, density;
    Span in, out;
    int onGrid = 24;
    bool tuplets = false;
  } cases[] = {
      {"note on / note off", 1, 2, {50, 118}, {48, 120}},
      {"duration, shorten", 2, 0, {50, 103}, {48, 96}},
      {"duration, lengthen", 2, 1, {50, 103}, {48, 120}},
      {"duration, justify", 2, 2, {50, 103}, {48, 96}},
      // Without tuplets starts share the NoteOff grid; with them the
      // doubled NoteOn grid.
      {"finer note-on grid, no tuplets", 1, 2, {55, 118}, {48, 120}, 12},
      {"finer note-on grid, tuplets", 1, 2, {55, 118}, {48, 144}, 12, true},
  };
  for (const Case& c : cases) {
    MidiConvSettings s;
    s.nWholeTicks = 384;
    s.nOnGridTicks = c.onGrid;
    s.nOffGridTicks = 24;
    s.bTuplets = c.tuplets;
    s.nQuantMode = c.mode;
    s.nDensity = c.density;
    CQuantNoteList list;
    list.Append(QuantNote::Note(c.in.start, c.in.end, 60));
    list.Quantize(s);
    EXPECT_EQ(Spans(list), std::vector<Span>{c.out}) << c.name;
  }
}

TEST(QuantNoteList, OverlapsAreCutSoThatEveryChordEndsTogether)
{
  CQuantNoteList list;
  list.Append(QuantNote::Note(0, 48, 64));
  list.Append(QuantNote::Note(0, 96, 60));
  // The longer note is cut where the shorter one ends, at 48, and its second half becomes a record
  // of its own. In the shared column the higher key stays first.
  list.SplitOverlaps();
  std::vector<std::pair<Span, int>> got;
  for (const QuantNote& r : list.Items()) got.push_back({{r.nStart, r.nEnd}, r.byKey});
  EXPECT_EQ(got, (std::vector<std::pair<Span, int>>{{{0, 48}, 64}, {{0, 48}, 60}, {{48, 96}, 60}}));
}

TEST(QuantNoteList, NextDropsANoteOfNoLengthAndStopsOnItsSuccessor)
{
  CQuantNoteList list;
  list.Append(QuantNote::Note(0, 48, 60));
  list.Append(QuantNote::Note(48, 48, 62));
  list.Append(QuantNote::Note(48, 96, 64));
  ASSERT_TRUE(list.First());
  ASSERT_TRUE(list.Next());
  // Two steps from key 60 have to land on 64 and not run past it, although the record between them
  // is removed on the way. Removing it already moves the list on to its successor.
  ASSERT_TRUE(list.Next());
  EXPECT_EQ(list.GetCurrent()->byKey, 64);
  EXPECT_EQ(list.Items().size(), 2u);
}

// Eighths start on every eighth of a bar; which neighbours share a beam.
TEST(QuantNoteList, EighthsAreBeamedByTheBeatsOfTheirMeter)
{
  struct Case {
    const char* name;
    int numerator;
    bool divideByBeats;
    std::vector<int> rightBeams;  // per eighth
  } cases[] = {
      {"4/4, not divided by beats: four together", 4, false, {1, 1, 1, 0}},
      {"4/4 divided by beats: pairs", 4, true, {1, 0, 1, 0}},
      {"3/4: pairs per beat", 3, false, {1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    // Beaming needs the bar's limits and meter as well as the notes. At 96 ticks a quarter, the
    // 4/4 bar ends at 384 and the 3/4 bar at 288, where four eighths leave the last beat empty.
    MidiConvSettings s;
    s.nWholeTicks = 384;
    s.byNumerator = c.numerator;
    s.byDenominator = 4;
    s.nBarStart = 0;
    s.nBarEnd = 96 * c.numerator;
    s.bDivideByBeats = c.divideByBeats;
    CQuantNoteList list;
    list.Append(QuantNote::Marker(0, s.nBarEnd, 0));
    // The value 5 marks an eighth. It is set by hand because no note values have been computed for
    // this list.
    for (int i = 0; i < 4; ++i) list.Append(QuantNote::Note(48 * i, 48 * i + 48, 60)).nValue = 5;
    list.Append(QuantNote::Marker(s.nBarEnd, 2 * s.nBarEnd, 1));
    // First stands on the opening marker and Next on the bar's first note, where SetBeams is to
    // begin.
    list.First();
    list.Next();
    list.SetBeams(s);
    std::vector<int> right;
    for (const QuantNote& r : list.Items())
      if (r.IsNote())
        right.push_back(r.nBeamsRight);
    EXPECT_EQ(right, c.rightBeams) << c.name;
  }
}

// A right beam towards a note that takes no left beam is closed, except on
// the bar's first record; beams that meet stay.
TEST(QuantNoteList, BeamsLeftOpenTowardsAnUnbeamedNoteAreClosed)
{
  CQuantNoteList list;
  list.Append(QuantNote::Marker(0, 384, 0));
  // A beam joins two notes if the left one has a right beam and the right one a left beam. The
  // pairs cover each case: open at the bar's start, meeting in the middle, and open towards the
  // unbeamed last note.
  const std::vector<std::pair<int, int>> beams = {{0, 1}, {0, 1}, {1, 1}, {1, 1}, {0, 0}};  // left, right
  for (size_t i = 0; i < beams.size(); ++i) {
    QuantNote& n = list.Append(QuantNote::Note(int32_t(48 * i), int32_t(48 * i + 48), 60));
    n.nBeamsLeft = beams[i].first;
    n.nBeamsRight = beams[i].second;
  }
  list.Append(QuantNote::Marker(384, 768, 1));
  // This note's right beam leads nowhere, but it stands behind the next bar's marker, so it shows
  // where the closing stops.
  list.Append(QuantNote::Note(384, 432, 60)).nBeamsRight = 1;
  list.First();
  list.CloseOpenBeams(0);
  std::vector<int> right;
  for (const QuantNote& r : list.Items())
    if (r.IsNote())
      right.push_back(r.nBeamsRight);
  // The first, at the bar's start, keeps its beam towards the second,
  // which takes none; the fourth loses its beam towards the unbeamed
  // fifth; the next bar is left alone.
  EXPECT_EQ(right, (std::vector<int>{1, 1, 1, 0, 0, 1}));
}

// Each value halves the one before it: 2 is a whole note of 384 ticks, 4 a quarter of 96, 5 an
// eighth of 48. Dots add half and then a quarter of the value, so 144 is 96 + 48 and 168 is 96 +
// 48 + 24. Triplets take two thirds, so 64 is a triplet quarter. For 120 no dot fits, and 24 ticks
// are left over.
TEST(NoteValues, LengthsGiveValuesDotsTripletsAndWhatTheyLeave)
{
  struct Case {
    int32_t length;
    bool tuplets;
    int value, dots, tuplet;
    int32_t remainder;
  } cases[] = {
      {120, false, 4, 0, 0, 24}, {144, false, 4, 1, 0, 0}, {168, false, 4, 2, 0, 0}, {384, false, 2, 0, 0, 0},
      {64, true, 4, 0, 1, 0},    {32, true, 5, 0, 1, 0},   {48, false, 5, 0, 0, 0},  {1, false, 8, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MidiConvSettings s;
    s.nWholeTicks = 384;
    s.nOffGridTicks = 24;
    s.bTuplets = c.tuplets;
    QuantNote note = QuantNote::Note(0, c.length, 60);
    // The value, dots and tuplet are written into the note, while the ticks they do not cover are
    // returned. A length of 1, too short for the finer values, still gets value 8 and leaves
    // nothing over.
    const int32_t remainder = ComputeNoteValue(s, note);
    EXPECT_EQ(note.nValue, c.value) << c.length;
    EXPECT_EQ(note.nDots, c.dots) << c.length;
    EXPECT_EQ(note.nTuplet, c.tuplet) << c.length;
    EXPECT_EQ(remainder, c.remainder) << c.length;
  }
}

TEST(NoteValues, KeysFindTheirStaffPlaceAndTheAccidentalsInForce)
{
  // The distance of one staff step, line to space. In treble, key 77 lies at 0 and y grows
  // downwards, so middle C, ten steps lower, lies at 80.
  constexpr int L = 8;
  struct Case {
    const char* name;
    int keySignature, clef;
    std::vector<int> keys;
    std::vector<StaffPlace> places;
  } cases[] = {
      {"treble and bass reference lines", 0, 1, {77, 60}, {{0, 0}, {10 * L, 0}}},
      {"bass top line", 0, 2, {57}, {{0, 0}}},
      {"D major: F sharp plain, F natural once", 2, 1, {66, 65, 65}, {{7 * L, 0}, {7 * L, kAccNatural}, {7 * L, 0}}},
      {"F major: B flat plain, C sharp as D flat", -1, 1, {70, 61}, {{4 * L, 0}, {9 * L, kAccFlat}}},
      {"C major: a sharp holds for the bar", 0, 1, {61, 61}, {{10 * L, kAccSharp}, {10 * L, 0}}},
  };
  for (const Case& c : cases) {
    // The table is seeded from the key signature and then shared by the keys of one row, so their
    // order matters. In D major the first 65 needs a natural, which then holds, and the second 65
    // needs no sign.
    AccidentalTable table;
    table.Seed(c.keySignature);
    for (size_t i = 0; i < c.keys.size(); ++i) {
      const StaffPlace p = PitchToStaffPosition(c.keys[i], c.clef, L, table);
      EXPECT_EQ(p.y, c.places[i].y) << c.name << " key " << c.keys[i];
      EXPECT_EQ(p.accidental, c.places[i].accidental) << c.name << " key " << c.keys[i];
    }
  }
}

// Builds a song of 4/4 bars, 384 ticks each, that join without gaps. Both grids are 24 ticks, a
// sixteenth.
VoiceBuildContext FourFour(int bars)
{
  VoiceBuildContext context;
  context.settings.nWholeTicks = 384;
  context.settings.nOnGridTicks = context.settings.nOffGridTicks = 24;
  for (int i = 0; i < bars; ++i) context.bars.push_back({384 * i, 384 * i + 384, 4, 4});
  return context;
}

TEST(VoiceLists, AnyNumberOfNotesMayStartTogetherAndComeOutHighestFirst)
{
  CQuantNoteList raw;
  // A hundred notes on one start, added lowest first, so the sorted list has to reverse them and
  // hold a chord of this size without losing any.
  for (int key = 10; key < 110; ++key) raw.Append(QuantNote::Note(0, 96, key));
  raw.Append(QuantNote::Note(96, 96, 60));  // no length: dropped
  CQuantNoteList sorted;
  SortIntoList(raw, sorted);
  ASSERT_EQ(sorted.Items().size(), 100u);
  EXPECT_EQ(sorted.Items().front().byKey, 109);
  EXPECT_EQ(sorted.Items().back().byKey, 10);
}

TEST(VoiceLists, TheClefFollowsTheAverageKey)
{
  // With a single note the average is its key. The limit lies at middle C: 60 itself still takes
  // clef 2, and 61 is the first to take clef 1.
  for (auto [key, clef] : std::vector<std::pair<int, int>>{{60, 2}, {61, 1}, {40, 2}, {80, 1}}) {
    CQuantNoteList list;
    list.Append(QuantNote::Note(0, 96, key));
    EXPECT_EQ(GuessClef(list), clef) << key;
  }
}

TEST(VoiceLists, AFourNoteChordOnAnEmptyTrackDividesAtItsWidestInterval)
{
  VoiceBuildContext context = FourFour(1);
  context.bSplitChords = true;
  CQuantNoteList list;
  // The intervals from the top are 1, 11 and 5, so the chord divides between 71 and 60.
  for (int key : {72, 71, 60, 55}) list.Append(QuantNote::Note(0, 96, key));
  VoiceLists voices;
  // The result is the highest voice index in use, not the number of voices: 1 means that voices 0
  // and 1 have notes.
  EXPECT_EQ(SeparateByOverlap(context, list, voices), 1);
  auto keys = [](const CQuantNoteList& l) {
    std::vector<int> k;
    for (const QuantNote& r : l.Items()) k.push_back(r.byKey);
    return k;
  };
  EXPECT_EQ(keys(voices[0]), (std::vector<int>{72, 71}));
  EXPECT_EQ(keys(voices[1]), (std::vector<int>{60, 55}));
}

TEST(VoiceLists, AFifthVoiceIsLeftOutWithOneWarning)
{
  VoiceBuildContext context = FourFour(1);
  int warnings = 0;
  context.voiceWarning = [&] { ++warnings; };
  CQuantNoteList list;
  // The notes start together but end at different times, so they cannot form one chord and each
  // needs a voice of its own. Four find one and the fifth does not.
  for (int i = 0; i < 5; ++i) list.Append(QuantNote::Note(0, 48 * (i + 1), 80 - i));
  // Starts after the others have ended, which shows that a note left out does not stop the
  // separation.
  list.Append(QuantNote::Note(384, 400, 60));
  VoiceLists voices;
  EXPECT_EQ(SeparateByOverlap(context, list, voices), 3);
  int notes = 0;
  for (auto& v : voices) notes += int(v.Items().size());
  EXPECT_EQ(notes, 5);  // the fifth of the column is missing; the later note is there
  EXPECT_EQ(warnings, 1);
}

TEST(VoiceLists, NotesCrossingBarsAndBeatsAreCutIntoTiedPieces)
{
  // The bars end at 384 and 768. A note from 700 to 1200 needs two more, up to 1152 and 1536, so
  // it is cut at 768 and 1152 and there are five markers. When beats divide, the note that starts
  // at 48 is cut at 96 but not again at 192.
  struct Case {
    const char* name;
    Span note;
    bool divideByBeats;
    std::vector<Span> pieces;
    int markers = 3;  // the song's two bars and the final marker
  } cases[] = {
      {"a half note from the second eighth is cut at beat 2", {48, 240}, true, {{48, 96}, {96, 240}}},
      {"not divided by beats it stays whole", {48, 240}, false, {{48, 240}}},
      {"a note over the bar line is cut there", {288, 480}, false, {{288, 384}, {384, 480}}},
      {"a note after the last bar line gets a bar of its own", {800, 896}, false, {{800, 896}}, 4},
      {"a note over the last bar line ends in an added bar",
       {700, 1200},
       false,
       {{700, 768}, {768, 1152}, {1152, 1200}},
       5},
  };
  for (const Case& c : cases) {
    VoiceBuildContext context = FourFour(2);
    context.settings.bDivideByBeats = c.divideByBeats;
    VoiceLists voices;
    voices[0].Append(QuantNote::Note(c.note.start, c.note.end, 60));
    // The argument is the highest voice index, 0 here, while the result is the number of voices,
    // 1.
    ASSERT_EQ(InsertBarMarkers(context, voices, 0), 1) << c.name;
    EXPECT_EQ(Spans(voices[0]), c.pieces) << c.name;
    int ties = 0;
    for (const QuantNote& r : voices[0].Items()) ties += (r.dwTie & kTieToNext) ? 1 : 0;
    // Each piece but the last is tied to the next, so the number of ties is one less than the
    // number of pieces.
    EXPECT_EQ(ties, int(c.pieces.size()) - 1) << c.name;
    EXPECT_EQ(std::count_if(voices[0].Items().begin(), voices[0].Items().end(),
                            [](const QuantNote& r) { return r.IsMarker(); }),
              c.markers)
        << c.name;
  }
}

// (start, end, key) of a note in a voice.
using Held = std::tuple<int32_t, int32_t, int>;

std::vector<Held> Notes(const CQuantNoteList& list)
{
  std::vector<Held> notes;
  for (const QuantNote& r : list.Items())
    if (r.IsNote())
      notes.emplace_back(r.nStart, r.nEnd, r.byKey);
  return notes;
}

TEST(VoiceLists, SmoothingOrdersVoicesHighestFirstUncrossesThemAndSharesChords)
{
  // Voices are compared by pitch where they sound together. In the second case 60 lies under 67 in
  // the second half, so those notes change places. In the fourth, a trade would put the 64 from 0
  // to 192 on top of the 72 from 0 to 48, so the crossing stays. The chord 79, 72, 60 has
  // intervals of 7 and 12 and gives away its 60. In 76, 74, 72, 60 the widest lies above the
  // lowest note, and the chord is halved instead.
  struct Case {
    const char* name;
    std::vector<std::vector<Held>> in;
    std::vector<std::vector<Held>> out;
  } cases[] = {
      {"a voice wholly above the first moves ahead of it",
       {{{0, 384, 48}}, {{0, 192, 72}, {192, 384, 74}}},
       {{{0, 192, 72}, {192, 384, 74}}, {{0, 384, 48}}}},
      {"two voices crossing on the second half trade those notes",
       {{{0, 192, 72}, {192, 384, 60}}, {{0, 192, 64}, {192, 384, 67}}},
       {{{0, 192, 72}, {192, 384, 67}}, {{0, 192, 64}, {192, 384, 60}}}},
      {"a short note is widened over what follows before the voices trade",
       {{{0, 96, 60}, {96, 192, 62}, {192, 384, 71}}, {{0, 192, 67}, {192, 384, 55}}},
       {{{0, 192, 67}, {192, 384, 71}}, {{0, 96, 60}, {96, 192, 62}, {192, 384, 55}}}},
      {"a crossing that would sound two notes at once in a voice stays",
       {{{0, 48, 72}, {48, 288, 60}}, {{0, 192, 64}}},
       {{{0, 48, 72}, {48, 288, 60}}, {{0, 192, 64}}}},
      {"a chord over a resting voice gives it its notes under the widest interval",
       {{{0, 192, 79}, {0, 192, 72}, {0, 192, 60}}, {{192, 384, 48}}},
       {{{0, 192, 79}, {0, 192, 72}}, {{0, 192, 60}, {192, 384, 48}}}},
      {"a chord whose widest interval is its lowest keeps its upper half",
       {{{0, 192, 76}, {0, 192, 74}, {0, 192, 72}, {0, 192, 60}}, {{192, 384, 48}}},
       {{{0, 192, 76}, {0, 192, 74}}, {{0, 192, 72}, {0, 192, 60}, {192, 384, 48}}}},
      {"a two-note chord over a resting voice gives it its lower note",
       {{{0, 192, 76}, {0, 192, 72}}, {{192, 384, 48}}},
       {{{0, 192, 76}}, {{0, 192, 72}, {192, 384, 48}}}},
      {"a chord over a sounding voice stays whole",
       {{{0, 192, 79}, {0, 192, 72}}, {{0, 384, 48}}},
       {{{0, 192, 79}, {0, 192, 72}}, {{0, 384, 48}}}},
  };
  for (const Case& c : cases) {
    VoiceBuildContext context = FourFour(1);
    // Keeps the notes from being cut at beats, so the expected lists show the changes made by
    // smoothing and nothing else.
    context.settings.bDivideByBeats = false;
    VoiceLists voices;
    for (size_t v = 0; v < c.in.size(); ++v)
      for (auto [start, end, key] : c.in[v]) voices[v].Append(QuantNote::Note(start, end, key));
    // Smoothing happens inside this call, together with the cutting at bar lines. There is no
    // separate step to run for it.
    ASSERT_EQ(InsertBarMarkers(context, voices, int(c.in.size()) - 1), int(c.in.size())) << c.name;
    for (size_t v = 0; v < c.out.size(); ++v) {
      EXPECT_EQ(Notes(voices[v]), c.out[v]) << c.name << ", voice " << v;
      // Each voice still opens with its marker and closes with the final one.
      EXPECT_TRUE(voices[v].Items().front().IsMarker()) << c.name;
      EXPECT_TRUE(voices[v].Items().back().IsMarker()) << c.name;
      // A note that changes voice must also carry its new voice number, as must the markers.
      for (const QuantNote& r : voices[v].Items()) EXPECT_EQ(r.nVoice, int(v)) << c.name;
    }
  }
}

TEST(VoiceLists, EachChannelOfATrackTakesAVoiceUpToFour)
{
  VoiceBuildContext context = FourFour(1);
  context.trackChannels = 0b111110;  // channels 1..5: the fifth is left out
  CQuantNoteList list;
  // Added from channel 5 down to 1, so that voices handed out by order of arrival would fail.
  // Channel 1 has key 61 and must end up in voice 0.
  for (int channel = 5; channel >= 1; --channel) list.Append(QuantNote::Note(0, 96, 60 + channel, 80, channel));
  VoiceLists voices;
  EXPECT_EQ(SeparateByChannel(context, list, voices), 3);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(Notes(voices[size_t(v)]), (std::vector<Held>{{0, 96, 61 + v}})) << v;
  EXPECT_EQ(context.channelVoice[1], 0);
  EXPECT_EQ(context.channelVoice[4], 3);
  // Channel 0 is not among the track's channels, so it has no voice, which is written as -1.
  EXPECT_EQ(context.channelVoice[0], -1);
}

TEST(VoiceLists, RestsFillTheGapsAndAShortNoteLeavesATiedContinuation)
{
  VoiceBuildContext context = FourFour(1);
  context.settings.bDivideByBeats = false;
  VoiceLists voices;
  voices[0].Append(QuantNote::Note(96, 216, 60));
  // The markers must be in place first, because the rests before and after the note are measured
  // to the bar's limits.
  ASSERT_EQ(InsertBarMarkers(context, voices, 0), 1);
  FillRestsAndValues(context, voices, 1);
  std::vector<std::tuple<char, int32_t, int32_t, int, int>> got;
  // Markers are skipped, and the letter tells rests from notes, so one list shows how the bar from
  // 0 to 384 is filled without a gap.
  for (const QuantNote& r : voices[0].Items())
    if (!r.IsMarker())
      got.emplace_back(r.IsRest() ? 'r' : 'n', r.nStart, r.nEnd, r.nValue, r.nDots);
  // 120 ticks: a quarter tied to a sixteenth; the bar ends with a double-dotted rest.
  EXPECT_EQ(got, (std::vector<std::tuple<char, int32_t, int32_t, int, int>>{{'r', 0, 96, 4, 0},
                                                                            {'n', 96, 192, 4, 0},
                                                                            {'n', 192, 216, 6, 0},
                                                                            {'r', 216, 384, 4, 2}}));
}

}  // namespace
