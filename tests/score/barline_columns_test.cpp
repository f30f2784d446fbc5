// Barline columns across a system: extents from the staff joins and the
// system-start rule, refusals that change nothing, measures solved after an
// edit, and the scans of a staff's opening clef and signatures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/core/bytes.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/structure_tables.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"

namespace {

using kvtest::RecordingScoreMidiFacade;
using kvtest::ScoreBuilder;

// Two staves 100 high at page y 100 and 300, both from x 150. The list's
// word at byte 4 is 40, the first staff's distance 100.
class BarlineSystem : public ::testing::Test {
 protected:
  // Fills one system with two staves of four chords each, at 100, 300, 500 and 700 from the
  // staff's left edge, and leaves row 0 at the position the edits start from. Without the leading
  // clef the first chord is the first record after the staff's start. Record positions are
  // relative to the staff while the edits take page points, so the tests add 150 to x.
  void Build(bool leadingClef, uint16_t joins0 = 0, uint16_t joins1 = 0)
  {
    b.Part().Page().System(Rect16{100, 50, 2600, 500});
    for (int staff = 0; staff < 2; ++staff) {
      b.Staff(Rect16{150, int16_t(100 + 200 * staff), 2400, int16_t(200 + 200 * staff)});
      if (leadingClef)
        b.Record("clef", 18, 10, {1});
      for (int x : {100, 300, 500, 700})
        b.Record("vrte", 24, x, {1}).Record("stem", 28, x + 5, {4, 0, 0x08 | 1 << 4}).Record("not~", 18, 0);
    }
    current = std::make_unique<ScopedCurrentScore>(b.Header());
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    StaffList list(GetEffectiveStaffList(b.Score(), 0));
    // Both entries are written below, so the list must count at least two staves first.
    if (list.Count() < 2)
      list.SetCount(2);
    kv::StoreI16LE(list.Bytes(), 4, 40);
    list.Entry(0).SetDistance(100);
    list.Entry(1).SetDistance(0);
    list.Entry(0).SetJoins(joins0);
    list.Entry(1).SetJoins(joins1);
  }
  // This moves row 0 to staff i and leaves it there. FindKind and Bytes go through it too, so a
  // test that has looked at the second staff must seek back before an edit that should start from
  // the first.
  StaffRecords Staff(int i)
  {
    SeekStaff(b.Score(), 0, i);
    return StaffRecords::OfRow(b.Score(), 0);
  }
  // Returns a copy, so a snapshot taken before an edit keeps its old content for the comparison.
  std::vector<uint8_t> Bytes(int i)
  {
    auto span = Staff(i).Bytes();
    return {span.begin(), span.end()};
  }
  // Walks the records from offset 0 until Next gives a negative offset, and returns the first
  // record of the kind, or -1 when there is none.
  int FindKind(int staff, int kind)
  {
    const StaffRecords r = Staff(staff);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kind)
        return off;
    return -1;
  }

  // Members are destroyed in reverse order: the current-score scope ends before the builder whose
  // header it was given, and the mirror outlives both.
  RecordingScoreMidiFacade mirror;
  ScoreBuilder b;
  std::unique_ptr<ScopedCurrentScore> current;
};

// In page terms, the unjoined column inside the system runs from y 60 to 300 on the first staff
// and from 200 to 400 on the second. The joins 3 and 5 move the first staff's top down to its own
// edge at 100. At the system start the same joins don't do this: the top is back at 60, and the
// second staff's line keeps to the staff, 300 to 400.
TEST_F(BarlineSystem, ExtentsFollowJoinsAndTheSystemStart)
{
  struct Case {
    const char* name;
    bool leadingClef;
    uint16_t joins0, joins1;
    int x;  // page x of the new column
    // Left and right are zero here because they aren't compared; the horizontal place is checked
    // separately.
    Rect16 expected[2];  // top and bottom of each staff's barline
  };
  const Case cases[] = {
      {"inside, no joins", true, 0, 0, 150 + 400, {{0, -40, 0, 200}, {0, -100, 0, 100}}},
      {"inside, joined pair", true, 3, 5, 150 + 400, {{0, 0, 0, 200}, {0, -100, 0, 100}}},
      {"system start", false, 3, 5, 150 + 5, {{0, -40, 0, 200}, {0, 0, 0, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b = ScoreBuilder();
    Build(c.leadingClef, c.joins0, c.joins1);
    // Building the staves may call the mirror as well; clearing here leaves only the calls of the
    // insertion to be counted.
    mirror.calls.clear();
    ASSERT_GE(InsertBarlineColumn(b.Score(), POINT16{int16_t(c.x), 150}, 0x81), 0);
    for (int staff = 0; staff < 2; ++staff) {
      const int at = FindKind(staff, kKindBarl);
      ASSERT_GT(at, 0);
      const uint8_t* barline = Staff(staff).At(at);
      const Rect16 box = ConstRecordHeadView(barline).Rect();
      EXPECT_EQ(box.top, c.expected[staff].top) << staff;
      EXPECT_EQ(box.bottom, c.expected[staff].bottom) << staff;
      EXPECT_EQ(barline[ConstBarlineRecordView::kKindCode], 0x81);
      // The box is relative to the staff, so 150 is taken off the page x; the right edge is
      // exclusive.
      EXPECT_TRUE(box.left <= c.x - 150 && c.x - 150 < box.right);
      EXPECT_NE(ConstRecordHeadView(barline).Identifier(), 0);  // from the mirror
    }
    EXPECT_EQ(std::count_if(mirror.calls.begin(), mirror.calls.end(),
                            [](const std::string& s) { return s.rfind("MirrorNote", 0) == 0; }),
              2);
  }
}

// The four chords of a staff lie 96 apart. A barline at 400 falls between the chords at 300 and
// 500, so onsets start again at 0 after it, and the barline itself carries 192, the end of the two
// chords before it.
TEST_F(BarlineSystem, InsertedColumnSplitsTheMeasureOnEveryStaff)
{
  Build(true);
  ASSERT_GE(InsertBarlineColumn(b.Score(), POINT16{150 + 400, 150}, 0x81), 0);
  for (int staff = 0; staff < 2; ++staff) {
    const StaffRecords r = Staff(staff);
    std::vector<uint32_t> onsets;
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindVrte)
        onsets.push_back(kv::LoadU32LE(r.At(off), ConstChordRecordView::kOnset));
    EXPECT_EQ(onsets, (std::vector<uint32_t>{0, 96, 0, 96})) << staff;
    EXPECT_EQ(kv::LoadU32LE(r.At(FindKind(staff, kKindBarl)), 26), 192u) << staff;
  }
}

TEST_F(BarlineSystem, RefusedEditsChangeNoStaff)
{
  Build(true);
  const auto before0 = Bytes(0), before1 = Bytes(1);
  SeekStaff(b.Score(), 0, 0);
  EXPECT_EQ(InsertBarlineColumn(b.Score(), POINT16{20, 150}, 0x81), -1);  // left of the frame
  // A barline on the first staff only: change and delete are refused.
  b.Record("barl", 32, 0);  // (the builder appends to the last staff)
  // Taken after the builder has added the barline, so the comparison at the end covers only the
  // two refused edits. The check against before1 confirms that the barline did reach the second
  // staff.
  const auto withOne1 = Bytes(1);
  SeekStaff(b.Score(), 0, 0);
  EXPECT_EQ(DeleteBarlineColumn(b.Score(), POINT16{150 + 5, 150}), -1);
  EXPECT_EQ(ChangeBarlineColumn(b.Score(), POINT16{150 + 5, 150}, 0x82), -1);
  EXPECT_EQ(Bytes(0), before0);
  EXPECT_EQ(Bytes(1), withOne1);
  EXPECT_NE(withOne1, before1);
}

// Each column edit also rebuilds what the mirror plays from.
TEST_F(BarlineSystem, DeletedColumnJoinsTheMeasures)
{
  Build(true);
  // The mirror's calls aren't cleared during this test, so the expected counts are running totals.
  const auto rebuilds = [&] {
    return std::count(mirror.calls.begin(), mirror.calls.end(), "RebuildScoreTrackList");
  };
  ASSERT_GE(InsertBarlineColumn(b.Score(), POINT16{150 + 400, 150}, 0x81), 0);
  EXPECT_EQ(rebuilds(), 1);
  // The change starts from the second staff, with a point inside it at y 350, and must still reach
  // the barline of both staves.
  SeekStaff(b.Score(), 0, 1);
  ASSERT_GE(ChangeBarlineColumn(b.Score(), POINT16{150 + 400, 350}, 0x86), 0);
  EXPECT_EQ(rebuilds(), 2);
  for (int staff = 0; staff < 2; ++staff)
    EXPECT_EQ(Staff(staff).At(FindKind(staff, kKindBarl))[ConstBarlineRecordView::kKindCode], 0x86);
  SeekStaff(b.Score(), 0, 0);
  ASSERT_GE(DeleteBarlineColumn(b.Score(), POINT16{150 + 400, 150}), 0);
  EXPECT_EQ(rebuilds(), 3);
  EXPECT_EQ(DeleteBarlineColumn(b.Score(), POINT16{150 + 400, 150}), -1);
  EXPECT_EQ(rebuilds(), 3);  // a refused edit rebuilds nothing
  for (int staff = 0; staff < 2; ++staff) {
    EXPECT_EQ(FindKind(staff, kKindBarl), -1);
    const StaffRecords r = Staff(staff);
    std::vector<uint32_t> onsets;
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindVrte)
        onsets.push_back(kv::LoadU32LE(r.At(off), ConstChordRecordView::kOnset));
    // With the barline gone the onsets run on through the joined measure instead of starting again
    // at 192.
    EXPECT_EQ(onsets, (std::vector<uint32_t>{0, 96, 192, 288}));
  }
}

// The opening clef and signatures of the staves on two pages.
TEST(LeadingSignatures, ScansEveryStaffStartAcrossPages)
{
  ScoreBuilder b;
  b.Part().Page().System().Staff();
  b.Record("clef", 18, 10, {3}).Record("kysg", 24, 30).Record("tmsg", 20, 60).Record("vrte", 24, 120, {0});
  b.Page().System().Staff();
  b.Record("vrte", 24, 20, {0}).Record("clef", 18, 60, {2});
  b.Page().System().Staff();
  b.Record("barl", 32, 70).Record("clef", 18, 90, {2});
  ScopedCurrentScore current(b.Header());
  struct Expect {
    int clef, bytes, position;
  };
  // The first page has clef, key and time signature in front of the chord: 18 + 24 + 20 = 62
  // bytes, starting at offset 18 behind the staff's start record. On the other two pages a chord
  // or a barline comes before the clef and ends the scan, so a later clef counts for nothing. A
  // position of -1 means that it isn't checked.
  const Expect expected[] = {{3, 18 + 24 + 20, 18}, {0, 0, -1}, {0, 0, -1}};
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, page, 0, 0, 0, false));
    EXPECT_EQ(GetLeadingClefCode(b.Score(), 0), expected[page].clef);
    EXPECT_EQ(GetLeadingSignaturesBytes(b.Score(), 0), expected[page].bytes);
    if (expected[page].position >= 0) {
      EXPECT_EQ(GetCurrentObjectOffset(b.Score(), 0), expected[page].position);
    }
  }
}

}  // namespace
