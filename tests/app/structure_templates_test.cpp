// Edit > Instrument Templates and the Stave Templates dialog (Master
// System with Shift and Ctrl held) on an open score: each OK is one undo
// step on the score's tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <array>
#include <cstring>

#include "app/program_services.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "dialogs/instrument_templates_dlg.h"
#include "dialogs/stave_templates_dlg.h"
#include "midi/name_sets.h"
#include "midi_ui/instrument_settings_dlg.h"
#include "platform/core/bytes.h"
#include "platform/qt/kv_color_dlg.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "score_midi/score_midi_link.h"
#include "support/demo_scores.h"
#include "tests/app/score_window_fixture.h"

namespace {

// Finds a control by its id and casts it to the wanted class. The cast gives null when the control
// is of another class or none was found, so tests can also use a null result to show that an
// in-place list did not open.
template <typename T = QWidget>
T* Control(QWidget* dialog, int id)
{
  return qobject_cast<T*>(kv::ControlById(dialog, id));
}

// Clicks a cell of a table as the user does.
void ClickCell(QTableWidget* list, int row, int column)
{
  // Scroll first: visualItemRect answers in viewport coordinates, so a row out of sight, such as
  // 46 of 66, would give a point outside the viewport and the click would hit no cell.
  list->scrollToItem(list->item(row, column));
  const QRect cell = list->visualItemRect(list->item(row, column));
  // The click goes to the viewport because that is the widget in which an item view receives its
  // mouse events.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

// Opens the grand-staff demo score for each test and gives access to its tables. Tests copy the
// bytes they want to compare later, run a command with a dialog answer waiting, then read the
// tables again through Score().
class StructureTemplatesTest : public apptest::ScoreWindowFixture {
 protected:
  ~StructureTemplatesTest() override
  {
    // The body of a destructor runs before the members are destroyed, so the application goes
    // while services still exists. The MIDI links are reset after that, once no score window can
    // be using them.
    scoreApp.reset();
    ResetScoreMidiLinks();
  }
  void SetUp() override
  {
    apptest::ScoreWindowFixture::SetUp();
    view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "grand.vav");
    // A fatal failure in SetUp keeps the test body from running, which is why the tests use view
    // without checking it for null.
    ASSERT_NE(view, nullptr);
  }
  // Asks the document each time. Tests call it again after a command or an undo instead of holding
  // on to an earlier pointer.
  ScoreBuffer* Score() { return view->Document().Score(); }
  // Runs one undo step and lets posted events finish, so the tables can be compared as soon as it
  // returns.
  void Undo()
  {
    Command(CEMFView::kUndoCommand)->trigger();
    QApplication::processEvents();
  }

  ProgramServices services;
  CEMFView* view = nullptr;
};

TEST_F(StructureTemplatesTest, InstrumentTemplatesWritesTheEditedTableAsOneUndoStep)
{
  // A copy, not a pointer into the score: the command changes the score's table, and the last
  // check needs the bytes as they were.
  std::vector<uint8_t> before(ScoreView(Score()).Instruments(), ScoreView(Score()).Instruments() + InstrumentTable::kSize);
  ASSERT_EQ(InstrumentTable(before.data()).Count(), 66);
  // The answer has to be in place before the command is triggered, since a modal dialog keeps
  // trigger() from returning until it is closed.
  apptest::WhenModal<CInstrumentTemplatesDlg>([](CInstrumentTemplatesDlg* dialog) {
    auto* list = Control<QTableWidget>(dialog, CInstrumentTemplatesDlg::IDC_LIST);
    ASSERT_EQ(list->rowCount(), 66);
    // The program of "Violin I" chosen in its in-place list.
    ClickCell(list, 46, CInstrumentTemplatesDlg::kColInstrument);
    auto* program = Control<QComboBox>(dialog, CInstrumentTemplatesDlg::IDC_PROGRAM);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->currentIndex(), 40);
    program->setCurrentIndex(41);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it to make the dialog take the new program.
    emit program->activated(41);
    EXPECT_EQ(list->item(46, CInstrumentTemplatesDlg::kColInstrument)->text(), "Viola");
    // Its transposition: the list runs from 24 down to -24.
    ClickCell(list, 46, CInstrumentTemplatesDlg::kColTranspose);
    auto* transpose = Control<QComboBox>(dialog, CInstrumentTemplatesDlg::IDC_TRANSPOSE);
    ASSERT_NE(transpose, nullptr);
    // Index 0 is 24, so index 31 is 24 - 31 = -7, the transposition expected in the score
    // afterwards.
    transpose->setCurrentIndex(24 + 7);
    emit transpose->activated(24 + 7);
    list->item(46, CInstrumentTemplatesDlg::kColName)->setText("  Fiddle with a name far too long to keep ");
    // Instrument Settings opens the ports' settings on top.
    bool settingsShown = false;
    // Registered from inside the outer answer, because the second dialog opens while Instrument
    // Templates is still running. The flag shows that it really opened; an answer that never ran
    // would otherwise go unnoticed.
    apptest::WhenModal<CInstrumentSettingsDlg>([&settingsShown](CInstrumentSettingsDlg* settings) {
      settingsShown = true;
      settings->reject();
    });
    Control<QPushButton>(dialog, CInstrumentTemplatesDlg::IDC_INSTRUMENT_SETTINGS)->click();
    EXPECT_TRUE(settingsShown);
    dialog->grab().save(QString("%1/instrument-templates.png").arg(KV_BUILD_DIR));
    dialog->accept();
  });
  Command(CEMFDoc::kInstrumentTemplatesCommand)->trigger();
  QApplication::processEvents();
  const InstrumentTable after(ScoreView(Score()).Instruments());
  EXPECT_EQ(after.Program(46), 41);
  EXPECT_EQ(after.Transpose(46), -7);
  // The blanks in front are dropped before the text is cut. Cutting to 25 first would spend two
  // places on them and end at "far", without the "to".
  EXPECT_EQ(after.Name(46), "Fiddle with a name far to");  // 25 characters
  EXPECT_EQ(after.Count(), 66);
  Undo();
  // The whole table is compared after a single undo. If program, transposition and name were
  // separate steps, two of the edits would still be there.
  EXPECT_EQ(std::memcmp(ScoreView(Score()).Instruments(), before.data(), InstrumentTable::kSize), 0);
}

// While Instrument Templates or Master System is open the score shades the
// systems that do not hold the edit cursor; closed, the page is plain again.
TEST_F(StructureTemplatesTest, StructureDialogsShadeTheOtherSystemsWhileTheyAreOpen)
{
  view->SetZoomIndex(3);  // the whole page in the window
  view->ScrollToDocPoint(0, 0);
  QApplication::processEvents();
  // The picture to compare with is taken only after zoom and scrolling have settled, since later
  // ones are compared with it pixel by pixel.
  const QImage before = view->viewport()->grab().toImage();
  for (int command : {CEMFDoc::kInstrumentTemplatesCommand, CEMFDoc::kMasterSystemCommand}) {
    SCOPED_TRACE(command);
    QImage during;
    apptest::WhenModal<QDialog>([&](QDialog* dialog) {
      // Grabbed inside the answer, the only moment at which the dialog is open; the picture taken
      // after trigger() returns shows the page with the dialog gone.
      during = view->viewport()->grab().toImage();
      dialog->reject();
    });
    Command(command)->trigger();
    QApplication::processEvents();
    const QImage after = view->viewport()->grab().toImage();
    during.save(QString("%1/structure-dialog-shaded-%2.png").arg(KV_BUILD_DIR).arg(command));
    // The loop below walks the earlier picture's width and height over both pictures, so a
    // different size must stop the test here.
    ASSERT_EQ(during.size(), before.size());
    int shaded = 0;
    for (int y = 0; y < before.height(); ++y)
      for (int x = 0; x < before.width(); ++x) shaded += during.pixel(x, y) != before.pixel(x, y);
    // Shading covers whole areas, so more than 1000 changed pixels are asked for; a few stray ones
    // do not count as shading.
    EXPECT_GT(shaded, 1000);
    EXPECT_EQ(after, before);
  }
}

// A staff named after its instrument (as conversion and recognition name
// them) shows the instrument's new name once it is renamed; a staff named
// otherwise keeps its own name.
TEST_F(StructureTemplatesTest, StaffLabelsFollowARenamedInstrument)
{
  ScoreBuffer* score = Score();
  int instrument = 0;
  {
    // The block ends this scope before the dialog command runs; a new one is made for the checks
    // afterwards, when the score is fetched again too.
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_EQ(SeekPart(score, 3, 0), kLevelPart);
    const StaffList list(GetEffectiveStaffList(score, 0));
    ASSERT_GE(list.Count(), 2);
    // The instrument number of the staff's first voice is also its row in the dialog's list, which
    // is how the right row gets renamed below.
    instrument = list.Entry(0).VoiceInstrument(0);
    const std::string name = InstrumentTable(ScoreView(score).Instruments()).Name(instrument);
    // An empty name would prove nothing, because the test depends on slot 0 carrying the same text
    // as its instrument.
    ASSERT_FALSE(name.empty());
    // Slot 0 named as its instrument, slot 1 named by the user.
    ASSERT_EQ(SetStaffInstrument(score, 3, 0, name.c_str(), nullptr), 1);
    ASSERT_EQ(SetStaffInstrument(score, 3, 1, "Left hand", "L.H."), 1);
  }
  apptest::WhenModal<CInstrumentTemplatesDlg>([instrument](CInstrumentTemplatesDlg* dialog) {
    auto* list = Control<QTableWidget>(dialog, CInstrumentTemplatesDlg::IDC_LIST);
    list->item(instrument, CInstrumentTemplatesDlg::kColName)->setText("Harpsichord");
    dialog->accept();
  });
  Command(CEMFDoc::kInstrumentTemplatesCommand)->trigger();
  QApplication::processEvents();
  ScopedCurrentScore current(view->Document().Header());
  score = Score();
  ASSERT_EQ(SeekPart(score, 3, 0), kLevelPart);
  std::string first, second;
  ASSERT_EQ(GetStaffInstrumentNames(score, 3, 0, &first, nullptr), 1);
  ASSERT_EQ(GetStaffInstrumentNames(score, 3, 1, &second, nullptr), 1);
  EXPECT_EQ(first, "Harpsichord");
  EXPECT_EQ(second, "Left hand");
  ResetCursor(score, 3);
}

// Works on a bare table without a score window. Two rows are made, the second turned into a drum,
// and the dialog is then checked for its display, its colour choice and its Default button in
// turn.
TEST(InstrumentTemplatesDlg, DefaultRestoresTheTemplatesAndDrumsShowTheirKeyWithoutTransposition)
{
  // Drum and program names come through the score-MIDI link the program
  // installs at start-up.
  ProgramServices services;
  std::vector<uint8_t> table(InstrumentTable::kSize);
  InstrumentTable edited(table.data());
  edited.Append();
  edited.Append();
  uint8_t* drum = edited.Entry(1);
  drum[InstrumentTable::kFlag] = 1;
  kv::StoreU16LE(drum, InstrumentTable::kProgram, 35);  // Acoustic Bass Drum
  kv::StoreU16LE(table.data(), 2, 99);                   // no such name set
  CInstrumentTemplatesDlg dialog(table.data(), false, 0);
  // Sets that do not exist name the entries from the default sets.
  EXPECT_EQ(Control<QComboBox>(&dialog, CInstrumentTemplatesDlg::IDC_NAME_SET)->currentIndex(), 0);
  EXPECT_EQ(Control<QComboBox>(&dialog, CInstrumentTemplatesDlg::IDC_DRUM_SET)->currentIndex(), 1);
  auto* list = Control<QTableWidget>(&dialog, CInstrumentTemplatesDlg::IDC_LIST);
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->item(1, CInstrumentTemplatesDlg::kColName)->foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(list->item(1, CInstrumentTemplatesDlg::kColTranspose)->text(), "");
  // A drum without a name shows its number counted from one between dashes, so 35 becomes "- 36
  // -". The expected text follows whichever case the loaded names give.
  EXPECT_EQ(list->item(1, CInstrumentTemplatesDlg::kColInstrument)->text().toStdString(),
            GetDrumName(35, 7).empty() ? "- 36 -" : GetDrumName(35, 7));
  dialog.show();
  ClickCell(list, 1, CInstrumentTemplatesDlg::kColTranspose);
  // The click on a drum's transposition cell must open no list, so looking for the control finds
  // nothing.
  EXPECT_EQ(Control<QComboBox>(&dialog, CInstrumentTemplatesDlg::IDC_TRANSPOSE), nullptr);
  // A double click on the colour bar chooses the row's colour in the
  // program's colour dialog, whose shared custom colours take it.
  g_customColors().Reset();
  bool programs = false;
  // Waits for the base class, so a plain Qt colour dialog would be answered as well and show up as
  // a failed check on the flag.
  apptest::WhenModal<QColorDialog>([&programs](QColorDialog* colours) {
    programs = qobject_cast<CKVColorDlg*>(colours) != nullptr;
    colours->setCurrentColor(QColor(10, 20, 30));
    colours->accept();
  });
  const QRect bar = list->visualItemRect(list->item(0, CInstrumentTemplatesDlg::kColColour));
  // A plain click comes first because the item view acts on a double click only for the item that
  // was pressed last.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, bar.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, bar.center());
  EXPECT_TRUE(programs);
  // The colour is stored with red in the lowest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E, which gives
  // 0x1E140A.
  EXPECT_EQ(kv::LoadU32LE(InstrumentTable(const_cast<uint8_t*>(dialog.Table().data())).Entry(0), InstrumentTable::kColour),
            0x1E140Au);
  const auto& custom = g_customColors().entries;
  EXPECT_NE(std::find(custom.begin(), custom.end(), 0x1E140Au), custom.end());
  g_customColors().Reset();
  Control<QPushButton>(&dialog, CInstrumentTemplatesDlg::IDC_DEFAULT)->click();
  const InstrumentTable defaults(const_cast<uint8_t*>(dialog.Table().data()));
  EXPECT_EQ(defaults.Count(), 66);
  EXPECT_EQ(kv::LoadU16LE(dialog.Table().data(), 2), 0);
  EXPECT_EQ(kv::LoadU16LE(dialog.Table().data(), 4), 7);
  EXPECT_EQ(defaults.Name(65), "Drum");
  EXPECT_EQ(list->rowCount(), 66);
  // The list position is not the stored set number: the table holds 7 here while the box stands at
  // index 1.
  EXPECT_EQ(Control<QComboBox>(&dialog, CInstrumentTemplatesDlg::IDC_DRUM_SET)->currentIndex(), 1);
}

TEST_F(StructureTemplatesTest, MasterSystemWithShiftAndCtrlOpensStaveTemplatesAndOKIsOneUndoStep)
{
  std::array<uint8_t, StaffTypeTable::kSize> before;
  std::memcpy(before.data(), ScoreView(Score()).StaffTypes(), before.size());
  const int count = StaffTypeTable(before.data()).Count();
  // At least one free place is needed, or Add would be disabled from the start and the undo would
  // have no added row to take back.
  ASSERT_LT(count, kMaxStaffTypes);
  // Reports Shift and Ctrl as held while the command runs, which turns Master System into Stave
  // Templates. It is cleared once the dialog is done.
  platform.shiftCtrl = true;
  apptest::WhenModal<CStaveTemplatesDlg>([this, count](CStaveTemplatesDlg* dialog) {
    auto* list = Control<QTableWidget>(dialog, CStaveTemplatesDlg::IDC_LIST);
    auto* add = Control<QPushButton>(dialog, CStaveTemplatesDlg::IDC_ADD);
    ASSERT_EQ(list->rowCount(), count);
    while (add->isEnabled()) add->click();
    // The loop above ends only because Add disables itself when the table is full.
    EXPECT_EQ(list->rowCount(), kMaxStaffTypes);
    // Typed values are held to their ranges.
    struct Case {
      int column;
      const char* typed;
      const char* stored;
    };
    // The cases run in order on the last row, so the second height replaces the first: 0 is raised
    // to 1, then 1000 is lowered to 300, and 300 is what the score must hold after OK.
    const Case cases[] = {{CStaveTemplatesDlg::kColHeight, "0", "1"},
                          {CStaveTemplatesDlg::kColHeight, "1000", "300"},
                          {CStaveTemplatesDlg::kColLines, "12", "8"},
                          {CStaveTemplatesDlg::kColLineDistance, "40", "40"}};
    for (const Case& c : cases) {
      list->item(kMaxStaffTypes - 1, c.column)->setText(c.typed);
      EXPECT_EQ(list->item(kMaxStaffTypes - 1, c.column)->text(), c.stored) << c.typed;
    }
    // Values out of range are corrected silently; no message may appear for them.
    EXPECT_TRUE(questions.shown.empty());
    dialog->grab().save(QString("%1/stave-templates.png").arg(KV_BUILD_DIR));
    dialog->accept();
  });
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  platform.shiftCtrl = false;
  const StaffTypeTable after(ScoreView(Score()).StaffTypes());
  ASSERT_EQ(after.Count(), kMaxStaffTypes);
  EXPECT_EQ(after.Height(kMaxStaffTypes - 1), 300);
  EXPECT_EQ(after.Lines(kMaxStaffTypes - 1), 8);
  EXPECT_EQ(after.Third(kMaxStaffTypes - 1), 40);
  Undo();
  EXPECT_EQ(std::memcmp(ScoreView(Score()).StaffTypes(), before.data(), before.size()), 0);
}

// The Master System key with Shift held as well is the same hidden command
// as the menu item chosen with Shift and Ctrl held.
TEST_F(StructureTemplatesTest, TheMasterSystemKeyWithShiftOpensStaveTemplates)
{
  // The key press is meant to reach the command as a shortcut, which Qt matches only for the
  // active window.
  frame->activateWindow();
  view->setFocus();
  bool opened = false;
  apptest::WhenModal<CStaveTemplatesDlg>([&opened](CStaveTemplatesDlg* dialog) {
    opened = true;
    dialog->reject();
  });
  platform.shiftCtrl = true;
  QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
  QApplication::processEvents();
  platform.shiftCtrl = false;
  EXPECT_TRUE(opened);
}

TEST(StaveTemplatesDlg, ATypeWithoutLineDistanceLetsOnlyItsHeightBeEdited)
{
  std::array<uint8_t, StaffTypeTable::kSize> table{};
  StaffTypeTable types(table.data());
  types.SetCount(1);
  // The last argument, 0, is the line distance and 40 the height; with no distance between lines,
  // only the height cell may be editable.
  types.SetEntry(0, 1, 40, 0);
  CStaveTemplatesDlg dialog(table.data());
  auto* list = Control<QTableWidget>(&dialog, CStaveTemplatesDlg::IDC_LIST);
  EXPECT_TRUE(list->item(0, CStaveTemplatesDlg::kColHeight)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(list->item(0, CStaveTemplatesDlg::kColLines)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(list->item(0, CStaveTemplatesDlg::kColLineDistance)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(list->item(0, CStaveTemplatesDlg::kColId)->flags() & Qt::ItemIsEditable);
}

TEST(StaveTemplatesDlg, ACellThatIsNoNumberStaysOpenForCorrectionAndHoldsOK)
{
  kvtest::QuestionsRecorder questions;
  std::array<uint8_t, StaffTypeTable::kSize> table{};
  // The appended type brings its own starting values, among them the line distance of 25 checked
  // below.
  StaffTypeTable(table.data()).Append();
  CStaveTemplatesDlg dialog(table.data());
  dialog.show();
  auto* list = Control<QTableWidget>(&dialog, CStaveTemplatesDlg::IDC_LIST);
  QTableWidgetItem* cell = list->item(0, CStaveTemplatesDlg::kColLineDistance);
  // Types into the cell's open editor and presses Return. The editor is looked up on each call,
  // since a refused cell is opened again, and an ASSERT in here leaves only the lambda, not the
  // test.
  const auto type = [&](const char* text) {
    auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->indexFromItem(cell)));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits after the key, and the refused cell opens after that.
    QTest::qWait(20);
  };
  list->editItem(cell);
  type("abc");
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Please enter a positive integer.");
  // Open again with what was typed; the table keeps its value.
  auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->indexFromItem(cell)));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "abc");
  // Reads the dialog's table anew on each call, through a copy because StaffTypeTable wants
  // writable bytes.
  auto third = [&dialog] {
    std::array<uint8_t, StaffTypeTable::kSize> copy = dialog.Table();
    return StaffTypeTable(copy.data()).Third(0);
  };
  EXPECT_EQ(third(), 25);
  // OK does not close over a refused cell.
  dialog.accept();
  QApplication::processEvents();
  EXPECT_TRUE(dialog.isVisible());

  // Needs no new editItem: the refused cell is still open, and a valid number now closes it and is
  // stored.
  type("30");
  EXPECT_EQ(list->indexWidget(list->model()->index(0, CStaveTemplatesDlg::kColLineDistance)), nullptr);
  EXPECT_EQ(third(), 30);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Cancel over a cell being edited, even one holding no number, drops that
// edit without a word and closes the dialog in the same click.
TEST(StaveTemplatesDlg, CancelDropsAnOpenCellsEditWithoutAWord)
{
  kvtest::QuestionsRecorder questions;
  // "abc" would bring up the message if it were committed, and "250" is a valid height that would
  // be stored. Only a dropped edit passes both the silence check and the height of 100.
  for (const char* typed : {"abc", "250"}) {
    SCOPED_TRACE(typed);
    std::array<uint8_t, StaffTypeTable::kSize> table{};
    StaffTypeTable(table.data()).Append();
    CStaveTemplatesDlg dialog(table.data());
    dialog.show();
    // The click on Cancel must take the focus from the cell's editor, and focus moves properly
    // only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* list = Control<QTableWidget>(&dialog, CStaveTemplatesDlg::IDC_LIST);
    QPushButton* cancel = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
    QTableWidgetItem* cell = list->item(0, CStaveTemplatesDlg::kColHeight);
    const QRect box = list->visualItemRect(cell);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, box.center());
    auto* editor = qobject_cast<QLineEdit*>(list->indexWidget(list->indexFromItem(cell)));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    // Leaving an editor normally commits its text, so this click is the moment at which a message
    // or a stored value could slip in.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(questions.shown.empty());
    std::array<uint8_t, StaffTypeTable::kSize> copy = dialog.Table();
    EXPECT_EQ(StaffTypeTable(copy.data()).Height(0), 100);
  }
}

// Cancel over an open name or program cell drops that cell's edit and
// keeps the dialog; the next Cancel closes it.
TEST(InstrumentTemplatesDlg, CancelDropsAnOpenCellsEditAndASecondCancelCloses)
{
  ProgramServices services;
  std::vector<uint8_t> table(InstrumentTable::kSize);
  InstrumentTable(table.data()).Append();
  const std::string name = InstrumentTable(table.data()).Name(0);
  const int program = InstrumentTable(table.data()).Program(0);
  CInstrumentTemplatesDlg dialog(table.data(), false, 0);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  auto* list = Control<QTableWidget>(&dialog, CInstrumentTemplatesDlg::IDC_LIST);
  QPushButton* cancel = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
  const auto edited = [&dialog] { return InstrumentTable(const_cast<uint8_t*>(dialog.Table().data())); };

  const QRect cell = list->visualItemRect(list->item(0, CInstrumentTemplatesDlg::kColName));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  auto* editor =
      qobject_cast<QLineEdit*>(list->indexWidget(list->model()->index(0, CInstrumentTemplatesDlg::kColName)));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Kazoo");
  QTest::mouseClick(cancel, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(list->indexWidget(list->model()->index(0, CInstrumentTemplatesDlg::kColName)), nullptr);
  EXPECT_EQ(list->item(0, CInstrumentTemplatesDlg::kColName)->text().toStdString(), name);
  EXPECT_EQ(edited().Name(0), name);

  ClickCell(list, 0, CInstrumentTemplatesDlg::kColInstrument);
  // A guarded pointer, because dropping the edit may delete the list. The check after Cancel
  // accepts either outcome, deleted or just hidden.
  QPointer<QComboBox> programs = Control<QComboBox>(&dialog, CInstrumentTemplatesDlg::IDC_PROGRAM);
  ASSERT_NE(programs, nullptr);
  // Moves the list to another program without emitting activated, so the choice is still open when
  // Cancel is clicked and must not reach the table.
  programs->setCurrentIndex(program + 1);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(!programs || programs->isHidden());
  EXPECT_EQ(edited().Program(0), program);

  // With no cell open any more, the same button now closes the dialog.
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(InstrumentTemplatesDlg, AddStopsAtTheFullTableAndAddModeHandsBackTheTypedName)
{
  std::vector<uint8_t> table(InstrumentTable::kSize);
  // Filled to one below the limit, so the row that add mode appends by itself is the last that
  // fits and Add must then be disabled.
  InstrumentTable full(table.data());
  while (full.Count() < kMaxInstruments - 1) full.Append();
  CInstrumentTemplatesDlg dialog(table.data(), true, -1);
  dialog.show();
  QApplication::processEvents();  // add mode adds its row once open
  auto* list = Control<QTableWidget>(&dialog, CInstrumentTemplatesDlg::IDC_LIST);
  ASSERT_EQ(list->rowCount(), kMaxInstruments);
  auto* add = Control<QPushButton>(&dialog, CInstrumentTemplatesDlg::IDC_ADD);
  EXPECT_FALSE(add->isEnabled());
  // A click on a disabled button does nothing, so the row count must stay at the limit.
  add->click();
  EXPECT_EQ(list->rowCount(), kMaxInstruments);
  list->item(kMaxInstruments - 1, CInstrumentTemplatesDlg::kColName)->setText("Ocarina");
  list->setCurrentCell(kMaxInstruments - 1, CInstrumentTemplatesDlg::kColName);
  dialog.accept();
  ASSERT_TRUE(dialog.HasReturnedName());
  EXPECT_EQ(dialog.ReturnedName(), "Ocarina");
}

}  // namespace
