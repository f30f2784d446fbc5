// Staff symbols edited at a point: paired markings and the kinds refused,
// clefs, key signatures with their snapping and their removal around a
// click, time signatures across the system, words, articulations and note
// attributes.
#include <gtest/gtest.h>

#include "edit_fixture.h"
#include "platform/core/bytes.h"
#include "score/part_view.h"
#include "score/score_session_core.h"
#include "score/symbol_edits.h"

namespace {

using kvtest::FoundRecord;

class SymbolEdits : public kvtest::ChordEditTest {
 protected:
  ScoreSessionCore Context() { return ScoreSessionCore(b.Header(), Score()); }
  void Recognised()
  {
    PartView(CursorBlock(Score(), 0, kLevelPart)).SetFlags(0, 8);
  }
};

TEST_F(SymbolEdits, PairedMarkingsAreMadeOnlyOfTheKindsWithRoomForTheirIdAndValue)
{
  struct Case {
    int kind;
    const char* tags;  // "" when refused
  };
  const Case cases[] = {
      {21, "sbeg tril barl tri- send"},
      {25, "sbeg dyna barl dyn- send"},
      {27, ""},  // "all8" ends in a 16-byte '^' record
      {34, ""},
      {40, ""},
      {46, ""},
      {47, ""},  // its end kind would lie past the tag table
      {22, ""},  // an end kind
      {31, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Fresh();
    Build();
    Barline(400);
    Open();
    ScoreSessionCore context = Context();
    context.m_nNextGroupId = 40;
    const std::string before = Dump();
    const int result = InsertMarkingAtPoint(&context, Page(200, 20), Page(600, 30), c.kind, 2);
    if (*c.tags == 0) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(Dump(), before);
      continue;
    }
    ASSERT_EQ(result, PackOffsets(18, 70));
    EXPECT_EQ(Tags(), c.tags);
    for (int off : {18, 70}) {
      const FoundRecord r = RecordAt(off);
      EXPECT_EQ(kv::LoadU16LE(r.bytes.data(), 16), 40);  // one id for both
      EXPECT_EQ(r[18], 2);
      EXPECT_EQ(r.Rect(), (Rect16{200, 20, 600, 30}));
    }
    EXPECT_EQ(context.m_nNextGroupId, 41);
  }
}

TEST_F(SymbolEdits, MarkingRefusalsAndOverlaps)
{
  Build();
  Chord(200, 4, 0x04, {{130}});
  Chord(300, 4, 0x04, {{130}});
  Barline(600);
  Open();
  ScoreSessionCore context = Context();
  const std::string empty = Dump();
  // A hairpin drawn right to left.
  EXPECT_EQ(InsertMarkingAtPoint(&context, Page(400, 20), Page(250, 20), kMarkingHairpin, 1), -1);
  // A slur of an edited part spans selected chords: none are selected.
  EXPECT_EQ(InsertMarkingAtPoint(&context, Page(190, 20), Page(330, 20), kMarkingSlur, 0), -1);
  EXPECT_EQ(Dump(), empty);
  ASSERT_GE(InsertMarkingAtPoint(&context, Page(190, 20), Page(330, 20), kMarkingTrill, 0), 0);
  const std::string once = Dump();
  // A second trill where one begins is refused.
  EXPECT_EQ(InsertMarkingAtPoint(&context, Page(195, 20), Page(320, 20), kMarkingTrill, 0), -1);
  EXPECT_EQ(Dump(), once);
  // Slurs may overlap: in a recognised part they span the points given.
  Recognised();
  ASSERT_GE(InsertMarkingAtPoint(&context, Page(190, 20), Page(330, 20), kMarkingSlur, 0), 0);
  ASSERT_GE(InsertMarkingAtPoint(&context, Page(195, 20), Page(320, 20), kMarkingSlur, 0), 0);
  EXPECT_EQ(Records(kKindSlur).size(), 2u);
  // Removing finds the marking of the kind under the rectangle, with its end.
  const RECT area{kLeft + 250, Top(0) + 15, kLeft + 260, Top(0) + 25};
  EXPECT_NE(RemoveMarkingAtPoint(Score(), area, kMarkingTrill, 0), -1);
  EXPECT_TRUE(Records(kKindTril).empty());
  EXPECT_TRUE(Records(kKindTrilEnd).empty());
  EXPECT_EQ(RemoveMarkingAtPoint(Score(), area, kMarkingTrill, 0), -1);
}

TEST_F(SymbolEdits, ASlurOfAnEditedPartRunsFromTheFirstToTheLastSelectedChord)
{
  Build();
  Chord(200, 4, 0x04, {{130}});
  Chord(300, 4, 0x04, {{130}});
  Chord(500, 4, 0x04, {{130}});
  Barline(800);
  Open();
  const StaffRecords r = StaffRecords::OfRow(Score(), 0);
  for (const auto& chord : Records(kKindVrte)) r.At(chord.offset)[5] |= 1;
  ScoreSessionCore context = Context();
  // Ending left of the second chord: only one chord counts.
  EXPECT_EQ(InsertMarkingAtPoint(&context, Page(150, 20), Page(250, 20), kMarkingSlur, 0), -1);
  ASSERT_GE(InsertMarkingAtPoint(&context, Page(150, 20), Page(350, 20), kMarkingSlur, 0), 0);
  const auto slur = Records(kKindSlur);
  ASSERT_EQ(slur.size(), 1u);
  EXPECT_EQ(slur[0].Rect().left, 200);   // the first selected chord's left
  EXPECT_EQ(slur[0].Rect().right, 320);  // the last one left of the end point
}

TEST_F(SymbolEdits, RepeatEndingsSnapToTheBarlinesOfTheirMeasure)
{
  Build();
  Barline(300);
  Barline(700);
  Open();
  ScoreSessionCore context = Context();
  ASSERT_GE(InsertMarkingAtPoint(&context, Page(350, 10), Page(600, 10), kMarkingEnding, 1), 0);
  const auto ending = Records(kKindRept);
  ASSERT_EQ(ending.size(), 1u);
  EXPECT_EQ(ending[0].Rect().left, 300);
  EXPECT_EQ(ending[0].Rect().right, 700);
}

TEST_F(SymbolEdits, ClefChangesAndRemovalsResolveTheStaff)
{
  Build();
  Rec("clef", 18, 5, {1});
  Chord(200, 4, 0x04, {{130}});
  Barline(400);
  Rec("clef", 18, 450, {1});
  Chord(500, 4, 0x04, {{130}});
  Barline(800);
  Open();
  mirror.voices.clear();
  const int change = Records(kKindClef)[1].offset;
  ASSERT_EQ(SetClefAtPoint(Score(), Page(455, 50), 2), change);
  const auto clefs = Records(kKindClef);
  ASSERT_EQ(clefs.size(), 2u);
  EXPECT_EQ(clefs[1][16], 0x82);  // a clef change
  EXPECT_FALSE(mirror.voices.empty());  // the measures it reaches are solved
  EXPECT_EQ(SetClefAtPoint(Score(), Page(350, 50), 2), -1);
  EXPECT_EQ(RemoveClefAtPoint(Score(), Page(455, 50)), clefs[1].offset);
  EXPECT_EQ(Records(kKindClef).size(), 1u);
  EXPECT_EQ(RemoveClefAtPoint(Score(), Page(455, 50)), -1);
}

TEST_F(SymbolEdits, KeySignaturesSnapToTheSystemAndGoFromEveryStaffAroundAClick)
{
  Build();
  Rec("clef", 18, 5, {1});
  Chord(200, 4, 0x04, {{130}});
  Barline(400);
  Chord(600, 4, 0x04, {{130}});
  Barline(800);
  NextStaff();
  Rec("clef", 18, 5, {1});
  Chord(200, 4, 0x04, {{130}});
  Barline(400);
  Rec("kysg", 24, 410, {0, 0, 0, 0, 0, 2});
  Chord(600, 4, 0x04, {{130}});
  Barline(800);
  Open();
  // After a chord: refused.
  EXPECT_EQ(SetKeySignatureAtPoint(Score(), Page(250, 50), 0, 2), -1);
  // After the barline, close to the other staff's key: it takes that x.
  const int key = SetKeySignatureAtPoint(Score(), Page(430, 50), 0, 2);
  ASSERT_GT(key, 0);
  FoundRecord record = RecordAt(key);
  EXPECT_EQ(kv::LoadI16LE(record.bytes.data(), 16), 410);
  EXPECT_EQ(record[21], 2);
  // A change of the key at its place.
  ASSERT_EQ(SetKeySignatureAtPoint(Score(), Page(record.Rect().left + 2, 50), 1, 3), key);
  record = RecordAt(key);
  EXPECT_EQ(record[20], 1);
  EXPECT_EQ(record[21], 3);
  // A click just right of both keys still finds them on every staff.
  const int right = 435;  // right of the other staff's key (410 to 430)
  ASSERT_LE(record.Rect().left, right);
  ASSERT_GE(record.Rect().right, right) << record.Rect().left;
  EXPECT_GE(RemoveKeySignatureAtPoint(Score(), Page(right, 20)), 0);
  EXPECT_TRUE(Records(kKindKysg, 0).empty());
  EXPECT_TRUE(Records(kKindKysg, 1).empty());
  EXPECT_EQ(RemoveKeySignatureAtPoint(Score(), Page(right, 20)), -1);
}

TEST_F(SymbolEdits, TimeSignaturesAreReplacedAndRemovedOnEveryStaffOfTheSystem)
{
  Build();
  Rec("clef", 18, 5, {1});
  Rec("tmsg", 20, 40, {0, 0, 4, 4});
  Chord(200, 4, 0x04, {{130}});
  Barline(800);
  NextStaff();
  Rec("clef", 18, 5, {1});
  Rec("tmsg", 20, 40, {0, 0, 4, 4});
  Barline(800);
  Open();
  ASSERT_GE(ReplaceTimeSignatureAtPoint(Score(), Page(45, 50), 3, 4, 0), 0);
  for (int staff : {0, 1}) {
    const auto times = Records(kKindTmsg, staff);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0][18], 3);
    EXPECT_EQ(times[0][19], 4);
  }
  EXPECT_EQ(ReplaceTimeSignatureAtPoint(Score(), Page(300, 50), 2, 4, 0), -1);
  const int x = Records(kKindTmsg, 0)[0].Rect().left + 2;
  EXPECT_GE(RemoveTimeSignatureAtPoint(Score(), Page(x, 50)), 0);
  EXPECT_TRUE(Records(kKindTmsg, 0).empty());
  EXPECT_TRUE(Records(kKindTmsg, 1).empty());
}

TEST_F(SymbolEdits, WordsAreInsertedChangedAndRemovedByKind)
{
  struct Case {
    int (*insert)(ScoreBuffer*, POINT16, int);
    int (*set)(ScoreBuffer*, POINT16, int);
    int (*remove)(ScoreBuffer*, POINT16);
    int kind;
  };
  const Case cases[] = {
      {InsertDynamicsAtX, SetDynamicsAtPoint, RemoveDynamicsAtPoint, kKindDyns},
      {InsertTempoMarkAtX, SetTempoMarkAtPoint, RemoveTempoMarkAtPoint, kKindTemp},
      {InsertRepeatMarkAtX, SetRepeatMarkAtPoint, RemoveRepeatMarkAtPoint, kKindRepe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Fresh();
    Build();
    Chord(200, 4, 0x04, {{130}});
    Barline(800);
    Open();
    const int at = c.insert(Score(), Page(300, 120), 5);
    ASSERT_EQ(at, 18 + 24 + 28 + 18);  // after the chord
    EXPECT_EQ(RecordAt(at)[16], 5);
    EXPECT_EQ(c.set(Score(), Page(300, 50), 7), at);
    EXPECT_EQ(RecordAt(at)[16], 7);
    // Another kind's tool does not touch it.
    for (const Case& other : cases) {
      if (other.kind != c.kind) {
        EXPECT_EQ(other.remove(Score(), Page(300, 50)), -1);
      }
    }
    EXPECT_EQ(c.remove(Score(), Page(300, 50)), at);
    EXPECT_TRUE(Records(c.kind).empty());
  }
}

TEST_F(SymbolEdits, AWordIsNamedWhereTheSolveLeavesIt)
{
  Build();
  // A beam group with beam levels 0: the solve takes its records out, which
  // moves the new word behind them.
  BeamedChord(100, 5, 0x04, 130, 7, 2, 0);
  BeamedChord(200, 5, 0x04, 130, 7, 2, 1);
  Barline(800);
  Open();
  const int at = InsertDynamicsAtX(Score(), Page(300, 120), 5);
  const auto words = Records(kKindDyns);
  ASSERT_EQ(words.size(), 1u) << Dump();
  EXPECT_EQ(at, words[0].offset) << Dump();
  EXPECT_EQ(words[0][16], 5);
  EXPECT_EQ(CursorOf(Score(), 0).Position(0).Record(), words[0].offset);
}

TEST_F(SymbolEdits, ArticulationBitsByKindSideAndMode)
{
  enum Mode { kAdd, kSet, kRemove };
  struct Case {
    const char* name;
    int kind;
    int value;
    int y;  // staff y of the click; the stem's middle is 50
    std::vector<Mode> modes;
    int byte;
    uint8_t expected;
  };
  const Case cases[] = {
      {"kind 1 below", 1, 0, 80, {kAdd}, 21, 0x30},
      {"kind 1 below, then removed", 1, 0, 80, {kAdd, kRemove}, 21, 0x00},
      {"kind 2 above", 2, 0, 20, {kAdd}, 21, 0x80},
      {"kind 4 below beside kind 2", 4, 0, 80, {kAdd}, 21, 0x83},
      {"kind 5", 5, 0, 80, {kAdd}, 22, 0xC0},
      {"kind 7 value 5", 7, 5, 20, {kAdd}, 26, 0x05},
      {"kind 8 a dot", 8, 1, 20, {kAdd, kAdd}, 17, 2},
      {"kind 9 below", 9, 0, 80, {kAdd}, 25, 0x03},
      {"kind 10 above with a value", 10, 1, 20, {kAdd}, 24, 192},
      {"kind 10 set by the point alone", 10, 1, 20, {kSet}, 24, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build();
    Chord(300, 4, 0x04, {{130}});
    Barline(800);
    Open();
    if (c.kind == 4) {
      ASSERT_EQ(AddArticulationAtPoint(Score(), Page(305, 20), 2, 0), 1);
    }
    for (Mode mode : c.modes) {
      const POINT16 at = Page(305, c.y);
      const int result = mode == kAdd   ? AddArticulationAtPoint(Score(), at, c.kind, c.value)
                         : mode == kSet ? SetArticulationAtPoint(Score(), at, c.kind, c.value)
                                        : RemoveArticulationAtPoint(Score(), at, c.kind, c.value);
      ASSERT_EQ(result, 1);
    }
    const uint8_t got = RecordAt(42)[size_t(c.byte)];
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(SymbolEdits, SettingAnArticulationClearsTheOthersAndMeasureRestsTakeNone)
{
  Build();
  Chord(300, 4, 0x04, {{130}});
  Barline(800);
  Open();
  ASSERT_EQ(AddArticulationAtPoint(Score(), Page(305, 20), 2, 0), 1);
  ASSERT_EQ(AddArticulationAtPoint(Score(), Page(305, 20), 6, 0), 1);
  ASSERT_EQ(SetArticulationAtPoint(Score(), Page(305, 80), 1, 0), 1);
  const FoundRecord stem = RecordAt(42);
  EXPECT_EQ(stem[21], 0x30);
  EXPECT_EQ(stem[23], 0);
  EXPECT_EQ(AddArticulationAtPoint(Score(), Page(500, 20), 2, 0), -1);  // no stem there

  Fresh();
  Build();
  Chord(300, 0x81, 0, {});
  Barline(800);
  Open();
  const std::string before = Dump();
  EXPECT_EQ(AddArticulationAtPoint(Score(), Page(305, 50), 2, 0), -1);
  EXPECT_EQ(Dump(), before);
}

TEST_F(SymbolEdits, AccidentalsAreSetOnTheHeadUnderThePointAndRemovedFromIt)
{
  Build();
  Chord(300, 4, 0x04, {{134}, {130}});
  Barline(800);
  Open();
  ASSERT_EQ(SetNoteAttributeAtPoint(Score(), AtStep(305, 130), 1, 3), 1);
  auto heads = Records(kKindNote);
  EXPECT_EQ(heads[0][12], 0);
  EXPECT_EQ(heads[1][12], 3);
  EXPECT_EQ(SetNoteAttributeAtPoint(Score(), AtStep(600, 130), 1, 3), 0);
  EXPECT_EQ(RemoveNoteAttributeAtPoint(Score(), AtStep(305, 132), 1, 0), 0);  // no head at that pitch
  EXPECT_EQ(RemoveNoteAttributeAtPoint(Score(), AtStep(305, 130), 1, 0), 1);
  heads = Records(kKindNote);
  EXPECT_EQ(heads[1][12], 0);
}

}  // namespace
