#include <gtest/gtest.h>

#include "midi_ui/tempo/tempo_buffer.h"
#include "midi_ui/tempo/tempo_walk.h"
#include "score/cursors.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "tempo_test_support.h"

namespace {

using namespace tempotest;

struct Row {
  int measure;
  uint32_t offset;
  int value;
  int flags;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r)
{
  return os << "(" << r.measure << ":" << r.offset << " " << r.value << " f" << r.flags << ")";
}
std::vector<Row> Rows(const CGrCtTempoBuffer& list)
{
  std::vector<Row> out;
  for (const TEMPOENTRY& e : list.Entries()) out.push_back({e.nMeasure, e.dX, e.nValue, e.bFlags});
  return out;
}

class TempoStaffWalkTest : public TempoSessionTest {
 protected:
  /// Measures 1 to 4 in one system: a tempo word and a metronome mark in
  /// measure 1, cut time from measure 2, a tempo word in measure 3, common
  /// time again after the negative barline of measure 4; measure 5 in a
  /// second system with another tempo word.
  void BuildMarkedScore()
  {
    b.Part().Page().System().Staff();
    firstStaff = b.LastStaff();
    Add(b, "barl", 32, 100, Bar(1, 1, 4 * kQuarter, kCommonTime));  // x 110
    b.Record("temp", 18, 100, {4});                                 // 120 at x 110: (1, 0)
    Add(b, "vrte", 24, 300, Chord(2 * kQuarter));                   // x 310
    Add(b, "temk", 20, 400, Mark(3, 45));                           // half = 45: 90 at x 410
    Add(b, "barl", 32, 500, Bar(2, 2, 4 * kQuarter, kCommonTime));  // x 510
    b.Record("tmsg", 20, 520, {0, 0, 2, 2});
    Add(b, "barl", 32, 700, Bar(3, 3, 2 * kQuarter, kCutTime));   // x 710
    b.Record("temp", 18, 800, {4});                               // x 810
    Add(b, "barl", 32, 900, Bar(4, -4, 2 * kQuarter, kCutTime));  // x 910
    b.Record("tmsg", 20, 920, {0, 0, 4, 4});
    b.System().Staff();
    secondStaff = b.LastStaff();
    Add(b, "barl", 32, 100, Bar(5, 5, 4 * kQuarter, kCommonTime));
    b.Record("temp", 18, 100, {2});
    Add(b, "barl", 32, 400, Bar(6, 6, 4 * kQuarter, kCommonTime));
  }
  int PartFlags(int origin) { return PartNumber() * 8 + origin; }
  static const uint8_t* StaffBytes(kv::BlockId id) { return kv::BlockTable::Global().Data(id); }

  kv::BlockId firstStaff = kv::kNoBlock;
  kv::BlockId secondStaff = kv::kNoBlock;
  int PartNumber()
  {
    SeekPart(b.Score(), 1, 0);
    SeekPage(b.Score(), 1, 0);
    SeekSystem(b.Score(), 1, 0);
    SeekStaff(b.Score(), 1, 0);
    StaffList list(GetEffectiveStaffList(b.Score(), 1));
    int part = list.Entry(0).PartNumber();
    ResetCursor(b.Score(), 1);
    return part;
  }
};

TEST_F(TempoStaffWalkTest, RitenutoLineRampsDownInTenStepsAndReturnsAtItsEnd)
{
  ScoreView(b.Score()).SetTempo(100);
  b.Part().Page().System().Staff();
  Add(b, "barl", 32, 100, Bar(1, 5, 4 * kQuarter, kCommonTime));  // x 110: (5, 0)
  Add(b, "ritt", 24, 110, Line(7, 0));                            // from x 110 to 130
  Add(b, "vrte", 24, 120, Chord(1000));                           // x 130: (5, 1000)
  AddLineEnd(b, "rit^", 7);
  Add(b, "barl", 32, 300, Bar(2, 6, 4 * kQuarter, kCommonTime));
  CScoreSession session(b.Header(), b.Score());
  const int step = PartFlags(1);
  const int end = PartFlags(2);
  std::vector<Row> expected;
  const int values[] = {100, 94, 87, 79, 72, 65, 58, 50, 43, 36};
  for (int i = 0; i < 10; ++i) expected.push_back({5, uint32_t(i * 100), values[i], step});
  expected.push_back({5, 1000, 100, end});
  EXPECT_EQ(Rows(List(session)), expected);
}

TEST_F(TempoStaffWalkTest, AccelerandoAndDecelLinesRampAcrossMeasuresWithinTheRange)
{
  ScoreView(b.Score()).SetTempo(100);
  b.Part().Page().System().Staff();
  Add(b, "barl", 32, 100, Bar(1, 1, 1000, kCommonTime));  // x 110
  Add(b, "acct", 24, 110, Line(3, 4));                    // accelerando from x 110 ...
  Add(b, "barl", 32, 120, Bar(2, 2, 1000, kCommonTime));  // x 130
  AddLineEnd(b, "acc^", 3);                               // ... to x 130: (2, 0)
  Add(b, "vrte", 24, 200, Chord(500));
  Add(b, "acct", 24, 300, Line(4, 8));  // decel. at x 300, after the chord: (2, 500 + ...)
  AddLineEnd(b, "acc^", 4);
  Add(b, "barl", 32, 700, Bar(5, 3, 1000, kCommonTime));  // x 710
  CScoreSession session(b.Header(), b.Score());
  std::vector<Row> rows = Rows(List(session));
  ASSERT_EQ(rows.size(), 22u);
  // 100 up to 150 over measure 1: steps of 100 units.
  EXPECT_EQ(rows[0], (Row{1, 0, 100, PartFlags(1)}));
  EXPECT_EQ(rows[1], (Row{1, 100, 106, PartFlags(1)}));
  EXPECT_EQ(rows[9], (Row{1, 900, 150, PartFlags(1)}));
  EXPECT_EQ(rows[10], (Row{2, 0, 100, PartFlags(2)}));
  // The decel. line starts at x 300 between the chord (x 210, 500) and the
  // barline (x 710, measure 3): 500 + (500 * 90 + 250) / 500 = 590; it ends
  // at x 320: 610. 100 down to 35 over 20 units, 2 a step.
  EXPECT_EQ(rows[11], (Row{2, 590, 100, PartFlags(1)}));
  EXPECT_EQ(rows[12], (Row{2, 592, 94, PartFlags(1)}));
  EXPECT_EQ(rows[20], (Row{2, 608, 36, PartFlags(1)}));
  EXPECT_EQ(rows[21], (Row{2, 610, 100, PartFlags(2)}));
}

TEST_F(TempoStaffWalkTest, TempoWordsMarksAndMeterChangesGiveTheHandComputedList)
{
  BuildMarkedScore();
  CScoreSession session(b.Header(), b.Score());
  const int f = PartFlags(2);
  // (1, 1152): the mark at x 410 between the chord (x 310, 768) and the
  // barline (x 510, measure 2 at 1536): 768 + (768 * 100 + 100) / 200.
  // (3, 384): x 810 halfway through measure 3 of 768 units.
  // (4, 0): common time after the negative barline doubles 120, with bit 7.
  EXPECT_EQ(Rows(List(session)), (std::vector<Row>{{1, 0, 120, f},
                                                   {1, 1152, 90, f},
                                                   {2, 0, 45, f},
                                                   {3, 384, 120, f},
                                                   {4, 0, 240, 0x80 | f},
                                                   {5, 0, 60, f}}));
  // Without markings only the stored entries are read.
  List(session).AttachScore(&session, 0);
  EXPECT_EQ(List(session).EntryCount(), 0);
}

struct Point {
  double x;
  int value;
  int flags;
  bool operator==(const Point&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Point& p)
{
  return os << "(" << p.x << " " << p.value << " f" << p.flags << ")";
}
std::vector<Point> PointsOf(const CGrCtCurve& curve)
{
  std::vector<Point> out;
  for (const GRCTPOINT& p : curve.Points()) out.push_back({p.x, p.value, p.flags});
  return out;
}

TEST_F(TempoStaffWalkTest, ProjectionPlacesMarkingsAtTheirRecordsAndOtherEntriesByTime)
{
  BuildMarkedScore();
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  list.SetEntry(2, 768, 100);  // stored, halfway between the barlines at x 510 and 710
  list.IndexMeasures();
  const int f = PartFlags(2);

  list.SetStave(StaffBytes(firstStaff), PackedScoreAddress(0, 0, 0, 0));
  EXPECT_EQ(list.m_nFirstBarLn, 1);
  EXPECT_EQ(list.m_nLastBarLn, 4);
  EXPECT_EQ(list.m_nWidth, 2250);
  ASSERT_NE(list.Curve(), nullptr);
  EXPECT_EQ(list.Curve()->m_nStartValue, 120);
  EXPECT_EQ(
      PointsOf(*list.Curve()),
      (std::vector<Point>{
          {110, 120, f}, {410, 90, f}, {510, 45, f}, {610, 100, 0}, {810, 120, f}, {910, 240, 0x80 | f}}));

  // The next system starts with the entry in force, at its left edge.
  list.SetStave(StaffBytes(secondStaff), PackedScoreAddress(0, 0, 1, 0));
  EXPECT_EQ(list.Curve()->m_nStartValue, 240);
  EXPECT_EQ(PointsOf(*list.Curve()), (std::vector<Point>{{0, 240, 0x80 | f}, {110, 60, f}}));

  // A staff without barlines or chords continues the numbering before it.
  b.System().Staff();
  list.SetStave(StaffBytes(b.LastStaff()), PackedScoreAddress(0, 0, 2, 0));
  EXPECT_EQ(list.m_nFirstBarLn, 7);
  EXPECT_EQ(list.m_nLastBarLn, 8);
  EXPECT_EQ(list.Curve()->Count(), 0);

  list.ReleaseStave();
  EXPECT_EQ(list.Stave(), nullptr);
  EXPECT_EQ(list.m_nCurrent, 19);
}

TEST_F(TempoStaffWalkTest, AnEditedCurveComesBackAsStoredEntriesAtTheSamePositions)
{
  BuildMarkedScore();
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  list.SetEntry(2, 768, 100);
  list.StoreToScore();
  const std::vector<uint8_t> stored{2, 0, 0, 3, 0, 0, 100, 0, 0, 0};
  auto block = [&] {
    ConstScoreView view(b.Score());
    const uint8_t* data = kv::BlockTable::Global().Data(view.TempoList());
    return std::vector<uint8_t>(data, data + view.TempoListSize());
  };
  ASSERT_EQ(block(), stored);

  // Unchanged, the round trip writes the same bytes.
  list.AttachScore(&session, 1);
  list.SetStave(StaffBytes(firstStaff), PackedScoreAddress(0, 0, 0, 0));
  CGrCtCurve edited;
  edited.SetRange(0, 2250, 20, 300);
  list.CopyCurveTo(edited);
  list.ApplyCurve(edited);
  EXPECT_EQ(block(), stored);
  EXPECT_EQ(list.Stave(), nullptr);

  // A changed point and a new one between the chord and barline 2.
  list.AttachScore(&session, 1);
  list.SetStave(StaffBytes(firstStaff), PackedScoreAddress(0, 0, 0, 0));
  list.CopyCurveTo(edited);
  edited.AddPointAt(610, 150, CGrCtCurve::kEditedBit);
  edited.AddPointAt(360, 70, 0);  // x 360: 768 + (768 * 50 + 100) / 200 = 960
  list.ApplyCurve(edited);
  EXPECT_EQ(block(), (std::vector<uint8_t>{1, 0, 0xC0, 3, 0, 0, 70,  0, 0, 0,  //
                                           2, 0, 0,    3, 0, 0, 150, 0, 0, 0}));
}

// A staff that opens with chords before its first barline: the tempo the
// system starts with lies at the first chord, and a point drawn over the
// clef belongs to the same place.
TEST_F(TempoStaffWalkTest, TheTempoAtTheStartOfASystemSurvivesAnEditOfItsCurve)
{
  b.Part().Page().System().Staff();
  firstStaff = b.LastStaff();
  Add(b, "clef", 18, 40, {1});
  Add(b, "vrte", 24, 200, Chord(0));                              // x 210: (1, 0)
  Add(b, "vrte", 24, 400, Chord(2 * kQuarter));                   // x 410
  Add(b, "barl", 32, 600, Bar(1, 2, 4 * kQuarter, kCommonTime));  // x 610: (2, 0)
  Add(b, "vrte", 24, 800, Chord(0));
  Add(b, "barl", 32, 1000, Bar(2, 3, 4 * kQuarter, kCommonTime));
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  list.SetEntry(1, 0, 100);
  list.SetEntry(2, 0, 80);
  list.StoreToScore();
  const std::vector<Row> stored{{1, 0, 100, 0}, {2, 0, 80, 0}};
  ASSERT_EQ(Rows(list), stored);

  list.AttachScore(&session, 1);
  list.SetStave(StaffBytes(firstStaff), PackedScoreAddress(0, 0, 0, 0));
  ASSERT_EQ(list.m_nFirstBarLn, 1);
  CGrCtCurve edited;
  edited.SetRange(0, 2250, 20, 300);
  list.CopyCurveTo(edited);
  EXPECT_EQ(PointsOf(edited), (std::vector<Point>{{210, 100, 0}, {810, 80, 0}}));
  list.ApplyCurve(edited);
  EXPECT_EQ(Rows(list), stored);

  // A tempo drawn between the clef and the first chord replaces the first.
  list.AttachScore(&session, 1);
  list.SetStave(StaffBytes(firstStaff), PackedScoreAddress(0, 0, 0, 0));
  edited.RemoveAll();
  edited.AddPointAt(120, 70, CGrCtCurve::kEditedBit);
  edited.AddPointAt(810, 80, 0);
  list.ApplyCurve(edited);
  EXPECT_EQ(Rows(list), (std::vector<Row>{{1, 0, 70, 0}, {2, 0, 80, 0}}));
}

TEST_F(TempoStaffWalkTest, ConversionReadsTheListMeasureByMeasure)
{
  BuildMarkedScore();
  CScoreSession session(b.Header(), b.Score());
  ScoreBuffer* score = b.Score();
  ASSERT_EQ(ReloadTempoBuffer(score), 1);
  ASSERT_EQ(List(session).EntryCount(), 0);
  const int part = PartNumber();
  ASSERT_TRUE(SeekPart(score, 0, 0) && SeekPage(score, 0, 0) && SeekSystem(score, 0, 0) &&
              SeekStaff(score, 0, 0));
  struct Event {
    int measure;
    uint32_t offset;
    int tempo;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  TempoRangeState state;
  for (int measure = 1; measure <= 4; ++measure) {
    ASSERT_EQ(HasTempoBuffer(score), 1);
    UpdateTempoFromStave(score, CursorBlock(score, 0, kLevelStaff), part, 0, measure, measure + 1, 0);
    int index = -1;
    uint32_t offset = 0;
    int tempo = 0;
    while (GetTempoAt(score, part, measure, measure + 1, &index, &offset, &tempo, &state))
      events.push_back({measure, offset, tempo});
  }
  EXPECT_EQ(events, (std::vector<Event>{{1, 0, 120}, {1, 1152, 90}, {2, 0, 45}, {3, 384, 120}, {4, 0, 240}}));
  // Another part sees none of the derived entries.
  int index = -1;
  uint32_t offset = 0;
  int tempo = 0;
  EXPECT_EQ(GetTempoAt(score, part + 1, 1, 5, &index, &offset, &tempo, nullptr), 0);
}

TEST_F(TempoStaffWalkTest, EachMarkingGivesItsTempo)
{
  struct Case {
    const char* tag;
    std::vector<uint8_t> data;
    int expected;
  };
  const std::vector<Case> cases{
      {"temp", {0}, 20},           {"temp", {4}, 120},          {"temp", {11}, 300},
      {"temk", Mark(4, 80), 80},   {"temk", Mark(3, 45), 90},    // half notes
      {"temk", Mark(5, 200), 100},                               // eighth notes
      {"temk", Mark(4, 0), 120},                                 // unset
      {"temk", Mark(4, 900), 300}, {"temk", Mark(20, 50), 100},  // a beat without length: the score's tempo
  };
  for (const Case& c : cases) {
    kvtest::ScoreBuilder score;
    ScoreView(score.Score()).SetTempo(100);
    score.Part().Page().System().Staff();
    Add(score, "barl", 32, 100, Bar(1, 3, 4 * kQuarter, kCommonTime));
    Add(score, c.tag, c.tag[3] == 'k' ? 20 : 18, 600, c.data);  // after the last barline: (3, 0)
    CScoreSession session(score.Header(), score.Score());
    ASSERT_EQ(List(session).EntryCount(), 1) << c.tag << " " << c.expected;
    EXPECT_EQ(List(session).Entries()[0].nValue, c.expected) << c.tag;
    EXPECT_EQ(List(session).Entries()[0].nMeasure, 3);
    EXPECT_EQ(List(session).Entries()[0].dX, 0u);
  }
}

TEST_F(TempoStaffWalkTest, MarkingsAfterShortContinuationRecordsAreFound)
{
  // A beam's continuation record is 12 bytes, shorter than a kind-data head.
  b.Part().Page().System().Staff();
  Add(b, "barl", 32, 100, Bar(1, 2, 4 * kQuarter, kCommonTime));
  b.Record("bea~", 12, 300);
  b.Record("temp", 18, 600, {2});
  CScoreSession session(b.Header(), b.Score());
  ASSERT_EQ(List(session).EntryCount(), 1);
  EXPECT_EQ(List(session).Entries()[0].nValue, 60);
}

TEST_F(TempoStaffWalkTest, InterpolationBetweenAnchors)
{
  struct Case {
    TempoAnchor last;
    TempoAnchor next;
    int x;
    int measure;
    int64_t offset;
  };
  const Case cases[] = {
      {{100, 2, 0, 0, 1536}, {300, 2, 768, 0, 1536}, 200, 2, 384},  // same measure
      {{100, 2, 0, 0, 1536}, {300, 2, 768, 0, 1536}, 101, 2, 4},    // rounded
      {{100, 2, 768, 0, 1536}, {300, 4, 0, 3072, 1536}, 200, 3, 384},
      {{100, 2, 768, 0, 1536}, {300, 4, 0, 3072, 1536}, 250, 3, 960},  // into the next measure
      {{100, 2, 768, 0, 0}, {300, 4, 0, 3072, 1536}, 250, 2, 2496},    // no length: stays
      {{100, 2, 768, 0, 1536}, {100, 4, 0, 3072, 1536}, 100, 2, 768},  // one x
      {{100, 3, 0, 0, 1536}, {300, 3, 0, 0, 1536}, 200, 3, 0},         // next not after
      {{100, 3, 0, 0, 1536}, {300, 3, 400, 0, 1536}, 0, 3, 0},         // left of the last anchor
      {{100, 3, 0, 3072, 1536}, {300, 4, 0, 4608, 1536}, 0, 3, 0},
  };
  for (const Case& c : cases) {
    TempoPosition p = InterpolatePosition(c.last, c.next, c.x);
    EXPECT_EQ(p.measure, c.measure) << c.x;
    EXPECT_EQ(p.offset, c.offset) << c.x;
  }
}

TEST_F(TempoStaffWalkTest, RenumberedBarlinesCarryTheirEntries)
{
  b.Part().Page().System().Staff();
  Add(b, "barl", 32, 100, Bar(11, 1, 1536, kCommonTime));
  Add(b, "barl", 32, 300, Bar(12, 2, 1536, kCommonTime));
  uint8_t* second = LastRecord(b);
  Add(b, "barl", 32, 500, Bar(13, 3, 1536, kCommonTime));
  uint8_t* third = LastRecord(b);
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  list.SetEntry(2, 0, 80);
  list.SetEntry(2, 50, 81);
  list.SetEntry(3, 0, 90);
  list.IndexMeasures();
  ScoreTempoListService service;
  ScopedTempoListService installed(service);

  CurrentTempoListService().RebuildTempoAt(b.Score(), 0, 1);
  kv::StoreI16LE(second, 20, 4);
  kv::StoreI16LE(third, 20, 1);  // down: its entries move too
  CurrentTempoListService().RebuildTempoAt(b.Score(), 0, 0);
  EXPECT_EQ(Rows(list), (std::vector<Row>{{1, 0, 90, 0}, {4, 0, 80, 0}, {4, 50, 81, 0}}));
  const uint8_t* block = kv::BlockTable::Global().Data(ConstScoreView(b.Score()).TempoList());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ConstScoreView(b.Score()).TempoListSize(), 30);
  EXPECT_EQ(block[10], 4);
  EXPECT_EQ(GetCursorLevel(b.Score(), 3), kLevelScore);  // row 3 put back
}

}  // namespace
