// View > True scrolling: the score window shows one page at a time, the
// pages one under another, or side by side; every layout paints the same
// page picture, and page turning moves through the pages in each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>

#include <QAbstractButton>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>

#include <QPushButton>

#include "app/main_frame.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "dialogs/master_system_dlg.h"
#include "editor/score_editor.h"
#include "platform/qt/dialog_exchange.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "support/demo_scores.h"
#include "tests/app/score_window_fixture.h"

namespace {

class ScoreLayoutsTest : public apptest::ScoreWindowFixture {
 protected:
  /// The window's picture of page index after bringing it into view.
  QImage PagePicture(CEMFView& view, int index)
  {
    // The edit cursor on the page (the page layout takes it there), so
    // that every layout shows the same active staff.
    {
      ScopedCurrentScore current(view.Document().Header());
      const PageRef ref = view.Document().PageAt(index);
      GoToPosition(view.Document().Score(), 0, ref.part, ref.page, 0, 0, 0, false);
    }
    view.ScrollToPage(index);
    QApplication::processEvents();
    const QImage window = view.viewport()->grab().toImage();
    const QRect page = view.PageRect(index).translated(-view.ScrollOrigin());
    return window.copy(page.intersected(window.rect()));
  }
};

TEST_F(ScoreLayoutsTest, EveryLayoutPaintsTheSamePagesWhereItPlacesThem)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(3), "layouts.vav");
  ASSERT_NE(view, nullptr);
  view->SetZoomIndex(6);  // 25 %: a whole page fits the window
  EXPECT_EQ(view->Layout(), CEMFView::kPageLayout);

  struct Layout {
    int command;
    int layout;
    const char* name;
  };
  const Layout layouts[] = {{CEMFView::kVerticalCommand, CEMFView::kVerticalLayout, "vertical"},
                            {CEMFView::kHorizontalCommand, CEMFView::kHorizontalLayout, "horizontal"},
                            {CEMFView::kNotActiveCommand, CEMFView::kPageLayout, "page"}};
  QImage reference[2];
  for (const Layout& l : layouts) {
    QAction* action = Command(l.command);
    ASSERT_NE(action, nullptr) << l.name;
    if (view->Layout() != l.layout)
      action->trigger();
    QApplication::processEvents();
    ASSERT_EQ(view->Layout(), l.layout) << l.name;
    EXPECT_TRUE(Command(l.command)->isChecked()) << l.name;

    for (int page = 0; page < 2; ++page) {
      const QImage picture = PagePicture(*view, page);
      ASSERT_FALSE(picture.isNull()) << l.name;
      view->viewport()->grab().save(QString("/tmp/layout_%1_page%2.png").arg(l.name).arg(page));
      // The strips' scroll bars take different edges: compare what all
      // layouts show of the page.
      if (reference[page].isNull()) {
        reference[page] = picture;
      } else {
        const QRect common(0, 0, std::min(picture.width(), reference[page].width()),
                           std::min(picture.height(), reference[page].height()));
        ASSERT_GT(common.height(), 400) << l.name;
        EXPECT_EQ(picture.copy(common), reference[page].copy(common)) << l.name << " page " << page;
      }
    }
    const QRect first = view->PageRect(0);
    const QRect second = view->PageRect(1);
    switch (l.layout) {
      case CEMFView::kVerticalLayout:
        EXPECT_GT(second.top(), first.bottom());
        EXPECT_EQ(second.left(), first.left());
        break;
      case CEMFView::kHorizontalLayout:
        EXPECT_GT(second.left(), first.right());
        EXPECT_EQ(second.top(), first.top());
        EXPECT_GT(view->DocumentExtent().width(), 3 * first.width());
        break;
      case CEMFView::kPageLayout:
        // Only the page turned to is laid out; the strip is that page.
        EXPECT_EQ(view->ShownPage(), 1);
        EXPECT_TRUE(first.isEmpty());
        EXPECT_LT(view->DocumentExtent().height(), 2 * second.height());
        EXPECT_EQ(view->PageAtPoint(QPoint(10, 10)), 1);
        break;
    }
  }
  // Not Active again goes back to the vertical strip.
  Command(CEMFView::kNotActiveCommand)->trigger();
  EXPECT_EQ(view->Layout(), CEMFView::kVerticalLayout);
}

// In a strip narrower than the window each page stands in the window's
// middle across the strip, also after the window grows, with the workspace
// colour beside it.
TEST_F(ScoreLayoutsTest, PagesStandInTheMiddleOfAWiderWindow)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(2), "centred.vav");
  ASSERT_NE(view, nullptr);
  view->SetZoomIndex(0);  // 8 %: the pages are much narrower than the window
  for (const int command : {CEMFView::kVerticalCommand, CEMFView::kHorizontalCommand}) {
    Command(command)->trigger();
    QApplication::processEvents();
    const bool across = command == CEMFView::kHorizontalCommand;
    const auto middle = [&] {
      const QRect page = view->PageRect(0);
      return across ? page.center().y() : page.center().x();
    };
    const auto client = [&] { return across ? view->viewport()->height() : view->viewport()->width(); };
    ASSERT_LT((across ? view->PageRect(0).height() : view->PageRect(0).width()) + 100, client());
    EXPECT_NEAR(middle(), client() / 2, 2) << command;
    EXPECT_EQ(across ? view->DocumentExtent().height() : view->DocumentExtent().width(), client());
    const QImage window = view->viewport()->grab().toImage();
    const QPoint beside = across ? QPoint(view->PageRect(0).center().x(), 2) : QPoint(2, view->PageRect(0).center().y());
    EXPECT_EQ(window.pixelColor(beside), QColor(0x80, 0x80, 0x80)) << command;
    // A window made larger keeps its pages in the middle.
    Area()->activeSubWindow()->showNormal();
    Area()->activeSubWindow()->resize(500, 400);
    QApplication::processEvents();
    Area()->activeSubWindow()->resize(800, 600);
    QApplication::processEvents();
    EXPECT_NEAR(middle(), client() / 2, 2) << command;
    Area()->activeSubWindow()->showMaximized();
    QApplication::processEvents();
  }
}

// A score window opens on one page. The buttons under its vertical scroll
// bar turn the pages (the edit cursor goes along) and choose the layout;
// only the buttons of the layout show.
TEST_F(ScoreLayoutsTest, AWindowOpensOnOnePageWhoseButtonsTurnPagesAndChooseTheLayout)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(3), "buttons.vav");
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->Document().PageCount(), 3);
  EXPECT_EQ(view->Layout(), CEMFView::kPageLayout);
  EXPECT_EQ(view->ShownPage(), 0);
  QAbstractButton* buttons[5];
  for (int i = 0; i < 5; ++i) {
    // Each button is named by the command it sends.
    buttons[i] = view->findChild<QAbstractButton*>(QString::number(CEMFView::kPrevPageCommand + i));
    ASSERT_NE(buttons[i], nullptr) << i;
  }
  QAbstractButton *previous = buttons[0], *next = buttons[1], *scrolling = buttons[2], *vertical = buttons[3],
                  *horizontal = buttons[4];
  const auto shown = [view](QAbstractButton* b) { return b->isVisibleTo(view); };
  EXPECT_TRUE(shown(previous) && shown(next) && shown(scrolling));
  EXPECT_FALSE(shown(vertical) || shown(horizontal));
  EXPECT_FALSE(scrolling->isChecked());
  EXPECT_FALSE(previous->isEnabled());
  // The buttons sit below the vertical scroll bar.
  const QRect bar = view->verticalScrollBar()->geometry();
  EXPECT_GE(view->mapFromGlobal(next->mapToGlobal(QPoint(0, 0))).y(), bar.top());
  Area()->activeSubWindow()->grab().save(QString("%1/score-window-buttons.png").arg(KV_BUILD_DIR));
  const kv::Size size = view->Document().PageSize(view->Document().PageAt(0));
  QApplication::processEvents();
  EXPECT_EQ(frame->PaneText(CMainFrame::kSizePane), QString("%1×%2").arg(size.cx).arg(size.cy));

  const QImage first = view->viewport()->grab().toImage();
  QTest::mouseClick(next, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(view->ShownPage(), 1);
  EXPECT_EQ(GetPageIndex(view->Document().Score(), 0), 1);
  EXPECT_EQ(GetSystemIndex(view->Document().Score(), 0), 0);
  EXPECT_EQ(view->ScrollOrigin().y(), 0);
  EXPECT_NE(view->viewport()->grab().toImage(), first);
  EXPECT_EQ(frame->PaneText(CMainFrame::kPagePane), "Page 2 / 3");
  QTest::mouseClick(next, Qt::LeftButton);
  EXPECT_EQ(view->ShownPage(), 2);
  EXPECT_FALSE(next->isEnabled());
  // Back shows the bottom of the page before, the edit cursor on its last
  // system.
  QTest::mouseClick(previous, Qt::LeftButton);
  EXPECT_EQ(view->ShownPage(), 1);
  EXPECT_EQ(GetSystemIndex(view->Document().Score(), 0), GetSystemCount(view->Document().Score(), 0) - 1);
  EXPECT_EQ(view->ScrollOrigin().y(), view->DocumentExtent().height() - view->viewport()->height());
  EXPECT_TRUE(previous->isEnabled() && next->isEnabled());

  // True scrolling: the vertical strip, whose buttons replace the page
  // buttons; then side by side, and back to one page.
  QTest::mouseClick(scrolling, Qt::LeftButton);
  EXPECT_EQ(view->Layout(), CEMFView::kVerticalLayout);
  EXPECT_TRUE(scrolling->isChecked() && vertical->isChecked());
  EXPECT_TRUE(shown(vertical) && shown(horizontal));
  EXPECT_FALSE(shown(previous) || shown(next));
  QTest::mouseClick(horizontal, Qt::LeftButton);
  EXPECT_EQ(view->Layout(), CEMFView::kHorizontalLayout);
  EXPECT_TRUE(horizontal->isChecked());
  EXPECT_FALSE(vertical->isChecked());
  Area()->activeSubWindow()->grab().save(QString("%1/score-window-buttons-horizontal.png").arg(KV_BUILD_DIR));
  QTest::mouseClick(scrolling, Qt::LeftButton);
  EXPECT_EQ(view->Layout(), CEMFView::kPageLayout);
  EXPECT_EQ(view->ShownPage(), GetPageIndex(view->Document().Score(), 0));
  EXPECT_TRUE(shown(previous) && shown(next));
}

// The navigation buttons of a structure dialog move the edit cursor; the
// score window shows the system it went to, one staff height below the
// window's top.
TEST_F(ScoreLayoutsTest, AStructureDialogsNextSystemScrollsTheWindowToThatSystem)
{
  CEMFView* view = OpenScore(kvtest::BuildDensePages(2), "navigate.vav");
  ASSERT_NE(view, nullptr);
  view->ScrollToDocPoint(0, 0);
  RECT system{}, staff{};
  apptest::WhenModal<CMasterSystemDlg>([&](CMasterSystemDlg* dialog) {
    for (int i = 0; i < 3; ++i)
      qobject_cast<QPushButton*>(kv::ControlById(dialog, CNavEditDlg::IDC_NEXT_SYSTEM))->click();
    QApplication::processEvents();
    {
      ScopedCurrentScore current(view->Document().Header());
      view->Document().Editor()->GetSystemRect(0, &system);
      view->Document().Editor()->GetStaffRect(0, &staff);
    }
    view->grab().save(QString("%1/structure-dialog-next-system.png").arg(KV_BUILD_DIR));
    dialog->reject();
  });
  Run(CEMFDoc::kMasterSystemCommand);
  EXPECT_EQ(GetSystemIndex(view->Document().Score(), 0), 3);
  const int expected = view->PageRect(0).top() + system.top - (staff.bottom - staff.top);
  EXPECT_EQ(view->ScrollOrigin().y(), expected);
}

}  // namespace
