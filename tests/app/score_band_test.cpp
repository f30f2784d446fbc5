// The score view's rubber band and keys: in Select mode a dragged band
// selects live (objects inside one system, whole systems otherwise, on
// every page it crosses), scrolls when held outside the window and goes at
// the release; a right-button band stays; a hairpin is dragged into place;
// Zoom-mode clicks zoom; the tool keys choose tools and turn pages.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <cstring>
#include <vector>

#include "app/app_editor_services.h"
#include "app/main_frame.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "editor/swap_files.h"
#include "score_midi/score_midi_link.h"
#include "notation/point_edit_layout.h"
#include "platform/qt/app_base.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/demo_scores.h"
#include "editor/vav_writer.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"
#include "tests/editor/undo_fixture.h"

namespace {

constexpr int kRow = 3;  // the scan row; the view never uses it between events

struct ChordBox {
  int system, staff;
  QRect page;  // page units
  bool selected;
};

class ScoreBandTest : public apptest::ScoreWindowFixture {
 protected:
  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  // The grand staff at 100 % with a tool chosen in Insert mode.
  CEMFView* OpenGrandStaffWithTool(const char* name, int tool)
  {
    CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), name);
    Route(32834);  // Insert
    Route(tool);
    return view;
  }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  // The chords of a page with their page rectangles and selection.
  static std::vector<ChordBox> Chords(CEMFView& view, int page = 0)
  {
    std::vector<ChordBox> boxes;
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    for (int system = 0; GoToPosition(score, kRow, 0, page, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, kRow, 0, page, system, staff, 0, false); ++staff) {
        RECT frame;
        view.Document().Editor()->GetStaffRect(kRow, &frame);
        const StaffRecords r = StaffRecords::OfRow(score, kRow);
        for (int off = 0; r && off >= 0; off = r.Next(off)) {
          const ConstRecordHeadView head(r.At(off));
          if (std::memcmp(r.At(off), "vrte", 4) != 0)
            continue;
          Rect16 box = head.Rect();
          boxes.push_back({system, staff,
                           QRect(QPoint(frame.left + box.left, frame.top + box.top),
                                 QPoint(frame.left + box.right, frame.top + box.bottom)),
                           (head.Flags() & 1) != 0});
        }
      }
    return boxes;
  }

  static int SelectedChords(CEMFView& view, int page = 0)
  {
    int n = 0;
    for (const ChordBox& c : Chords(view, page)) n += c.selected;
    return n;
  }

  // The mark bits of the systems of a page, one bit per system.
  static int MarkedSystems(CEMFView& view, int page, int part = 0)
  {
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    int bits = 0;
    ClosePart(score, kRow);
    if (!SeekPart(score, kRow, part) || !SeekPage(score, kRow, page))
      return -1;
    for (int system = 0; system < GetSystemCount(score, kRow); ++system)
      if (SeekSystem(score, kRow, system) && (CursorBlock(score, kRow, kLevelSystem)[0] & 0x80))
        bits |= 1 << system;
    return bits;
  }

  static int Records(CEMFView& view, const char* tag)
  {
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    int count = 0;
    for (int system = 0; GoToPosition(score, kRow, 0, 0, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, kRow, 0, 0, system, staff, 0, false); ++staff) {
        const StaffRecords r = StaffRecords::OfRow(score, kRow);
        for (int off = 0; r && off >= 0; off = r.Next(off)) count += std::memcmp(r.At(off), tag, 4) == 0;
      }
    return count;
  }

  // The window point of a page point (100 %).
  static QPoint At(CEMFView& view, int page, QPoint p)
  {
    return view.PageRect(page).topLeft() + p - view.ScrollOrigin();
  }

  // Scrolls page 0 so that a page rectangle shows 200 units from the
  // window's top-left (100 %).
  static void ShowNear(CEMFView& view, const QRect& r)
  {
    view.ScrollToDocPoint(view.PageRect(0).left() + r.left() - 200, view.PageRect(0).top() + r.top() - 200);
    QApplication::processEvents();
  }

  // Press, one move with the button held, release.
  static void Drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
  {
    QTest::mousePress(w, button, {}, from);
    Move(w, to, button);
    QTest::mouseRelease(w, button, {}, to);
    QApplication::processEvents();
  }

  static void Move(QWidget* w, QPoint to, Qt::MouseButtons buttons, Qt::KeyboardModifiers m = {})
  {
    QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton, buttons, m);
    QApplication::sendEvent(w, &move);
  }

  static int Magenta(const QImage& picture)
  {
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb c = picture.pixel(x, y);
        n += qRed(c) > 200 && qBlue(c) > 200 && qGreen(c) < 80;
      }
    return n;
  }

  apptest::EditingServices editing;
};

TEST_F(ScoreBandTest, ASelectBandSelectsTheChordsInsideItLiveAndGoesAtTheRelease)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "band.vav");
  ASSERT_NE(view, nullptr);
  Route(CEMFView::kSelectModeCommand);
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CEMFView::kSelectMode);

  // A band round the second and third chords of the first staff.
  std::vector<ChordBox> chords = Chords(*view);
  ASSERT_GE(chords.size(), 4u);
  const QRect a = chords[1].page, b = chords[2].page;
  ASSERT_EQ(chords[1].staff, chords[2].staff);
  ShowNear(*view, a);
  const QImage plain = view->viewport()->grab().toImage();
  const QPoint from = At(*view, 0, a.topLeft() - QPoint(6, 6));
  const QPoint to = At(*view, 0, QPoint(b.right(), std::max(a.bottom(), b.bottom())) + QPoint(6, 6));

  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  Move(view->viewport(), (from + to) / 2, Qt::LeftButton);
  Move(view->viewport(), to, Qt::LeftButton);
  QApplication::processEvents();
  // Live: selected while the button is still down, the band on screen and
  // in the status bar (page units at 100 %).
  EXPECT_TRUE(view->Band().Tracking());
  EXPECT_EQ(frame->PaneText(CMainFrame::kPositionPane),
            QString("%1,%2").arg(a.left() - 6).arg(a.top() - 6));
  EXPECT_EQ(frame->PaneText(CMainFrame::kSizePane), QString("%1×%2").arg(to.x() - from.x()).arg(to.y() - from.y()));
  EXPECT_EQ(SelectedChords(*view), 2);
  const QImage dragging = view->viewport()->grab().toImage();
  dragging.save(QString("%1/score-band-dragging.png").arg(KV_BUILD_DIR));
  // The band's inverted frame: dark pixels along its left edge.
  const QColor edge = dragging.pixelColor(from.x() + 1, (from.y() + to.y()) / 2);
  EXPECT_LT(edge.lightness(), 100);

  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  QApplication::processEvents();
  EXPECT_FALSE(view->Band().Tracking());
  EXPECT_TRUE(view->Band().Rect().IsEmpty());
  chords = Chords(*view);
  EXPECT_TRUE(chords[1].selected && chords[2].selected);
  EXPECT_FALSE(chords[0].selected || chords[3].selected);
  const QImage selected = view->viewport()->grab().toImage();
  selected.save(QString("%1/score-band-selected.png").arg(KV_BUILD_DIR));
  EXPECT_EQ(Magenta(plain), 0);
  EXPECT_GT(Magenta(selected), 100);
  EXPECT_EQ(selected.pixelColor(from.x() + 1, (from.y() + to.y()) / 2), plain.pixelColor(from.x() + 1, (from.y() + to.y()) / 2));

  // The same band again changes nothing and repaints nothing; with Ctrl a
  // band 8 units each way still clears first.
  QRect again = QRect(from, to).translated(view->ScrollOrigin());
  view->SelectInRect(again, false);
  EXPECT_TRUE(again.isEmpty());
  QRect wide = QRect(from, to).translated(view->ScrollOrigin());
  view->SelectInRect(wide, true);
  EXPECT_TRUE(wide.isEmpty());
  EXPECT_EQ(SelectedChords(*view), 2);

  // Ctrl with a click keeps the selection; a plain click clears it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, from - QPoint(40, 40));
  EXPECT_EQ(SelectedChords(*view), 2);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, from - QPoint(40, 40));
  EXPECT_EQ(SelectedChords(*view), 0);
  EXPECT_EQ(Magenta(view->viewport()->grab().toImage()), 0);
}

// Select, Zoom and Edit Shape toggle: chosen again, each gives back the
// mode it was chosen from. Select chosen again, or a new zoom, lets a kept
// band go.
TEST_F(ScoreBandTest, TemporaryModesGoBackToTheModeTheyWereChosenFrom)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "modes.vav");
  ASSERT_NE(view, nullptr);
  const auto mode = [] { return ToolPalette().ModeWord() & CToolPalette::kModeMask; };
  const auto keptBand = [&] {
    const QPoint from = ShowPagePoint(*view, 400, 420), to = from + QPoint(300, 120);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::RightButton, {});
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, to);
    QApplication::processEvents();
  };
  struct Case {
    int command;
    uint32_t from;
    uint32_t on;
  };
  for (const Case& c : {Case{CEMFView::kSelectModeCommand, CToolPalette::kChangeMode, CEMFView::kSelectMode},
                        Case{CEMFView::kZoomModeCommand, CToolPalette::kDeleteByGroupMode, CEMFView::kZoomMode},
                        Case{CEMFView::kEditShapeCommand, CToolPalette::kChangeMode, 0x8000u}}) {
    ToolPalette().SetEditMode(c.from);
    Route(c.command);
    EXPECT_EQ(mode(), c.on) << c.command;
    Route(c.command);
    EXPECT_EQ(mode(), c.from) << c.command;
  }
  // The O key leaves Select and lets its band go.
  Route(CEMFView::kSelectModeCommand);
  keptBand();
  ASSERT_FALSE(view->Band().Rect().IsEmpty());
  QTest::keyClick(view, Qt::Key_O);
  QApplication::processEvents();
  EXPECT_TRUE(view->Band().Rect().IsEmpty());
  EXPECT_EQ(mode(), CToolPalette::kChangeMode);
  // So does a new zoom.
  Route(CEMFView::kSelectModeCommand);
  keptBand();
  ASSERT_FALSE(view->Band().Rect().IsEmpty());
  view->SetZoomIndex(8);
  EXPECT_TRUE(view->Band().Rect().IsEmpty());
  // Zoom with Shift and Ctrl held beeps and leaves the mode as it is.
  const uint32_t before = mode();
  platform.shiftCtrl = true;
  Route(CEMFView::kZoomModeCommand);
  EXPECT_EQ(mode(), before);
  EXPECT_EQ(platform.log.back(), "beep");
  platform.shiftCtrl = false;
}

TEST_F(ScoreBandTest, BandsOverSystemsOrPagesSelectWholeSystemsAndARightBandStays)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(2), "pages.vav");
  ASSERT_NE(view, nullptr);
  view->SetLayout(CEMFView::kVerticalLayout);
  ASSERT_EQ(view->Document().PageCount(), 2);
  view->SetZoomIndex(6);  // 25 %: the end of page 0 and the start of page 1 in one window
  Route(CEMFView::kSelectModeCommand);
  const QRect p0 = view->PageRect(0), p1 = view->PageRect(1);

  // Within page 0, a band over parts of two systems marks both systems.
  std::vector<ChordBox> chords = Chords(*view);
  const auto firstOf = [&](int system) {
    for (const ChordBox& c : chords)
      if (c.system == system)
        return c.page;
    return QRect();
  };
  const QRect s0 = firstOf(0), s1 = firstOf(1);
  ASSERT_FALSE(s0.isNull() || s1.isNull());
  const auto zoomed = [&](const QRect& page, QPoint p) { return page.topLeft() + p / 4 - view->ScrollOrigin(); };
  view->ScrollToDocPoint(0, p0.top());
  QApplication::processEvents();
  Drag(view->viewport(), zoomed(p0, s0.center()), zoomed(p0, s1.center() + QPoint(100, 0)));
  EXPECT_EQ(MarkedSystems(*view, 0), 0b11);
  EXPECT_EQ(MarkedSystems(*view, 1), 0);
  view->viewport()->grab().save(QString("%1/score-band-systems.png").arg(KV_BUILD_DIR));

  // From the last system of page 0 into the first of page 1: whole systems
  // on both pages, and the earlier selection is gone.
  view->ScrollToDocPoint(0, p0.bottom() - view->viewport()->height() / 2);
  QApplication::processEvents();
  const QPoint start = p0.topLeft() + QPoint(60, p0.height() - 60) - view->ScrollOrigin();
  const QPoint end = p1.topLeft() + QPoint(200, 150) - view->ScrollOrigin();
  ASSERT_GT(end.y(), start.y());
  ASSERT_LT(end.y(), view->viewport()->height());
  Drag(view->viewport(), start, end);
  EXPECT_EQ(MarkedSystems(*view, 0), 0b100000);
  EXPECT_EQ(MarkedSystems(*view, 1), 0b1);
  EXPECT_EQ(SelectedChords(*view, 0), 0);

  // The right button's band stays on screen after the release, in mode
  // Select with the band kept; the next band press takes it away.
  const QImage unbanded = view->viewport()->grab().toImage();
  Drag(view->viewport(), QPoint(100, 100), QPoint(200, 160), Qt::RightButton);
  EXPECT_EQ(ToolPalette().ModeWord() & CToolPalette::kModeMask, CEMFView::kSelectMode | CEMFView::kBandKeptMode);
  EXPECT_FALSE(view->Band().Rect().IsEmpty());
  const QImage kept = view->viewport()->grab().toImage();
  kept.save(QString("%1/score-band-kept.png").arg(KV_BUILD_DIR));
  // The band's left edge is drawn inverted over what lay there.
  int inverted = 0;
  for (int y = 110; y < 150; ++y) inverted += kept.pixel(101, y) != unbanded.pixel(101, y);
  EXPECT_GT(inverted, 30);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
  EXPECT_TRUE(view->Band().Rect().IsEmpty());
}

// In the horizontal strip a band across two pages selects in reading
// order: from its top down to the bottom of the page where it begins, and
// from the top of the next page down to its bottom, whatever page the
// window's left edge shows. The status bar follows the band.
TEST_F(ScoreBandTest, AHorizontalStripBandAcrossTwoPagesSelectsInReadingOrder)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(3), "across.vav");
  ASSERT_NE(view, nullptr);
  view->SetLayout(CEMFView::kHorizontalLayout);
  view->SetZoomIndex(5);  // 20 %
  Route(CEMFView::kSelectModeCommand);
  const QRect p1 = view->PageRect(1), p2 = view->PageRect(2);
  ASSERT_GT(p2.left(), p1.right());
  // The window's left edge lies on page 0, the band on pages 1 and 2.
  view->ScrollToDocPoint(p1.left() - 60, 0);
  QApplication::processEvents();
  ASSERT_EQ(view->PageAtPoint(QPoint(1, 1)), 0);
  std::vector<ChordBox> chords = Chords(*view, 1);
  const auto systemY = [&](int system) {
    for (const ChordBox& c : chords)
      if (c.system == system)
        return c.page.center().y() / 5;
    return -1;
  };
  ASSERT_GT(systemY(4), 0);
  const QPoint start = p1.topLeft() + QPoint(40, systemY(3)) - view->ScrollOrigin();
  const QPoint end = p2.topLeft() + QPoint(40, systemY(4)) - view->ScrollOrigin();
  ASSERT_LT(end.x(), view->viewport()->width());
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
  Move(view->viewport(), end, Qt::LeftButton);
  // The band's top-left on its page (page units).
  EXPECT_EQ(frame->PaneText(CMainFrame::kPositionPane), QString("200,%1").arg(systemY(3) * 5));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
  QApplication::processEvents();
  view->viewport()->grab().save(QString("%1/score-band-horizontal.png").arg(KV_BUILD_DIR));
  EXPECT_EQ(MarkedSystems(*view, 0), 0);
  EXPECT_EQ(MarkedSystems(*view, 1), 0b111000);
  EXPECT_EQ(MarkedSystems(*view, 2), 0b011111);
  // After the band the size pane shows the page's size again.
  const kv::Size size = view->Document().PageSize(view->Document().PageAt(0));
  EXPECT_EQ(frame->PaneText(CMainFrame::kSizePane), QString("%1×%2").arg(size.cx).arg(size.cy));
}

// A band from the last page of one part into the next part's page selects
// on the first part only.
TEST_F(ScoreBandTest, ABandStopsAtTheEndOfThePartItBeganIn)
{
  kvtest::ScoreBuilder b;
  for (const char* name : {"Flute", "Oboe"}) {
    b.Part(name).Page();
    for (int16_t top : {300, 2000}) {
      b.System(Rect16{150, top, 2400, int16_t(top + 400)});
      b.Staff(Rect16{350, int16_t(top + 100), 2400, int16_t(top + 200)});
    }
  }
  CEMFView* view = OpenScore(std::move(b), "parts.vav");
  ASSERT_NE(view, nullptr);
  view->SetLayout(CEMFView::kVerticalLayout);
  ASSERT_EQ(view->Document().PageCount(), 2);
  view->SetZoomIndex(6);  // 25 %
  Route(CEMFView::kSelectModeCommand);
  const QRect p0 = view->PageRect(0), p1 = view->PageRect(1);
  view->ScrollToDocPoint(0, p0.top() + 2000 / 4 - 20);
  QApplication::processEvents();
  const QPoint start = p0.topLeft() + QPoint(100, 2100 / 4) - view->ScrollOrigin();
  const QPoint end = p1.topLeft() + QPoint(400, 500 / 4) - view->ScrollOrigin();
  ASSERT_LT(end.y(), view->viewport()->height());
  Drag(view->viewport(), start, end);
  EXPECT_EQ(MarkedSystems(*view, 0, 0), 0b10);
  EXPECT_EQ(MarkedSystems(*view, 0, 1), 0);
}

TEST_F(ScoreBandTest, ABandHeldBelowTheWindowScrollsUntilTheEndAndNotPastTheTop)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(2), "scroll.vav");
  ASSERT_NE(view, nullptr);
  view->SetLayout(CEMFView::kVerticalLayout);
  Route(CEMFView::kSelectModeCommand);
  view->ScrollToDocPoint(0, 0);
  const QPoint inside(200, 200);
  // Above the window at the top: nothing to scroll, no timer.
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, inside);
  Move(view->viewport(), QPoint(200, -30), Qt::LeftButton);
  EXPECT_FALSE(view->AutoScrolling());
  // Below the window: the view scrolls by itself while the mouse rests.
  Move(view->viewport(), QPoint(200, view->viewport()->height() + 40), Qt::LeftButton);
  EXPECT_TRUE(view->AutoScrolling());
  QTest::qWait(120);
  const int scrolled = view->ScrollOrigin().y();
  EXPECT_GT(scrolled, 0);
  // The band grows with the scroll: its bottom follows the held point.
  EXPECT_EQ(view->Band().Rect().bottom, scrolled + view->viewport()->height() + 40);
  // Moving back inside stops it.
  Move(view->viewport(), inside, Qt::LeftButton);
  EXPECT_FALSE(view->AutoScrolling());
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, inside);
}

// The Legato tool's band selects the chords it covers while it is dragged;
// the release slurs them and clears the selection.
TEST_F(ScoreBandTest, ALegatoBandSlursTheChordsItCovers)
{
  CEMFView* view = OpenGrandStaffWithTool("legato.vav", 16436);  // Legato
  ASSERT_NE(view, nullptr);
  std::vector<ChordBox> chords = Chords(*view);
  ASSERT_GE(chords.size(), 3u);
  const QRect a = chords[1].page, b = chords[2].page;
  ShowNear(*view, a);
  const int before = Records(*view, "slur");
  const QPoint from = At(*view, 0, a.topLeft() - QPoint(6, 6));
  const QPoint to = At(*view, 0, QPoint(b.right(), std::max(a.bottom(), b.bottom())) + QPoint(6, 6));
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  Move(view->viewport(), to, Qt::LeftButton);
  EXPECT_EQ(SelectedChords(*view), 2);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  QApplication::processEvents();
  EXPECT_EQ(Records(*view, "slur"), before + 1);
  EXPECT_EQ(SelectedChords(*view), 0);
  view->viewport()->grab().save(QString("%1/score-band-legato.png").arg(KV_BUILD_DIR));
}

TEST_F(ScoreBandTest, AHairpinIsDraggedIntoPlaceAndZoomModeClicksZoom)
{
  CEMFView* view = OpenGrandStaffWithTool("hairpin.vav", 16504);  // Crescendo
  ASSERT_NE(view, nullptr);
  std::vector<ChordBox> chords = Chords(*view);
  ASSERT_GE(chords.size(), 3u);
  const QRect a = chords[0].page, b = chords[2].page;
  ShowNear(*view, a);
  const int before = Records(*view, "dyna");
  const QPoint from = At(*view, 0, QPoint(a.left(), a.bottom() + 40));
  const QPoint to = At(*view, 0, QPoint(b.right(), a.bottom() + 70));
  const QRect swept = QRect(from, to).adjusted(0, -20, 0, 20);
  const QImage empty = view->viewport()->grab().toImage();
  Drag(view->viewport(), from, to);
  const int placed = Records(*view, "dyna");
  EXPECT_EQ(placed, before + 1);
  const QImage drawn = view->viewport()->grab().toImage();
  drawn.save(QString("%1/score-band-hairpin.png").arg(KV_BUILD_DIR));
  // Its two lines run across the dragged width: dark pixels at both ends.
  const auto darkIn = [](const QImage& picture, const QRect& r) {
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
    return dark;
  };
  const QRect left(swept.left(), swept.top(), 20, swept.height());
  const QRect right(swept.right() - 20, swept.top(), 20, swept.height());
  EXPECT_EQ(darkIn(empty, left) + darkIn(empty, right), 0);
  EXPECT_GT(darkIn(drawn, left), 5);
  EXPECT_GT(darkIn(drawn, right), 5);

  // Zoom mode: a left click zooms in one step around the point, a right
  // click out; the strip point under the mouse stays put.
  Route(CEMFView::kZoomModeCommand);
  const QPoint click(300, 200);
  const QPoint strip = view->ScrollOrigin() + click;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, click);
  EXPECT_EQ(view->ZoomIndex(), 10);
  EXPECT_NEAR(view->ScrollOrigin().x() + click.x(), strip.x() * 2, 4);
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, click);
  EXPECT_EQ(view->ZoomIndex(), 9);
  EXPECT_EQ(Records(*view, "dyna"), placed);
}

// In voice entry mode a click gives the chord under it the editor's voice:
// its stem's voice byte takes voice 2 as set explicitly.
TEST_F(ScoreBandTest, AVoiceEntryClickGivesTheChordTheEditorsVoice)
{
  ScoreMidiLinkFacade link;
  ScopedScoreMidiFacade installed(link);
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "voice.vav");
  ASSERT_NE(view, nullptr);
  const std::vector<ChordBox> chords = Chords(*view);
  ASSERT_GE(chords.size(), 2u);
  const ChordBox target = chords[1];
  auto stemVoice = [&] {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    GoToPosition(score, kRow, 0, 0, target.system, target.staff, 0, false);
    RECT frame;
    view->Document().Editor()->GetStaffRect(kRow, &frame);
    const StaffRecords r = StaffRecords::OfRow(score, kRow);
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
      if (std::memcmp(r.At(off), "vrte", 4) == 0 && frame.left + box.left == target.page.left() &&
          frame.top + box.top == target.page.top())
        return int(r.At(r.Next(off))[19]);  // its first stem
    }
    return -1;
  };
  ASSERT_EQ(stemVoice() & 0x40, 0);
  ShowNear(*view, target.page);
  ToolPalette().SetEditMode(kVoiceLineMode);
  view->Document().Editor()->m_nCurrentVoice = 2;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, At(*view, 0, target.page.center()));
  QApplication::processEvents();
  EXPECT_EQ(stemVoice(), 0x41);
}

TEST_F(ScoreBandTest, ToolKeysChooseToolsAndTurnPages)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(2), "keys.vav");
  ASSERT_NE(view, nullptr);
  CToolPalette& palette = ToolPalette();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int tool;  // the current tool after the key; 0: unchanged
  };
  const Case cases[] = {
      {Qt::Key_3, {}, 16403},
      {Qt::Key_9, {}, 16400},
      {Qt::Key_5, Qt::KeypadModifier, 16405},
      {Qt::Key_0, Qt::KeypadModifier, 0},
      {Qt::Key_7, Qt::ShiftModifier, 0},
      {Qt::Key_4, Qt::ControlModifier, 0},
      {Qt::Key_I, {}, 16456},
      {Qt::Key_R, {}, 16425},
      {Qt::Key_T, {}, 16499},
  };
  for (const Case& c : cases) {
    palette.ClearToolSelection();
    Route(16401);  // Note 1/1 as the starting point
    QTest::keyClick(view, c.key, c.modifiers);
    QApplication::processEvents();
    EXPECT_EQ(palette.GetCurrentTool(), c.tool ? c.tool : 16401) << "key " << c.key << " modifiers " << c.modifiers;
  }
  // Shift holds Change mode without a tool and gives the tool back; Shift+2
  // chooses Rest 1/2, which stays.
  Route(32834);
  Route(16403);
  QTest::keyPress(view, Qt::Key_Shift);
  EXPECT_EQ(palette.GetCurrentTool(), 0);
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, 0x28u);
  QTest::keyRelease(view, Qt::Key_Shift);
  EXPECT_EQ(palette.GetCurrentTool(), 16403);
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kInsertMode);
  QTest::keyPress(view, Qt::Key_Shift);
  QTest::keyClick(view, Qt::Key_2, Qt::ShiftModifier);
  QApplication::processEvents();
  QTest::keyRelease(view, Qt::Key_Shift);
  EXPECT_EQ(palette.GetCurrentTool(), 16424);
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kInsertMode);

  // O: Select mode. The cursor follows the mode and the tool.
  const auto pointer = [view] { return view->viewport()->cursor().pixmap().toImage(); };
  const QImage rest = pointer();
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::BitmapCursor);
  QTest::keyClick(view, Qt::Key_O);
  QApplication::processEvents();
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CEMFView::kSelectMode);
  const QImage select = pointer();
  EXPECT_NE(select, rest);
  Route(CEMFView::kZoomModeCommand);
  const QImage zoom = pointer();
  EXPECT_NE(zoom, select);
  Route(32836);  // Delete by Group
  Move(view->viewport(), QPoint(50, 50), Qt::NoButton);
  EXPECT_EQ(view->viewport()->cursor().shape(), Qt::BitmapCursor);
  EXPECT_NE(pointer(), zoom);

  // F5 shows the Rests palette and never hides it.
  QWidget* rests = frame->ControlBar(CMainFrame::kRestsPalette);
  ASSERT_NE(rests, nullptr);
  rests->hide();
  QTest::keyClick(view, Qt::Key_F5);
  EXPECT_TRUE(rests->isVisible());
  QTest::keyClick(view, Qt::Key_F5);
  EXPECT_TRUE(rests->isVisible());

  // Page Down shows the next page with the edit cursor on it; Page Up the
  // page before.
  view->ScrollToDocPoint(0, 0);
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(view->PageAtPoint({10, 1}), 1);
  {
    ScopedCurrentScore current(view->Document().Header());
    EXPECT_EQ(GetPageIndex(view->Document().Score(), 0), 1);
  }
  QTest::keyClick(view, Qt::Key_PageDown);
  EXPECT_EQ(view->PageAtPoint({10, 1}), 1);
  // Back shows the bottom of the page before, with Shift its top.
  QTest::keyClick(view, Qt::Key_PageUp);
  EXPECT_EQ(view->ShownPage(), 0);
  EXPECT_EQ(view->ScrollOrigin().y(), view->DocumentExtent().height() - view->viewport()->height());
  QTest::keyClick(view, Qt::Key_PageDown);
  QTest::keyClick(view, Qt::Key_PageUp, Qt::ShiftModifier);
  EXPECT_EQ(view->ShownPage(), 0);
  EXPECT_EQ(view->ScrollOrigin().y(), 0);
  QTest::keyClick(view, Qt::Key_End);
  EXPECT_EQ(view->ScrollOrigin().y(), view->DocumentExtent().height() - view->viewport()->height());
  QTest::keyClick(view, Qt::Key_Home);
  EXPECT_EQ(view->ScrollOrigin().y(), 0);
}

}  // namespace
