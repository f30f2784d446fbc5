/*
 * These tests check the record measures, walkers, sorting, placement and voice counting on small
 * byte streams held in memory, with no score or session behind them. A local builder appends
 * records and hands back their offsets. The tests pass those offsets, together with a view of the
 * bytes, to the functions under check. Counts written into chords and stems are independent of the
 * records that follow, so a test can build well-formed streams as well as ones whose counts lie.
 * Expected values are sums of record lengths, stream offsets or placement bits.
 */
#include "score/chord_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace chord;

// Assembles stream bytes record by record.
struct Stream {
  // Records lie back to back from offset 0, without a staff head in front, so an offset returned
  // by the builder is directly an index here.
  std::vector<uint8_t> bytes;

  // Appends a zero-filled record with its tag in bytes 0 to 3 and its length in byte 4, so the
  // length must fit in one byte. The result is an offset rather than a pointer because a later
  // append may move the vector's storage.
  size_t Add(const char* tag, int length)
  {
    size_t at = bytes.size();
    bytes.resize(at + static_cast<size_t>(length), 0);
    std::memcpy(&bytes[at], tag, 4);
    bytes[at + 4] = static_cast<uint8_t>(length);
    return at;
  }
  // The stem count is only a promise: no stems are added here, and tests may add fewer than they
  // announce.
  size_t Chord(int stems)
  {
    size_t at = Add("vrte", 24);
    bytes[at + kChordStemCount] = static_cast<uint8_t>(stems);
    return at;
  }
  size_t Stem(uint8_t flags, int heads, int dots = 0, Rect16 rect = {96, 0, 104, 40})
  {
    size_t at = Add("stem", 28);
    bytes[at + kStemNoteValue] = 4;
    bytes[at + kStemDots] = static_cast<uint8_t>(dots);
    // The head count shares this byte with the direction and beam bits and sits in the upper four:
    // three heads add 0x30. The notes themselves must be added separately.
    bytes[at + kStemFlags] = static_cast<uint8_t>(flags | heads << 4);
    rect.Store(&bytes[at + kRectOffset]);
    return at;
  }
  size_t Note(uint8_t step, uint8_t placement = 0)
  {
    size_t at = Add("not~", 18);
    bytes[at + kNoteStep] = step;
    bytes[at + kNotePlacement] = placement;
    return at;
  }
  // The reference holds only until the next record is added, since growing the vector may
  // reallocate it.
  uint8_t& At(size_t offset) { return bytes[offset]; }
  std::span<const uint8_t> View() const { return bytes; }
  std::span<uint8_t> Mutable() { return bytes; }
};

TEST(ChordRecord, MeasuresSumTheRecordsOfHeadsStemsAndChords)
{
  Stream s;
  size_t chord = s.Chord(2);
  size_t stem1 = s.Stem(kStemUp | kStemBeamed, 3);
  // These three records come before the first note, so they count as the stem's own hangers; a tie
  // after a note belongs to that note instead.
  s.Add("beam", 24);
  s.Add("tupl", 30);
  s.Add("tieb", 40);
  size_t note1 = s.Note(132);
  s.Add("tieb", 40);
  s.Add("tie-", 40);
  s.Note(130);
  s.Note(128);
  s.Add("tie-", 40);
  size_t rest = s.Stem(0, 0);
  s.Add("tup~", 16);
  s.Add("barl", 32);

  EXPECT_EQ(SkipNote(s.View(), note1), 18 + 40 + 40);
  // The hangers bring the stem to 122 bytes, then the heads add 98, 18 and 58, for 296 in total.
  EXPECT_EQ(SkipStem(s.View(), stem1), 28 + 24 + 30 + 40 + (18 + 80) + 18 + (18 + 40));
  EXPECT_EQ(SkipStem(s.View(), rest), 28 + 16);
  // The chord's own 24 bytes, 296 for the first stem and 44 for the rest make 364. The barline
  // behind the rest stays outside.
  EXPECT_EQ(SkipChord(s.View(), chord), static_cast<int>(rest + 44 - chord));
  EXPECT_EQ(StemOffsets(s.View(), chord), (std::vector<size_t>{stem1, rest}));
  EXPECT_EQ(NoteOffsets(s.View(), rest), std::vector<size_t>{});
  EXPECT_EQ(NoteOffsets(s.View(), stem1).size(), 3u);
  // Wrong kinds measure 0.
  EXPECT_EQ(SkipNote(s.View(), stem1), 0);
  EXPECT_EQ(SkipStem(s.View(), chord), 0);
  EXPECT_EQ(SkipChord(s.View(), stem1), 0);
}

TEST(ChordRecord, MeasuresStopAtBrokenRecordsAndNeverSwallowTrailingRecords)
{
  struct Case {
    const char* what;
    int corruptLength;  // new length byte of the stem's second note
    int expectStem;
  };
  // The sound first note still counts, so the stem measures 46 bytes each time. In the last case
  // the second note starts at offset 70 of an 88-byte stream, and a length of 200 would run past
  // its end.
  for (Case c : {Case{"zero length", 0, 28 + 18}, Case{"shorter than a head", 3, 28 + 18},
                 Case{"past the end", 200, 28 + 18}}) {
    Stream s;
    size_t chord = s.Chord(1);
    size_t stem = s.Stem(kStemDown, 2);
    s.Note(131);
    size_t second = s.Note(130);
    // Only the length byte is changed after building; the tag still says note, so the walker has
    // to stop because of the length.
    s.At(second + kLengthOffset) = static_cast<uint8_t>(c.corruptLength);
    EXPECT_EQ(SkipStem(s.View(), stem), c.expectStem) << c.what;
    EXPECT_EQ(SkipChord(s.View(), chord), 24 + c.expectStem) << c.what;
  }
  // A chord without any stem measures its own record only, so deleting it can
  // never take the rest of the staff along.
  Stream s;
  size_t chord = s.Chord(1);
  s.Add("barl", 32);
  s.Add("clef", 18);
  EXPECT_EQ(SkipChord(s.View(), chord), 24);
  // Counts that lie never take foreign records into a group: a stem that
  // promises a head before a barline and the next chord, a foreign record
  // between a chord and its stem.
  Stream lying;
  size_t lyingChord = lying.Chord(3);
  size_t lyingStem = lying.Stem(kStemUp, 1);
  lying.Add("barl", 32);
  lying.Chord(1);
  lying.Stem(kStemUp, 1);
  lying.Note(130);
  // The barline ends the search for heads as well as for further stems, so the note behind the
  // next chord is not credited to this stem, and the chord stops at 52 bytes.
  EXPECT_EQ(SkipStem(lying.View(), lyingStem), 28);
  EXPECT_EQ(SkipChord(lying.View(), lyingChord), 24 + 28);
  EXPECT_EQ(StemOffsets(lying.View(), lyingChord), std::vector<size_t>{lyingStem});
  EXPECT_TRUE(NoteOffsets(lying.View(), lyingStem).empty());
  Stream foreign;
  size_t foreignChord = foreign.Chord(1);
  foreign.Add("clef", 18);
  foreign.Stem(kStemUp, 1);
  foreign.Note(130);
  EXPECT_EQ(SkipChord(foreign.View(), foreignChord), 24);
  EXPECT_TRUE(StemOffsets(foreign.View(), foreignChord).empty());
  // A stem whose head count promises heads that never come keeps its hangers only.
  Stream t;
  size_t stem = t.Stem(kStemUp, 2);
  t.Add("beam", 24);
  t.Add("clef", 18);
  EXPECT_EQ(SkipStem(t.View(), stem), 28 + 24);
  // A record head cut off by the span end.
  EXPECT_EQ(SkipStem(std::span(t.bytes).first(20), stem), 0);
}

// Heads go highest first by effective step, each with its ties; equal steps
// keep their order and the next stem is not touched.
TEST(ChordRecord, StemHeadsSortHighestFirstWithTheirTies)
{
  Stream s;
  size_t stem = s.Stem(kStemUp, 4);
  s.Note(128);
  s.Add("tieb", 40);
  s.At(s.Note(130) + kNoteAccidental) = 1;  // the older of two equal heads
  s.Note(100, kOnStaffAbove);               // 164 on the staff above
  s.Note(130);
  size_t next = s.Stem(kStemUp, 1);
  s.Note(120);
  // Packs step and accidental into one number so that the two heads on step 130 can be told apart:
  // 1301 is the marked one, 1300 the other.
  auto heads = [&](size_t at) {
    std::vector<int> out;
    for (size_t n : NoteOffsets(s.View(), at))
      out.push_back(s.At(n + kNoteStep) * 10 + s.At(n + kNoteAccidental));
    return out;
  };
  EXPECT_TRUE(SortStemHeads(s.Mutable(), stem));
  // The head stored as step 100 leads because its effective step is 164. The marked 130 stays
  // ahead of the unmarked one, which shows that the sort is stable.
  EXPECT_EQ(heads(stem), (std::vector<int>{1000, 1301, 1300, 1280}));
  // Step 128 began as the first head and is now the last; its tie must still follow directly
  // behind its 18-byte record.
  EXPECT_EQ(std::memcmp(&s.bytes[NoteOffsets(s.View(), stem).back() + 18], "tieb", 4), 0);
  EXPECT_EQ(heads(next), (std::vector<int>{1200}));
  // A second run finds the heads in order and reports that nothing changed.
  EXPECT_FALSE(SortStemHeads(s.Mutable(), stem));
}

// The search steps over the tuplet record to reach the beam continuation. In the second stream a
// tie stands in between and ends the search, although a beam record follows.
TEST(ChordRecord, BeamRecordOfAStemIsFoundPastTupletRecordsOnly)
{
  Stream s;
  size_t stem = s.Stem(kStemUp | kStemBeamed, 1);
  s.Add("tup~", 16);
  size_t beam = s.Add("bea~", 12);
  s.Note(130);
  EXPECT_EQ(FindStemBeamRecord(s.View(), stem), static_cast<int>(beam));
  Stream t;
  size_t other = t.Stem(kStemUp, 1);
  t.Add("tieb", 40);
  t.Add("beam", 24);
  EXPECT_EQ(FindStemBeamRecord(t.View(), other), -1);
}

// Here y counts from the staff's top, and the bottom line is step 128. With steps of 5 units, y
// 120 lies 80 below the bottom line, hence 128 - 16 = 112. On the 30-high staff a step is 4 units:
// y 28 is exactly half a step off and rounds up to 129, while y 29 stays on 128.
TEST(ChordRecord, StaffYToStepRoundsAwayFromTheBottomLine)
{
  struct Case {
    int top, bottom, y;
    int step;
  };
  // Staff 100..140: space 10, a step is 5 units of y. Staff 0..30: space 8.
  for (Case c : {Case{100, 140, 40, 128}, Case{100, 140, 0, 136}, Case{100, 140, 45, 127},
                 Case{100, 140, 35, 129}, Case{100, 140, -40, 144}, Case{100, 140, 120, 112},
                 Case{0, 30, 28, 129}, Case{0, 30, 32, 127}, Case{0, 30, 29, 128}, Case{0, 30, 31, 128},
                 // Zero and one unit high: no line space, every point on the bottom line.
                 Case{50, 50, 0, 128}, Case{50, 50, -300, 128}, Case{50, 51, 7, 128}}) {
    EXPECT_EQ(StaffYToStep(c.top, c.bottom, c.y), c.step) << c.top << ".." << c.bottom << " y " << c.y;
  }
}

// Within a run of seconds the sides alternate. An up stem starts at the bottom head on the left, a
// down stem at the top head on the right. Heads a third apart do not collide, so both keep the
// normal side.
TEST(ChordRecord, HeadSidesFollowTheStemDirection)
{
  struct Case {
    const char* what;
    uint8_t flags;
    std::vector<uint8_t> steps;  // top first
    std::vector<uint8_t> sides;
  };
  const uint8_t L = kSideLeft, R = kSideRight;
  for (const Case& c : {Case{"second on an up stem", kStemUp, {131, 130}, {R, L}},
                        Case{"second on a down stem", kStemDown, {131, 130}, {R, L}},
                        Case{"cluster on an up stem", kStemUp, {132, 131, 130}, {L, R, L}},
                        Case{"cluster on a down stem", kStemDown, {132, 131, 130}, {R, L, R}},
                        Case{"third on an up stem", kStemUp, {132, 130}, {L, L}},
                        Case{"no direction: right side, bottom first", kStemNotBeamed, {131, 130}, {L, R}}}) {
    Stream s;
    size_t stem = s.Stem(c.flags, static_cast<int>(c.steps.size()));
    std::vector<size_t> notes;
    // Filling the other placement bits beforehand lets the loop below prove that only the side
    // bits are rewritten when the stem has no dots.
    for (uint8_t step : c.steps) notes.push_back(s.Note(step, kOnStaffAbove | 0x0F));
    // Cross-staff bits shift every head alike: sides stay as on one staff.
    ASSERT_TRUE(SetStemDirectionFlags(s.Mutable(), stem)) << c.what;
    for (size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(s.At(notes[i] + kNotePlacement) & kSideMask, c.sides[i]) << c.what << " head " << i;
      EXPECT_EQ(s.At(notes[i] + kNotePlacement) & 0x3F, kOnStaffAbove | 0x0F) << "no dots: placement kept";
    }
  }
  Stream rest;
  EXPECT_FALSE(SetStemDirectionFlags(rest.Mutable(), rest.Stem(kStemUp, 0)));
}

TEST(ChordRecord, DotPlacementsOfNeighbourRuns)
{
  struct Case {
    const char* what;
    uint8_t flags;
    std::vector<uint8_t> steps;  // top first
    std::vector<int> dots;
  };
  // A run is a chain of heads one step apart, and k counts the seconds in it, so k=2 means three
  // heads. Placement depends on k, on whether the top step is odd or even and, for some longer
  // runs, on the stem direction. In the last case the gaps after 136 and 133 split the heads into
  // separate runs, each placed on its own.
  for (const Case& c : {
           Case{"single head", kStemUp, {130}, {6}},
           Case{"k=1 upper odd", kStemUp, {131, 130}, {6, 2}},
           Case{"k=1 upper even", kStemDown, {132, 131}, {6, 6}},
           Case{"k=2 first odd", kStemUp, {133, 132, 131}, {7, 5, 6}},
           Case{"k=2 first even up", kStemUp, {132, 131, 130}, {6, 7, 5}},
           Case{"k=2 first even down", kStemDown, {132, 131, 130}, {3, 5, 2}},
           Case{"k=3 first odd", kStemDown, {135, 134, 133, 132}, {7, 5, 7, 5}},
           Case{"k=3 first even up", kStemUp, {134, 133, 132, 131}, {6, 7, 5, 6}},
           Case{"k=3 first even down", kStemDown, {134, 133, 132, 131}, {3, 5, 3, 5}},
           Case{"first even, no direction", 0, {132, 131, 130}, {6, 6, 6}},
           Case{"two runs", kStemUp, {137, 136, 133, 131, 130}, {6, 2, 6, 6, 2}},
       }) {
    Stream s;
    // One dot is requested here, since a stem without dots keeps its dot placement bits untouched.
    size_t stem = s.Stem(c.flags, static_cast<int>(c.steps.size()), 1);
    std::vector<size_t> notes;
    for (uint8_t step : c.steps) notes.push_back(s.Note(step));
    ASSERT_TRUE(SetStemDirectionFlags(s.Mutable(), stem));
    for (size_t i = 0; i < notes.size(); ++i)
      EXPECT_EQ(s.At(notes[i] + kNotePlacement) & kDotMask, c.dots[i]) << c.what << " head " << i;
  }
}

TEST(ChordRecord, HeadExtentGrowsByAHeadForEachDisplacedHead)
{
  Stream s;
  size_t chord = s.Chord(2);
  s.Stem(kStemUp, 2, 0, {100, 0, 110, 40});
  s.Note(131, kSideRight);
  s.Note(130, kSideLeft);
  s.Stem(kStemDown, 1, 0, {100, 40, 110, 80});
  s.Note(120, kSideLeft);
  int left = 0, right = 0;
  // Staff 40 high: space 10, half the stem width 5 < 10, so a head is 10 wide.
  ASSERT_TRUE(ChordHeadExtent(s.View(), chord, 40, left, right));
  // Each stem's box spans 100 to 110. The left head on the down stem pushes the extent out to 90,
  // and the right head on the up stem pushes it to 120.
  EXPECT_EQ(left, 90);
  EXPECT_EQ(right, 120);
  Stream empty;
  EXPECT_FALSE(ChordHeadExtent(empty.View(), empty.Chord(1), 40, left, right));
}

TEST(ChordRecord, StemZonesOfAnUpAndADownStemMeetInTheMiddle)
{
  Stream s;
  size_t chord = s.Chord(2);
  size_t up = s.Stem(kStemUp, 0, 0, {96, 0, 104, 20});
  size_t down = s.Stem(kStemDown, 0, 0, {96, 60, 104, 100});
  // Gives the down stem a different note value from the builder's default of 4, so that the filter
  // can tell the two stems apart.
  s.At(down + kStemNoteValue) = 5;
  struct Case {
    int y, filter;
    long expect;
  };
  // h = 40, m = 60: the up stem reaches from -60 to 40, the down stem from 40 to 160.
  for (Case c : {Case{-60, 0, long(up)}, Case{-61, 0, -1}, Case{40, 0, long(up)}, Case{41, 0, long(down)},
                 Case{160, 0, long(down)}, Case{161, 0, -1}, Case{10, 5, -1}, Case{90, 5, long(down)}}) {
    EXPECT_EQ(FindStemAtPointInChord(s.View(), chord, 40, 100, c.y, c.filter), c.expect) << "y " << c.y;
  }
  // At y 10 without a filter the up stem would match, so it is the x position that rules it out.
  EXPECT_EQ(FindStemAtPointInChord(s.View(), chord, 40, 120, 10, 0), -1);
}

TEST(ChordRecord, VoiceCountersNeverDropBelowZero)
{
  // The voice counters are 16-bit words in the staff head; voices 1, 2 and 3 are counted at
  // offsets 24, 26 and 28.
  uint8_t head[44] = {};
  uint8_t stem[28] = {};
  AssignRecordVoice(head, stem, 0x41);
  // The stem keeps the full voice byte, while the counter is picked by its remainder: 0x41 is 65,
  // and 65 % 4 = 1.
  EXPECT_EQ(stem[kStemVoice], 0x41);
  EXPECT_EQ(kv::LoadI16LE(head, 24), 1);
  ChangeStemVoice(head, stem, 6);  // counter 6 % 4 = 2
  EXPECT_EQ(kv::LoadI16LE(head, 24), 0);
  EXPECT_EQ(kv::LoadI16LE(head, 26), 1);
  // Clearing the counter while the stem still belongs to it makes the next change try to count
  // down from zero; it must stay at 0 while the new voice's counter still goes up.
  kv::StoreI16LE(head, 26, 0);
  ChangeStemVoice(head, stem, 3);
  EXPECT_EQ(kv::LoadI16LE(head, 26), 0);
  EXPECT_EQ(kv::LoadI16LE(head, 28), 1);
  // Without a staff head the stem still receives its voice, and without a stem no counter moves.
  AssignRecordVoice(nullptr, stem, 1);
  EXPECT_EQ(stem[kStemVoice], 1);
  AssignRecordVoice(head, nullptr, 1);
  EXPECT_EQ(kv::LoadI16LE(head, 24), 0);
}

}  // namespace
