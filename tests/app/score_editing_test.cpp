// Editing in a score window: the palette chooses the tool and the mode, a
// click on a staff places the tool's symbol as one undo step and the window
// shows it; Edit > Undo and Redo step it back and forth; Delete Any erases.
#include <gtest/gtest.h>

#include <QToolBar>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <cstring>

#include "platform/qt/command_routing.h"
#include "app/main_frame.h"
#include "app/app_editor_services.h"
#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/store_undo_log.h"
#include "editor/swap_files.h"
#include "notation/point_edit_layout.h"
#include "platform/qt/app_base.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "support/demo_scores.h"
#include "tests/editor/undo_fixture.h"
#include "support/vav_writer.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"

namespace {

class ScoreEditingTest : public apptest::ScoreWindowFixture {
 protected:
  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  CEMFView* OpenGrandStaff()
  {
    kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
    const auto path = scratch / "edit.vav";
    if (!kvtest::WriteVavFile(path.string(), source.Score()))
      return nullptr;
    CEMFView* view = Open(path);
    if (view)
      view->SetZoomIndex(9);  // 100 %
    return view;
  }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  // Chord records ("vrte") of every staff of the first page.
  static int Chords(CEMFView& view) { return Records(view, "vrte"); }

  // Records of a tag in every staff of the first page.
  static int Records(CEMFView& view, const char* tag)
  {
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    int count = 0;
    for (int system = 0; GoToPosition(score, 3, 0, 0, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, 3, 0, 0, system, staff, 0, false); ++staff) {
        const StaffRecords r = StaffRecords::OfRow(score, 3);
        for (int off = 0; r && off >= 0; off = r.Next(off))
          count += std::memcmp(r.At(off), tag, 4) == 0;
      }
    return count;
  }

  // The window point of a page point of page 0 after scrolling it into view.
  static QPoint Show(CEMFView& view, int x, int y)
  {
    const QRect page = view.PageRect(0);
    view.ScrollToDocPoint(page.left() + x - 300, page.top() + y - 250);
    QApplication::processEvents();
    const QPoint origin = view.ScrollOrigin();
    return {page.left() + x - origin.x(), page.top() + y - origin.y()};
  }

  // Dark pixels within r of the picture.
  static int Dark(const QImage& picture, const QRect& r)
  {
    int dark = 0;
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), picture.height() - 1); ++y)
      for (int x = std::max(r.left(), 0); x <= std::min(r.right(), picture.width() - 1); ++x)
        dark += qGray(picture.pixel(x, y)) < 128;
    return dark;
  }

  apptest::EditingServices editing;
};

// The empty third measure of the lower staff of the first system (page
// units): its middle line.
constexpr int kEmptyX = 1940, kMiddleLineY = 730;

TEST_F(ScoreEditingTest, AClickWithTheQuarterNoteToolAddsAChordThatUndoTakesBack)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  Route(32834);  // Insert
  Route(16403);  // Note 1/4
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16403);
  EXPECT_TRUE(Command(32834)->isChecked());

  // The click makes its staff the active one: the staff it left stays the
  // same shade before and after.
  app::Settings().VAVViewSettings[app::vav_view::kDisplayFlags] &= uint8_t(~0x40);
  const int before = Chords(*view);
  const QPoint at = Show(*view, kEmptyX, kMiddleLineY);
  const QRect around(at.x() - 30, at.y() - 80, 60, 160);
  const QImage empty = view->viewport()->grab().toImage();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  EXPECT_EQ(Chords(*view), before + 1);
  const QImage placed = view->viewport()->grab().toImage();
  placed.save(QString("%1/score-editing-note.png").arg(KV_BUILD_DIR));

  // A head and its stem appeared at the click.
  EXPECT_GT(Dark(placed, around), Dark(empty, around) + 150);

  ASSERT_TRUE(Command(CEMFView::kUndoCommand)->isEnabled());
  Command(CEMFView::kUndoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Chords(*view), before);
  EXPECT_EQ(Dark(view->viewport()->grab().toImage(), around), Dark(empty, around));
  ASSERT_TRUE(Command(CEMFView::kRedoCommand)->isEnabled());
  Command(CEMFView::kRedoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Chords(*view), before + 1);
}

// The symbol palettes reach their tools: a button of the Dynamics palette
// chosen, a click on a staff places the mark.
TEST_F(ScoreEditingTest, ADynamicsPaletteButtonPlacesItsMarkWhereClicked)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  QToolBar* palette = frame->Bar(CMainFrame::kDynamicsPalette);
  ASSERT_NE(palette, nullptr);
  QAction* forte = kv::FindCommandAction(palette->actions(), 16513);
  ASSERT_NE(forte, nullptr);
  Route(32834);  // Insert
  forte->trigger();
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16513);
  const int before = Records(*view, "dyns");
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX, kMiddleLineY + 60));
  QApplication::processEvents();
  EXPECT_EQ(Records(*view, "dyns"), before + 1);
}

TEST_F(ScoreEditingTest, PaletteModesAndModifiers)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  // Symbol tools take each other off; modifiers stay beside them.
  Route(16404);
  Route(16410);  // Right Beam
  Route(16432);  // Dot
  Route(16425);  // Rest 1/4 replaces Note 1/8
  CToolPalette& palette = ToolPalette();
  EXPECT_EQ(palette.GetCurrentTool(), 16425);
  EXPECT_FALSE(palette.Flags(16404) & CToolPalette::kSelected);
  EXPECT_TRUE(palette.Flags(16410) & CToolPalette::kSelected);
  Route(16412);  // Left Beam replaces Right Beam
  EXPECT_FALSE(palette.Flags(16410) & CToolPalette::kSelected);
  Route(16412);  // and a second press takes it off
  EXPECT_FALSE(palette.Flags(16412) & CToolPalette::kSelected);

  Route(32835);
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kChangeMode);
  EXPECT_TRUE(Command(32835)->isChecked());
  EXPECT_FALSE(Command(32834)->isChecked());
  Route(32836);
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kDeleteByGroupMode);
  Route(32878);  // X: the other Delete mode
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kDeleteAnyMode);
}

TEST_F(ScoreEditingTest, BeamedEighthsAlternateTheBeamToolAndDeleteAnyErases)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  Route(16404);  // Note 1/8
  Route(16412);  // Left Beam
  Route(16410);  // Right Beam
  const int before = Chords(*view), heads = Records(*view, "beam"), conts = Records(*view, "bea~");
  const QPoint middle = Show(*view, kEmptyX, kMiddleLineY);
  // Between the two heads, below the middle line: where the beam of two
  // down stems lies.
  const QRect between(middle.x() - 30, middle.y() + 10, 60, 90);
  const int emptyDark = Dark(view->viewport()->grab().toImage(), between);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX - 60, kMiddleLineY));
  EXPECT_TRUE(ToolPalette().Flags(16412) & CToolPalette::kSelected);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX + 60, kMiddleLineY));
  EXPECT_TRUE(ToolPalette().Flags(16410) & CToolPalette::kSelected);
  EXPECT_EQ(Chords(*view), before + 2);
  // One group: a head on the first stem, a continuation on the second.
  EXPECT_EQ(Records(*view, "beam"), heads + 1);
  EXPECT_EQ(Records(*view, "bea~"), conts + 1);
  const QImage beamed = view->viewport()->grab().toImage();
  beamed.save(QString("%1/score-editing-beam.png").arg(KV_BUILD_DIR));
  // The beam runs across the gap: a level of several pixel rows, 60 wide.
  EXPECT_GT(Dark(beamed, between), emptyDark + 4 * 60);

  Route(32854);  // Delete Any
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX + 60, kMiddleLineY));
  EXPECT_EQ(Chords(*view), before + 1);
  // Off the staves nothing happens.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX, 20));
  EXPECT_EQ(Chords(*view), before + 1);
}

}  // namespace

namespace {

// View > Palettes: the Text, Lines and Guitar Chords palettes have no tools
// yet and show disabled beside the palettes that work; F9, the key of the
// Text palette, shows nothing.
TEST_F(ScoreEditingTest, PalettesWithoutToolsShowDisabled)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  for (int id : {CMainFrame::kNotesPalette, CMainFrame::kDynamicsPalette}) {
    QAction* action = Command(id);
    ASSERT_NE(action, nullptr) << id;
    EXPECT_TRUE(action->isEnabled()) << id;
  }
  for (int id : {16392, 16393, 16394}) {
    QAction* action = Command(id);
    ASSERT_NE(action, nullptr) << id;
    EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(frame->ControlBar(id), nullptr);
  }
  view->setFocus();
  QTest::keyClick(view, Qt::Key_F9);
  EXPECT_EQ(frame->ControlBar(16392), nullptr);
}

}  // namespace
