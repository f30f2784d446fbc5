/*
 * Checks the cursor object that walks, inserts, reads and deletes records in a staff's byte
 * stream. The fixture supplies a session and a staff with an opening "sbeg" and a closing "send"
 * record of 18 bytes, so the first record added in between lands at offset 18. The cases build a
 * stream, place a CScoreObj by row and offset, then compare its answers with the raw bytes and the
 * tag string. Detached records, which live outside a staff, and the session's group id counter
 * come at the end.
 */
#include "score/score_obj.h"

#include <gtest/gtest.h>

#include "platform/core/bytes.h"
#include "score/objects/object_fixture.h"

namespace {

using kvtest::ObjectFixture;

constexpr uint32_t kClef = kv::FourCC("clef");
constexpr uint32_t kBarl = kv::FourCC("barl");

class ScoreObjTest : public ObjectFixture {};

TEST_F(ScoreObjTest, WalkOverABareStaffEndsOnTheClosingRecord)
{
  CScoreObj obj(session.get(), 0, -1);
  EXPECT_EQ(obj.Next(), 0);
  EXPECT_EQ(obj.Next(), 18);
  EXPECT_EQ(obj.Next(), -1);
  obj.SetOffset(0);
  EXPECT_EQ(obj.NextOfType(0), 18);
  EXPECT_EQ(obj.NextOfType(0), -1);
  // Unbound, a bad row, or a row above staff level: no record.
  EXPECT_EQ(CScoreObj().GetData(), nullptr);
  EXPECT_EQ(CScoreObj(session.get(), 4, 0).GetData(), nullptr);
  ASSERT_EQ(SeekSystem(Score(), 2, 0), 0);
  EXPECT_EQ(CScoreObj(session.get(), 2, 0).GetData(), nullptr);
  // An offset beyond the stream is no record either.
  EXPECT_EQ(CScoreObj(session.get(), 0, 36).GetData(), nullptr);
}

TEST_F(ScoreObjTest, InsertAtAPointCentresABoxOnIt)
{
  CScoreObj obj(session.get(), 0, -1);
  RECT point = PageRect(0, 300, 20, 300, 20);
  int offset = obj.InsertAt(point, kClef, 18);
  ASSERT_EQ(offset, 18);
  EXPECT_EQ(Tags(0), "sbeg clef send");
  uint8_t* r = Record(0, offset);
  // The empty rectangle at (300, 20) becomes a box reaching ten units out on each side. Byte 6
  // holds the anchor 10, and left 290 plus 10 gives back x 300.
  EXPECT_EQ(Rect16::Load(r + 8), (Rect16{290, 10, 310, 30}));
  EXPECT_EQ(kv::LoadI16LE(r, 6), 10);
  EXPECT_EQ(GetRecordXInStaff(Staff(0), offset), 300);
  EXPECT_EQ(obj.GetCursorOffset(), 18);
  // A real box is kept as given, anchor 0, and the stream stays in x order.
  CScoreObj bar(session.get(), 0, -1);
  // Left edge 100 lies before the clef at 300, so the barline takes offset 18 and pushes the clef
  // to 50.
  EXPECT_EQ(bar.InsertAt(PageRect(0, 100, 0, 104, 40), kBarl, 32), 18);
  EXPECT_EQ(Tags(0), "sbeg barl clef send");
  EXPECT_EQ(kv::LoadI16LE(Record(0, 18), 6), 0);
  // Without a staff nothing happens.
  CScoreObj unbound;
  EXPECT_EQ(unbound.InsertAt(point, kClef, 18), -1);
}

TEST_F(ScoreObjTest, RecordAccessRefusesOtherKindsAndContinuations)
{
  builder.Record("text", 22, 100).Record("not~", 18, 200);
  CScoreObj text(session.get(), 0, 18);
  EXPECT_EQ(text.GetTyped(kv::FourCC("text"), 20), nullptr);
  EXPECT_NE(text.GetTyped(kv::FourCC("text"), 22), nullptr);
  EXPECT_EQ(text.GetTyped(kClef, 22), nullptr);
  CScoreObj note(session.get(), 0, 40);
  RECT r{1, 2, 3, 4};
  EXPECT_EQ(note.SetRect(r, 5), 0);
  EXPECT_EQ(note.GetRect(r), 0);
  // FindAtPoint skips the continuation although its bytes hold a box there.
  CScoreObj finder(session.get(), 0, -1);
  EXPECT_EQ(finder.FindAtPoint(205, 10, 0), -1);
  EXPECT_EQ(finder.FindAtPoint(105, 10, 0), 18);
  EXPECT_EQ(finder.FindAtPoint(120, 40, 0), 18);  // edges inclusive
}

TEST_F(ScoreObjTest, SetMarkReadsSetsClearsAndTogglesTheHighlightBit)
{
  builder.Record("clef", 18, 100);
  CScoreObj obj(session.get(), 0, 18);
  struct Case {
    int mode;
    int before;
    uint8_t after;
  };
  // The cases share one record, so each later one starts from the bit the previous one left. The
  // result is the state before the call; mode -1 just reads and 2 toggles.
  for (Case c : {Case{1, 0, 2}, Case{-1, 1, 2}, Case{2, 1, 0}, Case{2, 0, 2}, Case{7, 1, 2}, Case{0, 1, 0}}) {
    EXPECT_EQ(obj.SetMark(c.mode), c.before) << c.mode;
    EXPECT_EQ(Record(0, 18)[5], c.after) << c.mode;
  }
  EXPECT_EQ(CScoreObj().SetMark(1), -1);
}

TEST_F(ScoreObjTest, DeleteRecordRemovesBytesButNeverTheFrameRecords)
{
  builder.Record("clef", 18, 100).Record("barl", 32, 200);
  int16_t freeBefore = StaffHeadView(Staff(0)).Free();
  CScoreObj clef(session.get(), 0, 18);
  EXPECT_EQ(clef.Delete(), 1);
  EXPECT_EQ(clef.Offset(), -1);
  EXPECT_EQ(Tags(0), "sbeg barl send");
  StaffHeadView head(Staff(0));
  // Two frame records of 18 plus the 32-byte barline make 68 used bytes, and the closing record
  // now starts at 50.
  EXPECT_EQ(head.Used(), 36 + 32);
  EXPECT_EQ(head.Last(), 18 + 32);
  EXPECT_EQ(head.Free(), freeBefore + 18);
  EXPECT_EQ(Record(0, 68)[0], 0);  // the freed tail is zero
  std::vector<uint8_t> before = StaffBytes(0);
  // Offset 0 is the opening record and 50 the closing one; both stay, and so does the 32-byte
  // barline when 33 is passed.
  EXPECT_EQ(CScoreObj(session.get(), 0, 0).Delete(), 0);
  EXPECT_EQ(CScoreObj(session.get(), 0, 50).Delete(), 0);
  EXPECT_EQ(CScoreObj(session.get(), 0, 18).DeleteRecord(33), 0);
  EXPECT_EQ(StaffBytes(0), before);
}

TEST_F(ScoreObjTest, SearchesBackwardsFindTheLastMatchBeforeAnOffset)
{
  builder.Record("vrte", 24, 50).Record("clef", 18, 60).Record("grcn", 24, 70).Record("clef", 18, 80);
  CScoreObj obj(session.get(), 0, 18 + 24 + 18 + 24);
  // The search also accepts a "grcn" record, here at 60, and leaves the cursor at 84, whereas
  // FindPrevBefore moves it to the match.
  EXPECT_EQ(obj.FindPrevVrte(), 18 + 24 + 18);
  EXPECT_EQ(obj.Offset(), 18 + 24 + 18 + 24);
  EXPECT_EQ(obj.FindPrevBefore(84, kClef), 42);
  EXPECT_EQ(obj.Offset(), 42);
  EXPECT_EQ(obj.FindPrevBefore(42, kClef), -1);
}

TEST_F(ScoreObjTest, DetachedRecordsAreOwnedOrBorrowed)
{
  CScoreObj obj;
  ASSERT_EQ(obj.CreateDetached(kClef, 18), 1);
  EXPECT_TRUE(obj.IsDetached());
  EXPECT_NE(obj.GetTyped(kClef, 18), nullptr);
  CScoreObj copy(obj);
  EXPECT_EQ(copy.GetData(), obj.GetData());
  EXPECT_EQ(obj.CreateDetached(kClef, 0), 0);
  EXPECT_FALSE(obj.IsDetached());
  uint8_t buffer[18] = {'c', 'l', 'e', 'f', 18};
  ASSERT_EQ(obj.AttachDetached(buffer), 1);
  EXPECT_EQ(obj.GetData(), buffer);
  // The buffer belongs to the caller, so Delete must leave its bytes alone.
  EXPECT_EQ(obj.Delete(), 1);
  EXPECT_EQ(buffer[0], 'c');
  // A length byte beyond the buffer makes no record.
  buffer[4] = 40;
  obj.AttachDetached(buffer);
  EXPECT_TRUE(obj.GetRecordBytes().empty());
}

TEST(ScoreSession, GroupIdsStartAtOneAndNeverComeOutZero)
{
  ScoreSessionCore session;
  EXPECT_EQ(session.TakeGroupId(), 1);
  EXPECT_EQ(session.TakeGroupId(), 2);
  // The counter wraps from 0xFFFF to 1, stepping over 0.
  session.m_nNextGroupId = 0xFFFF;
  EXPECT_EQ(session.TakeGroupId(), 0xFFFF);
  EXPECT_EQ(session.TakeGroupId(), 1);
}

}  // namespace
