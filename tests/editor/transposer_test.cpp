// Pitch spelling and transposition: the arithmetic against its tables, and
// whole runs over a small staff (notes, accidentals, key signatures, ties,
// chord symbols, stems) read back from the records.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "editor/pitch_spelling.h"
#include "editor/score_editor.h"
#include "editor/selected_note_commands.h"
#include "editor/transposer.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "support/score_builder.h"

namespace {

using namespace pitch;

TEST(PitchSpelling, SpellingTableMatchesKeySignatures)
{
  // Every entry spelled linked to the key reads back as its semitone.
  for (int key = -7; key <= 7; ++key)
    for (int s = 0; s < 12; ++s) {
      PitchContext c;
      c.key = key;
      const uint16_t code = c.SpellSemitone(s);
      EXPECT_EQ(((c.PitchToSemitone(code) % 12) + 12) % 12, s) << "key " << key << " semitone " << s;
      EXPECT_FALSE(c.clamped);
    }
  EXPECT_EQ(KeySpellingTable(7, 5).step, 129);  // F natural in C sharp major
  EXPECT_EQ(KeySpellingTable(7, 5).accidental, kNatural);
  EXPECT_EQ(KeySpellingTable(-7, 11).accidental, kNatural);  // B natural in C flat major
  EXPECT_EQ(KeySpellingTable(-4, 6).step, 130);              // G flat
  EXPECT_EQ(KeySpellingTable(-4, 6).accidental, kFlat);
}

TEST(PitchSpelling, ArithmeticEdgeCases)
{
  EXPECT_EQ(NormalizeKey(8), -4);
  EXPECT_EQ(NormalizeKey(12), 0);
  EXPECT_EQ(NormalizeKey(-8), -8);
  const int steps[][2] = {{1, 1}, {2, 1}, {6, 3}, {7, 4}, {12, 7}, {-6, -3}, {-7, -4}, {-12, -7}, {0, 0}};
  for (const auto& s : steps) {
    PitchContext c;
    c.shift = s[0];
    EXPECT_EQ(c.IntervalToSteps(), s[1]) << s[0];
  }
  PitchContext treble, bass, d;
  bass.clef = 2;
  d.key = 2;
  EXPECT_EQ(treble.PitchToSemitone(MakePitchCode(128, kNone)), 4);
  EXPECT_EQ(treble.PitchToSemitone(MakePitchCode(128, kFlat)), 3);
  EXPECT_EQ(bass.PitchToSemitone(MakePitchCode(126, kNone)), -20);
  EXPECT_EQ(d.PitchToSemitone(MakePitchCode(126, kNone)), 1);

  // E sharp raised two half steps into D major.
  PitchContext to;
  to.key = 2;
  to.shift = 2;
  EXPECT_EQ(to.RespellSemitone(7, MakePitchCode(128, kSharp)), MakePitchCode(129, kDoubleSharp));
  EXPECT_EQ(to.SpellSemitone(7), MakePitchCode(130, kNone));

  // C sharp major to D flat major: no move up, an octave down.
  PitchContext from, target;
  from.key = 7;
  target.key = -5;
  target.SetInterval(from, 1);
  EXPECT_EQ(target.shift, 0);
  target.SetInterval(from, -1);
  EXPECT_EQ(target.shift, -12);

  // Chord roots follow the sign of the target key.
  EXPECT_EQ(TransposeChordRoot(0x87, 0, {2, false, 0}), 0x01);   // B flat + 2 = C
  EXPECT_EQ(TransposeChordRoot(0x01, -1, {-1, false, 0}), 0x07);  // C - 1 = B
  EXPECT_EQ(TransposeChordRoot(0x01, 1, {1, false, 0}), 0x41);   // C + 1 = C sharp
  EXPECT_EQ(TransposeChordRoot(0x01, -1, {1, false, 0}), 0x82);  // D flat

  // A step past the byte range cannot be written.
  PitchContext high;
  high.shift = 12;
  high.RespellSemitone(high.AddInterval(high.PitchToSemitone(MakePitchCode(250, kNone))), MakePitchCode(250, kNone));
  EXPECT_TRUE(high.clamped);
}

// One part, one page, one system of one treble staff (height 64): each test
// writes its records and transposes them.
class TransposerTest : public ::testing::Test {
 protected:
  struct Head {
    int step;
    uint8_t accidental = 0;
    int tieOut = 0, tieIn = 0;
  };

  void SetUp() override
  {
    b.Part("Piano", 1).Page();
    b.System(Rect16{100, 100, 2400, 600});
    b.Staff(Rect16{150, 200, 2400, 264});
  }

  uint8_t* Add(const char* tag, int length, int x) { return b.AddRecord(tag, length, x); }
  void Clef(uint8_t code) { Add("clef", 18, 20)[16] = code; }
  void Key(int key)
  {
    uint8_t* r = Add("kysg", 24, 60);
    kv::StoreI16LE(r, 16, 60);
    r[20] = key < 0 ? 1 : 16;
    r[21] = uint8_t(std::abs(key));
    r[22] = 1;
  }
  void Barline(int x, int measure)
  {
    uint8_t* r = Add("barl", 32, x);
    kv::StoreI16LE(r, 18, int16_t(x));
    kv::StoreI16LE(r, 20, int16_t(measure));
    r[22] = 0x84;
  }
  void Chord(int x, std::vector<Head> heads, int voice = 0, uint8_t direction = 0x08)
  {
    Add("vrte", chord::kChordLength, x)[chord::kChordStemCount] = 1;
    uint8_t* stem = Add("stem", chord::kStemLength, x);
    stem[chord::kStemNoteValue] = 4;
    stem[chord::kStemFlags] = uint8_t(direction | 0x01 | heads.size() << 4);
    stem[chord::kStemVoice] = uint8_t(voice);
    for (const Head& h : heads) {
      uint8_t* note = Add("not~", chord::kNoteLength, x);
      note[chord::kNoteStep] = uint8_t(h.step);
      note[chord::kNoteAccidental] = h.accidental;
      note[chord::kNoteTies] = uint8_t((h.tieOut ? 0xC0 : 0) | (h.tieIn ? 0x0C : 0));
      for (int id : {h.tieOut, h.tieIn})
        if (id) {
          uint8_t* tie = Add(id == h.tieOut ? "tieb" : "tie-", 40, x);
          kv::StoreU16LE(tie, 16, uint16_t(id));
          kv::StoreI16LE(tie, 22, 240);
        }
    }
  }
  void ChordSymbol(int x, uint8_t root, uint8_t bass)
  {
    uint8_t* r = Add("guch", 72, x);
    r[16] = root;
    r[17] = bass;
  }

  void Open()
  {
    editor = std::make_unique<CScoreEditor>(b.Header(), b.Score());
    current.emplace(b.Header());
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  }

  // Runs the mode on the whole score; false when the run failed.
  bool Run(int mode, int a, int c = 0, int strategy = 0, int voice = -1, int first = -1, int last = -1)
  {
    Open();
    CTransposer t(*editor, 0, first, last, -1, voice, false, true, strategy);
    if (mode == TransposeSettings::kKey)
      t.TransposeByKey(a, c, 0);
    else if (mode == TransposeSettings::kPitch)
      t.TransposeByPitch(a, c, 0);
    else
      t.TransposeByClef(a, c);
    return !t.Failed();
  }

  std::vector<std::vector<uint8_t>> Records(const char* tag)
  {
    std::vector<std::vector<uint8_t>> out;
    RowPositionGuard keep(b.Score(), 3);
    if (!GoToPosition(b.Score(), 3, 0, 0, 0, 0, 0, false))
      return out;
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), tag, 4) == 0)
        out.emplace_back(r.At(off), r.At(off) + r.At(off)[4]);
    return out;
  }
  // Steps and accidentals of the notes in stream order.
  std::vector<uint16_t> Notes()
  {
    std::vector<uint16_t> out;
    for (const auto& n : Records("not~"))
      out.push_back(MakePitchCode(n[chord::kNoteStep], uint8_t(n[chord::kNoteAccidental] & 0xFC)));
    return out;
  }
  // The opening key, 0 when the staff has none.
  int OpeningKey()
  {
    const std::vector<int> keys = Keys();
    return keys.empty() ? 0 : keys.front();
  }
  std::vector<int> Keys()
  {
    std::vector<int> out;
    for (const auto& k : Records("kysg")) out.push_back(ConstKeySigRecordView(k.data()).Key());
    return out;
  }

  kvtest::ScoreBuilder b;
  std::unique_ptr<CScoreEditor> editor;
  std::optional<ScopedCurrentScore> current;
};

uint16_t P(int step, uint8_t accidental = kNone)
{
  return MakePitchCode(step, accidental);
}

TEST_F(TransposerTest, KeysAndIntervalsGiveTheSpelledPitches)
{
  struct Case {
    const char* what;
    int key;  // of the staff
    int mode, a, c, strategy;
    std::vector<Head> heads;  // one chord each, a measure apart
    std::vector<uint16_t> expected;
    int newKey;
  };
  const Case cases[] = {
      {"up a major second from E flat major", -3, TransposeSettings::kKey, 2, 1, 0,
       {{128}, {131}, {131, kNatural}, {126}},
       {P(129), P(132), P(132, kNatural), P(127)},
       -1},
      {"C to D keeping the interval", 0, TransposeSettings::kKey, 2, 1, 0, {{128, kSharp}, {129}}, {P(129, kDoubleSharp), P(130)}, 2},
      {"C to D linked to the key", 0, TransposeSettings::kKey, 2, 1, 1, {{128, kSharp}}, {P(130)}, 2},
      {"key only, notes not moved", 0, TransposeSettings::kKey, 2, 0, 0, {{129}, {126, kSharp}}, {P(129, kNatural), P(126)}, 2},
      {"down a minor third with double sharps", 0, TransposeSettings::kPitch, -3, 0, 0,
       {{131, kSharp}, {126}, {133}},
       {P(129, kDoubleSharp), P(124), P(131)},
       0},
      {"by octave", 2, TransposeSettings::kPitch, 12, 0, 0, {{128}, {129, kNatural}}, {P(135), P(136, kNatural)}, 2},
      {"diatonic within the key", 2, TransposeSettings::kPitch, 2, 1, 0,
       {{128}, {129, kNatural}, {132}},
       {P(130), P(131), P(134)},
       2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    current.reset();
    editor.reset();
    b = kvtest::ScoreBuilder();
    SetUp();
    Clef(1);
    if (k.key)
      Key(k.key);
    int x = 200, measure = 1;
    for (const Head& h : k.heads) {
      Chord(x, {h});
      Barline(x + 100, ++measure);
      x += 200;
    }
    ASSERT_TRUE(Run(k.mode, k.a, k.c, k.strategy));
    EXPECT_EQ(Notes(), k.expected);
    EXPECT_EQ(OpeningKey(), k.newKey);
  }
}

TEST_F(TransposerTest, AccidentalsInForceInTheMeasureAreReadAndWritten)
{
  // G sharp twice in one measure: the second is written without its sharp
  // and still moves as a G sharp; after the barline a G is G again, raised
  // a minor second to A flat.
  Clef(1);
  Chord(200, {{130, kSharp}});
  Chord(300, {{130}});
  Barline(400, 2);
  Chord(500, {{130}});
  ASSERT_TRUE(Run(TransposeSettings::kPitch, 1));
  EXPECT_EQ(Notes(), (std::vector<uint16_t>{P(131), P(131), P(131, kFlat)}));
}

TEST_F(TransposerTest, TiedNotesStayTiedAndTheirTiesMove)
{
  // A sharp tied over the barline: both notes become B, the tie drops one
  // step (half a line space, 8 pixels on this staff).
  Clef(1);
  Chord(200, {{131, kSharp, 7, 0}});
  Barline(400, 2);
  Chord(500, {{131, 0, 0, 7}});
  ASSERT_TRUE(Run(TransposeSettings::kPitch, 1));
  const std::vector<uint16_t> notes = Notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(StepOf(notes[0]), 132);
  EXPECT_EQ(StepOf(notes[1]), 132);
  for (const char* tag : {"tieb", "tie-"}) {
    const auto ties = Records(tag);
    ASSERT_EQ(ties.size(), 1u) << tag;
    EXPECT_EQ(kv::LoadI16LE(ties[0].data(), 22), 240 - 8) << tag;
  }
}

// A note tied over a barline is read with its start's accidental while
// pitches change, and shows none of its own when it equals the start's; a
// tie inside one measure is left alone.
TEST_F(TransposerTest, TiedAccidentalsFollowTheirStartAcrossTheBarline)
{
  Clef(1);
  Chord(200, {{129, kSharp, 7, 0}});
  Chord(300, {{130, kFlat, 8, 0}});
  Chord(350, {{130, 0, 0, 8}});
  Barline(400, 2);
  Chord(500, {{129, 0, 0, 7}});
  Open();
  SyncTiedAccidentals(*editor, 0, true);
  EXPECT_EQ(Notes(), (std::vector<uint16_t>{P(129, kSharp), P(130, kFlat), P(130), P(129, kSharp)}));
  SyncTiedAccidentals(*editor, 0, false);
  EXPECT_EQ(Notes(), (std::vector<uint16_t>{P(129, kSharp), P(130, kFlat), P(130), P(129)}));

  // F sharp a whole tone up: G sharp, tied on without a sign of its own.
  ASSERT_TRUE(Run(TransposeSettings::kPitch, 2));
  const std::vector<uint16_t> notes = Notes();
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0], P(130, kSharp));
  EXPECT_EQ(notes[3], P(130));
}

TEST_F(TransposerTest, ChordSymbolsFollowTheNewKey)
{
  Clef(1);
  Key(-2);
  ChordSymbol(200, 0x87, 0x04);  // B flat / F
  Chord(200, {{132}});
  ASSERT_TRUE(Run(TransposeSettings::kKey, 2, 1));  // B flat major to C major
  const auto symbols = Records("guch");
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0][16], 0x01);  // C
  EXPECT_EQ(symbols[0][17], 0x05);  // the bass F becomes G
  EXPECT_EQ(OpeningKey(), 0);
}

// Only the chord symbols of the measures transposed change, in either mode.
TEST_F(TransposerTest, ChordSymbolsOutsideTheMeasuresStay)
{
  for (const int mode : {TransposeSettings::kPitch, TransposeSettings::kKey}) {
    SCOPED_TRACE(mode);
    current.reset();
    editor.reset();
    b = kvtest::ScoreBuilder();
    SetUp();
    Clef(1);
    for (int measure = 1; measure <= 3; ++measure) {
      ChordSymbol(100 + 300 * measure, 0x01, 0);  // C
      Chord(100 + 300 * measure, {{128}});
      Barline(250 + 300 * measure, measure + 1);
    }
    ASSERT_TRUE(Run(mode, 2, mode == TransposeSettings::kKey ? 1 : 0, 0, -1, 2, 2));
    std::vector<int> roots;
    for (const auto& symbol : Records("guch")) roots.push_back(symbol[16]);
    EXPECT_EQ(roots, (std::vector<int>{0x01, 0x02, 0x01}));
    std::vector<int> steps;
    for (const uint16_t note : Notes()) steps.push_back(StepOf(note));
    EXPECT_EQ(steps, (std::vector<int>{128, 129, 128}));
  }
}

TEST_F(TransposerTest, AKeyBeyondSevenFlatsFailsTheRun)
{
  Clef(1);
  Key(-6);
  Chord(200, {{128}});
  EXPECT_FALSE(Run(TransposeSettings::kKey, -3, 1));
}

TEST_F(TransposerTest, StepsLeavingTheStaffRangeFailInsteadOfWrapping)
{
  Clef(1);
  Chord(200, {{250}});
  EXPECT_FALSE(Run(TransposeSettings::kPitch, 12));
}

TEST_F(TransposerTest, VoiceAndMeasureLimitsKeepOtherNotes)
{
  Clef(1);
  Chord(200, {{128}}, 0);
  Chord(250, {{132}}, 1);
  Barline(400, 2);
  Chord(500, {{128}}, 0);
  Barline(600, 3);
  Chord(700, {{128}}, 0);
  Open();
  CTransposer t(*editor, 0, 2, 2, -1, 0, false, false, 0);
  t.TransposeByPitch(2, 0, 0);
  EXPECT_EQ(Notes(), (std::vector<uint16_t>{P(128), P(132), P(129, kSharp), P(128)}));
}

TEST_F(TransposerTest, ClefModeKeepsThePitchOnTheNewClef)
{
  Clef(1);
  Chord(200, {{128}});
  Open();
  {
    CTransposer t(*editor, 0, -1, -1, -1, -1, false, false, 0);
    t.TransposeByClef(2, -1);
  }
  EXPECT_EQ(Notes(), (std::vector<uint16_t>{P(133)}));
  const auto clefs = Records("clef");
  ASSERT_EQ(clefs.size(), 1u);
  EXPECT_EQ(clefs[0][16] & 0x7f, 2);
  // A staff already in the target clef does not move, whatever the octaves.
  CTransposer again(*editor, 0, -1, -1, -1, -1, false, false, 0);
  again.TransposeByClef(2, 1);
  EXPECT_EQ(Notes(), (std::vector<uint16_t>{P(133)}));
}

TEST_F(TransposerTest, AdjustedStemsFollowTheMovedNotes)
{
  Clef(1);
  Chord(200, {{130}}, 0, 0x08);
  Open();
  CTransposer t(*editor, 0, -1, -1, -1, -1, true, false, 0);
  t.TransposeByPitch(7, 0, 0);  // G to D above the middle line
  const auto stems = Records("stem");
  ASSERT_EQ(stems.size(), 1u);
  EXPECT_TRUE(stems[0][chord::kStemFlags] & 0x04);
  EXPECT_FALSE(stems[0][chord::kStemFlags] & 0x08);
  // The head went to the other side with the stem: right of a stem down.
  const auto notes = Records("not~");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0][chord::kNotePlacement] & 0xC0, 0x80);
}

}  // namespace
