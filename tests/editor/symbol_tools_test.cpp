// The clef, key, time, barline, ending, repeat mark, tempo word and
// dynamics tools on a two-system piano score: what each edit mode makes of
// the staves, the layout of what it made, the undo step around it and the
// measures solved after it; and the signatures of new blank scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/edit_modes.h"
#include "editor/editor_object_services.h"
#include "editor/point_edit_services.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "editor/symbol_dispatch.h"
#include "editor_fakes.h"
#include "notation/engine_callbacks.h"
#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_fixture.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/signatures.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "solve_recorder.h"
#include "support/recording_questions.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

namespace {

constexpr uint32_t kInsert = 0x10, kChange = 0x20, kDelete = 0x40, kHidden = 0x10000;

class ToolServices : public kvtest::FakeEditorServices {
 public:
  std::optional<int> AskRepeatCount(int initial) override
  {
    asked.push_back(initial);
    return repeatAnswer;
  }
  void SelectTool(int toolId) override { selected.push_back(toolId); }
  std::vector<int> asked;
  std::optional<int> repeatAnswer = 1;
  std::vector<int> selected;
};

// Two systems of a piano pair: staff tops 200/400 and 800/1000, height 80
// (spacing 20, line unit 3), left edge 150.
class SymbolToolsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    b.Part("Piano", 1).Page();
    for (int system = 0; system < 2; ++system) {
      const int16_t top = int16_t(200 + 600 * system);
      b.System(Rect16{100, int16_t(top - 100), 2400, int16_t(top + 400)});
      b.Staff(Rect16{150, top, 2400, int16_t(top + 80)});
      b.Record("vrte", 24, 500, {1})
          .Record("stem", 28, 505, {4})
          .Record("barl", 32, 900, {0, 0, 0x84, 0x03, 0xFF, 0xFF, 129});
      b.Staff(Rect16{150, int16_t(top + 200), 2400, int16_t(top + 280)});
      if (system == 1)
        b.Record("grcn", 24, 300, {1})
            .Record("stem", 28, 305, {5});  // a grace chord
      b.Record("vrte", 24, 500, {1});
      if (system == 0 && lendsHeadAbove) {
        // A quarter of the lower staff with a head drawn on the upper one.
        b.Record("stem", 28, 505, {4, 0, 0x10});
        uint8_t* head = b.AddRecord("not~", 18, 505);
        head[chord::kNoteStep] = 132;
        head[chord::kNotePlacement] = chord::kOnStaffAbove;
      } else {
        b.Record("stem", 28, 505, {4});
      }
      b.Record("barl", 32, 900, {0, 0, 0x84, 0x03, 0xFF, 0xFF, 129});
    }
    score = b.Score();
    editor = std::make_unique<CScoreEditor>(b.Header(), score);
    current.emplace(b.Header());
    if (lendsHeadAbove) {
      Goto(0, 1);
      RecountCrossStaffLinks(score, 0);
    }
    Goto(0, 0);
  }

  void Goto(int system, int staff) { ASSERT_TRUE(GoToPosition(score, 0, 0, 0, system, staff, 0, false)); }

  // fn(offset, record) for each record of the tag on a staff.
  template <typename Fn>
  void EachOfTag(int system, int staff, const char* tag, Fn fn)
  {
    RowPositionGuard keep(score, 3);
    if (!GoToPosition(score, 3, 0, 0, system, staff, 0, false))
      return;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), tag, 4) == 0)
        fn(off, r.At(off));
  }

  // The records of a tag on a staff, as copies.
  std::vector<std::vector<uint8_t>> Records(int system, int staff, const char* tag)
  {
    std::vector<std::vector<uint8_t>> out;
    EachOfTag(system, staff, tag, [&](int, const uint8_t* r) { out.emplace_back(r, r + r[4]); });
    return out;
  }

  static Rect16 RectOf(const std::vector<uint8_t>& r) { return Rect16::Load(r.data() + 8); }

  // Stream offsets of a tag's records on a staff.
  std::vector<int> Offsets(int system, int staff, const char* tag)
  {
    std::vector<int> out;
    EachOfTag(system, staff, tag, [&](int off, const uint8_t*) { out.push_back(off); });
    return out;
  }

  // The voices given to the mirror from `from` on, as "stem@offset tick
  // duration clef".
  std::vector<std::string> MirrorVoices(size_t from)
  {
    std::vector<std::string> out;
    for (size_t i = from; i < mirror.voices.size(); ++i) {
      const MirrorVoiceRequest& v = mirror.voices[i];
      out.push_back("stem@" + std::to_string(v.stemOffset) + " " + std::to_string(v.timeTicks) + " " +
                    std::to_string(v.durationTicks) + " clef " + std::to_string(v.clef));
    }
    return out;
  }

  // The measures given to the mirror from `from` on, as "system.staff
  // opening-closing length meter clef key".
  std::vector<std::string> MirrorMeasures(size_t from)
  {
    std::vector<std::string> out;
    for (size_t i = from; i < mirror.measures.size(); ++i) {
      const MirrorMeasureRequest& m = mirror.measures[i];
      out.push_back(std::to_string(m.system) + "." + std::to_string(m.staff) + " " +
                    std::to_string(m.openingOffset) + "-" + std::to_string(m.closingOffset) + " " +
                    std::to_string(m.lengthTicks) + " " + std::to_string(m.numerator) + "/" +
                    std::to_string(m.denominator) + " clef " + std::to_string(m.clef) + " key " +
                    std::to_string(m.key));
    }
    return out;
  }

  bool lendsHeadAbove = false;  // set by a fixture before SetUp
  ToolServices services;
  kvtest::RecordingScoreMidiFacade mirror;
  kvtest::QuestionsRecorder questions;
  NotationSignatureServices layout;
  ScopedSignatureEditServices layoutScope{layout};
  // Edit Shape drags put records back into x order through these.
  EditorObjectServices objects;
  ScopedObjectServices objectsScope{objects};
  kvtest::ScoreBuilder b;
  ScoreBuffer* score = nullptr;
  std::unique_ptr<CScoreEditor> editor;
  std::optional<ScopedCurrentScore> current;
};

TEST_F(SymbolToolsTest, ClefToolInsertsChangesAndRemovesALaidOutClef)
{
  services.modeWord = kInsert;
  const size_t solved = mirror.measures.size(), voiced = mirror.voices.size();
  ASSERT_EQ(editor->InsertClef(16448, 150 + 30, 210), 3);  // bass clef
  // The quarter at the measure's start sounds again in the bass clef.
  const std::vector<std::string> voices = MirrorVoices(voiced);
  ASSERT_FALSE(voices.empty());
  EXPECT_EQ(voices[0], "stem@" + std::to_string(Offsets(0, 0, "stem").at(0)) + " 0 96 clef 2");
  // The clef's stretch is solved again in the new clef: the measure after
  // its barline, then its own; then, as no clef opens the next system, the
  // staff line's measures there (this mirror keeps no state between
  // systems: they read their own records).
  EXPECT_EQ(MirrorMeasures(solved),
            (std::vector<std::string>{"0.0 88-120 0 4/4 clef 2 key 0", "0.0 0-88 96 4/4 clef 2 key 0",
                                      "1.0 0-70 96 4/4 clef 1 key 0", "1.0 70-102 0 4/4 clef 1 key 0"}));
  auto clefs = Records(0, 0, "clef");
  ASSERT_EQ(clefs.size(), 1u);
  EXPECT_EQ(clefs[0][16], 2);
  // 75 x 83 % of the staff height from its left edge, a line unit anchor.
  const Rect16 box = RectOf(clefs[0]);
  EXPECT_EQ(box.right - box.left, 60);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.bottom, 66);
  EXPECT_EQ(RecordAnchorOffset(clefs[0].data()), 3);
  EXPECT_EQ(services.undo.log.back(), "staff data");  // a step of the staff, committed

  services.modeWord = kChange;
  const int x = 150 + (box.left + box.right) / 2;
  ASSERT_EQ(editor->InsertClef(16450, x, 230), 3);  // alto
  EXPECT_EQ(Records(0, 0, "clef")[0][16], 4);

  services.modeWord = kDelete;
  ASSERT_EQ(editor->InsertClef(16450, x, 230), 2);
  EXPECT_TRUE(Records(0, 0, "clef").empty());
  services.undo.log.clear();
  EXPECT_EQ(editor->InsertClef(16450, x, 230), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
}

// A clef change squeezed in just before a chord: the chord and what
// follows it up to the barline make way, a quarter staff height after it.
TEST_F(SymbolToolsTest, AClefChangeBeforeAChordPushesTheMeasureOnward)
{
  services.modeWord = kInsert;
  const Rect16 chordBefore = RectOf(Records(0, 0, "vrte").at(0));
  ASSERT_EQ(editor->InsertClef(16448, 150 + chordBefore.left - 5, 210), 3);
  const auto clefs = Records(0, 0, "clef");
  ASSERT_EQ(clefs.size(), 1u);
  const Rect16 clef = RectOf(clefs[0]), chord = RectOf(Records(0, 0, "vrte").at(0));
  ASSERT_GT(clef.right, chordBefore.left);  // it would have covered the chord
  EXPECT_EQ(chord.left, clef.right + 80 / 4);
  EXPECT_EQ(RectOf(Records(0, 0, "barl").at(0)).left, 900);  // the barline stays
}

class CrossStaffClefTest : public SymbolToolsTest {
 protected:
  CrossStaffClefTest() { lendsHeadAbove = true; }
};

// A clef change moved in Edit Shape mode: the lower staff lends the upper
// one a head, which sounds in the clef in force where it is drawn, so the
// lower staff is solved again with the upper one.
TEST_F(CrossStaffClefTest, AClefChangeMovedInEditShapeModeResolvesTheStaffLendingItHeads)
{
  services.modeWord = kInsert;
  ASSERT_EQ(editor->InsertClef(16448, 150 + 700, 210), 3);  // bass, a clef change after the chord
  const auto clefs = Records(0, 0, "clef");
  ASSERT_EQ(clefs.size(), 1u);
  ASSERT_NE(clefs[0][16] & 0x80, 0);
  const Rect16 box = RectOf(clefs[0]);

  services.modeWord = kEditShapeMode;
  editor->m_nEditState = shape_drag::kArmed;
  const size_t solved = mirror.measures.size();
  RECT area{};
  ASSERT_NE(OnDragPress(*editor, 150 + (box.left + box.right) / 2, 200 + (box.top + box.bottom) / 2, &area, 3), 0);
  uint8_t* dragged = StaffRecords::OfRow(score, 0).At(editor->m_nDragOffset);
  ASSERT_EQ(std::memcmp(dragged, "clef", 4), 0);
  const int16_t to = int16_t(box.left + 60);
  Rect16{to, box.top, int16_t(to + box.right - box.left), box.bottom}.Store(dragged + 8);
  EXPECT_EQ(OnDragRelease(*editor, &area), 1);
  EXPECT_EQ(RectOf(Records(0, 0, "clef").at(0)).left, to);
  const std::vector<std::string> measures = MirrorMeasures(solved);
  const auto ofStaff = [&](const char* staff) {
    return std::count_if(measures.begin(), measures.end(),
                         [&](const std::string& m) { return m.rfind(staff, 0) == 0; });
  };
  EXPECT_GT(ofStaff("0.0 "), 0);
  EXPECT_GT(ofStaff("0.1 "), 0) << ::testing::PrintToString(measures);
}

// A clef change dragged in Edit Shape mode past the chord of its measure, on
// a staff without an opening clef: left, it goes ahead of the chord, which
// sounds in it; right again, it goes behind the chord, which sounds in the
// treble clef again.
TEST_F(SymbolToolsTest, AClefChangeDraggedPastAChordTakesItsPlaceInTheStaffsRecords)
{
  services.modeWord = kInsert;
  ASSERT_EQ(editor->InsertClef(16448, 150 + 700, 210), 3);  // bass, after the chord
  services.modeWord = kEditShapeMode;
  const auto dragTo = [&](int16_t to) {
    const Rect16 box = RectOf(Records(0, 0, "clef").at(0));
    editor->m_nEditState = shape_drag::kArmed;
    RECT area{};
    ASSERT_NE(OnDragPress(*editor, 150 + (box.left + box.right) / 2, 200 + (box.top + box.bottom) / 2, &area, 3), 0);
    uint8_t* dragged = StaffRecords::OfRow(score, 0).At(editor->m_nDragOffset);
    ASSERT_EQ(std::memcmp(dragged, "clef", 4), 0);
    Rect16{to, box.top, int16_t(to + box.right - box.left), box.bottom}.Store(dragged + 8);
    EXPECT_EQ(OnDragRelease(*editor, &area), 1);
    EXPECT_EQ(RectOf(Records(0, 0, "clef").at(0)).left, to);
  };
  const auto stemClef = [&](size_t from) {
    const std::string stem = "stem@" + std::to_string(Offsets(0, 0, "stem").at(0)) + " ";
    for (const std::string& v : MirrorVoices(from))
      if (v.rfind(stem, 0) == 0)
        return v.substr(v.find("clef"));
    return std::string("not heard again");
  };

  size_t voiced = mirror.voices.size();
  dragTo(400);  // left of the chord at 500
  EXPECT_LT(Offsets(0, 0, "clef").at(0), Offsets(0, 0, "vrte").at(0));
  EXPECT_EQ(stemClef(voiced), "clef 2");

  voiced = mirror.voices.size();
  dragTo(650);
  EXPECT_GT(Offsets(0, 0, "clef").at(0), Offsets(0, 0, "stem").at(0));
  EXPECT_EQ(stemClef(voiced), "clef 1");
}

TEST_F(SymbolToolsTest, DrumClefsGoOnlyNearTheStartOfTheFirstStaffOfTheirVoice)
{
  services.modeWord = kInsert;
  // Farther right than min(2 x 80, 100): refused with the warning.
  EXPECT_EQ(editor->InsertClef(16553, 150 + 120, 210), 0);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("Drum clef may be placed only"), std::string::npos);
  EXPECT_TRUE(Records(0, 0, "clef").empty());
  // The second system's staff has the same voice in the first system.
  Goto(1, 0);
  EXPECT_EQ(editor->InsertClef(16553, 150 + 20, 810), 0);
  EXPECT_EQ(questions.shown.size(), 2u);
  Goto(0, 0);
  EXPECT_EQ(editor->InsertClef(16553, 150 + 20, 210), 4);
  ASSERT_EQ(Records(0, 0, "clef").size(), 1u);
  EXPECT_EQ(Records(0, 0, "clef")[0][16] & 0x7F, 10);
  // Unify clefs gave the second system the drum clef too.
  EXPECT_EQ(Records(1, 0, "clef").at(0)[16] & 0x7F, 10);
}

TEST_F(SymbolToolsTest, KeyToolPutsTheKeyOnEveryStaffAndLaysItOut)
{
  services.modeWord = kInsert | kHidden;
  ASSERT_EQ(editor->InsertKeySignature(16484, 150 + 40, 210), 3);  // two sharps
  for (int staff = 0; staff < 2; ++staff) {
    auto keys = Records(0, staff, "kysg");
    ASSERT_EQ(keys.size(), 1u) << staff;
    EXPECT_EQ(keys[0][21], 2);
    const Rect16 box = RectOf(keys[0]);
    EXPECT_EQ(box.right - box.left, 44) << staff;  // two sharps, 22 each
  }
  EXPECT_TRUE(IsRecordHidden(Records(0, 0, "kysg")[0].data()));
  // The key already in force further on, or no key where there is none: nothing.
  EXPECT_EQ(editor->InsertKeySignature(16484, 150 + 700, 210), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
  Goto(1, 0);
  EXPECT_EQ(editor->InsertKeySignature(16482, 150 + 40, 810), 0);
  EXPECT_TRUE(Records(1, 0, "kysg").empty());
  // A new key between a note and its barline is refused on both staves.
  Goto(0, 0);
  EXPECT_EQ(editor->InsertKeySignature(16491, 150 + 700, 210), 0);  // two flats
  EXPECT_EQ(Records(0, 0, "kysg").size(), 1u);
  EXPECT_EQ(Records(0, 1, "kysg").size(), 1u);
  // Another key further on goes on both staves.
  Goto(0, 0);
  ASSERT_EQ(editor->InsertKeySignature(16491, 150 + 950, 210), 3);  // two flats
  EXPECT_EQ(Records(0, 1, "kysg").size(), 2u);
}

TEST_F(SymbolToolsTest, KeyChangeThroughTheDispatchSnapsToTheSystemAndDeleteClearsIt)
{
  const SymbolFamilies families = BuiltSymbolFamilies();
  auto at = [](int x, int y) { return RECT{x, y, x, y}; };
  // The upper staff alone has a key; the lower one gets a key where the
  // click lands 12 units right of it, snapped to the upper key's x.
  ASSERT_GE(InsertKeySignatureAtX(score, 0, 40, 16, 2), 0);
  const int upperX = GetObjectX(Records(0, 0, "kysg").at(0).data());
  Goto(0, 1);
  services.modeWord = kChange;
  const size_t solved = mirror.measures.size();
  ASSERT_EQ(InsertSymbol(*editor, families, 16491, at(150 + upperX + 12, 430)), 4);  // two flats
  // Only the lower staff changed: its measures are solved in two flats.
  EXPECT_EQ(MirrorMeasures(solved),
            (std::vector<std::string>{"0.1 0-94 96 4/4 clef 1 key -2", "0.1 0-94 96 4/4 clef 1 key -2",
                                      "0.1 94-126 0 4/4 clef 1 key -2"}));
  auto lower = Records(0, 1, "kysg");
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(kv::LoadI16LE(lower[0].data(), 16), upperX);
  EXPECT_EQ(lower[0][20], 1);
  EXPECT_EQ(lower[0][21], 2);
  // Laid out as a column: two flats wide.
  EXPECT_GT(RectOf(lower[0]).right - RectOf(lower[0]).left, 0);
  EXPECT_EQ(services.undo.log.back(), "staff data");
  // Changing it in place keeps one key and its place.
  ASSERT_EQ(InsertSymbol(*editor, families, 16493, at(150 + upperX + 5, 430)), 4);  // four flats
  lower = Records(0, 1, "kysg");
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(lower[0][21], 4);
  // A key right after a note is refused and nothing changes.
  EXPECT_EQ(InsertSymbol(*editor, families, 16491, at(150 + 600, 430)), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
  // Delete by Group takes the key from every staff of the system.
  services.modeWord = kDelete;
  ASSERT_EQ(InsertSymbol(*editor, families, 16491, at(150 + upperX + 5, 430)), 4);
  EXPECT_TRUE(Records(0, 0, "kysg").empty());
  EXPECT_TRUE(Records(0, 1, "kysg").empty());
  EXPECT_EQ(InsertSymbol(*editor, families, 16491, at(150 + upperX + 5, 430)), 0);
}

// Keys and meters that the staves' own openings would put at different
// places stand in one column across the system once the tool placed them.
TEST_F(SymbolToolsTest, SignaturesLineUpAcrossTheSystemAfterAnInsert)
{
  const SymbolFamilies families = BuiltSymbolFamilies();
  auto at = [](int x, int y) { return RECT{x, y, x, y}; };
  services.modeWord = kInsert;
  // Only the upper staff opens with a clef.
  ASSERT_EQ(InsertSymbol(*editor, families, 16447, at(150 + 30, 210)), 3);
  const Rect16 clef = RectOf(Records(0, 0, "clef").at(0));
  ASSERT_EQ(InsertSymbol(*editor, families, 16484, at(150 + 100, 210)), 3);  // two sharps
  const Rect16 upperKey = RectOf(Records(0, 0, "kysg").at(0)), lowerKey = RectOf(Records(0, 1, "kysg").at(0));
  EXPECT_GE(upperKey.left, clef.right);
  EXPECT_EQ(lowerKey.left, upperKey.left);
  // A meter behind them stands the key's width and (80 + 80) / 12 further on.
  ASSERT_EQ(InsertSymbol(*editor, families, 16478, at(150 + 300, 430)), 4);  // 3/4
  const Rect16 upperTime = RectOf(Records(0, 0, "tmsg").at(0)),
               lowerTime = RectOf(Records(0, 1, "tmsg").at(0));
  const Rect16 key = RectOf(Records(0, 0, "kysg").at(0));
  EXPECT_EQ(lowerTime.left, upperTime.left);
  EXPECT_EQ(upperTime.left, key.right + (80 + 80) / 12);
  EXPECT_EQ(RectOf(Records(0, 1, "kysg").at(0)).left, key.left);
  // The chords behind them stay clear of the meter.
  for (int staff = 0; staff < 2; ++staff)
    EXPECT_GT(RectOf(Records(0, staff, "vrte").at(0)).left, upperTime.right) << staff;
}

TEST_F(SymbolToolsTest, TimeChangeAndDeleteThroughTheDispatchReachEveryStaff)
{
  const SymbolFamilies families = BuiltSymbolFamilies();
  services.modeWord = kInsert;
  const RECT place{150 + 40, 210, 150 + 40, 210};
  ASSERT_EQ(InsertSymbol(*editor, families, 16478, place), 4);  // 3/4
  const Rect16 box = RectOf(Records(0, 0, "tmsg").at(0));
  const RECT on{150 + (box.left + box.right) / 2, 200 + (box.top + box.bottom) / 2, 0, 0};
  services.modeWord = kChange;
  const size_t solved = mirror.measures.size();
  ASSERT_EQ(InsertSymbol(*editor, families, 16481, on), 4);  // 6/8
  // The old meter goes from both staves (their measures solved without
  // it), then the new one's measure is solved in 6/8 on both.
  EXPECT_EQ(MirrorMeasures(solved),
            (std::vector<std::string>{"0.0 0-70 96 4/4 clef 1 key 0", "0.0 70-102 0 4/4 clef 1 key 0",
                                      "0.1 0-70 96 4/4 clef 1 key 0", "0.1 70-102 0 4/4 clef 1 key 0",
                                      "0.0 0-90 96 6/8 clef 1 key 0", "0.1 0-90 96 6/8 clef 1 key 0"}));
  for (int staff = 0; staff < 2; ++staff) {
    auto times = Records(0, staff, "tmsg");
    ASSERT_EQ(times.size(), 1u) << staff;
    EXPECT_EQ(times[0][18], 6);
    EXPECT_EQ(times[0][19], 8);
  }
  services.modeWord = kDelete;
  ASSERT_EQ(InsertSymbol(*editor, families, 16480, on), 4);
  EXPECT_TRUE(Records(0, 0, "tmsg").empty());
  EXPECT_TRUE(Records(0, 1, "tmsg").empty());
  EXPECT_EQ(InsertSymbol(*editor, families, 16480, on), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
}

TEST_F(SymbolToolsTest, TimeToolMakesAColumnHiddenInHiddenSymbolMode)
{
  services.modeWord = kInsert | kHidden;
  ASSERT_EQ(editor->InsertTimeSignature(16478, 150 + 40, 210), 4);  // 3/4
  for (int staff = 0; staff < 2; ++staff) {
    auto times = Records(0, staff, "tmsg");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0][18], 3);
    EXPECT_EQ(times[0][19], 4);
    EXPECT_TRUE(IsRecordHidden(times[0].data()));
    const Rect16 box = RectOf(times[0]);
    EXPECT_EQ(box.right - box.left, 38);  // the common-time glyph's width
  }
  // A second one at the same place is refused and the step dropped.
  services.undo.log.clear();
  EXPECT_EQ(editor->InsertTimeSignature(16479, 150 + 40, 210), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
}

TEST_F(SymbolToolsTest, BarlineToolLaysTheColumnOutAcrossTheSystem)
{
  services.modeWord = kInsert;
  ASSERT_EQ(editor->InsertBarline(16459, 150 + 700, 220), 4);  // left repeat
  auto upper = Records(0, 0, "barl");
  auto lower = Records(0, 1, "barl");
  ASSERT_EQ(upper.size(), 2u);
  ASSERT_EQ(lower.size(), 2u);
  // Kind 136: thick, gap, gap, thin with dots on the right: (4 + 6 + 6) units
  // wide from two units left of the anchor; the upper one reaches half a
  // staff above its staff and down to the staff below, the lower one up to
  // the upper staff's bottom.
  const Rect16 a = RectOf(upper[0]);
  EXPECT_EQ(upper[0][22], 136);
  EXPECT_EQ(a.left, 700 - 6);
  EXPECT_EQ(a.right - a.left, 16 * 3);
  EXPECT_EQ(a.top, -40);
  EXPECT_EQ(a.bottom, 200);
  const Rect16 c = RectOf(lower[0]);
  EXPECT_EQ(c.left, a.left);
  EXPECT_EQ(c.top, 80 - 200);
  EXPECT_EQ(c.bottom, 80);

  // Close to the staff's end a barline closes the staff.
  ASSERT_EQ(editor->InsertBarline(16458, 2400 - 10, 220), 4);
  auto last = Records(0, 0, "barl").back();
  EXPECT_EQ(RectOf(last).left + RecordAnchorOffset(last.data()), 2250 - 6 * 3);

  services.modeWord = kDelete;
  EXPECT_EQ(editor->InsertBarline(16456, 150 + 700, 220), 4);
  EXPECT_EQ(Records(0, 1, "barl").size(), 2u);
}

TEST_F(SymbolToolsTest, EndingsAreNumberedAndImplyTheirBarlineKinds)
{
  // Barlines at 900 (from the builder), 1300 and 1700 on both staves.
  services.modeWord = kInsert;
  ASSERT_EQ(editor->InsertBarline(16456, 150 + 1300, 220), 4);
  ASSERT_EQ(editor->InsertBarline(16456, 150 + 1700, 220), 4);
  // The barlines of the upper staff in order: 0 at 900, 1 near 1300, 2 near 1700.
  auto at = [&](int i) { return Records(0, 0, "barl").at(size_t(i)); };
  auto click = [&](int i) { return 150 + RectOf(at(i)).left + 1; };

  // Cancelling the dialog changes nothing.
  services.repeatAnswer = std::nullopt;
  EXPECT_EQ(editor->InsertEnding(16468, click(0), 220), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
  EXPECT_EQ(at(0)[24], 0);

  services.repeatAnswer = 1;
  // The mirror hears of every ending change: the measures on both sides of
  // the changed barline are solved again on both staves. Placing a mark
  // writes the ending byte, the renumbering writes it again, and an end
  // also sets the barline kind it implies: each is told.
  const std::vector<int> barlines = Offsets(0, 0, "barl");
  ASSERT_EQ(barlines, Offsets(0, 1, "barl"));
  const int end = Offsets(0, 0, "send").at(0);
  auto around = [&](size_t i, int times) {
    const std::string before =
        std::to_string(i == 0 ? 0 : barlines[i - 1]) + "-" + std::to_string(barlines[i]);
    const std::string after =
        std::to_string(barlines[i]) + "-" + std::to_string(i + 1 < barlines.size() ? barlines[i + 1] : end);
    const std::string rest = " 4/4 clef 1 key 0";
    const std::string firstLength = i == 0 ? " 96" : " 0";  // the first measure holds a quarter
    std::vector<std::string> out;
    for (int t = 0; t < times; ++t)
      for (const char* staff : {"0.0 ", "0.1 "}) {
        out.push_back(staff + before + firstLength + rest);
        out.push_back(staff + after + " 0" + rest);
      }
    return out;
  };
  size_t from = mirror.measures.size();
  ASSERT_EQ(editor->InsertEnding(16468, click(0), 220), 4);  // "1." starts
  EXPECT_EQ(MirrorMeasures(from), around(0, 2));
  EXPECT_EQ(services.selected, std::vector<int>{16469});
  from = mirror.measures.size();
  ASSERT_EQ(editor->InsertEnding(16469, click(1), 220), 4);  // "1." ends
  EXPECT_EQ(MirrorMeasures(from), around(1, 3));
  from = mirror.measures.size();
  ASSERT_EQ(editor->InsertEnding(16468, click(1), 220), 4);  // "2." starts
  EXPECT_EQ(MirrorMeasures(from), around(1, 2));
  from = mirror.measures.size();
  ASSERT_EQ(editor->InsertEnding(16469, click(2), 220), 4);  // "2." ends
  EXPECT_EQ(MirrorMeasures(from), around(2, 3));
  // Each placed end switches the palette to the other ending tool.
  EXPECT_EQ(services.selected, (std::vector<int>{16469, 16468, 16469, 16468}));
  EXPECT_EQ(at(0)[24], 0x01);
  EXPECT_EQ(at(0)[22], 129);
  EXPECT_EQ(at(1)[24] & 0x0F, 2);
  EXPECT_EQ(at(1)[22], 137);  // the first ending ends in a right repeat
  EXPECT_EQ(at(2)[24], 0x20);
  EXPECT_EQ(at(2)[22], 132);  // the second in an ending barline
  // The lower staff's barlines carry the same.
  EXPECT_EQ(Records(0, 1, "barl").at(1)[22], 137);
  EXPECT_EQ(Records(0, 1, "barl").at(2)[22], 132);

  // A left repeat before the second ending restarts the numbers.
  ASSERT_EQ(editor->InsertBarline(16459, 150 + 1100, 220), 4);
  EXPECT_EQ(at(2)[24] & 0x0F, 1);

  // An ending cannot start on the staff's last barline.
  ASSERT_EQ(editor->InsertBarline(16456, 2400 - 10, 220), 4);
  const size_t shown = questions.shown.size();
  EXPECT_EQ(editor->InsertEnding(16468, 150 + RectOf(Records(0, 0, "barl").back()).left + 1, 220), 0);
  ASSERT_EQ(questions.shown.size(), shown + 1);
  EXPECT_NE(questions.shown.back().text.find("last barline in system"), std::string::npos);

  // Deleting through a click on the label box above the staff, from another system.
  services.modeWord = kDelete;
  const int labelX = 150 + RectOf(at(0)).right + 5;
  Goto(1, 1);
  const int mark = editor->FindEndingMarkAtPoint(labelX, 200 - 10);
  EXPECT_EQ(mark >> 16, 0);
  EXPECT_GT(mark & 0xFFFF, 0);
  EXPECT_EQ(editor->FindEndingMarkAtPoint(labelX, 200 + 10), 0);  // on the staff, not above it
  EXPECT_EQ(GetSystemIndex(score, 0), 1);                         // the search leaves the cursor
  ASSERT_EQ(editor->InsertEnding(16468, labelX, 200 - 10), 4);
  EXPECT_EQ(GetSystemIndex(score, 0), 0);  // the edit cursor moved to the ending's system
  EXPECT_EQ(at(0)[24], 0);
}

TEST_F(SymbolToolsTest, RepeatMarksAboveAFirstStaffBarlineOrAtThePoint)
{
  services.modeWord = kInsert;
  ASSERT_EQ(editor->InsertRepeatMark(16467, 150 + 905, 150), 1);  // segno at the barline
  auto marks = Records(0, 0, "repe");
  ASSERT_EQ(marks.size(), 1u);
  const Rect16 box = RectOf(marks[0]);
  EXPECT_EQ(box.bottom, -60);  // three line spaces above the staff
  EXPECT_LT(box.top, box.bottom);
  // On a lower staff the mark goes where it was put.
  Goto(0, 1);
  ASSERT_EQ(editor->InsertRepeatMark(16462, 150 + 905, 430), 3);  // D.C. al coda
  auto lower = Records(0, 1, "repe");
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_GT(RectOf(lower[0]).top, -20);
  services.modeWord = kDelete;
  const Rect16 l = RectOf(lower[0]);
  EXPECT_EQ(editor->InsertRepeatMark(16462, 150 + (l.left + l.right) / 2, 400 + (l.top + l.bottom) / 2), 2);
  EXPECT_TRUE(Records(0, 1, "repe").empty());
}

TEST_F(SymbolToolsTest, TempoWordsKeepTheirPlaceWhenChangedAndDynamicsAccentsFollowTheirStem)
{
  services.modeWord = kInsert;
  ASSERT_EQ(editor->InsertTempoWord(16522, 150 + 300, 150), 1);  // Allegro
  auto words = Records(0, 0, "temp");
  ASSERT_EQ(words.size(), 1u);
  const Rect16 allegro = RectOf(words[0]);
  EXPECT_EQ(allegro.right - allegro.left, 134);  // 167 % of the staff height
  services.modeWord = kChange;
  ASSERT_EQ(editor->InsertTempoWord(16519, 150 + allegro.left + 5, 200 + allegro.top + 5), 2);  // Largo
  const Rect16 largo = RectOf(Records(0, 0, "temp")[0]);
  EXPECT_EQ(largo.left, allegro.left);
  EXPECT_EQ(largo.top, allegro.top);
  EXPECT_EQ(largo.right - largo.left, 107);

  // sf on the stem's lower half goes below its foot, at least five spaces down.
  services.modeWord = kInsert;
  const size_t solved = mirror.measures.size();
  ASSERT_EQ(editor->InsertDynamicsMark(16516, 150 + 505, 200 + 70), 1);
  EXPECT_EQ(MirrorMeasures(solved), std::vector<std::string>{"0.0 0-106 96 4/4 clef 1 key 0"});
  auto sf = Records(0, 0, "dyns");
  ASSERT_EQ(sf.size(), 1u);
  EXPECT_GE(RectOf(sf[0]).top, 100);
  // Timed a line unit before the chord head at 500, wherever it is drawn.
  EXPECT_EQ(RectOf(sf[0]).left + RecordAnchorOffset(sf[0].data()), 500 - 3);
  // A grace stem: timed a line unit before its grace chord's head at 300.
  Goto(1, 1);
  ASSERT_EQ(editor->InsertDynamicsMark(16517, 150 + 310, 1000 + 40), 1);
  auto sfz = Records(1, 1, "dyns");
  ASSERT_EQ(sfz.size(), 1u);
  EXPECT_EQ(RectOf(sfz[0]).left + RecordAnchorOffset(sfz[0].data()), 300 - 3);
  Goto(0, 0);
  // Not on a stem: nothing.
  EXPECT_EQ(editor->InsertDynamicsMark(16517, 150 + 1500, 240), 0);
  EXPECT_EQ(services.undo.log.back(), "drop");
}

TEST_F(SymbolToolsTest, TheDispatchInsertsEachFamilyAndDeleteAnyErasesIt)
{
  const SymbolFamilies families = BuiltSymbolFamilies();
  struct Case {
    int tool;
    int x, y;
    const char* tag;
    std::vector<std::string> mirrored;  // the measures solved for the mirror
  };
  const std::string first = "0.0 0-88 96 4/4 clef 1 key 0";
  const Case cases[] = {
      {16448, 150 + 30, 210, "clef",
       {"0.0 88-120 0 4/4 clef 2 key 0", "0.0 0-88 96 4/4 clef 2 key 0", "1.0 0-70 96 4/4 clef 1 key 0",
        "1.0 70-102 0 4/4 clef 1 key 0"}},
      {16456,
       150 + 1300,
       220,
       "barl",  // the new column's measures on both staves
       {"0.0 102-134 0 4/4 clef 1 key 0", "0.0 70-102 0 4/4 clef 1 key 0", "0.1 102-134 0 4/4 clef 1 key 0",
        "0.1 70-102 0 4/4 clef 1 key 0"}},
      {16522, 150 + 300, 150, "temp", {first}},
      {16516, 150 + 505, 270, "dyns", {first}},
      {16467, 150 + 905, 150, "repe", {first}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    services.modeWord = kInsert;
    const size_t before = Records(0, 0, c.tag).size();
    const size_t solved = mirror.measures.size();
    ASSERT_GT(InsertSymbol(*editor, families, c.tool, RECT{c.x, c.y, c.x, c.y}), 0);
    auto made = Records(0, 0, c.tag);
    ASSERT_EQ(made.size(), before + 1);
    EXPECT_EQ(MirrorMeasures(solved), c.mirrored);
    // The new record is the one whose box is not empty and was not there before.
    const std::vector<uint8_t>& record = c.tool == 16456 ? made.at(1) : made.at(0);
    const Rect16 box = RectOf(record);
    EXPECT_LT(box.left, box.right);
    services.modeWord = kInsert | 0x80;  // Delete Any, on the staff for the tall barline
    const int y = c.tool == 16456 ? c.y : 200 + (box.top + box.bottom) / 2;
    EXPECT_GT(InsertSymbol(*editor, families, c.tool, RECT{150 + (box.left + box.right) / 2, y, 0, 0}), 0);
    EXPECT_EQ(Records(0, 0, c.tag).size(), before);
  }
  // An ending through the dispatch: its dialog's number on the barline.
  services.modeWord = kInsert;
  const int click = 150 + RectOf(Records(0, 0, "barl").at(0)).left + 1;
  ASSERT_EQ(InsertSymbol(*editor, families, 16468, RECT{click, 220, click, 220}), 4);
  EXPECT_EQ(Records(0, 0, "barl").at(0)[24], 0x01);
}

TEST(NewScoreTemplates, BlankScoresGetTemplateClefsBarlinesAndCommonTime)
{
  kvtest::FakeEditorServices services;
  kvtest::RecordingScoreMidiFacade mirror;
  NotationSignatureServices layout;
  ScopedSignatureEditServices layoutScope(layout);
  kvtest::ScoreBuilder b;
  b.Part("Piano", 1).Page();
  for (int system = 0; system < 2; ++system) {
    const int16_t top = int16_t(200 + 600 * system);
    b.System(Rect16{100, int16_t(top - 100), 2400, int16_t(top + 400)});
    b.Staff(Rect16{150, top, 2400, int16_t(top + 80)})
        .Staff(Rect16{150, int16_t(top + 200), 2400, int16_t(top + 280)});
  }
  CScoreEditor editor(b.Header(), b.Score());
  ScopedCurrentScore current(b.Header());
  ASSERT_GE(SeekPart(b.Score(), 0, 0), 0);
  EXPECT_EQ(editor.ApplyClefToStaves(1), 4);
  EXPECT_EQ(editor.RelayoutSystemBarlines(), 4);
  EXPECT_GE(editor.InsertDefaultTimeSignature(), 0);
  for (int system = 0; system < 2; ++system)
    for (int staff = 0; staff < 2; ++staff) {
      SCOPED_TRACE(system * 10 + staff);
      ASSERT_TRUE(GoToPosition(b.Score(), 3, 0, 0, system, staff, 0, false));
      const StaffRecords r = StaffRecords::OfRow(b.Score(), 3);
      std::vector<std::string> tags;
      for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off)) {
        tags.push_back(kv::FourCCText(kv::LoadU32LE(r.At(off), 0)));
        if (tags.back() == "clef") {
          EXPECT_EQ(r.At(off)[16], staff == 0 ? 1 : 2);
        }
      }
      if (system == 0)
        EXPECT_EQ(tags, (std::vector<std::string>{"barl", "clef", "tmsg", "barl"}));
      else
        EXPECT_EQ(tags, (std::vector<std::string>{"barl", "clef", "barl"}));
    }
}

class ColumnBarlineTest : public kvtest::ChordEditTest {};

// Stems flagged beamed without beam records, their levels set: solving the
// measure before the changed barline inserts the records, and the measure
// after it is solved from where the barline then stands.
TEST_F(ColumnBarlineTest, AChangedBarlineSolvesTheMeasureAfterItWhereTheSolveBeforeLeavesIt)
{
  Build();
  Chord(100, 5, 0x04 | 0x02, {{130}});
  Chord(200, 5, 0x04 | 0x02, {{130}});
  Barline(400);
  Chord(500, 4, 0x04, {{130}});
  Barline(800);
  Open();
  const auto stems = Records(kKindStem);
  StaffRecords::OfRow(Score(), 0).At(stems[0].offset)[20] = 0x01;
  StaffRecords::OfRow(Score(), 0).At(stems[1].offset)[20] = 0x10;
  const int before = Records(kKindBarl).at(0).offset;
  BarlineRecordView(StaffRecords::OfRow(Score(), 0).At(before)).SetXCopy(400);
  CScoreEditor editor(b.Header(), Score());
  kvtest::SolveRecorder solves;
  const ScopedScoreEditServices installed(solves);
  editor.SetEndingOnColumn(400, 1, 1);
  ASSERT_EQ(Tags(), "sbeg vrte stem beam not~ vrte stem bea~ not~ barl vrte stem not~ barl send") << Dump();
  EXPECT_EQ(solves.offsets, (std::vector<int>{-before, Records(kKindBarl).at(0).offset})) << Dump();
}

}  // namespace
