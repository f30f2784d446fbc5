/*
 * Exercises the application's main window through its menus, open dialog, drag and drop and direct
 * open calls, using real files written to a scratch directory or taken from fixtures. Most tests
 * open a document, look up menu actions by their exact text, trigger them, and compare the
 * resulting child windows, status text and recorded messages. Drawing is checked by grabbing
 * widgets into images and counting or sampling pixels. A successful open is expected to leave the
 * message recorder empty, so its contents matter as much as the returned child window. Some grabs
 * are also saved under the build directory, but no check depends on those saves.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "app/app_test_files.h"
#include "imaging/image_window.h"
#include "midi_ui/midi_song_window.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

namespace {

QString Q(const std::filesystem::path& path)
{
  return QString::fromStdString(path.string());
}

// Finds a top-level menu by its full title, mnemonic ampersand included, so "&File" matches and
// "File" does not. Menu bar entries that carry no menu are skipped, and null comes back when
// nothing matches.
QMenu* MenuNamed(QMainWindow& window, const QString& title)
{
  for (QAction* action : window.menuBar()->actions())
    if (action->menu() && action->text() == title)
      return action->menu();
  return nullptr;
}

// Accepts a null menu so it can be wrapped around MenuNamed; one null check on the result then
// covers both a missing menu and a missing action. The text must match in full, including the
// ampersand and anything after a tab.
QAction* ActionNamed(QMenu* menu, const QString& text)
{
  if (!menu)
    return nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == text)
      return action;
  return nullptr;
}

// Counts pixels darker than mid-grey in row y of a grabbed picture.
int DarkPixelsInRow(const QImage& picture, int y)
{
  int dark = 0;
  // Each comparison adds 0 or 1, so the sum is the number of dark pixels.
  for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
  return dark;
}

// Gives each test its own shown window, message recorder and scratch directory. Members are built
// in declaration order and destroyed in reverse, so the recorder and the directory outlive the
// window; keep the window declared last.
class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override
  {
    window.show();
    // A fatal failure here makes the framework skip the test body, so no test goes on to check
    // activation or grab pixels from a window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Null means either that no child is active or that the active one holds something other than an
  // image, such as a MIDI song.
  ImageWindow* ActiveImage() const
  {
    QMdiSubWindow* active = window.MdiArea()->activeSubWindow();
    return active ? qobject_cast<ImageWindow*>(active->widget()) : nullptr;
  }

  // Reads the first label found under the status bar, so a label inserted ahead of it would change
  // what every status check sees. With no label at all the result is an empty string.
  QString StatusPane() const
  {
    const auto panes = window.statusBar()->findChildren<QLabel*>();
    return panes.isEmpty() ? QString() : panes.front()->text();
  }

  kvtest::QuestionsRecorder questions;
  kvtest::ScratchDir scratch;
  MainWindow window;
};

TEST(MainWindowLifetime, OpensWithTheProgramTitleAndClosesCleanly)
{
  // Allocated on the heap because the delete-on-close attribute makes the window destroy itself; a
  // stack object would be destroyed twice.
  auto* window = new MainWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->windowTitle(), QString("Korvandeli Guitar 2.0"));
  QPointer<MainWindow> watch(window);
  window->close();
  QApplication::processEvents();
  // Closing only schedules the deletion, and processEvents does not carry out deferred deletes.
  // They are sent explicitly here, after which the QPointer turns null if the window is really
  // gone.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
}

TEST_F(MainWindowTest, WithoutDocumentsOnlyOpenAndExitAreAvailable)
{
  QMenu* file = MenuNamed(window, "&File");
  ASSERT_NE(file, nullptr);
  // The shortcut is part of the action's text, after a tab, so it has to be part of the lookup
  // too.
  QAction* open = ActionNamed(file, "&Open...\tCtrl+O");
  QAction* close = ActionNamed(file, "&Close");
  QAction* exit = ActionNamed(file, "E&xit");
  ASSERT_TRUE(open && close && exit);
  EXPECT_TRUE(open->isEnabled());
  EXPECT_FALSE(close->isEnabled());
  EXPECT_TRUE(exit->isEnabled());
  ASSERT_NE(ActionNamed(file, "Save &As..."), nullptr);
  EXPECT_FALSE(ActionNamed(file, "Save &As...")->isEnabled());
  ASSERT_NE(MenuNamed(window, "&Window"), nullptr);
  QMenu* view = MenuNamed(window, "&View");
  ASSERT_NE(view, nullptr);
  // The menu is present but greyed out as a whole, which is why its own menu action is checked
  // rather than its entries.
  EXPECT_FALSE(view->menuAction()->isEnabled());
}

TEST_F(MainWindowTest, AMultiPageImageOpensInAChildWindowAndPagesCanBeTurned)
{
  const auto path = scratch / "two pages.tif";
  apptest::WriteBarTiff(path, 2);
  QMdiSubWindow* child = window.OpenDocumentFile(Q(path));
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(child->windowTitle(), QString("two pages.tif"));
  ImageWindow* image = ActiveImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->PageCount(), 2);
  // A page of this size opens at 25%, not at full size, so the pixel counts further down need the
  // zoom changed first.
  EXPECT_EQ(StatusPane(), QString("Page 1 / 2    25%    400×300"));

  // The View menu carries the image window's commands.
  QMenu* view = MenuNamed(window, "&View");
  EXPECT_TRUE(view->menuAction()->isEnabled());
  QAction* next = ActionNamed(view, "&Next Page");
  QAction* previous = ActionNamed(view, "&Previous Page");
  ASSERT_TRUE(next && previous);
  EXPECT_TRUE(next->isEnabled());
  EXPECT_FALSE(previous->isEnabled());

  // At 100% one page pixel is one window pixel, so the bar from x 20 to 379 gives 379 - 20 + 1 =
  // 360 dark pixels. At the initial 25% it would be only about 90.
  image->SetZoomIndex(9);  // 100 %
  QApplication::processEvents();
  QImage picture = image->viewport()->grab().toImage();
  picture.save(QString("%1/app-image-page1.png").arg(KV_BUILD_DIR));
  // Page 1 has one bar (rows 40-47, x 20-379), nothing below it.
  const auto row = [&](int pageRow) { return image->ImageToWindow({0, pageRow}).y(); };
  // Row 44 lies inside the first bar, row 60 below it, and row 84 where only page 2 has a second
  // bar. Row 84 is therefore what tells the two pages apart.
  EXPECT_EQ(DarkPixelsInRow(picture, row(44)), 360);
  EXPECT_EQ(DarkPixelsInRow(picture, row(60)), 0);
  EXPECT_EQ(DarkPixelsInRow(picture, row(84)), 0);

  next->trigger();
  // CurrentPage counts from 0 while the status text counts from 1, so index 1 is shown as "Page 2
  // / 2". The zoom chosen on page 1 is kept across the turn.
  EXPECT_EQ(image->CurrentPage(), 1);
  EXPECT_FALSE(next->isEnabled());
  EXPECT_TRUE(previous->isEnabled());
  EXPECT_EQ(StatusPane(), QString("Page 2 / 2    100%    400×300"));
  QApplication::processEvents();
  picture = image->viewport()->grab().toImage();
  picture.save(QString("%1/app-image-page2.png").arg(KV_BUILD_DIR));
  EXPECT_EQ(DarkPixelsInRow(picture, row(44)), 360);
  EXPECT_EQ(DarkPixelsInRow(picture, row(84)), 360);
}

TEST_F(MainWindowTest, AnEngravedPageFitsItsWindow)
{
  const auto path = kvtest::FixturePath("pages/multipage-suite.150dpi.tif");
  ASSERT_TRUE(std::filesystem::exists(path));
  QMdiSubWindow* child = window.OpenDocumentFile(Q(path));
  ASSERT_NE(child, nullptr);
  child->showMaximized();
  ImageWindow* image = ActiveImage();
  ASSERT_NE(image, nullptr);
  EXPECT_GT(image->PageCount(), 1);
  // Requested after maximising, so that the fit applies to the larger window.
  image->FitToWindow();
  QApplication::processEvents();
  const QImage picture = window.grab().toImage();
  picture.save(QString("%1/app-engraved-page.png").arg(KV_BUILD_DIR));
  // Staff lines: some rows of the shown page are mostly dark.
  const QImage page = image->viewport()->grab().toImage();
  int darkRows = 0;
  // A row counts when more than a third of its pixels are dark: in a viewport 900 pixels wide that
  // takes at least 301. Only the viewport is measured, so menus and frames cannot contribute. The
  // limit of five rows below matches the lines of a single staff.
  for (int y = 0; y < page.height(); ++y) darkRows += DarkPixelsInRow(page, y) > page.width() / 3;
  EXPECT_GE(darkRows, 5);
}

TEST_F(MainWindowTest, PageStructureIsDrawnOverTheEngravedPage)
{
  const auto path = kvtest::FixturePath("pages/multipage-suite.300dpi.tif");
  ASSERT_TRUE(std::filesystem::exists(path));
  QMdiSubWindow* child = window.OpenDocumentFile(Q(path));
  ASSERT_NE(child, nullptr);
  child->showMaximized();
  ImageWindow* image = ActiveImage();
  ASSERT_NE(image, nullptr);
  image->FitToWindow();
  QAction* show = ActionNamed(MenuNamed(window, "&View"), "Show page structure");
  ASSERT_NE(show, nullptr);
  show->trigger();
  // Finding staves must not bring up a message; a page without any does, as a later test checks.
  EXPECT_TRUE(questions.shown.empty());
  ASSERT_TRUE(image->ShowsPageStructure());
  const PageStructure* found = image->StructureOf(0);
  ASSERT_NE(found, nullptr);
  // The page holds five systems of two staves.
  EXPECT_EQ(found->staveCount, 10);
  EXPECT_EQ(found->systems.size(), 5u);
  // Only a lower limit is set for barlines. The status text is then compared with the number
  // actually found, so the two must agree whatever that number is.
  EXPECT_GE(found->barlines.size(), 48u);
  EXPECT_TRUE(StatusPane().endsWith("10 staves, 5 systems, " + QString::number(found->barlines.size()) +
                                    " barlines"));

  QApplication::processEvents();
  window.grab().save(QString("%1/app-page-structure.png").arg(KV_BUILD_DIR));
  image->SetZoomIndex(9);
  const QImage picture = image->viewport()->grab().toImage();
  // A staff line's sample shows green; the first barline's middle shows red.
  const QPolygon& topLine = found->staffLines.front();
  // Takes the middle sample of the line and converts it from page to window coordinates, since the
  // grabbed picture shows only the scrolled and zoomed part of the page.
  const QPoint onLine = image->ImageToWindow(topLine.point(topLine.size() / 2));
  // At 100% the sample may lie outside the visible part of the page; the colour is checked only
  // when it is inside.
  if (picture.rect().contains(onLine)) {
    const QColor colour = picture.pixelColor(onLine);
    EXPECT_GT(colour.green(), 120);
    EXPECT_LT(colour.red(), 60);
  }

  // The next page is looked at when it is turned to.
  ActionNamed(MenuNamed(window, "&View"), "&Next Page")->trigger();
  ASSERT_NE(image->StructureOf(1), nullptr);
  EXPECT_EQ(image->StructureOf(1)->staveCount, 10);
  // The same action switches the overlay off again.
  show->trigger();
  EXPECT_FALSE(image->ShowsPageStructure());
}

TEST_F(MainWindowTest, APageWithoutStavesSaysSoAndShowsNoStructure)
{
  apptest::WriteBarTiff(scratch / "bars.tif", 1);
  ASSERT_NE(window.OpenDocumentFile(Q(scratch / "bars.tif")), nullptr);
  QAction* show = ActionNamed(MenuNamed(window, "&View"), "Show page structure");
  ASSERT_NE(show, nullptr);
  show->trigger();
  // The check mark has to agree with the view, so neither may stay on when nothing was found.
  EXPECT_FALSE(show->isChecked());
  EXPECT_FALSE(ActiveImage()->ShowsPageStructure());
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "No staves were found on this page.");
}

TEST_F(MainWindowTest, AFileOfMoreThan32PagesOpensItsFirst32)
{
  kv::ImagingErrorList errors;
  // Writes 33 pages, the smallest number over the limit. The flag is false for page 1 and true for
  // the 32 after it, so the first call starts the file and the others add to it.
  for (int page = 1; page <= 33; ++page)
    ASSERT_TRUE(kv::SaveTiffPage(apptest::BarPage(64, 48, 0), scratch / "long.tif",
                                 kv::TiffCompression::Group4, page > 1, errors));
  ASSERT_NE(window.OpenDocumentFile(Q(scratch / "long.tif")), nullptr);
  EXPECT_EQ(ActiveImage()->PageCount(), 32);
  // The page left out is not reported; the file opens without a message.
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(MainWindowTest, OpeningAnOpenFileAgainActivatesItsWindow)
{
  const auto first = scratch / "a.tif";
  const auto second = scratch / "b.tif";
  apptest::WriteBarTiff(first, 1);
  apptest::WriteBarTiff(second, 1);
  QMdiSubWindow* a = window.OpenDocumentFile(Q(first));
  QMdiSubWindow* b = window.OpenDocumentFile(Q(second));
  ASSERT_TRUE(a && b);
  // The file opened last is in front, so reopening the first one below has a visible effect.
  EXPECT_EQ(window.MdiArea()->activeSubWindow(), b);
  // Through another spelling of the same path.
  EXPECT_EQ(window.OpenDocumentFile(Q(scratch.Path() / "." / "a.tif")), a);
  EXPECT_EQ(window.MdiArea()->activeSubWindow(), a);
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);

  // The Window menu lists both, the active one checked; choosing one
  // activates it.
  QMenu* windows = MenuNamed(window, "&Window");
  // The menu is never popped up in this test, so the signal is emitted by hand before its window
  // entries are looked up. Each entry is a number with a mnemonic followed by the window title.
  emit windows->aboutToShow();
  QAction* itemA = ActionNamed(windows, "&1 a.tif");
  QAction* itemB = ActionNamed(windows, "&2 b.tif");
  ASSERT_TRUE(itemA && itemB);
  EXPECT_TRUE(itemA->isChecked());
  EXPECT_FALSE(itemB->isChecked());
  itemB->trigger();
  EXPECT_EQ(window.MdiArea()->activeSubWindow(), b);
  // Close acts on the active child, so the first window is brought back to the front; the second
  // is then the one expected to remain.
  window.MdiArea()->setActiveSubWindow(a);

  QAction* close = ActionNamed(MenuNamed(window, "&File"), "&Close");
  ASSERT_TRUE(close->isEnabled());
  close->trigger();
  QApplication::processEvents();
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(window.MdiArea()->activeSubWindow(), b);
}

// A file that cannot be shown gives one error message naming the file and
// the reason, and opens no window.
struct BadFile {
  const char* name;
  // A std::string with an explicit length where needed, because some contents hold zero bytes.
  std::string bytes;
  // Only a part of the expected message; the tests search for it instead of comparing the whole
  // text.
  const char* reason;
};

TEST_F(MainWindowTest, FilesThatCannotBeShownGiveAMessageAndOpenNothing)
{
  // The two binary cases pass their lengths, 10 and 14. Without them the string would end at the
  // first zero byte, and the cut TIFF would shrink to the three characters "II*".
  const BadFile cases[] = {
      {"empty.tif", "", "The file format is not recognised"},
      {"text.bmp", "just some text, not a picture", "The file format is not recognised"},
      {"cut.tif", std::string("II*\0\x08\0\0\0\x0A\0", 10), "TIFF"},
      {"bad.bmp", std::string("BM\x40\0\0\0\0\0\0\0\x36\0\0\0", 14), "The file is damaged"},
      {"song.vav", "VAV2", "Score files cannot be opened"},
  };
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.name);
    // Cleared on each round so that the count of one below refers to this file alone.
    questions.shown.clear();
    apptest::WriteBytes(scratch / bad.name, bad.bytes);
    EXPECT_EQ(window.OpenDocumentFile(Q(scratch / bad.name)), nullptr);
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Error);
    EXPECT_NE(questions.shown[0].text.find(bad.name), std::string::npos) << questions.shown[0].text;
    EXPECT_NE(questions.shown[0].text.find(bad.reason), std::string::npos) << questions.shown[0].text;
    EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
  }
  const struct {
    const char* name;
    const char* reason;
  } unreadable[] = {{"missing.tif", "Cannot open the file"}, {"folder.tif", "not a regular file"}};
  // A directory with an image extension exists but cannot be read as a file, while missing.tif is
  // deliberately never created. The two must give different reasons.
  std::filesystem::create_directory(scratch / "folder.tif");
  for (const auto& bad : unreadable) {
    SCOPED_TRACE(bad.name);
    questions.shown.clear();
    EXPECT_EQ(window.OpenDocumentFile(Q(scratch / bad.name)), nullptr);
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_NE(questions.shown[0].text.find(bad.reason), std::string::npos) << questions.shown[0].text;
    EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
  }
}

// A DCX file whose second page is cut short: the first page opens, with a
// warning that names what went wrong.
TEST_F(MainWindowTest, ADamagedLaterPageOpensThePagesBeforeItWithAWarning)
{
  // A PCX header is 128 bytes long; the fields not set below stay zero.
  std::string pcx(128, '\0');
  pcx[0] = 0x0A;
  pcx[1] = 5;
  pcx[3] = 1;   // one bit per pixel
  pcx[8] = 15;  // 16 pixels wide
  pcx[10] = 1;  // 2 rows
  pcx[65] = 1;  // one plane
  pcx[66] = 2;  // 2 bytes a line
  // Two rows of 2 bytes make 4 bytes of picture data. The two top bits of 0x0F are clear, so PCX
  // decoding takes each byte as it stands and not as a run count. The whole page is 128 + 4 = 132
  // bytes.
  pcx += std::string("\x0F\x0F\x0F\x0F", 4);
  std::string dcx("\xB1\x68\xDE\x3A", 4);
  const auto offset = [](uint32_t value) {
    // Writes the least significant byte first, so 16 becomes the bytes 16, 0, 0, 0.
    return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
  };
  // The 4-byte signature and three 4-byte offsets take 16 bytes, so the first page starts at 16
  // and the second at 16 + 132 = 148. The zero ends the list.
  dcx += offset(16) + offset(16 + uint32_t(pcx.size())) + offset(0);
  // The second page stops after 3 of its 128 header bytes, which is what the warning has to
  // report.
  dcx += pcx + std::string("\x0A\x05\x00", 3);
  const auto path = scratch / "cut.dcx";
  apptest::WriteBytes(path, dcx);

  ASSERT_NE(window.OpenDocumentFile(Q(path)), nullptr);
  ASSERT_NE(ActiveImage(), nullptr);
  EXPECT_EQ(ActiveImage()->PageCount(), 1);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Warning);
  EXPECT_NE(questions.shown[0].text.find("PCX header is incomplete"), std::string::npos)
      << questions.shown[0].text;
}

TEST_F(MainWindowTest, AMidiFileOpensAsATrackListAndABrokenOneOpensNothing)
{
  const auto path = kvtest::FixturePath("pages/multipage-suite.mid");
  ASSERT_TRUE(std::filesystem::exists(path));
  QMdiSubWindow* child = window.OpenDocumentFile(Q(path));
  ASSERT_NE(child, nullptr);
  auto* song = qobject_cast<MidiSongWindow*>(child->widget());
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(child->windowTitle(), QString("multipage-suite.mid"));
  EXPECT_GT(song->TrackList()->topLevelItemCount(), 1);
  // Only the start is compared, since the rest of the text depends on the song.
  EXPECT_TRUE(StatusPane().startsWith("Format 1, ")) << StatusPane().toStdString();
  // A MIDI song can be saved under another name.
  EXPECT_TRUE(ActionNamed(MenuNamed(window, "&File"), "Save &As...")->isEnabled());
  // The View menu carries the window's transport commands.
  QMenu* view = MenuNamed(window, "&View");
  EXPECT_TRUE(view->menuAction()->isEnabled());
  QStringList commands;
  // The texts are gathered in a list so that a failure prints all the commands that were there.
  for (QAction* action : view->actions()) commands << action->text();
  EXPECT_TRUE(commands.contains("Play")) << commands.join(", ").toStdString();
  child->showMaximized();
  QApplication::processEvents();
  window.grab().save(QString("%1/app-midi-song.png").arg(KV_BUILD_DIR));

  apptest::WriteBytes(scratch / "broken.MID", std::string("MThd\0\0\0\x02\0\x01", 10));
  EXPECT_EQ(window.OpenDocumentFile(Q(scratch / "broken.MID")), nullptr);
  // This is the only message of the whole test, so opening the good song must have given none. The
  // song's window also stays open after the failed attempt.
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "This is not MIDI file");
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
}

TEST_F(MainWindowTest, DroppedFilesOpen)
{
  apptest::WriteBarTiff(scratch / "dropped.tif", 1);
  QMimeData data;
  // One local file and one web address are dropped together. The drop must still be accepted, and
  // only the local file may produce a window.
  data.setUrls({QUrl::fromLocalFile(Q(scratch / "dropped.tif")), QUrl("https://example.org/page.tif")});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once and returns when handling is done, so the events and their data can
  // live on the stack. The enter event comes first, as in a real drag.
  QApplication::sendEvent(&window, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_EQ(window.MdiArea()->subWindowList().size(), 1);
  EXPECT_EQ(window.MdiArea()->activeSubWindow()->windowTitle(), QString("dropped.tif"));
}

TEST_F(MainWindowTest, FileOpenDialogOpensEveryChosenFile)
{
  apptest::WriteBarTiff(scratch / "one.tif", 1);
  apptest::WriteBarTiff(scratch / "two.TIF", 2);
  bool sawDialog = false;
  // FileOpen does not return while its modal dialog is up, so the timer has to be set beforehand;
  // it fires inside the dialog's own event loop and operates the dialog from there.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    // Proves that the dialog was really found; otherwise the early return would skip the checks in
    // here unnoticed.
    sawDialog = true;
    EXPECT_EQ(dialog->selectedNameFilter(), QString("Image Files (*.tif *.tiff *.pcx *.dcx *.bmp)"));
    EXPECT_EQ(dialog->nameFilters().size(), 3);
    dialog->setDirectory(Q(scratch.Path()));
    // Several names are given in the dialog's own form, each in quotes and separated by a space.
    // The directory is set first so that the names refer to the scratch files.
    dialog->selectFile("\"one.tif\" \"two.TIF\"");
    // QFileDialog makes accept protected, but it is public in QDialog. The call is virtual, so the
    // file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  window.FileOpen();
  EXPECT_TRUE(sawDialog);
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 2);
  EXPECT_TRUE(questions.shown.empty());

  // With a MIDI window in front the dialog starts with the MIDI filter.
  ASSERT_NE(window.OpenDocumentFile(Q(kvtest::FixturePath("pages/dense-etude.mid"))), nullptr);
  // Stays empty if no dialog appears, which makes the filter comparison below fail.
  QString preset;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      preset = dialog->selectedNameFilter();
      static_cast<QDialog*>(dialog)->reject();
    }
  });
  window.FileOpen();
  EXPECT_EQ(preset, QString("MIDI Files (*.mid *.rmi)"));
  // Two images and one MIDI song; the rejected dialog adds nothing.
  EXPECT_EQ(window.MdiArea()->subWindowList().size(), 3);
}

}  // namespace
