// Beam and tuplet records: insertion and removal with the positions of all
// four cursor rows, tuplets made in a rectangle and removed at a point, the
// edit sync switch and the solver helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "score/beam_tuplet_records.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"
#include "support/recording_score_hooks.h"
#include "support/score_builder.h"
#include "support/stream_dump.h"

namespace {

using kvtest::ScoreBuilder;

struct RecordingEditServices : ScoreEditServices {
  int SetMidiSyncEnabled(int on) override
  {
    syncCalls.push_back(on);
    return 0;
  }
  int32_t GetMirrorEventTime(ScoreBuffer*, int, int, uint16_t identifier) override
  {
    return identifier == 77 ? 3840 : -1;
  }
  int SolveMeasure(ScoreBuffer*, int, int offset) override
  {
    solved.push_back(offset);
    return 1;
  }
  std::vector<int> syncCalls;
  std::vector<int> solved;
};

// One staff, 100 high at page (150, 100). Offsets:
//   sbeg 0, vrte 18, stem 42, not~ 70, vrte 88, stem 112, not~ 140,
//   grcn 158, stem 182, not~ 210, vrte 228, stem 252, not~ 280,
//   barl 298, vrte 330, stem 354, not~ 382, send 400.
class BeamTuplet : public ::testing::Test {
 protected:
  static constexpr int kSend = 400;

  BeamTuplet()
  {
    b.Part().Page().System().Staff(Rect16{150, 100, 2400, 200});
    for (int x : {100, 200, 250, 300}) {
      b.Record(x == 250 ? "grcn" : "vrte", 24, x, {1})
          .Record("stem", 28, x + 10, {4, 0, uint8_t(0x08 | 1 << 4)})
          .Record("not~", 18, 0);
    }
    b.Record("barl", 32, 500, {}).Record("vrte", 24, 600, {1}).Record("stem", 28, 610, {4, 0, 1 << 4});
    b.Record("not~", 18, 0);
    session = std::make_unique<ScoreSessionCore>(b.Header(), b.Score());
    current = std::make_unique<ScopedCurrentScore>(b.Header());
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(GoToPosition(b.Score(), row, 0, 0, 0, 0, 0, false));
    for (int off : {70, 140, 210, 280, 382}) NoteRecordView(Stream() + off).SetStep(uint8_t(130 + off % 7));
    services = std::make_unique<ScopedScoreEditServices>(recorder);
  }

  ScoreBuffer* Score() const { return b.Score(); }
  uint8_t* Block() const { return CursorBlock(Score(), 0, kLevelStaff); }
  uint8_t* Stream() const { return StaffHeadView(Block()).Stream(); }
  std::vector<uint8_t> StreamBytes() const
  {
    return std::vector<uint8_t>(Stream(), Stream() + StaffHeadView(Block()).Used());
  }
  ObjectPositionView Pos(int row) const { return CursorOf(Score(), row).Position(0); }
  // Positions on the staff for each row.
  void PlaceRows()
  {
    Pos(0).SetRecord(112);
    Pos(1).SetRecord(330);
    Pos(2).SetObject(18);
    Pos(2).SetStem(42);
    Pos(2).SetNote(70);
    Pos(2).SetRecord(70);
    Pos(3).SetPrevRecord(382);
    Pos(3).SetRecord(kSend);
  }
  std::vector<int> RowOffsets() const
  {
    return {Pos(0).Record(), Pos(1).Record(), Pos(2).Object(),     Pos(2).Stem(),
            Pos(2).Note(),   Pos(2).Record(), Pos(3).PrevRecord(), Pos(3).Record()};
  }

  ScoreBuilder b;
  RecordingEditServices recorder;
  std::unique_ptr<ScoreSessionCore> session;
  std::unique_ptr<ScopedCurrentScore> current;
  std::unique_ptr<ScopedScoreEditServices> services;
};

TEST_F(BeamTuplet, InsertAndRemoveShiftEveryRowBehindTheRecord)
{
  PlaceRows();
  const std::vector<uint8_t> before = StreamBytes();
  struct Case {
    int kind;
    int length;
    bool beamed;
  } cases[] = {
      {kKindBeam, 24, true}, {kKindBeamCont, 12, true}, {kKindTupl, 30, false}, {kKindTuplCont, 16, false}};
  for (const Case& c : cases) {
    ASSERT_EQ(InsertBeamOrTupletRecord(Score(), 0, 42, c.kind, 5, 3, 1, 4), 70) << c.kind;
    const int n = c.length;
    EXPECT_EQ(RowOffsets(), (std::vector<int>{112 + n, 330 + n, 18, 42, 70 + n, 70 + n, 382 + n, kSend + n}))
        << c.kind;
    EXPECT_EQ(StaffHeadView(Block()).Last(), kSend + n);
    EXPECT_EQ(GetObjectType(Stream() + 70), c.kind);
    EXPECT_EQ(GetBeamOrTupletId(Block(), 70, c.kind), 5);
    EXPECT_EQ((Stream()[42 + ConstStemRecordView::kFlags] & ConstStemRecordView::kBeamed) != 0, c.beamed);
    ASSERT_EQ(RemoveBeamOrTupletRecord(Score(), 0, 42, 70), 1) << c.kind;
    EXPECT_EQ(RowOffsets(), (std::vector<int>{112, 330, 18, 42, 70, 70, 382, kSend})) << c.kind;
    EXPECT_EQ(StreamBytes(), before) << c.kind;
  }
}

// A row put back by its guard, or an offset kept across an edit, lands on
// the record it named, not on the bytes now at its old offset.
TEST_F(BeamTuplet, GuardsAndFollowedOffsetsMoveWithTheRecords)
{
  PlaceRows();
  {
    RowPositionGuard guard(Score(), 1);
    const FollowedOffsets followed(Score(), 0, {18, 112, 330, -1});
    ASSERT_EQ(InsertBeamOrTupletRecord(Score(), 0, 42, kKindBeam, 5, 3, 0, 3), 70);
    EXPECT_EQ(followed[0], 18);
    EXPECT_EQ(followed[1], 112 + 24);
    EXPECT_EQ(followed[2], 330 + 24);
    EXPECT_EQ(followed[3], -1);
    Pos(1).SetRecord(18);  // the row wanders off; the guard brings it back
  }
  EXPECT_EQ(Pos(1).Record(), 330 + 24);
  {
    RowPositionGuard guard(Score(), 1);
    const FollowedOffsets followed(Score(), 0, {80, 112 + 24});
    ASSERT_EQ(RemoveBeamOrTupletRecord(Score(), 0, 42, 70), 1);
    EXPECT_EQ(followed[0], 70);  // inside the removed record: where the next one now stands
    EXPECT_EQ(followed[1], 112);
  }
  EXPECT_EQ(Pos(1).Record(), 330);
}

TEST_F(BeamTuplet, BeamRecordFieldsAndBoxAtTheStemsEnd)
{
  ASSERT_EQ(InsertBeamOrTupletRecord(Score(), 0, 42, kKindBeam, 9, 3, 0, 5), 70);
  ConstGroupHeadRecordView beam(Stream() + 70);
  EXPECT_EQ(beam.Id(), 9);
  EXPECT_EQ(beam.Count(), 3);
  EXPECT_EQ(Stream()[70 + ConstGroupHeadRecordView::kBeamClass] & 0x0f, 2);
  // The stem's box {110, 0, 130, 100} of an up stem: 50 wider, its top quarter.
  EXPECT_EQ(beam.Rect(), (Rect16{110, 0, 180, 25}));
}

TEST_F(BeamTuplet, RefusedRecordsChangeNothing)
{
  const std::vector<uint8_t> before = StreamBytes();
  EXPECT_EQ(InsertBeamOrTupletRecord(Score(), 0, 18, kKindBeam, 1, 1, 0, 3), -1);  // a chord, not a stem
  EXPECT_EQ(InsertBeamOrTupletRecord(Score(), 0, 42, kKindClef, 1, 1, 0, 3), -1);
  EXPECT_EQ(InsertBeamOrTupletRecord(Score(), 0, 43, kKindBeam, 1, 1, 0, 3), -1);
  EXPECT_EQ(RemoveBeamOrTupletRecord(Score(), 0, 42, 70), 0);  // a note
  SetBeamOrTupletFields(Block(), 42, kKindBeam, 7, 2, 1, 5);   // a stem: no group fields
  EXPECT_EQ(StreamBytes(), before);
}

TEST_F(BeamTuplet, RowsFollowThroughBlockGrowth)
{
  PlaceRows();
  const int blockSize = StaffHeadView(Block()).Size();
  for (int i = 0; i < 80; ++i)
    ASSERT_EQ(InsertBeamOrTupletRecord(Score(), 0, 42, kKindBeamCont, 1, 81, i + 1, 0), 70);
  EXPECT_GT(StaffHeadView(Block()).Size(), blockSize);
  EXPECT_EQ(Pos(3).Record(), StaffHeadView(Block()).Last());
  EXPECT_EQ(Pos(1).Record(), 330 + 80 * 12);
  EXPECT_EQ(GetObjectType(Stream() + Pos(0).Record()), kKindStem);
}

TEST_F(BeamTuplet, TupletOverThreeChordsLeavesTheGraceChordOut)
{
  const std::vector<uint8_t> before = StreamBytes();
  // Staff x 105..320 meets the stems at 110, 210, 310 and the grace stem at 260.
  RECT rect{150 + 320, 100 + 10, 150 + 105, 100 + 90};
  const int head = InsertTupletInRect(session.get(), rect, 3, 2);
  ASSERT_EQ(head, 70);
  EXPECT_EQ(recorder.solved, (std::vector<int>{70}));
  std::vector<GroupMember> members;
  const int id = GetBeamOrTupletId(Block(), 70, kKindTupl);
  ASSERT_EQ(CollectGroupMembers(Block(), 0, kKindTupl, id, members, 10), 3);
  EXPECT_EQ(members, (std::vector<GroupMember>{{42, 70}, {142, 170}, {298, 326}}));
  ConstGroupHeadRecordView tupl(Stream() + 70);
  EXPECT_EQ(tupl.Count(), 3);
  EXPECT_EQ(tupl.Actual(), 3);
  EXPECT_EQ(tupl.Normal(), 2);
  EXPECT_EQ(tupl.Rect(), (Rect16{105, 10, 320, 90}));
  for (int k : {1, 2}) {
    ConstGroupContRecordView cont(Stream() + members[size_t(k)].second);
    EXPECT_EQ(cont.Id(), id);
    EXPECT_EQ(cont.Count(), 3);
    EXPECT_EQ(cont.Index(), k);
    EXPECT_EQ(cont.Actual(), 3);
    EXPECT_EQ(cont.Normal(), 2);
  }
  EXPECT_EQ(
      kvtest::StreamTags(Block()),
      "sbeg vrte stem tupl not~ vrte stem tup~ not~ grcn stem not~ vrte stem tup~ not~ barl vrte stem not~ "
      "send");

  // A rectangle over two of the three stems would cut the tuplet.
  const std::vector<uint8_t> withTuplet = StreamBytes();
  EXPECT_EQ(InsertTupletInRect(session.get(), RECT{150 + 105, 110, 150 + 240, 190}, 2, 3), -1);
  EXPECT_EQ(StreamBytes(), withTuplet);
  // Nothing to take.
  EXPECT_EQ(InsertTupletInRect(session.get(), RECT{150 + 700, 110, 150 + 800, 190}, 3, 2), -1);

  // Removed at a point inside its rectangle: the stream is as before.
  EXPECT_EQ(RemoveTupletAtPoint(session.get(), POINT16{150 + 200, 150}), 42);
  EXPECT_EQ(StreamBytes(), before);
  EXPECT_EQ(RemoveTupletAtPoint(session.get(), POINT16{150 + 200, 150}), -1);
}

TEST(TupletInRect, TakesTheFirstStemOfEachChordThatMeetsTheRectangle)
{
  // Two chords of two voices: upper stems in staff y 0..40, lower in 60..100.
  ScoreBuilder b;
  b.Part().Page().System().Staff(Rect16{150, 100, 2400, 200});
  for (int x : {100, 200}) {
    b.Record("vrte", 24, x, {2})
        .Record("stem", 28, x + 10, {4, 0, uint8_t(0x08 | 1 << 4)})
        .Record("not~", 18, 0)
        .Record("stem", 28, x + 10, {4, 0, uint8_t(0x04 | 1 << 4)})
        .Record("not~", 18, 0);
  }
  ScoreSessionCore session(b.Header(), b.Score());
  ScopedCurrentScore current(b.Header());
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  uint8_t* stream = StaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).Stream();
  // Offsets: vrte 18, stems 42 and 88; vrte 134, stems 158 and 204.
  auto box = [&](int off, int16_t x, int16_t top) {
    RecordHeadView(stream + off).SetRect(Rect16{x, top, int16_t(x + 20), int16_t(top + 40)});
  };
  box(42, 110, 0);
  box(88, 110, 60);
  box(158, 210, 0);
  box(204, 210, 60);
  const std::string lowerTaken = "sbeg vrte stem not~ stem tupl not~ vrte stem not~ stem tup~ not~ send";
  const std::string upperTaken = "sbeg vrte stem tupl not~ stem not~ vrte stem tup~ not~ stem not~ send";
  // Over both voices: the lower stems are voice 1, the upper voice 0.
  const RECT both{150 + 100, 100, 150 + 240, 100 + 100};
  for (int off : {88, 204}) stream[off + ConstStemRecordView::kVoice] = 1;
  struct Case {
    RECT rect;
    int voice;
    int head;
    std::string tags;
  } cases[] = {
      {RECT{150 + 100, 100 + 70, 150 + 240, 100 + 90}, -1, 88 + 28, lowerTaken},
      {both, -1, 42 + 28, upperTaken},
      {both, 1, 88 + 28, lowerTaken},
      {both, 0, 42 + 28, upperTaken},
      {both, 2, -1, "sbeg vrte stem not~ stem not~ vrte stem not~ stem not~ send"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(InsertTupletInRect(&session, c.rect, 3, 2, c.voice), c.head) << c.voice;
    EXPECT_EQ(kvtest::StreamTags(CursorBlock(b.Score(), 0, kLevelStaff)), c.tags) << c.voice;
    if (c.head >= 0) {
      ASSERT_GE(RemoveTupletAtPoint(&session, POINT16{int16_t(150 + 150), int16_t(100 + 80)}), 0);
      stream = StaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).Stream();
    }
  }
}

TEST_F(BeamTuplet, TupletStopsAtTheFirstBarlineAfterItsFirstStem)
{
  RECT rect{150 + 105, 110, 150 + 700, 190};
  ASSERT_EQ(InsertTupletInRect(session.get(), rect, 3, 2), 70);
  EXPECT_EQ(ConstGroupHeadRecordView(Stream() + 70).Count(), 3);
}

TEST_F(BeamTuplet, NestedSyncSwitchRestoresTheStateAndSuspendsTheSolver)
{
  ASSERT_FALSE(IsScoreMidiSyncSuspended());
  const int outer = EnableScoreMidiSync(0);
  EXPECT_EQ(outer, 1);
  const int inner = EnableScoreMidiSync(0);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(InsertTupletInRect(session.get(), RECT{150 + 105, 110, 150 + 320, 190}, 3, 2), 70);
  EXPECT_TRUE(recorder.solved.empty());
  EnableScoreMidiSync(inner);
  EXPECT_TRUE(IsScoreMidiSyncSuspended());  // the inner restore keeps it off
  EnableScoreMidiSync(outer);
  EXPECT_FALSE(IsScoreMidiSyncSuspended());
  EXPECT_EQ(recorder.syncCalls, (std::vector<int>{0, 0, 0, 1}));
}

TEST_F(BeamTuplet, PitchAnchorAndObjectTime)
{
  ASSERT_EQ(InsertBeamOrTupletRecord(Score(), 0, 112, kKindBeamCont, 1, 2, 1, 0), 140);
  // Stem 112 (up) now carries a "bea~" and one head.
  NoteRecordView(Stream() + 152).SetStep(133);
  EXPECT_EQ(StemPitchAnchor(Block(), 112), 133);
  Stream()[112 + ConstStemRecordView::kFlags] = 0x04 | 1 << 4;  // down
  EXPECT_EQ(StemPitchAnchor(Block(), 112), 133);
  Stream()[112 + ConstStemRecordView::kFlags] = 0x08;  // a rest, up
  EXPECT_EQ(StemPitchAnchor(Block(), 112), 32767);
  Stream()[112 + ConstStemRecordView::kFlags] = 0x04;
  EXPECT_EQ(StemPitchAnchor(Block(), 112), -32767);
  EXPECT_EQ(StemPitchAnchor(Block(), 18), 127);

  uint8_t chordRecord[24] = {'v', 'r', 't', 'e', 24};
  chordRecord[ConstChordRecordView::kOnset] = 96;
  EXPECT_EQ(GetObjectTime(Score(), chordRecord, 0, 0, 1000), 1096);
  uint8_t barline[32] = {'b', 'a', 'r', 'l', 32};
  barline[ConstBarlineRecordView::kMirrorId] = 77;
  EXPECT_EQ(GetObjectTime(Score(), barline, 0, 0, 1000), 3840);
  uint8_t clef[18] = {'c', 'l', 'e', 'f', 18};
  EXPECT_EQ(GetObjectTime(Score(), clef, 0, 0, 1000), -1);
}

// Two beam groups of three eighths in one measure, solved for real: making a
// triplet of either group keeps every beam record of the measure and times
// that group's chords at two thirds of an eighth.
TEST(TupletInRect, BeamGroupsOfTheMeasureKeepTheirBeams)
{
  for (int group : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "triplet of group " << group);
    kvtest::RecordingScoreMidiFacade mirror;
    ScoreBuilder b;
    b.Part().Page().System().Staff(Rect16{150, 100, 2400, 200});
    b.Record("tmsg", 24, 50, {0, 0, 3, 4});
    for (int i = 0; i < 6; ++i) {
      const int x = 100 + 100 * i;
      // Beam levels: high nibble to the left, low nibble to the right.
      const uint8_t levels = i % 3 == 0 ? 0x01 : i % 3 == 2 ? 0x10 : 0x11;
      b.Record("vrte", 24, x, {1}).Record("stem", 28, x + 10, {5, 0, uint8_t(0x02 | 0x08 | 1 << 4), 0, levels});
      b.Record(i % 3 ? "bea~" : "beam", i % 3 ? 12 : 24, x + 10).Record("not~", 18, 0);
    }
    ScoreSessionCore session(b.Header(), b.Score());
    ScopedCurrentScore current(b.Header());
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    StaffRecords records = StaffRecords::OfRow(b.Score(), 0);
    std::vector<int> chords;
    int index = 0;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const int kind = records.KindAt(off);
      if (kind == kKindVrte)
        chords.push_back(off);
      if (kind == kKindBeam || kind == kKindBeamCont)
        SetBeamOrTupletFields(records.Block(), off, kind, 10 + int(chords.size() - 1) / 3, 3, index++ % 3, 3);
      if (kind == kKindNote)
        NoteRecordView(records.At(off)).SetStep(uint8_t(130 + off % 5));
    }
    const std::string beams = "beam not~ vrte stem bea~ not~ vrte stem bea~ not~ ";
    const std::string plainGroup = "vrte stem " + beams;
    const std::string tripletGroup = "vrte stem tupl beam not~ vrte stem tup~ bea~ not~ vrte stem tup~ bea~ not~ ";
    // Solved once as it stands: the beams stay and the chords are an eighth apart.
    ASSERT_EQ(SolveMeasureAt(b.Score(), 0, chords[0]), 1);
    records = StaffRecords::OfRow(b.Score(), 0);
    ASSERT_EQ(kvtest::StreamTags(records.Block()), "sbeg tmsg " + plainGroup + plainGroup + "send");
    auto onsets = [&] {
      std::vector<int64_t> out;
      const StaffRecords r = StaffRecords::OfRow(b.Score(), 0);
      for (int off = 0; off >= 0; off = r.Next(off))
        if (r.KindAt(off) == kKindVrte)
          out.push_back(ConstChordRecordView(r.At(off)).Onset());
      return out;
    };
    const std::vector<int64_t> plain = onsets();
    ASSERT_EQ(plain.size(), 6u);
    const int64_t eighth = plain[1] - plain[0];
    ASSERT_GT(eighth, 0);

    // A rectangle over the stems of the group only.
    const int left = 105 + 300 * group;
    ASSERT_GE(InsertTupletInRect(&session, RECT{150 + left, 110, 150 + left + 230, 190}, 3, 2), 0);
    records = StaffRecords::OfRow(b.Score(), 0);
    EXPECT_EQ(kvtest::StreamTags(records.Block()), "sbeg tmsg " + (group ? plainGroup : tripletGroup) +
                                                       (group ? tripletGroup : plainGroup) + "send");
    std::vector<int> ids;
    for (int off = 0; off >= 0; off = records.Next(off))
      if (records.KindAt(off) == kKindBeam || records.KindAt(off) == kKindBeamCont)
        ids.push_back(GroupIdOf(records.At(off)));
    EXPECT_EQ(ids, (std::vector<int>{10, 10, 10, 11, 11, 11}));
    std::vector<int64_t> want{plain[0]};
    for (int i = 1; i < 6; ++i) want.push_back(want.back() + ((i - 1) / 3 == group ? eighth * 2 / 3 : eighth));
    EXPECT_EQ(onsets(), want);
  }
}

// A solve may take beam records out of the measure or add missing ones
// before the tuplet: making and removing it still name its records where
// they stand afterwards.
TEST(TupletInRect, ResultsFollowBeamRecordsTheSolveMoves)
{
  kvtest::RecordingScoreMidiFacade mirror;
  ScoreBuilder b;
  b.Part().Page().System().Staff(Rect16{150, 100, 2400, 200});
  // Two beamed eighths whose beam levels are 0, then three quarters.
  for (int i = 0; i < 5; ++i) {
    const int x = 100 + 100 * i;
    if (i < 2) {
      b.Record("vrte", 24, x, {1}).Record("stem", 28, x + 10, {5, 0, uint8_t(0x02 | 0x04 | 1 << 4)});
      b.Record(i ? "bea~" : "beam", i ? 12 : 24, x + 10);
    } else {
      b.Record("vrte", 24, x, {1}).Record("stem", 28, x + 10, {4, 0, uint8_t(0x08 | 1 << 4)});
    }
    b.Record("not~", 18, 0);
  }
  ScoreSessionCore session(b.Header(), b.Score());
  ScopedCurrentScore current(b.Header());
  ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
  StaffRecords records = StaffRecords::OfRow(b.Score(), 0);
  std::vector<int> stems;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (kind == kKindStem)
      stems.push_back(off);
    if (kind == kKindBeam || kind == kKindBeamCont)
      SetBeamOrTupletFields(records.Block(), off, kind, 4, 2, stems.size() == 1 ? 0 : 1, 3);
    if (kind == kKindNote)
      NoteRecordView(records.At(off)).SetStep(130);
  }
  auto tags = [&] { return kvtest::StreamTags(CursorBlock(b.Score(), 0, kLevelStaff)); };
  auto stemOffsets = [&] {
    std::vector<int> out;
    const StaffRecords r = StaffRecords::OfRow(b.Score(), 0);
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindStem)
        out.push_back(off);
    return out;
  };

  // The solve takes the eighths' beam records out.
  const int head = InsertTupletInRect(&session, RECT{150 + 305, 110, 150 + 535, 190}, 3, 2);
  ASSERT_EQ(tags(),
            "sbeg vrte stem not~ vrte stem not~ vrte stem tupl not~ vrte stem tup~ not~ "
            "vrte stem tup~ not~ send");
  EXPECT_EQ(head, stemOffsets()[2] + 28);

  // Beamed again with levels that link them but no records: the solve after
  // the removal gives them back.
  uint8_t* stream = StaffHeadView(CursorBlock(b.Score(), 0, kLevelStaff)).Stream();
  const uint8_t levels[] = {0x01, 0x10};
  for (int i = 0; i < 2; ++i) {
    uint8_t* stem = stream + stemOffsets()[size_t(i)];
    stem[ConstStemRecordView::kFlags] = uint8_t(0x02 | 0x04 | 1 << 4);
    stem[20] = levels[i];
  }
  const int stem = RemoveTupletAtPoint(&session, POINT16{150 + 400, 150});
  ASSERT_EQ(tags(),
            "sbeg vrte stem beam not~ vrte stem bea~ not~ vrte stem not~ vrte stem not~ vrte stem not~ send");
  EXPECT_EQ(stem, stemOffsets()[2]);
}

}  // namespace
