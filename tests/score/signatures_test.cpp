// Signature records: the staff refresh (clef changes, key cancels, removed
// keys) and the Unify steps on a part of two systems.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "score/cursors.h"
#include "score/edit_fixture.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

namespace {

using kvtest::ScoreBuilder;

struct Found {
  int offset;
  std::vector<uint8_t> bytes;
};

std::vector<Found> RecordsOfKind(ScoreBuffer* score, int page, int system, int staff, int kind)
{
  std::vector<Found> out;
  if (!GoToPosition(score, 0, 0, page, system, staff, 0, false))
    return out;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = 0; off >= 0; off = r.Next(off))
    if (r.KindAt(off) == kind)
      out.push_back({off, std::vector<uint8_t>(r.At(off), r.At(off) + r.At(off)[4])});
  return out;
}

struct KeyCase {
  const char* name;
  std::vector<std::pair<uint8_t, uint8_t>> keys;  // kind, count in stream order
  std::vector<std::pair<uint8_t, uint8_t>> kept;  // count, cancelled
};

TEST(RefreshStaffSignatures, KeysCancelAndRepeatsGo)
{
  const KeyCase cases[] = {
      {"two sharps twice", {{0, 2}, {0, 2}}, {{2, 0}}},
      {"three sharps then one", {{0, 3}, {0, 1}}, {{3, 0}, {1, 2}}},
      {"three sharps then two flats", {{0, 3}, {1, 2}}, {{3, 0}, {2, 3}}},
      {"an empty key cancels", {{0, 2}, {0, 0}}, {{2, 0}, {0, 2}}},
      {"an empty key alone goes", {{0, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kvtest::RecordingScoreMidiFacade mirror;
    ScoreBuilder b;
    b.Part().Page().System().Staff();
    b.Record("clef", 18, 5, {2});
    int x = 30;
    for (auto [kind, count] : c.keys) {
      b.Record("kysg", 24, x, {0, 0, 0, 0, kind, count});
      b.Record("vrte", 24, x + 40, {1}).Record("stem", 28, x + 45, {4}).Record("barl", 32, x + 80);
      x += 200;
    }
    b.Record("clef", 18, x, {1});
    ScopedCurrentScore current(b.Header());
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    // The row stands on the last key: the answer tells whether it stayed.
    const int last = RecordsOfKind(b.Score(), 0, 0, 0, kKindKysg).back().offset;
    ASSERT_EQ(SeekObjectOffset(b.Score(), 0, last), last);
    EXPECT_EQ(RefreshStaffSignatures(b.Score(), 0), c.kept.size() == c.keys.size() ? 1 : -1);
    const auto keys = RecordsOfKind(b.Score(), 0, 0, 0, kKindKysg);
    std::vector<std::pair<uint8_t, uint8_t>> kept;
    for (const auto& k : keys) {
      kept.push_back({k.bytes[21], k.bytes[19]});
      EXPECT_EQ(k.bytes[22], 2);  // the clef in force
    }
    EXPECT_EQ(kept, c.kept);
    const auto clefs = RecordsOfKind(b.Score(), 0, 0, 0, kKindClef);
    ASSERT_EQ(clefs.size(), 2u);
    EXPECT_EQ(clefs[0].bytes[16], 2);     // the opening clef
    EXPECT_EQ(clefs[1].bytes[16], 0x81);  // a clef change
  }
}

// A part of two systems on one page, one staff each.
class TwoSystems : public ::testing::Test {
 protected:
  void Open()
  {
    current = std::make_unique<ScopedCurrentScore>(b.Header());
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    ClosePage(b.Score(), 0);
  }
  kvtest::RecordingScoreMidiFacade mirror;
  ScoreBuilder b;
  std::unique_ptr<ScopedCurrentScore> current;
};

TEST_F(TwoSystems, ClefChangeCarriesToTheNextSystemOrIsRemoved)
{
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    b = ScoreBuilder();
    b.Part().Page().System().Staff();
    b.Record("clef", 18, 10, {3}).Record("vrte", 24, 100, {1}).Record("stem", 28, 105, {4});
    b.Record("clef", 18, 300, {2}).Record("vrte", 24, 400, {1}).Record("stem", 28, 405, {4});
    b.System().Staff();
    b.Record("vrte", 24, 100, {1}).Record("stem", 28, 105, {4});
    Open();
    if (mode == 0) {
      ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    }
    ASSERT_EQ(UnifyClefs(b.Score(), mode), 1);
    const auto first = RecordsOfKind(b.Score(), 0, 0, 0, kKindClef);
    const auto second = RecordsOfKind(b.Score(), 0, 1, 0, kKindClef);
    ASSERT_EQ(first.size(), mode == 1 ? 2u : 1u);
    EXPECT_EQ(first[0].bytes[16], 3);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].offset, 18);  // right after the system begin
    EXPECT_EQ(second[0].bytes[16], mode == 1 ? 2 : 3);
  }
}

TEST_F(TwoSystems, KeyOfTheFirstSystemOpensTheNext)
{
  b.Part().Page().System().Staff();
  b.Record("clef", 18, 10, {1}).Record("kysg", 24, 40, {0, 0, 0, 0, 1, 3});
  b.Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4});
  b.System().Staff();
  b.Record("clef", 18, 10, {1}).Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4});
  Open();
  ASSERT_EQ(UnifyKeySignatures(b.Score(), 1), 1);
  const auto keys = RecordsOfKind(b.Score(), 0, 1, 0, kKindKysg);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].offset, 36);  // after the opening clef
  EXPECT_EQ(keys[0].bytes[20], 1);  // flats
  EXPECT_EQ(keys[0].bytes[21], 3);
  EXPECT_EQ(keys[0].bytes[19], 0);  // nothing to cancel
  EXPECT_EQ(keys[0].bytes[22], 1);  // treble clef in force
}

// Two systems of two staves; the top staff opens with two sharps and
// changes key after the first barline (to the key of the case), the lower
// staff has no key.
struct KeyColumnCase {
  const char* name;
  int mode;
  uint8_t changeKind, changeCount;
  // (kind, count) of the key signatures left, per system and staff.
  std::vector<std::pair<int, int>> keys[2][2];
};

class UnifyKeyColumns : public TwoSystems, public ::testing::WithParamInterface<KeyColumnCase> {};

TEST_P(UnifyKeyColumns, KeyColumnsAreWrittenInEveryStaffAndCarried)
{
  const KeyColumnCase& c = GetParam();
  b.Part().Page().System();
  for (int staff = 0; staff < 2; ++staff) {
    b.Staff().Record("clef", 18, 10, {1});
    if (staff == 0)
      b.Record("kysg", 24, 40, {0, 0, 0, 0, 0, 2});
    b.Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4}).Record("barl", 32, 400);
    if (staff == 0)
      b.Record("kysg", 24, 420, {0, 0, 0, 0, c.changeKind, c.changeCount});
    b.Record("vrte", 24, 600, {1}).Record("stem", 28, 605, {4});
  }
  b.System();
  for (int staff = 0; staff < 2; ++staff)
    b.Staff().Record("clef", 18, 10, {1}).Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4});
  Open();
  ASSERT_EQ(UnifyKeySignatures(b.Score(), c.mode), 1);
  for (int system = 0; system < 2; ++system) {
    std::vector<int> xs[2];
    for (int staff = 0; staff < 2; ++staff) {
      std::vector<std::pair<int, int>> keys;
      for (const auto& k : RecordsOfKind(b.Score(), 0, system, staff, kKindKysg)) {
        keys.emplace_back(k.bytes[20], k.bytes[21]);
        xs[staff].push_back(int16_t(k.bytes[8] | k.bytes[9] << 8));
      }
      EXPECT_EQ(keys, c.keys[system][staff]) << "system " << system << " staff " << staff;
    }
    // A column stands at one x in every staff that has it.
    if (!xs[1].empty()) {
      EXPECT_EQ(xs[0], xs[1]) << "system " << system;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnifyKeyColumns,
    ::testing::Values(
        // Mode 0: the lower staff takes the top staff's opening key and its
        // change; the next system opens in the changed key.
        KeyColumnCase{"TopStaffKeysInEveryStaff", 0, 1, 1,
                      {{{{0, 2}, {1, 1}}, {{0, 2}, {1, 1}}}, {{{1, 1}}, {{1, 1}}}}},
        // Mode 1: each staff line keeps its own keys.
        KeyColumnCase{"EachStaffItsOwnKeys", 1, 1, 1, {{{{0, 2}, {1, 1}}, {}}, {{{1, 1}}, {}}}},
        // A change to the key in force changes nothing: the column goes.
        KeyColumnCase{"ARepeatedKeyColumnIsRemoved", 0, 0, 2, {{{{0, 2}}, {{0, 2}}}, {{{0, 2}}, {{0, 2}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A key change inside the first system, cancelled later in that system:
// the cancellation stays and the next system opens without a key.
TEST_F(TwoSystems, AKeyCancelledInsideALineStaysCancelled)
{
  b.Part().Page().System().Staff();
  b.Record("clef", 18, 10, {1}).Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4}).Record("barl", 32, 400);
  b.Record("kysg", 24, 420, {0, 0, 0, 0, 16, 3}).Record("vrte", 24, 600, {1}).Record("stem", 28, 605, {4});
  b.Record("barl", 32, 800).Record("kysg", 24, 820, {0, 0, 0, 0, 16, 0});
  b.Record("vrte", 24, 1000, {1}).Record("stem", 28, 1005, {4});
  b.System().Staff();
  b.Record("clef", 18, 10, {1}).Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4});
  Open();
  ASSERT_EQ(UnifyKeySignatures(b.Score(), 0), 1);
  std::vector<std::pair<int, int>> first, second;
  for (const auto& k : RecordsOfKind(b.Score(), 0, 0, 0, kKindKysg)) first.emplace_back(k.bytes[20], k.bytes[21]);
  for (const auto& k : RecordsOfKind(b.Score(), 0, 1, 0, kKindKysg)) second.emplace_back(k.bytes[20], k.bytes[21]);
  EXPECT_EQ(first, (std::vector<std::pair<int, int>>{{16, 3}, {16, 0}}));
  EXPECT_TRUE(second.empty());
}

TEST_F(TwoSystems, MeterNearTheSystemEndOpensTheNext)
{
  b.Part().Page().System().Staff();
  b.Record("clef", 18, 10, {1}).Record("tmsg", 20, 40, {0, 0, 4, 4});
  b.Record("vrte", 24, 600, {1}).Record("stem", 28, 605, {4}).Record("barl", 32, 900);
  b.Record("tmsg", 20, 950, {0, 0, 3, 4});
  b.System().Staff();
  b.Record("clef", 18, 10, {1}).Record("vrte", 24, 600, {1}).Record("stem", 28, 605, {4});
  Open();
  ASSERT_EQ(UnifyTimeSignatures(b.Score(), 0), 1);
  const auto first = RecordsOfKind(b.Score(), 0, 0, 0, kKindTmsg);
  const auto second = RecordsOfKind(b.Score(), 0, 1, 0, kKindTmsg);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].bytes[18], 4);
  EXPECT_EQ(first[1].bytes[18], 3);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].offset, 36);
  EXPECT_EQ(second[0].bytes[18], 3);
  EXPECT_EQ(second[0].bytes[19], 4);
}

TEST_F(TwoSystems, WithoutAMeterTheFirstSystemGetsZeroOverFour)
{
  b.Part().Page().System().Staff();
  b.Record("clef", 18, 10, {1}).Record("vrte", 24, 600, {1}).Record("stem", 28, 605, {4});
  Open();
  ASSERT_EQ(UnifyTimeSignatures(b.Score(), 0), 1);
  const auto meters = RecordsOfKind(b.Score(), 0, 0, 0, kKindTmsg);
  ASSERT_EQ(meters.size(), 1u);
  EXPECT_EQ(meters[0].bytes[18], 0);
  EXPECT_EQ(meters[0].bytes[19], 4);
}

TEST_F(TwoSystems, EmptyMeasuresWiderThanTheStaffGetARest)
{
  b.Part().Page().System().Staff();
  b.Record("clef", 18, 10, {1}).Record("barl", 32, 100).Record("kysg", 24, 120, {0, 0, 0, 0, 0, 2});
  b.Record("barl", 32, 400);                                                      // empty, 256 wide
  b.Record("vrte", 24, 500, {1}).Record("stem", 28, 505, {4}).Record("not~", 18, 0);
  b.Record("barl", 32, 800);                                                      // holds a note
  b.Record("barl", 32, 850);                                                      // empty, too narrow
  Open();
  kvtest::RecordingPointEditCallbacks layout;
  EXPECT_EQ(InsertEmptyRests(b.Score(), 1), 1);
  const auto chords = RecordsOfKind(b.Score(), 0, 0, 0, kKindVrte);
  ASSERT_EQ(chords.size(), 2u);
  EXPECT_EQ(layout.calls, std::vector<std::string>{"layout " + std::to_string(chords[0].offset)});
  const Rect16 rest = ConstRecordHeadView(chords[0].bytes.data()).Rect();
  EXPECT_GT(rest.left, 144);
  EXPECT_LT(rest.right, 400);
  const auto stems = RecordsOfKind(b.Score(), 0, 0, 0, kKindStem);
  EXPECT_EQ(stems[0].bytes[16], 2);  // a whole rest
}

TEST_F(TwoSystems, TheRoomOfAKeysAccidentalsIsNoEmptyMeasure)
{
  // A key's record keeps the box of its first accidental: six sharps take
  // six spaces up to a repeat barline right after them.
  b.Part().Page().System().Staff();
  const int h = 100;  // the staff's height
  b.Record("clef", 18, 10, {1}).Record("kysg", 24, 80, {0, 0, 0, 0, 0, 6});
  b.Record("barl", 32, 80 + 6 * h / 4 + 8);
  b.Record("vrte", 24, 500, {1}).Record("stem", 28, 505, {4}).Record("not~", 18, 0);
  b.Record("barl", 32, 800);
  Open();
  EXPECT_EQ(InsertEmptyRests(b.Score(), 1), 0);
}

}  // namespace

// A system that opens with its own key keeps it, and it is in force after.
TEST_F(TwoSystems, ASystemsOwnOpeningKeyStaysAndCarriesOn)
{
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    b = ScoreBuilder();
    b.Part().Page().System().Staff();
    b.Record("clef", 18, 10, {1}).Record("kysg", 24, 40, {0, 0, 0, 0, 16, 1});
    b.Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4});
    b.System().Staff();
    b.Record("clef", 18, 10, {1}).Record("kysg", 24, 40, {0, 0, 0, 0, 1, 2});
    b.Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4});
    b.System().Staff();
    b.Record("clef", 18, 10, {1}).Record("vrte", 24, 200, {1}).Record("stem", 28, 205, {4});
    Open();
    ASSERT_EQ(UnifyKeySignatures(b.Score(), mode), 1);
    for (int system : {1, 2}) {
      const auto keys = RecordsOfKind(b.Score(), 0, system, 0, kKindKysg);
      ASSERT_EQ(keys.size(), 1u) << system;
      EXPECT_EQ(keys[0].bytes[20], 1) << system;  // flats
      EXPECT_EQ(keys[0].bytes[21], 2) << system;
    }
  }
}

namespace {

// One system of two staves 100 high: the first opens with a clef and a
// wide key, the second with a clef alone; a note, a barline, a note.
class MeterColumn : public TwoSystems {
 protected:
  void Build()
  {
    b.Part().Page().System();
    for (int staff = 0; staff < 2; ++staff) {
      b.Staff().Record("clef", 18, 10, {1});
      if (staff == 0)
        b.Record("kysg", 24, 40, {0, 0, 0, 0, 0, 4});
      b.Record("vrte", 24, 300, {1}).Record("stem", 28, 305, {4}).Record("barl", 32, 500);
      b.Record("vrte", 24, 600, {1}).Record("stem", 28, 605, {4});
    }
    Open();
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    left = StaffRecords::OfRow(b.Score(), 0).StaffRect().left;
    top = StaffRecords::OfRow(b.Score(), 0).StaffRect().top;
  }
  std::vector<Rect16> Meters(int staff)
  {
    std::vector<Rect16> boxes;
    for (const auto& m : RecordsOfKind(b.Score(), 0, 0, staff, kKindTmsg))
      boxes.push_back(ConstRecordHeadView(m.bytes.data()).Rect());
    GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
    return boxes;
  }
  std::vector<uint8_t> Bytes(int staff)
  {
    GoToPosition(b.Score(), 0, 0, 0, 0, staff, 0, false);
    const auto span = StaffRecords::OfRow(b.Score(), 0).Bytes();
    GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false);
    return {span.begin(), span.end()};
  }
  int left = 0, top = 0;
};

// The opening meter stands at one x on both staves, right of the wider
// opening, and sets the beat of the score's default tempo.
TEST_F(MeterColumn, TheOpeningMeterStandsAtOneXAndSetsTheTempoBeat)
{
  Build();
  ASSERT_GT(InsertTimeSignatureColumn(b.Score(), POINT16{int16_t(left + 50), int16_t(top)}, 6, 8, 0), 0);
  const int keyRight =
      ConstRecordHeadView(RecordsOfKind(b.Score(), 0, 0, 0, kKindKysg)[0].bytes.data()).Rect().right;
  const auto first = Meters(0), second = Meters(1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0].left, second[0].left);
  EXPECT_GT(first[0].left, keyRight);
  EXPECT_EQ(ConstScoreView(b.Score()).TempoBeat(), 5);  // an eighth
}

// A meter goes where a measure opens on every staff: between two notes of
// a measure it is refused and no staff changes; right after the barline it
// goes in before the next note.
TEST_F(MeterColumn, AMeterBetweenNotesIsRefusedOnEveryStaff)
{
  Build();
  const int beat = ConstScoreView(b.Score()).TempoBeat();
  const auto before0 = Bytes(0), before1 = Bytes(1);
  EXPECT_EQ(InsertTimeSignatureColumn(b.Score(), POINT16{int16_t(left + 400), int16_t(top)}, 3, 4, 0, true),
            -1);
  EXPECT_EQ(Bytes(0), before0);
  EXPECT_EQ(Bytes(1), before1);
  ASSERT_GT(InsertTimeSignatureColumn(b.Score(), POINT16{int16_t(left + 540), int16_t(top)}, 3, 4, 0, true),
            0);
  for (int staff : {0, 1}) {
    const auto meters = RecordsOfKind(b.Score(), 0, 0, staff, kKindTmsg);
    const auto barlines = RecordsOfKind(b.Score(), 0, 0, staff, kKindBarl);
    ASSERT_EQ(meters.size(), 1u);
    EXPECT_GT(meters[0].offset, barlines[0].offset) << staff;
    EXPECT_GT(ConstRecordHeadView(meters[0].bytes.data()).Rect().left, 500) << staff;
  }
  EXPECT_EQ(ConstScoreView(b.Score()).TempoBeat(), beat);  // not the opening meter
}

// A clef is made only inside its staff.
TEST_F(MeterColumn, AClefOutsideTheStaffIsRefused)
{
  Build();
  const auto before = Bytes(0);
  const int width = StaffRecords::OfRow(b.Score(), 0).StaffRect().right - left;
  EXPECT_EQ(SetObjectValueAtX(b.Score(), 0, -5, 2), -1);
  EXPECT_EQ(SetObjectValueAtX(b.Score(), 0, width + 1, 2), -1);
  EXPECT_EQ(Bytes(0), before);
}

// Unify Time rewrites the opening meters and the first staff's changes;
// a meter of a lower staff away from them stays.
TEST_F(TwoSystems, UnifyTimeLeavesALowerStaffsOwnMeter)
{
  b.Part().Page().System();
  for (int staff = 0; staff < 2; ++staff) {
    b.Staff().Record("clef", 18, 10, {1}).Record("tmsg", 20, 40, {0, 0, 4, 4});
    b.Record("vrte", 24, 300, {1}).Record("stem", 28, 305, {4}).Record("barl", 32, 500);
    if (staff == 1)
      b.Record("tmsg", 20, 520, {0, 0, 3, 4});
    b.Record("vrte", 24, 700, {1}).Record("stem", 28, 705, {4});
  }
  Open();
  ASSERT_EQ(UnifyTimeSignatures(b.Score(), 0), 1);
  std::vector<int> numerators;
  for (const auto& m : RecordsOfKind(b.Score(), 0, 0, 1, kKindTmsg)) numerators.push_back(m.bytes[18]);
  EXPECT_EQ(numerators, (std::vector<int>{4, 3}));
}

}  // namespace
