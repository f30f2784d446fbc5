// Staff scanner, clef and key finders, score locations and the chord
// context, on scores written by the test builder.
#include <gtest/gtest.h>

#include <memory>

#include "score/chord_context.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/score_location.h"
#include "score/score_session_core.h"
#include "score/staff_scanner.h"
#include "score/structure_tables.h"
#include "support/score_builder.h"

namespace {

using kvtest::ScoreBuilder;

// Kind bytes from offset 16 of a barline with a measure number.
#define BARL(number)                                                    \
  {                                                                     \
    0, 0, 0, 0, uint8_t((number)&0xff), uint8_t(((number) >> 8) & 0xff) \
  }
// A key of n sharps (n > 0) or -n flats.
#define KYSG(n)                                                         \
  {                                                                     \
    0, 0, 0, 0, uint8_t((n) < 0 ? 1 : 0), uint8_t((n) < 0 ? -(n) : (n)) \
  }

void Open(ScoreBuffer* score, int row, int part, int page, int system, int staff)
{
  ASSERT_TRUE(GoToPosition(score, row, part, page, system, staff, 0, false));
}

uint8_t* StreamOf(ScoreBuffer* score, int row)
{
  return StaffHeadView(CursorBlock(score, row, kLevelStaff)).Stream();
}

// Leaves only the first staff in the current system of the row: its list no
// longer names part number 1.
void DropSecondStaff(ScoreBuffer* score, int row)
{
  StaffList(SystemView(CursorBlock(score, row, kLevelSystem)).StaffList()).SetCount(1);
}

class KeyAndClefInForce : public ::testing::Test {
 protected:
  KeyAndClefInForce()
  {
    // Page 1: staff line 1 has a sharp, barline 2, two flats, barline 3.
    b.Part("Piano", 1).Page().System();
    b.Staff().Record("clef", 18, 20, {2}).Record("barl", 32, 300, BARL(2)).Record("barl", 32, 600, BARL(3));
    b.Staff()
        .Record("clef", 18, 20, {4})
        .Record("kysg", 24, 60, KYSG(1))
        .Record("barl", 32, 300, BARL(2))
        .Record("kysg", 24, 320, KYSG(-2))
        .Record("barl", 32, 600, BARL(3));
    // Page 2: a system without staff line 1, then one whose five sharps are
    // never seen: the missing staff ends the walk of the page.
    b.Page().System().Staff().Record("barl", 32, 300, BARL(4)).Staff();
    b.System().Staff().Staff().Record("clef", 18, 20, {3}).Record("kysg", 24, 60, KYSG(5));
    // Page 3: barline 4, three flats, barline 6.
    b.Page().System().Staff();
    b.Staff()
        .Record("barl", 32, 100, BARL(4))
        .Record("kysg", 24, 200, KYSG(-3))
        .Record("barl", 32, 400, BARL(6));
    session = std::make_unique<ScoreSessionCore>(b.Header(), b.Score());
    current = std::make_unique<ScopedCurrentScore>(b.Header());
    Open(b.Score(), 1, 0, 1, 0, 0);
    DropSecondStaff(b.Score(), 1);
  }

  ScoreBuilder b;
  std::unique_ptr<ScoreSessionCore> session;
  std::unique_ptr<ScopedCurrentScore> current;
};

TEST_F(KeyAndClefInForce, FindersWalkPagesAndStopAtTheFirstLaterBarline)
{
  Open(b.Score(), 0, 0, 0, 0, 1);
  CStaffScanner scanner(session.get(), 0);
  struct Case {
    int measure;
    int key;
    int clef;
  } cases[] = {
      {0, 1, 4},   // max(0, 1) = 1: stops at barline 2
      {1, 1, 4},   // the same
      {2, -2, 4},  // stops at barline 3
      {3, -2, 4},  // page 2 ends at its first system; page 3 stops at barline 4
      {5, -3, 4},  // barline 4 is not past 5; barline 6 is
      {9, -3, 4},  // no barline past 9: the last key of the part
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanner.FindKeySigInForce(c.measure, 1), c.key) << "measure " << c.measure;
    EXPECT_EQ(scanner.FindClefInForce(c.measure, 1), c.clef) << "measure " << c.measure;
  }
  // Staff line 0 has no key; a line no system has gives the defaults.
  EXPECT_EQ(scanner.FindKeySigInForce(9, 0), kNoKey);
  EXPECT_EQ(scanner.FindClefInForce(9, 7), kDefaultClef);
  // The row is where it was.
  EXPECT_EQ(GetPageIndex(b.Score(), 0), 0);
  EXPECT_EQ(GetStaffIndex(b.Score(), 0), 1);
}

TEST_F(KeyAndClefInForce, StaffFindersTakeTheFirstSignature)
{
  Open(b.Score(), 0, 0, 0, 0, 1);
  CStaffScanner scanner(session.get(), 0);
  EXPECT_EQ(scanner.GetStaffKeySig(), 1);
  EXPECT_EQ(scanner.GetStaffClef(), 4);
  Open(b.Score(), 0, 0, 0, 0, 0);
  EXPECT_EQ(scanner.GetStaffKeySig(), kNoKey);
  EXPECT_EQ(scanner.GetStaffClef(), 2);
}

TEST(KeyAccidentalAt, TablesByClefGroup)
{
  struct Case {
    int clef;
    int i;
    int step;
  } cases[] = {
      {1, 1, 136},
      {1, -1, 132},
      {6, 7, 132},
      {10, -7, 129},
      {2, 1, 134},
      {8, -7, 127},
      {9, 4, 132},
      {3, 7, 136},
      {3, -5, 134},
      {4, 5, 130},
      {4, -7, 128},
      {5, 1, 130},
      {5, -2, 136},
      {16, 1, 0},
      {0, 1, 0},
      {1, 8, 0},
      {1, -8, 0},
      {1, 0, 0},
      // Alto: A sharp on the second line. Soprano: F sharp in the first
      // space; baritone C and F: B flat on the bottom line; French: as
      // bass; sub-bass: as treble.
      {11, 1, 131},
      {11, -1, 134},
      {12, -1, 128},
      {14, -1, 128},
      {12, 1, 132},
      {13, 1, 134},
      {13, -2, 133},
      {15, 1, 136},
      {15, -7, 129},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyAccidentalAt(c.clef, c.i), c.step) << c.clef << " " << c.i;
}

TEST(ScoreLocation, MeasuresOfSystemsAndFindMeasureSkipsNegativeNumbers)
{
  ScoreBuilder b;
  b.Part().Page();
  b.System().Staff().Record("barl", 32, 100, BARL(1)).Record("barl", 32, 400, BARL(-5));
  b.System().Staff().Record("barl", 32, 100, BARL(5)).Record("barl", 32, 400, BARL(6));
  b.Page().System().Staff();
  b.System().Staff().Record("barl", 32, 100, BARL(7)).Record("barl", 32, 400, BARL(-9));
  ScoreSessionCore session(b.Header(), b.Score());
  ScopedCurrentScore current(b.Header());
  Open(b.Score(), 2, 0, 0, 0, 0);

  CScoreLocation location(&session, 2);
  EXPECT_EQ(location.m_nMeasure, 1);
  EXPECT_EQ(location.SetLastMeasure(-1, -1, -1), 5);
  EXPECT_EQ(location.Set(0, 1, 0), -1);  // a system without barlines
  EXPECT_EQ(location.SetPageLast(0), 9);
  EXPECT_EQ(location.m_nPage, 1);
  EXPECT_EQ(location.m_nSystem, 1);

  // -5 is skipped; measure 5 is the second system's first barline.
  EXPECT_EQ(location.FindMeasure(5, 0, 0, 0), 5);
  EXPECT_EQ(location.m_nPage, 0);
  EXPECT_EQ(location.m_nSystem, 1);
  EXPECT_EQ(location.FindMeasure(7, 0, 0, 0), 7);
  EXPECT_EQ(location.m_nPage, 1);
  EXPECT_EQ(location.m_nSystem, 1);
  EXPECT_EQ(location.FindMeasure(8, 0, 0, 0), -1);
  // The row was put back each time.
  EXPECT_EQ(GetPageIndex(b.Score(), 2), 0);
  EXPECT_EQ(GetSystemIndex(b.Score(), 2), 0);
  EXPECT_EQ(GetStaffIndex(b.Score(), 2), 0);
}

// A staff with three beamed chords, a tuplet over the first two, a rest and
// a barline numbered 2 before the third chord. Offsets:
//   vrte 18, stem 42, tupl 70, beam 100, not~ 124, not~ 142,
//   vrte 160, stem 184, tup~ 212, bea~ 228, not~ 240,
//   vrte 258, stem 282 (rest), barl 310,
//   vrte 342, stem 366, bea~ 394, not~ 406, send 424.
class GroupWalks : public ::testing::Test {
 protected:
  GroupWalks()
  {
    b.Part().Page().System().Staff(Rect16{150, 100, 2400, 200}).Staff(Rect16{150, 300, 2400, 400});
    b.Record("vrte", 24, 100, {1})
        .Record("stem", 28, 110, {5, 0, 0x08 | 0x02 | 2 << 4})
        .Record("tupl", 30, 100, {9, 0, 2})
        .Record("beam", 24, 110, {7, 0, 3})
        .Record("not~", 18, 0)
        .Record("not~", 18, 0)
        .Record("vrte", 24, 200, {1})
        .Record("stem", 28, 210, {5, 0, 0x08 | 0x02 | 1 << 4})
        .Record("tup~", 16, 0)
        .Record("bea~", 12, 0)
        .Record("not~", 18, 0)
        .Record("vrte", 24, 300, {1})
        .Record("stem", 28, 310, {4, 0, 0x01})
        .Record("barl", 32, 350, BARL(2))
        .Record("vrte", 24, 400, {1})
        .Record("stem", 28, 410, {5, 0, 0x04 | 0x02 | 1 << 4})
        .Record("bea~", 12, 0)
        .Record("not~", 18, 0);
    session = std::make_unique<ScoreSessionCore>(b.Header(), b.Score());
    current = std::make_unique<ScopedCurrentScore>(b.Header());
    Open(b.Score(), 0, 0, 0, 0, 1);
    uint8_t* s = StreamOf(b.Score(), 0);
    NoteRecordView(s + 124).SetStep(134);
    NoteRecordView(s + 124).SetPlacement(0x20);  // drawn on the staff above
    NoteRecordView(s + 142).SetStep(130);
    NoteRecordView(s + 142).SetPlacement(0x80);  // displaced to the right
    NoteRecordView(s + 240).SetStep(132);
    NoteRecordView(s + 240).SetPlacement(0x80);
    NoteRecordView(s + 406).SetStep(128);
    NoteRecordView(s + 406).SetPlacement(0);
    GroupContRecordView tup(s + 212);
    tup.SetId(9);
    tup.SetCount(2);
    tup.SetIndex(1);
    for (int off : {228, 394}) {
      GroupContRecordView bea(s + off);
      bea.SetId(7);
      bea.SetCount(3);
      bea.SetIndex(off == 228 ? 1 : 2);
    }
  }

  ScoreBuilder b;
  std::unique_ptr<ScoreSessionCore> session;
  std::unique_ptr<ScopedCurrentScore> current;
};

TEST_F(GroupWalks, ChordContextStopsAtHeadsAndRestsWithTheirPagePoints)
{
  CChordContext context(session.get(), 0, 0);
  struct Stop {
    int note;
    int stem;
    int step;
    int measure;
  } stops[] = {
      {124, 42, 134, -1}, {142, 42, 130, -1}, {240, 184, 132, -1}, {-1, 282, -1, -1}, {406, 366, 128, 2},
  };
  for (const Stop& s : stops) {
    EXPECT_EQ(context.m_nNote, s.note);
    EXPECT_EQ(context.m_nStem, s.stem);
    EXPECT_EQ(context.m_nStep, s.step);
    EXPECT_EQ(context.m_nMeasure, s.measure);
    if (&s != &stops[4]) {
      EXPECT_EQ(context.Next(), 1);
    }
  }
  EXPECT_EQ(context.Next(), 0);
  EXPECT_EQ(context.m_nChord, -1);
  EXPECT_EQ(context.m_nX, -1);

  // Heads: y from the step on the staff at page y 300 (height 100, 4 gaps);
  // the displaced head sits one line space right of its neighbour.
  CChordContext first(session.get(), 0, 124);
  int x134 = first.m_nX;
  EXPECT_EQ(first.m_nY, 300 + (2 * 100 + 4) / 8);
  ASSERT_EQ(first.Next(), 1);
  EXPECT_EQ(first.m_nY, 300 + (6 * 100 + 4) / 8);
  EXPECT_EQ(first.m_nX - x134, 25);
  // The rest: the centre of its stem rectangle {310, 0, 330, 100}.
  CChordContext rest(session.get(), 0, 260);
  EXPECT_EQ(rest.m_nStem, 282);
  EXPECT_EQ(rest.m_nX, 150 + 320);
  EXPECT_EQ(rest.m_nY, 300 + 50);
  // MoveTo past the last head answers 0.
  EXPECT_EQ(rest.MoveTo(407), 0);

  // At a page point on the second chord's head (right of its up stem's
  // line, a head's width of 25 right of its x 210, inside its rectangle
  // and its chord's widened to 260; step 132 = staff y 50), and nowhere
  // near a stem.
  for (int record : {160, 184}) kv::StoreI16LE(StreamOf(b.Score(), 0), size_t(record + 12), 260);
  CChordContext at;
  EXPECT_EQ(at.CChordContextAt(session.get(), 0, 150 + 238, 300 + 50), 1);
  EXPECT_EQ(at.m_nNote, 240);
  EXPECT_EQ(at.m_nChord, 160);
  EXPECT_EQ(at.CChordContextAt(session.get(), 0, 150 + 700, 300 + 50), 0);
  EXPECT_EQ(at.m_nNote, -1);
  EXPECT_EQ(at.CChordContextAt(session.get(), 1, 150 + 215, 300 + 50), 0);
}

}  // namespace
