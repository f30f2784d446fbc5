/*
 * Exercises a staff block, which is a 44-byte head, a stream of records, free bytes and a pool,
 * through the row cursors that walk and edit it. The fixture opens one staff, framed by "sbeg" and
 * "send", in row 0; a test then seeks, inserts or deletes at that row's current record and checks
 * the tags, x positions and sizes that result. New bytes go in before the current record, so
 * several tests first step onto "send". Growth can put the staff in another block, so its address
 * is taken from the cursor again after an insertion. The last test covers the scoped current score
 * header.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "score/cursors.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "support/recording_questions.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace {

class StaffStream : public ::testing::Test {
 protected:
  void SetUp() override
  {
    b.Part().Page().System().Staff();
    score = b.Score();
    ASSERT_EQ(GoToPosition(score, 0, 0, 0, 0, 0, 0, false) != nullptr, true);
  }
  // Looks the block up through row 0 at each call, because an insertion that grows the staff can
  // leave an earlier pointer stale.
  uint8_t* Staff() const { return CursorBlock(score, 0, kLevelStaff); }
  StaffHeadView Head() const { return StaffHeadView(Staff()); }
  // The size kept in the head must match the block table's, and the head, used bytes, free bytes
  // and pool must add up to it with no gap. Call it after edits that move bytes between these
  // areas.
  void ExpectInvariant() const
  {
    StaffHeadView h = Head();
    EXPECT_EQ(size_t(h.Size()), kv::BlockTable::Global().Size(CursorOf(score, 0).Block(kLevelStaff)));
    EXPECT_EQ(h.Size(), 44 + h.Used() + h.Free() + h.PoolSize());
  }

  // Counts the messages shown to the user. As a member declared before the builder, it is
  // constructed first and destroyed after it.
  kvtest::QuestionsRecorder questions;
  kvtest::ScoreBuilder b;
  ScoreBuffer* score = nullptr;
};

TEST_F(StaffStream, TagTableAndRecordReading)
{
  EXPECT_EQ(GetObjectType(reinterpret_cast<const uint8_t*>("cre^")), 47);
  EXPECT_EQ(GetObjectType(reinterpret_cast<const uint8_t*>("xxxx")), -1);
  EXPECT_EQ(GetObjectType(nullptr), -1);
  uint8_t record[18] = {};
  StampObjectTag(record, kKindNote);
  // A note has a known kind but no x of its own, so -1 here means "no position" and not an unknown
  // tag.
  EXPECT_EQ(GetObjectX(record), -1);
  StampObjectTag(record, kKindClef);
  RecordHeadView(record).SetRect(Rect16{100, 0, 120, 50});
  RecordHeadView(record).SetAnchor(4);
  // The x is the rectangle's left plus the anchor: 100 + 4 = 104.
  EXPECT_EQ(GetObjectX(record), 104);
  EXPECT_EQ(GetRecordLength(record), 18);
}

TEST_F(StaffStream, NewStaffWalksSbegThenSend)
{
  ASSERT_NE(FirstObject(score, 0), nullptr);
  EXPECT_EQ(GetObjectType(GetCurrentObject(score, 0)), kKindSbeg);
  EXPECT_EQ(GetObjectType(NextObject(score, 0)), kKindSend);
  EXPECT_EQ(NextObject(score, 0), nullptr);
  // Neither frame record can be deleted.
  FirstObject(score, 0);
  // The 18 bytes are the whole of "sbeg"; for "send" below, even a single byte is refused.
  EXPECT_EQ(DeleteBytesAtObject(score, 0, 18), nullptr);
  NextObject(score, 0);
  EXPECT_EQ(DeleteBytesAtObject(score, 0, 1), nullptr);
  EXPECT_EQ(kvtest::StreamTags(Staff()), "sbeg send");
}

TEST_F(StaffStream, RecordsAreInsertedFoundByXWalkedAndRemoved)
{
  // The x values come out of order on purpose: each record is placed by its x, not appended, so
  // the stream ends up as 100, 200, 300.
  for (int x : {300, 100, 200}) {
    uint8_t* r = CreateObjectAt(score, 0, x, 18, kKindClef);
    ASSERT_NE(r, nullptr) << x;
    EXPECT_EQ(GetObjectX(r), x);
  }
  EXPECT_EQ(kvtest::StreamTags(Staff()), "sbeg clef clef clef send");
  // No object stands at 150, so the seek stops at the first one beyond it, 200. Its offset is 36:
  // 18 for "sbeg" and 18 for the clef at 100.
  EXPECT_EQ(GetObjectX(SeekObjectAtX(score, 0, 150)), 200);
  EXPECT_EQ(GetCurrentObjectOffset(score, 0), 36);
  EXPECT_EQ(GetObjectX(PrevRecord(score, 0)), 100);
  EXPECT_EQ(GetObjectX(NextRecord(score, 0)), 200);
  EXPECT_EQ(GetObjectType(GetPrevObject(score, 0)), kKindClef);
  EXPECT_EQ(GetCurrentObjectOffset(score, 0), 18);
  // x left of "sbeg" finds nothing; just past the last object gives "send"
  // while within one page unit of it.
  EXPECT_EQ(SeekObjectAtX(score, 0, -1000), nullptr);
  EXPECT_EQ(GetObjectType(SeekObjectAtX(score, 0, 2549 + 4)), kKindSend);
  EXPECT_EQ(SeekObjectAtX(score, 0, 2549 + 5), nullptr);
  // Remove the middle clef.
  ASSERT_EQ(SeekObjectOffset(score, 0, 36), 36);
  ASSERT_NE(DeleteBytesAtObject(score, 0, 18), nullptr);
  EXPECT_EQ(kvtest::StreamTags(Staff()), "sbeg clef clef send");
  // Offsets are not stable across a deletion: the clef at 300 has slid down from 54 to 36.
  EXPECT_EQ(GetStaffObjectX(score, 0, 36), 300);
  ExpectInvariant();
}

TEST_F(StaffStream, GrowsOnlyBelowTheReserve)
{
  FirstObject(score, 0);
  NextRecord(score, 0);  // insert before "send"
  // Leaves exactly 255 bytes free, which the 1024-byte block still allows. The next 20 bytes would
  // fit in those 255, yet the block grows by another 1024 so that a reserve remains.
  int fill = Head().Free() - 255;
  ASSERT_NE(AllocStaffBytes(score, 0, fill), nullptr);
  EXPECT_EQ(Head().Free(), 255);
  EXPECT_EQ(Head().Size(), 1024);
  ASSERT_NE(AllocStaffBytes(score, 0, 20), nullptr);
  EXPECT_EQ(Head().Size(), 2048);
  ExpectInvariant();
}

TEST_F(StaffStream, LargeRequestsGrowUntilTheyFitAndKeepThePool)
{
  // Mark the pool so its move can be seen.
  kv::StoreU32LE(Staff(), 1024 - 4, 0xA1B2C3D4);
  FirstObject(score, 0);
  NextRecord(score, 0);
  ASSERT_NE(AllocStaffBytes(score, 0, 5000), nullptr);
  // The result is a multiple of 1024 (5 x 1024), reached in a single call.
  EXPECT_EQ(Head().Size(), 5120);
  EXPECT_EQ(kv::LoadU32LE(Staff(), 5120 - 4), 0xA1B2C3D4u);
  // The pool sits at the end of the block and moves with it. Its old place, byte 1020, now lies
  // inside the 5000 new bytes (62 to 5061) and must read as zero, not as a leftover copy of the
  // mark.
  EXPECT_EQ(kv::LoadU32LE(Staff(), 1024 - 4), 0u);
  EXPECT_EQ(GetObjectType(Staff() + 44 + 18 + 5000), kKindSend);
  ExpectInvariant();
}

TEST_F(StaffStream, GrowthPast32767BytesIsRefusedWithAMessage)
{
  FirstObject(score, 0);
  NextRecord(score, 0);
  // This first request still fits under the limit. Another 3000 would need more than 33000 bytes,
  // so it must fail with one message and leave the stream exactly as it was.
  ASSERT_NE(AllocStaffBytes(score, 0, 30000), nullptr);
  std::string before = kvtest::DumpStaffStream(Staff());
  EXPECT_EQ(AllocStaffBytes(score, 0, 3000), nullptr);
  EXPECT_EQ(questions.shown.size(), 1u);
  EXPECT_LE(Head().Size(), kStaffMaxSize);
  EXPECT_EQ(kvtest::DumpStaffStream(Staff()), before);
  ExpectInvariant();
}

TEST_F(StaffStream, GrowingASharedBlockLeavesTheOtherHolderItsBytes)
{
  kv::BlockId shared = CursorOf(score, 0).Block(kLevelStaff);
  // A second hold on the block stands in for another owner. Growing must then give row 0 a block
  // of its own and drop only row 0's hold, so the count goes from 2 to 1 and the old block stays
  // at 1024 bytes.
  RetainStaffBlock(shared);
  ASSERT_EQ(StaffBlockHolders(shared), 2);
  FirstObject(score, 0);
  NextRecord(score, 0);
  ASSERT_NE(AllocStaffBytes(score, 0, 2000), nullptr);
  kv::BlockId grown = CursorOf(score, 0).Block(kLevelStaff);
  EXPECT_NE(grown, shared);
  EXPECT_EQ(StaffBlockHolders(shared), 1);
  EXPECT_EQ(StaffHeadView(kv::BlockTable::Global().Data(shared)).Size(), 1024);
  // The test gives back the hold it took itself; as the last one, it takes the block out of the
  // table.
  EXPECT_EQ(ReleaseStaffBlock(shared), 0);
  EXPECT_FALSE(kv::BlockTable::Global().IsLive(shared));
}

TEST_F(StaffStream, OtherRowsOnTheGrowingStaffAreReopened)
{
  ASSERT_NE(GoToPosition(score, 2, 0, 0, 0, 0, 0, false), nullptr);
  // Row 2 is set to offset 18, where row 0 is about to insert. After the growth it must point into
  // the new block at the same offset; the offset is kept, not the record, since "send" has moved
  // 1500 bytes on.
  CursorOf(score, 2).Position(0).SetRecord(18);
  FirstObject(score, 0);
  NextRecord(score, 0);
  ASSERT_NE(AllocStaffBytes(score, 0, 1500), nullptr);
  EXPECT_EQ(GetCursorLevel(score, 2), kLevelStaff);
  EXPECT_EQ(GetCurrentObjectOffset(score, 2), 18);
  EXPECT_EQ(CursorBlock(score, 2, kLevelStaff), Staff());
}

TEST_F(StaffStream, CorruptStreamsEndWalksInsideTheBlock)
{
  b.Record("clef", 18, 100);
  uint8_t* staff = Staff();
  struct Case {
    const char* what;
    void (*damage)(uint8_t*);
  } cases[] = {
      {"zero length", [](uint8_t* s) { s[44 + 18 + 4] = 0; }},
      {"used past the block",
       [](uint8_t* s) {
         StaffHeadView(s).SetUsed(30000);
         StaffHeadView(s).SetLast(29990);
       }},
      {"negative last", [](uint8_t* s) { StaffHeadView(s).SetLast(-5); }},
  };
  // Each case starts from this copy, so the damage does not add up, and the last copy back leaves
  // a sound stream for the teardown.
  std::vector<uint8_t> good(staff, staff + 1024);
  for (const Case& c : cases) {
    std::memcpy(staff, good.data(), good.size());
    c.damage(staff);
    // The stream bytes a walk may reach: the used bytes, cut to the block.
    const int used = std::clamp<int>(Head().Used(), 0, 1024 - 44);
    const uint8_t* stream = Head().Stream();
    auto inside = [&](const uint8_t* record) { return record >= stream && record < stream + used; };
    // A record of length zero would keep a naive walk on the same spot for good; the cap turns
    // that into a failed check instead of a hang. The sound stream has just three records.
    int steps = 0;
    for (uint8_t* r = FirstObject(score, 0); r && steps < 100; r = NextObject(score, 0), ++steps) {
      EXPECT_TRUE(inside(r)) << c.what;
      EXPECT_LT(GetCurrentObjectOffset(score, 0), used) << c.what;
    }
    EXPECT_LT(steps, 100) << c.what << ": the walk must end";
    if (uint8_t* r = SeekObjectAtX(score, 0, 5000)) {
      EXPECT_TRUE(inside(r)) << c.what;
    }
    int16_t chordAt = FindChordAtX(score, 0, POINT16{300, 10});
    EXPECT_TRUE(chordAt >= 0 && chordAt < used) << c.what;
    int16_t offset = 0;
    steps = 0;
    for (uint8_t* r = NextRecordInBlock(staff, &offset); r && steps < 100; r = NextRecordInBlock(staff, &offset)) {
      EXPECT_TRUE(inside(r)) << c.what;
      ++steps;
    }
    EXPECT_LT(steps, 100) << c.what << ": the block walk must end";
    // Here the offset may equal the used count, one past the last record, while a record's own
    // offset must stay below it.
    EXPECT_TRUE(offset >= 0 && offset <= used) << c.what;
  }
  std::memcpy(staff, good.data(), good.size());
}

TEST_F(StaffStream, PositionsAreSavedRestoredAndCopied)
{
  b.Staff().Record("barl", 32, 500);
  ASSERT_NE(GoToPosition(score, 0, 0, 0, 0, 1, 0, false), nullptr);
  ASSERT_EQ(SeekObjectOffset(score, 0, 18), 18);
  SavedCursorPosition saved;
  ASSERT_EQ(SaveCursorPosition(score, 0, &saved), 1);
  EXPECT_EQ(saved.staff, 1);
  EXPECT_EQ(saved.record, 18);
  // Closing the part drops the row's position, so the restore has to open the staff again from the
  // saved indexes alone.
  ClosePart(score, 0);
  ASSERT_EQ(RestoreCursorPosition(score, 0, &saved), 1);
  EXPECT_EQ(GetStaffIndex(score, 0), 1);
  EXPECT_EQ(GetObjectType(GetCurrentObject(score, 0)), kKindBarl);
  ASSERT_EQ(CopyCursorPosition(score, 0, 1), 1);
  EXPECT_EQ(GetCurrentObjectOffset(score, 1), 18);
  EXPECT_EQ(GoToPosition(score, 1, 0, 0, 0, 1, 51, false), nullptr);  // past "send"
  // 50 is the offset of "send": 18 for "sbeg" and 32 for the barline. The search runs backwards
  // from there and writes the offset it found back into the variable.
  int16_t offset = 50;
  EXPECT_EQ(GetObjectType(FindMeasureStartBefore(CursorBlock(score, 0, kLevelStaff), &offset)), kKindBarl);
  EXPECT_EQ(offset, 18);
}

TEST_F(StaffStream, ManyInsertionsGrowStepByStepAndKeepThePool)
{
  kv::StoreU32LE(Staff(), 1024 - 4, 0x11223344);
  std::vector<int> sizes;
  for (int i = 0; i < 150; ++i) {
    // The x falls by 10 each time, so every record goes in directly after "sbeg" and pushes all
    // the earlier ones along. The 150 records take 6000 bytes, which brings the block to 7168 in
    // steps of 1024.
    ASSERT_NE(CreateObjectAt(score, 0, 2000 - 10 * i, 40, kKindSlur), nullptr) << i;
    if (sizes.empty() || sizes.back() != Head().Size())
      sizes.push_back(Head().Size());
  }
  EXPECT_EQ(sizes, (std::vector<int>{1024, 2048, 3072, 4096, 5120, 6144, 7168}));
  EXPECT_EQ(kv::LoadU32LE(Staff(), size_t(Head().Size() - 4)), 0x11223344u);
  ExpectInvariant();
  // Forwards in x order, then back again.
  int count = 0, lastX = -100000;
  for (uint8_t* r = FirstObject(score, 0); r; r = NextObject(score, 0), ++count) {
    EXPECT_GE(GetObjectX(r), lastX);
    lastX = GetObjectX(r);
  }
  // The 150 slurs plus "sbeg" and "send".
  EXPECT_EQ(count, 152);
  int back = 0;
  while (GetPrevObject(score, 0)) ++back;
  EXPECT_EQ(back, 151);  // from "send" back to "sbeg"
  EXPECT_EQ(GetCurrentObjectOffset(score, 0), 0);
}

TEST_F(StaffStream, NothingIsInsertedBeforeTheOpeningOrAfterTheClosingRecord)
{
  // The builder's "sbeg" stands at x -9 and "send" at 2549; the page unit is 4.
  EXPECT_EQ(CreateObjectAt(score, 0, -10, 18, kKindClef), nullptr);
  ASSERT_NE(CreateObjectAt(score, 0, -9, 18, kKindClef), nullptr);
  EXPECT_EQ(kvtest::StreamTags(Staff()), "sbeg clef send");
  // 2553 is 2549 + 4, the last x accepted. The record still goes in before "send", although its x
  // is the larger.
  ASSERT_NE(CreateObjectAt(score, 0, 2553, 18, kKindKysg), nullptr);
  EXPECT_EQ(CreateObjectAt(score, 0, 2554, 18, kKindKysg), nullptr);
  EXPECT_EQ(kvtest::StreamTags(Staff()), "sbeg clef kysg send");
}

TEST_F(StaffStream, InsertionsInAndOutOfXOrderKeepTheStreamInXOrder)
{
  // Runs in x order (found from the cursor) broken by jumps back (found from
  // the start) and repeated x values (the new record goes first).
  uint32_t seed = 12345;
  // A fixed seed and wrapping unsigned arithmetic give the same sequence on every run, so a
  // failure can be repeated.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  int x = 0;
  std::vector<int> inserted;
  for (int i = 0; i < 300; ++i) {
    uint32_t r = next() >> 16;
    // About one step in ten jumps anywhere below 2000, one in ten repeats the last x, and the
    // others advance by 0 to 6.
    x = r % 10 == 0 ? int(r % 2000) : r % 10 == 1 ? x : x + int(r % 7);
    uint8_t* record = CreateObjectAt(score, 0, x, 18, kKindClef);
    ASSERT_NE(record, nullptr) << i;
    RecordHeadView(record).SetFlags(uint8_t(i & 0xff));
    inserted.push_back(x);
    // The place is that of the rule: the first object at or beyond x.
    const int offset = int(record - Head().Stream());
    // All the records are 18 bytes long, so this visits each clef ahead of the new one. Strictly
    // smaller before and equal or larger after means a new record must precede those with the same
    // x.
    for (int off = 18; off < offset; off += 18) EXPECT_LT(GetObjectX(Head().Stream() + off), x) << i;
    EXPECT_GE(GetObjectX(Head().Stream() + offset + 18), x) << i;
  }
  int lastX = -100000;
  int count = 0;
  for (uint8_t* r = FirstObject(score, 0); r; r = NextObject(score, 0), ++count) {
    EXPECT_GE(GetObjectX(r), lastX);
    lastX = GetObjectX(r);
  }
  EXPECT_EQ(count, 302);
  ExpectInvariant();
}

TEST_F(StaffStream, ChordsWalkAsOneObjectAndSpanEndsTakeTheirStartX)
{
  b.Record("vrte", 24, 100)
      .Record("stem", 28, 100, {3, 0, 8})
      .Record("not~", 18, 100)
      .Record("beam", 24, 100)
      .Record("cres", 22, 300, {7, 0})
      .Record("cre^", 16, 0)
      .Record("clef", 18, 400);
  uint8_t* staff = Staff();
  // The '^' record: x offset 50 from its start, start identifier 7.
  kv::StoreI16LE(staff, 44 + 18 + 94 + 22 + 8, 50);
  kv::StoreI16LE(staff, 44 + 18 + 94 + 22 + 10, 7);
  // A chord's length takes in its stem, note and beam records: 24 + 28 + 18 + 24 = 94. "cres"
  // therefore starts at 18 + 94 and "cre^" 22 bytes later.
  EXPECT_EQ(GetStaffObjectLength(score, 0, 18), 94);
  FirstObject(score, 0);
  EXPECT_EQ(GetObjectType(NextObject(score, 0)), kKindVrte);
  EXPECT_EQ(GetObjectType(NextObject(score, 0)), kKindCres);
  // A span's end stores its distance from the start it names by identifier: 300 + 50 = 350.
  EXPECT_EQ(GetStaffObjectX(score, 0, 18 + 94 + 22), 350);
  EXPECT_EQ(GetStaffObjectX(score, 0, 18 + 24 + 28), -1);  // "not~" has no x
  // The point includes the staff's left edge. A point 5 beyond the chord at 100 finds it; one 25
  // beyond does not and gives 0, the offset of "sbeg", which is no chord.
  EXPECT_EQ(FindChordAtX(score, 0, POINT16{int16_t(Head().Rect().left + 105), 0}), 18);
  EXPECT_EQ(FindChordAtX(score, 0, POINT16{int16_t(Head().Rect().left + 125), 0}), 0);
  EXPECT_EQ(FindChordOfStem(score, 0, 42), 18);
  EXPECT_EQ(FindChordOfStem(score, 0, 70), -1);
  // Besides returning the chord's offset, this leaves the cursor on the stem at 42 (18 + 24) and
  // the note at 70 (42 + 28).
  EXPECT_EQ(FindObjectSpanOffsets(score, 0, 18, 42, 70), 18);
  EXPECT_EQ(GetCurrentStemOffset(score, 0), 42);
  EXPECT_EQ(CursorOf(score, 0).Position(GetStaffIndex(score, 0)).Note(), 70);
}

TEST_F(StaffStream, RecordAtXHonoursThePartTolerance)
{
  b.Record("clef", 18, 100);
  // Without the tolerance the clef at 100 lies before 110 and is passed over. With the flag below,
  // being 10 to the left still counts as a hit.
  EXPECT_EQ(GetStaffRecordAtX(score, 0, 110), Staff() + 44 + 36);  // the "send"
  CursorBlock(score, 0, kLevelPart)[3] |= 8;                       // tolerance: a quarter of the staff height
  EXPECT_EQ(GetStaffRecordAtX(score, 0, 110), Staff() + 44 + 18);
  EXPECT_EQ(GetStaffRecordAtX(score, 0, 9000), nullptr);
  EXPECT_EQ(GetCurrentObjectOffset(score, 0), 36);  // left on "send"
}

TEST(CurrentScore, ScopedGuardRestoresThePreviousHeader)
{
  auto a = AllocScoreHeader();
  auto b = AllocScoreHeader();
  {
    ScopedCurrentScore outer(a.get());
    {
      ScopedCurrentScore inner(b.get());
      EXPECT_EQ(CurScoreGet(), b.get());
    }
    EXPECT_EQ(CurScoreGet(), a.get());
  }
  // Holds only if no header was current when the test began, since the outer guard puts back
  // whatever it found.
  EXPECT_EQ(CurScoreGet(), nullptr);
}

}  // namespace
