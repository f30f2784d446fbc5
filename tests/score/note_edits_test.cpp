// Chords, stems and heads added, changed and removed at a point: which chord
// a click joins, the refusals that leave the staff byte-identical, the
// measure-rest columns that are made on every staff or on none, the
// clean-up passes, and each edit solved and recorded as one undo step.
#include <gtest/gtest.h>

#include "edit_fixture.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/part_view.h"
#include "score/edit_sync.h"
#include "score/note_edits.h"
#include "score/staff_purge.h"
#include "score/staff_head_view.h"
#include "score/undo_log.h"
#include "score/score_header.h"

namespace {

using kvtest::EditTest;
using kvtest::FoundRecord;

constexpr int kQuarter = 4;
constexpr uint8_t kUp = 0x08;
constexpr uint8_t kDown = 0x04;

using NoteEdits = kvtest::ChordEditTest;

TEST_F(NoteEdits, ANoteInAnEmptyMeasureIsANewChordSolvedAndGivenToTheMirror)
{
  Build();
  Rec("clef", 18, 5, {1});
  Barline(800);
  Open();
  const int chordOffset = InsertNoteAtPoint(Score(), AtStep(300, 132), kQuarter, 0, kUp, 1, 0, -1);
  ASSERT_EQ(chordOffset, 36);
  EXPECT_EQ(Tags(), "sbeg clef vrte stem not~ barl send");
  const FoundRecord chordRecord = RecordAt(chordOffset);
  EXPECT_EQ(chordRecord[16], 1);
  const FoundRecord stem = RecordAt(chordOffset + 24);
  EXPECT_EQ(stem[16], kQuarter);
  EXPECT_EQ(stem[18], 0x10 | kUp);
  EXPECT_EQ(stem.Rect().left, 296);
  EXPECT_EQ(stem.Rect().right, 304);
  const FoundRecord head = RecordAt(chordOffset + 52);
  EXPECT_EQ(head[9], 132);
  EXPECT_EQ(head[10] & 0xC0, 0x40);  // an up stem's head on its left
  EXPECT_EQ(head[14], 85);
  EXPECT_EQ(head[15], 85);
  EXPECT_EQ(VoiceCounter(0), 1);
  ASSERT_FALSE(mirror.voices.empty());
  EXPECT_EQ(mirror.voices.back().stemOffset, chordOffset + 24);
  EXPECT_EQ(mirror.voices.back().durationTicks, 96);
  // The edit cursor is left on the new chord and stem.
  EXPECT_EQ(GetChordOffset(Score(), 0), chordOffset);
  EXPECT_EQ(GetCurrentStemOffset(Score(), 0), chordOffset + 24);

  // While the sync is off nothing is solved: the new stem keeps its mark for
  // the solve that follows.
  const size_t emitted = mirror.voices.size();
  const int wasOn = EnableScoreMidiSync(0);
  const int second = InsertNoteAtPoint(Score(), AtStep(500, 130), kQuarter, 0, kUp, 1, 0, -1);
  EnableScoreMidiSync(wasOn);
  ASSERT_GT(second, chordOffset);
  EXPECT_EQ(RecordAt(second + 24)[5] & 0x08, 0x08);
  EXPECT_EQ(mirror.voices.size(), emitted);
}

TEST_F(NoteEdits, AClickJoinsTheChordItsBoxMeetsAndMakesANewOneFartherAway)
{
  struct Case {
    const char* name;
    int x;
    const char* tags;
    int stems;
  };
  const Case cases[] = {
      {"just left of the chord", 295, "sbeg vrte stem not~ stem not~ barl send", 2},
      {"on its x", 300, "sbeg vrte stem not~ stem not~ barl send", 2},
      {"just right of it", 315, "sbeg vrte stem not~ stem not~ barl send", 2},
      {"farther away", 400, "sbeg vrte stem not~ vrte stem not~ barl send", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build();
    Chord(300, kQuarter, kUp, {{130}});
    Barline(800);
    Open();
    const int result = InsertNoteAtPoint(Score(), AtStep(c.x, 134), kQuarter, 0, kDown, 1, 0, -1);
    ASSERT_GE(result, 0);
    EXPECT_EQ(Tags(), c.tags);
    EXPECT_EQ(RecordAt(result)[16], c.stems);
  }
}

TEST_F(NoteEdits, RefusedInsertionsLeaveTheStaffByteIdentical)
{
  struct Case {
    const char* name;
    POINT16 point;
    int flags;
    int order;
    bool recognised;
  };
  const Case cases[] = {
      {"left of the system frame", POINT16{-1, 150}, kUp, -1, false},
      {"at the frame's right edge", POINT16{2000, 150}, kUp, -1, false},
      {"a fifth stem", AtStep(305, 131), kDown, -1, false},
      {"an ordered up stem at an up stem's pitch", AtStep(305, 130), kUp, 0x80, false},
      {"the voice limit of a recognised part", AtStep(305, 131), kDown, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build();
    const bool full = std::string(c.name) == "a fifth stem";
    Chord(300, kQuarter, kUp, {{130}});
    ExtraStem(300, kQuarter, kDown, {{126}}, 1);
    if (full) {
      ExtraStem(300, kQuarter, kDown, {{124}}, 2);
      ExtraStem(300, kQuarter, kDown, {{122}}, 3);
    }
    Barline(800);
    Open();
    uint8_t* part = CursorBlock(Score(), 0, kLevelPart);
    if (c.recognised) {
      PartView(part).SetFlags(0, 8);
      PartView(part).SetRecognitionFlags(2);
    }
    const std::string before = Dump();
    EXPECT_EQ(InsertNoteAtPoint(Score(), c.point, kQuarter, 0, c.flags, 1, 0, c.order), -1);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(part[PartView::kRecognitionFlags], c.recognised ? 0x82 : 0);
  }
}

TEST_F(NoteEdits, AnOrderedDownStemAtAnUpStemsPitchIsAllowed)
{
  Build();
  Chord(300, kQuarter, kUp, {{130}});
  Barline(800);
  Open();
  ASSERT_EQ(InsertNoteAtPoint(Score(), AtStep(305, 130), kQuarter, 0, kDown, 1, 0, 0x80), 18);
  EXPECT_EQ(RecordAt(18)[16], 2);
}

TEST_F(NoteEdits, GraceNotesGoIntoAGraceChordBeforeAChordAndNowhereElse)
{
  Build();
  Chord(300, kQuarter, kUp, {{130}});
  Barline(800);
  Open();
  const std::string before = Dump();
  EXPECT_EQ(InsertGraceNoteAtPoint(Score(), AtStep(700, 132), 5, 0, kUp, 1, 0), -1);  // only a barline follows
  EXPECT_EQ(Dump(), before);
  const int grace = InsertGraceNoteAtPoint(Score(), AtStep(270, 132), 5, 0, kUp, 1, 0);
  ASSERT_EQ(grace, 18);
  EXPECT_EQ(Tags(), "sbeg grcn stem not~ vrte stem not~ barl send");
  EXPECT_EQ(RecordAt(grace + 24)[16], 5);
  EXPECT_EQ(RecordAt(grace + 52)[9], 132);
}

TEST_F(NoteEdits, MeasureRestColumnsAreMadeOnEveryStaffOrOnNone)
{
  for (bool noteInSecond : {true, false}) {
    SCOPED_TRACE(noteInSecond);
    Fresh();
    Build(1);
    Rec("clef", 18, 5, {1});
    Barline(600);
    NextStaff();
    Rec("clef", 18, 5, {1});
    if (noteInSecond)
      Chord(300, kQuarter, kUp, {{130}});
    Barline(600);
    Open();
    const std::string first = Dump(0), second = Dump(1);
    const int result = InsertNoteAtPoint(Score(), Page(300, 50), 0x81, 20, 0, 0, 0, -1);
    if (noteInSecond) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(Dump(0), first);
      EXPECT_EQ(Dump(1), second);
      continue;
    }
    ASSERT_EQ(result, 36);
    for (int staff : {0, 1}) {
      EXPECT_EQ(Tags(staff), "sbeg clef vrte stem barl send");
      const auto stems = Records(kKindStem, staff);
      ASSERT_EQ(stems.size(), 1u);
      EXPECT_EQ(stems[0][16], 0x81);
      EXPECT_EQ(VoiceCounter(0, staff), 1);
      // Centred between the clef's right edge and the barline.
      EXPECT_EQ(RecordAt(36, staff).Rect().left, (25 + 600) / 2 - 20);
    }
    EXPECT_EQ(services.calls.size(), 2u);  // each rest laid out
    // A note cannot join a measure rest.
    EXPECT_EQ(CanAddStemAtPoint(Score(), Page(300, 50)), -1);
    // The column changes and goes as one.
    EXPECT_EQ(EditMeasureRestColumn(Score(), Page(300, 50), 0x82, 0), 36);
    EXPECT_EQ(Records(kKindStem, 1)[0][16], 0x82);
    EXPECT_EQ(RemoveStemAtPoint(Score(), Page(300, 50), 0x82, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Tags(0), "sbeg clef barl send");
    EXPECT_EQ(Tags(1), "sbeg clef barl send");
    EXPECT_EQ(VoiceCounter(0, 1), 0);
  }
}

TEST_F(NoteEdits, AMeasureRestStandsBeforeAClefChangedAtTheMeasuresEnd)
{
  Build();
  Rec("clef", 18, 5, {1});
  Rec("clef", 18, 560, {1});
  Barline(600);
  Open();
  ASSERT_EQ(InsertNoteAtPoint(Score(), Page(300, 50), 0x89, 20, 0, 0, 0, -1), 36);
  EXPECT_EQ(Tags(), "sbeg clef vrte stem clef barl send");
  EXPECT_EQ(RecordAt(36).Rect().left, (25 + 560) / 2 - 20);
  // Past the change there is no room for it.
  Fresh();
  Build();
  Rec("clef", 18, 5, {1});
  Chord(300, kQuarter, kUp, {{130}});
  Rec("clef", 18, 560, {1});
  Barline(600);
  Open();
  const std::string before = Dump(0);
  EXPECT_EQ(InsertNoteAtPoint(Score(), Page(450, 50), 0x89, 20, 0, 0, 0, -1), -1);
  EXPECT_EQ(Dump(0), before);
}

TEST_F(NoteEdits, ClusterHeadsJoinTheStemUpToEightAndNeverTwiceAtOnePitch)
{
  Build();
  Chord(300, kQuarter, kUp, {{130}});
  Barline(800);
  Open();
  // Up stem 300..320: the head at 130 sits left of it.
  ASSERT_EQ(EditChordAtPoint(Score(), AtStep(305, 134), 0), 18);
  const auto heads = Records(kKindNote);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0][9], 134);  // highest first
  EXPECT_EQ(heads[1][9], 130);
  EXPECT_EQ(RecordAt(42)[18] >> 4, 2);
  const std::string before = Dump();
  EXPECT_EQ(EditChordAtPoint(Score(), AtStep(305, 134), 0), -1);
  EXPECT_EQ(Dump(), before);
  for (int step = 136; step < 136 + 12 && Records(kKindNote).size() < 8; step += 2)
    ASSERT_EQ(EditChordAtPoint(Score(), AtStep(305, step), 0), 18);
  ASSERT_EQ(Records(kKindNote).size(), 8u);
  const std::string full = Dump();
  EXPECT_EQ(EditChordAtPoint(Score(), AtStep(305, 127), 0), -1);
  EXPECT_EQ(Dump(), full);
}

TEST_F(NoteEdits, RemovingTheOnlyStemBetweenASlurAndItsEndTakesTheSlurToo)
{
  Build();
  Chord(200, kQuarter, kUp, {{130}});
  Rec("slur", 40, 290, {7});
  Chord(300, kQuarter, kUp, {{130}});
  Rec("slu-", 40, 330, {7});
  Barline(800);
  Open();
  EXPECT_EQ(RemoveStemAtPoint(Score(), Page(310, 50), kQuarter, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ barl send");
  EXPECT_EQ(VoiceCounter(0), 1);
  // A rest stem is not taken as a head stem, nor a head stem as a rest.
  const std::string before = Dump();
  EXPECT_EQ(RemoveStemAtPoint(Score(), Page(210, 50), kQuarter, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(RemoveStemAtPoint(Score(), Page(210, 50), kQuarter, 0, 0, 1, 0, 1), -1);  // not a grace chord
  EXPECT_EQ(Dump(), before);
}

TEST_F(NoteEdits, RemovingAHeadTakesItsTieWithBothHalvesAndKeepsTheOtherHeads)
{
  Build();
  Chord(200, kQuarter, kDown, {{130, "tieb", 9}});
  Chord(300, kQuarter, kDown, {{134}, {130, "tie-", 9}});
  Barline(800);
  Open();
  // Down stems: the heads stand right of the stem's x.
  ASSERT_EQ(RemoveNoteAtPoint(Score(), AtStep(305, 130)), 88);  // the second chord, 40 bytes earlier
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ vrte stem not~ barl send");
  const auto heads = Records(kKindNote);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0][11], 0);  // the first head no longer ties on
  EXPECT_EQ(heads[1][9], 134);
  EXPECT_EQ(RecordAt(88 + 24)[18] >> 4, 1);
}

TEST_F(NoteEdits, AMovedHeadTakesItsNewPitchAndPlaceOnTheStem)
{
  Build();
  Chord(300, kQuarter, kDown, {{134}, {130}});
  Barline(800);
  Open();
  // Down stem: heads right of x 300.
  ASSERT_EQ(MoveNoteToPoint(Score(), AtStep(305, 130), AtStep(305, 136)), 18);
  auto heads = Records(kKindNote);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0][9], 136);
  EXPECT_EQ(heads[1][9], 134);
  EXPECT_EQ(MoveNoteToPoint(Score(), AtStep(305, 136), AtStep(305, 134)), -1);  // a head is there
  EXPECT_EQ(MoveNoteToPoint(Score(), AtStep(305, 136), AtStep(305, 136)), -1);  // no move
}

TEST_F(NoteEdits, StemChangesAndFlipsKeepTheGroupWhole)
{
  Build();
  Chord(300, kQuarter, kUp, {{130}});
  Barline(800);
  Open();
  ASSERT_EQ(ModifyStemAtPoint(Score(), Page(305, 50), 5, 1, kDown | 0x02, 1, 0x11, 0), 18);
  FoundRecord stem = RecordAt(42);
  EXPECT_EQ(stem[16], 5);
  EXPECT_EQ(stem[17], 1);
  // A stem that had a direction keeps it; it is beamed now, with a flag
  // record of its own.
  EXPECT_EQ(stem[18], 0x10 | kUp | 0x02);
  EXPECT_EQ(Tags(), "sbeg vrte stem beam not~ barl send");
  services.rightButton = true;
  ASSERT_EQ(ModifyStemAtPoint(Score(), Page(305, 50), 4, 0, kDown, 1, 0, 0), 18);
  stem = RecordAt(42);
  EXPECT_EQ(stem[18] & 0x0C, kDown);
  EXPECT_EQ(stem[16], 5);  // a flip changes nothing else
  EXPECT_EQ(services.calls.back(), "relayout 42 -1");
}

TEST_F(NoteEdits, ChangingABeamedStemNamesThePartnerChordWhoseLayoutFollows)
{
  Build();
  BeamedChord(200, 5, kDown, 130, 5, 2, 0);
  BeamedChord(300, 5, kDown, 130, 5, 2, 1);
  Barline(800);
  Open();
  const int second = 18 + 24 + 28 + 24 + 18;
  const int result = ModifyStemAtPoint(Score(), Page(205, 50), 6, 0, kDown | 0x02, 1, 0x22, 0);
  EXPECT_EQ(result & 0xFFFF, 18);
  EXPECT_EQ(result >> 16, second);
  EXPECT_EQ(RecordAt(42)[16], 6);
  // Unbeamed, the stem loses its beam record and names no partner.
  EXPECT_EQ(ModifyStemAtPoint(Score(), Page(205, 50), 4, 0, kDown, 1, 0, 0), 18);
  EXPECT_EQ(Tags().rfind("sbeg vrte stem not~ vrte stem", 0), 0u) << Tags();
}

// A right-button flip of the middle stem of a three-stem beam group, whatever
// beam-level bytes (stem byte 20) the file gave the stems: the solve may take
// beam records out of the group or give the stem one of its own, and the flip
// must follow the stem to where it then stands.
TEST_F(NoteEdits, FlippingAMiddleBeamedStemKeepsTheStreamWholeForAnyBeamLevels)
{
  const uint8_t cases[][3] = {
      {0x00, 0x00, 0x00}, {0x01, 0x11, 0x10}, {0xFF, 0xFF, 0xFF}, {0x10, 0x01, 0x00}, {0x0F, 0xF0, 0x0F},
  };
  for (const auto& levels : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << int(levels[0]) << ' ' << int(levels[1]) << ' ' << int(levels[2]));
    Fresh();
    Build();
    BeamedChord(200, 5, kDown, 130, 5, 3, 0);
    BeamedChord(300, 5, kDown, 130, 5, 3, 1);
    BeamedChord(400, 5, kDown, 130, 5, 3, 2);
    Barline(800);
    Open();
    const int stems[] = {42, 136, 218};
    for (int i = 0; i < 3; ++i) StaffRecords::OfRow(Score(), 0).At(stems[i])[20] = levels[i];
    services.rightButton = true;
    services.calls.clear();
    const int result = ModifyStemAtPoint(Score(), Page(305, 50), 4, 0, kDown, 1, 0, 0);

    const std::string tags = Tags();
    ASSERT_TRUE(tags.ends_with("barl send")) << Dump();
    const auto chords = Records(kKindVrte);
    const auto stemRecords = Records(kKindStem);
    ASSERT_EQ(chords.size(), 3u) << Dump();
    ASSERT_EQ(stemRecords.size(), 3u) << Dump();
    EXPECT_EQ(Records(kKindNote).size(), 3u) << Dump();
    // The result and the relayout name the middle chord and stem where they
    // stand after the solve.
    EXPECT_EQ(result, chords[1].offset);
    EXPECT_EQ(stemRecords[1].offset, chords[1].offset + 24);
    EXPECT_EQ(stemRecords[1][18] & 0x0C, kUp) << Dump();
    EXPECT_EQ(stemRecords[1][16], 5);
    EXPECT_EQ(services.calls.back(), "relayout " + std::to_string(stemRecords[1].offset) + " 1");
    // Each stem is beamed exactly when a beam record follows it.
    for (const FoundRecord& stem : stemRecords) {
      const FoundRecord next = RecordAt(stem.offset + 28);
      const std::string tag(next.bytes.begin(), next.bytes.begin() + 4);
      EXPECT_EQ((stem[18] & 0x02) != 0, tag == "beam" || tag == "bea~") << Dump();
    }
  }
}

TEST_F(NoteEdits, ChangingAStemOfAGroupWithoutBeamLevelsNamesTheChordsWhereTheyStand)
{
  Build();
  BeamedChord(200, 5, kDown, 130, 5, 3, 0);
  BeamedChord(300, 5, kDown, 130, 5, 3, 1);
  BeamedChord(400, 5, kDown, 130, 5, 3, 2);
  Barline(800);
  Open();
  // Beam levels 0 everywhere, as a file may hold them: the solve takes the
  // beam records of the stems it does not edit out of the stream.
  const int result = ModifyStemAtPoint(Score(), Page(405, 50), 6, 0, kDown | 0x02, 1, 0x10, 0);
  ASSERT_TRUE(Tags().ends_with("barl send")) << Dump();
  const auto chords = Records(kKindVrte);
  ASSERT_EQ(chords.size(), 3u);
  EXPECT_EQ(result & 0xFFFF, chords[2].offset) << Dump();
  EXPECT_EQ(RecordAt(chords[2].offset + 24)[16], 6);
  const int partner = result >> 16;
  EXPECT_TRUE(partner == 0 || partner == chords[0].offset || partner == chords[1].offset) << Dump();
}

// Solving a span measure by measure: the first solve gives the beamed stems
// their missing beam records, which moves every barline after them.
TEST_F(NoteEdits, SolvingASpanReachesEveryMeasureWhenASolveInsertsBeamRecords)
{
  Build();
  Chord(200, 5, kDown | 0x02, {{130}});
  Chord(300, 5, kDown | 0x02, {{130}});
  Chord(400, 5, kDown | 0x02, {{130}});
  Barline(800);
  Chord(900, kQuarter, kUp, {{130}});
  Chord(1000, kQuarter, kUp, {{130}});
  Open();
  const auto stems = Records(kKindStem);
  const uint8_t levels[] = {0x01, 0x11, 0x10};
  for (int i = 0; i < 3; ++i) StaffRecords::OfRow(Score(), 0).At(stems[size_t(i)].offset)[20] = levels[i];
  services.SyncNoteSpanToMidi(Score(), 0, 0, -1);
  ASSERT_EQ(Tags(),
            "sbeg vrte stem beam not~ vrte stem bea~ not~ vrte stem bea~ not~ barl "
            "vrte stem not~ vrte stem not~ send");
  const auto chords = Records(kKindVrte);
  // The measure after the barline was solved too: its second chord starts a
  // quarter in.
  EXPECT_EQ(kv::LoadU32LE(chords[4].bytes.data(), 18), 96u) << Dump();
}

TEST_F(NoteEdits, RemovingABeamedStemNamesItsGroupsFirstChordWhereTheSolveLeavesIt)
{
  Build();
  // A group whose beam levels are 0, which the solve takes apart, before a
  // group of three whose last stem goes.
  BeamedChord(100, 5, kDown, 130, 7, 2, 0);
  BeamedChord(150, 5, kDown, 130, 7, 2, 1);
  BeamedChord(200, 5, kDown, 130, 5, 3, 0);
  BeamedChord(300, 5, kDown, 130, 5, 3, 1);
  BeamedChord(400, 5, kDown, 130, 5, 3, 2);
  Barline(800);
  Open();
  const auto stems = Records(kKindStem);
  const uint8_t levels[] = {0x01, 0x11, 0x10};
  for (int i = 0; i < 3; ++i) StaffRecords::OfRow(Score(), 0).At(stems[size_t(i) + 2].offset)[20] = levels[i];
  const int w = RemoveStemAtPoint(Score(), Page(405, 50), 5, 0, kDown | 0x02, 1, 0, 0);
  ASSERT_TRUE(Tags().ends_with("barl send")) << Dump();
  const auto chords = Records(kKindVrte);
  ASSERT_EQ(chords.size(), 4u) << Dump();
  EXPECT_EQ(w, chords[2].offset) << Dump();
  EXPECT_EQ(CursorOf(Score(), 0).Position(0).Object(), chords[2].offset);
}

// A rest after a beam group whose beam levels are 0: the solve takes the
// group's beam records out, which moves the rest back.
TEST_F(NoteEdits, ARestColumnIsNamedWhereTheSolveLeavesIt)
{
  for (int remove : {0, 1}) {
    SCOPED_TRACE(remove);
    Fresh();
    Build();
    BeamedChord(100, 5, kDown, 130, 7, 2, 0);
    BeamedChord(200, 5, kDown, 130, 7, 2, 1);
    Chord(400, 0x81, 0, {});
    Barline(800);
    Open();
    const int result = EditMeasureRestColumn(Score(), Page(400, 50), 0x82, remove);
    ASSERT_TRUE(Tags().ends_with("barl send")) << Dump();
    ASSERT_EQ(Tags().find("bea"), std::string::npos) << Dump();
    const auto chords = Records(kKindVrte);
    ASSERT_EQ(chords.size(), remove ? 2u : 3u) << Dump();
    // Where the rest chord stands, or where it stood: the barline.
    const int expected = remove ? Records(kKindBarl)[0].offset : chords[2].offset;
    EXPECT_EQ(result, expected) << Dump();
    EXPECT_EQ(CursorOf(Score(), 0).Position(0).Object(), expected);
    if (!remove) {
      EXPECT_EQ(RecordAt(chords[2].offset + 24)[16], 0x82);
    }
  }
}

TEST_F(NoteEdits, DeletingAVoiceTakesItsStemsTheirTiesAndEmptyChords)
{
  Build();
  Chord(200, kQuarter, kUp, {{130, "tieb", 4}}, 1);
  Chord(300, kQuarter, kUp, {{130, "tie-", 4}}, 0);
  ExtraStem(300, kQuarter, kDown, {{126}}, 1);
  Chord(400, kQuarter, 0, {}, 1);
  Barline(800);
  Open();
  ASSERT_EQ(VoiceCounter(1), 3);
  int out = 0;
  const int removed = DeleteVoiceStems(Score(), 0, VoiceFlags{0, 1, 0, 0}, &out);
  EXPECT_EQ(removed, (24 + 28 + 18 + 40) + (28 + 18) + (24 + 28));
  EXPECT_EQ(Tags(), "sbeg vrte stem not~ tie- barl send");
  EXPECT_EQ(RecordAt(18)[16], 1);
  EXPECT_EQ(VoiceCounter(1), 0);
  EXPECT_EQ(VoiceCounter(0), 1);
  EXPECT_EQ(out, 0);
}

TEST_F(NoteEdits, PurgingAVoiceReachesEveryStaffOfTheLevelAndPutsTheSyncBack)
{
  Build();
  Chord(200, kQuarter, 0, {}, 1);
  Chord(300, kQuarter, kUp, {{130}}, 0);
  Barline(800);
  b.System(Rect16{0, 0, 2000, 800}).Staff(Rect16{kLeft, 100, 2400, 200});
  b.Record("vrte", 24, 200, {1}).Record("stem", 28, 200, {kQuarter, 0, 0, 1});
  Open();
  VoiceFlags table[32];
  for (VoiceFlags& slot : table) slot = VoiceFlags{0, 1, 0, 0};
  for (bool syncOn : {false, true}) {
    SCOPED_TRACE(syncOn);
    const int wasOn = EnableScoreMidiSync(syncOn ? 1 : 0);
    mirror.voices.clear();
    const int removed = PurgeChordPartsInLevel(Score(), kLevelPart, table);
    EXPECT_EQ(removed, syncOn ? 0 : 2 * (24 + 28));
    EXPECT_EQ(IsScoreMidiSyncSuspended(), !syncOn);  // as it was before
    EnableScoreMidiSync(wasOn);
    EXPECT_EQ(Tags(), "sbeg vrte stem not~ barl send");
    ASSERT_TRUE(GoToPosition(Score(), 2, 0, 0, 1, 0, 0, false));
    EXPECT_EQ(kvtest::StreamTags(CursorBlock(Score(), 2, kLevelStaff)), "sbeg send");
    // Row 0 stays where it was.
    EXPECT_EQ(GetCursorLevel(Score(), 0), kLevelStaff);
    EXPECT_EQ(GetSystemIndex(Score(), 0), 0);
  }
  // A level above the row's is refused.
  ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 0, 0, false));
  CloseStaff(Score(), 0);
  EXPECT_EQ(PurgeChordPartsInLevel(Score(), kLevelStaff, table), 0);
}

TEST_F(NoteEdits, DeletingMarkedRecordsKeepsSignaturesBarlinesAndChordsOfOtherStems)
{
  Build();
  Rec("clef", 18, 5, {1});
  Rec("dyns", 18, 100, {3});
  Chord(200, 1, 0, {});
  Barline(800);
  Open();
  const StaffRecords r = StaffRecords::OfRow(Score(), 0);
  for (int off : {18, 36, 54, 78, 106}) r.At(off)[5] |= 1;  // clef, dyns, vrte, stem, barl
  int out = 0;
  EXPECT_EQ(DeleteMarkedStaffObjects(Score(), 0, &out), 18 + 24 + 28);
  EXPECT_EQ(Tags(), "sbeg clef barl send");
  EXPECT_EQ(out, 1);  // a breve rest went
}

}  // namespace

namespace {

// The undo log of the builder's header, with swap files answered by the
// recording document services.
class NoteEditUndo : public NoteEdits {
 protected:
  void StartUndo()
  {
    ASSERT_EQ(MakeInitialSnapshot(b.Header()), 1);
    ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 0, 0, false));
  }
  // Undoes the last step and redoes it; false when either changed nothing.
  bool UndoRestores(const std::string& before, const std::string& after, int staff = 0)
  {
    ScoreBuffer* score = nullptr;
    if (ScoreUndo(b.Header(), &score) == 0 || Dump(staff) != before)
      return false;
    if (ScoreRedo(b.Header(), &score) == 0 || Dump(staff) != after)
      return false;
    return ScoreUndo(b.Header(), &score) != 0 && Dump(staff) == before;
  }
  kvtest::RecordingScoreDocumentServices documents;
};

TEST_F(NoteEditUndo, EachEditInAStaffStepIsUndoneToTheSameBytes)
{
  struct Case {
    const char* name;
    int (*edit)(ScoreBuffer*);
  };
  const Case cases[] = {
      {"insert a note", [](ScoreBuffer* s) { return InsertNoteAtPoint(s, AtStep(500, 132), 4, 0, 0x08, 1, 0, -1); }},
      {"add a cluster head", [](ScoreBuffer* s) { return EditChordAtPoint(s, AtStep(305, 134), 0); }},
      {"move a head", [](ScoreBuffer* s) { return MoveNoteToPoint(s, AtStep(305, 130), AtStep(305, 127)); }},
      {"change a stem", [](ScoreBuffer* s) { return ModifyStemAtPoint(s, Page(305, 50), 3, 1, 0x04, 1, 0, 0); }},
      {"remove a note", [](ScoreBuffer* s) { return RemoveNoteAtPoint(s, AtStep(305, 130)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build();
    Chord(300, 4, 0x04, {{130}});
    Barline(800);
    Open();
    StartUndo();
    const std::string before = Dump();
    SetUndoRecording(b.Header(), 1);
    ASSERT_NE(PushCursorSetStep(b.Header(), 512), 0);
    SetUndoRecording(b.Header(), 0);
    ASSERT_GE(c.edit(Score()), 0);
    SetUndoRecording(b.Header(), 1);
    ASSERT_NE(PushCurrentStaffSnapshot(b.Header()), 0);
    SetUndoRecording(b.Header(), 0);
    const std::string after = Dump();
    ASSERT_NE(after, before);
    EXPECT_TRUE(UndoRestores(before, after));
  }
}

TEST_F(NoteEditUndo, TheEraserRecordsItsOwnStepByWhatItRemoves)
{
  struct Case {
    const char* name;
    POINT16 point;
    const char* tags;  // staff 0 after the erase
  };
  const Case cases[] = {
      {"a chord", Page(305, 50), "sbeg dyns barl vrte stem not~ send"},
      {"a dynamics mark", Page(105, 50), "sbeg vrte stem not~ barl vrte stem not~ send"},
      {"a barline of the system", Page(605, 50), "sbeg dyns vrte stem not~ vrte stem not~ send"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build();
    Rec("dyns", 18, 100, {3});
    Chord(300, 4, 0x04, {{130}});
    Barline(600);
    Chord(700, 4, 0x04, {{130}});
    NextStaff();
    Barline(600);
    Open();
    StartUndo();
    const std::string before0 = Dump(0), before1 = Dump(1);
    const int steps = CanUndo(b.Header());
    EXPECT_GE(EraseObjectAtPoint(Score(), c.point), 0);
    EXPECT_EQ(Tags(0), c.tags);
    EXPECT_EQ(CanUndo(b.Header()), steps + 1);
    const std::string after0 = Dump(0), after1 = Dump(1);
    ScoreBuffer* score = nullptr;
    ASSERT_NE(ScoreUndo(b.Header(), &score), 0);
    EXPECT_EQ(Dump(0), before0);
    EXPECT_EQ(Dump(1), before1);
    ASSERT_NE(ScoreRedo(b.Header(), &score), 0);
    EXPECT_EQ(Dump(0), after0);
    EXPECT_EQ(Dump(1), after1);
  }
}

TEST_F(NoteEditUndo, AnEraseThatFindsNothingRecordsNothing)
{
  Build();
  Chord(300, 4, 0x04, {{130}});
  Barline(600);
  Open();
  StartUndo();
  const std::string before = Dump();
  EXPECT_EQ(EraseObjectAtPoint(Score(), Page(450, 50)), -1);
  EXPECT_EQ(Dump(), before);
  EXPECT_EQ(CanUndo(b.Header()), 0);
}

}  // namespace
