// The document/view framework: command route and update pass, documents
// closing with their last window, window messages, the row splitter and
// dialog data exchange.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include "platform/qt/app_base.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/document.h"
#include "platform/qt/mdi_frame.h"
#include "platform/qt/menu_resource.h"
#include "platform/qt/row_splitter.h"
#include "support/recording_questions.h"

namespace {

// Runs the framework through a tiny application whose handlers mostly append a line to one shared
// log, so the lines and their order show who answered a command and when a document was destroyed.
// The fixture registers a template that pairs a note document with its view, makes the test frame
// the main window, and holds a recorder that answers questions from a prepared list. A test opens
// documents through the template, routes commands or closes windows, and then compares the log,
// the recorded questions and the template's document list. The splitter and dialog tests stand
// apart and need no application object of the framework.
std::vector<std::string> g_log;

class NoteDocument : public kv::Document {
 public:
  NoteDocument()
  {
    // The numbers overlap on purpose: 200 is handled by view and document, 300 by document and
    // frame, 400 by frame and application. The logged name therefore tells which of the two came
    // first on the route.
    OnCommand(200, [] { g_log.push_back("document 200"); });
    OnCommand(300, [] { g_log.push_back("document 300"); });
  }
  // A path ending in "bad" refuses to open, which gives the tests a failed open without touching
  // the disk.
  bool OnOpenDocument(const QString& path) override { return !path.endsWith("bad"); }
  // Logged so that a test can check that the document is destroyed exactly once. This can happen
  // after a test body has ended, which is why the log is a global and is cleared in SetUp.
  ~NoteDocument() override { g_log.push_back("document deleted"); }
};

// The label is the first base, so the widget is already constructed when its pointer is handed to
// the View base.
class NoteView : public QLabel, public kv::View {
 public:
  explicit NoteView(kv::Document& document) : View(this, document)
  {
    OnCommand(100, [] { g_log.push_back("view 100"); });
    // The updater reads the flag each time it is asked, so a test can flip it between two update
    // passes.
    OnCommand(200, [] { g_log.push_back("view 200"); }, [this](kv::CommandUpdate& u) { u.Enable(enabled); });
    OnCommand(500, [] { throw std::runtime_error("fault"); });
    // Closes the document while the view's own handler is still running. The setText afterwards
    // touches the view, so the framework must put off deleting it until the handler has returned.
    OnCommand(700, [this] {
      GetDocument()->OnCloseDocument();
      setText("still here");  // the view outlives the handler
    });
  }
  // The hint is kept for every update, including the one with hint 0 that a view gets when its
  // window is created.
  void OnUpdate(kv::View* /*sender*/, int hint, void* /*object*/) override { hints.push_back(hint); }
  bool enabled = true;
  std::vector<int> hints;
};

class Frame : public kv::MdiFrame {
 public:
  Frame()
  {
    OnCommand(300, [] { g_log.push_back("frame 300"); });
    OnCommand(400, [] { g_log.push_back("frame 400"); });
  }
  // The fixed result 7 lets a test see that a sent message brings the handler's return value back
  // to the sender.
  intptr_t OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override
  {
    messages.push_back({message, wParam, lParam});
    return 7;
  }
  struct Message {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  };
  std::vector<Message> messages;
};

class App : public kv::AppBase {
 public:
  App()
  {
    // With the frame in place this handler is not reached, because the frame takes 400 first.
    // Command 600 is handled here alone and so shows the end of the route.
    OnCommand(400, [] { g_log.push_back("app 400"); });
    OnCommand(600, [] { g_log.push_back("app 600"); }, [](kv::CommandUpdate& u) {
      u.SetCheck(true);
      u.SetText("Six hundred");
    });
  }
};

// Members are destroyed in reverse order: the frame first, then the application, and the question
// recorder last, so it outlives both of them.
class FrameworkTest : public testing::Test {
 protected:
  void SetUp() override
  {
    g_log.clear();
    // The first lambda makes the document, the second the widget that shows it. Tests below reach
    // this template by passing 1 to CountDocuments and CloseTemplates.
    notes = app.AddDocTemplate(std::make_unique<kv::DocTemplate>(
        0, [] { return std::make_unique<NoteDocument>(); },
        [](kv::Document& d) -> QWidget* { return new NoteView(d); }));
    app.SetMainFrame(&frame);
    frame.show();
  }

  // Null when no view is active or the active one is of another class, so tests open a document
  // before they use the result.
  NoteView* ActiveNoteView() { return dynamic_cast<NoteView*>(app.GetActiveView()); }

  kvtest::QuestionsRecorder questions;
  App app;
  Frame frame;
  kv::DocTemplate* notes = nullptr;
};

TEST_F(FrameworkTest, ACommandGoesToViewDocumentFrameAndApplicationInThatOrder)
{
  // With no view the route starts at the frame.
  EXPECT_TRUE(app.Router().Route(300));
  EXPECT_FALSE(app.Router().Route(100));
  EXPECT_FALSE(app.Router().Update(100).enabled);

  ASSERT_NE(notes->OpenDocumentFile("one"), nullptr);
  for (int id : {100, 200, 300, 400}) EXPECT_TRUE(app.Router().Route(id));
  EXPECT_FALSE(app.Router().Route(999));
  // The first entry is from the route without a view, where 300 fell to the frame. Once a document
  // is open the same command stops at the document, and 200 stops at the view although the
  // document handles it too.
  EXPECT_EQ(g_log, (std::vector<std::string>{"frame 300", "view 100", "view 200", "document 300", "frame 400"}));

  // The view's updater decides for 200 even though the document handles it.
  ActiveNoteView()->enabled = false;
  EXPECT_FALSE(app.Router().Update(200).enabled);
  EXPECT_TRUE(app.Router().Update(300).enabled);
  EXPECT_FALSE(app.Router().Update(999).enabled);
  // Nobody before the application knows 600, so its updater fills in the check mark and the text.
  // A handler without an updater, such as 300, simply counts as enabled.
  const kv::CommandUpdate six = app.Router().Update(600);
  EXPECT_TRUE(six.enabled);
  EXPECT_EQ(six.checked, true);
  EXPECT_EQ(six.text, QString("Six hundred"));
}

TEST_F(FrameworkTest, AFailingHandlerIsReportedOnceAndTheProgramGoesOn)
{
  ASSERT_NE(notes->OpenDocumentFile("one"), nullptr);
  // A handler that throws still counts as having handled the command, so Route returns true and
  // the exception does not reach the caller.
  EXPECT_TRUE(app.Router().Route(500));
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Error);
  EXPECT_NE(questions.shown[0].text.find("critical error"), std::string::npos);
  EXPECT_TRUE(app.Router().Route(100));
}

TEST_F(FrameworkTest, TheUpdatePassSetsEnableCheckAndTextOfMenuActions)
{
  // Two spaces of indentation make one menu level, and the text after the tab is the shortcut. The
  // nested popup has no number of its own.
  auto items = kv::ParseMenuResource(
      "POPUP \"&Test\"\n  ITEM 100 \"&Hundred\\tCtrl+H\"\n  SEPARATOR\n  POPUP \"&More\"\n"
      "    ITEM 600 \"Six\"\n    ITEM 999 \"Nobody\"\n");
  ASSERT_TRUE(items);
  std::vector<QMenu*> menus = kv::BuildMenus(*items, app.Router(), &frame);
  ASSERT_EQ(menus.size(), 1u);
  QAction* hundred = kv::FindCommandAction(menus[0]->actions(), 100);
  QAction* six = kv::FindCommandAction(menus[0]->actions(), 600);
  QAction* nobody = kv::FindCommandAction(menus[0]->actions(), 999);
  ASSERT_TRUE(hundred && six && nobody);
  EXPECT_EQ(hundred->text(), QString("&Hundred"));
  // A popup is found by the number of an item it holds: 600 leads to the "More" menu. An unknown
  // number gives null.
  EXPECT_EQ(kv::FindMenuById(menus[0], 600)->title(), QString("&More"));
  EXPECT_EQ(kv::FindMenuById(menus[0], 12345), nullptr);

  // Without a view nobody handles 100, so its action is disabled. The application's updater also
  // replaces the resource text "Six" with its own.
  app.Router().UpdateActions(menus[0]->actions());
  EXPECT_FALSE(hundred->isEnabled());  // no view yet
  EXPECT_TRUE(six->isEnabled());
  EXPECT_TRUE(six->isChecked());
  EXPECT_EQ(six->text(), QString("Six hundred"));
  EXPECT_FALSE(nobody->isEnabled());

  ASSERT_NE(notes->OpenDocumentFile("one"), nullptr);
  app.Router().UpdateActions(menus[0]->actions());
  EXPECT_TRUE(hundred->isEnabled());
  hundred->trigger();
  EXPECT_EQ(g_log, std::vector<std::string>{"view 100"});

  // Shortcuts are live only for the menus shown.
  EXPECT_TRUE(hundred->shortcut().isEmpty());
  // Building the menu only remembers the shortcut. It is put on the action here, so menus that are
  // not shown cannot compete for the same keys.
  kv::SetMenuShortcutsLive(menus, true);
  EXPECT_EQ(hundred->shortcut(), QKeySequence("Ctrl+H"));
}

TEST_F(FrameworkTest, MalformedMenuResourcesAreRefusedWithTheLine)
{
  // Each case breaks one rule of the format, and the error must contain the given fragment: an
  // item outside a popup, a number that is not one, an unclosed quote, three spaces of
  // indentation, an unknown keyword.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"ITEM 5 \"top\"\n", "top level"},
      {"POPUP \"&A\"\n  ITEM x \"b\"\n", "line 2"},
      {"POPUP \"&A\"\n  ITEM 5 \"b\n", "quoted"},
      {"POPUP \"&A\"\n   ITEM 5 \"b\"\n", "indentation"},
      {"POPUP \"&A\"\n  BUTTON 5 \"b\"\n", "unknown item"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(kv::ParseMenuResource(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
  }
  std::string error;
  // A button needs a command number other than 0. In the accepted text the line starting with # is
  // skipped, so button and separator make two entries.
  EXPECT_FALSE(kv::ParseToolBarResource("BUTTON 0 \"a\" \"b\"\n", &error));
  auto bar = kv::ParseToolBarResource("# bar\nBUTTON 57601 \"Open\" \"Open a file\"\nSEPARATOR\n");
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->size(), 2u);
  EXPECT_EQ((*bar)[0].tip, QString("Open a file"));
}

TEST_F(FrameworkTest, ADocumentClosesWithItsLastWindowAndARefusedOpenLeavesNothing)
{
  // When OnOpenDocument refuses, the caller gets null and the new document has already been
  // deleted and is missing from the template's list.
  EXPECT_EQ(notes->OpenDocumentFile("file.bad"), nullptr);
  EXPECT_TRUE(notes->Documents().empty());
  EXPECT_EQ(g_log, std::vector<std::string>{"document deleted"});
  g_log.clear();

  kv::Document* document = notes->OpenDocumentFile("/tmp/one.note");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->Title(), QString("one.note"));
  QMdiSubWindow* second = notes->CreateNewFrame(*document);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->windowTitle(), QString("one.note"));
  EXPECT_EQ(document->Views().size(), 2u);
  auto* firstView = dynamic_cast<NoteView*>(document->Views()[0]);
  auto* secondView = dynamic_cast<NoteView*>(document->Views()[1]);
  // The view passed as sender is left out of the update, so only the first view records hint 3.
  document->UpdateAllViews(secondView, 3);
  EXPECT_EQ(firstView->hints, (std::vector<int>{0, 3}));  // initial update, then hint 3
  EXPECT_EQ(secondView->hints, std::vector<int>{0});

  second->close();
  // Qt holds back deferred deletions outside a running event loop, and processEvents does not
  // deliver them, so they are sent explicitly here.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(notes->Documents().size(), 1u);
  EXPECT_EQ(app.CountDocuments(1), 1);

  // A modified document asks; Cancel keeps the window, No closes it.
  document->SetModifiedFlag();
  // Answers are used up in order, one for each question: Cancel goes to the first close and No to
  // the second.
  questions.answers = {kv::MessageAnswer::Cancel, kv::MessageAnswer::No};
  QMdiSubWindow* last = frame.MdiArea()->subWindowList().front();
  EXPECT_FALSE(last->close());
  EXPECT_EQ(notes->Documents().size(), 1u);
  EXPECT_TRUE(last->close());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(notes->Documents().empty());
  EXPECT_EQ(g_log, std::vector<std::string>{"document deleted"});
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[0].text, "Save changes to one.note?");
  QApplication::processEvents();
  EXPECT_EQ(app.GetActiveView(), nullptr);
}

TEST_F(FrameworkTest, AViewMayCloseItsOwnDocumentFromAHandler)
{
  ASSERT_NE(notes->OpenDocumentFile("one"), nullptr);
  EXPECT_TRUE(app.Router().Route(700));
  // The lists are already empty before the deferred deletions run. Only the log is checked after
  // them, and it must show one destruction, not two.
  EXPECT_TRUE(notes->Documents().empty());
  EXPECT_TRUE(frame.MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(app.GetActiveView(), nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(g_log, std::vector<std::string>{"document deleted"});
}

TEST_F(FrameworkTest, ClosingATemplateAsksEachDocumentAndStopsAtARefusal)
{
  kv::Document* a = notes->OpenDocumentFile("a");
  kv::Document* b = notes->OpenDocumentFile("b");
  ASSERT_TRUE(a && b);
  b->SetModifiedFlag();
  questions.answers = {kv::MessageAnswer::Cancel};
  // Document a is unmodified and asks nothing, yet it stays open when b is cancelled. No document
  // is closed until all have agreed.
  EXPECT_FALSE(app.CloseTemplates(1));
  EXPECT_EQ(notes->Documents().size(), 2u);
  questions.answers = {kv::MessageAnswer::No};
  EXPECT_TRUE(app.CloseTemplates(1 | 2));
  EXPECT_TRUE(notes->Documents().empty());
  EXPECT_TRUE(frame.MdiArea()->subWindowList().isEmpty());
}

TEST_F(FrameworkTest, WindowMessagesArriveInPostingOrderFromAnyThread)
{
  kv::PostWindowMessage(&frame, 0x507, 1, -1);
  std::thread poster([this] { kv::PostWindowMessage(&frame, 0x508, 2, 3); });
  // Joining before any delivery makes the posting order certain: 0x507 from this thread, then
  // 0x508 from the other.
  poster.join();
  // Posting only queues, even from the frame's own thread. The handler runs when the events are
  // sent, whereas SendWindowMessage calls it at once.
  EXPECT_TRUE(frame.messages.empty());
  QApplication::sendPostedEvents(&frame);
  ASSERT_EQ(frame.messages.size(), 2u);
  EXPECT_EQ(frame.messages[0].message, 0x507u);
  EXPECT_EQ(frame.messages[0].lParam, -1);
  EXPECT_EQ(frame.messages[1].wParam, 2u);
  EXPECT_EQ(kv::SendWindowMessage(&frame, 0x509), 7);
  EXPECT_FALSE(kv::PostWindowMessage(nullptr, 0x507));
}

TEST(RowSplitter, SplitsAndJoinsRowsAndTakesTheSplitMessage)
{
  int built = 0;
  kv::RowSplitter splitter([&](int row) {
    ++built;
    return new QLabel(row == 0 ? "top" : "bottom");
  });
  splitter.resize(200, 300);
  splitter.show();
  // The splitter starts with the bottom row alone, which is always pane 1. Pane 0 stays null until
  // the window is split.
  EXPECT_EQ(splitter.RowCount(), 1);
  EXPECT_EQ(static_cast<QLabel*>(splitter.Pane(1))->text(), QString("bottom"));
  EXPECT_EQ(splitter.Pane(0), nullptr);
  kv::PostWindowMessage(&splitter, kv::RowSplitter::kSplitRowMessage, 100);
  QApplication::sendPostedEvents(&splitter);
  ASSERT_EQ(splitter.RowCount(), 2);
  EXPECT_EQ(static_cast<QLabel*>(splitter.Pane(0))->text(), QString("top"));
  EXPECT_NEAR(splitter.sizes()[0], 100, 2);
  EXPECT_FALSE(splitter.SplitRow(50));
  EXPECT_TRUE(splitter.JoinRows());
  EXPECT_FALSE(splitter.JoinRows());
  EXPECT_EQ(static_cast<QLabel*>(splitter.Pane(1))->text(), QString("bottom"));
  // One bottom and one top pane were built. Splitting and joining kept the bottom pane and did not
  // build it again.
  EXPECT_EQ(built, 2);
}

// The split bar dragged to either end leaves the bottom pane alone in the
// window.
TEST(RowSplitter, TheSplitBarDraggedToTheTopOrTheBottomRemovesTheTopRow)
{
  for (const bool toBottom : {false, true}) {
    SCOPED_TRACE(toBottom ? "to the bottom" : "to the top");
    kv::RowSplitter splitter([](int row) { return new QLabel(row == 0 ? "top" : "bottom"); });
    splitter.resize(200, 300);
    splitter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splitter));
    ASSERT_TRUE(splitter.SplitRow(100));
    QApplication::processEvents();
    // Handle 0 of a QSplitter is never visible. Handle 1 is the bar between the first and the
    // second row.
    QSplitterHandle* bar = splitter.handle(1);
    ASSERT_NE(bar, nullptr);
    const QPoint grip = bar->rect().center();
    // The splitter is 300 high, so y = 400 and y = -100 lie 100 pixels past its ends. The mouse
    // events need the point in the bar's own coordinates.
    const QPoint end = bar->mapFromGlobal(splitter.mapToGlobal(QPoint(100, toBottom ? 400 : -100)));
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(bar, (grip + end) / 2);
    QTest::mouseMove(bar, end);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, end);
    QApplication::processEvents();
    ASSERT_EQ(splitter.RowCount(), 1);
    EXPECT_EQ(static_cast<QLabel*>(splitter.Pane(1))->text(), QString("bottom"));
  }
}

class RangeDialog : public kv::ExchangeDialog {
 public:
  RangeDialog()
  {
    auto* layout = new QVBoxLayout(this);
    for (int id : {1001, 1002}) {
      auto* edit = new QLineEdit(this);
      kv::SetControlId(edit, id);
      layout->addWidget(edit);
    }
  }
  // The same function serves both directions: it fills the controls when the dialog is shown and
  // reads and checks them on accept.
  void DoDataExchange(kv::DataExchange& dx) override
  {
    dx.Int(1001, minutes, 1, 60);
    dx.Text(1002, name, 4);
  }
  int minutes = 15;
  QString name = "ab";
};

TEST(DialogExchange, ValuesOutsideTheirRangeKeepTheDialogOpenAtTheFirstBadControl)
{
  kvtest::QuestionsRecorder questions;
  RangeDialog dialog;
  dialog.show();
  auto* minutes = static_cast<QLineEdit*>(kv::ControlById(&dialog, 1001));
  auto* name = static_cast<QLineEdit*>(kv::ControlById(&dialog, 1002));
  ASSERT_TRUE(minutes && name);
  EXPECT_EQ(minutes->text(), QString("15"));
  EXPECT_EQ(name->maxLength(), 4);
  // 0 and 61 lie just outside the range 1 to 60, and 60 is its upper end. The accepted case must
  // come last, because the dialog's result would stay Accepted for any case after it.
  const struct {
    const char* minutes;
    bool accepted;
  } cases[] = {{"0", false}, {"61", false}, {"x", false}, {"60", true}};
  for (const auto& c : cases) {
    questions.shown.clear();
    minutes->setText(c.minutes);
    name->setText("long");
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.minutes;
    EXPECT_EQ(questions.shown.size(), c.accepted ? 0u : 1u);
    if (!c.accepted) {
      EXPECT_EQ(questions.shown[0].text, "Please enter an integer between 1 and 60.");
    }
  }
  EXPECT_EQ(dialog.minutes, 60);
  EXPECT_EQ(dialog.name, QString("long"));
}

}  // namespace
