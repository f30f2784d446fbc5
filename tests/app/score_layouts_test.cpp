// View > True scrolling: the score window shows one page at a time, the
// pages one under another, or side by side; every layout paints the same
// page picture, and page turning moves through the pages in each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <algorithm>

#include "app/score_view.h"
#include "support/demo_scores.h"
#include "tests/app/score_window_fixture.h"

namespace {

class ScoreLayoutsTest : public apptest::ScoreWindowFixture {
 protected:
  /// The window's picture of page index after bringing it into view.
  QImage PagePicture(CEMFView& view, int index)
  {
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
  EXPECT_EQ(view->Layout(), CEMFView::kVerticalLayout);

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

}  // namespace
