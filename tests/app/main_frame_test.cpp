// The program as the user meets it: start-up, the main frame with its
// menus, bars and status panes, file dispatch into image and MIDI windows,
// commands routed to the active view, and closing.
#include "imaging_ui/image_info_dialogs.h"
#include "app/main_frame.h"

#include <gtest/gtest.h>

#include "app/about_box.h"
#include "app/window_placement.h"
#include "app/bar_icons.h"
#include "app/begin_recognition_dlg.h"
#include "imaging/recog_page_list.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <fstream>
#include <QTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QTreeWidget>
#include <QUrl>

#include "app/app_test_files.h"
#include "app/app_test_support.h"
#include "app/control_bars.h"
#include "imaging_ui/image_view.h"
#include "midi_ui/midi_song_window.h"
#include "platform/core/setting_access.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/document.h"
#include "platform/qt/window_message.h"
#include "support/stub_programs.h"
#include "support/test_paths.h"

namespace {

QString Q(const std::filesystem::path& path)
{
  return QString::fromStdString(path.string());
}

// Looks through the top level of the menu bar only. The title must match with its ampersand, as in
// "&Window", because the action's text keeps the mnemonic mark.
QMenu* MenuNamed(QMainWindow& window, const QString& title)
{
  for (QAction* action : window.menuBar()->actions())
    if (action->menu() && action->text() == title)
      return action->menu();
  return nullptr;
}

// The action of command id in the menu bar or a tool bar, after an update
// pass.
QAction* Command(QMainWindow& window, int id)
{
  // Enabled and checked states are brought up to date by the update pass. A test that changes
  // something and then wants the new state fetches the action again through this function, since
  // that is what runs the next pass.
  if (kv::AppBase* app = kv::AppBase::Instance())
    app->RunUpdatePass();
  // The menu bar is searched first, so a command that is in both a menu and a tool bar yields its
  // menu action. The tool bars are searched whether they are visible or not.
  if (QAction* action = kv::FindCommandAction(window.menuBar()->actions(), id))
    return action;
  for (QToolBar* bar : window.findChildren<QToolBar*>())
    if (QAction* action = kv::FindCommandAction(bar->actions(), id))
      return action;
  return nullptr;
}

// Counts pixels darker than mid-grey in row y of a grabbed picture.
int DarkPixelsInRow(const QImage& picture, int y)
{
  int dark = 0;
  for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
  return dark;
}

// Gives each test a started program whose frame is on screen, and a scratch folder for the files
// it makes. The frame must be exposed before the body runs, because many tests grab pictures, send
// clicks or read geometry.
class MainFrameTest : public apptest::AppFixture {
 protected:
  void SetUp() override
  {
    Start();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  }

  QMdiArea* Area() const { return frame->MdiArea(); }

  // Opens the file the way the program does and returns the window that is active afterwards. That
  // may be a window which was there before, when the file was already open. Null means that no
  // document came back, so a window left over from an earlier file is not mistaken for the result.
  QMdiSubWindow* Open(const std::filesystem::path& path)
  {
    kv::Document* document = scoreApp->OpenDocumentFile(Q(path));
    QApplication::processEvents();
    return document ? Area()->activeSubWindow() : nullptr;
  }

  // Null when no view is active or when the active view is of another kind, such as a MIDI window.
  CImageView* ActiveImage() const { return dynamic_cast<CImageView*>(scoreApp->GetActiveView()); }

  // A fixture page in a maximised window, fitted to it; null when it does
  // not open.
  CImageView* OpenFitted(const char* fixture)
  {
    const auto path = kvtest::FixturePath(fixture);
    // A function that returns a value cannot use the ASSERT macros, which return without one. A
    // missing fixture is therefore only noted here, and the caller stops on the null that a failed
    // opening gives.
    EXPECT_TRUE(std::filesystem::exists(path));
    QMdiSubWindow* child = Open(path);
    if (!child)
      return nullptr;
    // The window is maximised before the fit, so that the zoom is worked out for the large
    // viewport.
    child->showMaximized();
    CImageView* image = ActiveImage();
    if (image)
      image->FitToWindow();
    return image;
  }

  // Joins the three panes into one string, so that a single comparison covers them all, for
  // example "Page 1 / 2 | 25% | 400×300".
  QString Panes() const
  {
    return frame->PaneText(CMainFrame::kPagePane) + " | " + frame->PaneText(CMainFrame::kZoomPane) + " | " +
           frame->PaneText(CMainFrame::kSizePane);
  }

  kvtest::ScratchDir scratch;
};

TEST(MainFrameLifetime, StartsWithTheProgramTitleAndClosesCleanly)
{
  // This test builds the program without the fixture, because it follows its whole life. The
  // recorder, the store and the platform are declared outside the inner block and so outlive the
  // program object that uses them.
  kvtest::QuestionsRecorder questions;
  kv::MemorySettings store;
  kv::ScopedSettings scope(store);
  apptest::FakePlatform platform;
  // The settings blocks are reached through a global function and shared by the tests of the
  // process. They are reset at both ends, so that this test neither inherits values nor leaves any
  // behind.
  app::Settings().Reset();
  {
    CScoreApp scoreApp(platform, "/opt/korvandeli");
    ASSERT_TRUE(scoreApp.InitInstance({}));
    CMainFrame* frame = scoreApp.Frame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    EXPECT_EQ(frame->windowTitle(), QString("Korvandeli Guitar 2.0"));
    EXPECT_EQ(frame->CurrentMenuResource(), 128u);
    frame->grab().save(QString("%1/app-start.png").arg(KV_BUILD_DIR));
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(scoreApp.ExitInstance(), 0);
  }
  // The store is read only after ExitInstance and the end of the program object, so the value is
  // what a finished run leaves behind.
  EXPECT_EQ(kv::GetSettingInt(2, store), 85);
  EXPECT_TRUE(questions.shown.empty());
  app::Settings().Reset();
}

TEST_F(MainFrameTest, WithoutDocumentsCommandsOfUnbuiltPartsAreDisabled)
{
  // Each command is listed with the state it must have while no document is open. All must exist
  // as actions, and only 32867 and 32868 are expected to be disabled.
  const struct {
    int id;
    bool enabled;
  } cases[] = {
      {57601, true},  {32915, true},  {57665, true},  {32926, true},  {32912, true},  {331, true},
      {57600, true},  {32923, true},  {32863, true},  {32890, true},  {32867, false}, {32868, false},
      {57367, true},  {57664, true},  {16384, true},  {57606, true}, {57667, true},
  };
  for (const auto& c : cases) {
    QAction* action = Command(*frame, c.id);
    ASSERT_NE(action, nullptr) << c.id;
    if (!action)
      continue;
    EXPECT_EQ(action->isEnabled(), c.enabled) << c.id << " " << action->text().toStdString();
  }
  // No window: the panes are blank and only the no-document bars show.
  EXPECT_EQ(frame->CurrentKind(), 0);
  EXPECT_TRUE(frame->Bar(CMainFrame::kMainBar)->isVisible());
  EXPECT_FALSE(frame->Bar(CMainFrame::kImageBar)->isVisible());
  EXPECT_FALSE(frame->Bar(CMainFrame::kTextBar)->isVisible());
  EXPECT_EQ(frame->PaneText(CMainFrame::kPagePane), QString());
  // The main bar's hidden button is gone from view.
  EXPECT_FALSE(kv::FindCommandAction(frame->Bar(CMainFrame::kMainBar)->actions(), 32855)->isVisible());
}

TEST_F(MainFrameTest, ViewCommandsToggleTheirBarsAndShowTheirState)
{
  QAction* navigator = Command(*frame, 32912);
  ASSERT_NE(navigator, nullptr);
  // The test starts from whatever state the bar is in and expects the opposite after the command,
  // so it does not depend on the bar's default.
  const bool shown = frame->Bar(CMainFrame::kNavigatorBar)->isVisible();
  EXPECT_EQ(navigator->isChecked(), shown);
  navigator->trigger();
  EXPECT_EQ(frame->Bar(CMainFrame::kNavigatorBar)->isVisible(), !shown);
  // Fetching the action again runs the update pass, after which the check mark must agree with the
  // bar's new visibility.
  EXPECT_EQ(Command(*frame, 32912)->isChecked(), !shown);
  Command(*frame, 59393)->trigger();
  EXPECT_FALSE(frame->statusBar()->isVisible());
}

// Without the manual and without a browser the help commands say what is
// missing instead of doing nothing: with no opener, and with an opener that
// finds no program.
TEST_F(MainFrameTest, HelpThatCannotOpenSaysWhatIsMissing)
{
  for (const bool opener : {false, true}) {
    SCOPED_TRACE(opener ? "opener fails" : "no opener");
    kvtest::StubPrograms programs;
    if (opener)
      programs.Opener(3);
    // Both rounds share the recorder, so it is emptied for the count of three to belong to this
    // round. The commands run in order, which ties message 0 to 330, message 1 to 331 and message
    // 2 to 332.
    questions.shown.clear();
    for (int id : {330, 331, 332}) Command(*frame, id)->trigger();
    ASSERT_EQ(questions.shown.size(), 3u);
    EXPECT_NE(questions.shown[0].text.find("KVManual.pdf"), std::string::npos) << questions.shown[0].text;
    EXPECT_NE(questions.shown[0].text.find("/downloads"), std::string::npos) << questions.shown[0].text;
    EXPECT_NE(questions.shown[1].text.find("/help"), std::string::npos) << questions.shown[1].text;
    EXPECT_NE(questions.shown[2].text.find("/downloads"), std::string::npos) << questions.shown[2].text;
    if (opener)
      EXPECT_NE(programs.GivenTo("xdg-open").find("/downloads"), std::string::npos);
  }
}

// Reset Tools and Palettes (F1) puts the whole window, title bar included,
// over the work area less 58 pixels at the left, also from maximised.
TEST_F(MainFrameTest, ResetToolsAndPalettesPlacesTheWholeWindowOnTheWorkArea)
{
  frame->showMaximized();
  QApplication::processEvents();
  QTest::keyClick(frame, Qt::Key_F1);
  QApplication::processEvents();
  EXPECT_FALSE(frame->isMaximized());
  // Without a window frame both rectangles would be equal, and the next check could not tell
  // whether the title bar was counted. The test therefore stops here when the window system gives
  // the window no decoration.
  ASSERT_NE(frame->frameGeometry(), frame->geometry()) << "the window has a frame";
  // adjusted moves the left edge alone and keeps the other three. A work area 1920 wide that
  // starts at 0 becomes one that starts at 58 and is 1862 wide.
  EXPECT_EQ(frame->frameGeometry(), GetDesktopWorkArea().adjusted(58, 0, 0, 0));
}

// The manual lies in the program folder, made from the user sections of
// the README.
TEST(Manual, TheProgramFolderHoldsTheManualMadeFromTheReadme)
{
  QFile pdf(QStringLiteral(KV_BUILD_DIR "/app/KVManual.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  // These five bytes open every ordinary PDF file. The size check beside it catches a file that
  // has the header but hardly any pages.
  EXPECT_EQ(pdf.read(5), QByteArray("%PDF-"));
  EXPECT_GT(pdf.size(), 10000);
  QFile html(QStringLiteral(KV_BUILD_DIR "/app/KVManual.html"));
  ASSERT_TRUE(html.open(QIODevice::ReadOnly));
  const QString page = QString::fromUtf8(html.readAll());
  EXPECT_TRUE(page.contains("What you can do today"));
  EXPECT_TRUE(page.contains("What it does not do"));
  EXPECT_FALSE(page.contains("Two commands"));
}

// Help > Manual with the manual in the program folder: the desktop's opener
// gets it; when the desktop has no opener, or its opener fails, at once or
// long after, the program shows the manual in a window of its own.
class ManualCommandTest : public apptest::AppFixture {
 protected:
  // The fake platform's list of existing files is filled before Start, and Start receives the same
  // folder as the program's own. The manual is therefore known from the first command on. A test
  // that needs another folder must drop this program and start a new one.
  void SetUp() override
  {
    platform.existingFiles = {kFolder + "/KVManual.pdf"};
    Start({}, kFolder);
    frame->show();
  }

  // Takes the first visible top-level text browser for the manual's window. Visibility matters,
  // because a closed window can still exist as a hidden widget for a while. The tests rely on no
  // other text browser being on screen.
  static QTextBrowser* ManualWindow()
  {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (auto* browser = qobject_cast<QTextBrowser*>(window); browser && browser->isVisible())
        return browser;
    return nullptr;
  }
  // What the stub opener was last handed; it is empty when the opener was not called since the
  // last Forget.
  std::string Given() const { return programs.GivenTo("xdg-open"); }

  // Members are initialised in the order of their declaration, so kFolder must stay above kManual,
  // which is built from it.
  const QString kFolder = QStringLiteral(KV_BUILD_DIR "/app");
  const std::string kManual = (kFolder + "/KVManual.pdf").toStdString();
  kvtest::StubPrograms programs;
};

TEST_F(ManualCommandTest, TheDesktopsOpenerGetsTheManual)
{
  // Opener(0) installs an opener that succeeds, while the tests of failure pass 3. After a success
  // the program must neither show its own window nor say anything.
  programs.Opener(0);
  Command(*frame, 330)->trigger();
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_EQ(Given(), kManual);
  EXPECT_EQ(ManualWindow(), nullptr);
}

// An opener that finds no PDF viewer fails after looking at every program
// it knows, well after the command has returned.
TEST_F(ManualCommandTest, WhenTheOpenerFailsAtOnceOrLateTheProgramShowsTheManual)
{
  // The second round's opener takes 2.5 seconds to fail, long after the command has returned. The
  // path is nevertheless checked right after the trigger, so the opener must have received it by
  // then.
  for (const double seconds : {0.0, 2.5}) {
    SCOPED_TRACE(seconds);
    programs.Opener(3, seconds);
    Command(*frame, 330)->trigger();
    EXPECT_EQ(Given(), kManual);
    // Waiting with qWaitFor keeps the event loop running, which lets the program notice the late
    // failure. The limit of 5 seconds leaves room for the 2.5 of the slow round.
    ASSERT_TRUE(QTest::qWaitFor([] { return ManualWindow() != nullptr; }, 5000));
    EXPECT_TRUE(ManualWindow()->toPlainText().contains("What you can do today"));
    EXPECT_TRUE(questions.shown.empty());
    // The window is closed before the next round, which would otherwise find this one and pass
    // without a window of its own.
    ManualWindow()->close();
    QApplication::processEvents();
  }
}

// Without the manual's page to show, the failure is told.
TEST_F(ManualCommandTest, AFailingOpenerWithoutTheManualsPageIsReported)
{
  kvtest::ScratchDir folder;
  const QString pdfOnly = QString::fromStdString(folder.Path().string());
  // SetUp has already started a program on the folder with the full manual. It is destroyed before
  // the platform's list changes and a second one starts on a folder without the HTML page. The PDF
  // is only named in the list and does not lie in the scratch folder.
  scoreApp.reset();
  platform.existingFiles = {pdfOnly + "/KVManual.pdf"};
  Start({}, pdfOnly);
  programs.Opener(3, 2.5);
  Command(*frame, 330)->trigger();
  // Nothing may be told yet, because the opener is still running for its 2.5 seconds. The message
  // is expected only after it has failed, during the wait that follows.
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !questions.shown.empty(); }, 5000));
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("could not be opened"), std::string::npos) << questions.shown[0].text;
  EXPECT_EQ(ManualWindow(), nullptr);
}

// The help is the manual: Help Topics opens it, and so does F1 in a dialog
// box, as the About Help box says. In the main window F1 stays the key of
// Reset Tools and Palettes.
TEST_F(ManualCommandTest, HelpTopicsAndF1InADialogOpenTheManual)
{
  programs.Opener(0);
  ASSERT_TRUE(Command(*frame, 57667)->isEnabled());
  Command(*frame, 57667)->trigger();
  EXPECT_EQ(Given(), kManual);

  // The record is cleared so that the empty result after F1 proves that the key did not reach the
  // opener, and the path found later can only come from the dialog.
  programs.Forget("xdg-open");
  QTest::keyClick(frame, Qt::Key_F1);
  EXPECT_EQ(Given(), "");

  bool shown = false;
  // The callback is set up before the command is triggered, because the trigger does not return
  // until the modal box is closed. The flag proves that the box appeared and the callback ran.
  apptest::WhenModal<CAboutHelpDlg>([&](CAboutHelpDlg* about) {
    shown = true;
    QTest::keyClick(about, Qt::Key_F1);
    about->accept();
  });
  Command(*frame, 57668)->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(Given(), kManual);
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(ManualCommandTest, WithoutAnOpenerTheProgramShowsTheManualItself)
{
  // No opener is installed here, so there is no failure to wait for: the window must be there as
  // soon as the command returns.
  Command(*frame, 330)->trigger();
  EXPECT_TRUE(questions.shown.empty());
  QTextBrowser* shown = ManualWindow();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->toPlainText().contains("What you can do today"));
  EXPECT_TRUE(shown->windowTitle().contains("Manual"));
  shown->grab().save(QString("%1/manual-window.png").arg(KV_BUILD_DIR));
}

// F1 in a dialog box shows the manual over the box, and the manual answers
// keys while the box is still open: Tab goes to its link, Enter opens it
// through the desktop's opener, whose failure is told.
TEST_F(ManualCommandTest, TheManualOverADialogTakesKeysAndTellsALinkThatFails)
{
  kvtest::ScratchDir folder;
  const QString own = QString::fromStdString(folder.Path().string());
  // A short page with a single link replaces the real manual, so one Tab is enough to reach the
  // link. The program is started anew below with this folder as its own.
  std::ofstream(folder.Path() / "KVManual.html") << "<p>Read <a href=\"https://kv.example/more\">more</a>.</p>";
  scoreApp.reset();
  platform.existingFiles = {own + "/KVManual.pdf"};
  Start({}, own);
  frame->show();
  programs.Opener(3);

  bool manualShown = false;
  std::string linkGiven;
  size_t toldWhileOpen = 0;
  apptest::WhenModal<CAboutHelpDlg>([&](CAboutHelpDlg* about) {
    QTest::keyClick(about, Qt::Key_F1);
    if (QTextBrowser* manual = ManualWindow()) {
      manualShown = true;
      // F1 has just handed the manual to the opener, which failed. Forgetting that call leaves the
      // link as the only thing that linkGiven can hold.
      programs.Forget("xdg-open");
      // Keys sent to the window handle take the route of real key events, on which a window
      // blocked by a modal dialog receives nothing. Sent straight to the widget, they would arrive
      // even if the box blocked the manual.
      QTest::keyClick(manual->windowHandle(), Qt::Key_Tab);
      QTest::keyClick(manual->windowHandle(), Qt::Key_Return);
      linkGiven = programs.GivenTo("xdg-open");
      // The count is taken before the box is accepted, because the failure has to be told while
      // the box is still open and not only once it has closed.
      toldWhileOpen = questions.shown.size();
    }
    about->accept();
  });
  Command(*frame, 57668)->trigger();
  EXPECT_TRUE(manualShown);
  EXPECT_EQ(linkGiven, "https://kv.example/more");
  ASSERT_EQ(toldWhileOpen, 1u);
  EXPECT_NE(questions.shown[0].text.find("https://kv.example/more could not be opened"), std::string::npos)
      << questions.shown[0].text;
}

// With Shift and Ctrl held, File Open and Add Files of Begin Recognition
// first offer the folder browser "Select Folder": the folder chosen there is
// where their file dialog starts.
TEST_F(MainFrameTest, ShiftAndCtrlChooseTheFolderOfTheFileDialogsFirst)
{
  std::filesystem::create_directories(scratch / "pages");
  const QString folder = Q(scratch / "pages");
  // The fake platform reports both keys as held, so no key events need to be sent.
  platform.shiftCtrl = true;
  for (const bool addFiles : {false, true}) {
    SCOPED_TRACE(addFiles ? "Add Files" : "File Open");
    // The file dialogs as they open: the browser, then the file dialog.
    QStringList titles;
    QString startedIn;
    // The timer fires every 5 milliseconds and meets the same dialog many times, but each dialog
    // must be answered once. A QPointer becomes null when its dialog is destroyed, so a later
    // dialog that happens to get the same address is still taken as new.
    QPointer<QFileDialog> last;
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog == last)
        return;
      last = dialog;
      titles.push_back(dialog->windowTitle());
      // The first dialog is the folder browser, which is accepted with the wanted folder. Any
      // later one is taken for the file dialog: its starting folder is noted and it is rejected,
      // so no file is opened.
      if (titles.size() == 1) {
        dialog->setDirectory(folder);
        // QFileDialog makes accept protected, while it is public in QDialog, hence the cast to the
        // base class. The call is virtual and still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
      } else {
        startedIn = dialog->directory().absolutePath();
        static_cast<QDialog*>(dialog)->reject();
      }
    });
    answer.start();
    if (addFiles) {
      CRecogPageList pages;
      CBeginRecognitionDlg dialog(frame);
      // The dialog is never run itself. It only needs a page list before its button is clicked,
      // and the click returns when both file dialogs have been answered.
      dialog.m_pPageList = &pages;
      static_cast<QPushButton*>(kv::ControlById(&dialog, CBeginRecognitionDlg::kAddFiles))->click();
    } else {
      Command(*frame, 57601)->trigger();
    }
    answer.stop();
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0], "Select Folder");
    EXPECT_EQ(startedIn, folder);
  }
}

// The main window's bars show a picture on every button, with the button's
// word as its tool tip.
TEST_F(MainFrameTest, TheMainBarsShowPicturesWithTheirWordsAsToolTips)
{
  for (int id : {CMainFrame::kMainBar, CMainFrame::kVavBar, CMainFrame::kTextBar, CMainFrame::kImageBar,
                 CMainFrame::kNavigatorBar}) {
    auto* bar = qobject_cast<QToolBar*>(frame->Bar(id));
    ASSERT_NE(bar, nullptr) << id;
    // The image and text bars are hidden while no document is open. They are shown here so that
    // they are laid out and can be grabbed.
    bar->show();
    for (QAction* action : bar->actions()) {
      // The Image bar's line-width list is a control, not a button.
      if (action->isSeparator() || !action->isVisible() || qobject_cast<QWidgetAction*>(action))
        continue;
      SCOPED_TRACE(action->text().toStdString());
      EXPECT_FALSE(action->icon().isNull());
      EXPECT_EQ(action->toolTip(), action->text());
      // The icon and the tool tip belong to the action, but the style belongs to the button that
      // the bar made for it, which is why the button is looked up. Icon only means that the word
      // appears nowhere but in the tool tip.
      auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
      ASSERT_NE(button, nullptr);
      EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    QApplication::processEvents();
    bar->grab().save(QString("%1/tool-bar-%2.png").arg(KV_BUILD_DIR).arg(id));
  }
}

// A theme that has a common command's icon gives it; the others are drawn.
TEST(BarIcons, TheDesktopThemeGivesTheCommonCommandsTheirIcons)
{
  kvtest::ScratchDir themes;
  const auto folder = themes / "test-theme";
  std::filesystem::create_directories(folder / "24x24" / "actions");
  // This is the smallest theme that serves the test: an index with one folder of 24 pixel icons,
  // and in it a plain red square named document-new. Red makes it certain which source an icon
  // came from.
  std::ofstream(folder / "index.theme") << "[Icon Theme]\nName=test-theme\nDirectories=24x24/actions\n\n"
                                           "[24x24/actions]\nSize=24\nType=Fixed\n";
  QImage red(24, 24, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((folder / "24x24" / "actions" / "document-new.png").string())));
  // The search paths and the theme name are global to the process. They are saved here and put
  // back before the first check on the icons, so a failure cannot leave the test theme in force
  // for later tests.
  const QStringList paths = QIcon::themeSearchPaths();
  const QString theme = QIcon::themeName();
  QIcon::setThemeSearchPaths({QString::fromStdString(themes.Path().string())});
  QIcon::setThemeName("test-theme");
  // The pixmaps are made while the test theme is active, because a theme icon is resolved when it
  // is used. 57600 has its icon in the theme, while 57601 has none there and must be drawn.
  const QImage themed = BarCommandIcon(57600).pixmap(24, 24).toImage();
  const QImage drawn = BarCommandIcon(57601).pixmap(24, 24).toImage();
  QIcon::setThemeName(theme);
  QIcon::setThemeSearchPaths(paths);
  EXPECT_STREQ(BarCommandThemeName(57600), "document-new");
  EXPECT_EQ(themed.pixel(12, 12), QColor(Qt::red).rgb());
  EXPECT_FALSE(drawn.isNull());
  EXPECT_NE(drawn.pixel(12, 16), QColor(Qt::red).rgb());
}

TEST_F(MainFrameTest, AboutNamesTheProgram)
{
  QString shown;
  // The timer is set before the trigger and fires inside the box's own event loop, since the
  // trigger only returns when the box closes. If another window is modal, nothing is noted and the
  // title check fails.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    if (!box)
      return;
    shown = box->windowTitle();
    box->accept();
  });
  Command(*frame, 57664)->trigger();
  EXPECT_TRUE(shown.contains("Korvandeli Guitar 2.0")) << shown.toStdString();
}

// Windows opened before the frame is laid out, and later ones, lie inside
// the visible workspace.
TEST_F(MainFrameTest, WindowsOpenInsideTheWorkspace)
{
  // The first file opens while the frame is hidden and 2400 by 1800, so its window may be placed
  // for a workspace far larger than the one shown later. The second opens after the frame has
  // shrunk to 700 by 500 and been laid out. Both must end inside the same viewport.
  frame->hide();
  frame->resize(2400, 1800);
  apptest::WriteBarTiff(scratch / "one.tif", 1);
  apptest::WriteBarTiff(scratch / "two.tif", 1);
  ASSERT_NE(Open(scratch / "one.tif"), nullptr);
  frame->resize(700, 500);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  ASSERT_NE(Open(scratch / "two.tif"), nullptr);
  QApplication::processEvents();
  const QRect area = Area()->viewport()->rect();
  for (QMdiSubWindow* child : Area()->subWindowList())
    EXPECT_TRUE(area.contains(child->geometry())) << child->geometry().x() << "," << child->geometry().y() << " "
                                                  << child->width() << "x" << child->height();
}

TEST_F(MainFrameTest, WithoutAFolderOfItsOwnEveryFileDialogStartsInTheUsersDocumentsOrHome)
{
  // Start() ran with an empty store: no folder settings, no recent file.
  QString expected = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Qt can name a documents folder that does not exist. In that case the home folder is expected,
  // as the test's name says.
  if (!QFileInfo(expected).isDir())
    expected = QDir::homePath();
  const app::SettingsBlocks& b = app::Settings();
  for (const std::string* folder : {&b.dirSaveEmf, &b.dirSaveMidi, &b.dirSaveImage, &b.dirRecog})
    EXPECT_EQ(*folder, QDir::cleanPath(expected).toStdString());
  // find returns 0 only when the text starts with the word, so this rules out a folder that begins
  // with the program's bare name.
  EXPECT_NE(b.dirRecog.find("korvandeli"), 0u);
}

TEST_F(MainFrameTest, EveryNewWindowFitsTheAvailableScreen)
{
  const QRect work = frame->screen()->availableGeometry();
  EXPECT_TRUE(work.contains(frame->frameGeometry()));
  // A dialog and a tool window asked for more than the screen, one of them
  // partly off it.
  QDialog dialog(frame);
  // The dialog starts 100 pixels from the right edge and is 300 wider than the work area, so it
  // must be both moved and shrunk. The tool window starts above and to the left of the screen at
  // twice its height.
  dialog.setGeometry(work.right() - 100, 40, work.width() + 300, 200);
  QWidget tool(frame, Qt::Tool);
  tool.setGeometry(-50, -50, 300, work.height() * 2);
  for (QWidget* window : {static_cast<QWidget*>(&dialog), &tool}) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(work.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->width() << "x"
        << window->height() << " on " << work.width() << "x" << work.height();
  }
  // The dialog may shrink only as far as it must. The 20 pixels leave room for the window frame,
  // which frameGeometry counts and width does not.
  EXPECT_LE(dialog.frameGeometry().width(), work.width());
  EXPECT_GT(dialog.width(), work.width() - 20);
  // A width of 300 already fits, so correcting the height must leave it alone.
  EXPECT_EQ(tool.width(), 300);
}

TEST_F(MainFrameTest, TheRecentFileListTellsSameNamedFilesApart)
{
  // The two files share their name and also the name of their folder, so one folder in the entry
  // would not be enough. The list has to go up two levels, to choir and band, to tell them apart.
  std::filesystem::create_directories(scratch / "choir" / "scan");
  std::filesystem::create_directories(scratch / "band" / "scan");
  apptest::WriteBarTiff(scratch / "choir" / "scan" / "score-300.tif", 1);
  apptest::WriteBarTiff(scratch / "band" / "scan" / "score-300.tif", 1);
  apptest::WriteBarTiff(scratch / "R&B.tif", 1);
  ASSERT_NE(Open(scratch / "choir" / "scan" / "score-300.tif"), nullptr);
  ASSERT_NE(Open(scratch / "band" / "scan" / "score-300.tif"), nullptr);
  ASSERT_NE(Open(scratch / "R&B.tif"), nullptr);
  // The newest file comes first, so R&B.tif is entry 1. In a menu text a single ampersand marks
  // the key, and the one in the name must be doubled to be shown.
  EXPECT_EQ(Command(*frame, 57616)->text(), QString("&1 R&&B.tif"));
  EXPECT_EQ(Command(*frame, 57617)->text(), QString::fromUtf8("&2 \u2026/band/scan/score-300.tif"));
  EXPECT_EQ(Command(*frame, 57618)->text(), QString::fromUtf8("&3 \u2026/choir/scan/score-300.tif"));
  // The entry opens its own file.
  QMdiSubWindow* first = Area()->subWindowList().front();
  // subWindowList goes by creation order unless told otherwise, so front is the choir file and
  // back is R&B.tif. Activating the last one first makes sure that the recent entry really has
  // something to change.
  Area()->setActiveSubWindow(Area()->subWindowList().back());
  Command(*frame, 57618)->trigger();
  EXPECT_EQ(Area()->activeSubWindow(), first);
}

// File > Print Setup sets up the page of the printer the image prints use.
TEST_F(MainFrameTest, PrintSetupSetsUpThePrinterOfImagePrints)
{
  QAction* setup = Command(*frame, 57606);
  ASSERT_NE(setup, nullptr);
  ASSERT_TRUE(setup->isEnabled());
  QPrinter* shown = nullptr;
  apptest::WhenModal<QPageSetupDialog>([&shown](QPageSetupDialog* dialog) {
    shown = dialog->printer();
    dialog->reject();
  });
  setup->trigger();
  QApplication::processEvents();
  // The addresses are compared, because the dialog must work on the very printer object that image
  // prints use. A copy with equal settings would lose what the user sets up.
  EXPECT_EQ(shown, &CImageView::Printer());
}

TEST_F(MainFrameTest, ResetWarningsTurnsTheWarningsBackOn)
{
  // The flags start with one other bit set. The exact comparison afterwards shows that the command
  // adds its own flag and leaves that bit as it was.
  app::AppSettings().SetFlags(0x100);
  Command(*frame, 32926)->trigger();
  EXPECT_EQ(app::AppSettings().Flags(), 0x100u | app::app_flags::kResetWarnings);
}

TEST_F(MainFrameTest, AMultiPageImageOpensInAChildWindowAndPagesCanBeTurned)
{
  const auto path = scratch / "two pages.tif";
  apptest::WriteBarTiff(path, 2);
  QMdiSubWindow* child = Open(path);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_EQ(Area()->subWindowList().size(), 1);
  EXPECT_EQ(child->windowTitle(), QString("two pages.tif"));
  EXPECT_EQ(scoreApp->RecentFiles().size(), 1);
  CImageView* image = ActiveImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->PageCount(), 2);
  // Page 1 is counted from 1 here, while CurrentPage counts from 0. The size is that of the page,
  // 400 by 300, and does not depend on the zoom.
  EXPECT_EQ(Panes(), QString("Page 1 / 2 | 25% | 400×300"));

  // The image menus and bars replace the others; the View menu carries the
  // view's commands, routed to it.
  EXPECT_EQ(frame->CurrentMenuResource(), 130u);
  EXPECT_EQ(frame->CurrentKind(), 3);
  EXPECT_TRUE(frame->Bar(CMainFrame::kImageBar)->isVisible());
  EXPECT_FALSE(frame->Bar(CMainFrame::kTextBar)->isVisible());
  // The commands are fetched on the first of two pages, where only going forward is possible.
  // After the page is turned they are fetched again, so that their states come from a new update
  // pass.
  QAction* next = Command(*frame, CImageView::kNextPageCommand);
  QAction* previous = Command(*frame, CImageView::kPreviousPageCommand);
  ASSERT_TRUE(next && previous);
  EXPECT_TRUE(next->isEnabled());
  EXPECT_FALSE(previous->isEnabled());

  image->SetZoomIndex(9);  // 100 %
  QApplication::processEvents();
  QImage picture = image->viewport()->grab().toImage();
  picture.save(QString("%1/app-image-page1.png").arg(KV_BUILD_DIR));
  // Page 1 has one bar (rows 40-47, x 20-379), nothing below it.
  const auto row = [&](int pageRow) { return image->ImageToWindow({0, pageRow}).y(); };
  // At 100 % one page pixel is one window pixel, so the bar from x 20 to 379 gives exactly 360
  // dark pixels.
  EXPECT_EQ(DarkPixelsInRow(picture, row(44)), 360);
  EXPECT_EQ(DarkPixelsInRow(picture, row(60)), 0);
  EXPECT_EQ(DarkPixelsInRow(picture, row(84)), 0);

  next->trigger();
  EXPECT_EQ(image->CurrentPage(), 1);
  EXPECT_FALSE(Command(*frame, CImageView::kNextPageCommand)->isEnabled());
  EXPECT_TRUE(Command(*frame, CImageView::kPreviousPageCommand)->isEnabled());
  // Turning the page changes the page number but keeps the 100 % zoom chosen on the first page.
  EXPECT_EQ(Panes(), QString("Page 2 / 2 | 100% | 400×300"));
  EXPECT_TRUE(Command(*frame, CImageView::kFirstZoomCommand + 9)->isChecked());
  QApplication::processEvents();
  picture = image->viewport()->grab().toImage();
  picture.save(QString("%1/app-image-page2.png").arg(KV_BUILD_DIR));
  EXPECT_EQ(DarkPixelsInRow(picture, row(44)), 360);
  // Row 84 was empty on page 1 and holds a bar on page 2. This is the row that proves the second
  // page is painted, since row 44 looks the same on both.
  EXPECT_EQ(DarkPixelsInRow(picture, row(84)), 360);
}

TEST_F(MainFrameTest, AnEngravedPageFitsItsWindow)
{
  CImageView* image = OpenFitted("pages/multipage-suite.150dpi.tif");
  ASSERT_NE(image, nullptr);
  EXPECT_GT(image->PageCount(), 1);
  QApplication::processEvents();
  const QImage picture = frame->grab().toImage();
  picture.save(QString("%1/app-engraved-page.png").arg(KV_BUILD_DIR));
  // Staff lines: some rows of the shown page are mostly dark.
  const QImage page = image->viewport()->grab().toImage();
  int darkRows = 0;
  // A row counts when more than a third of its pixels are dark, which notes and text hardly reach
  // but a staff line across the page does. Five such rows are the lines of one staff.
  for (int y = 0; y < page.height(); ++y) darkRows += DarkPixelsInRow(page, y) > page.width() / 3;
  EXPECT_GE(darkRows, 5);
}

TEST_F(MainFrameTest, PageStructureIsDrawnOverTheEngravedPage)
{
  CImageView* image = OpenFitted("pages/multipage-suite.300dpi.tif");
  ASSERT_NE(image, nullptr);
  QAction* show = Command(*frame, CImageView::kPageStructureCommand);
  ASSERT_NE(show, nullptr);
  show->trigger();
  // An empty recorder shows that staves were found, because a page without them brings up a
  // message instead.
  EXPECT_TRUE(questions.shown.empty());
  ASSERT_TRUE(image->ShowsPageStructure());
  const PageStructure* found = image->StructureOf(0);
  ASSERT_NE(found, nullptr);
  // The page holds five systems of two staves.
  EXPECT_EQ(found->staveCount, 10);
  EXPECT_EQ(found->systems.size(), 5u);
  // The staves and systems are compared exactly, but the barlines only have a lower bound. The
  // pane's text is therefore built from the number actually found.
  EXPECT_GE(found->barlines.size(), 48u);
  EXPECT_TRUE(frame->PaneText(0).endsWith("10 staves, 5 systems, " + QString::number(found->barlines.size()) +
                                          " barlines"))
      << frame->PaneText(0).toStdString();

  QApplication::processEvents();
  frame->grab().save(QString("%1/app-page-structure.png").arg(KV_BUILD_DIR));
  image->SetZoomIndex(9);
  const QImage picture = image->viewport()->grab().toImage();
  // A staff line's sample shows green; the first barline's middle shows red.
  const QPolygon& topLine = found->staffLines.front();
  // The middle sample of the line is used, away from its ends. At this zoom it may lie outside the
  // visible part, and then the colour is not checked.
  const QPoint onLine = image->ImageToWindow(topLine.point(topLine.size() / 2));
  if (picture.rect().contains(onLine)) {
    const QColor colour = picture.pixelColor(onLine);
    EXPECT_GT(colour.green(), 120);
    EXPECT_LT(colour.red(), 60);
  }

  // The next page is looked at when it is turned to.
  Command(*frame, CImageView::kNextPageCommand)->trigger();
  ASSERT_NE(image->StructureOf(1), nullptr);
  EXPECT_EQ(image->StructureOf(1)->staveCount, 10);
  // The same command turns the drawing off again, although the structure of both pages has been
  // found by now.
  show->trigger();
  EXPECT_FALSE(image->ShowsPageStructure());
}

TEST_F(MainFrameTest, APageWithoutStavesSaysSoAndShowsNoStructure)
{
  apptest::WriteBarTiff(scratch / "bars.tif", 1);
  ASSERT_NE(Open(scratch / "bars.tif"), nullptr);
  QAction* show = Command(*frame, CImageView::kPageStructureCommand);
  ASSERT_NE(show, nullptr);
  show->trigger();
  // The command does not stay checked after it found nothing to show, so the menu agrees with the
  // view.
  EXPECT_FALSE(Command(*frame, CImageView::kPageStructureCommand)->isChecked());
  EXPECT_FALSE(ActiveImage()->ShowsPageStructure());
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "No staves were found on this page.");
}

TEST_F(MainFrameTest, AFileOfMoreThan32PagesOpensItsFirst32)
{
  kv::ImagingErrorList errors;
  // The file gets 33 pages, one over the limit. The first call creates it, and the others append
  // because page > 1 is true from the second on. The page beyond 32 must be left out without a
  // message.
  for (int page = 1; page <= 33; ++page)
    ASSERT_TRUE(kv::SaveTiffPage(apptest::BarPage(64, 48, 0), scratch / "long.tif",
                                 kv::TiffCompression::Group4, page > 1, errors));
  ASSERT_NE(Open(scratch / "long.tif"), nullptr);
  EXPECT_EQ(ActiveImage()->PageCount(), 32);
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(MainFrameTest, OpeningAnOpenFileAgainActivatesItsWindow)
{
  const auto first = scratch / "a.tif";
  const auto second = scratch / "b.tif";
  apptest::WriteBarTiff(first, 1);
  apptest::WriteBarTiff(second, 1);
  QMdiSubWindow* a = Open(first);
  QMdiSubWindow* b = Open(second);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Area()->activeSubWindow(), b);
  // Through another spelling of the same path.
  EXPECT_EQ(Open(scratch.Path() / "." / "a.tif"), a);
  EXPECT_EQ(Area()->activeSubWindow(), a);
  EXPECT_EQ(Area()->subWindowList().size(), 2);

  // The Window menu lists both, the active one checked; choosing one
  // activates it.
  QMenu* windows = MenuNamed(*frame, "&Window");
  ASSERT_NE(windows, nullptr);
  // The menu is not opened on screen here, so the signal that precedes its opening is emitted by
  // hand to bring its window list up to date.
  emit windows->aboutToShow();
  QAction *itemA = nullptr, *itemB = nullptr;
  for (QAction* action : windows->actions()) {
    if (action->text() == "&1 a.tif")
      itemA = action;
    if (action->text() == "&2 b.tif")
      itemB = action;
  }
  ASSERT_TRUE(itemA && itemB);
  EXPECT_TRUE(itemA->isChecked());
  EXPECT_FALSE(itemB->isChecked());
  itemB->trigger();
  EXPECT_EQ(Area()->activeSubWindow(), b);
  // The Close command acts on the active window. The first window is made active again so that it
  // is the one to go and the second must remain.
  Area()->setActiveSubWindow(a);

  QAction* close = Command(*frame, 57602);
  ASSERT_TRUE(close->isEnabled());
  close->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Area()->subWindowList().size(), 1);
  EXPECT_EQ(Area()->activeSubWindow(), b);
}

// A file that cannot be shown gives one error message naming the file and
// the reason, and opens no window.
struct BadFile {
  const char* name;
  // A string that carries its length, because the contents hold zero bytes. The cut TIFF is given
  // as 10 bytes, while a plain C string would end after the first three.
  std::string bytes;
  const char* reason;
};

TEST_F(MainFrameTest, FilesThatCannotBeShownGiveAMessageAndOpenNothing)
{
  const BadFile cases[] = {
      {"empty.tif", "", "The file format is not recognised"},
      {"text.bmp", "just some text, not a picture", "The file format is not recognised"},
      {"cut.tif", std::string("II*\0\x08\0\0\0\x0A\0", 10), "TIFF"},
      {"bad.bmp", std::string("BM\x40\0\0\0\0\0\0\0\x36\0\0\0", 14), "The file is damaged"},
  };
  for (const BadFile& bad : cases) {
    SCOPED_TRACE(bad.name);
    // Each round starts with an empty recorder, so the count of one message belongs to this file
    // alone.
    questions.shown.clear();
    apptest::WriteBytes(scratch / bad.name, bad.bytes);
    EXPECT_EQ(Open(scratch / bad.name), nullptr);
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Error);
    EXPECT_NE(questions.shown[0].text.find(bad.name), std::string::npos) << questions.shown[0].text;
    EXPECT_NE(questions.shown[0].text.find(bad.reason), std::string::npos) << questions.shown[0].text;
    EXPECT_TRUE(Area()->subWindowList().isEmpty());
  }
  const struct {
    const char* name;
    const char* reason;
  } unreadable[] = {{"missing.tif", "Cannot open the file"}, {"folder.tif", "not a regular file"}};
  // The folder carries a picture's extension, so the name alone would pass as an image. It exists
  // but cannot be read as a file, which must give another reason than a missing one.
  std::filesystem::create_directory(scratch / "folder.tif");
  for (const auto& bad : unreadable) {
    SCOPED_TRACE(bad.name);
    questions.shown.clear();
    EXPECT_EQ(Open(scratch / bad.name), nullptr);
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_NE(questions.shown[0].text.find(bad.reason), std::string::npos) << questions.shown[0].text;
    EXPECT_TRUE(Area()->subWindowList().isEmpty());
  }
}

// A DCX file whose second page is cut short: the first page opens, with a
// warning that names what went wrong.
TEST_F(MainFrameTest, ADamagedLaterPageOpensThePagesBeforeItWithAWarning)
{
  // The page starts as a 128-byte header of zeros, and only the fields that the reader needs are
  // set. Sizes are stored as the last pixel's index, which is why 15 stands for 16 pixels and 1
  // for 2 rows.
  std::string pcx(128, '\0');
  pcx[0] = 0x0A;
  pcx[1] = 5;
  pcx[3] = 1;   // one bit per pixel
  pcx[8] = 15;  // 16 pixels wide
  pcx[10] = 1;  // 2 rows
  pcx[65] = 1;  // one plane
  pcx[66] = 2;  // 2 bytes a line
  // Two rows of 2 bytes need four bytes of data. None has both of its top bits set, so PCX reads
  // each as a value and not as a run length.
  pcx += std::string("\x0F\x0F\x0F\x0F", 4);
  std::string dcx("\xB1\x68\xDE\x3A", 4);
  // Writes a 32-bit number with its lowest byte first, so 148 becomes the byte 148 followed by
  // three zeros.
  const auto offset = [](uint32_t value) {
    return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
  };
  // The 4-byte signature and three 4-byte entries make 16 bytes, so the first page starts at 16.
  // It is 128 + 4 = 132 bytes long, which puts the second at 148. The zero entry ends the list.
  dcx += offset(16) + offset(16 + uint32_t(pcx.size())) + offset(0);
  // The second page consists of 3 bytes, far fewer than a header needs. Reading it must fail after
  // the first page has been read in full.
  dcx += pcx + std::string("\x0A\x05\x00", 3);
  const auto path = scratch / "cut.dcx";
  apptest::WriteBytes(path, dcx);

  ASSERT_NE(Open(path), nullptr);
  ASSERT_NE(ActiveImage(), nullptr);
  EXPECT_EQ(ActiveImage()->PageCount(), 1);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Warning);
  EXPECT_NE(questions.shown[0].text.find("PCX header is incomplete"), std::string::npos)
      << questions.shown[0].text;
}

TEST_F(MainFrameTest, AMidiFileOpensAsATrackListAndABrokenOneOpensNothing)
{
  const auto path = kvtest::FixturePath("pages/multipage-suite.mid");
  ASSERT_TRUE(std::filesystem::exists(path));
  QMdiSubWindow* child = Open(path);
  ASSERT_NE(child, nullptr);
  // The song window is not the MDI child's widget itself but lies somewhere inside it, so it is
  // searched for among the descendants.
  auto* song = child->widget()->findChild<MidiSongWindow*>();
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(child->windowTitle(), QString("multipage-suite.mid"));
  EXPECT_GT(song->TrackList()->topLevelItemCount(), 1);
  EXPECT_TRUE(frame->PaneText(0).startsWith("Format 1, ")) << frame->PaneText(0).toStdString();
  EXPECT_EQ(frame->CurrentMenuResource(), 20753u);
  EXPECT_EQ(frame->CurrentKind(), 2);
  // Zoom and page have no meaning for a song, so these panes must be blank and not keep the text
  // of an earlier window.
  EXPECT_EQ(frame->PaneText(CMainFrame::kZoomPane), QString());
  EXPECT_EQ(frame->PaneText(CMainFrame::kPagePane), QString());
  // The song can be saved under another name.
  EXPECT_TRUE(Command(*frame, 57604)->isEnabled());
  child->showMaximized();
  QApplication::processEvents();
  frame->grab().save(QString("%1/app-midi-song.png").arg(KV_BUILD_DIR));

  // The header is cut off after 10 bytes. The extension in capitals must still lead to the MIDI
  // reader, as its own message shows.
  apptest::WriteBytes(scratch / "broken.MID", std::string("MThd\0\0\0\x02\0\x01", 10));
  EXPECT_EQ(Open(scratch / "broken.MID"), nullptr);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "This is not MIDI file");
  // The broken file is turned down without closing the song that is already open.
  EXPECT_EQ(Area()->subWindowList().size(), 1);
}

TEST_F(MainFrameTest, DroppedFilesOpen)
{
  apptest::WriteBarTiff(scratch / "dropped.tif", 1);
  QMimeData data;
  // One local file and one web address are dropped together. The drop is accepted, but only the
  // local file gives a window. The data object must outlive both events, which refer to it without
  // owning it.
  data.setUrls({QUrl::fromLocalFile(Q(scratch / "dropped.tif")), QUrl("https://example.org/page.tif")});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_EQ(Area()->subWindowList().size(), 1);
  EXPECT_EQ(Area()->activeSubWindow()->windowTitle(), QString("dropped.tif"));
}

TEST_F(MainFrameTest, OpenImageChoosesTheImageFilterAndOpensEveryChosenFile)
{
  apptest::WriteBarTiff(scratch / "one.tif", 1);
  apptest::WriteBarTiff(scratch / "two.TIF", 2);
  bool sawDialog = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    sawDialog = true;
    EXPECT_EQ(dialog->selectedNameFilter(), QString("Image Files (*.tif *.tiff *.pcx *.dcx *.bmp)"));
    EXPECT_EQ(dialog->nameFilters().size(), 4);
    dialog->setDirectory(Q(scratch.Path()));
    // Several names are given at once by putting each in quotation marks, as they could be typed
    // into the name box. The capitals in the second extension show that the filter and the opening
    // accept them.
    dialog->selectFile("\"one.tif\" \"two.TIF\"");
    static_cast<QDialog*>(dialog)->accept();
  });
  Command(*frame, 32915)->trigger();
  EXPECT_TRUE(sawDialog);
  EXPECT_EQ(Area()->subWindowList().size(), 2);
  EXPECT_TRUE(questions.shown.empty());
  // The filter in force when the dialog was accepted is kept in the settings.
  EXPECT_EQ(app::AppSettings().FilterIndex(), 3);
}

// A MIDI document is the only document open: opening one asks to close the
// others, and opening anything else asks to close the MIDI window.
TEST_F(MainFrameTest, MidiDocumentsAreKeptAloneAfterAConfirmation)
{
  apptest::WriteBarTiff(scratch / "page.tif", 1);
  ASSERT_NE(Open(scratch / "page.tif"), nullptr);
  const auto midi = kvtest::FixturePath("pages/dense-etude.mid");

  QString asked;
  // The answer is arranged before the file is opened, because the opening does not return while
  // the box is up. The first argument picks the button by its place: 0 is OK and 1 is Cancel.
  apptest::AnswerNextBox(1, false, &asked);  // Cancel
  Open(midi);
  EXPECT_EQ(asked, QString("MIDI document must be the only document open at a time.\n"
                           "Do you want to close all document windows ?"));
  // After Cancel the count alone would not do, because a MIDI window in place of the image would
  // also make one. The second check shows that the image is the window that stayed.
  ASSERT_EQ(Area()->subWindowList().size(), 1);
  EXPECT_NE(ActiveImage(), nullptr);

  apptest::AnswerNextBox(0);  // OK
  ASSERT_NE(Open(midi), nullptr);
  ASSERT_EQ(Area()->subWindowList().size(), 1);
  EXPECT_EQ(frame->CurrentKind(), 2);

  // File Open with the MIDI window in front starts with the MIDI filter.
  QString preset;
  QTimer::singleShot(0, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      // The preset filter is read and the dialog is then rejected, so that asking for it opens
      // nothing and leaves the MIDI window in front.
      preset = dialog->selectedNameFilter();
      static_cast<QDialog*>(dialog)->reject();
    }
  });
  Command(*frame, 57601)->trigger();
  EXPECT_EQ(preset, QString("MIDI Files (*.rmi *.mid)"));

  // An image closes the MIDI window; ticking the box turns the warning off.
  apptest::AnswerNextBox(0, true, &asked);
  ASSERT_NE(Open(scratch / "page.tif"), nullptr);
  EXPECT_EQ(asked, QString("This will close all MIDI document windows.\nDo you want to continue ?"));
  ASSERT_EQ(Area()->subWindowList().size(), 1);
  EXPECT_NE(ActiveImage(), nullptr);
  // The tick is kept as a cleared flag in the settings. It covers both directions, since the MIDI
  // file opened next also closes the image without a question.
  EXPECT_FALSE(app::AppSettings().Flag(app::app_flags::kWarnCloseDocuments));
  // From now on nothing is asked.
  ASSERT_NE(Open(midi), nullptr);
  EXPECT_EQ(Area()->subWindowList().size(), 1);
  // The confirmations above were boxes answered by AnswerNextBox, which the recorder does not
  // count. An empty recorder therefore means that no other message appeared.
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(MainFrameTest, ClosingTheLastWindowGoesBackToTheNoDocumentMenusAndBars)
{
  apptest::WriteBarTiff(scratch / "page.tif", 1);
  ASSERT_NE(Open(scratch / "page.tif"), nullptr);
  EXPECT_EQ(frame->CurrentKind(), 3);
  Command(*frame, 57602)->trigger();
  // Qt does not delete objects marked by deleteLater during a plain processEvents at this level.
  // The deletions are sent explicitly, so that the closed window is really gone before the list is
  // checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(Area()->subWindowList().isEmpty());
  EXPECT_EQ(frame->CurrentMenuResource(), 128u);
  EXPECT_EQ(frame->CurrentKind(), 0);
  EXPECT_FALSE(frame->Bar(CMainFrame::kImageBar)->isVisible());
  EXPECT_EQ(scoreApp->CountDocuments(7), 0);
  // The recent-file list reopens it.
  QAction* recent = Command(*frame, 57616);
  ASSERT_TRUE(recent->isEnabled());
  EXPECT_EQ(recent->text(), QString("&1 page.tif"));
  // The entry must open the file anew, because its document is gone and there is no window to
  // bring forward.
  recent->trigger();
  EXPECT_EQ(Area()->subWindowList().size(), 1);
}

}  // namespace

namespace {

// Keeps every message that reaches it, with both parameters and in order of arrival, so that a
// test can compare what was passed on with what was posted.
class RecordingSink : public TimingMessageSink {
 public:
  intptr_t OnTimingMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
  {
    messages.push_back({message, wParam, lParam});
    return 1;
  }
  std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> messages;
};

TEST_F(MainFrameTest, TimingMessagesGoToTheMidiSideInPostingOrder)
{
  // Posting only queues the message, and sendPostedEvents delivers it at once. This one is
  // delivered before the sink is set, so it must not turn up in the list later.
  kv::PostWindowMessage(frame, 0x507, 3, -1);  // nobody listens yet: dropped
  QApplication::sendPostedEvents(frame);
  RecordingSink sink;
  frame->SetTimingMessageSink(&sink);
  // Six messages are posted and three are expected: 0x506, 0x508 and 0x510. The others, 0x50F,
  // 0x511 and 0x601, must not reach the sink. The first parameter is the low digit of the message,
  // so 0x508 carries 8.
  for (uint32_t message : {0x506u, 0x50Fu, 0x508u, 0x510u, 0x511u, 0x601u})
    kv::PostWindowMessage(frame, message, message & 0xF, 7);
  QApplication::sendPostedEvents(frame);
  // The sink is a local object and the frame lives longer, so it is detached before it goes out of
  // scope.
  frame->SetTimingMessageSink(nullptr);
  ASSERT_EQ(sink.messages.size(), 3u);
  EXPECT_EQ(std::get<0>(sink.messages[0]), 0x506u);
  EXPECT_EQ(std::get<0>(sink.messages[1]), 0x508u);
  EXPECT_EQ(std::get<1>(sink.messages[1]), 8u);
  EXPECT_EQ(std::get<0>(sink.messages[2]), 0x510u);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, ClicksOnTheStatusPanesOpenTheirCommands)
{
  apptest::WriteBarTiff(scratch / "page.tif", 1);
  ASSERT_NE(Open(scratch / "page.tif"), nullptr);
  scoreApp->RunUpdatePass();
  std::vector<int> routed;
  // The two commands get handlers that only note their number, so the test sees which one a click
  // leads to without running what it normally opens.
  frame->OnCommand(32876, [&] { routed.push_back(32876); });
  frame->OnCommand(32815, [&] { routed.push_back(32815); });
  const auto click = [this](int pane) {
    QLabel* label = frame->Pane(pane);
    ASSERT_NE(label, nullptr);
    // The click goes to the status bar and not to the label, at the label's centre. A child's
    // geometry is given in its parent's coordinates, so the point needs no conversion.
    QTest::mouseClick(frame->statusBar(), Qt::LeftButton, {}, label->geometry().center());
    QApplication::processEvents();
  };

  click(CMainFrame::kPagePane);
  // Both panes lead to the same command, 32876. They differ only in the level left in these flag
  // bits: 0x200 from the page pane and 0x300 from the position pane.
  EXPECT_EQ(scoreApp->m_nFlags & CScoreApp::GoToLevelPreset, 0x200u);
  click(CMainFrame::kPositionPane);
  EXPECT_EQ(scoreApp->m_nFlags & CScoreApp::GoToLevelPreset, 0x300u);
  // Nothing sets up pages in an image window: the image's Information
  // dialog instead.
  bool info = false;
  QTimer closer;
  // The information dialog may hold up the click until it is closed, so a timer that is already
  // running looks for it. Its reject slot is called by name, because a plain QWidget pointer does
  // not offer it.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      info = qobject_cast<CImageInfoDlg*>(modal) != nullptr;
      QMetaObject::invokeMethod(modal, "reject");
      closer.stop();
    }
  });
  closer.start(5);
  click(CMainFrame::kSizePane);
  // When the dialog appears only after the click has returned, this waits for it, but for no more
  // than 100 rounds of 5 milliseconds.
  for (int i = 0; i < 100 && closer.isActive(); ++i) QTest::qWait(5);
  closer.stop();
  EXPECT_TRUE(info);
  // Only 32876 was noted, once for each of the first two panes. The size pane did not send 32815,
  // because the image window's dialog took its place.
  EXPECT_EQ(routed, (std::vector<int>{32876, 32876}));

  click(CMainFrame::kZoomPane);
  auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->actions().front()->text(), QString("8%"));
  EXPECT_TRUE(popup->actions()[6]->isChecked());  // 25 %, the page's zoom
  // The entries follow the zoom table, so index 9 is 100 %, the same index that SetZoomIndex
  // takes.
  popup->actions()[9]->trigger();
  popup->close();
  EXPECT_EQ(ActiveImage()->ZoomPercent(), 100);
}

// Crop to Selection is in the Edit menu with its key and on the image bar,
// enabled while a selection is made; the key crops the page to it.
TEST_F(MainFrameTest, CropToSelectionHasAMenuItemAKeyAndAButton)
{
  apptest::WriteBarTiff(scratch / "page.tif", 1);
  ASSERT_NE(Open(scratch / "page.tif"), nullptr);
  CImageView* image = ActiveImage();
  ASSERT_NE(image, nullptr);
  constexpr int kCrop = 32805;
  // The search is limited to the Edit menu. Command would also accept an action from another menu
  // or from a tool bar and so could not prove where the item is.
  QAction* item = kv::FindCommandAction(MenuNamed(*frame, "&Edit")->actions(), kCrop);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+R"));
  bool onBar = false;
  for (QToolBar* bar : frame->findChildren<QToolBar*>())
    onBar |= kv::FindCommandAction(bar->actions(), kCrop) != nullptr;
  EXPECT_TRUE(onBar);
  // The command is fetched afresh on both sides of the drag, so the change from disabled to
  // enabled comes from the selection.
  EXPECT_FALSE(Command(*frame, kCrop)->isEnabled());
  if (image->Document().Tool() != CImageDoc::kSelectionTool)
    image->Document().ChooseTool(CImageDoc::kSelectionTool);
  image->SetZoomIndex(9);  // 100 %
  // With both scroll bars at their start, the page's upper left part is visible and the points of
  // the drag lie inside the viewport.
  image->horizontalScrollBar()->setValue(0);
  image->verticalScrollBar()->setValue(0);
  // Qt wants the button that caused the event and the buttons held after it. A press therefore
  // names the left button twice, a move names it only as held, and a release only as the cause.
  const auto mouse = [&](QEvent::Type type, QPoint page, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF at(image->ImageToWindow(page));
    QMouseEvent event(type, at, image->viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(image->viewport(), &event);
  };
  // The drag runs from (10, 20) to (110, 70), which makes a selection of 100 by 50 pixels. These
  // must be the page's new width and height, so the end point is not counted as an extra pixel.
  mouse(QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, {60, 45}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, {110, 70}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {110, 70}, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(Command(*frame, kCrop)->isEnabled());
  QTest::keyClick(image->viewport(), Qt::Key_R, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(image->Document().Page(0).Width(), 100);
  EXPECT_EQ(image->Document().Page(0).Height(), 50);
}

TEST_F(MainFrameTest, TheImageBarCarriesTheLineWidthsDrawnAsBars)
{
  auto* bar = qobject_cast<CPaletteBar*>(frame->Bar(CMainFrame::kImageBar));
  ASSERT_NE(bar, nullptr);
  CBarComboBox* combo = bar->WidthCombo();
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->count(), 11);
  // The list entry carries its width as data, so the number does not have to be read from a text.
  // Entry 9 stands for 30.
  EXPECT_EQ(combo->itemData(9).toInt(), 30);
  combo->setCurrentIndex(9);
  EXPECT_EQ(combo->CurrentWidth(), 30);
  QImage item(80, 16, QImage::Format_RGB32);
  QPainter painter(&item);
  // The item is painted into a picture of its own, which makes its pixels independent of the style
  // and the place of the real list.
  DrawWidthItem(painter, item.rect(), 30, false, combo->palette());
  painter.end();
  item.save(QString("%1/app-width-item.png").arg(KV_BUILD_DIR));
  // A 10-pixel bar from x 7 to 58, centred; the number to its right.
  int barRows = 0;
  // Column 30 lies well inside the bar, so each dark pixel found there is one row of its
  // thickness. The limit of 60 accepts only nearly black pixels and leaves out softened edges.
  for (int y = 0; y < 16; ++y) barRows += qGray(item.pixel(30, y)) < 60;
  EXPECT_EQ(barRows, 10);
  int digits = 0;
  // The columns from 62 on lie to the right of the bar, so dark pixels there belong to the number.
  // More than 5 is a low bar that does not depend on the font.
  for (int x = 62; x < 80; ++x)
    for (int y = 0; y < 16; ++y) digits += qGray(item.pixel(x, y)) < 128;
  EXPECT_GT(digits, 5);
}

}  // namespace
