// Measure numbering and barline alignment of systems built by the test
// builder (staves 100 high and 2250 wide).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/cursors.h"
#include "score/object_records.h"
#include "score/store_globals.h"
#include "score/system_records.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace {

using kvtest::ScoreBuilder;

// Seven kind bytes of a barline record: four zeros, the measure number with its low byte first,
// then the kind. The calls under test are expected to fill in the number, so the cases pass 0.
#define BARL(number, kind) \
  {0, 0, 0, 0, uint8_t((number) & 0xff), uint8_t(((number) >> 8) & 0xff), uint8_t(kind)}
constexpr uint8_t kPlain = 0x81;

// Measure numbers of the barlines of one staff, in stream order.
std::vector<int> Numbers(ScoreBuffer* score, int part, int page, int system, int staff)
{
  std::vector<int> numbers;
  // Moves the cursor of row 2 to the staff and leaves it there; a position that cannot be reached
  // gives an empty list.
  uint8_t* block = GoToPosition(score, 2, part, page, system, staff, 0, false) ? CursorBlock(score, 2, kLevelStaff)
                                                                                : nullptr;
  if (!block)
    return numbers;
  ConstStaffHeadView head(block);
  // Last() is the offset of the closing record, so the walk ends before it. The steps come from
  // the length byte, which has to be nonzero for the walk to advance.
  for (int off = 0; off < head.Last();) {
    const uint8_t* record = head.Stream() + off;
    if (GetObjectType(record) == kKindBarl)
      numbers.push_back(ConstBarlineRecordView(record).MeasureNumber());
    off += record[RecordHeadView::kLength];
  }
  return numbers;
}

// Barline x positions and extents of one staff: "x:top..bottom".
std::string Barlines(ScoreBuffer* score, int staff)
{
  std::string out;
  uint8_t* block = GoToPosition(score, 2, 0, 0, 0, staff, 0, false) ? CursorBlock(score, 2, kLevelStaff) : nullptr;
  ConstStaffHeadView head(block);
  for (int off = 0; off < head.Last();) {
    const uint8_t* record = head.Stream() + off;
    if (GetObjectType(record) == kKindBarl) {
      // Record rectangles are relative to their staff, so a top of -50 lies above the staff's own
      // top edge.
      Rect16 r = ConstRecordHeadView(record).Rect();
      out += (out.empty() ? "" : " ") + std::to_string(r.left) + ":" + std::to_string(r.top) + ".." +
             std::to_string(r.bottom);
    }
    off += record[RecordHeadView::kLength];
  }
  return out;
}

TEST(SyncSystemRecords, NumbersMeasuresOverSystemsWithClosingBarlines)
{
  ScoreBuilder b;
  b.Part("P", 1).Page();
  for (int system = 0; system < 2; ++system) {
    b.System();
    for (int staff = 0; staff < 2; ++staff) {
      b.Staff()
          .Record("vrte", 24, 100, {1})
          .Record("stem", 28, 110, {4, 0, 1 << 4})
          .Record("barl", 32, 300, BARL(0, kPlain))
          .Record("vrte", 24, 400, {1})
          .Record("stem", 28, 410, {4, 0, 1 << 4})
          .Record("barl", 32, 600, BARL(0, kPlain))
          .Record("barl", 32, 2100, BARL(0, kPlain));
    }
  }
  ScopedCurrentScore current(b.Header());
  // A barline carries the number of the measure it begins. In the first system 300 and 600 begin
  // measures 2 and 3; the one at 2100, near the right end at 2250, begins none there and stores
  // -4. Measure 4 then opens the second system, whose first barline begins 5.
  ASSERT_EQ(SyncSystemRecords(b.Score(), 0), 1);
  EXPECT_EQ(Numbers(b.Score(), 0, 0, 0, 0), (std::vector<int>{2, 3, -4}));
  EXPECT_EQ(Numbers(b.Score(), 0, 0, 0, 1), (std::vector<int>{2, 3, -4}));
  EXPECT_EQ(Numbers(b.Score(), 0, 0, 1, 0), (std::vector<int>{5, 6, -7}));
  EXPECT_EQ(Numbers(b.Score(), 0, 0, 1, 1), (std::vector<int>{5, 6, -7}));
  EXPECT_EQ(SyncSystemRecords(b.Score(), 1), -1);
}

TEST(SyncSystemRecords, SignatureBarlinesMeasureRestsAndCourtesySignatures)
{
  struct Record {
    const char* tag;
    int length;
    int x;
    std::vector<uint8_t> data;
  };
  struct Case {
    const char* name;
    std::vector<Record> records;
    // One number for each barline of the staff; a negative one begins no measure at its place. The
    // barline at 80 of kind 0x88 gets -1 and the one at 500 gets 2, while a plain one at 80 gets 2
    // itself. After a rest of four measures the next barline begins 5.
    std::vector<int> numbers;
  } cases[] = {
      {"barline of kind 0x88 after the key at the start is not counted",
       {{"clef", 18, 20, {1}},
        {"kysg", 24, 60, {0, 0, 0, 0, 0, 2}},
        {"barl", 32, 80, BARL(0, 0x88)},
        {"vrte", 24, 100, {1}},
        {"stem", 28, 110, {4, 0, 1 << 4}},
        {"barl", 32, 500, BARL(0, kPlain)},
        {"vrte", 24, 600, {1}},
        {"stem", 28, 610, {4, 0, 1 << 4}}},
       {-1, 2}},
      {"a plain barline after the key is counted",
       {{"kysg", 24, 60, {0, 0, 0, 0, 0, 2}},
        {"barl", 32, 80, BARL(0, kPlain)},
        {"vrte", 24, 100, {1}},
        {"stem", 28, 110, {4, 0, 1 << 4}}},
       {2}},
      {"a rest of four measures counts four",
       {{"vrte", 24, 100, {1}},
        {"stem", 28, 110, {0x84, 0, 0}},
        {"barl", 32, 500, BARL(0, kPlain)},
        {"vrte", 24, 600, {1}},
        {"stem", 28, 610, {4, 0, 1 << 4}},
        {"barl", 32, 900, BARL(0, kPlain)},
        {"vrte", 24, 1000, {1}},
        {"stem", 28, 1010, {4, 0, 1 << 4}}},
       {5, 6}},
      {"a barline before courtesy signatures at the end begins no measure",
       {{"vrte", 24, 100, {1}},
        {"stem", 28, 110, {4, 0, 1 << 4}},
        {"barl", 32, 2100, BARL(0, kPlain)},
        {"kysg", 24, 2150, {0, 0, 0, 0, 1, 3}}},
       {-2}},
      {"the same barline far from the end begins a measure",
       {{"vrte", 24, 100, {1}},
        {"stem", 28, 110, {4, 0, 1 << 4}},
        {"barl", 32, 1000, BARL(0, kPlain)},
        {"kysg", 24, 1050, {0, 0, 0, 0, 1, 3}}},
       {2}},
      {"a barline right after the system start begins measure 1",
       {{"barl", 32, 10, BARL(0, kPlain)},
        {"vrte", 24, 100, {1}},
        {"stem", 28, 110, {4, 0, 1 << 4}},
        {"barl", 32, 500, BARL(0, kPlain)},
        {"vrte", 24, 600, {1}},
        {"stem", 28, 610, {4, 0, 1 << 4}}},
       {1, 2}},
  };
  for (const Case& c : cases) {
    ScoreBuilder b;
    b.Part().Page().System().Staff();
    for (const Record& r : c.records) {
      b.Record(r.tag, r.length, r.x, {});
      // The kind bytes, written after the builder placed the record.
      uint8_t* block = kv::BlockTable::Global().Data(b.LastStaff());
      ConstStaffHeadView head(block);
      // The new record is the last one before the closing record, so it starts its own length
      // below Last(). The bytes have to be patched before the next record is added, or this sum
      // would point at another one.
      uint8_t* record = const_cast<uint8_t*>(head.Stream()) + head.Last() - r.length;
      for (size_t i = 0; i < r.data.size(); ++i) record[ConstRecordHeadView::kKindData + i] = r.data[i];
    }
    ScopedCurrentScore current(b.Header());
    ASSERT_EQ(SyncSystemRecords(b.Score(), 0), 1) << c.name;
    EXPECT_EQ(Numbers(b.Score(), 0, 0, 0, 0), c.numbers) << c.name;
  }
}

class Alignment : public ::testing::Test {
 protected:
  // Builds one part with two staves when list is 1, and with one staff otherwise, in which case
  // xs1 is ignored. A test may call it repeatedly.
  void Build(std::vector<int> xs0, std::vector<int> xs1, int list = 1)
  {
    // The scope object was made from the old builder's header, so it goes before that builder is
    // replaced.
    current.reset();
    builder = std::make_unique<ScoreBuilder>();
    ScoreBuilder& b = *builder;
    b.Part("P", list).Page().System();
    b.Staff(Rect16{150, 100, 2400, 200});
    for (int x : xs0) b.Record("barl", 32, x, BARL(0, kPlain));
    if (list == 1) {
      b.Staff(Rect16{150, 375, 2400, 475});
      for (int x : xs1) b.Record("barl", 32, x, BARL(0, kPlain));
    }
    current = std::make_unique<ScopedCurrentScore>(b.Header());
    // AlignSystemBarlines takes its system from row 0, so that row is opened on the first staff.
    ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 0, 0, false));
  }
  ScoreBuffer* Score() const { return builder->Score(); }

  std::unique_ptr<ScoreBuilder> builder;
  std::unique_ptr<ScopedCurrentScore> current;
};

TEST_F(Alignment, ExtentsFollowTheStaffJoinsAndTheSystemStart)
{
  // Entries: gap 175 with joins 3 (broken above), gap 240 with joins 5
  // (broken below): the barlines meet between the staves.
  Build({0, 500}, {0, 500});
  // The builder's first barline at x 0 stands right after "sbeg".
  ASSERT_EQ(AlignSystemBarlines(Score(), 1), 0);
  // Staff 0 has its top at page y 100, so 275 reaches 375, the top of staff 1. From there, -175
  // goes back to 200, the bottom of staff 0: both lines span the whole gap.
  EXPECT_EQ(Barlines(Score(), 0), "0:-50..275 500:-50..275");
  EXPECT_EQ(Barlines(Score(), 1), "0:-175..100 500:-175..100");
}

TEST_F(Alignment, SingleStaffSystemStartBarlineReachesHalfAStaffUp)
{
  Build({0, 500}, {}, 0);
  ASSERT_EQ(AlignSystemBarlines(Score(), 1), 0);
  EXPECT_EQ(Barlines(Score(), 0), "0:-50..100 500:-50..100");
}

TEST_F(Alignment, BarlinesCloserThanTwoPageUnitsMerge)
{
  ASSERT_EQ(StoreGlobals().pageUnit, 4);
  struct Case {
    int gap;
    size_t left;
  } cases[] = {{7, 1}, {8, 2}, {0, 1}};
  // Two page units are 8 here: gaps of 0 and 7 merge, 8 stays apart. The field left does not count
  // the barline at 900, hence the added 1 below.
  for (const Case& c : cases) {
    Build({300, 300 + c.gap, 900}, {300, 300 + c.gap, 900});
    ASSERT_EQ(AlignSystemBarlines(Score(), 0), 0) << c.gap;
    for (int staff = 0; staff < 2; ++staff)
      EXPECT_EQ(Numbers(Score(), 0, 0, 0, staff).size(), c.left + 1) << "gap " << c.gap << " staff " << staff;
  }
}

TEST_F(Alignment, ColumnsAreRebuiltOnEveryStaffWithTheirEndingsAndNumbered)
{
  // Staff 1 has no barline at 900 and has to gain one from the column on staff 0.
  Build({300, 900}, {300});
  // The first column starts ending 1.
  uint8_t* staff0 = kv::BlockTable::Global().Data(SystemView(CursorBlock(Score(), 0, kLevelSystem)).Staff(0));
  BarlineRecordView(StaffHeadView(staff0).Stream() + 18).SetEnding(1);
  ASSERT_EQ(AlignSystemBarlines(Score(), 0), 0);
  EXPECT_EQ(kvtest::StreamTags(staff0), "sbeg barl barl send");
  for (int staff = 0; staff < 2; ++staff) {
    std::string lines = Barlines(Score(), staff);
    EXPECT_EQ(lines.substr(0, 4), "300:") << staff;
    EXPECT_NE(lines.find(" 900:"), std::string::npos) << staff;
    // No chord stands before the first column, so it begins measure 1, not 2.
    EXPECT_EQ(Numbers(Score(), 0, 0, 0, staff), (std::vector<int>{1, 2})) << staff;
    // Row 2 still stands on the staff that Barlines and Numbers opened, so this line has to come
    // after them.
    uint8_t* block = CursorBlock(Score(), 2, kLevelStaff);
    EXPECT_EQ(ConstBarlineRecordView(StaffHeadView(block).Stream() + 18).Ending(), 1) << staff;
  }
}

TEST_F(Alignment, ScopeAlignmentPutsRowZeroBackAndRenumbers)
{
  Build({300, 900}, {300, 900});
  ASSERT_TRUE(GoToPosition(Score(), 0, 0, 0, 0, 1, 0, false));
  EXPECT_EQ(AlignBarlinesInScope(Score(), kLevelPart, 1), 0);
  // The work covers the whole part, yet row 0 has to end on staff 1, where it began.
  EXPECT_EQ(GetStaffIndex(Score(), 0), 1);
  EXPECT_EQ(Numbers(Score(), 0, 0, 0, 0), (std::vector<int>{1, 2}));
  // Row 0 above the scope level.
  ClosePart(Score(), 0);
  EXPECT_EQ(AlignBarlinesInScope(Score(), kLevelPart, 1), -1);
}

}  // namespace
