// Edit > System > Insert Above, Insert Below and Remove, and Edit > Part >
// Insert and Remove on a score made through File > New: each one undo step,
// the systems of the other pages left where they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/custom_msg_box.h"
#include "app/program_services.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "dialogs/page_setup_dlg.h"
#include "dialogs/unify_score_dlg.h"
#include "editor/swap_files.h"
#include "platform/core/resources.h"
#include "platform/core/temp_files.h"
#include "platform/qt/qt_questions.h"
#include "platform/core/block_table.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score_midi/score_midi_link.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/notice_catcher.h"
#include "tests/app/score_window_fixture.h"

namespace {

const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

int CountRecords(const uint8_t* staff, const char* tag)
{
  int n = 0;
  const ConstStaffHeadView head(staff);
  for (int at = 0; at + 8 <= head.Used() && head.Stream()[at + 4] >= 8; at += head.Stream()[at + 4])
    n += std::memcmp(head.Stream() + at, tag, 4) == 0;
  return n;
}

class SystemPartCommandsTest : public apptest::ScoreWindowFixture {
 protected:
  ~SystemPartCommandsTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
  }

  // A piano score of systems systems on one page.
  CEMFDoc* NewPianoScore(int systems)
  {
    apptest::AnswerNewScore(1, systems);
    Command(57600)->trigger();
    QApplication::processEvents();
    view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
    return view ? &view->Document() : nullptr;
  }

  // System counts of every page of part p.
  std::vector<int> SystemsPerPage(int p = 0)
  {
    std::vector<int> out;
    const ConstPartView part(Block(ConstScoreView(view->Document().Score()).Part(p)));
    for (int g = 0; g < part.PageCount(); ++g) out.push_back(ConstPageView(Block(part.Page(g))).SystemCount());
    return out;
  }

  const uint8_t* SystemBlock(int page, int system)
  {
    const ConstPartView part(Block(ConstScoreView(view->Document().Score()).Part(0)));
    return Block(ConstPageView(Block(part.Page(page))).System(system));
  }

  void PutCursor(int part, int page, int system)
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(score, 0, part, page, system, 0, 0, false));
  }

  ProgramServices services;
  CEMFView* view = nullptr;
};

TEST_F(SystemPartCommandsTest, InsertSystemBelowAndAboveCopyTheStavesAndSignaturesAsOneUndoStepEach)
{
  CEMFDoc* doc = NewPianoScore(1);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(SystemsPerPage(), (std::vector<int>{1}));

  PutCursor(0, 0, 0);
  Run(CEMFDoc::kInsertSystemBelowCommand);
  ASSERT_EQ(SystemsPerPage(), (std::vector<int>{2}));
  {
    // The new system is the second: two staves, each with a clef and
    // barlines at both ends, below the first; the cursor stays on the first.
    const ConstSystemView added(SystemBlock(0, 1));
    ASSERT_EQ(added.StaffCount(), 2);
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(CountRecords(Block(added.Staff(t)), "clef"), 1) << t;
      EXPECT_GE(CountRecords(Block(added.Staff(t)), "barl"), 2) << t;
    }
    EXPECT_LT(ConstSystemView(SystemBlock(0, 0)).Frame().bottom, added.Frame().top);
    EXPECT_EQ(GetSystemIndex(doc->Score(), 0), 0);
  }

  // Above the first: the new system comes first and the cursor goes to it.
  const Rect16 oldFirst = ConstSystemView(SystemBlock(0, 0)).Frame();
  PutCursor(0, 0, 0);
  Run(CEMFDoc::kInsertSystemAboveCommand);
  int total = 0;
  for (int n : SystemsPerPage()) total += n;
  EXPECT_EQ(total, 3);
  EXPECT_EQ(GetSystemIndex(doc->Score(), 0), 0);
  EXPECT_EQ(ConstSystemView(SystemBlock(0, 0)).StaffCount(), 2);
  EXPECT_EQ(CountRecords(Block(ConstSystemView(SystemBlock(0, 0)).Staff(0)), "clef"), 1);
  EXPECT_LT(ConstSystemView(SystemBlock(0, 0)).Frame().top, ConstSystemView(SystemBlock(0, 1)).Frame().top);
  EXPECT_GT(ConstSystemView(SystemBlock(0, 1)).Frame().top, oldFirst.top);
  view->SetZoomIndex(5);
  QApplication::processEvents();
  view->grab().save(QString("%1/insert-systems.png").arg(KV_BUILD_DIR));

  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(SystemsPerPage(), (std::vector<int>{2}));
  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(SystemsPerPage(), (std::vector<int>{1}));
}

TEST_F(SystemPartCommandsTest, RemoveSystemRefusesThePartsLastSystemAndUndoBringsItBack)
{
  CEMFDoc* doc = NewPianoScore(1);
  ASSERT_NE(doc, nullptr);
  // The only system of the only page cannot go.
  EXPECT_FALSE(Command(CEMFDoc::kRemoveSystemCommand)->isEnabled());

  // Systems added below until they flow onto a second page.
  for (int i = 0; i < 12 && SystemsPerPage().size() < 2; ++i) {
    PutCursor(0, 0, 0);
    Run(CEMFDoc::kInsertSystemBelowCommand);
  }
  const std::vector<int> before = SystemsPerPage();
  ASSERT_EQ(before.size(), 2u);
  ASSERT_GE(before[0], 2);

  // The second page's system moves up into the room left on the first.
  PutCursor(0, 0, 1);
  Run(CEMFDoc::kRemoveSystemCommand);
  EXPECT_EQ(SystemsPerPage(), (std::vector<int>{before[0] + before[1] - 1}));

  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(SystemsPerPage(), before);
}

// Remove System takes the selection away first: no mark of the part or its
// objects is carried into the score the removal makes.
TEST_F(SystemPartCommandsTest, RemoveSystemClearsTheSelectionFirst)
{
  CEMFDoc* doc = NewPianoScore(3);
  ASSERT_NE(doc, nullptr);
  Run(CEMFView::kSelectAllCommand);
  const auto partMarked = [&] {
    return (Block(ConstScoreView(doc->Score()).Part(0))[0] & 0x80) != 0;
  };
  ASSERT_TRUE(partMarked());
  PutCursor(0, 0, 1);
  Run(CEMFDoc::kRemoveSystemCommand);
  EXPECT_EQ(SystemsPerPage(), (std::vector<int>{2}));
  EXPECT_FALSE(partMarked());
  EXPECT_EQ(doc->Editor()->m_nSelCount, 0);
}

// The document's Delete finds marked systems in any part, not only in the
// edit cursor's.
TEST_F(SystemPartCommandsTest, DeleteRemovesTheMarkedSystemsOfAnotherPart)
{
  CEMFDoc* doc = NewPianoScore(2);
  ASSERT_NE(doc, nullptr);
  apptest::AnswerNewScore(0, 2);
  Run(CEMFDoc::kInsertPartBelowCommand);
  ASSERT_EQ(GetPartCount(doc->Score()), 2);
  const std::vector<int> before = SystemsPerPage(1);
  ASSERT_EQ(before, (std::vector<int>{2}));
  {
    const ConstPartView part(Block(ConstScoreView(doc->Score()).Part(1)));
    const_cast<uint8_t*>(Block(ConstPageView(Block(part.Page(0))).System(1)))[0] |= 0x80;
  }
  PutCursor(0, 0, 0);
  EXPECT_EQ(doc->DeleteSelection(1, nullptr), CEMFDoc::kSystemsRemoved);
  QApplication::processEvents();
  EXPECT_EQ(SystemsPerPage(1), (std::vector<int>{1}));
  EXPECT_EQ(SystemsPerPage(0), (std::vector<int>{2}));
}

// Systems of a score without page images flow from page to page: what an
// insert pushes off a page goes on the next one with the systems already
// there, and what a removal frees on a page is taken by the systems after.
TEST_F(SystemPartCommandsTest, SystemsFlowBetweenPagesAfterInsertAndRemove)
{
  CEMFDoc* doc = NewPianoScore(1);
  ASSERT_NE(doc, nullptr);
  for (int i = 0; i < 12 && SystemsPerPage().size() < 2; ++i) {
    PutCursor(0, 0, 0);
    Run(CEMFDoc::kInsertSystemBelowCommand);
  }
  const std::vector<int> start = SystemsPerPage();
  ASSERT_EQ(start.size(), 2u);
  const int perPage = start[0];
  const int total = start[0] + start[1];

  for (int i = 0; i < 3; ++i) {
    PutCursor(0, 0, 0);
    Run(CEMFDoc::kInsertSystemBelowCommand);
  }
  EXPECT_EQ(SystemsPerPage(), (std::vector<int>{perPage, total + 3 - perPage}));

  for (int i = 0; i < 3; ++i) {
    PutCursor(0, 0, 1);
    Run(CEMFDoc::kRemoveSystemCommand);
  }
  EXPECT_EQ(SystemsPerPage(), start);
  // The systems of a page stand one under another.
  for (int g = 0; g < 2; ++g)
    for (int s = 1; s < SystemsPerPage()[size_t(g)]; ++s)
      EXPECT_LT(ConstSystemView(SystemBlock(g, s - 1)).Frame().bottom, ConstSystemView(SystemBlock(g, s)).Frame().top)
          << g << " " << s;
}

// On a scanned page (one with an image file) a system inserted where the
// page has no room for it gets a page of its own with no scan, and the
// scanned systems after it keep their places on the next page.
TEST_F(SystemPartCommandsTest, ASystemInsertedOnAFullScannedPageTakesAPageOfItsOwn)
{
  CEMFDoc* doc = NewPianoScore(3);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(SystemsPerPage(), (std::vector<int>{3}));
  const auto page = [&](int g) {
    return const_cast<uint8_t*>(Block(ConstPartView(Block(ConstScoreView(doc->Score()).Part(0))).Page(g)));
  };
  std::strcpy(reinterpret_cast<char*>(page(0) + ConstPageView::kImageFile), "scan.tif");
  const Rect16 second = ConstSystemView(SystemBlock(0, 1)).Frame();

  PutCursor(0, 0, 0);
  Run(CEMFDoc::kInsertSystemBelowCommand);
  EXPECT_EQ(SystemsPerPage(), (std::vector<int>{1, 1, 2}));
  const auto image = [&](int g) { return std::string(reinterpret_cast<const char*>(page(g) + ConstPageView::kImageFile)); };
  EXPECT_EQ(image(0), "scan.tif");
  EXPECT_EQ(image(1), "") << "the new system's page has no scan";
  EXPECT_EQ(image(2), "scan.tif");
  // The scanned system that followed stands where it stood.
  const Rect16 moved = ConstSystemView(SystemBlock(2, 0)).Frame();
  EXPECT_EQ(moved.top, second.top);
  EXPECT_EQ(moved.bottom, second.bottom);

  // Without a scan the systems just flow on.
  Run(CEMFView::kUndoCommand);
  ASSERT_EQ(SystemsPerPage(), (std::vector<int>{3}));
  page(0)[ConstPageView::kImageFile] = 0;
  PutCursor(0, 0, 0);
  Run(CEMFDoc::kInsertSystemBelowCommand);
  EXPECT_NE(SystemsPerPage(), (std::vector<int>{1, 1, 2}));
}

// Closing a score deletes the swap files its undo steps wrote.
TEST_F(SystemPartCommandsTest, ClosingAScoreDeletesItsUndoSwapFiles)
{
  const auto swapFiles = [] {
    int n = 0;
    std::error_code ec;
    const auto folder = kv::TempFolder();
    if (!folder)
      return -1;
    for (const auto& entry : std::filesystem::directory_iterator(*folder, ec))
      n += entry.path().filename().string().rfind(kSwapFilePrefix, 0) == 0 ? 1 : 0;
    return n;
  };
  ASSERT_EQ(swapFiles(), 0);
  ASSERT_NE(NewPianoScore(1), nullptr);
  for (int i = 0; i < 3; ++i) {
    PutCursor(0, 0, 0);
    Run(CEMFDoc::kInsertSystemBelowCommand);
  }
  ASSERT_GT(swapFiles(), 0);
  // Not saved: No closes it without saving.
  questions.answers = {kv::MessageAnswer::No};
  Area()->closeAllSubWindows();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(scoreApp->GetActiveView(), nullptr);
  EXPECT_EQ(swapFiles(), 0);
}

TEST_F(SystemPartCommandsTest, InsertPartThroughTheNewScoreDialogAndRemovePartAfterAskingAreOneUndoStepEach)
{
  CEMFDoc* doc = NewPianoScore(2);
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(Command(CEMFDoc::kRemovePartCommand)->isEnabled());

  // The dialog in part mode: a one-staff part named Flute, two systems.
  apptest::AnswerNewScore(0, 2, [](CNewScoreDlg* dialog) {
    qobject_cast<QLineEdit*>(kv::ControlById(dialog, CNewScoreDlg::IDC_PART_NAME))->setText("Flute");
  });
  Run(CEMFDoc::kInsertPartBelowCommand);
  ScoreBuffer* score = doc->Score();
  ASSERT_EQ(GetPartCount(score), 2);
  const ConstPartView flute(Block(ConstScoreView(score).Part(1)));
  EXPECT_EQ(std::string(flute.Name()), "Flute");
  EXPECT_EQ(GetPartIndex(score, 0), 1);
  EXPECT_EQ(SystemsPerPage(1), (std::vector<int>{2}));
  const ConstSystemView first(Block(ConstPageView(Block(flute.Page(0))).System(0)));
  ASSERT_GE(first.StaffCount(), 1);
  EXPECT_EQ(CountRecords(Block(first.Staff(0)), "clef"), 1);
  EXPECT_GE(CountRecords(Block(first.Staff(0)), "barl"), 2);
  // The piano part is as it was.
  EXPECT_EQ(SystemsPerPage(0), (std::vector<int>{2}));

  // Remove asks first; No keeps the part.
  questions.answers = {kv::MessageAnswer::No};
  Run(CEMFDoc::kRemovePartCommand);
  EXPECT_EQ(GetPartCount(doc->Score()), 2);
  ASSERT_FALSE(questions.shown.empty());
  EXPECT_EQ(questions.shown.back().text, "Are you sure you want to delete current part?");
  questions.answers = {kv::MessageAnswer::Yes};
  Run(CEMFDoc::kRemovePartCommand);
  EXPECT_EQ(GetPartCount(doc->Score()), 1);
  EXPECT_EQ(GetPartIndex(doc->Score(), 0), 0);

  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(GetPartCount(doc->Score()), 2);
  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(GetPartCount(doc->Score()), 1);
}

// Select All marks the whole part: Delete and Cut then ask before the part
// goes, as Remove Part does; Delete Selected Articulations is offered.
TEST_F(SystemPartCommandsTest, DeletingOrCuttingAWholePartAsksFirst)
{
  CEMFDoc* doc = NewPianoScore(1);
  ASSERT_NE(doc, nullptr);
  apptest::AnswerNewScore(0, 1);
  Run(CEMFDoc::kInsertPartBelowCommand);
  ASSERT_EQ(GetPartCount(doc->Score()), 2);
  // Delete Selected Articulations waits for a selection.
  EXPECT_FALSE(Command(CEMFView::kDeleteArticulationsCommand)->isEnabled());
  Run(CEMFView::kSelectAllCommand);
  EXPECT_TRUE(Command(CEMFView::kDeleteArticulationsCommand)->isEnabled());

  for (const int command : {CEMFView::kDeleteCommand, CEMFView::kCutCommand}) {
    questions.shown.clear();
    questions.answers = {kv::MessageAnswer::No};
    Run(CEMFView::kSelectAllCommand);
    Run(command);
    EXPECT_EQ(GetPartCount(doc->Score()), 2) << command;
    ASSERT_EQ(questions.shown.size(), 1u) << command;
    EXPECT_EQ(questions.shown.back().text, "Are you sure you want to delete current part?");
  }
  questions.answers = {kv::MessageAnswer::Yes};
  Run(CEMFView::kSelectAllCommand);
  Run(CEMFView::kDeleteCommand);
  EXPECT_EQ(GetPartCount(doc->Score()), 1);
  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(GetPartCount(doc->Score()), 2);
}

// The part dialog leaves key and time disabled: an inserted part takes
// those its neighbour opens with, whatever the disabled fields hold.
TEST_F(SystemPartCommandsTest, AnInsertedPartTakesTheKeyAndTimeOfThePartBesideIt)
{
  const auto choose = [](int key, const char* meter) {
    return [key, meter](CNewScoreDlg* dialog) {
      auto* keys = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_KEY));
      keys->setCurrentIndex(keys->findData(key));
      auto* meters = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_METER));
      meters->setCurrentIndex(meters->findText(meter));
    };
  };
  apptest::AnswerNewScore(1, 1, choose(-2, "3/4"));
  Command(57600)->trigger();
  QApplication::processEvents();
  view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  apptest::AnswerNewScore(0, 1, choose(3, "6/8"));
  Run(CEMFDoc::kInsertPartBelowCommand);
  ScoreBuffer* score = view->Document().Score();
  ASSERT_EQ(GetPartCount(score), 2);
  const ConstPartView part(Block(ConstScoreView(score).Part(1)));
  const ConstSystemView first(Block(ConstPageView(Block(part.Page(0))).System(0)));
  ASSERT_GE(first.StaffCount(), 1);
  const ConstStaffHeadView head(Block(first.Staff(0)));
  int key = 99, numerator = 0, denominator = 0;
  for (int at = 0; at + 8 <= head.Used() && head.Stream()[at + 4] >= 8; at += head.Stream()[at + 4]) {
    const uint8_t* record = head.Stream() + at;
    if (std::memcmp(record, "kysg", 4) == 0 && key == 99)
      key = ConstKeySigRecordView(record).Key();
    if (std::memcmp(record, "tmsg", 4) == 0 && numerator == 0) {
      numerator = ConstTimeSigRecordView(record).Numerator();
      denominator = ConstTimeSigRecordView(record).Denominator();
    }
  }
  EXPECT_EQ(key, -2);
  EXPECT_EQ(numerator, 3);
  EXPECT_EQ(denominator, 4);
}

// The opening signatures of every staff of the score, as the kinds of its
// clef, key and time records in stream order ("ckt" for clef, key, time),
// and whether they stand left to right in that order.
std::vector<std::string> OpeningOrders(ScoreBuffer* score, bool* leftToRight)
{
  std::vector<std::string> out;
  *leftToRight = true;
  const ConstScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    const ConstPartView part(Block(view.Part(p)));
    for (int g = 0; g < part.PageCount(); ++g) {
      const ConstPageView page(Block(part.Page(g)));
      for (int s = 0; s < page.SystemCount(); ++s) {
        const ConstSystemView system(Block(page.System(s)));
        for (int t = 0; t < system.StaffCount(); ++t) {
          const ConstStaffHeadView head(Block(system.Staff(t)));
          std::string order;
          int lastLeft = -32768;
          for (int at = 0; at + 8 <= head.Used() && head.Stream()[at + 4] >= 8; at += head.Stream()[at + 4]) {
            const uint8_t* record = head.Stream() + at;
            const char kind = std::memcmp(record, "clef", 4) == 0   ? 'c'
                              : std::memcmp(record, "kysg", 4) == 0 ? 'k'
                              : std::memcmp(record, "tmsg", 4) == 0 ? 't'
                                                                    : 0;
            if (!kind || order.size() >= 3)
              continue;
            order += kind;
            const int left = Rect16::Load(record + 8).left;
            *leftToRight = *leftToRight && left > lastLeft;
            lastLeft = left;
          }
          out.push_back(order);
        }
      }
    }
  }
  return out;
}

// A meter written again at a system's start by Unify Score, by adding a
// system or by inserting a part goes after the clef and the key.
TEST_F(SystemPartCommandsTest, UnifiedMetersFollowTheClefAndKey)
{
  apptest::AnswerNewScore(1, 1, [](CNewScoreDlg* dialog) {
    auto* keys = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_KEY));
    keys->setCurrentIndex(keys->findData(-2));
    auto* meters = qobject_cast<QComboBox*>(kv::ControlById(dialog, CNewScoreDlg::IDC_METER));
    meters->setCurrentIndex(meters->findText("3/4"));
  });
  Command(57600)->trigger();
  QApplication::processEvents();
  view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  bool inOrder = false;
  ASSERT_EQ(OpeningOrders(view->Document().Score(), &inOrder), (std::vector<std::string>(2, "ckt")));
  ASSERT_TRUE(inOrder);
  // The first system's staves open with clef, key and meter; the later
  // ones with clef and key.
  const auto expectOrders = [&](size_t firstSystemStaves) {
    const std::vector<std::string> orders = OpeningOrders(view->Document().Score(), &inOrder);
    ASSERT_GT(orders.size(), firstSystemStaves);
    for (size_t i = 0; i < orders.size(); ++i)
      EXPECT_EQ(orders[i], i < firstSystemStaves ? "ckt" : "ck") << i;
    EXPECT_TRUE(inOrder);
  };

  PutCursor(0, 0, 0);
  Run(CEMFDoc::kInsertSystemBelowCommand);
  expectOrders(2);

  apptest::AnswerNewScore(0, 2);
  Run(CEMFDoc::kInsertPartBelowCommand);
  // Two piano systems, then the new part's.
  const std::vector<std::string> orders = OpeningOrders(view->Document().Score(), &inOrder);
  ASSERT_EQ(orders.size(), 6u);
  EXPECT_EQ(orders, (std::vector<std::string>{"ckt", "ckt", "ck", "ck", "ckt", "ck"}));
  EXPECT_TRUE(inOrder);

  // Edit > Unify Score with its defaults.
  apptest::WhenModal<CUnifyScoreDlg>([](CUnifyScoreDlg* dialog) { dialog->accept(); });
  Run(CEMFDoc::kUnifySignaturesCommand);
  EXPECT_EQ(OpeningOrders(view->Document().Score(), &inOrder),
            (std::vector<std::string>{"ckt", "ckt", "ck", "ck", "ckt", "ck"}));
  EXPECT_TRUE(inOrder);
}

// A score of one instrument of its own and one staff type of height 120:
// the part the dialog makes brings its instrument and staff type into the
// score's tables, and its staves name them there.
TEST_F(SystemPartCommandsTest, InsertPartMergesTheDialogsInstrumentAndStaffTypeIntoTheScore)
{
  CEMFDoc* doc = NewPianoScore(1);
  ASSERT_NE(doc, nullptr);
  {
    ScopedCurrentScore current(doc->Header());
    InstrumentTable instruments(ScoreView(doc->Score()).Instruments());
    instruments.SetCount(1);
    WriteFixedText(instruments.Entry(0) + InstrumentTable::kName, InstrumentTable::kNameSize, "Kazoo");
    StaffTypeTable types(ScoreView(doc->Score()).StaffTypes());
    types.SetCount(1);
    types.SetEntry(0, 5, 120, 0);
  }
  int voice = -1, spacing = 0;
  apptest::AnswerNewScore(0, 1, [&](CNewScoreDlg* dialog) {
    voice = StaffList(dialog->m_staffList.data()).Entry(0).VoiceInstrument(0);
    spacing = dialog->m_nLineSpacing;
  });
  Run(CEMFDoc::kInsertPartBelowCommand);
  ScoreBuffer* score = doc->Score();
  ASSERT_EQ(GetPartCount(score), 2);
  ASSERT_GE(voice, 0);
  uint8_t defaults[InstrumentTable::kSize] = {};
  LoadDefaultInstrumentTable(defaults);
  const std::string wanted = InstrumentTable(defaults).Name(voice);

  const ConstScoreView view(score);
  InstrumentTable instruments(const_cast<uint8_t*>(ConstScoreView(score).Instruments()));
  StaffTypeTable types(const_cast<uint8_t*>(ConstScoreView(score).StaffTypes()));
  EXPECT_EQ(instruments.Name(0), "Kazoo");
  const ConstPartView part(Block(view.Part(1)));
  const ConstSystemView system(Block(ConstPageView(Block(part.Page(0))).System(0)));
  StaffList list(const_cast<uint8_t*>(system.StaffList()));
  ASSERT_GE(list.Count(), 1);
  const StaffListEntry entry = list.Entry(0);
  ASSERT_LT(entry.VoiceInstrument(0), instruments.Count());
  EXPECT_EQ(instruments.Name(entry.VoiceInstrument(0)), wanted);
  EXPECT_EQ(types.Height(entry.StaffType()), spacing);
  const Rect16 staff = ConstStaffHeadView(Block(system.Staff(0))).Rect();
  EXPECT_EQ(staff.bottom - staff.top, spacing + 1);
  // The piano part keeps its own type.
  const ConstSystemView piano(
      Block(ConstPageView(Block(ConstPartView(Block(view.Part(0))).Page(0))).System(0)));
  EXPECT_EQ(types.Height(StaffList(const_cast<uint8_t*>(piano.StaffList())).Entry(0).StaffType()), 120);
}

// A piano score's two staves are one grand staff. Its lower staff left out
// of a system leaves the upper one there a grand staff and barline group
// of its own (first and last); the part's list keeps the pair, and the
// staff put back below joins it again.
TEST_F(SystemPartCommandsTest, StaffRemovalAndInsertionKeepTheBracketGroupsClosed)
{
  CEMFDoc* doc = NewPianoScore(1);
  ASSERT_NE(doc, nullptr);
  auto fields = [&](const uint8_t* bytes, int shift) {
    std::vector<int> out;
    StaffList list(const_cast<uint8_t*>(bytes));
    for (int i = 0; i < list.Count(); ++i) out.push_back((list.Entry(i).Joins() >> shift) & 7);
    return out;
  };
  auto systemList = [&] { return ConstSystemView(SystemBlock(0, 0)).StaffList(); };
  auto partList = [&] { return ConstPartView(Block(ConstScoreView(doc->Score()).Part(0))).StaffTable(); };
  ASSERT_EQ(fields(systemList(), 8), (std::vector<int>{3, 5}));

  {
    ScopedCurrentScore current(doc->Header());
    ASSERT_TRUE(GoToPosition(doc->Score(), 0, 0, 0, 0, 1, 0, false));
  }
  Run(CEMFDoc::kRemoveStaffCommand);
  ASSERT_EQ(ConstSystemView(SystemBlock(0, 0)).StaffCount(), 1);
  EXPECT_EQ(fields(systemList(), 8), (std::vector<int>{7}));
  EXPECT_EQ(fields(systemList(), 0), (std::vector<int>{7}));
  EXPECT_EQ(fields(partList(), 8), (std::vector<int>{3, 5}));

  // The hidden staff shown again below: the pair is whole again.
  PutCursor(0, 0, 0);
  Run(CEMFDoc::kInsertStaffBelowCommand);
  ASSERT_EQ(ConstSystemView(SystemBlock(0, 0)).StaffCount(), 2);
  EXPECT_EQ(fields(systemList(), 8), (std::vector<int>{3, 5}));

  Run(CEMFView::kUndoCommand);
  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(fields(systemList(), 8), (std::vector<int>{3, 5}));
}

TEST_F(SystemPartCommandsTest, BracketingJoinsThePartsStavesInEverySystemAsOneUndoStep)
{
  CEMFDoc* doc = NewPianoScore(2);
  ASSERT_NE(doc, nullptr);
  // A new piano score is a grand staff.
  ASSERT_TRUE(Command(CEMFDoc::kBracketGrandStaff)->isChecked());
  auto systemWords = [this](int system) {
    StaffList list(const_cast<uint8_t*>(ConstSystemView(SystemBlock(0, system)).StaffList()));
    return std::vector<uint16_t>{uint16_t(list.Entry(0).Joins() & 0x0777), uint16_t(list.Entry(1).Joins() & 0x0777)};
  };
  const std::vector<uint16_t> before = systemWords(1);
  ASSERT_EQ(before[0] & 0x0700, 0x0300);

  Run(CEMFDoc::kBracketBrace);
  EXPECT_TRUE(Command(CEMFDoc::kBracketBrace)->isChecked());
  for (int s = 0; s < 2; ++s) EXPECT_EQ(systemWords(s), (std::vector<uint16_t>{0x0030, 0x0050})) << s;
  view->SetZoomIndex(5);
  QApplication::processEvents();
  view->grab().save(QString("%1/bracketing-brace.png").arg(KV_BUILD_DIR));

  Run(CEMFDoc::kBracketNone);
  EXPECT_EQ(systemWords(1), (std::vector<uint16_t>{0, 0}));
  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(systemWords(1), (std::vector<uint16_t>{0x0030, 0x0050}));
}

using apptest::NoticeCatcher;

// Edit > System > Insert and Remove tell, until told not to, that the
// tempo picture behind the staves is not redrawn by them; other graph
// displays need no notice.
TEST_F(SystemPartCommandsTest, SystemCommandsShowTheTempoGraphNoticeUntilItIsTicked)
{
  ASSERT_NE(NewPianoScore(3), nullptr);
  uint8_t& graphs = app::Settings().VAVViewSettings[app::vav_view::kControllerModes];
  app::AppSettings().SetFlag(app::app_flags::kWarnTempoGraph, true);
  const std::string_view titleText = kv::LoadString(57344);
  const QString title = QString::fromUtf8(titleText.data(), qsizetype(titleText.size()));
  ASSERT_FALSE(title.isEmpty());

  struct Case {
    uint8_t graphs;
    int command;
    bool tick;
    size_t notices;
    bool warnAfter;
  };
  const Case cases[] = {
      {0x11, CEMFDoc::kInsertSystemBelowCommand, true, 0, true},   // velocity behind the staves
      {0x23, CEMFDoc::kInsertSystemAboveCommand, true, 0, true},   // tempo as a line view
      {0x20, CEMFDoc::kRemoveSystemCommand, true, 0, true},        // tempo not shown
      {0x21, CEMFDoc::kInsertSystemBelowCommand, false, 1, true},  // shown, box left unticked
      {0x21, CEMFDoc::kRemoveSystemCommand, true, 1, false},       // shown, box ticked
      {0x21, CEMFDoc::kInsertSystemAboveCommand, true, 0, false},  // not again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.graphs) << std::dec << " " << c.command);
    graphs = c.graphs;
    {
      ScopedCurrentScore current(view->Document().Header());
      GoToPosition(view->Document().Score(), 0, 0, 0, 0, 0, 0, false);
    }
    NoticeCatcher catcher(c.tick);
    Run(c.command);
    ASSERT_EQ(catcher.shown.size(), c.notices);
    if (c.notices) {
      EXPECT_EQ(catcher.shown[0].caption, title);
      EXPECT_TRUE(catcher.shown[0].text.startsWith("Graphical controller of tempo"))
          << catcher.shown[0].text.toStdString();
      EXPECT_TRUE(catcher.shown[0].startedTicked);
    }
    EXPECT_EQ(app::AppSettings().Flag(app::app_flags::kWarnTempoGraph), c.warnAfter);
  }
}

// The tempo list dump is reached by its command id alone and shows the
// list (empty for a new score) in a message box.
TEST_F(SystemPartCommandsTest, TempoListDumpIsShownByItsCommandOnly)
{
  kv::QtQuestions boxes;  // the message boxes main installs
  kv::ScopedQuestions realBoxes(boxes);
  ASSERT_NE(NewPianoScore(2), nullptr);
  EXPECT_EQ(Command(32993), nullptr) << "no menu entry";
  QString shownTitle;
  bool shown = false;
  apptest::WhenModal<QMessageBox>([&](QMessageBox* box) {
    shown = true;
    shownTitle = box->windowTitle();
    box->accept();
  });
  EXPECT_TRUE(scoreApp->Router().Route(32993));
  QApplication::processEvents();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(shownTitle.isEmpty());
}

// Page Setup with a wider left margin and the symbols rearranged moves the
// systems in to the new margin; the first system keeps the room of its part
// names (its indent) from there, so the full names still show.
TEST_F(SystemPartCommandsTest, RearrangedMarginsKeepTheFirstSystemsIndentForThePartNames)
{
  CEMFDoc* doc = NewPianoScore(3);
  ASSERT_NE(doc, nullptr);
  Run(32943);  // part names shown
  struct Placed {
    int system, staff, indent;
  };
  const auto placed = [&](int system) {
    const ConstSystemView s(SystemBlock(0, system));
    return Placed{s.Frame().left, ConstStaffHeadView(Block(s.Staff(0))).Rect().left,
                  StaffList(const_cast<uint8_t*>(s.StaffList())).LeftIndent()};
  };
  const auto margin = [&] {
    ScopedCurrentScore current(doc->Header());
    return int(LevelDescriptor(GetEffectiveDescriptor(doc->Score(), 0)).Word(LevelDescriptor::kLeftMargin));
  };
  const int indent = placed(0).indent;
  ASSERT_GT(indent, 100);
  ASSERT_EQ(placed(0).system, margin() + indent);

  apptest::WhenModal<CPageSetupDlg>([](CPageSetupDlg* dialog) {
    auto* field = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CPageSetupDlg::IDC_LEFT));
    ASSERT_NE(field, nullptr);
    field->setText(QString::number(field->text().toDouble() + 0.5, 'f', 2));
    apptest::WhenModal<CVerifyPageWidthDlg>([](CVerifyPageWidthDlg* verify) {
      qobject_cast<QComboBox*>(kv::ControlById(verify, CVerifyPageWidthDlg::IDC_ACTION))->setCurrentIndex(1);
      verify->accept();
    });
    dialog->accept();
  });
  Run(CEMFDoc::kPageSetupCommand);
  const int left = margin();
  for (int system = 0; system < 3; ++system) {
    SCOPED_TRACE(system);
    const Placed now = placed(system);
    EXPECT_EQ(now.system, left + now.indent);
    EXPECT_EQ(now.staff, now.system);
  }
  EXPECT_EQ(placed(0).indent, indent);
}

}  // namespace
