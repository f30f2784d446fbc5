// The staff correction passes on hand-built staves: Join Voices selects and
// joins two single-stem chords of opposite stems standing close, the
// signature pass removes stems inside a key signature, the slur pass lifts a
// slur off a beam, the clean-up pass moves a system end out of the staff and
// the triplet pass makes triplets only where a measure runs over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "editor/score_editor.h"
#include "editor/staff_passes.h"
#include "platform/core/bytes.h"
#include "platform/core/progress.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_fixture.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "solve_recorder.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

namespace {

// One staff 80 high (line space 20, unit 3) with its left edge at 150.
class StaffPassesTest : public ::testing::Test {
 protected:
  static constexpr int kHeight = 80;

  void SetUp() override
  {
    builder.Part("Piano", 1).Page();
    builder.System(Rect16{100, 100, 2400, 400});
    builder.Staff(Rect16{150, 100, 2400, 100 + kHeight});
  }

  // A fresh staff for the next case of a table.
  void Restart()
  {
    current.reset();
    editor.reset();
    builder = {};
    stems.clear();
    steps.clear();
    SetUp();
  }

  // A one-stem chord with one head at x (staff relative), stem up or down,
  // the stem's rectangle given.
  void Chord(int x, bool up, Rect16 stem, int step = 132, bool withHead = true)
  {
    builder.Record("vrte", chord::kChordLength, x, {1});
    const uint8_t flags = uint8_t((up ? chord::kStemUp : chord::kStemDown) | chord::kStemNotBeamed |
                                  (withHead ? 0x10 : 0));
    builder.Record("stem", chord::kStemLength, x, {4, 0, flags, 0});
    stems.push_back(stem);
    if (withHead)
      builder.Record("not~", chord::kNoteLength, x);
    steps.push_back(step);
  }

  // The editor over the built score; the stem rectangles and head steps set.
  void Open()
  {
    score = builder.Score();
    editor = std::make_unique<CScoreEditor>(builder.Header(), score);
    current.emplace(builder.Header());
    ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    size_t stem = 0, note = 0;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      uint8_t* record = r.At(off);
      if (r.KindAt(off) == kKindStem && stem < stems.size())
        RecordHeadView(record).SetRect(stems[stem++]);
      if (r.KindAt(off) == kKindNote) {
        std::memset(record + 8, 0, chord::kNoteLength - 8);
        record[chord::kNoteStep] = uint8_t(steps[note++]);
        record[chord::kNotePlacement] = chord::kSideLeft;
      }
    }
  }

  std::vector<int> Offsets(int kind)
  {
    std::vector<int> out;
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kind)
        out.push_back(off);
    return out;
  }
  uint8_t* At(int off) { return StaffRecords::OfRow(score, 0).At(off); }

  kvtest::ScoreBuilder builder;
  kvtest::RecordingScoreMidiFacade mirror;
  std::vector<Rect16> stems;
  std::vector<int> steps;
  ScoreBuffer* score = nullptr;
  std::unique_ptr<CScoreEditor> editor;
  std::optional<ScopedCurrentScore> current;
};

// A stem up and a stem down 10 units apart are joined with factor 4 (12
// units) and not with factor 3; two stems up with heads never are.
TEST_F(StaffPassesTest, JoinVoicesJoinsOppositeStemsWithinTheFactor)
{
  struct Case {
    bool secondUp;
    int factor;
    bool joined;
  } cases[] = {{false, 4, true}, {false, 3, false}, {true, 20, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "second up " << c.secondUp << " factor " << c.factor);
    Restart();
    Chord(300, true, Rect16{300, 10, 303, 50}, 134);
    Chord(313, c.secondUp, c.secondUp ? Rect16{313, 10, 316, 50} : Rect16{313, 40, 316, 80}, 130);
    Open();
    EXPECT_EQ(JoinVoices(*editor, c.factor), c.joined ? 1 : 0);
    const std::vector<int> chords = Offsets(kKindVrte);
    ASSERT_EQ(chords.size(), c.joined ? 1u : 2u);
    if (!c.joined)
      continue;
    EXPECT_EQ(At(chords[0])[chord::kChordStemCount], 2);
    const std::vector<int> joined = Offsets(kKindStem);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(At(joined[0])[chord::kStemVoice], chord::kVoiceExplicit | 0);
    EXPECT_EQ(At(joined[1])[chord::kStemVoice], chord::kVoiceExplicit | 1);
    for (int off : joined) EXPECT_EQ(At(off)[RecordHeadView::kFlags] & 1, 0) << "selection cleared";
  }
}

// A pass stopped halfway would leave the score half changed: its progress
// offers no Cancel, and it runs to the end whatever the display answers.
TEST_F(StaffPassesTest, PassesShowNoCancelAndFinishTheirWork)
{
  struct Display : kv::ProgressDisplay {
    std::vector<bool> opened;
    bool Open(bool cancelEnabled) override
    {
      opened.push_back(cancelEnabled);
      return true;
    }
    bool Pump() override { return false; }
  } display;
  kv::ScopedProgressDisplay installed(display);
  Chord(300, true, Rect16{300, 10, 303, 50}, 134);
  Chord(313, false, Rect16{313, 40, 316, 80}, 130);
  Open();
  EXPECT_EQ(JoinVoices(*editor, 4), 1);
  EXPECT_EQ(display.opened, std::vector<bool>{false});
  EXPECT_EQ(Offsets(kKindVrte).size(), 1u);
}

// A stem inside the opening key signature's zone goes; one further on stays.
TEST_F(StaffPassesTest, StemsInsideSignatureZonesAreRemoved)
{
  builder.Record("kysg", 24, 40, {0, 0, 0, 0, 2});
  Chord(50, true, Rect16{50, 10, 53, 50});
  Chord(600, true, Rect16{600, 10, 603, 50});
  Open();
  CSignaturePass pass(*editor);
  EXPECT_EQ(pass.Run(), 1);
  const std::vector<int> left = Offsets(kKindStem);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(ConstRecordHeadView(At(left[0])).Rect().left, 600);
}

// A chord whose stem cannot be removed alone (its stem lies outside the
// chord's box) goes whole, and its lyric leaves the staff's string pool.
TEST_F(StaffPassesTest, AChordRemovedWholeInASignatureZoneTakesItsText)
{
  builder.Record("kysg", 24, 40, {0, 0, 0, 0, 2});
  Chord(10, true, Rect16{35, 10, 38, 50});
  Open();
  const int pool = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).PoolSize();
  ASSERT_GT(CVrteObj(editor.get(), 0, Offsets(kKindVrte).front()).SetString("la"), 0);
  ASSERT_GT(StaffHeadView(CursorBlock(score, 0, kLevelStaff)).PoolSize(), pool);
  CSignaturePass pass(*editor);
  EXPECT_EQ(pass.Run(), 1);
  EXPECT_TRUE(Offsets(kKindVrte).empty());
  EXPECT_TRUE(Offsets(kKindStem).empty());
  EXPECT_EQ(StaffHeadView(CursorBlock(score, 0, kLevelStaff)).PoolSize(), pool);
}

// A slur arching upward through a beam ends half a line space above it,
// its end record with it; a system end inside the staff moves past it.
TEST_F(StaffPassesTest, SlursLeaveBeamsAndTheSystemEndLeavesTheStaff)
{
  builder.Record("beam", chord::kBeamLength, 300);
  builder.Record("slur", 40, 310);
  builder.Record("slu-", 40, 400);
  Open();
  const std::vector<int> beam = Offsets(kKindBeam), slur = Offsets(kKindSlur), end = Offsets(kKindSlurEnd);
  ASSERT_TRUE(beam.size() == 1 && slur.size() == 1 && end.size() == 1);
  RecordHeadView(At(beam[0])).SetRect(Rect16{300, 30, 420, 40});
  for (int off : {slur[0], end[0]}) {
    uint8_t* record = At(off);
    kv::StoreU16LE(record, 16, 7);
    RecordHeadView(record).SetRect(Rect16{310, 20, 400, 45});
    const int16_t points[8] = {310, 45, 330, 20, 380, 20, 400, 45};  // ends low, control points high
    for (int i = 0; i < 8; ++i) kv::StoreI16LE(record, 20 + 2 * size_t(i), points[i]);
  }
  // The system end stands inside the staff.
  const int send = Offsets(kKindSend).front();
  RecordHeadView(At(send)).SetRect(Rect16{500, 0, 520, kHeight});
  CSlurPass slurs(*editor);
  slurs.Run();
  const int space = chord::LineSpace(kHeight);
  for (int off : {Offsets(kKindSlur).front(), Offsets(kKindSlurEnd).front()}) {
    const Rect16 box = ConstRecordHeadView(At(off)).Rect();
    EXPECT_EQ(box.bottom, 30 - space / 2);
    EXPECT_EQ(kv::LoadI16LE(At(off), 22), 45 + (30 - space / 2 - 45)) << "the start point moves with it";
  }
  CStemCleanupPass cleanup(*editor);
  cleanup.Run();
  EXPECT_EQ(ConstRecordHeadView(At(Offsets(kKindSend).front())).Rect().left, 2400 - 150 + kHeight);
}

// Measures of the triplet pass, written left to right: 'u'/'d' three beamed
// eighths stems up/down, 'm' two beamed eighths and a quarter, 'q' a quarter,
// '|' a barline.
TEST_F(StaffPassesTest, BeamedThreeEqualNotesBecomeTripletsWhereTheMeasureRunsOver)
{
  struct Case {
    const char* measures;
    int numerator, denominator;  // 0: no time signature on the staff
    int triplets;
  } cases[] = {
      {"uq", 2, 4, 1},       // five eighths in 2/4
      {"dq|qq", 2, 4, 1},    // the number below the stems down
      {"uq|uq", 2, 4, 2},    // each measure for itself
      {"uu", 5, 8, 1},       // the second group of the measure stays plain
      {"uu|uu", 6, 8, 0},    // plain eighths in 6/8
      {"uuu", 9, 8, 0},      // and in 9/8
      {"uqq", 3, 4, 1},
      {"mq", 2, 4, 0},       // not three equal notes
      {"uq", 0, 0, 0},       // no time signature known
      {"uq", 4, 4, 0},       // a measure short of its time signature stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.measures << " in " << c.numerator << "/" << c.denominator);
    Restart();
    if (c.numerator)
      builder.Record("tmsg", 24, 200, {0, 0, uint8_t(c.numerator), uint8_t(c.denominator)});
    std::vector<uint16_t> groups;  // beam id of each "bea~" in order
    int x = 300;
    for (const char* m = c.measures; *m; ++m) {
      if (*m == '|') {
        builder.Record("barl", 32, x, {0, 0, 0x84, 0x03, 0xFF, 0xFF, 129});
        x += 60;
        continue;
      }
      if (*m == 'q') {
        Chord(x, true, Rect16{int16_t(x + 24), 0, int16_t(x + 27), 60});
        x += 60;
        continue;
      }
      const bool up = *m != 'd';
      const uint16_t id = uint16_t(10 + groups.size());
      for (int i = 0; i < 3; ++i, x += 60) {
        builder.Record("vrte", chord::kChordLength, x, {1});
        const uint8_t flags = uint8_t((up ? chord::kStemUp : chord::kStemDown) | chord::kStemBeamed | 0x10);
        // Beam levels: high nibble to the left, low nibble to the right.
        const uint8_t levels = i == 0 ? 0x01 : i == 2 ? 0x10 : 0x11;
        builder.Record("stem", chord::kStemLength, x, {uint8_t(*m == 'm' && i == 2 ? 4 : 5), 0, flags, 0, levels});
        stems.push_back(up ? Rect16{int16_t(x + 24), 0, int16_t(x + 27), 60} : Rect16{int16_t(x), 40, int16_t(x + 3), 100});
        if (i == 0) {
          builder.Record("beam", chord::kBeamLength, x, {uint8_t(id), 0, 3});
        } else {
          builder.Record("bea~", chord::kBeamContLength, x);
          groups.push_back(id);
        }
        builder.Record("not~", chord::kNoteLength, x);
        steps.push_back(132);
      }
    }
    Open();
    size_t cont = 0;
    for (int off : Offsets(kKindBeamCont)) {
      uint8_t* record = At(off);
      kv::StoreU16LE(record, chord::kGroupContId, groups[cont]);
      record[chord::kGroupContCount] = 3;
      record[chord::kGroupContIndex] = uint8_t(cont++ % 2 + 1);
    }
    for (int off : Offsets(kKindVrte)) {
      const int left = ConstRecordHeadView(At(off)).Rect().left;
      RecordHeadView(At(off)).SetRect(Rect16{int16_t(left), 0, int16_t(left + 30), 100});
    }
    CBeamTupletPass pass(*editor);
    pass.Run();
    int tuplets = 0;
    size_t beams = 0;
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    for (int off = 0; off >= 0; off = r.Next(off)) {
      if (r.KindAt(off) == kKindBeam || r.KindAt(off) == kKindBeamCont)
        ++beams;
      if (std::memcmp(r.At(off), "tupl", 4) == 0) {
        ++tuplets;
        EXPECT_EQ(r.At(off)[chord::kTupletActual], 3);
        EXPECT_EQ(r.At(off)[chord::kTupletNormal], 2);
        EXPECT_EQ((r.At(off)[29] & 0x80) != 0, c.measures[0] == 'd') << "the number's side";
      }
    }
    EXPECT_EQ(tuplets, c.triplets);
    EXPECT_EQ(beams, groups.size() / 2 * 3) << "every beam group keeps its beams";
  }
}

}  // namespace

namespace {

// A piano part of two systems, one staff each: a note with tie records
// (id, fourth tag character) per entry, the note's tie flags given.
struct TieNote {
  int system;
  int x;
  uint8_t flags;  // byte 11
  std::vector<std::pair<const char*, uint8_t>> ties;
};

class TiePassTest : public ::testing::Test {
 protected:
  void Build(const std::vector<TieNote>& notes)
  {
    builder.Part("Piano", 1).Page();
    for (int sys = 0; sys < 2; ++sys) {
      builder.System(Rect16{100, int16_t(100 + 400 * sys), 2400, int16_t(400 + 400 * sys)});
      builder.Staff(Rect16{150, int16_t(100 + 400 * sys), 2400, int16_t(180 + 400 * sys)});
      for (const TieNote& n : notes) {
        if (n.system != sys)
          continue;
        builder.Record("vrte", chord::kChordLength, n.x, {1});
        builder.Record("stem", chord::kStemLength, n.x, {4, 0, uint8_t(chord::kStemUp | chord::kStemNotBeamed | 0x10), 0});
        builder.Record("not~", chord::kNoteLength, n.x);
        for (const auto& [tag, id] : n.ties) builder.Record(tag, chord::kTieLength, n.x + 20, {id, 0, 1});
      }
    }
    score = builder.Score();
    editor = std::make_unique<CScoreEditor>(builder.Header(), score);
    current.emplace(builder.Header());
    // Stems, heads and tie points as recognition would leave them unset.
    for (int sys = 0; sys < 2; ++sys) {
      ASSERT_TRUE(GoToPosition(score, 0, 0, 0, sys, 0, 0, false));
      const StaffRecords r = StaffRecords::OfRow(score, 0);
      auto note = std::find_if(notes.begin(), notes.end(), [&](const TieNote& n) { return n.system == sys; });
      for (int off = 0; off >= 0; off = r.Next(off)) {
        uint8_t* record = r.At(off);
        const int left = ConstRecordHeadView(record).Rect().left;
        if (r.KindAt(off) == kKindStem)
          RecordHeadView(record).SetRect(Rect16{int16_t(left + 24), 0, int16_t(left + 27), 60});
        if (r.KindAt(off) == kKindNote) {
          std::memset(record + 8, 0, chord::kNoteLength - 8);
          record[chord::kNoteStep] = 132;
          record[chord::kNotePlacement] = chord::kSideLeft;
          record[chord::kNoteTies] = note->flags;
          note = std::find_if(note + 1, notes.end(), [&](const TieNote& n) { return n.system == sys; });
        }
        if (r.KindAt(off) == kKindTieb || r.KindAt(off) == kKindTieEnd) {
          RecordHeadView(record).SetRect(Rect16{});
          std::memset(record + 20, 0, 16);
        }
      }
    }
    ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  }

  // The tie records of a system's staff: offset, tag kind and id.
  struct TieRecord {
    int kind;
    uint16_t id;
    Rect16 box;
    int16_t startX, endX;
    uint8_t headFlags;  // of the head it follows
  };
  std::vector<TieRecord> Ties(int system)
  {
    std::vector<TieRecord> out;
    EXPECT_TRUE(GoToPosition(score, 0, 0, 0, system, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    uint8_t flags = 0;
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const uint8_t* record = r.At(off);
      if (r.KindAt(off) == kKindNote)
        flags = record[chord::kNoteTies];
      if (r.KindAt(off) == kKindTieb || r.KindAt(off) == kKindTieEnd)
        out.push_back({r.KindAt(off), kv::LoadU16LE(record, chord::kTieId), ConstRecordHeadView(record).Rect(),
                       kv::LoadI16LE(record, 20), kv::LoadI16LE(record, 32), flags});
    }
    return out;
  }

  kvtest::ScoreBuilder builder;
  kvtest::RecordingScoreMidiFacade mirror;
  ScoreBuffer* score = nullptr;
  std::unique_ptr<CScoreEditor> editor;
  std::optional<ScopedCurrentScore> current;
};

// Three ties across the system break: each is laid out again, both halves
// (not the first one over and over); the first half runs to the staff's
// end, the second from its start to the head. A tie within the staff is
// left alone.
TEST_F(TiePassTest, EveryTieEndingWithoutItsStartIsLaidOutAgainOnce)
{
  Build({{0, 1800, 0x90, {{"tieb", 9}}},
         {0, 1900, 0x90, {{"tieb", 10}}},
         {0, 2000, 0xA0, {{"tieb", 11}}},
         {1, 300, 0x09, {{"tie-", 9}}},
         {1, 300, 0x09, {{"tie-", 10}}},
         {1, 300, 0x0A, {{"tie-", 11}}},
         {1, 500, 0x80, {{"tieb", 3}}},
         {1, 700, 0x08, {{"tie-", 3}}}});
  CTiePass pass(*editor);
  EXPECT_EQ(pass.Run(), 1);
  const std::vector<TieRecord> first = Ties(0), second = Ties(1);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 5u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(::testing::Message() << "tie " << first[i].id);
    EXPECT_EQ(second[i].id, first[i].id);
    EXPECT_LT(first[i].startX, first[i].endX);
    EXPECT_GT(first[i].endX, 2400 - 150 - 40) << "the first half runs to the staff's end";
    EXPECT_LT(second[i].startX, 300) << "the second half starts before its head";
    EXPECT_GT(second[i].endX, second[i].startX);
    EXPECT_FALSE(second[i].box.right <= second[i].box.left) << "its box is set";
    EXPECT_EQ(first[i].headFlags >> 4, i == 2 ? 0xA : 0x9);
  }
  // The tie above bends the other way: its box lies higher.
  EXPECT_LT(second[2].box.top, second[0].box.top);
  for (size_t i = 3; i < 5; ++i)
    EXPECT_EQ(second[i].box.right, second[i].box.left) << "a tie within the staff keeps its (empty) box";
}

// An end whose start is on no staff before it (the score's first system)
// goes, with its head's arriving flags; the leaving flags stay.
TEST_F(TiePassTest, AnEndWithoutAnyStartIsRemoved)
{
  Build({{0, 400, 0x89, {{"tie-", 5}, {"tieb", 6}}}, {0, 600, 0x08, {{"tie-", 6}}}, {1, 300, 0x00, {}}});
  CTiePass pass(*editor);
  EXPECT_EQ(pass.Run(), 1);
  const std::vector<TieRecord> ties = Ties(0);
  ASSERT_EQ(ties.size(), 2u);
  EXPECT_EQ(ties[0].kind, kKindTieb);
  EXPECT_EQ(ties[0].id, 6);
  EXPECT_EQ(ties[0].headFlags, 0x80);
  EXPECT_EQ(ties[1].id, 6);
}

class TieEndPassTest : public kvtest::ChordEditTest {};

// The end goes after a beam group whose beam levels are 0: the removal's
// solve takes the group's beam records out, and the head's measure is then
// solved where the head stands, not in the measure after it.
TEST_F(TieEndPassTest, AnEndWithoutAStartAfterABeamGroupSolvesItsHeadsMeasure)
{
  Build();
  BeamedChord(100, 5, chord::kStemUp, 130, 7, 2, 0);
  BeamedChord(200, 5, chord::kStemUp, 130, 7, 2, 1);
  Chord(400, 4, chord::kStemUp, {{130, "tie-", 5}});
  Barline(500);
  Chord(600, 4, chord::kStemUp, {{130}});
  Barline(800);
  Open();
  CScoreEditor editor(b.Header(), Score());
  kvtest::SolveRecorder solves;
  const ScopedScoreEditServices installed(solves);
  CTiePass pass(editor);
  EXPECT_EQ(pass.Run(), 1);
  ASSERT_EQ(Tags(), "sbeg vrte stem not~ vrte stem not~ vrte stem not~ barl vrte stem not~ barl send")
      << Dump();
  ASSERT_FALSE(solves.offsets.empty());
  EXPECT_EQ(solves.offsets.back(), Records(kKindNote)[2].offset) << Dump();
}

}  // namespace
