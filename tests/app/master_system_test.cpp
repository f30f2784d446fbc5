// Edit > Master System on an open grand staff: a staff added, a part
// renamed, a voice given another instrument and a staff hidden in the
// current system, each one undo step, with the mirror playing what the
// score now says.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <array>
#include <cstring>
#include <set>

#include "app/custom_msg_box.h"
#include "app/program_services.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "dialogs/instrument_templates_dlg.h"
#include "dialogs/master_system_dlg.h"
#include "midi/midi_doc.h"
#include "midi/name_sets.h"
#include "platform/core/block_table.h"
#include "platform/core/resources.h"
#include "platform/midi/midi_port.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/undo_log.h"
#include "score_midi/score_midi_link.h"
#include "support/demo_scores.h"
#include "tests/app/manual_playback.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/score_window_fixture.h"

namespace {

using namespace kv::midi;

const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

class MasterSystemTest : public apptest::ScoreWindowFixture {
 protected:
  MasterSystemTest() { playback.devices.AddOutput("Port A", port); }
  ~MasterSystemTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
  }

  void SetUp() override
  {
    apptest::ScoreWindowFixture::SetUp();
    kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
    {
      // The part's master list: the two staves the systems show.
      PartView part(const_cast<uint8_t*>(Block(ConstScoreView(source.Score()).Part(0))));
      StaffList master(part.StaffTable() + PartStaffTableLayout::kStaffList);
      master.SetCount(2);
      for (int i = 0; i < 2; ++i) {
        master.Entry(i).SetPartNumber(uint8_t(i));
        master.Entry(i).SetStaffNumber(uint8_t(i));
        master.Entry(i).SetDistance(140);
      }
    }
    view = OpenScore(std::move(source), "grand.vav");
    ASSERT_NE(view, nullptr);
  }

  CEMFDoc& Doc() { return view->Document(); }
  const uint8_t* Part() { return Block(ConstScoreView(Doc().Score()).Part(0)); }
  StaffList Master() { return StaffList(const_cast<uint8_t*>(ConstPartView(Part()).StaffTable())); }
  // The staves each system shows.
  std::vector<int> StavesPerSystem()
  {
    std::vector<int> out;
    const ConstPartView part(Part());
    for (int g = 0; g < part.PageCount(); ++g) {
      const ConstPageView page(Block(part.Page(g)));
      for (int s = 0; s < page.SystemCount(); ++s)
        out.push_back(ConstSystemView(Block(page.System(s))).StaffCount());
    }
    return out;
  }
  std::string PartName(int slot)
  {
    std::string name;
    GetSlotInstrumentNames(const_cast<uint8_t*>(ConstPartView(Part()).StaffTable()),
                           ScoreView(Doc().Score()).Instruments(), slot, &name, nullptr);
    return name;
  }

  // Runs the dialog: edit changes it, then OK.
  void RunMasterSystem(std::function<void(CMasterSystemDlg*)> edit)
  {
    apptest::WhenModal<CMasterSystemDlg>([edit](CMasterSystemDlg* dialog) {
      edit(dialog);
      dialog->grab().save(QString("%1/master-system-dialog.png").arg(KV_BUILD_DIR));
      qobject_cast<QPushButton*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_OK))->click();
      if (dialog->isVisible())
        dialog->reject();
    });
    ASSERT_TRUE(Command(CEMFDoc::kMasterSystemCommand)->isEnabled());
    Command(CEMFDoc::kMasterSystemCommand)->trigger();
    QApplication::processEvents();
  }

  // Answers the OK-New question of a change that loses notes with one of
  // its buttons (0 OK-New, 1 OK, 2 Cancel); ticked: not asked again.
  static void AnswerOkNew(int button, bool ticked = false, QString* text = nullptr)
  {
    apptest::WhenModal<CCustomMsgBox>([=](CCustomMsgBox* box) {
      if (text)
        *text = Control<QLabel>(box, CCustomMsgBox::kTextControl)->text() + "|" + box->Button(0)->text() +
                "|" + box->Button(1)->text() + "|" + box->Button(2)->text();
      Control<QCheckBox>(box, CCustomMsgBox::kCheckControl)->setChecked(ticked);
      box->Button(button)->click();
    });
  }

  void Undo()
  {
    Command(CEMFView::kUndoCommand)->trigger();
    QApplication::processEvents();
  }

  static QTableWidget* List(CMasterSystemDlg* dialog)
  {
    return qobject_cast<QTableWidget*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_LIST));
  }
  template <typename T = QWidget>
  static T* Control(QWidget* dialog, int id)
  {
    return qobject_cast<T*>(kv::ControlById(dialog, id));
  }
  static void Navigate(CMasterSystemDlg* dialog, int id) { Control<QPushButton>(dialog, id)->click(); }
  // The leading clef of a staff of the first page, 0 for none.
  int LeadingClef(int system, int staff)
  {
    ScopedCurrentScore current(Doc().Header());
    if (!GoToPosition(Doc().Score(), 3, 0, 0, system, staff, 0, false))
      return -1;
    return GetLeadingClefCode(Doc().Score(), 3);
  }

  // The upper staff of a system of the first page.
  Rect16 StaffRect(int system)
  {
    const ConstPageView page(Block(ConstPartView(Part()).Page(0)));
    return ConstStaffHeadView(Block(ConstSystemView(Block(page.System(system))).Staff(0))).Rect();
  }
  // What the window shows left of a system's upper staff with its staves
  // put at left (page units).
  QImage ShownLeftOfStaves(int system, int left)
  {
    const ConstSystemView shown(Block(ConstPageView(Block(ConstPartView(Part()).Page(0))).System(system)));
    for (int i = 0; i < shown.StaffCount(); ++i) {
      const StaffHeadView staff(kv::BlockTable::Global().Data(shown.Staff(i)));
      Rect16 rect = staff.Rect();
      rect.left = int16_t(left);
      staff.SetRect(rect);
    }
    const Rect16 staff = StaffRect(system);
    return ShowPageArea(*view, QRect(0, staff.top, staff.left, staff.bottom - staff.top));
  }
  // The columns of label ink and of brace ink left of a system's staves put
  // at left; the picture is saved under the name given.
  struct LabelInk {
    std::vector<int> text, brace;
  };
  LabelInk InkLeftOfStaves(int system, int left, const char* picture)
  {
    const QImage image = ShownLeftOfStaves(system, left);
    image.save(QString("%1/%2.png").arg(KV_BUILD_DIR, picture));
    return {InkColumns(image, false), InkColumns(image, true)};
  }
  // The labels' ink ends left of the brace's.
  static void ExpectTextLeftOfBrace(const LabelInk& ink)
  {
    ASSERT_FALSE(ink.text.empty());
    ASSERT_FALSE(ink.brace.empty());
    EXPECT_LT(ink.text.back(), ink.brace.front());
  }

  // The programs the mirror sends while it plays the start of the score.
  std::set<int> ProgramsPlayed()
  {
    port.Clear();
    view->setFocus();
    Command(CEMFView::kPlayPauseCommand)->trigger();
    playback.RunTo(playback.now + 500);
    Command(CEMFView::kStopCommand)->trigger();
    std::set<int> programs;
    for (uint32_t message : port.Messages())
      if ((message & 0xF0) == 0xC0)
        programs.insert(int(message >> 8 & 0x7F));
    return programs;
  }

  ProgramServices services;
  RecordingPort port;
  apptest::ManualPlayback playback;
  CEMFView* view = nullptr;
};

// Staves are inserted into the master in Super mode only; the systems show
// them once they are ticked in Active mode.
TEST_F(MasterSystemTest, AStaffAddedToTheMasterInSuperModeJoinsItAndOneUndoTakesItBack)
{
  ASSERT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    ASSERT_EQ(List(dialog)->rowCount(), 2);
    auto* above = Control<QPushButton>(dialog, CMasterSystemDlg::IDC_INSERT_ABOVE);
    auto* below = Control<QPushButton>(dialog, CMasterSystemDlg::IDC_INSERT_BELOW);
    EXPECT_FALSE(above->isEnabled());
    EXPECT_FALSE(below->isEnabled());
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_CONTROLLING)->setCurrentIndex(1);  // Super
    EXPECT_TRUE(above->isEnabled());
    ASSERT_TRUE(below->isEnabled());
    List(dialog)->setCurrentCell(1, 1);
    below->click();
    EXPECT_EQ(List(dialog)->rowCount(), 3);
  });
  EXPECT_EQ(Master().Count(), 3);
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
  view->SetZoomIndex(6);
  QApplication::processEvents();
  view->grab().save(QString("%1/master-system-added-staff.png").arg(KV_BUILD_DIR));
  Undo();
  EXPECT_EQ(Master().Count(), 2);
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
}

// Remove in Super mode: a staff in use leaves every system and the master
// at once (after the question about lost notes); the other is kept.
TEST_F(MasterSystemTest, RemoveTakesAStaffInUseOutOfEverySystemAndTheMaster)
{
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    auto* remove = Control<QPushButton>(dialog, CMasterSystemDlg::IDC_REMOVE);
    List(dialog)->setCurrentCell(1, CMasterSystemDlg::kColName);
    EXPECT_FALSE(remove->isEnabled());
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_CONTROLLING)->setCurrentIndex(1);  // Super
    List(dialog)->setCurrentCell(1, CMasterSystemDlg::kColName);
    ASSERT_TRUE(remove->isEnabled());
    AnswerOkNew(1);
    remove->click();
    EXPECT_EQ(List(dialog)->rowCount(), 1);
    EXPECT_EQ(Control<QComboBox>(dialog, CMasterSystemDlg::IDC_CONTROLLING)->currentIndex(), 1);
  });
  EXPECT_EQ(Master().Count(), 1);
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 1}));
}

// A spacing cell refuses text with its own message and a number out of
// range with the range; either way its editor opens again on what was
// typed and OK waits for a number it takes.
TEST_F(MasterSystemTest, ARefusedSpacingKeepsItsCellOpenOnWhatWasTyped)
{
  const auto distance = [&] {
    const ConstPageView page(Block(ConstPartView(Part()).Page(0)));
    const StaffList list(const_cast<uint8_t*>(ConstSystemView(Block(page.System(0))).StaffList()));
    return list.IsSet() ? list.Entry(0).Distance() : Master().Entry(0).Distance();
  };
  ASSERT_NE(distance(), 150);
  RunMasterSystem([this](CMasterSystemDlg* dialog) {
    QTableWidget* list = List(dialog);
    const auto editor = [list] {
      return qobject_cast<QLineEdit*>(
          list->indexWidget(list->model()->index(0, CMasterSystemDlg::kColStaffSpacing)));
    };
    const auto type = [&](const char* text) {
      ASSERT_NE(editor(), nullptr) << text;
      editor()->selectAll();
      QTest::keyClicks(editor(), text);
      QTest::keyClick(editor(), Qt::Key_Return);
      // The list commits after the key; the refused cell opens after that.
      QTest::qWait(20);
    };
    questions.shown.clear();
    list->editItem(list->item(0, CMasterSystemDlg::kColStaffSpacing));
    const std::pair<const char*, const char*> refused[] = {
        {"wide", "Please enter a positive integer."},
        {"7000", "Please enter an integer between 1 and 5000."}};
    for (const auto& [typed, message] : refused) {
      type(typed);
      ASSERT_FALSE(questions.shown.empty()) << typed;
      EXPECT_EQ(questions.shown.back().text, message);
      ASSERT_NE(editor(), nullptr) << typed;
      EXPECT_EQ(editor()->text(), typed);
    }
    EXPECT_EQ(questions.shown.size(), 2u);
    qobject_cast<QPushButton*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_OK))->click();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    type("150");
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(list->item(0, CMasterSystemDlg::kColStaffSpacing)->text(), "150");
  });
  EXPECT_EQ(distance(), 150);
}

// While a cell's editor is open OK (which commits it) is on and Apply and
// Apply to New wait. Cancel then drops only that cell's edit and keeps the
// dialog with the edits made before; a second Cancel closes it and the
// score keeps its names.
TEST_F(MasterSystemTest, CancelDropsOnlyTheOpenCellsEditAndOkIsOnWhileACellIsEdited)
{
  const auto shortName = [this](int slot) {
    std::string name;
    GetSlotInstrumentNames(const_cast<uint8_t*>(ConstPartView(Part()).StaffTable()),
                           ScoreView(Doc().Score()).Instruments(), slot, nullptr, &name);
    return name;
  };
  const std::string before = shortName(0);
  bool closed = false;
  const auto check = [&closed](CMasterSystemDlg* dialog) {
    QTableWidget* list = List(dialog);
    QPushButton* buttons[] = {Control<QPushButton>(dialog, CMasterSystemDlg::IDC_OK),
                              Control<QPushButton>(dialog, CMasterSystemDlg::IDC_APPLY),
                              Control<QPushButton>(dialog, CMasterSystemDlg::IDC_APPLY_NEW)};
    auto* cancel = Control<QPushButton>(dialog, CMasterSystemDlg::IDC_CANCEL);
    using Enabled = std::array<bool, 3>;  // OK, Apply, Apply to New
    const auto enabled = [&] {
      return Enabled{buttons[0]->isEnabled(), buttons[1]->isEnabled(), buttons[2]->isEnabled()};
    };
    const auto editor = [list](int row) {
      return qobject_cast<QLineEdit*>(
          list->indexWidget(list->model()->index(row, CMasterSystemDlg::kColAbbr)));
    };
    const auto openEditor = [&](int row) {
      const QRect cell = list->visualItemRect(list->item(row, CMasterSystemDlg::kColAbbr));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
      return editor(row);
    };

    QApplication::setActiveWindow(dialog);
    EXPECT_EQ(enabled(), (Enabled{false, false, false}));
    QLineEdit* first = openEditor(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(enabled(), (Enabled{true, false, false}));
    first->selectAll();
    QTest::keyClicks(first, "Up");
    QTest::keyClick(first, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(list->item(0, CMasterSystemDlg::kColAbbr)->text(), "Up");
    EXPECT_EQ(enabled(), (Enabled{true, true, true}));

    const QString old = list->item(1, CMasterSystemDlg::kColAbbr)->text();
    QLineEdit* second = openEditor(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(enabled(), (Enabled{true, false, false}));
    second->selectAll();
    QTest::keyClicks(second, "Down");
    QTest::mouseClick(cancel, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(editor(1), nullptr);
    EXPECT_EQ(list->item(1, CMasterSystemDlg::kColAbbr)->text(), old);
    EXPECT_EQ(list->item(0, CMasterSystemDlg::kColAbbr)->text(), "Up");
    EXPECT_EQ(enabled(), (Enabled{true, true, true}));

    QTest::mouseClick(cancel, Qt::LeftButton);
    closed = !dialog->isVisible() && dialog->result() == QDialog::Rejected;
  };
  // A failed assertion leaves the dialog open: it is closed here.
  apptest::WhenModal<CMasterSystemDlg>([&check](CMasterSystemDlg* dialog) {
    check(dialog);
    if (dialog->isVisible())
      dialog->done(QDialog::Rejected);
  });
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(closed);
  EXPECT_EQ(shortName(0), before);
}

TEST_F(MasterSystemTest, APartRenamedKeepsItsStavesAndOneUndoTakesItBack)
{
  const std::string before = PartName(0);
  RunMasterSystem([](CMasterSystemDlg* dialog) { List(dialog)->item(0, CMasterSystemDlg::kColName)->setText("Melody"); });
  EXPECT_EQ(PartName(0), "Melody");
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
  Undo();
  EXPECT_EQ(PartName(0), before);
}

TEST_F(MasterSystemTest, AVoiceGivenAnotherInstrumentIsPlayedWithItAndOneUndoTakesItBack)
{
  const std::set<int> before = ProgramsPlayed();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(before.count(56), 0u);
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    auto* voice = qobject_cast<QComboBox*>(List(dialog)->cellWidget(0, CMasterSystemDlg::kColVoice1));
    ASSERT_NE(voice, nullptr);  // the upper staff's first voice has notes
    voice->setCurrentIndex(56);
    emit voice->activated(56);  // Trumpet
  });
  EXPECT_EQ(GetEffectiveProgram(0, 0, ScoreView(Doc().Score()).Instruments(),
                                const_cast<uint8_t*>(ConstPartView(Part()).StaffTable())),
            56);
  EXPECT_EQ(ProgramsPlayed().count(56), 1u);
  Undo();
  EXPECT_NE(GetEffectiveProgram(0, 0, ScoreView(Doc().Score()).Instruments(),
                                const_cast<uint8_t*>(ConstPartView(Part()).StaffTable())),
            56);
  EXPECT_EQ(ProgramsPlayed().count(56), 0u);
}

// With Visibility applied to the system, a cleared keep box deletes that
// voice's notes there and nowhere else, as an undo step of its own.
TEST_F(MasterSystemTest, AClearedKeepBoxDeletesTheVoiceInTheSystem)
{
  // The stems on the upper staff of a system (the solver may move the
  // voice that is left into voice 1 afterwards).
  const auto stems = [this](int system) {
    ScopedCurrentScore current(Doc().Header());
    RowPositionGuard keep(Doc().Score(), 3);
    int count = 0;
    if (GoToPosition(Doc().Score(), 3, 0, 0, system, 0, 0, false)) {
      const StaffRecords r = StaffRecords::OfRow(Doc().Score(), 3);
      for (int off = 0; off >= 0; off = r.Next(off)) count += r.KindAt(off) == kKindStem;
    }
    return count;
  };
  const int first = stems(0), second = stems(1);
  ASSERT_GT(first, 0);
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(0);  // System
    List(dialog)->setCurrentCell(0, CMasterSystemDlg::kColLineSpacing);
    auto* keep = Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_KEEP_VOICE1);
    ASSERT_TRUE(keep->isEnabled());
    keep->click();
    Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_VISIBILITY)->click();
    AnswerOkNew(1);  // OK: in this score
  });
  EXPECT_LT(stems(0), first);
  EXPECT_EQ(stems(1), second);
  Undo();
  EXPECT_EQ(stems(0), first);
}

// A voice on the percussion channel chooses among drum names; a key the GM
// drum set leaves unnamed shows its number.
TEST_F(MasterSystemTest, ADrumVoiceOffersTheDrumNames)
{
  uint8_t* table = const_cast<uint8_t*>(ConstPartView(Part()).StaffTable());
  MidiVoiceSettingView(GetMidiVoiceSettingIn(table, 0, 0)).SetByte(MidiVoiceSettingView::kChannel, 9);
  QStringList names;
  apptest::WhenModal<CMasterSystemDlg>([&names](CMasterSystemDlg* dialog) {
    if (auto* voice = qobject_cast<QComboBox*>(List(dialog)->cellWidget(0, CMasterSystemDlg::kColVoice1)))
      for (int key : {20, 35}) names << voice->itemText(key);
    dialog->reject();
  });
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(names, (QStringList{"- 20 - ", QString::fromStdString(GetDrumName(35, 7))}));
  EXPECT_FALSE(GetDrumName(35, 7).empty());
}

// With the custom names chosen for the score's port, a voice's program
// list shows them.
TEST_F(MasterSystemTest, AVoicesProgramListNamesTheInstrumentsAsTheScoresPortDoes)
{
  std::array<int, kMaxMidiPorts> sets{};
  for (size_t p = 0; p < g_MidiPortInfo.size(); ++p) {
    sets[p] = g_MidiPortInfo[p].defaultBank.instrumentSet;
    g_MidiPortInfo[p].defaultBank.instrumentSet = kCustomInstrumentSet;
  }
  const std::string before = GetInstrumentName(0, kCustomInstrumentSet);
  SetCustomInstrumentName(0, "House Piano");
  QString shown;
  apptest::WhenModal<CMasterSystemDlg>([&shown](CMasterSystemDlg* dialog) {
    if (auto* voice = qobject_cast<QComboBox*>(List(dialog)->cellWidget(0, CMasterSystemDlg::kColVoice1)))
      shown = voice->itemText(0);
    dialog->reject();
  });
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  SetCustomInstrumentName(0, before);
  for (size_t p = 0; p < g_MidiPortInfo.size(); ++p) g_MidiPortInfo[p].defaultBank.instrumentSet = sets[p];
  EXPECT_EQ(shown, "House Piano");
}

TEST_F(MasterSystemTest, AStaffHiddenInTheCurrentSystemLeavesTheOthersAndOneUndoTakesItBack)
{
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    qobject_cast<QComboBox*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_APPLY_TO))->setCurrentIndex(0);  // System
    List(dialog)->item(1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    AnswerOkNew(1, true);  // OK, and not asked again
  });
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 2}));
  EXPECT_EQ(Master().Count(), 2);  // the staff stays in the master
  EXPECT_FALSE(app::AppSettings().Flag(CNavEditDlg::kAskOkNew));
  Undo();
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
  // Not asked now: OK hides the staff at once.
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    qobject_cast<QComboBox*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_APPLY_TO))->setCurrentIndex(0);
    List(dialog)->item(1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
  });
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 2}));
}

// "All" with a staff unticked: every system drops it, and so does the
// master; the grand staff's groups are closed on the staff that stays.
TEST_F(MasterSystemTest, AStaffHiddenInAllSystemsLeavesTheMasterAndUndoBringsItBack)
{
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(4);  // All
    List(dialog)->item(1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    AnswerOkNew(1);
  });
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 1}));
  ASSERT_EQ(Master().Count(), 1);
  // Each group field of the staff left is empty or a group of one.
  auto closed = [](const StaffListEntry& entry) {
    for (int shift : {0, 4, 8})
      if (const int field = entry.Joins() >> shift & 7; field != 0 && field != 7)
        return false;
    return true;
  };
  EXPECT_TRUE(closed(Master().Entry(0)));
  const ConstPartView part(Part());
  for (int g = 0; g < part.PageCount(); ++g) {
    const ConstPageView page(Block(part.Page(g)));
    for (int s = 0; s < page.SystemCount(); ++s) {
      const StaffList list(const_cast<uint8_t*>(ConstSystemView(Block(page.System(s))).StaffList()));
      ASSERT_EQ(list.Count(), 1);
      EXPECT_EQ(list.Entry(0).PartNumber(), 0);
      EXPECT_TRUE(closed(list.Entry(0))) << g << " " << s;
    }
  }
  while (Master().Count() < 2 && Command(CEMFView::kUndoCommand)->isEnabled()) Undo();
  EXPECT_EQ(Master().Count(), 2);
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
}

// In Super mode a spacing edit with Apply To "System" reaches the current
// system only: the master keeps its spacing.
TEST_F(MasterSystemTest, ASuperModeSpacingEditForOneSystemLeavesTheMaster)
{
  auto distance = [&](int s) {
    const ConstPageView page(Block(ConstPartView(Part()).Page(0)));
    const StaffList list(const_cast<uint8_t*>(ConstSystemView(Block(page.System(s))).StaffList()));
    return list.IsSet() ? list.Entry(0).Distance() : Master().Entry(0).Distance();
  };
  ASSERT_GE(ConstPageView(Block(ConstPartView(Part()).Page(0))).SystemCount(), 2);
  const int second = distance(1);
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(0);  // System
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_CONTROLLING)->setCurrentIndex(1);  // Super
    List(dialog)->item(0, CMasterSystemDlg::kColStaffSpacing)->setText("222");
    EXPECT_TRUE(Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_SPACING)->isChecked());
  });
  EXPECT_EQ(Master().Entry(0).Distance(), 140);
  EXPECT_EQ(distance(0), 222);
  EXPECT_EQ(distance(1), second);
}

// OK after hiding a staff asks first: OK-New leaves this score alone and
// makes a new one without the staff; Cancel keeps the dialog open with
// nothing written.
TEST_F(MasterSystemTest, OkAfterHidingAStaffOffersANewScoreInstead)
{
  CEMFView* source = view;
  QString text;
  RunMasterSystem([&text](CMasterSystemDlg* dialog) {
    List(dialog)->item(0, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    AnswerOkNew(2);  // Cancel
    Control<QPushButton>(dialog, CMasterSystemDlg::IDC_OK)->click();
    EXPECT_TRUE(dialog->isVisible());
    AnswerOkNew(0, false, &text);  // OK-New
  });
  EXPECT_EQ(text.toStdString(), std::string(kv::LoadString(47)) + "|OK-New|OK|Cancel");
  EXPECT_TRUE(app::AppSettings().Flag(CNavEditDlg::kAskOkNew));
  auto* created = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(created, nullptr);
  ASSERT_NE(created, source);
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));  // the source as it was
  EXPECT_FALSE(CanUndo(Doc().Header()));
  view = created;
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 1}));
}

TEST_F(MasterSystemTest, ApplyToNewOpensASecondScoreWithOnlyTheChosenStaves)
{
  CEMFView* source = view;
  apptest::WhenModal<CMasterSystemDlg>([](CMasterSystemDlg* dialog) {
    List(dialog)->item(0, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    auto* applyNew = qobject_cast<QPushButton*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_APPLY_NEW));
    ASSERT_TRUE(applyNew->isEnabled());  // Active, applied to all
    applyNew->click();
  });
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  auto* created = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(created, nullptr);
  ASSERT_NE(created, source);
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));  // the source as it was
  view = created;
  EXPECT_EQ(Master().Count(), 1);
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 1}));
  // The kept staff is the lower one, with its bass clef and its notes.
  const ConstPartView part(Part());
  const uint8_t* staff = Block(ConstSystemView(Block(ConstPageView(Block(part.Page(0))).System(0))).Staff(0));
  const ConstStaffHeadView head(staff);
  int clef = 0, chords = 0;
  for (int at = 0; at + 8 <= head.Used() && head.Stream()[at + 4] >= 8; at += head.Stream()[at + 4]) {
    if (std::memcmp(head.Stream() + at, "clef", 4) == 0)
      clef = head.Stream()[at + 16];
    chords += std::memcmp(head.Stream() + at, "vrte", 4) == 0;
  }
  EXPECT_EQ(clef, 2);
  EXPECT_GT(chords, 0);
  EXPECT_NE(FindScoreMidDoc(Doc().Header(), Doc().Score()), nullptr);
  // The new score has the default staff spacing: five-line staves 90 high,
  // 300 below each system; its staves are laid out so, and it starts with
  // nothing to undo.
  StaffTypeTable types(const_cast<uint8_t*>(ConstScoreView(Doc().Score()).StaffTypes()));
  for (int s = 0; s < 2; ++s) {
    const ConstSystemView system(Block(ConstPageView(Block(part.Page(0))).System(s)));
    StaffList list(const_cast<uint8_t*>(system.StaffList()));
    ASSERT_EQ(list.Count(), 1) << s;
    EXPECT_EQ(types.Height(list.Entry(0).StaffType()), 90) << s;
    EXPECT_EQ(list.Entry(0).Distance(), 300) << s;
    const Rect16 rect = ConstStaffHeadView(Block(system.Staff(0))).Rect();
    EXPECT_EQ(rect.bottom - rect.top, 90 + 1) << s;
  }
  EXPECT_FALSE(CanUndo(Doc().Header()));
  created->SetZoomIndex(6);
  QApplication::processEvents();
  created->grab().save(QString("%1/master-system-apply-to-new.png").arg(KV_BUILD_DIR));
}

// Apply to New from a recognised score with page images: the new score is
// an engraved one, with no scans behind it and no longer marked recognised.
TEST_F(MasterSystemTest, ApplyToNewFromARecognisedScoreLeavesItsScansAndRecognitionBehind)
{
  {
    PartView part(const_cast<uint8_t*>(Part()));
    part.SetFlags(0, uint8_t(part.Flags(0) | 0x08));
    for (int g = 0; g < part.PageCount(); ++g) {
      const PageView page(const_cast<uint8_t*>(Block(part.Page(g))));
      std::strcpy(reinterpret_cast<char*>(page.Bytes() + ConstPageView::kImageFile), "scan.tif");
      page.SetImagePage(int16_t(g + 1));
    }
  }
  CEMFView* source = view;
  apptest::WhenModal<CMasterSystemDlg>([](CMasterSystemDlg* dialog) {
    List(dialog)->item(0, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    Control<QPushButton>(dialog, CMasterSystemDlg::IDC_APPLY_NEW)->click();
  });
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  auto* created = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(created, nullptr);
  ASSERT_NE(created, source);
  EXPECT_EQ(ConstPartView(Part()).Flags(0) & 0x08, 0x08);  // the source as it was
  view = created;
  EXPECT_FALSE(Doc().HasPageImages());
  const ConstPartView part(Part());
  EXPECT_EQ(part.Flags(0) & 0x08, 0);
  ASSERT_GT(part.PageCount(), 0);
  for (int g = 0; g < part.PageCount(); ++g) {
    const ConstPageView page(Block(part.Page(g)));
    EXPECT_EQ(page.Bytes()[ConstPageView::kImageFile], 0) << g;
    EXPECT_EQ(page.ImagePage(), 0) << g;
  }
}

// Apply to New from the piano of a score that also has a flute part: the
// new score holds the piano part alone, and the lower staff's measure that
// has no notes gets its rest.
TEST_F(MasterSystemTest, ApplyToNewMakesAScoreOfTheOnePartWithRestsInItsEmptyMeasures)
{
  apptest::AnswerNewScore(0, 2, [](CNewScoreDlg* dialog) {
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CNewScoreDlg::IDC_PART_NAME))->setText("Flute");
  });
  Run(CEMFDoc::kInsertPartBelowCommand);
  ASSERT_EQ(GetPartCount(Doc().Score()), 2);
  // The chords of each measure of a staff of the first system of part 0.
  const auto chordsPerMeasure = [&](int staff) {
    std::vector<int> counts{0};
    ScopedCurrentScore current(Doc().Header());
    if (!GoToPosition(Doc().Score(), 3, 0, 0, 0, staff, 0, false))
      return std::vector<int>{};
    const StaffRecords r = StaffRecords::OfRow(Doc().Score(), 3);
    for (int off = r.Next(0); off >= 0; off = r.Next(off)) {
      if (r.KindAt(off) == kKindBarl)
        counts.push_back(0);
      counts.back() += r.KindAt(off) == kKindVrte;
    }
    return counts;
  };
  const std::vector<int> before = chordsPerMeasure(1);
  ASSERT_GE(before.size(), 4u);
  ASSERT_EQ(before[2], 0);  // the lower staff's empty third measure
  std::string piano;
  {
    ScopedCurrentScore current(Doc().Header());
    ASSERT_TRUE(GoToPosition(Doc().Score(), 3, 0, 0, 0, 0, 0, false));
    piano = GetPartName(Doc().Score(), 3);
  }
  ASSERT_NE(piano, "Flute");

  CEMFView* source = view;
  apptest::WhenModal<CMasterSystemDlg>([](CMasterSystemDlg* dialog) {
    Navigate(dialog, CNavEditDlg::IDC_PREV_PART);  // to the piano
    ASSERT_EQ(dialog->State().part, 0);
    List(dialog)->item(dialog->FirstRow(), CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    auto* applyNew = Control<QPushButton>(dialog, CMasterSystemDlg::IDC_APPLY_NEW);
    ASSERT_TRUE(applyNew->isEnabled());
    applyNew->click();
  });
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  auto* created = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(created, nullptr);
  ASSERT_NE(created, source);
  EXPECT_EQ(GetPartCount(Doc().Score()), 2);  // the source as it was
  view = created;
  ASSERT_EQ(GetPartCount(Doc().Score()), 1);
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 1}));
  {
    ScopedCurrentScore current(Doc().Header());
    ASSERT_TRUE(GoToPosition(Doc().Score(), 3, 0, 0, 0, 0, 0, false));
    EXPECT_EQ(GetPartName(Doc().Score(), 3), piano);
  }
  // The kept staff is the piano's lower one; each of its measures without
  // notes has a rest now, past the closing barline nothing is added.
  std::vector<int> wanted = before;
  for (size_t i = 1; i + 1 < wanted.size(); ++i) wanted[i] = std::max(wanted[i], 1);
  EXPECT_EQ(chordsPerMeasure(0), wanted);
}

TEST_F(MasterSystemTest, HidingEveryStaffIsRefusedWithNothingWritten)
{
  RunMasterSystem([this](CMasterSystemDlg* dialog) {
    List(dialog)->item(0, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    List(dialog)->item(1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    qobject_cast<QPushButton*>(kv::ControlById(dialog, CMasterSystemDlg::IDC_OK))->click();
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_EQ(questions.shown[0].text, "At least one staff must be checked to apply visibility.");
  });
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
}

TEST_F(MasterSystemTest, NavigationButtonsFollowThePlaceAndMoveTheDialogToTheNextSystem)
{
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    const auto enabled = [dialog](int id) { return Control<QPushButton>(dialog, id)->isEnabled(); };
    // First system of the only page of the only part.
    EXPECT_FALSE(enabled(CNavEditDlg::IDC_PREV_SYSTEM));
    EXPECT_FALSE(enabled(CNavEditDlg::IDC_PREV_PAGE));
    EXPECT_FALSE(enabled(CNavEditDlg::IDC_NEXT_PAGE));
    EXPECT_FALSE(enabled(CNavEditDlg::IDC_PREV_PART));
    EXPECT_FALSE(enabled(CNavEditDlg::IDC_NEXT_PART));
    ASSERT_TRUE(enabled(CNavEditDlg::IDC_NEXT_SYSTEM));
    Navigate(dialog, CNavEditDlg::IDC_NEXT_SYSTEM);
    EXPECT_EQ(dialog->State().system, 1);
    EXPECT_FALSE(enabled(CNavEditDlg::IDC_NEXT_SYSTEM));
    EXPECT_TRUE(enabled(CNavEditDlg::IDC_PREV_SYSTEM));
    // Next System at the last system stays there.
    Navigate(dialog, CNavEditDlg::IDC_NEXT_SYSTEM);
    EXPECT_EQ(dialog->State().system, 1);
    Navigate(dialog, CNavEditDlg::IDC_PREV_SYSTEM);
    EXPECT_EQ(dialog->State().system, 0);
  });
}

TEST_F(MasterSystemTest, SuperModeLocksVisibilityAndRenamesTheMasterOnly)
{
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(0);  // System
    // Active mode with System: names follow no master, so they stay.
    EXPECT_FALSE(List(dialog)->item(0, CMasterSystemDlg::kColName)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_VISIBILITY)->isEnabled());
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_CONTROLLING)->setCurrentIndex(1);  // Super
    EXPECT_FALSE(List(dialog)->item(0, CMasterSystemDlg::kColShown)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_VISIBILITY)->isEnabled());
    List(dialog)->setCurrentCell(0, CMasterSystemDlg::kColName);
    for (int v = 0; v < 4; ++v) {
      auto* keep = Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_KEEP_VOICE1 + v);
      EXPECT_FALSE(keep->isEnabled());
      EXPECT_FALSE(keep->isChecked());
    }
    ASSERT_TRUE(List(dialog)->item(0, CMasterSystemDlg::kColName)->flags() & Qt::ItemIsEditable);
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(3);  // Super System
    List(dialog)->item(0, CMasterSystemDlg::kColName)->setText("Descant");
    EXPECT_TRUE(Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_PART_NAMES)->isChecked());
  });
  EXPECT_EQ(PartName(0), "Descant");
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
  Undo();
  EXPECT_NE(PartName(0), "Descant");
}

TEST_F(MasterSystemTest, AStaffShownAgainTakesItsClefFromAnotherSystemInTheSameStep)
{
  const auto hideOrShow = [](bool shown) {
    return [shown](CMasterSystemDlg* dialog) {
      Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(0);  // System
      List(dialog)->item(1, CMasterSystemDlg::kColShown)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
      if (!shown)
        AnswerOkNew(1);
    };
  };
  RunMasterSystem(hideOrShow(false));
  ASSERT_EQ(StavesPerSystem(), (std::vector<int>{1, 2}));
  RunMasterSystem(hideOrShow(true));
  ASSERT_EQ(StavesPerSystem(), (std::vector<int>{2, 2}));
  EXPECT_EQ(LeadingClef(0, 1), 2);  // the bass clef the lower staff has in system 2
  EXPECT_EQ(LeadingClef(0, 0), 1);
  view->SetZoomIndex(6);
  QApplication::processEvents();
  view->grab().save(QString("%1/master-system-shown-again.png").arg(KV_BUILD_DIR));
  Undo();
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 2}));
}

// The part name cell edits with a chooser: the other staff's name and the
// instruments, "Add New Part..." first, which names a new instrument in
// Instrument Templates and links the staff to it.
TEST_F(MasterSystemTest, ThePartNameChooserOffersTheNamesAndAddsANewPart)
{
  QStringList offered;
  RunMasterSystem([&offered](CMasterSystemDlg* dialog) {
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(4);  // All: names editable
    QTableWidget* list = List(dialog);
    list->setCurrentCell(0, CMasterSystemDlg::kColName);
    list->editItem(list->item(0, CMasterSystemDlg::kColName));
    auto* chooser = Control<QComboBox>(dialog, CMasterSystemDlg::IDC_PART_NAME);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isEditable());
    EXPECT_EQ(chooser->currentText(), list->item(0, CMasterSystemDlg::kColName)->text());
    for (int i = 0; i < chooser->count(); ++i) offered << chooser->itemText(i);
    apptest::WhenModal<CInstrumentTemplatesDlg>([](CInstrumentTemplatesDlg* templates) {
      // Add mode: a new "Piano" row is being named.
      QApplication::processEvents();
      auto* list = Control<QTableWidget>(templates, CInstrumentTemplatesDlg::IDC_LIST);
      const int row = list->rowCount() - 1;
      EXPECT_EQ(list->item(row, CInstrumentTemplatesDlg::kColName)->text(), "Piano");
      EXPECT_EQ(list->item(row, CInstrumentTemplatesDlg::kColAbbr)->text(), "Pia");
      list->item(row, CInstrumentTemplatesDlg::kColName)->setText("Kazoo");
      list->setCurrentCell(row, CInstrumentTemplatesDlg::kColName);
      templates->accept();
    });
    chooser->setCurrentIndex(0);
    emit chooser->activated(0);
    QApplication::processEvents();
    EXPECT_EQ(list->item(0, CMasterSystemDlg::kColName)->text(), "Kazoo");
    EXPECT_TRUE(Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_PART_NAMES)->isChecked());
  });
  ASSERT_GE(offered.size(), 3);
  EXPECT_EQ(offered[0], "Add New Part...");
  EXPECT_TRUE(offered.contains(QString::fromStdString(PartName(1))));
  const InstrumentTable instruments(ScoreView(Doc().Score()).Instruments());
  EXPECT_TRUE(offered.contains(QString::fromStdString(instruments.Name(0))));
  EXPECT_EQ(PartName(0), "Kazoo");
  EXPECT_EQ(instruments.Name(instruments.Count() - 1), "Kazoo");
}

// A name typed into the chooser is kept as typed, even where it begins
// one of the names offered.
TEST_F(MasterSystemTest, ATypedPartNameIsKeptAsTyped)
{
  QString typed;
  RunMasterSystem([&typed](CMasterSystemDlg* dialog) {
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(4);  // All: names editable
    QTableWidget* list = List(dialog);
    list->setCurrentCell(0, CMasterSystemDlg::kColName);
    list->editItem(list->item(0, CMasterSystemDlg::kColName));
    auto* chooser = Control<QComboBox>(dialog, CMasterSystemDlg::IDC_PART_NAME);
    ASSERT_NE(chooser, nullptr);
    for (int i = 1; i < chooser->count() && typed.isEmpty(); ++i)
      if (chooser->itemText(i).size() > 3)
        typed = chooser->itemText(i).chopped(1);
    ASSERT_FALSE(typed.isEmpty());
    chooser->lineEdit()->clear();
    QTest::keyClicks(chooser->lineEdit(), typed);
    QTest::keyClick(chooser->lineEdit(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(list->item(0, CMasterSystemDlg::kColName)->text(), typed);
  });
}

// With a second part in the score, the dialog lists the first part's
// staves too, greyed and out of reach; the current part's rows follow.
TEST_F(MasterSystemTest, TheStavesOfOtherPartsAreListedGreyBesideTheCurrentPart)
{
  apptest::AnswerNewScore(0, 2, [](CNewScoreDlg* dialog) {
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CNewScoreDlg::IDC_PART_NAME))->setText("Flute");
  });
  Run(CEMFDoc::kInsertPartBelowCommand);
  ASSERT_EQ(GetPartCount(Doc().Score()), 2);
  ASSERT_EQ(GetPartIndex(Doc().Score(), 0), 1);
  const std::string upper = PartName(0), lower = PartName(1);
  RunMasterSystem([&](CMasterSystemDlg* dialog) {
    QTableWidget* list = List(dialog);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(dialog->FirstRow(), 2);
    EXPECT_EQ(list->item(0, CMasterSystemDlg::kColName)->text().toStdString(), upper);
    EXPECT_EQ(list->item(1, CMasterSystemDlg::kColName)->text().toStdString(), lower);
    for (int row : {0, 1})
      for (int column :
           {CMasterSystemDlg::kColShown, CMasterSystemDlg::kColName, CMasterSystemDlg::kColLineSpacing})
        EXPECT_EQ(list->item(row, column)->flags(), Qt::NoItemFlags) << row << " " << column;
    EXPECT_TRUE(list->item(2, CMasterSystemDlg::kColShown)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(list->item(2, CMasterSystemDlg::kColName)->flags() & Qt::ItemIsEnabled);
    // A change of the current part's staff reaches it, not the rows above.
    list->item(2, CMasterSystemDlg::kColStaffSpacing)->setText("222");
    EXPECT_TRUE(Control<QCheckBox>(dialog, CMasterSystemDlg::IDC_SPACING)->isChecked());
    dialog->grab().save("/tmp/master_system_other_parts.png");
  });
  const ConstPartView flute(Block(ConstScoreView(Doc().Score()).Part(1)));
  EXPECT_EQ(StaffList(const_cast<uint8_t*>(flute.StaffTable())).Entry(0).Distance(), 222);
  EXPECT_EQ(Master().Entry(0).Distance(), 140);  // the piano's staves as they were
  EXPECT_EQ(Master().Entry(1).Distance(), 140);
}

TEST_F(MasterSystemTest, LeavingPendingChangesAsksOnceThenAppliesOrDiscardsAsAnswered)
{
  struct Case {
    const char* what;
    int button;  // of the question: 0 Apply, 1 Discard
    std::vector<int> staves;
    uint32_t flags;
  };
  // Discard first: it leaves the score as it was for the Apply case.
  const Case cases[] = {{"discard", 1, {2, 2}, 0},
                        {"apply", 0, {1, 1}, CNavEditDlg::kAutoApplyOnNavigate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app::AppSettings().SetFlags(app::AppSettings().Flags() | CNavEditDlg::kAskApplyOnNavigate);
    int asked = 0;
    RunMasterSystem([&asked, &c](CMasterSystemDlg* dialog) {
      Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(0);  // System
      List(dialog)->item(1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
      apptest::WhenModal<CCustomMsgBox>([&asked, &c](CCustomMsgBox* box) {
        ++asked;
        Control<QCheckBox>(box, CCustomMsgBox::kCheckControl)->setChecked(true);  // do not ask again
        box->Button(c.button)->click();
      });
      Navigate(dialog, CNavEditDlg::IDC_NEXT_SYSTEM);
      EXPECT_EQ(dialog->State().system, 1);
      EXPECT_EQ(dialog->State().System().Count(), 2);
      // Not asked again: the next pending change goes the same way.
      List(dialog)->item(0, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
      Navigate(dialog, CNavEditDlg::IDC_PREV_SYSTEM);
      EXPECT_EQ(dialog->State().system, 0);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(StavesPerSystem(), c.staves);
    EXPECT_EQ(app::AppSettings().Flags() & (CNavEditDlg::kAskApplyOnNavigate | CNavEditDlg::kAutoApplyOnNavigate),
              c.flags);
  }
  Undo();
  EXPECT_EQ(StavesPerSystem(), (std::vector<int>{1, 2}));
}

// A system showing only the upper staff made to show only the lower one:
// every staff it had is replaced, and the space below it stays.
TEST_F(MasterSystemTest, ASystemWhoseStavesAreAllReplacedKeepsTheSpaceBelowIt)
{
  const auto firstSystem = [&] {
    const ConstPageView page(Block(ConstPartView(Part()).Page(0)));
    return StaffList(const_cast<uint8_t*>(ConstSystemView(Block(page.System(0))).StaffList()));
  };
  const auto showOnly = [](int row) {
    return [row](CMasterSystemDlg* dialog) {
      Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(0);  // System
      List(dialog)->item(row, CMasterSystemDlg::kColShown)->setCheckState(Qt::Checked);
      List(dialog)->item(1 - row, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
      AnswerOkNew(1);
    };
  };
  RunMasterSystem(showOnly(0));
  ASSERT_EQ(StavesPerSystem(), (std::vector<int>{1, 2}));
  ASSERT_TRUE(firstSystem().IsSet());
  // The space below the system, set apart from any staff's own spacing.
  firstSystem().Entry(0).SetDistance(777);
  RunMasterSystem(showOnly(1));
  ASSERT_EQ(StavesPerSystem(), (std::vector<int>{1, 2}));
  const StaffList list = firstSystem();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Entry(0).PartNumber(), 1);
  EXPECT_EQ(list.Entry(0).Distance(), 777);
}

// Apply to New keeping only the staff the source's first system hides: in
// the new score it opens the first system with the clef, key and meter it
// has where the source shows it (bass clef, three flats, 3/4), not bare;
// the next system opens with its clef and key, the meter in force going
// unrepeated there as in any unified score.
TEST_F(MasterSystemTest, ApplyToNewOpensAStaffTheFirstSystemHidesWithItsSignatures)
{
  RunMasterSystem([](CMasterSystemDlg* dialog) {
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(0);  // System
    List(dialog)->item(1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    AnswerOkNew(1);
  });
  ASSERT_EQ(StavesPerSystem(), (std::vector<int>{1, 2}));
  CEMFView* source = view;
  apptest::WhenModal<CMasterSystemDlg>([](CMasterSystemDlg* dialog) {
    Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(4);  // All
    List(dialog)->item(0, CMasterSystemDlg::kColShown)->setCheckState(Qt::Unchecked);
    List(dialog)->item(1, CMasterSystemDlg::kColShown)->setCheckState(Qt::Checked);
    auto* applyNew = Control<QPushButton>(dialog, CMasterSystemDlg::IDC_APPLY_NEW);
    ASSERT_TRUE(applyNew->isEnabled());
    applyNew->click();
  });
  Command(CEMFDoc::kMasterSystemCommand)->trigger();
  QApplication::processEvents();
  auto* created = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(created, nullptr);
  ASSERT_NE(created, source);
  view = created;
  ASSERT_EQ(StavesPerSystem(), (std::vector<int>{1, 1}));
  ScopedCurrentScore current(Doc().Header());
  for (int system = 0; system < 2; ++system) {
    SCOPED_TRACE(system);
    ASSERT_TRUE(GoToPosition(Doc().Score(), 3, 0, 0, system, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(Doc().Score(), 3);
    std::string opening;
    int clef = 0, flats = 0, meter = 0;
    for (int off = r.Next(0); off >= 0; off = r.Next(off)) {
      const std::string tag(reinterpret_cast<const char*>(r.At(off)), 4);
      if (tag != "clef" && tag != "kysg" && tag != "tmsg")
        break;
      opening += tag + " ";
      if (std::memcmp(r.At(off), "clef", 4) == 0)
        clef = r.At(off)[16];
      if (std::memcmp(r.At(off), "kysg", 4) == 0 && r.At(off)[20] == 1)
        flats = r.At(off)[21];
      if (std::memcmp(r.At(off), "tmsg", 4) == 0)
        meter = r.At(off)[18] * 10 + r.At(off)[19];
    }
    EXPECT_EQ(opening, system == 0 ? "clef kysg tmsg " : "clef kysg ");
    EXPECT_EQ(clef, 2);
    EXPECT_EQ(flats, 3);
    EXPECT_EQ(meter, system == 0 ? 34 : 0);
  }
}

// An abbreviation typed in the Abbr column is shown on the later systems as
// typed where it ends left of the staves' brace, else cut short of it.
TEST_F(MasterSystemTest, AnAbbreviationShowsAsTypedWhereItFits)
{
  const int laidOut = StaffRect(1).left;
  const auto abbreviate = [&](const char* text) {
    RunMasterSystem([text](CMasterSystemDlg* dialog) {
      Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(4);  // All: names editable
      List(dialog)->item(0, CMasterSystemDlg::kColAbbr)->setText(text);
    });
    std::string shortName;
    GetSlotInstrumentNames(const_cast<uint8_t*>(ConstPartView(Part()).StaffTable()),
                           ScoreView(Doc().Score()).Instruments(), 0, nullptr, &shortName);
    EXPECT_EQ(shortName, text);
  };

  // Where the layout puts the staves both names fit: "Violin" shows as
  // typed, not cut to "Viol".
  abbreviate("Viol");
  const std::vector<int> cut = InkColumns(ShownLeftOfStaves(1, laidOut), false);
  abbreviate("Violin");
  const LabelInk shown = InkLeftOfStaves(1, laidOut, "master-system-abbreviation");
  const std::vector<int>&typed = shown.text, &brace = shown.brace;
  ASSERT_FALSE(cut.empty());
  ASSERT_FALSE(brace.empty());
  ASSERT_GT(typed.size(), cut.size());  // the letters "in" were added
  ASSERT_LT(cut.back() + 4, typed.back());
  ASSERT_LT(typed.back(), brace.front());

  // Staves moved left until their brace stands between the two names' ends
  // (the whole name still ending left of the staves): the name is cut short
  // of the brace.
  const int braceToStaff = laidOut - brace.front();  // 100 %: a pixel a page unit
  const int left = (cut.back() + typed.back()) / 2 + braceToStaff;
  ASSERT_LT(typed.back(), left);
  ExpectTextLeftOfBrace(InkLeftOfStaves(1, left, "master-system-abbreviation-near-brace"));
}

// The first system shows the full part names where they end left of the
// staves' brace; where the brace stands over them, the short names take
// their place, ending left of it too.
TEST_F(MasterSystemTest, TheFirstSystemsNamesEndLeftOfItsBrace)
{
  const int laidOut = StaffRect(0).left;
  const LabelInk shown = InkLeftOfStaves(0, laidOut, "first-system-names");
  ExpectTextLeftOfBrace(shown);
  if (HasFatalFailure())
    return;
  const std::vector<int>&full = shown.text, &brace = shown.brace;

  // Staves moved left until their brace stands over the names' ends, the
  // names still ending left of the staves.
  const int braceToStaff = laidOut - brace.front();  // 100 %: a pixel a page unit
  const int left = full.back() + braceToStaff / 2;
  ASSERT_LT(full.back(), left);
  ASSERT_LT(left - braceToStaff, full.back());
  ExpectTextLeftOfBrace(InkLeftOfStaves(0, left, "first-system-names-near-brace"));
}

// The upper staff's barlines of a grand staff reach over the gap to the
// lower staff: after a spacing change in Master System, and after its Undo,
// they reach as far as the staves now stand apart.
TEST_F(MasterSystemTest, BarlinesReachAcrossTheStaffGapAfterASpacingChangeAndItsUndo)
{
  // "top..bottom" of each barline of the first system's upper staff past
  // the system's opening one, and the reach wanted: from half a staff
  // above it down to the lower staff's top line.
  const auto reach = [&](std::string& wanted) {
    std::set<std::string> found;
    ScopedCurrentScore current(Doc().Header());
    ScoreBuffer* score = Doc().Score();
    if (!GoToPosition(score, 3, 0, 0, 0, 1, 0, false))
      return found;
    const int lowerTop = StaffRecords::OfRow(score, 3).StaffRect().top;
    if (!GoToPosition(score, 3, 0, 0, 0, 0, 0, false))
      return found;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    const int h = r.StaffRect().bottom - r.StaffRect().top;
    wanted = std::to_string(-(h >> 1)) + ".." + std::to_string(lowerTop - r.StaffRect().top);
    for (int off = r.Next(18); off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), "barl", 4) == 0) {
        const Rect16 box = Rect16::Load(r.At(off) + 8);
        found.insert(std::to_string(box.top) + ".." + std::to_string(box.bottom));
      }
    return found;
  };
  const auto spacing = [&](const char* text) {
    RunMasterSystem([text](CMasterSystemDlg* dialog) {
      Control<QComboBox>(dialog, CMasterSystemDlg::IDC_APPLY_TO)->setCurrentIndex(4);  // All
      List(dialog)->item(0, CMasterSystemDlg::kColStaffSpacing)->setText(text);
    });
  };
  // The master joins the two staves as the systems do: a grand staff whose
  // barlines cross the gap.
  Master().Entry(0).SetJoins(0x200);
  Master().Entry(1).SetJoins(0x400);
  std::string wanted;
  for (const char* typed : {"400", "60"}) {
    SCOPED_TRACE(typed);
    spacing(typed);
    std::set<std::string> found = reach(wanted);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found, std::set<std::string>{wanted}) << "after the change";
    Undo();
    found = reach(wanted);
    EXPECT_EQ(found, std::set<std::string>{wanted}) << "after Undo";
  }
}

}  // namespace
