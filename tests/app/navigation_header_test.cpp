// View > Go To, Edit > Score Header, Options > Measure Numbers and
// Options > Auto Save in a score window, as the program runs them.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>
#include <QToolButton>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QScrollBar>
#include <QTest>

#include "app/auto_save.h"
#include "app/auto_save_dlg.h"
#include "app/custom_msg_box.h"
#include "app/program_services.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "dialogs/score_navigation_dlgs.h"
#include "score_midi/score_midi_link.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/core/resources.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/system_records.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_stream.h"
#include "support/demo_scores.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/score_window_fixture.h"

namespace {

// Drives a running score window through its menu commands and dialogs, then checks the score data,
// the view's geometry, the settings or the files on disk. A test first registers an answer with
// WhenModal and then runs the command; the answer works the dialog's controls while the command
// holds it open, so the registration has to come first. Page and system positions are read back
// from cursor row 0 after a command, while the search for a barline uses row 3. The pictures saved
// in the build directory are not compared with anything.
class NavigationHeaderTest : public apptest::ScoreWindowFixture {
 protected:
  // This body runs before the services member and the fixture base are destroyed, so the
  // application goes down while the program services still exist. The score's MIDI links are reset
  // once no application is left.
  ~NavigationHeaderTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
  }

  // A piano score grown by Insert System until it has two pages.
  CEMFView* TwoPageScore()
  {
    // Type index 1 with one system a page, so that few insertions are needed to reach a second
    // page.
    apptest::AnswerNewScore(1, 1);
    Command(57600)->trigger();
    QApplication::processEvents();
    auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
    if (!view)
      return nullptr;
    // Stops at the first insertion that yields a second page. The bound of 12 keeps a score that
    // does not grow from looping forever; the view is then returned with one page, so the caller
    // must check PageCount.
    for (int i = 0; i < 12 && view->Document().PageCount() < 2; ++i) {
      ScoreBuffer* score = view->Document().Score();
      {
        ScopedCurrentScore current(view->Document().Header());
        // Row 0 goes back to the start of the score before each insertion, so the new system is
        // inserted from the same place every time. The current-score scope closes before the
        // command runs.
        GoToPosition(score, 0, 0, 0, 0, 0, 0, false);
      }
      Run(CEMFDoc::kInsertSystemBelowCommand);
    }
    return view;
  }

  // Being a member of the derived class, this is destroyed before the base's members, which is why
  // the destructor resets scoreApp itself.
  ProgramServices services;
};

TEST_F(NavigationHeaderTest, GoToLimitsTheNumberToTheKindsRangeAndScrollsThere)
{
  CEMFView* view = TwoPageScore();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->Document().PageCount(), 2);
  view->SetZoomIndex(6);
  // Starts from the top of the document, so that the scroll position checked later comes from the
  // command.
  view->ScrollToDocPoint(0, 0);
  QApplication::processEvents();

  // Page: "1 ... 2"; 7 typed goes to page 2. Switching kinds keeps what was
  // typed for the kind left.
  QString range;
  apptest::WhenModal<CGoToDlg>([&range](CGoToDlg* dialog) {
    qobject_cast<QRadioButton*>(kv::ControlById(dialog, CGoToDlg::IDC_PAGE))->click();
    range = qobject_cast<QLabel*>(kv::ControlById(dialog, CGoToDlg::IDC_RANGE))->text();
    auto* number = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CGoToDlg::IDC_NUMBER));
    // The arrows beside the number step it inside the kind's range.
    QWidget* spin = kv::ControlById(dialog, CGoToDlg::IDC_NUMBER_SPIN);
    ASSERT_NE(spin, nullptr);
    const QList<QToolButton*> arrows = spin->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    number->setText("1");
    // From 1 the first click gives 2; the second finds the range's upper end and leaves 2
    // standing.
    for (const char* expected : {"2", "2"}) {
      arrows[0]->click();
      EXPECT_EQ(number->text(), expected);
    }
    arrows[1]->click();
    EXPECT_EQ(number->text(), "1");
    number->setText("7");
    qobject_cast<QRadioButton*>(kv::ControlById(dialog, CGoToDlg::IDC_MEASURE))->click();
    qobject_cast<QRadioButton*>(kv::ControlById(dialog, CGoToDlg::IDC_PAGE))->click();
    // The 7 typed lies past the range 1 to 2, so the number that returns with the Page kind is
    // already limited to 2.
    EXPECT_EQ(number->text(), "2");
    dialog->grab().save(QString("%1/goto-dialog.png").arg(KV_BUILD_DIR));
    dialog->accept();
  });
  Run(CEMFView::kGoToCommand);
  EXPECT_EQ(range, "1 ... 2");
  EXPECT_EQ(CGoToDlg::LastKind(), CGoToDlg::kPage);
  // Page indices count from 0, so page 2 of the dialog is index 1 here and in the view.
  EXPECT_EQ(GetPageIndex(view->Document().Score(), 0), 1);
  // The window, one page at a time, turns to the page.
  EXPECT_EQ(view->ShownPage(), 1);
  EXPECT_EQ(view->ScrollOrigin().y(), view->PageRect(1).top());
  view->viewport()->grab().save(QString("%1/goto-page-2.png").arg(KV_BUILD_DIR));

  // Measure 1 brings the first page back; the status bar's request for the
  // measure field opens on that kind.
  scoreApp->m_nFlags = (scoreApp->m_nFlags & ~CScoreApp::GoToLevelPreset) | 0x300u;
  apptest::WhenModal<CGoToDlg>([](CGoToDlg* dialog) {
    EXPECT_TRUE(qobject_cast<QRadioButton*>(kv::ControlById(dialog, CGoToDlg::IDC_MEASURE))->isChecked());
    // A number below the range is limited too: -5 ends at the first measure, hence on page index
    // 0.
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CGoToDlg::IDC_NUMBER))->setText("-5");
    dialog->accept();
  });
  Run(CEMFView::kGoToCommand);
  EXPECT_EQ(GetPageIndex(view->Document().Score(), 0), 0);
  EXPECT_EQ(view->ShownPage(), 0);
  // With one page shown at a time, a page that is not on show has an empty rectangle.
  EXPECT_TRUE(view->PageRect(1).isEmpty());
}

// Go To a measure at 400 %: the window shows the barline that begins it,
// a staff height in from the window's top-left, also in the page's second
// system. The demo's barlines are numbered as the program numbers them.
TEST_F(NavigationHeaderTest, GoToAMeasureBringsItsBarlineToTheWindowsTopLeftAtHighZoom)
{
  kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  {
    ScopedCurrentScore current(source.Header());
    // Numbers the barlines while the builder still owns the score; the next step moves source into
    // OpenScore, after which it must not be used.
    ASSERT_EQ(SyncSystemRecords(source.Score(), 0), 1);
  }
  CEMFView* view = OpenScore(std::move(source), "goto-measure.vav");
  ASSERT_NE(view, nullptr);
  // The first barline of the second system's upper staff that begins a
  // measure: its number and its page point.
  int measure = -1;
  QPoint barline;
  int height = 0;
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    // The arguments after the row number are part 0, page 0 and system 1, which is the second
    // system. The walk below reads the staff this row stands on.
    ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 1, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    const Rect16 staff = r.StaffRect();
    height = staff.bottom - staff.top;
    // Starts at the record after the first one and ends at the first match, or when Next returns a
    // negative offset.
    for (int off = r.Next(0); r && off >= 0 && measure < 0; off = r.Next(off))
      if (std::memcmp(r.At(off), "barl", 4) == 0 && kv::LoadI16LE(r.At(off), 20) > 0) {
        measure = kv::LoadI16LE(r.At(off), 20);
        const Rect16 box = Rect16::Load(r.At(off) + 8);
        // The box is relative to its staff, so the staff's corner is added to get a point on the
        // page.
        barline = QPoint(staff.left + box.left, staff.top + box.top);
      }
  }
  // Also fails when no barline was found, since measure is then still -1.
  ASSERT_GT(measure, 1);
  view->SetZoomIndex(CEMFView::kZoomCount - 1);  // 400 %
  view->ScrollToDocPoint(0, 0);
  QApplication::processEvents();

  apptest::WhenModal<CGoToDlg>([measure](CGoToDlg* dialog) {
    qobject_cast<QRadioButton*>(kv::ControlById(dialog, CGoToDlg::IDC_MEASURE))->click();
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CGoToDlg::IDC_NUMBER))->setText(QString::number(measure));
    dialog->accept();
  });
  Run(CEMFView::kGoToCommand);
  EXPECT_EQ(GetSystemIndex(view->Document().Score(), 0), 1);
  const int zoom = CEMFView::kZoomPercents[CEMFView::kZoomCount - 1] / 100;
  const QRect page = view->PageRect(0);
  // Scales the page point to pixels, places it on the page and takes off the scroll origin, which
  // gives a position in the window.
  const QPoint shown = page.topLeft() + zoom * barline - view->ScrollOrigin();
  // The tolerance is one page unit at this zoom. A staff 40 units high would put the barline at
  // 160 pixels, give or take 4.
  EXPECT_NEAR(shown.x(), zoom * height, zoom);
  EXPECT_NEAR(shown.y(), zoom * height, zoom);
  view->viewport()->grab().save(QString("%1/goto-measure-400.png").arg(KV_BUILD_DIR));
}

TEST_F(NavigationHeaderTest, ScoreHeaderTicksWhatIsTypedAndStoresItAsOneUndoStep)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "header.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const uint8_t* partBlock = kv::BlockTable::Global().Data(ConstScoreView(doc.Score()).Part(0));
  // Copied out before the edit, to be compared after the undo.
  const uint8_t flagsBefore = ConstPartView(partBlock).TitleFlags();

  apptest::WhenModal<CFirstPageHeaderDlg>([](CFirstPageHeaderDlg* dialog) {
    auto* title = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_TITLE));
    auto* show = qobject_cast<QCheckBox*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_SHOW_TITLE));
    // The field must be empty and the box unticked, so that the tick can only come from the first
    // character typed. Key clicks are used because the test is about typing.
    title->clear();
    show->setChecked(false);
    QTest::keyClicks(title, "S");
    EXPECT_TRUE(show->isChecked());
    // Unticked while text remains, it stays so as more is typed.
    show->setChecked(false);
    QTest::keyClicks(title, "onata");
    EXPECT_FALSE(show->isChecked());
    show->setChecked(true);
    // UTF-8 throughout; a composer cut at the 47-byte limit loses the
    // whole last character, never half of it.
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_COMPOSER))
        ->setText(QString(46, QLatin1Char('a')) + QStringLiteral("\u00e9"));
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_PART_NAME))
        ->setText(QStringLiteral("Fl\u00fbte \u00e0 bec"));
    dialog->accept();
  });
  QString hint, caption;
  // The same command also raises this message box, so its answer is registered before the command
  // runs as well.
  apptest::WhenModal<CCustomMsgBox>([&](CCustomMsgBox* box) {
    caption = box->windowTitle();
    hint = static_cast<QLabel*>(kv::ControlById(box, CCustomMsgBox::kTextControl))->text();
    // Ticking the box's check box is what clears the kWarnHeaderHints flag tested below.
    box->findChild<QCheckBox*>()->setChecked(true);
    box->Button(0)->click();
  });
  Run(CEMFDoc::kScoreHeaderCommand);
  EXPECT_FALSE(hint.isEmpty());
  EXPECT_EQ(caption.toStdString(), kv::LoadString(57344)) << "the hints carry the program's title";
  EXPECT_FALSE(app::AppSettings().Flag(app::app_flags::kWarnHeaderHints));
  {
    const ConstScoreView score(doc.Score());
    EXPECT_EQ(score.Title(), "Sonata");
    // The composer is read back through Subtitle. 46 letters take 46 bytes and the accented one
    // takes two, making 48, one past the limit; the accented letter goes whole and 46 bytes
    // remain.
    EXPECT_EQ(score.Subtitle(), std::string(46, 'a'));
    const ConstPartView part(kv::BlockTable::Global().Data(score.Part(0)));
    EXPECT_EQ(part.TitleFlags() & 3, 1);
    EXPECT_STREQ(part.Name(), "Fl\u00fbte \u00e0 bec");
  }
  // The stored name shows again as typed.
  QString shownName;
  apptest::WhenModal<CFirstPageHeaderDlg>([&](CFirstPageHeaderDlg* dialog) {
    shownName = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CFirstPageHeaderDlg::IDC_PART_NAME))->text();
    // Cancelled, because the single undo below has to reach the edit made by the first run of the
    // dialog.
    dialog->reject();
  });
  Run(CEMFDoc::kScoreHeaderCommand);
  EXPECT_EQ(shownName, QStringLiteral("Fl\u00fbte \u00e0 bec"));
  view->SetZoomIndex(6);
  QApplication::processEvents();
  view->grab().save(QString("%1/score-header.png").arg(KV_BUILD_DIR));

  // One undo must take back both the title in the score and the flags in the part's block.
  Run(CEMFView::kUndoCommand);
  const ConstScoreView score(doc.Score());
  EXPECT_NE(score.Title(), "Sonata");
  EXPECT_EQ(ConstPartView(kv::BlockTable::Global().Data(score.Part(0))).TitleFlags(), flagsBefore);
}

TEST_F(NavigationHeaderTest, StartingMeasureAndNumberFirstMeasureSetTheMeasureOffset)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "numbers.vav");
  ASSERT_NE(view, nullptr);
  // Builds a new view of the score at each call, so the value is current after every command.
  auto offset = [view] { return ConstScoreView(view->Document().Score()).MeasureOffset(); };
  ASSERT_EQ(offset(), 0);

  // 10001 is refused with the range message and the dialog stays open;
  // 10 is taken.
  apptest::WhenModal<CStartingMeasureDlg>([this](CStartingMeasureDlg* dialog) {
    auto* edit = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CStartingMeasureDlg::IDC_START));
    EXPECT_EQ(edit->text(), "1");
    edit->selectAll();
    QTest::keyClicks(edit, "10001");
    // Return asks for OK. 10001 is one past the upper limit, so the message is recorded in
    // questions and the dialog stays.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_FALSE(questions.shown.empty());
    EXPECT_EQ(questions.shown.back().text, "Please enter an integer between -10000 and 10000.");
    edit->setText("10");
    dialog->accept();
  });
  Run(CEMFDoc::kStartingMeasureCommand);
  // The offset is the starting number less one: 10 gives 9, and the 1 shown at first stands for 0.
  EXPECT_EQ(offset(), 9);
  EXPECT_TRUE(Command(CEMFDoc::kNumberFirstMeasureCommand)->isChecked());

  Run(CEMFDoc::kNumberFirstMeasureCommand);
  // Turning the command off stores -1, whatever the offset was. Turning it on again gives 0, so
  // the 9 does not come back.
  EXPECT_EQ(offset(), -1);
  EXPECT_FALSE(Command(CEMFDoc::kNumberFirstMeasureCommand)->isChecked());
  Run(CEMFDoc::kNumberFirstMeasureCommand);
  EXPECT_EQ(offset(), 0);
  Run(CEMFView::kUndoCommand);
  // Undo takes back the last toggle alone, from 0 to -1.
  EXPECT_EQ(offset(), -1);
}

TEST_F(NavigationHeaderTest, AutoSaveWritesACopyBesideTheScoreByItsRuleAndNeverTheScoreItself)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "auto.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const QString own = QString::fromStdString((scratch / "auto.vav").string());
  const QString copy = QString::fromStdString((scratch / "auto.AutoSave.vav").string());
  QFile ownFile(own);
  ASSERT_TRUE(ownFile.open(QIODevice::ReadOnly));
  // Kept to prove later that the automatic copy left the score's own file as it was.
  const QByteArray ownBytes = ownFile.readAll();
  ownFile.close();

  // The dialog: every 5 actions; 0 minutes is refused first.
  apptest::WhenModal<CAutoSaveDlg>([this](CAutoSaveDlg* dialog) {
    EXPECT_FALSE(kv::ControlById(dialog, CAutoSaveDlg::IDC_FILE)->isVisible());
    qobject_cast<QRadioButton*>(kv::ControlById(dialog, CAutoSaveDlg::IDC_NEVER))->click();
    EXPECT_FALSE(kv::ControlById(dialog, CAutoSaveDlg::IDC_MINUTES)->isEnabled());
    EXPECT_FALSE(kv::ControlById(dialog, CAutoSaveDlg::IDC_ACTIONS)->isEnabled());
    qobject_cast<QRadioButton*>(kv::ControlById(dialog, CAutoSaveDlg::IDC_EVERY_ACTIONS))->click();
    EXPECT_TRUE(kv::ControlById(dialog, CAutoSaveDlg::IDC_ACTIONS)->isEnabled());
    qobject_cast<QSpinBox*>(kv::ControlById(dialog, CAutoSaveDlg::IDC_ACTIONS))->setValue(5);
    dialog->accept();
  });
  Run(CEMFDoc::kAutoSaveCommand);
  // A reference into the live settings, read after the dialog has stored its choice: the rule as
  // one byte, the count of actions as a 16-bit little-endian number.
  const auto& block = app::Settings().VAVDocumentSettings;
  EXPECT_EQ(block[app::vav_document::kAutoSaveRule], CAutoSaveDlg::kActions);
  EXPECT_EQ(kv::LoadLE<uint16_t>(block.data() + app::vav_document::kAutoSaveActions), 5);

  ASSERT_NE(doc.AutoSave(), nullptr);
  EXPECT_EQ(doc.AutoSave()->Target(), copy);
  // Four actions are not yet due; the fifth is.
  for (int i = 0; i < 4; ++i) Run(CEMFDoc::kNumberFirstMeasureCommand);
  EXPECT_FALSE(doc.AutoSave()->Check(0));
  EXPECT_FALSE(QFile::exists(copy));
  // Toggling serves as an action that changes the score. The demo starts at offset 0, so five
  // toggles give -1, 0, -1, 0, -1, and the copy differs from the file on disk.
  Run(CEMFDoc::kNumberFirstMeasureCommand);
  EXPECT_TRUE(doc.AutoSave()->Check(0));
  ASSERT_TRUE(QFile::exists(copy));
  // Nothing changed since: no second copy.
  EXPECT_FALSE(doc.AutoSave()->Check(0));

  // The copy opens as a score with the offset of the fifth action.
  ownFile.open(QIODevice::ReadOnly);
  EXPECT_EQ(ownFile.readAll(), ownBytes);
  kv::Document* reopened = scoreApp->OpenDocumentFile(copy);
  QApplication::processEvents();
  auto* copyDoc = dynamic_cast<CEMFDoc*>(reopened);
  ASSERT_NE(copyDoc, nullptr);
  // Both should hold -1 here; a copy of the unchanged file would hold 0.
  EXPECT_EQ(ConstScoreView(copyDoc->Score()).MeasureOffset(), ConstScoreView(doc.Score()).MeasureOffset());
}

}  // namespace
