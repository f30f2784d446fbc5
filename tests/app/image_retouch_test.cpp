// The retouching tools of the image window driven by mouse events, their
// undo, the clipboard and crop commands, and saving the pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "app/app_test_files.h"
#include "app/app_test_support.h"
#include "imaging_ui/image_info_dialogs.h"
#include "imaging_ui/image_dialogs.h"
#include "imaging_ui/image_doc.h"
#include "imaging_ui/image_view.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_writers.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Delivers the event directly and returns once it has been handled, so no event loop has to run
// between the steps of a drag. The last two arguments differ on purpose: button is the one that
// caused the event, held is the state after it. A press passes the left button in both, a move
// passes NoButton with the left one held, and a release passes the left button with nothing held.
void Mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
  QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Builds the string from the iterator range, so zero bytes inside the data are kept.
std::string ToString(const std::vector<uint8_t>& bytes)
{
  return {bytes.begin(), bytes.end()};
}

kv::Image BlankPage(int width = 400, int height = 300)
{
  return apptest::BarPage(width, height, 0);
}

// Black pixels of page inside rows [top, bottom).
int InkRows(const kv::Image& page, int* first, int* last)
{
  *first = page.Height();
  *last = -1;
  // The bounds start crossed: a page without ink returns 0 with *first at the page height and
  // *last at -1, so their difference is meaningful only once the count is known to be positive.
  // Only pure black is counted, not dark grey.
  int ink = 0;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x)
      if (page.PixelRgb(x, y) == 0) {
        ++ink;
        *first = std::min(*first, y);
        *last = std::max(*last, y);
      }
  return ink;
}

// Tests name points in page pixels and commands by id; the fixture turns them into mouse events on
// the viewport and into commands offered to the view and then the document.
class RetouchTest : public testing::Test {
 protected:
  // Runs before a test makes its document. A document takes its starting tool from the settings
  // and its choices go back there when it closes, so without this reset one test would start with
  // the tool another one left.
  RetouchTest() { InstallImageSettings({}); }

  void Show(std::vector<kv::Image> pages, QSize size = {520, 420})
  {
    // The assignment destroys the document held before. A test that already has a view resets it
    // first, so that the view does not outlive the document it was built on.
    document = std::make_unique<CImageDoc>(std::move(pages));
    Show(size);
  }
  void ShowPage(kv::Image page)
  {
    std::vector<kv::Image> pages;
    pages.push_back(std::move(page));
    Show(std::move(pages));
  }
  // Uses the document already held, which lets a test open a file first and then show it. The
  // return type has to stay void because the ASSERT macros leave the function with a plain return.
  void Show(QSize size)
  {
    view = std::make_unique<CImageView>(*document);
    view->resize(size);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->SetZoomIndex(9);  // 100 %, from the page's top-left corner
    // Scrolling comes after the zoom, since a zoom change keeps the middle of the window in place
    // and so moves the bars.
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
  }
  QWidget* Port() const { return view->viewport(); }
  // Converts with the zoom and scroll position of the moment, so the result must not be kept
  // across a change of either.
  QPoint At(int x, int y) const { return view->ImageToWindow({x, y}); }

  // Drags with the left button between page points, in steps.
  void Drag(QPoint from, QPoint to, int steps = 4)
  {
    // Both ends are converted before the press, so nothing that happens during the drag can shift
    // the path.
    const QPoint a = At(from.x(), from.y()), b = At(to.x(), to.y());
    Mouse(Port(), QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    // Multiplying before dividing keeps the steps even, and the last one, i == steps, lands
    // exactly on b. For a window distance of (160, 60) in 8 steps the first move is (160, 60) * 1
    // / 8, which QPoint rounds to (20, 8).
    for (int i = 1; i <= steps; ++i)
      Mouse(Port(), QEvent::MouseMove, a + (b - a) * i / steps, Qt::NoButton, Qt::LeftButton);
    Mouse(Port(), QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
  }
  void Click(QPoint point)
  {
    const QPoint a = At(point.x(), point.y());
    Mouse(Port(), QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    Mouse(Port(), QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
  }
  // Asks in the same order as Run: the document is consulted only when the view does not take the
  // id. The answer is the state as it is now, without any action or menu being refreshed.
  bool Enabled(int id)
  {
    kv::CommandUpdate update;
    update.id = id;
    if (!view->RouteUpdate(update))
      document->RouteUpdate(update);
    return update.enabled;
  }
  // The view gets the command first and the document only what the view declines. An id that
  // neither takes fails the test and is printed.
  void Run(int id)
  {
    if (!view->RouteCommand(id)) {
      ASSERT_TRUE(document->RouteCommand(id)) << id;
    }
  }
  // Saves a picture of the viewport in the build folder for looking at; no check depends on it.
  void Grab(const char* name) { Port()->grab().save(QString("%1/%2.png").arg(KV_BUILD_DIR, name)); }

  // Collects the messages that are reported, so a test can count them.
  kvtest::QuestionsRecorder questions;
  std::unique_ptr<CImageDoc> document;
  // Declared after document and therefore destroyed before it, which the view needs because it is
  // built on *document.
  std::unique_ptr<CImageView> view;
};

// Compares the page with a copy taken before the stroke: the changed pixels must be black and
// close to the path, and one undo must give back an equal page and leave nothing more to undo.
TEST_F(RetouchTest, ABrushStrokeInksThePageAndUndoRestoresItByteForByte)
{
  document = std::make_unique<CImageDoc>();
  ASSERT_TRUE(document->OnOpenDocument(QString::fromStdString(kvtest::FixturePath("pages/dense-etude.150dpi.tif").string())));
  Show({520, 420});
  // A copy, because the stroke changes the page held by the document.
  const kv::Image original = document->Page(0);
  EXPECT_FALSE(Enabled(CImageDoc::kUndoCommand));

  Run(CImageDoc::kFirstToolCommand + CImageDoc::kBrushTool);
  document->SetLineWidth(5);
  Drag({60, 30}, {220, 90}, 8);
  Grab("image-brush-stroke");

  const kv::Image& stroked = document->Page(0);
  ASSERT_EQ(stroked.Width(), original.Width());
  int changed = 0, outside = 0;
  for (int y = 0; y < stroked.Height(); ++y)
    for (int x = 0; x < stroked.Width(); ++x)
      if (stroked.PixelRgb(x, y) != original.PixelRgb(x, y)) {
        ++changed;
        // Counts changes outside the box around the path, widened by 5 pixels. A stroke 5 wide
        // reaches about 2.5 pixels to either side of 60..220 by 30..90, so the limits 55..225 and
        // 25..95 leave room for rounding.
        outside += x < 55 || x > 225 || y < 25 || y > 95;
        EXPECT_EQ(stroked.PixelRgb(x, y), 0u);
      }
  // The stroke is about 171 pixels long and 5 wide, some 850 pixels. The bound is much lower
  // because pixels that were black already do not count as changed.
  EXPECT_GT(changed, 300);
  EXPECT_EQ(outside, 0);
  // Every point of the stroke's middle is ink.
  for (int x = 60; x < 220; x += 10) EXPECT_EQ(stroked.PixelRgb(x, 30 + (x - 60) * 60 / 160), 0u) << x;
  EXPECT_TRUE(document->IsModified());

  ASSERT_TRUE(Enabled(CImageDoc::kUndoCommand));
  Run(CImageDoc::kUndoCommand);
  EXPECT_TRUE(document->Page(0) == original);
  EXPECT_FALSE(Enabled(CImageDoc::kUndoCommand));
}

// Covers two pages in turn: one with a bar, where a level deskew must do nothing and a white line
// must erase, and a blank one, where the same slanted drag is used first to draw and then to
// deskew.
TEST_F(RetouchTest, TheLineToolDrawsWithThePenAndWidthAndDeskewLevelsTheLineDrawn)
{
  ShowPage(apptest::BarPage(400, 300, 1));  // a bar on rows 40..47
  const kv::Image original = document->Page(0);

  // A level line does not deskew and changes nothing.
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kDeskewTool);
  // Both ends are on row 150, so the drag gives no angle to correct. The document must not even
  // become modified.
  Drag({50, 150}, {350, 150});
  EXPECT_TRUE(document->Page(0) == original);
  EXPECT_FALSE(document->IsModified());

  // A white line 10 pixels wide across the bar.
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kLineTool);
  Run(CImageDoc::kPenSwitchCommand);
  EXPECT_EQ(document->PenColour(), 0xFFFFFFu);
  document->SetLineWidth(10);
  Drag({200, 10}, {200, 90});
  // The line is centred on x = 200 and 10 wide, so it covers roughly 195 to 205. Column 196 is
  // inside and turns white, while 190 and 210 are outside and keep the black of the bar.
  const kv::Image& erased = document->Page(0);
  for (int y = 40; y < 48; ++y) {
    EXPECT_EQ(erased.PixelRgb(200, y), 0xFFFFFFu);
    EXPECT_EQ(erased.PixelRgb(196, y), 0xFFFFFFu);
    EXPECT_EQ(erased.PixelRgb(190, y), 0u);
    EXPECT_EQ(erased.PixelRgb(210, y), 0u);
  }
  Run(CImageDoc::kUndoCommand);
  EXPECT_TRUE(document->Page(0) == original);

  // On a blank page a black line drawn at a slant is made level by the
  // Deskew tool dragged along it; undo brings the slant back.
  view.reset();
  // The view was released first because this call replaces the document under it.
  ShowPage(BlankPage());
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kLineTool);
  document->SetLineWidth(3);
  Drag({50, 120}, {350, 170});
  int first = 0, last = 0;
  // The line is about 304 pixels long and 3 wide, some 900 pixels, so 500 shows that it was drawn
  // and makes the row bounds valid for the next check.
  ASSERT_GT(InkRows(document->Page(0), &first, &last), 500);
  EXPECT_GE(last - first, 50);
  // Taken after drawing, because the undo of the deskew has to return to the slanted line and not
  // to the blank page.
  const kv::Image slanted = document->Page(0);
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kDeskewTool);
  Drag({50, 120}, {350, 170});
  Grab("image-deskewed-line");
  ASSERT_GT(InkRows(document->Page(0), &first, &last), 500);
  // Levelled, the 3 pixel line may still cover up to 7 rows, which allows for rounding in the
  // rotation; before it covered more than 50.
  EXPECT_LE(last - first, 6);
  Run(CImageDoc::kUndoCommand);
  EXPECT_TRUE(document->Page(0) == slanted);
}

// Wide strokes end round, as a pen of that width does: a brush stroke
// turning a corner leaves no notch, and a line covers half its width past
// either end point (and no more).
TEST_F(RetouchTest, WideStrokesHaveRoundEndsAndCorners)
{
  ShowPage(BlankPage());
  // Half of this width, 10 pixels, is the radius that the expected points below are measured with.
  document->SetLineWidth(20);
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kBrushTool);
  // Goes right along row 100 and then down column 200. The moves are sent by hand since Drag can
  // only follow one straight path. The first point repeats the press and adds no length.
  const QPoint corner[] = {{100, 100}, {150, 100}, {200, 100}, {200, 150}, {200, 200}};
  Mouse(Port(), QEvent::MouseButtonPress, At(100, 100), Qt::LeftButton, Qt::LeftButton);
  for (const QPoint& p : corner) Mouse(Port(), QEvent::MouseMove, At(p.x(), p.y()), Qt::NoButton, Qt::LeftButton);
  Mouse(Port(), QEvent::MouseButtonRelease, At(200, 200), Qt::LeftButton, Qt::NoButton);
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kLineTool);
  Drag({100, 260}, {300, 260});
  Grab("image-round-strokes");

  const kv::Image& page = document->Page(0);
  struct Case {
    QPoint at;
    bool ink;
  };
  // The distance to the nearest end or corner decides. (207, 93) is about 9.9 from the corner
  // (200, 100) and is ink, though neither straight piece would cover it with a flat end. (308,
  // 268) is about 11.3 from the line's end (300, 260) and stays white, where a square end would
  // fill it.
  const Case cases[] = {
      {{205, 95}, true},   // the outer corner of the brush stroke
      {{207, 93}, true},   //
      {{92, 100}, true},   // past the stroke's start
      {{200, 208}, true},  // past its end
      {{88, 100}, false},  // beyond half the width
      {{92, 260}, true},   // the line's ends
      {{308, 260}, true},
      {{300, 269}, true},
      {{312, 260}, false},
      {{308, 268}, false},  // round, not square
  };
  for (const Case& c : cases)
    EXPECT_EQ(page.PixelRgb(c.at.x(), c.at.y()) == 0, c.ink) << c.at.x() << "," << c.at.y();
}

// Follows a selection through its stages: a drag on the page marks it, a drag starting inside it
// lifts a floating copy, and a click outside it writes the copy to the page. Only the last step
// changes the page, and a single undo takes it back.
TEST_F(RetouchTest, ASelectionLiftedAndDraggedPastTheEdgeDropsAtTheEdge)
{
  ShowPage(apptest::BarPage(400, 300, 1));
  const kv::Image original = document->Page(0);
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kSelectionTool);
  Drag({100, 20}, {200, 80});
  EXPECT_EQ(document->m_rcSelection, (GearRect{100, 20, 200, 80}));

  // Lift it, drag it far below the page, and drop it with a click outside.
  Drag({150, 50}, {150, 550});
  // The drag asks for 500 rows down, which would put the top at 520. The selection is 60 rows high
  // on a page of 300, so it stops with its top at 240.
  ASSERT_TRUE(document->HasFloating());
  Grab("image-floating-selection");
  EXPECT_TRUE(document->Page(0) == original);  // lifting copies
  Click({20, 150});
  EXPECT_FALSE(document->HasFloating());
  const kv::Image& dropped = document->Page(0);
  // The bar rows 40..47 of the selection land 20..27 rows under its top,
  // which stopped at 240.
  for (int x = 100; x < 200; x += 7) {
    // The first bar row is 40 - 20 = 20 rows below the selection's top, so it lands on 240 + 20 =
    // 260 and the last one on 267. Row 259 must still be white, and row 43 black, because the
    // original bar is not removed.
    EXPECT_EQ(dropped.PixelRgb(x, 260), 0u) << x;
    EXPECT_EQ(dropped.PixelRgb(x, 267), 0u) << x;
    EXPECT_EQ(dropped.PixelRgb(x, 259), 0xFFFFFFu) << x;
    EXPECT_EQ(dropped.PixelRgb(x, 43), 0u) << x;
  }
  // Just left of the selection's edge at 100, so nothing may be drawn here.
  EXPECT_EQ(dropped.PixelRgb(90, 263), 0xFFFFFFu);
  EXPECT_TRUE(document->IsModified());
  Run(CImageDoc::kUndoCommand);
  EXPECT_TRUE(document->Page(0) == original);
}

// The steps build on each other: the image that Cut leaves on the clipboard is what Paste uses
// later, and the tool that Paste activates is the one the crop selection is dragged with.
TEST_F(RetouchTest, ClipboardAndCropCommandsWorkOnTheSelectionWithTheSelectionToolOnly)
{
  ShowPage(apptest::BarPage(400, 300, 1));
  const kv::Image original = document->Page(0);
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kSelectionTool);
  Drag({100, 30}, {160, 60});
  for (int id : {CImageView::kCopyCommand, CImageView::kCutCommand, CImageView::kDeleteCommand,
                 CImageView::kCropCommand})
    EXPECT_TRUE(Enabled(id)) << id;
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kLineTool);
  for (int id : {CImageView::kCopyCommand, CImageView::kCutCommand, CImageView::kDeleteCommand,
                 CImageView::kCropCommand})
    EXPECT_FALSE(Enabled(id)) << id;
  // The selection survived the change of tool, so Cut below works without dragging it again.
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kSelectionTool);

  // Cut: the area turns white and the clipboard holds its 60 x 30 pixels.
  QApplication::clipboard()->clear();
  // The clipboard was emptied just before, so the image read next can only come from this command.
  Run(CImageView::kCutCommand);
  const QImage cut = QApplication::clipboard()->image();
  EXPECT_EQ(cut.size(), QSize(60, 30));
  for (int x = 100; x < 160; x += 5) EXPECT_EQ(document->Page(0).PixelRgb(x, 43), 0xFFFFFFu);
  // One pixel left of the selection, where the bar must be untouched.
  EXPECT_EQ(document->Page(0).PixelRgb(99, 43), 0u);
  EXPECT_TRUE(document->m_rcSelection.IsEmpty());
  Run(CImageDoc::kUndoCommand);
  EXPECT_TRUE(document->Page(0) == original);

  // Paste makes a floating image of that size at the window's corner, in
  // the frame of the Selection tool whatever tool was active.
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kBrushTool);
  ASSERT_TRUE(Enabled(CImageView::kPasteCommand));
  Run(CImageView::kPasteCommand);
  ASSERT_TRUE(document->HasFloating());
  EXPECT_EQ(document->Tool(), CImageDoc::kSelectionTool);
  EXPECT_EQ(document->m_rcSelection.Width(), 60);
  EXPECT_EQ(document->m_rcSelection.Height(), 30);
  // Thrown away instead of dropped, so the page stays as it was and the next drag marks a new
  // selection.
  document->DiscardFloating();

  // Crop keeps the selection only; undo brings the whole page back.
  Drag({100, 30}, {160, 60});
  Run(CImageView::kCropCommand);
  EXPECT_EQ(document->Page(0).Width(), 60);
  EXPECT_EQ(document->Page(0).Height(), 30);
  // Row 10 of the cropped page is row 30 + 10 = 40 of the original, the first row of the bar.
  EXPECT_EQ(document->Page(0).PixelRgb(0, 10), 0u);
  Run(CImageDoc::kUndoCommand);
  EXPECT_TRUE(document->Page(0) == original);
}

TEST_F(RetouchTest, PageCommandsAreUndoneOnceAndAPageChangeDropsTheUndo)
{
  std::vector<kv::Image> pages;
  pages.push_back(apptest::BarPage(400, 300, 1));
  pages.push_back(apptest::BarPage(400, 300, 2));
  Show(std::move(pages));
  const kv::Image original = document->Page(0);
  // Each command starts again from the original page, since the undo before it restored it. Undo
  // being disabled afterwards shows that it holds a single step.
  for (int id : {CImageDoc::kInvertCommand, CImageDoc::kRotateLeftCommand, CImageDoc::kRotateRightCommand}) {
    Run(id);
    EXPECT_FALSE(document->Page(0) == original) << id;
    Run(CImageDoc::kUndoCommand);
    EXPECT_TRUE(document->Page(0) == original) << id;
    EXPECT_FALSE(Enabled(CImageDoc::kUndoCommand)) << id;
  }
  // Leaves a step that could be undone, so that the page change below has something to drop. The
  // 400 x 300 page becomes 300 wide.
  Run(CImageDoc::kRotateRightCommand);
  EXPECT_EQ(document->Page(0).Width(), 300);
  Run(CImageDoc::kNextPageCommand);
  EXPECT_EQ(document->CurrentPage(), 1);
  // Page index 1 is the last of two, so there is no next page.
  EXPECT_FALSE(Enabled(CImageDoc::kNextPageCommand));
  EXPECT_FALSE(Enabled(CImageDoc::kUndoCommand));
}

TEST_F(RetouchTest, ToolsWidthPenAndModeComeFromTheSettingsAndGoBackToThem)
{
  // Points into the current settings themselves, so the bytes read through it after the window has
  // closed are the ones written back.
  uint8_t* block = CurrentImageSettings().document;
  ShowPage(BlankPage());
  // A new window starts with Deskew, ready to level a scan.
  EXPECT_EQ(document->Tool(), CImageDoc::kDeskewTool);
  EXPECT_EQ(document->LineWidth(), 4);
  EXPECT_FALSE(document->TransparentSelection());
  // Choosing the Line tool twice returns to the tool before.
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kLineTool);
  EXPECT_EQ(document->Tool(), CImageDoc::kLineTool);
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kLineTool);
  EXPECT_EQ(document->Tool(), CImageDoc::kDeskewTool);
  Run(CImageDoc::kFirstToolCommand + CImageDoc::kZoomTool);
  Run(CImageDoc::kTransparentCommand);
  Run(CImageDoc::kWhitePenCommand);
  document->SetLineWidth(30);
  // Both are released before the block is read, so that the choices have been handed back. The
  // view goes first because it is attached to the document.
  view.reset();
  document.reset();
  EXPECT_EQ(block[2], CImageDoc::kZoomTool);
  EXPECT_EQ(block[3], 30);
  // Three bytes with the lowest first: 0xC6 in block[4], 0x00 in block[5] and 0x88 in block[6]
  // give 0x8800C6. The next check reads the white pen colour in the same way.
  EXPECT_EQ(block[4] | block[5] << 8 | block[6] << 16, 0x8800C6);
  EXPECT_EQ(block[8] | block[9] << 8 | block[10] << 16, 0xFFFFFF);
  // The next window starts with the tool the last one left.
  ShowPage(BlankPage());
  EXPECT_EQ(document->Tool(), CImageDoc::kZoomTool);
}

TEST_F(RetouchTest, ImageInformationShowsTheCurrentPage)
{
  std::vector<kv::Image> pages;
  for (int page = 1; page <= 2; ++page) pages.push_back(apptest::BarPage(400, 300, page));
  Show(std::move(pages));
  Run(CImageDoc::kNextPageCommand);
  bool shown = false;
  // Queued before the command because the dialog is modal: Run does not return until it closes,
  // and the timer fires inside the dialog's own event loop. A failed ASSERT leaves only the
  // lambda, so shown is checked afterwards as well.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CImageInfoDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The dialog counts pages from 1, so the document's page index 1 is shown as 2.
    EXPECT_EQ(dialog->m_nPage, 2u);
    shown = true;
    dialog->accept();
  });
  Run(CImageDoc::kImageInfoCommand);
  EXPECT_TRUE(shown);
}

TEST_F(RetouchTest, RotateAnyAsksForTheAngleAndModeAndPrintingPrintsEveryPage)
{
  std::vector<kv::Image> pages;
  for (int page = 1; page <= 3; ++page) pages.push_back(apptest::BarPage(400, 300, page));
  Show(std::move(pages));
  bool answered = false;
  // Has to be set up before Run, which blocks while the dialog is open. The defaults are checked
  // first, then the angle is changed and the dialog accepted.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CRotateDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* angle = static_cast<QDoubleSpinBox*>(kv::ControlById(dialog, CRotateDlg::kAngleControl));
    EXPECT_EQ(angle->value(), 45.0);
    EXPECT_TRUE(static_cast<QRadioButton*>(kv::ControlById(dialog, CRotateDlg::kExpandControl))->isChecked());
    dialog->grab().save(QString("%1/image-rotate-dialog.png").arg(KV_BUILD_DIR));
    // With the expand mode left on, a quarter turn swaps the sides, so the 400 x 300 page must
    // come out as 300 x 400.
    angle->setValue(90);
    answered = true;
    dialog->accept();
  });
  Run(CImageDoc::kRotateAnyCommand);
  ASSERT_TRUE(answered);
  EXPECT_EQ(document->Page(0).Width(), 300);
  EXPECT_EQ(document->Page(0).Height(), 400);

  const QString pdf = QString("%1/image-pages.pdf").arg(KV_BUILD_DIR);
  QPrinter printer(QPrinter::HighResolution);
  // Printing to a PDF file needs no printer and leaves something that can be counted.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  ASSERT_TRUE(view->PrintPages(printer, 1, 3));
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The line break in the pattern matters: it counts the page objects but not the "/Type /Pages"
  // node that groups them.
  EXPECT_EQ(file.readAll().count("/Type /Page\n"), 3);
}

// Saves through the document alone, without a view, into a folder emptied before each test.
class ImageSaveTest : public RetouchTest {
 protected:
  void SetUp() override
  {
    folder = fs::path(KV_BUILD_DIR) / "image-save-test";
    // Files left by an earlier run would otherwise be able to satisfy or upset the checks.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  // Reads the file afresh, so the checks compare what is on disk and not what the document holds
  // in memory.
  std::vector<kv::Image> Reload(const fs::path& path)
  {
    return CImageDoc::LoadPages(path).pages;
  }
  fs::path folder;
};

TEST_F(ImageSaveTest, SavingOverALongerFileLeavesExactlyTheDocumentsPages)
{
  const fs::path path = folder / "three.tif";
  apptest::WriteBarTiff(path, 5);
  document = std::make_unique<CImageDoc>();
  ASSERT_TRUE(document->OnOpenDocument(QString::fromStdString(path.string())));
  EXPECT_EQ(document->SaveFormat(), kGearSaveTiffGroup4);
  // Three pages, the first retouched.
  std::vector<kv::Image> pages;
  // Copies, so the pages outlive the opened document, which the next assignment destroys.
  for (int i = 0; i < 3; ++i) pages.push_back(document->Page(i));
  document = std::make_unique<CImageDoc>(std::move(pages));
  document->SetLineWidth(7);
  document->DrawStroke(10, 10, 300, 200);
  ASSERT_TRUE(document->IsModified());
  ASSERT_TRUE(document->DoSave(QString::fromStdString(path.string()), true));
  EXPECT_FALSE(document->IsModified());

  const auto saved = Reload(path);
  // The file held five pages before. Three shows that it was replaced and that no old page stayed
  // behind the new ones.
  ASSERT_EQ(saved.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(saved[size_t(i)] == document->Page(i)) << i;
  kv::ImagingErrorList errors;
  const auto data = kv::ReadWholeFile(path, errors);
  ASSERT_TRUE(data);
  // Reads the compression from the file's own header; equal pixels alone would not show how they
  // were stored.
  EXPECT_EQ(kv::GetImageFileType(*data, errors)->compression, kv::kCompressionGroup4);
}

TEST_F(ImageSaveTest, AFailedSaveIsReportedAndKeepsTheDocumentModified)
{
  std::vector<kv::Image> pages;
  pages.push_back(BlankPage());
  document = std::make_unique<CImageDoc>(std::move(pages));
  document->DrawStroke(5, 5, 50, 50);
  // The folder "missing" is not created, which is what makes the save fail.
  const fs::path path = folder / "missing" / "page.tif";
  EXPECT_FALSE(document->DoSave(QString::fromStdString(path.string()), true));
  EXPECT_TRUE(document->IsModified());
  // The name is adopted only by a save that worked, and the failed one must not create the folder
  // either.
  EXPECT_TRUE(document->PathName().isEmpty());
  EXPECT_FALSE(fs::exists(folder / "missing"));
  EXPECT_EQ(questions.shown.size(), 1u);
}

// Runs saving through the started application, with its actions, file dialog and settings.
class ImageWindowSaveTest : public apptest::AppFixture {};

// First saves over the opened file, then under a new name, and reads each result back. The second
// half relies on the first: the document is still Group 4 and unmodified when Save As opens.
TEST_F(ImageWindowSaveTest, FileSaveAndSaveAsWriteTheRetouchedPagesOfAnOpenedTiff)
{
  const fs::path folder = fs::path(KV_BUILD_DIR) / "image-window-save";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path path = folder / "bars.tif";
  apptest::WriteBarTiff(path, 2);
  Start();
  ASSERT_NE(scoreApp->OpenDocumentFile(QString::fromStdString(path.string())), nullptr);
  auto* view = dynamic_cast<CImageView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  CImageDoc& document = view->Document();
  // The tool bar's width combo shows the document's width and sets it.
  auto* widths = qobject_cast<QComboBox*>(kv::ControlById(frame, CImageView::kWidthComboId));
  ASSERT_NE(widths, nullptr);
  EXPECT_EQ(widths->currentData().toInt(), 4);
  const int thirty = widths->findData(30);
  widths->setCurrentIndex(thirty);
  // Setting the index from code does not emit activated, which Qt reserves for a choice by the
  // user, so the signal is sent by hand.
  Q_EMIT widths->activated(thirty);
  EXPECT_EQ(document.LineWidth(), 30);
  QAction* save = kv::FindCommandAction(frame->findChildren<QAction*>(), CImageDoc::kSaveCommand);
  QAction* saveAs = kv::FindCommandAction(frame->findChildren<QAction*>(), CImageDoc::kSaveAsCommand);
  ASSERT_TRUE(save && saveAs);
  // Brings the enabled state of the actions up to date. It has to be repeated after each change,
  // because a disabled action ignores trigger().
  scoreApp->Router().UpdateActions(frame->findChildren<QAction*>());
  EXPECT_FALSE(save->isEnabled());

  document.DrawStroke(30, 100, 300, 100);
  scoreApp->Router().UpdateActions(frame->findChildren<QAction*>());
  ASSERT_TRUE(save->isEnabled());
  save->trigger();
  EXPECT_FALSE(document.IsModified());
  auto saved = CImageDoc::LoadPages(path);
  ASSERT_EQ(saved.pages.size(), 2u);
  EXPECT_TRUE(saved.pages[0] == document.Page(0));
  EXPECT_EQ(saved.saveFormat, kGearSaveTiffGroup4);

  // Save As "copy.tiff" with the uncompressed filter writes "copy.tiff": a
  // TIFF name keeps the letters typed.
  bool answered = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->selectedNameFilter(), dialog->nameFilters().at(1));  // read as Group 4
    dialog->selectNameFilter(dialog->nameFilters().at(0));
    dialog->selectFile(QString::fromStdString((folder / "copy.tiff").string()));
    answered = true;
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  saveAs->trigger();
  ASSERT_TRUE(answered);
  const fs::path copy = folder / "copy.tiff";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(folder / "copy.TIF"));
  EXPECT_EQ(document.PathName().toStdString(), copy.string());
  saved = CImageDoc::LoadPages(copy);
  ASSERT_EQ(saved.pages.size(), 2u);
  EXPECT_TRUE(saved.pages[1] == document.Page(1));
  EXPECT_EQ(saved.saveFormat, kGearSaveTiff);
  // Save As also remembers the folder it wrote to.
  EXPECT_EQ(app::Settings().dirSaveImage, folder.string());
  // The new name heads File > Recent.
  ASSERT_FALSE(scoreApp->RecentFiles().isEmpty());
  EXPECT_EQ(scoreApp->RecentFiles().front().toStdString(), copy.string());
}


// Save writes a one-bit BMP, PCX or DCX page back in its own format, with
// no dialog; a grey BMP page, which that writer cannot hold, asks for a
// TIFF name instead.
TEST_F(ImageWindowSaveTest, FileSaveKeepsTheFormatOfABmpPcxOrDcxPage)
{
  const fs::path folder = fs::path(KV_BUILD_DIR) / "image-window-save-formats";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const kv::Image page = apptest::BarPage(300, 200, 2);
  struct Case {
    const char* name;
    kv::ImageFileFormat format;
    int saveFormat;
    int pages;
  };
  // Only the DCX case has more than one page, as BMP and PCX files hold one here.
  const Case cases[] = {
      {"page.bmp", kv::ImageFileFormat::Bmp, kGearSaveBmp, 1},
      {"page.pcx", kv::ImageFileFormat::Pcx, kGearSavePcx, 1},
      {"book.dcx", kv::ImageFileFormat::Dcx, kGearSaveDcx, 2},
  };
  Start();
  QAction* save = kv::FindCommandAction(frame->findChildren<QAction*>(), CImageDoc::kSaveCommand);
  ASSERT_NE(save, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / c.name;
    // Repeats the same pointer c.pages times, so the book starts with two equal pages.
    const std::vector<const kv::Image*> pages(size_t(c.pages), &page);
    kv::ImagingErrorList errors;
    ASSERT_TRUE(kv::SaveImagePagesSafely(pages, path, c.format, errors));
    ASSERT_NE(scoreApp->OpenDocumentFile(QString::fromStdString(path.string())), nullptr);
    auto* view = dynamic_cast<CImageView*>(scoreApp->GetActiveView());
    ASSERT_NE(view, nullptr);
    CImageDoc& document = view->Document();
    EXPECT_EQ(document.SaveFormat(), c.saveFormat);
    // Draws on the last page, so the DCX case also proves that a page other than the first is
    // written.
    document.SetCurrentPage(c.pages - 1);
    document.DrawStroke(30, 100, 250, 100);
    bool dialogShown = false;
    // Closes whatever modal window appears, so an unexpected dialog fails the check below instead
    // of blocking the test.
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        dialogShown = true;
        QMetaObject::invokeMethod(modal, "reject");
      }
    });
    scoreApp->Router().UpdateActions(frame->findChildren<QAction*>());
    save->trigger();
    QApplication::processEvents();  // the check runs here when no dialog ran it
    EXPECT_FALSE(dialogShown);
    EXPECT_FALSE(document.IsModified());
    const auto saved = CImageDoc::LoadPages(path);
    EXPECT_EQ(saved.saveFormat, c.saveFormat);
    ASSERT_EQ(int(saved.pages.size()), c.pages);
    EXPECT_TRUE(saved.pages.back() == document.Page(c.pages - 1));
    // Differs from the page first written, so the stroke really reached the file.
    EXPECT_FALSE(saved.pages.back() == page);
    EXPECT_EQ(document.PathName().toStdString(), path.string());
  }

  kv::ImagingErrorList errors;
  std::optional<kv::Image> grey = kv::Image::Create(200, 100, 8, errors);
  ASSERT_TRUE(grey);
  const fs::path greyPath = folder / "grey.bmp";
  apptest::WriteBytes(greyPath, ToString(kvtest::WriteBmp(*grey)));
  ASSERT_NE(scoreApp->OpenDocumentFile(QString::fromStdString(greyPath.string())), nullptr);
  auto* view = dynamic_cast<CImageView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  view->Document().DrawStroke(30, 50, 150, 50);
  // Stays empty when no file dialog opens, so the comparison below also proves that one did.
  QString offered;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      offered = dialog->selectedNameFilter();
      QMetaObject::invokeMethod(dialog, "reject");
    }
  });
  scoreApp->Router().UpdateActions(frame->findChildren<QAction*>());
  save->trigger();
  EXPECT_EQ(offered, QStringLiteral("Tiff CCITT G4 (*.tif)"));
  // The dialog was cancelled: the change is still unsaved and the file on disk keeps its 8 bits
  // per pixel.
  EXPECT_TRUE(view->Document().IsModified());
  EXPECT_EQ(CImageDoc::LoadPages(greyPath).pages.at(0).BitCount(), 8);
}

// A grey page saved as CCITT G4: the user is told that the pages go to
// black and white, and the file and the window hold the one-bit page.
TEST_F(ImageWindowSaveTest, SavingAGreyPageAsGroup4SaysSoAndWritesOneBit)
{
  const fs::path folder = fs::path(KV_BUILD_DIR) / "image-window-save-grey";
  fs::remove_all(folder);
  fs::create_directories(folder);
  kv::ImagingErrorList errors;
  std::optional<kv::Image> grey = kv::Image::Create(200, 100, 8, errors);
  ASSERT_TRUE(grey);
  // A dark band on rows 40..49 of a light page. The two greys lie far apart, so it is clear which
  // becomes black and which white.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) grey->SetPixel(x, y, (y >= 40 && y < 50) ? 20 : 230);
  const fs::path path = folder / "grey.tif";
  // Stored uncompressed, since Group 4 can hold only one bit per pixel.
  ASSERT_TRUE(kv::SaveTiffPage(*grey, path, kv::TiffCompression::None, false, errors));
  Start();
  ASSERT_NE(scoreApp->OpenDocumentFile(QString::fromStdString(path.string())), nullptr);
  auto* view = dynamic_cast<CImageView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->Document().Page(0).BitCount(), 8);
  QAction* saveAs = kv::FindCommandAction(frame->findChildren<QAction*>(), CImageDoc::kSaveAsCommand);
  ASSERT_NE(saveAs, nullptr);
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    dialog->selectFile(QString::fromStdString((folder / "bw.tif").string()));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  // Queued before the trigger, because the question is asked while the save is running.
  questions.answers.push_back(kv::MessageAnswer::Ok);
  saveAs->trigger();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("one bit per pixel"), std::string::npos);
  const auto saved = CImageDoc::LoadPages(folder / "bw.tif");
  ASSERT_EQ(saved.pages.size(), 1u);
  EXPECT_EQ(saved.saveFormat, kGearSaveTiffGroup4);
  EXPECT_EQ(saved.pages[0].BitCount(), 1);
  // The document must have taken over the converted page, or the window would show greys that the
  // file no longer has.
  EXPECT_TRUE(saved.pages[0] == view->Document().Page(0));
  // In the one-bit page 0 is black and 1 is white: row 45 lies in the dark band, row 20 outside
  // it.
  EXPECT_EQ(saved.pages[0].Pixel(100, 45), 0u);
  EXPECT_EQ(saved.pages[0].Pixel(100, 20), 1u);
}

}  // namespace
