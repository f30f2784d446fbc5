// The measure rhythm solver: chord times, voices, barline bytes and the events
// handed to the MIDI mirror, beam repair, spill-over, and measures it must
// refuse without changing a byte.
#include <gtest/gtest.h>

#include <set>

#include <memory>
#include <vector>

#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

namespace {

using kvtest::RecordingScoreMidiFacade;
using kvtest::ScoreBuilder;

// One staff built record by record; the offsets of what was added are kept so
// that tests can write the fields the builder does not reach.
class SolverStaff {
 public:
  SolverStaff() { b.Part().Page().System().Staff(Rect16{150, 100, 2400, 200}); }

  int Add(const char* tag, int length, std::initializer_list<uint8_t> data = {})
  {
    const int at = m_next;
    b.Record(tag, length, m_x, data);
    m_x += 10;
    m_next += length;
    return at;
  }
  int Meter(int numerator, int denominator) { return Add("tmsg", 20, {0, 0, uint8_t(numerator), uint8_t(denominator)}); }
  int Barline() { return Add("barl", 32); }
  // A chord of one stem; rests have no head. Returns the stem's offset.
  int Chord(uint8_t code, uint8_t dots = 0, bool rest = false, uint8_t voice = 0, bool grace = false,
            uint8_t step = 130)
  {
    chords.push_back(Add(grace ? "grcn" : "vrte", 24, {1}));
    const uint8_t flags = uint8_t(0x08 | (rest ? 0 : 1 << 4));
    const int stem = Add("stem", 28, {code, dots, flags, voice});
    if (!rest) {
      const int note = Add("not~", 18);
      notes.push_back(note);
      m_pendingSteps.push_back({note, step});
    }
    return stem;
  }
  // A second stem on the last chord (its count byte raised).
  int ExtraStem(uint8_t code, uint8_t voice)
  {
    const int stem = Add("stem", 28, {code, 0, uint8_t(0x04 | 1 << 4), voice});
    notes.push_back(Add("not~", 18));
    m_bumpChords.push_back(chords.back());
    return stem;
  }
  int Tuplet(bool head, int id, int count, int index, int actual, int normal)
  {
    if (head)
      return Add("tupl", 30, {uint8_t(id), 0, uint8_t(count), 0, 0, 0, 0, 0, uint8_t(actual), uint8_t(normal)});
    const int at = Add("tup~", 16);
    m_cont.push_back({at, id, count, index, actual, normal});
    return at;
  }
  void Finish()
  {
    session = std::make_unique<ScopedCurrentScore>(b.Header());
    EXPECT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    uint8_t* s = Stream();
    for (auto [note, step] : m_pendingSteps) s[note + 9] = step;
    for (int chord : m_bumpChords) ++s[chord + 16];
    for (const auto& c : m_cont) {
      kv::StoreU16LE(s, size_t(c.at + 8), uint16_t(c.id));
      s[c.at + 10] = uint8_t(c.count);
      s[c.at + 11] = uint8_t(c.index);
      s[c.at + 12] = uint8_t(c.actual);
      s[c.at + 13] = uint8_t(c.normal);
    }
  }

  ScoreBuffer* Score() const { return b.Score(); }
  uint8_t* Stream() const { return StaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).Stream(); }
  std::vector<uint8_t> Bytes() const
  {
    const int used = StaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).Used();
    return {Stream(), Stream() + used};
  }
  int32_t Onset(int chord) const { return int32_t(kv::LoadU32LE(Stream(), size_t(chord + 18))); }
  int32_t BarLength(int barline) const { return int32_t(kv::LoadU32LE(Stream(), size_t(barline + 26))); }
  uint8_t At(int off) const { return Stream()[off]; }

  ScoreBuilder b;
  std::vector<int> chords;
  std::vector<int> notes;
  std::unique_ptr<ScopedCurrentScore> session;

 private:
  struct Cont {
    int at, id, count, index, actual, normal;
  };
  int m_x = 100;
  int m_next = 18;
  std::vector<std::pair<int, uint8_t>> m_pendingSteps;
  std::vector<int> m_bumpChords;
  std::vector<Cont> m_cont;
};

struct NoteSpec {
  uint8_t code;
  uint8_t dots;
  bool rest;
};

struct MeasureCase {
  const char* name;
  int numerator, denominator;
  std::vector<NoteSpec> notes;
  bool triplet;
  std::vector<int32_t> times;      // chord times, ticks
  std::vector<int32_t> durations;  // event durations, ticks
  uint32_t length;                 // as sent to the mirror, with its flag bits
};

class SolverExamples : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(SolverExamples, ChordTimesBarlineBytesAndMirrorEvents)
{
  const MeasureCase& m = GetParam();
  RecordingScoreMidiFacade mirror;
  SolverStaff st;
  st.Meter(m.numerator, m.denominator);
  const int opening = st.Barline();
  for (size_t i = 0; i < m.notes.size(); ++i) {
    st.Chord(m.notes[i].code, m.notes[i].dots, m.notes[i].rest);
    if (m.triplet)
      st.Tuplet(i == 0, 5, 3, int(i), 3, 2);
  }
  st.Barline();
  st.Finish();

  ASSERT_EQ(SolveMeasure(st.Score(), 0, st.chords[0]), 1);
  std::vector<int32_t> times;
  for (int chord : st.chords) times.push_back(st.Onset(chord));
  EXPECT_EQ(times, m.times);
  ASSERT_EQ(mirror.measures.size(), 1u);
  EXPECT_EQ(mirror.measures[0].lengthTicks, m.length);
  std::vector<int32_t> durations;
  for (const auto& v : mirror.voices) durations.push_back(v.durationTicks);
  EXPECT_EQ(durations, m.durations);
  EXPECT_EQ(st.BarLength(opening), int32_t(m.length & ~(3u << 29)));
  EXPECT_EQ(st.At(opening + 30), m.denominator);
  EXPECT_EQ(st.At(opening + 31), m.numerator);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, SolverExamples,
    ::testing::Values(
        MeasureCase{"FourQuarters", 4, 4, {{4, 0, false}, {4, 0, false}, {4, 0, false}, {4, 0, false}}, false,
                    {0, 96, 192, 288}, {96, 96, 96, 96}, 384},
        MeasureCase{"TripletEighths", 1, 4, {{5, 0, false}, {5, 0, false}, {5, 0, false}}, true, {0, 32, 64},
                    {32, 32, 32}, 96},
        MeasureCase{"DottedHalf", 4, 4, {{3, 1, false}, {4, 0, false}}, false, {0, 288}, {288, 96}, 384},
        MeasureCase{"DoubleDottedHalf", 4, 4, {{3, 2, false}, {5, 0, false}}, false, {0, 336}, {336, 48}, 384},
        MeasureCase{"WholeRestIn34", 3, 4, {{2, 0, true}}, false, {0}, {288}, 288 | (1u << 30)},
        MeasureCase{"FourMeasureRestIn24", 2, 4, {{0x84, 0, true}}, false, {0}, {768}, 768 | (1u << 29)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeasureSolver, BeamLevelsFollowTheNeighbouringChords)
{
  struct Case {
    const char* what;
    bool beamed;
    int x, y, z;
    uint8_t stored;
    int durationClass;
    BeamLevels levels;
  };
  const Case cases[] = {
      {"the next chord has fewer beams", true, 2, 2, 1, 0x00, 6, {2, 1, false}},
      {"the previous chord has fewer beams", true, 2, 1, 2, 0x00, 6, {1, 2, false}},
      {"equal neighbours, stored end below start", true, 2, 1, 1, 0x21, 6, {2, 1, false}},
      {"equal neighbours, stored start below end", true, 2, 1, 1, 0x12, 6, {1, 2, false}},
      {"unbeamed eighth", false, 1, 1, 1, 0x11, 5, {0, 0, true}},
      {"unbeamed quarter", false, 1, 1, 1, 0x11, 4, {0, 0, false}},
      {"beamed without levels", true, 0, 0, 0, 0x00, 5, {0, 0, true}},
  };
  for (const Case& c : cases) {
    const BeamLevels levels = ChordBeamLevels(c.beamed, c.x, c.y, c.z, c.stored, c.durationClass);
    EXPECT_EQ(levels.start, c.levels.start) << c.what;
    EXPECT_EQ(levels.end, c.levels.end) << c.what;
    EXPECT_EQ(levels.flagged, c.levels.flagged) << c.what;
  }
  EXPECT_EQ((BeamLevels{2, 1, false}.Byte()), 0x21);
}

TEST(MeasureSolver, SecondVoiceContinuesWhereItEnds)
{
  // A half note in voice 0 and a quarter in voice 1 together, then a quarter:
  // it follows the quarter (the only voice ending first) at 96 ticks.
  RecordingScoreMidiFacade mirror;
  SolverStaff st;
  st.Meter(2, 4);
  st.Barline();
  const int half = st.Chord(3);
  const int quarter = st.ExtraStem(4, 0);
  const int second = st.Chord(4, 0, false, 0, false, 128);
  st.Barline();
  st.Finish();
  st.Stream()[second + 18] = 0x04 | 1 << 4;  // down, as the lower voice's first quarter
  ASSERT_EQ(SolveMeasure(st.Score(), 0, half), 1);
  EXPECT_EQ(st.Onset(st.chords[1]), 96);
  EXPECT_EQ(st.At(half + 19) & 0x3f, 0);
  EXPECT_EQ(st.At(quarter + 19) & 0x3f, 1);
  EXPECT_EQ(st.At(second + 19) & 0x3f, 1);
  EXPECT_EQ(mirror.measures.back().lengthTicks, 192u);
}

TEST(MeasureSolver, GraceNoteTakesItsTimeFromTheFollowingChord)
{
  RecordingScoreMidiFacade mirror;
  SolverStaff st;
  st.Meter(4, 4);
  st.Barline();
  st.Chord(4);
  const int grace = st.Chord(5, 0, false, 0, true);
  const int main = st.Chord(4);
  st.Chord(4);
  st.Chord(4);
  st.Barline();
  st.Finish();
  ASSERT_EQ(SolveMeasure(st.Score(), 0, grace), 1);
  EXPECT_EQ(st.Onset(st.chords[1]), 96);
  EXPECT_EQ(st.Onset(st.chords[2]), 108);
  int32_t graceLength = -1, mainLength = -1;
  for (const auto& v : mirror.voices) {
    if (v.stemOffset == grace)
      graceLength = v.durationTicks;
    if (v.stemOffset == main)
      mainLength = v.durationTicks;
  }
  EXPECT_EQ(graceLength, 12);
  EXPECT_EQ(mainLength, 84);
  EXPECT_EQ(mirror.measures.back().lengthTicks, 384u);
}

// A 1/4 measure of two beamed eighths (right-hand level on the first,
// left-hand on the second) without beam records; the first stem's offset.
int TwoBeamedEighths(SolverStaff& st)
{
  st.Meter(1, 4);
  st.Barline();
  const int a = st.Chord(5);
  const int b = st.Chord(5);
  st.Barline();
  st.Finish();
  st.Stream()[a + 18] |= 0x02;
  st.Stream()[a + 20] = 0x01;
  st.Stream()[b + 18] |= 0x02;
  st.Stream()[b + 20] = 0x10;
  return a;
}

TEST(MeasureSolver, MissingBeamRecordsAreInsertedAndASecondSolveChangesNothing)
{
  RecordingScoreMidiFacade mirror;
  SolverStaff st;
  const int a = TwoBeamedEighths(st);
  ASSERT_EQ(SolveMeasure(st.Score(), 0, a), 1);
  const StaffRecords records = StaffRecords::OfRow(st.Score(), 0);
  ASSERT_EQ(records.KindAt(a + 28), kKindBeam);
  const int second = a + 28 + 24 + 18 + 24;
  ASSERT_EQ(records.KindAt(second), kKindStem);
  ASSERT_EQ(records.KindAt(second + 28), kKindBeamCont);
  EXPECT_EQ(st.At(a + 28 + 18), 2);         // the group's count
  EXPECT_EQ(st.At(second + 28 + 11), 1);    // the second's index
  EXPECT_EQ(st.At(a + 20), 0x01);
  EXPECT_EQ(st.At(second + 20), 0x10);
  EXPECT_EQ(st.Onset(second - 24), 48);
  const auto solved = st.Bytes();
  ASSERT_EQ(SolveMeasure(st.Score(), 0, a), 1);
  EXPECT_EQ(st.Bytes(), solved);
}

// A mirror that loses the measure's beam records whenever the measure is read
// (their tags become unknown): the beam repair never converges.
class BeamLosingMirror : public RecordingScoreMidiFacade {
 public:
  int GetMeasureAttributes(ScoreBuffer* score, MirrorMeasureRequest& request) override
  {
    const StaffRecords records = StaffRecords::OfRow(score, request.row);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (records.KindAt(off) == kKindBeam)
        std::copy_n("xxxx", 4, records.At(off));
    return 0;
  }
};

// Beam repair reads and solves the measure again at most five times more,
// then leaves it as solved so far.
TEST(MeasureSolver, BeamRepairStopsAfterItsRetries)
{
  BeamLosingMirror mirror;
  SolverStaff st;
  const int a = TwoBeamedEighths(st);
  EXPECT_EQ(SolveMeasure(st.Score(), 0, a), 1);
  EXPECT_EQ(mirror.measures.size(), size_t(1 + kSolveRetries));
  EXPECT_EQ(StaffRecords::OfRow(st.Score(), 0).KindAt(a + 28), kKindBeam);
  ASSERT_FALSE(mirror.voices.empty());
  EXPECT_EQ(mirror.voices.back().timeTicks, 48);
}

TEST(MeasureSolver, UnbeamedEighthGetsItsFlag)
{
  RecordingScoreMidiFacade mirror;
  SolverStaff st;
  st.Barline();
  const int stem = st.Chord(5);
  st.Barline();
  st.Finish();
  st.Stream()[stem + 18] |= 0x02;
  ASSERT_EQ(SolveMeasure(st.Score(), 0, stem), 1);
  EXPECT_EQ(st.At(stem + 18) & 0x03, 0x01);
}

// Measures the solver cannot time are refused with every byte kept.
TEST(MeasureSolver, UntimeableMeasuresFailWithTheStaffUnchanged)
{
  struct Case {
    const char* name;
    void (*build)(SolverStaff&);
  };
  const Case cases[] = {
      {"zero tuplet count",
       [](SolverStaff& st) {
         st.Chord(5);
         st.Tuplet(true, 3, 2, 0, 0, 2);
         st.Chord(5);
         st.Tuplet(false, 3, 2, 1, 0, 2);
       }},
      {"65 columns", [](SolverStaff& st) { for (int i = 0; i < 65; ++i) st.Chord(9); }},
      {"9 stems in a column",
       [](SolverStaff& st) {
         st.Chord(4);
         for (int i = 0; i < 8; ++i) st.ExtraStem(4, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScoreMidiFacade mirror;
    SolverStaff st;
    st.Barline();
    c.build(st);
    st.Barline();
    st.Finish();
    st.Stream()[st.chords[0] + 5] |= 0x08;  // a re-solve mark must stay too
    const auto before = st.Bytes();
    EXPECT_EQ(SolveMeasure(st.Score(), 0, st.chords[0]), 0);
    EXPECT_EQ(st.Bytes(), before);
    EXPECT_TRUE(mirror.measures.empty());
  }
}

TEST(MeasureSolver, SuspendedSyncSolvesNothing)
{
  RecordingScoreMidiFacade mirror;
  SolverStaff st;
  st.Barline();
  st.Chord(4);
  st.Chord(4);
  st.Barline();
  st.Finish();
  const int was = EnableScoreMidiSync(0);
  const auto before = st.Bytes();
  EXPECT_EQ(SolveMeasure(st.Score(), 0, st.chords[0]), 0);
  EXPECT_EQ(st.Bytes(), before);
  EnableScoreMidiSync(was);
  EXPECT_EQ(SolveMeasure(st.Score(), 0, st.chords[0]), 1);
  EXPECT_EQ(st.Onset(st.chords[1]), 96);
}

TEST(MeasureSolver, TieAtTheMeasureEndSolvesTheNextMeasure)
{
  RecordingScoreMidiFacade mirror;
  SolverStaff st;
  st.Meter(2, 4);
  st.Barline();
  st.Chord(4);
  st.Chord(4);
  const int closing = st.Barline();
  st.Chord(4);
  st.Chord(4);
  st.Barline();
  st.Finish();
  st.Stream()[st.notes[1] + 11] |= 0x80;
  ASSERT_EQ(SolveMeasure(st.Score(), 0, st.chords[0]), 1);
  EXPECT_EQ(st.Onset(st.chords[3]), 96);
  EXPECT_EQ(st.BarLength(closing), 192);
  EXPECT_EQ(mirror.measures.size(), 2u);
  // A measure found from a deleted offset: the one ending at or before it.
  mirror.measures.clear();
  st.Stream()[st.notes[1] + 11] &= 0x7f;
  ASSERT_EQ(SolveMeasure(st.Score(), 0, -closing), 1);
  ASSERT_EQ(mirror.measures.size(), 1u);
  EXPECT_EQ(mirror.measures[0].closingOffset, closing);
}

// The voice limit comes from the part when its kind byte has flag 8 and its
// voice-count byte a count of 1 to 4; otherwise the options' default holds.
TEST(MeasureSolver, VoiceLimitIsReadFromThePart)
{
  SolverStaff st;
  st.Barline();
  st.Chord(4);
  st.Barline();
  st.Finish();
  PartView part(CursorBlock(st.Score(), 0, kLevelPart));
  const struct {
    uint8_t kind, count;
    int fallback, limit;
  } cases[] = {{0, 2, 4, 4}, {8, 2, 4, 2}, {8, 0x81, 4, 1}, {9, 3, 4, 3},
               {8, 0, 4, 4}, {8, 5, 4, 4}, {0, 2, 3, 3}, {8, 0, 9, 4}};
  for (const auto& c : cases) {
    part.SetFlags(0, c.kind);
    part.SetFlags(1, c.count);
    CurrentSolverOptions().voiceLimitDefault = c.fallback;
    EXPECT_EQ(PartVoiceLimit(st.Score(), 0), c.limit) << int(c.kind) << " " << int(c.count);
  }
}

// With statistics on, every solved measure marks the voices that end before
// or after the length of its time signature.
TEST(MeasureSolver, StatisticsMarkVoicesShorterAndLongerThanTheMeter)
{
  RecordingScoreMidiFacade mirror;
  CurrentSolverOptions().collectStatistics = true;
  const struct {
    int quarters;
    uint8_t shortVoices, longVoices;
  } cases[] = {{3, 1, 0}, {4, 0, 0}, {5, 0, 1}};
  for (const auto& c : cases) {
    CurrentSolverOptions().shortVoices = CurrentSolverOptions().longVoices = 0;
    SolverStaff st;
    st.Meter(4, 4);
    st.Barline();
    for (int i = 0; i < c.quarters; ++i) st.Chord(4);
    st.Barline();
    st.Finish();
    ASSERT_EQ(SolveMeasure(st.Score(), 0, st.chords[0]), 1);
    EXPECT_EQ(CurrentSolverOptions().shortVoices, c.shortVoices) << c.quarters;
    EXPECT_EQ(CurrentSolverOptions().longVoices, c.longVoices) << c.quarters;
  }
}

// A new voice above the voice in use takes the upper slot, and the voice
// below moves down a slot from the start of the measure; a voice set
// explicitly keeps its slot, and the new one comes after it.
TEST(MeasureSolver, ANewUpperVoiceMovesTheVoicesBelowItDownASlot)
{
  for (const bool explicitVoice : {false, true}) {
    SCOPED_TRACE(explicitVoice);
    RecordingScoreMidiFacade mirror;
    SolverStaff st;
    st.Meter(4, 4);
    st.Barline();
    const int half = st.Chord(3, 0, false, explicitVoice ? 0x40 : 0, false, 100);
    const int quarter = st.Chord(4, 0, false, 0, false, 140);
    st.Barline();
    st.Finish();
    uint8_t* s = st.Stream();
    s[half + 18] = 0x04 | 1 << 4;  // down, its head at its top
    const auto setRect = [s](int at, int16_t top, int16_t bottom) {
      kv::StoreI16LE(s, size_t(at + 10), top);
      kv::StoreI16LE(s, size_t(at + 14), bottom);
    };
    setRect(half, 60, 90);
    setRect(quarter, 10, 40);  // wholly above the half note
    ASSERT_EQ(SolveMeasure(st.Score(), 0, half), 1);
    EXPECT_EQ(st.Onset(st.chords[1]), 192);
    EXPECT_EQ(st.At(half + 19) & 0x3f, explicitVoice ? 0 : 1);
    EXPECT_EQ(st.At(quarter + 19) & 0x3f, explicitVoice ? 1 : 0);
  }
}

// A stem whose voice the user chose (voice byte with 0x40) keeps that voice
// when the measure is solved again, and consecutive stems of one chosen voice
// run on as one voice. Each chord is one up-stem quarter in 4/4 unless it
// lists more stems; the voice bytes are read back in stream order.
TEST(MeasureSolver, ChosenVoicesSurviveASolve)
{
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> chords;  // voice bytes of each chord's stems
    std::vector<uint8_t> voices;               // after the solve
    std::vector<int32_t> onsets;
    bool directed = true;  // stems point up; else they have no direction and
                           // stand at different heights
  } cases[] = {
      {"whole measure in voice 2", {{0x41}, {0x41}, {0x41}, {0x41}}, {0x41, 0x41, 0x41, 0x41}, {0, 96, 192, 288}},
      {"whole measure in voice 4", {{0x43}, {0x43}, {0x43}, {0x43}}, {0x43, 0x43, 0x43, 0x43}, {0, 96, 192, 288}},
      {"undirected stems in voice 2", {{0x41}, {0x41}, {0x41}, {0x41}}, {0x41, 0x41, 0x41, 0x41}, {0, 96, 192, 288},
       false},
      {"voice 3 for the last chord only", {{0}, {0}, {0}, {0x42}}, {0, 0, 0, 0x42}, {0, 96, 192, 288}},
      // The free chord after them continues the only voice still sounding.
      {"voice 3 for middle chords", {{0}, {0x42}, {0x42}, {0}}, {0, 0x42, 0x42, 0x02}, {0, 96, 192, 288}},
      {"two chosen voices side by side", {{0x40, 0x41}, {0x40, 0x41}, {0x40, 0x41}, {0x40, 0x41}},
       {0x40, 0x41, 0x40, 0x41, 0x40, 0x41, 0x40, 0x41}, {0, 96, 192, 288}},
      {"a chosen voice beside a free one", {{0, 0x42}, {0, 0x42}, {0, 0x42}, {0, 0x42}},
       {0, 0x42, 0, 0x42, 0, 0x42, 0, 0x42}, {0, 96, 192, 288}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScoreMidiFacade mirror;
    SolverStaff st;
    st.Meter(4, 4);
    st.Barline();
    std::vector<int> stems;
    for (const auto& chord : c.chords)
      for (size_t i = 0; i < chord.size(); ++i)
        stems.push_back(i == 0 ? st.Chord(4, 0, false, chord[i]) : st.ExtraStem(4, chord[i]));
    st.Barline();
    st.Finish();
    // The stems all point one way (or none) and stand on one side, so no
    // rule but the chosen voice tells them apart.
    for (size_t i = 0; i < stems.size(); ++i) {
      uint8_t* stem = st.Stream() + stems[i];
      stem[18] = uint8_t((c.directed ? 0x08 : 0) | 1 << 4);
      if (!c.directed) {  // undirected stems at heights that do not overlap
        kv::StoreI16LE(stem, 10, int16_t(10 + 40 * i));
        kv::StoreI16LE(stem, 14, int16_t(40 + 40 * i));
      }
    }
    ASSERT_EQ(SolveMeasure(st.Score(), 0, stems[0]), 1);
    std::vector<uint8_t> voices;
    for (int stem : stems) voices.push_back(st.At(stem + 19));
    EXPECT_EQ(voices, c.voices);
    std::vector<int32_t> onsets;
    for (int chord : st.chords) onsets.push_back(st.Onset(chord));
    EXPECT_EQ(onsets, c.onsets);
    EXPECT_EQ(mirror.measures.back().lengthTicks, 384u);
    // Solving again changes nothing.
    const std::vector<uint8_t> once = st.Bytes();
    ASSERT_EQ(SolveMeasure(st.Score(), 0, stems[0]), 1);
    EXPECT_EQ(st.Bytes(), once);
  }
}

// A stem that no voice takes by ending with it looks for the voice it
// continues from the edge of its run of free slots towards its own cell:
// first from the highest cell down, then from cell 0 up. A slot with no
// earlier stem is no voice to continue. Stems are quarters; 'u' points up,
// 'd' down (down stems stand on the other side).
TEST(MeasureSolver, StemsContinueVoicesFromTheEdgeOfTheirRun)
{
  const struct {
    const char* name;
    const char* first;   // the directions of the first column's stems
    const char* second;  // and of the second's
    std::vector<int> slots;  // the second column's stems' slots
  } cases[] = {
      // Three voices end together, two stems follow: the lower voices go on.
      {"edge first", "uuu", "uu", {1, 2}},
      // One stem after two voices: the empty slots 3 and 2 are passed over.
      {"empty slots continue nothing", "uu", "u", {1}},
      {"up stem finds the up voice", "ud", "u", {0}},
      {"down stem finds the down voice", "ud", "d", {1}},
      // The up stem takes slot 1 in the first sweep; the down stem then finds
      // slot 0 below its cell in the second.
      {"second sweep from slot 0 up", "du", "ud", {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScoreMidiFacade mirror;
    SolverStaff st;
    st.Meter(2, 4);
    st.Barline();
    std::vector<int> firstStems, secondStems;
    for (const char* dirs : {c.first, c.second}) {
      std::vector<int>& stems = dirs == c.first ? firstStems : secondStems;
      for (const char* d = dirs; *d; ++d) stems.push_back(d == dirs ? st.Chord(4) : st.ExtraStem(4, 0));
    }
    st.Barline();
    st.Finish();
    uint8_t* s = st.Stream();
    const auto direct = [&](const std::vector<int>& stems, const char* dirs) {
      for (size_t i = 0; i < stems.size(); ++i) s[stems[i] + 18] = uint8_t((dirs[i] == 'u' ? 0x08 : 0x04) | 1 << 4);
    };
    direct(firstStems, c.first);
    direct(secondStems, c.second);
    ASSERT_EQ(SolveMeasure(st.Score(), 0, firstStems[0]), 1);
    for (size_t i = 0; i < firstStems.size(); ++i) EXPECT_EQ(st.At(firstStems[i] + 19) & 0x3f, int(i));
    std::vector<int> slots;
    for (int stem : secondStems) slots.push_back(st.At(stem + 19) & 0x3f);
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(st.Onset(st.chords[1]), 96);
    EXPECT_EQ(mirror.measures.back().lengthTicks, 192u);
  }
}

// A column with more stems than the part's voice limit is counted as a
// voice overflow, in the first column too, and every stem still keeps a
// slot of its own and its time: none takes the cell of another. Each chord
// is an up half with down quarters beside it, or down quarters alone.
TEST(MeasureSolver, StemsPastTheVoiceLimitAreCountedAndKeepTheirTimes)
{
  const struct {
    int limit;
    int quarters;  // down quarters beside each half
    int overflows;
  } cases[] = {{1, 1, 1}, {2, 1, 0}, {2, 2, 1}, {4, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.quarters << " quarters");
    RecordingScoreMidiFacade mirror;
    CurrentSolverOptions().voiceOverflows = 0;
    SolverStaff st;
    st.Meter(4, 4);
    st.Barline();
    std::vector<std::vector<int>> columns;
    for (int chord = 0; chord < 4; ++chord) {
      std::vector<int> stems;
      if (chord % 2 == 0) {
        stems.push_back(st.Chord(3));
        for (int q = 0; q < c.quarters; ++q) stems.push_back(st.ExtraStem(4, 0));
      } else {
        stems.push_back(st.Chord(4));
        for (int q = 1; q < c.quarters; ++q) stems.push_back(st.ExtraStem(4, 0));
      }
      columns.push_back(stems);
    }
    st.Barline();
    st.Finish();
    PartView part(CursorBlock(st.Score(), 0, kLevelPart));
    part.SetFlags(0, 8);
    part.SetFlags(1, uint8_t(c.limit));
    // The first stem of a chord of quarters points down like their voices.
    for (size_t k = 1; k < columns.size(); k += 2) st.Stream()[columns[k][0] + 18] = 0x04 | 1 << 4;
    ASSERT_EQ(SolveMeasure(st.Score(), 0, columns[0][0]), 1);
    EXPECT_EQ(CurrentSolverOptions().voiceOverflows, c.overflows);
    std::vector<int32_t> onsets;
    for (int chord : st.chords) onsets.push_back(st.Onset(chord));
    EXPECT_EQ(onsets, (std::vector<int32_t>{0, 96, 192, 288}));
    EXPECT_EQ(mirror.measures.back().lengthTicks, 384u);
    for (const std::vector<int>& stems : columns) {
      std::set<int> voices;
      for (int stem : stems) voices.insert(st.At(stem + 19) & 0x3f);
      EXPECT_EQ(voices.size(), stems.size());
    }
  }
  CurrentSolverOptions() = SolverOptions{};
}

// Shifting voice cells is all or nothing: never past the voice limit and
// never moving a protected cell.
TEST(MeasureSolver, VoiceCellsShiftWithinTheLimitAndAroundProtectedCells)
{
  const struct {
    int limit, first, last, count;
    uint32_t protectedFlags;
    int moved;
  } cases[] = {{4, 0, 1, 1, 0, 1}, {4, 0, 1, 2, 0, 2}, {4, 0, 1, 3, 0, 0}, {2, 0, 0, 1, 0, 1},
               {2, 0, 1, 1, 0, 0}, {4, 0, 1, 1, kCellFixedVoice, 0}, {4, 1, 1, 1, kCellFixedVoice, 1}};
  for (const auto& c : cases) {
    auto t = std::make_unique<MeasureWorkTable>();
    t->voiceLimit = c.limit;
    t->columns = 2;
    for (int col = 0; col < 2; ++col) {
      t->column[col].cells[0] = VoiceCell{};
      t->column[col].cells[0].stem = int16_t(100 + col);
      t->column[col].cells[0].flags = c.protectedFlags;
      t->column[col].cells[1] = VoiceCell{};
      t->column[col].cells[1].stem = int16_t(200 + col);
    }
    EXPECT_EQ(ShiftVoiceCells(*t, c.first, c.last, c.count, 2, kCellFixedVoice), c.moved)
        << c.limit << " " << c.first << ".." << c.last << " by " << c.count;
    for (int col = 0; col < 2; ++col) {
      const VoiceCell* cells = t->column[col].cells;
      if (c.moved) {
        EXPECT_EQ(cells[c.first].stem, 0);
        EXPECT_EQ(cells[c.last + c.count].stem, (c.last == 1 ? 200 : 100) + col);
      } else {
        EXPECT_EQ(cells[0].stem, 100 + col);
        EXPECT_EQ(cells[1].stem, 200 + col);
      }
    }
  }
}

// A mirror that takes part in options 2 and 3: it links the measure to the
// neighbour staff, and moves every voice one slot down.
class OptionMirror : public RecordingScoreMidiFacade {
 public:
  int IsMeasureEndLinked(ScoreBuffer*, const MirrorMeasureRequest&) override { return linked; }
  int SyncChordSymbolToMidi(ScoreBuffer*, int row, int pairRow, MeasureWorkTable&, MeasureWorkTable&,
                            int) override
  {
    calls.push_back("pair " + std::to_string(row) + " " + std::to_string(pairRow));
    return 1;
  }
  void SortChordNotesForMidi(ScoreBuffer*, MeasureWorkTable&) override { calls.push_back("sort"); }
  void SyncPartControllers(ScoreBuffer*, int row, int phase) override
  {
    calls.push_back("controllers " + std::to_string(row) + " " + std::to_string(phase));
  }
  void AssignVoiceSlots(ScoreBuffer*, MeasureWorkTable& t) override
  {
    calls.push_back("slots");
    for (int c = 0; c < t.columns; ++c) {
      VoiceCell* cells = t.column[c].cells;
      cells[1] = cells[0];
      cells[0] = VoiceCell();
    }
  }
  int linked = 0;
};

// Option 2 pairs a linked measure with the neighbour staff, lets the mirror
// order the chord notes and leaves grace notes at the times the columns
// give; option 3 lets the mirror choose the voice slots that are written;
// the controller option writes the part's controllers around the solve.
TEST(MeasureSolver, ConversionOptionsHandTheirStepsToTheMirror)
{
  const struct {
    bool option2, option3, controllers;
    int linked;
    std::vector<std::string> calls;
    int32_t mainOnset;
    int voice;
  } cases[] = {
      {false, false, false, 1, {}, 108, 0},
      {true, false, false, 0, {"sort"}, 96, 0},
      {true, false, false, 1, {"pair 0 1", "sort"}, 96, 0},
      {false, true, false, 1, {"slots"}, 108, 1},
      {false, false, true, 0, {"controllers 0 1", "controllers 0 0"}, 108, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.option2) + std::to_string(c.option3));
    CurrentSolverOptions().pairNeighbourStaff = c.option2;
    CurrentSolverOptions().mirrorVoiceSlots = c.option3;
    CurrentSolverOptions().partControllers = c.controllers;
    OptionMirror mirror;
    mirror.linked = c.linked;
    SolverStaff st;
    st.Meter(4, 4);
    st.Barline();
    st.Chord(4);
    st.Chord(5, 0, false, 0, true);  // a grace note
    const int main = st.Chord(4);
    st.Chord(4);
    st.Chord(4);
    st.Barline();
    st.Finish();
    ASSERT_EQ(SolveMeasure(st.Score(), 0, main), 1);
    EXPECT_EQ(mirror.calls, c.calls);
    EXPECT_EQ(st.Onset(st.chords[2]), c.mainOnset);
    EXPECT_EQ(st.At(main + 19) & 0x3f, c.voice);
  }
}

class RecordingLayout : public IObjectServices {
 public:
  int LayoutNoteGroup(ScoreSessionCore&, int row, int chordOffset, int) override
  {
    chords.push_back(chordOffset);
    return row == 0 ? 1 : -1;
  }
  std::vector<int> chords;
};

// With object numbering, the stems the conversion numbered (head flag 0x10)
// get their note groups laid out again after the solve, and are counted off.
TEST(MeasureSolver, NumberedStemsAreLaidOutAgainAfterTheSolve)
{
  for (const bool numbering : {false, true}) {
    SCOPED_TRACE(numbering);
    RecordingScoreMidiFacade mirror;
    RecordingLayout layout;
    ScopedObjectServices installed(layout);
    CurrentSolverOptions().objectNumbering = numbering;
    CurrentSolverOptions().numberedChanges = 2;
    SolverStaff st;
    st.Meter(2, 4);
    st.Barline();
    const int first = st.Chord(4);
    st.Chord(4);
    const int last = st.Chord(4);
    st.Barline();
    st.Finish();
    st.Stream()[first + 5] |= 0x10;
    st.Stream()[last + 5] |= 0x10;
    ASSERT_EQ(SolveMeasure(st.Score(), 0, first), 1);
    const std::vector<int> laidOut = numbering ? std::vector<int>{st.chords[0], st.chords[2]} : std::vector<int>{};
    EXPECT_EQ(layout.chords, laidOut);
    EXPECT_EQ(st.At(first + 5) & 0x10, numbering ? 0 : 0x10);
    EXPECT_EQ(CurrentSolverOptions().numberedChanges, numbering ? 0 : 2);
  }
}

}  // namespace
