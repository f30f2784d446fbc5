// Picking objects under the mouse, the staff step of a point, and the fit
// of a dragged record on its staff.
#include "editor/shape_drag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/score_editor.h"
#include "editor_fakes.h"
#include "notation/symbol_catalogue.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "support/score_builder.h"

namespace {

TEST(StepFromY, HalfSpacesFromTheBottomLineRoundToTheNearest)
{
  const struct {
    int h, y, step;
  } cases[] = {{64, 64, 128}, {64, 0, 136}, {64, 68, 127}, {64, 60, 129}, {64, 32, 132}, {64, -8, 137}};
  for (const auto& c : cases) EXPECT_EQ(StepFromY(c.h, c.y), c.step) << c.h << " " << c.y;
}

class ShapeDragTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Staff at page (150, 100), 100 high; records {x, 0, x + 20, 100}.
    b.Part().Page().System().Staff();
    b.Record("clef", 18, 40)
        .Record("slur", 40, 100)
        .Record("vrte", 24, 195)
        .Record("stem", 28, 200)
        .Record("beam", 24, 180)
        .Record("beam", 24, 190)
        .Record("dyns", 24, 500)
        .Record("vrte", 24, 700)
        .Record("stem", 28, 700);
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    records = StaffRecords::OfRow(b.Score(), 0);
    ASSERT_TRUE(records);
    // The slur reaches over the first chord; the beams overlap each other.
    SetRect(Find("slur"), {100, 0, 170, 100});
    SetRect(Find("beam"), {180, 0, 300, 40});
    SetRect(Find("beam", 1), {190, 0, 310, 40});
  }

  int Find(const char* tag, int nth = 0) const
  {
    for (int off = records.Next(0); off >= 0; off = records.Next(off))
      if (std::memcmp(records.At(off), tag, 4) == 0 && nth-- == 0)
        return off;
    return -1;
  }
  void SetRect(int off, Rect16 r) const { r.Store(records.At(off) + 8); }

  kvtest::ScoreBuilder b;
  CScoreEditor editor{b.Header(), b.Score()};
  ScopedCurrentScore current{b.Header()};
  StaffRecords records{nullptr, 0};
};

TEST_F(ShapeDragTest, TheStrongestRecordUnderThePointIsHit)
{
  const struct {
    int x, y;  // staff-relative
    const char* tag;
    int nth;
  } cases[] = {
      {45, 50, "clef", 0},  {120, 50, "slur", 0},   // alone
      {205, 20, "stem", 0},                        // a stem over two beams
      {200, 60, "stem", 0},                        // the stem beats its chord (later)
      {185, 20, "beam", 0}, {195, 20, "vrte", 0},  // a chord over beams
      {305, 20, "beam", 1},                        // the later of two beams
      {500, 0, "dyns", 0},                         // left and top edges hit
      {520, 50, nullptr, 0}, {510, 100, nullptr, 0},  // right and bottom edges miss
      {600, 50, nullptr, 0},
  };
  for (const auto& c : cases) {
    kv::Point p{c.x + 150, c.y + 100};
    const int hit = HitTestObject(editor, 0, p);
    EXPECT_EQ(hit, c.tag ? Find(c.tag, c.nth) : -1) << c.x << "," << c.y;
    EXPECT_EQ(p.x, c.x);  // left staff-relative
    EXPECT_EQ(p.y, c.y);
  }
  // A slur overlapping a beam wins over it.
  SetRect(Find("slur"), {100, 0, 400, 100});
  kv::Point over{250 + 150, 20 + 100};
  EXPECT_EQ(HitTestObject(editor, 0, over), Find("slur"));
}

TEST_F(ShapeDragTest, ADraggedRecordIsShiftedBackOntoItsStaffAndOffItsNeighbours)
{
  const int staffWidth = records.StaffRect().right - records.StaffRect().left;
  const struct {
    const char* tag;
    int nth;
    int left;  // dragged to
    int fits, shift;
  } cases[] = {
      {"dyns", 0, 300, 1, 0},
      {"dyns", 0, -5, 0, 5},
      {"dyns", 0, staffWidth - 10, 0, -11},  // its right must stay inside
      {"vrte", 1, 210, 0, 6},                // into the chord before: just right of it
      {"vrte", 1, 150, 0, 66},
  };
  for (const auto& c : cases) {
    const int off = Find(c.tag, c.nth);
    const Rect16 press = Rect16::Load(records.At(off) + 8);
    editor.m_nDragOffset = off;
    editor.m_shapeDrag.press = press;
    SetRect(off, {int16_t(c.left), press.top, int16_t(c.left + 20), press.bottom});
    int shift = -1;
    EXPECT_EQ(CheckRecordFits(editor, &shift), c.fits) << c.tag << " " << c.left;
    EXPECT_EQ(shift, c.shift) << c.tag << " " << c.left;
    SetRect(off, press);
  }
  editor.m_nDragOffset = CScoreEditor::kNoDrag;
}

// A clef, key or time signature let go in Edit Shape mode where it does not
// fit (over a neighbour the fit shift of the moves did not clear) goes back
// to its place from before the drag; one that fits stays where it was put.
TEST(SignatureDrop, ASignatureLetGoWhereItDoesNotFitGoesBackToItsPlace)
{
  const struct {
    const char* tag;
    int from, to, left;
  } cases[] = {
      {"clef", 40, 50, 50}, {"clef", 40, 75, 40},    // onto the key
      {"kysg", 80, 62, 62}, {"kysg", 80, 105, 80},   // onto the meter
      {"tmsg", 120, 150, 150}, {"tmsg", 120, 190, 120},  // onto the chord
  };
  for (const auto& c : cases) {
    // Staff at page (150, 100), 100 high; records {x, 0, x + 20, 100}.
    kvtest::ScoreBuilder b;
    b.Part().Page().System().Staff();
    b.Record("clef", 18, 40).Record("kysg", 24, 80).Record("tmsg", 20, 120).Record("vrte", 24, 200).Record("stem", 28,
                                                                                                          200);
    kvtest::FakeEditorServices services;
    services.modeWord = kEditShapeMode;
    CScoreEditor editor{b.Header(), b.Score()};
    ScopedCurrentScore current{b.Header()};
    ASSERT_TRUE(GoToPosition(b.Score(), 0, 0, 0, 0, 0, 0, false));
    editor.m_nEditState = shape_drag::kArmed;
    RECT area{};
    ASSERT_NE(OnDragPress(editor, 150 + c.from + 10, 150, &area, 3), 0) << c.tag;
    const StaffRecords records = StaffRecords::OfRow(b.Score(), 0);
    uint8_t* r = records.At(editor.m_nDragOffset);
    ASSERT_EQ(std::memcmp(r, c.tag, 4), 0);
    Rect16{int16_t(c.to), 0, int16_t(c.to + 20), 100}.Store(r + 8);
    EXPECT_EQ(OnDragRelease(editor, &area), 1);
    const StaffRecords after = StaffRecords::OfRow(b.Score(), 0);
    int left = -1;
    for (int off = after.Next(0); off >= 0; off = after.Next(off))
      if (std::memcmp(after.At(off), c.tag, 4) == 0)
        left = Rect16::Load(after.At(off) + 8).left;
    EXPECT_EQ(left, c.left) << c.tag << " let go at " << c.to;
  }
}

TEST_F(ShapeDragTest, ASlurHandleIsPickedOnlyInEditShapeAndDraggedUpReshapesTheCurve)
{
  // Control points of the slur (staff-relative).
  const int slur = Find("slur");
  const int16_t pts[8] = {100, 80, 120, 60, 150, 60, 170, 80};
  for (int i = 0; i < 8; ++i) kv::StoreI16LE(records.At(slur), size_t(20 + 2 * i), pts[i]);
  RECT area{};
  // Off: nothing is picked.
  EXPECT_EQ(OnDragPress(editor, 120 + 150, 60 + 100, &area, 3), 0);
  editor.m_nEditState = shape_drag::kArmed;
  ASSERT_EQ(OnDragPress(editor, 121 + 150, 61 + 100, &area, 3), 1);
  EXPECT_EQ(editor.m_nEditState, shape_drag::kHandle);
  EXPECT_EQ(editor.m_shapeDrag.handle, 1);
  EXPECT_EQ(editor.m_shapeDrag.kind, shape_drag::kSlur);
  ASSERT_EQ(OnDragMove(editor, 121 + 150, 41 + 100, &area), 1);
  EXPECT_EQ(kv::LoadI16LE(records.At(slur), 26), 40);  // point 1 went up by 20
  EXPECT_EQ(kv::LoadI16LE(records.At(slur), 30), 60);  // point 2 stayed
  EXPECT_EQ(kv::LoadI16LE(records.At(slur), 22), 80);  // so did the end
  const Rect16 box = Rect16::Load(records.At(slur) + 8);
  EXPECT_EQ(box.top, 40);  // the box follows the points
  EXPECT_EQ(box.bottom, 80);
  EXPECT_EQ(OnDragRelease(editor, &area), 1);
  EXPECT_EQ(editor.m_nDragOffset, CScoreEditor::kNoDrag);
  EXPECT_EQ(editor.m_nEditState, shape_drag::kArmed);
  EXPECT_EQ(OnDragRelease(editor, &area), 0);
}

TEST_F(ShapeDragTest, HairpinAndTrillHandlesTurnAndKeepTheirShape)
{
  // A crescendo {300, 120, 400, 140} and a trill line {800, -40, 900, -20}.
  b.Record("dyna", 24, 300, {0, 0, 1}).Record("tril", 24, 800, {0, 0, 1});
  records = StaffRecords::OfRow(b.Score(), 0);
  const int hairpin = Find("dyna"), trill = Find("tril");
  SetRect(hairpin, {300, 120, 400, 140});
  SetRect(trill, {800, -40, 900, -20});
  editor.m_nEditState = shape_drag::kArmed;
  RECT area{};

  // The closed point (left, middle) dragged past the open end: a decrescendo.
  ASSERT_EQ(OnDragPress(editor, 300 + 150, 130 + 100, &area, 3), 1);
  EXPECT_EQ(editor.m_shapeDrag.kind, shape_drag::kHairpin);
  EXPECT_EQ(editor.m_shapeDrag.handle, 1);
  ASSERT_EQ(OnDragMove(editor, 450 + 150, 130 + 100, &area), 1);
  const uint8_t* r = records.At(hairpin);
  EXPECT_EQ(r[18], 2);
  const Rect16 box = Rect16::Load(r + 8);
  EXPECT_EQ(box.left, 400);
  EXPECT_EQ(box.right, 450);
  OnDragRelease(editor, &area);

  // The trill's right end dragged left of its left end swaps the handle,
  // and the line keeps the trill sign's width.
  const int spacing = 100 / 4;
  ASSERT_EQ(OnDragPress(editor, 900 + 150, -20 - spacing / 2 + 100, &area, 3), 1);
  EXPECT_EQ(editor.m_shapeDrag.kind, shape_drag::kTrill);
  EXPECT_EQ(editor.m_shapeDrag.handle, 1);
  ASSERT_EQ(OnDragMove(editor, 790 + 150, -20 - spacing / 2 + 100, &area), 1);
  EXPECT_EQ(editor.m_shapeDrag.handle, 0);
  const Rect16 line = Rect16::Load(records.At(trill) + 8);
  EXPECT_EQ(line.left, 790);
  EXPECT_GE(line.right - line.left, spacing);
  EXPECT_LT(line.right - line.left, 2 * spacing);
  OnDragRelease(editor, &area);
}

}  // namespace
