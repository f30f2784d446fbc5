// Editing in a score window: the palette chooses the tool and the mode, a
// click on a staff places the tool's symbol as one undo step and the window
// shows it; Edit > Undo and Redo step it back and forth; Delete Any erases.
#include <gtest/gtest.h>
#include <QLineEdit>

#include <QToolBar>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QStatusBar>
#include <QTimer>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "app/app_editor_services.h"
#include "app/main_frame.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "dialogs/guch_label_controls.h"
#include "dialogs/guitar_chord_dlg.h"
#include "dialogs/tempo_dlg.h"
#include "editor/store_undo_log.h"
#include "editor/swap_files.h"
#include "editor/vav_writer.h"
#include "notation/barlines.h"
#include "notation/point_edit_layout.h"
#include "notation/signatures.h"
#include "platform/core/block_table.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/dialog_exchange.h"
#include "score/cursors.h"
#include "score/guitar_chord_record.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/system_view.h"
#include "support/demo_scores.h"
#include "tests/app/choose_tool.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"
#include "tests/editor/undo_fixture.h"

namespace {

class ScoreEditingTest : public apptest::ScoreWindowFixture {
 protected:
  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  CEMFView* OpenGrandStaff()
  {
    kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
    const auto path = scratch / "edit.vav";
    if (!WriteVavFile(path.string(), source.Score()))
      return nullptr;
    CEMFView* view = Open(path);
    if (view)
      view->SetZoomIndex(9);  // 100 %
    return view;
  }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  // Chord records ("vrte") of every staff of the first page.
  static int Chords(CEMFView& view) { return Records(view, "vrte"); }

  // Records of a tag in every staff of the first page.
  static int Records(CEMFView& view, const char* tag)
  {
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    int count = 0;
    for (int system = 0; GoToPosition(score, 3, 0, 0, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, 3, 0, 0, system, staff, 0, false); ++staff) {
        const StaffRecords r = StaffRecords::OfRow(score, 3);
        for (int off = 0; r && off >= 0; off = r.Next(off))
          count += std::memcmp(r.At(off), tag, 4) == 0;
      }
    return count;
  }

  static QPoint Show(CEMFView& view, int x, int y) { return ShowPagePoint(view, x, y); }

  // Chooses the Guitar Chord tool in Insert mode and gives the first
  // staff's rectangle (and its system's).
  bool ChooseGuitarChordTool(CEMFView& view, RECT& staff, RECT* system = nullptr)
  {
    QAction* tool = kv::FindCommandAction(frame->Bar(CMainFrame::kGuitarChordsPalette)->actions(), 16531);
    if (!tool)
      return false;
    Route(32834);  // Insert
    tool->trigger();
    QApplication::processEvents();
    ScopedCurrentScore current(view.Document().Header());
    CScoreEditor* editor = view.Document().Editor();
    return GoToPosition(view.Document().Score(), 0, 0, 0, 0, 0, 0, false) && editor->GetStaffRect(0, &staff) &&
           (!system || editor->GetSystemRect(0, system));
  }

  // Runs act on the next modal window once it is open (a dialog the next
  // event opens); a window that does not come in five seconds fails.
  static void WhenModal(std::function<void(QWidget*)> act, int tries = 500)
  {
    QTimer::singleShot(10, [act = std::move(act), tries] {
      if (QWidget* modal = QApplication::activeModalWidget())
        act(modal);
      else if (tries > 0)
        WhenModal(act, tries - 1);
      else
        ADD_FAILURE() << "no modal window opened";
    });
  }

  // The first record of a tag on the first page, zeros when there is none.
  static std::array<uint8_t, 72> FirstRecord(CEMFView& view, const char* tag)
  {
    std::array<uint8_t, 72> bytes{};
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    for (int system = 0; GoToPosition(score, 3, 0, 0, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, 3, 0, 0, system, staff, 0, false); ++staff) {
        const StaffRecords r = StaffRecords::OfRow(score, 3);
        for (int off = 0; r && off >= 0; off = r.Next(off))
          if (std::memcmp(r.At(off), tag, 4) == 0) {
            std::memcpy(bytes.data(), r.At(off), std::min<size_t>(r.At(off)[4], bytes.size()));
            return bytes;
          }
      }
    return bytes;
  }

  // Dark pixels within r of the picture.
  static int Dark(const QImage& picture, const QRect& r)
  {
    int dark = 0;
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), picture.height() - 1); ++y)
      for (int x = std::max(r.left(), 0); x <= std::min(r.right(), picture.width() - 1); ++x)
        dark += qGray(picture.pixel(x, y)) < 128;
    return dark;
  }

  apptest::EditingServices editing;
};

// The empty third measure of the lower staff of the first system (page
// units): its middle line.
constexpr int kEmptyX = 1940, kMiddleLineY = 730;
// Just right of the second barline: the third measure opens there on both
// staves (a key or meter between the upper staff's notes is refused).
constexpr int kThirdMeasureX = 1735;

TEST_F(ScoreEditingTest, AClickWithTheQuarterNoteToolAddsAChordThatUndoTakesBack)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  Route(32834);  // Insert
  apptest::ChooseTool(16403);  // Note 1/4
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16403);
  EXPECT_TRUE(Command(32834)->isChecked());

  // The click makes its staff the active one: the staff it left stays the
  // same shade before and after.
  app::Settings().VAVViewSettings[app::vav_view::kDisplayFlags] &= uint8_t(~0x40);
  const int before = Chords(*view);
  const QPoint at = Show(*view, kEmptyX, kMiddleLineY);
  const QRect around(at.x() - 30, at.y() - 80, 60, 160);
  const QImage empty = view->viewport()->grab().toImage();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  EXPECT_EQ(Chords(*view), before + 1);
  const QImage placed = view->viewport()->grab().toImage();
  placed.save(QString("%1/score-editing-note.png").arg(KV_BUILD_DIR));

  // A head and its stem appeared at the click.
  EXPECT_GT(Dark(placed, around), Dark(empty, around) + 150);

  ASSERT_TRUE(Command(CEMFView::kUndoCommand)->isEnabled());
  Command(CEMFView::kUndoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Chords(*view), before);
  EXPECT_EQ(Dark(view->viewport()->grab().toImage(), around), Dark(empty, around));
  ASSERT_TRUE(Command(CEMFView::kRedoCommand)->isEnabled());
  Command(CEMFView::kRedoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Chords(*view), before + 1);
  // Alt+Backspace undoes as Ctrl+Z does.
  QAction* undo = Command(CEMFView::kUndoCommand);
  EXPECT_TRUE(undo->shortcuts().contains(QKeySequence(Qt::ALT | Qt::Key_Backspace)));
  QTest::keyClick(view, Qt::Key_Backspace, Qt::AltModifier);
  QApplication::processEvents();
  EXPECT_EQ(Chords(*view), before);
}

// A score window opened with no tool chosen takes Note 1/4: the first
// click on a staff of a new score places a quarter note. A tool chosen
// before stays the tool of the next window.
TEST_F(ScoreEditingTest, TheFirstClickInANewScoreWindowPlacesAQuarterNote)
{
  ASSERT_EQ(ToolPalette().GetCurrentTool(), 0);
  apptest::AnswerNewPianoScore();
  Command(57600)->trigger();  // File > New
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  view->SetZoomIndex(9);  // 100 %
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16403);

  // The upper staff's middle line, right of the clef and meter.
  const auto block = [](kv::BlockId id) { return kv::BlockTable::Global().Data(id); };
  const ConstPartView part(block(ConstScoreView(view->Document().Score()).Part(0)));
  const ConstSystemView system(block(ConstPageView(block(part.Page(0))).System(0)));
  const Rect16 staff = ConstStaffHeadView(block(system.Staff(0))).Rect();
  ASSERT_EQ(Chords(*view), 0);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    Show(*view, staff.left + (staff.right - staff.left) * 3 / 5, (staff.top + staff.bottom) / 2));
  QApplication::processEvents();
  EXPECT_EQ(Chords(*view), 1);
  EXPECT_EQ(FirstRecord(*view, "stem")[16], 4) << "a quarter";

  Route(16404);  // Note 1/8
  apptest::AnswerNewPianoScore();
  Command(57600)->trigger();
  QApplication::processEvents();
  ASSERT_NE(scoreApp->GetActiveView(), static_cast<kv::View*>(view));
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16404);
}

// A barline column inserted in the first system numbers the second one's
// measures on; Undo and Redo bring back the numbers of their own time.
TEST_F(ScoreEditingTest, UndoAndRedoOfABarlineRenumberTheLaterSystems)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  auto secondSystemNumbers = [&] {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    std::vector<int> numbers;
    if (!GoToPosition(score, 3, 0, 0, 1, 0, 0, false))
      return numbers;
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    for (int off = 0; r && off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), "barl", 4) == 0)
        numbers.push_back(ConstBarlineRecordView(r.At(off)).MeasureNumber());
    return numbers;
  };
  ASSERT_FALSE(secondSystemNumbers().empty());
  Route(32834);  // Insert
  Route(16456);  // single barline
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX, kMiddleLineY));
  QApplication::processEvents();
  const std::vector<int> shifted = secondSystemNumbers();
  ASSERT_FALSE(shifted.empty());
  ASSERT_GT(shifted.front(), 1);

  Command(CEMFView::kUndoCommand)->trigger();
  QApplication::processEvents();
  // One measure fewer before the second system: each number one lower.
  std::vector<int> undone = secondSystemNumbers();
  ASSERT_EQ(undone.size(), shifted.size());
  for (size_t i = 0; i < undone.size(); ++i) {
    EXPECT_EQ(std::abs(undone[i]), std::abs(shifted[i]) - 1) << i;
    EXPECT_EQ(undone[i] < 0, shifted[i] < 0) << i;
  }
  Command(CEMFView::kRedoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(secondSystemNumbers(), shifted);
}

// The symbol palettes reach their tools: a button of the Dynamics palette
// chosen, a click on a staff places the mark.
TEST_F(ScoreEditingTest, ADynamicsPaletteButtonPlacesItsMarkWhereClicked)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  QToolBar* palette = frame->Bar(CMainFrame::kDynamicsPalette);
  ASSERT_NE(palette, nullptr);
  QAction* forte = kv::FindCommandAction(palette->actions(), 16513);
  ASSERT_NE(forte, nullptr);
  Route(32834);  // Insert
  forte->trigger();
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16513);
  const int before = Records(*view, "dyns");
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX, kMiddleLineY + 60));
  QApplication::processEvents();
  EXPECT_EQ(Records(*view, "dyns"), before + 1);
}

TEST_F(ScoreEditingTest, PaletteModesAndModifiers)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  // Symbol tools take each other off; modifiers stay beside them.
  Route(16404);
  Route(16410);  // Right Beam
  Route(16432);  // Dot
  Route(16425);  // Rest 1/4 replaces Note 1/8
  CToolPalette& palette = ToolPalette();
  EXPECT_EQ(palette.GetCurrentTool(), 16425);
  EXPECT_FALSE(palette.Flags(16404) & CToolPalette::kSelected);
  EXPECT_TRUE(palette.Flags(16410) & CToolPalette::kSelected);
  Route(16412);  // Left Beam replaces Right Beam
  EXPECT_FALSE(palette.Flags(16410) & CToolPalette::kSelected);
  Route(16412);  // and a second press takes it off
  EXPECT_FALSE(palette.Flags(16412) & CToolPalette::kSelected);

  Route(32835);
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kChangeMode);
  EXPECT_TRUE(Command(32835)->isChecked());
  EXPECT_FALSE(Command(32834)->isChecked());
  Route(32836);
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kDeleteByGroupMode);
  Route(32878);  // X: the other Delete mode
  EXPECT_EQ(palette.ModeWord() & CToolPalette::kModeMask, CToolPalette::kDeleteAnyMode);
}

TEST_F(ScoreEditingTest, BeamedEighthsAlternateTheBeamToolAndDeleteAnyErases)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  Route(16404);  // Note 1/8
  Route(16412);  // Left Beam
  Route(16410);  // Right Beam
  const int before = Chords(*view), heads = Records(*view, "beam"), conts = Records(*view, "bea~");
  const QPoint middle = Show(*view, kEmptyX, kMiddleLineY);
  // Between the two heads, below the middle line: where the beam of two
  // down stems lies.
  const QRect between(middle.x() - 30, middle.y() + 10, 60, 90);
  const int emptyDark = Dark(view->viewport()->grab().toImage(), between);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX - 60, kMiddleLineY));
  EXPECT_TRUE(ToolPalette().Flags(16412) & CToolPalette::kSelected);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX + 60, kMiddleLineY));
  EXPECT_TRUE(ToolPalette().Flags(16410) & CToolPalette::kSelected);
  EXPECT_EQ(Chords(*view), before + 2);
  // One group: a head on the first stem, a continuation on the second.
  EXPECT_EQ(Records(*view, "beam"), heads + 1);
  EXPECT_EQ(Records(*view, "bea~"), conts + 1);
  const QImage beamed = view->viewport()->grab().toImage();
  beamed.save(QString("%1/score-editing-beam.png").arg(KV_BUILD_DIR));
  // The beam runs across the gap: a level of several pixel rows, 60 wide.
  EXPECT_GT(Dark(beamed, between), emptyDark + 4 * 60);

  Route(32854);  // Delete Any
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX + 60, kMiddleLineY));
  EXPECT_EQ(Chords(*view), before + 1);
  // Off the staves nothing happens.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX, 20));
  EXPECT_EQ(Chords(*view), before + 1);
}

}  // namespace

namespace {

// The Guitar Chords palette: a click above a staff opens the Guitar Chord
// dialog; G7 with its first library diagram goes into the score, its label
// and grid drawn in the box above the staff.
TEST_F(ScoreEditingTest, AGuitarChordChosenInTheDialogIsDrawnAboveTheStaff)
{
  setenv("XDG_DATA_HOME", scratch.Path().c_str(), 1);  // no user library: the built-in one
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  QToolBar* palette = frame->Bar(CMainFrame::kGuitarChordsPalette);
  ASSERT_NE(palette, nullptr);
  QAction* tool = kv::FindCommandAction(palette->actions(), 16531);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->toolTip(), "Guitar chord");
  Route(32834);  // Insert
  tool->trigger();
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), 16531);

  // The click makes the lower staff the active one: the upper staff's
  // marks keep their shade.
  app::Settings().VAVViewSettings[app::vav_view::kDisplayFlags] &= uint8_t(~0x40);
  const int before = Records(*view, "guch");
  // The lower staff's top line is at 690, its line space 20.
  constexpr int kTopLine = 690, kSpace = 20;
  const QPoint at = Show(*view, kEmptyX, kTopLine - 2 * kSpace);
  const QImage empty = view->viewport()->grab().toImage();
  bool opened = false;
  std::array<uint8_t, guitar_chord::kSize> chosen{};
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<CGuitarChordDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    opened = true;
    qobject_cast<QComboBox*>(kv::ControlById(dialog, CGuchLabelControls::IDC_ROOT))->setCurrentIndex(4);  // G
    qobject_cast<QComboBox*>(kv::ControlById(dialog, CGuchLabelControls::IDC_EXTENSION))->setCurrentIndex(2);  // 7
    const int first = dialog->Library().FindLabel(dialog->Chord().data(), 0);
    ASSERT_GE(first, 0);
    EXPECT_EQ(dialog->CurrentIndex(), first);
    std::memcpy(chosen.data(), dialog->Library().Entry(first), chosen.size());
    dialog->grab().save(QString("%1/guitar-chord-dialog.png").arg(KV_BUILD_DIR));
    dialog->accept();
  });
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  EXPECT_TRUE(opened);
  ASSERT_EQ(Records(*view, "guch"), before + 1);
  const std::array<uint8_t, 72> record = FirstRecord(*view, "guch");
  EXPECT_EQ(guitar_chord::ComposeLabel(record.data() + 16, 0), "G7");
  EXPECT_EQ(guitar_chord::CompareChords(record.data() + 16, chosen.data()), 0);
  // Seven spaces wide from three spaces left of the click, eight to one
  // space above the top line.
  const Rect16 box = Rect16::Load(record.data() + 8);
  EXPECT_EQ(box.right - box.left, 7 * kSpace);
  EXPECT_EQ(box.top, -8 * kSpace);
  EXPECT_EQ(box.bottom, -kSpace);

  const QImage placed = view->viewport()->grab().toImage();
  placed.save(QString("%1/score-editing-guitar-chord.png").arg(KV_BUILD_DIR));
  // The label in the box's top part, the grid below it.
  const QRect label(at.x() - 3 * kSpace, at.y() - 6 * kSpace, 7 * kSpace, 2 * kSpace);
  const QRect grid(at.x() - 3 * kSpace, at.y() - 4 * kSpace, 7 * kSpace, 5 * kSpace);
  EXPECT_GT(Dark(placed, label), Dark(empty, label) + 40);
  EXPECT_GT(Dark(placed, grid), Dark(empty, grid) + 150);

  Route(32854);  // Delete Any
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  EXPECT_EQ(Records(*view, "guch"), before);
  unsetenv("XDG_DATA_HOME");
}

// The page rectangle of the newest record of a tag on the lower staff of
// the first system, or nothing.
std::optional<QRect> RecordPlace(CEMFView& view, const char* tag)
{
  ScoreBuffer* score = view.Document().Score();
  ScopedCurrentScore current(view.Document().Header());
  if (!GoToPosition(score, 3, 0, 0, 0, 1, 0, false))
    return std::nullopt;
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  const Rect16 staff = r.StaffRect();
  std::optional<QRect> place;
  for (int off = 0; r && off >= 0; off = r.Next(off))
    if (std::memcmp(r.At(off), tag, 4) == 0) {
      const Rect16 box = Rect16::Load(r.At(off) + 8);
      place = QRect(QPoint(staff.left + box.left, staff.top + box.top),
                    QPoint(staff.left + box.right, staff.top + box.bottom));
    }
  return place;
}

// Every tool of the Text, Lines and Guitar Chords palettes inserts the
// record its tool tip names where it is clicked or dragged on the lower
// staff of the first system, and Delete Any on it takes it away. The Text
// and Lyric tools start typing in place: a text block ended with nothing
// typed is removed, and a click under no chord starts no syllable.
TEST_F(ScoreEditingTest, EveryToolOfTheNewPalettesInsertsWhatItsTipSaysAndDeleteAnyRemovesIt)
{
  setenv("XDG_DATA_HOME", scratch.Path().c_str(), 1);
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  struct Case {
    int tool;
    const char* tip;
    const char* tag;  // null: inserts nothing
    bool drag;
  };
  const Case cases[] = {
      {16529, "Text", nullptr, false},          {16530, "Lyric", nullptr, false},
      {16536, "Rehearsal 1", "fing", false},    {16537, "Rehearsal 2", "fing", false},
      {16538, "Rehearsal 3", "fing", false},    {16539, "Rehearsal 4", "fing", false},
      {16540, "Rehearsal 5", "fing", false},    {16541, "Rehearsal 6", "fing", false},
      {16542, "Rehearsal 7", "fing", false},    {16543, "Rehearsal 8", "fing", false},
      {16544, "Finger 9", "fing", false},       {16545, "Finger 10", "fing", false},
      {16528, "Tempo marking", "temk", false},  {16546, "Ottava alto", "all8", true},
      {16547, "Ottava basso", "all8", true},    {16526, "Ritenuto", "ritt", true},
      {16527, "Accelerando", "acct", true},     {16552, "decel.", "acct", true},
      {16506, "Crescendo", "cres", true},       {16507, "Decrescendo", "cres", true},
      {16534, "Pedal", "pedd", true},           {16535, "Pedal", "pedd", true},
      {16532, "Pedal", "pedl", false},          {16533, "Pedal", "pedl", false},
      {16549, "Bowing", "bowg", false},         {16550, "Bowing", "bowg", false},
      {16551, "Breath", "brth", false},         {16531, "Guitar chord", "guch", false},
  };
  std::set<int> covered;
  for (int id : {CMainFrame::kTextPalette, CMainFrame::kLinesPalette, CMainFrame::kGuitarChordsPalette})
    for (QAction* action : frame->Bar(id)->actions())
      if (kv::CommandIdOf(action) >= CToolPalette::kFirstTool &&
          kv::CommandIdOf(action) < CToolPalette::kFirstTool + CToolPalette::kToolCount)
        covered.insert(kv::CommandIdOf(action));
  // The rhythmic groups need notes under the drag: RhythmicGroupsGoOverTheNotesDragged.
  for (int tool = 16498; tool <= 16503; ++tool) covered.erase(tool);
  constexpr int kY = 730;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    covered.erase(c.tool);
    QAction* action = nullptr;
    for (int id : {CMainFrame::kTextPalette, CMainFrame::kLinesPalette, CMainFrame::kGuitarChordsPalette})
      if (!action)
        action = kv::FindCommandAction(frame->Bar(id)->actions(), c.tool);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->toolTip().toStdString(), c.tip);
    Route(32834);  // Insert
    if (!(ToolPalette().Flags(c.tool) & CToolPalette::kSelected))
      action->trigger();
    QApplication::processEvents();
    ASSERT_EQ(ToolPalette().GetCurrentTool(), c.tool);
    const char* counted = c.tag ? c.tag : "text";
    const int before = Records(*view, counted);
    const QPoint from = Show(*view, kEmptyX - 100, kY);
    if (c.tool == 16531 || c.tool == 16528)
      WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
    // A line mark spans the notes its band takes: the staff's last chord.
    const bool spansNotes =
        c.tag && std::string_view("all8 ritt acct cres").find(c.tag) != std::string_view::npos;
    if (spansNotes) {
      const std::optional<QRect> chord = RecordPlace(*view, "vrte");
      ASSERT_TRUE(chord);
      const QPoint start = Show(*view, chord->left() - 30, chord->top() - 30);
      const QPoint end = start + QPoint(chord->width() + 60, chord->height() + 60);
      QTest::mousePress(view->viewport(), Qt::LeftButton, {}, start);
      QTest::mouseMove(view->viewport(), (start + end) / 2);
      QTest::mouseMove(view->viewport(), end);
      QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
    } else if (c.drag) {
      QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
      QTest::mouseMove(view->viewport(), from + QPoint(100, 10));
      QTest::mouseMove(view->viewport(), from + QPoint(200, 20));
      QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from + QPoint(200, 20));
    } else {
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, from);
    }
    QApplication::processEvents();
    if (c.tool == 16529) {
      QTest::keyClick(view, Qt::Key_Escape);
      QApplication::processEvents();
    }
    if (!c.tag) {
      EXPECT_EQ(Records(*view, counted), before);
      continue;
    }
    ASSERT_EQ(Records(*view, counted), before + 1);
    const std::optional<QRect> place = RecordPlace(*view, c.tag);
    ASSERT_TRUE(place);
    // The part of the record nearest the staff, so that the click reaches it.
    const int y = std::clamp(kY, place->top() + 1, place->bottom() - 1);
    Route(32854);  // Delete Any
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, place->left() + 2, y));
    QApplication::processEvents();
    EXPECT_EQ(Records(*view, counted), before);
  }
  EXPECT_TRUE(covered.empty()) << "buttons without a case: " << covered.size();
  unsetenv("XDG_DATA_HOME");
}

// A chord symbol goes above the staff: the guitar chord tool opens its
// dialog on a click a staff's height over the top line, above the system's
// frame, and puts the chord on that staff above its lines.
TEST_F(ScoreEditingTest, TheGuitarChordToolTakesAClickAboveTheSystem)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  ScoreBuffer* score = view->Document().Score();
  RECT staff{}, system{};
  ASSERT_TRUE(ChooseGuitarChordTool(*view, staff, &system));
  const int above = staff.top - (staff.bottom - staff.top);
  ASSERT_LT(above, system.top);
  const int before = Records(*view, "guch");
  bool opened = false;
  WhenModal([&opened](QWidget* dialog) {
    opened = true;
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX - 100, above));
  QApplication::processEvents();
  EXPECT_TRUE(opened);
  ASSERT_EQ(Records(*view, "guch"), before + 1);
  ScopedCurrentScore current(view->Document().Header());
  ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false));
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  int bottom = INT_MAX;
  for (int off = 0; r && off >= 0; off = r.Next(off))
    if (std::memcmp(r.At(off), "guch", 4) == 0)
      bottom = r.StaffRect().top + Rect16::Load(r.At(off) + 8).bottom;
  EXPECT_LT(bottom, staff.top);
}

// A Guitar Chord click beside the page, or beside the staff's ends, has no
// place for a symbol: no dialog opens, and the status bar says why.
TEST_F(ScoreEditingTest, TheGuitarChordToolRefusesAClickBesideThePageOrTheStaff)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  RECT staff{};
  ASSERT_TRUE(ChooseGuitarChordTool(*view, staff));
  const int before = Records(*view, "guch");
  const int above = staff.top - 40;
  for (const int x : {-60, int(staff.left) / 2}) {
    SCOPED_TRACE(x);
    frame->statusBar()->clearMessage();
    const QPoint at = Show(*view, x, above);
    ASSERT_GT(at.x(), 0);
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&opened] {
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        opened = true;
        modal->accept();
      }
    });
    watch.start(5);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::qWait(50);
    watch.stop();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(frame->statusBar()->currentMessage().isEmpty());
    EXPECT_EQ(Records(*view, "guch"), before);
  }
}

// The tempo-marking tool asks the Tempo dialog for the mark, starting from
// the score's tempo; in Change mode a click on a mark opens the dialog on
// it and OK writes the new values back.
TEST_F(ScoreEditingTest, TheTempoToolInsertsAndChangesMarksThroughTheTempoDialog)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  {
    ScopedCurrentScore current(view->Document().Header());
    ScoreView(view->Document().Score()).SetTempo(96);
  }
  QAction* tool = kv::FindCommandAction(frame->Bar(CMainFrame::kTextPalette)->actions(), 16528);
  if (!tool)
    tool = kv::FindCommandAction(frame->Bar(CMainFrame::kLinesPalette)->actions(), 16528);
  ASSERT_NE(tool, nullptr);
  Route(32834);  // Insert
  tool->trigger();
  QApplication::processEvents();
  const int before = Records(*view, "temk");
  constexpr int kY = 730;
  QString shown;
  bool boxEnabled = true;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<CTempoDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    shown = static_cast<QLineEdit*>(kv::ControlById(dialog, CTempoDlg::IDC_TEMPO))->text();
    boxEnabled = kv::ControlById(dialog, CTempoDlg::IDC_VISIBLE)->isEnabled();
    static_cast<QComboBox*>(kv::ControlById(dialog, CTempoDlg::IDC_BEAT))->setCurrentIndex(3);  // half: 48
    dialog->accept();
  });
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX - 100, kY));
  QApplication::processEvents();
  EXPECT_EQ(shown, "96");
  EXPECT_FALSE(boxEnabled);
  ASSERT_EQ(Records(*view, "temk"), before + 1);
  std::array<uint8_t, 72> mark = FirstRecord(*view, "temk");
  EXPECT_EQ(ConstTempoMarkRecordView(mark.data()).BeatWord(), 3);
  EXPECT_EQ(ConstTempoMarkRecordView(mark.data()).Bpm(), 48);

  // Change: a click on the mark opens the dialog on its own values.
  const std::optional<QRect> place = RecordPlace(*view, "temk");
  ASSERT_TRUE(place);
  const QPoint onMark = Show(*view, place->left() + 2, std::clamp(kY, place->top() + 1, place->bottom() - 1));
  shown.clear();
  Route(32835);  // Change
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<CTempoDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    shown = static_cast<QLineEdit*>(kv::ControlById(dialog, CTempoDlg::IDC_TEMPO))->text();
    static_cast<QLineEdit*>(kv::ControlById(dialog, CTempoDlg::IDC_TEMPO))->setText("60");
    dialog->accept();
  });
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onMark);
  QApplication::processEvents();
  EXPECT_EQ(shown, "48");
  EXPECT_EQ(Records(*view, "temk"), before + 1);
  mark = FirstRecord(*view, "temk");
  EXPECT_EQ(ConstTempoMarkRecordView(mark.data()).BeatWord(), 3);
  EXPECT_EQ(ConstTempoMarkRecordView(mark.data()).Bpm(), 60);
  // The edit cursor stands on the changed mark.
  ScopedCurrentScore current(view->Document().Header());
  ScoreBuffer* score = view->Document().Score();
  ScoreCursorView cursor = CursorOf(score, 0);
  const int at = cursor.Position(cursor.Index(kLevelStaff)).Record();
  const StaffRecords records = StaffRecords::OfRow(score, 0);
  ASSERT_TRUE(records && at >= 0);
  EXPECT_EQ(std::memcmp(records.At(at), "temk", 4), 0);
}

// Selecting the time signature tool asks for its numbers: a number out of
// range is refused, Cancel keeps the old numbers, OK gives the signature
// the next click inserts.
TEST_F(ScoreEditingTest, TheTimeSignatureToolInsertsTheNumbersItsDialogAsksFor)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  QAction* action = kv::FindCommandAction(frame->Bar(CMainFrame::kTimesPalette)->actions(),
                                          CToolPalette::kTimeSignatureTool);
  ASSERT_NE(action, nullptr);
  Route(32834);  // Insert
  auto type = [](QWidget* dialog, int id, const char* text) {
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
      if (kv::ControlIdOf(edit) == id)
        edit->setText(QString::fromLatin1(text));
  };

  bool refused = false;
  WhenModal([&](QWidget* dialog) {
    type(dialog, 1152, "3");
    type(dialog, 1153, "0");
    const size_t said = questions.shown.size();
    static_cast<QDialog*>(dialog)->accept();
    refused = dialog->isVisible() && questions.shown.size() == said + 1;
    static_cast<QDialog*>(dialog)->reject();
  });
  action->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(refused);
  EXPECT_EQ(ToolPalette().Parameter(CToolPalette::kTimeSignatureTool), 4);
  EXPECT_EQ(ToolPalette().SecondParameter(CToolPalette::kTimeSignatureTool), 4);

  action->trigger();  // off: nothing is asked
  QApplication::processEvents();
  QPixmap grabbed;
  WhenModal([&](QWidget* dialog) {
    type(dialog, 1152, "3");
    type(dialog, 1153, "8");
    grabbed = dialog->grab();
    static_cast<QDialog*>(dialog)->accept();
  });
  action->trigger();
  QApplication::processEvents();
  ASSERT_EQ(ToolPalette().GetCurrentTool(), CToolPalette::kTimeSignatureTool);
  EXPECT_EQ(ToolPalette().Parameter(CToolPalette::kTimeSignatureTool), 3);
  EXPECT_EQ(ToolPalette().SecondParameter(CToolPalette::kTimeSignatureTool), 8);
  grabbed.save(QString::fromStdString((std::filesystem::path(KV_BUILD_DIR) / "time-signature-dialog.png").string()));

  const int before = Records(*view, "tmsg");
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX, kMiddleLineY));
  QApplication::processEvents();
  EXPECT_EQ(Records(*view, "tmsg"), before);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kThirdMeasureX, kMiddleLineY));
  QApplication::processEvents();
  ASSERT_GT(Records(*view, "tmsg"), before);
  int threeEights = 0;
  ScoreBuffer* score = view->Document().Score();
  ScopedCurrentScore current(view->Document().Header());
  for (int staff = 0; GoToPosition(score, 3, 0, 0, 0, staff, 0, false); ++staff) {
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    for (int off = 0; r && off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), "tmsg", 4) == 0 && r.At(off)[signature::kTimeNumerator] == 3 &&
          r.At(off)[signature::kTimeDenominator] == 8)
        ++threeEights;
  }
  EXPECT_GE(threeEights, 1);
}

// Ctrl+click on a signature the palette has no button for takes its
// numbers into the custom tool: the next click inserts the same meter.
TEST_F(ScoreEditingTest, CtrlClickOnAFiveEightSignatureMakesTheNextInsertFiveEight)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  auto meters = [&](int numerator, int denominator) {
    int n = 0;
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    for (int staff = 0; GoToPosition(score, 3, 0, 0, 0, staff, 0, false); ++staff) {
      const StaffRecords r = StaffRecords::OfRow(score, 3);
      for (int off = 0; r && off >= 0; off = r.Next(off))
        n += std::memcmp(r.At(off), "tmsg", 4) == 0 && r.At(off)[signature::kTimeNumerator] == numerator &&
             r.At(off)[signature::kTimeDenominator] == denominator;
    }
    return n;
  };
  // A 5/8 before the third measure.
  Route(32834);  // Insert
  ToolPalette().SetParameter(CToolPalette::kTimeSignatureTool, 5);
  ToolPalette().SetSecondParameter(CToolPalette::kTimeSignatureTool, 8);
  WhenModal([](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); });
  Route(CToolPalette::kTimeSignatureTool);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kThirdMeasureX, kMiddleLineY));
  QApplication::processEvents();
  ASSERT_GE(meters(5, 8), 1);
  ToolPalette().ClearToolSelection();
  ToolPalette().SetParameter(CToolPalette::kTimeSignatureTool, 4);
  ToolPalette().SetSecondParameter(CToolPalette::kTimeSignatureTool, 4);

  // Ctrl+click on it: the dialog shows 5 and 8.
  QRect box;
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    const Rect16 staff = r.StaffRect();
    for (int off = 0; r && off >= 0; off = r.Next(off))
      if (std::memcmp(r.At(off), "tmsg", 4) == 0 && r.At(off)[signature::kTimeNumerator] == 5) {
        const Rect16 b = Rect16::Load(r.At(off) + 8);
        box = QRect(QPoint(staff.left + b.left, staff.top + b.top), QPoint(staff.left + b.right, staff.top + b.bottom));
      }
  }
  ASSERT_FALSE(box.isEmpty());
  QStringList shown;
  WhenModal([&](QWidget* dialog) {
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) shown << edit->text();
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, Show(*view, box.center().x(), box.center().y()));
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), CToolPalette::kTimeSignatureTool);
  shown.removeDuplicates();  // a spin box's own line edit is one of them
  shown.sort();
  EXPECT_EQ(shown, QStringList({"5", "8"}));

  // Taken away and inserted again with the picked tool: 5/8, no 4/4.
  const int fourFours = meters(4, 4);
  scoreApp->RunUpdatePass();
  Route(CEMFView::kUndoCommand);
  ASSERT_EQ(meters(5, 8), 0);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kThirdMeasureX, kMiddleLineY));
  QApplication::processEvents();
  EXPECT_GE(meters(5, 8), 1);
  EXPECT_EQ(meters(4, 4), fourFours);
}

// View > Palettes: every palette's command is enabled and shows its bar.
TEST_F(ScoreEditingTest, EveryPaletteCommandShowsItsBar)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  for (int id = CMainFrame::kClefsPalette; id <= CMainFrame::kGuitarChordsPalette; ++id) {
    QAction* action = Command(id);
    ASSERT_NE(action, nullptr) << id;
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    ASSERT_NE(frame->ControlBar(id), nullptr) << id;
  }
  frame->ControlBar(CMainFrame::kGuitarChordsPalette)->hide();
  Route(CMainFrame::kGuitarChordsPalette);
  EXPECT_TRUE(frame->ControlBar(CMainFrame::kGuitarChordsPalette)->isVisible());
}

// Every tool of the other eight palettes, clicked on the empty measure of
// the lower staff (marks of notes on a quarter note put there first).
std::vector<uint8_t> StaffBytes(CEMFView& view)
{
  ScoreBuffer* score = view.Document().Score();
  ScopedCurrentScore current(view.Document().Header());
  if (!GoToPosition(score, 3, 0, 0, 0, 1, 0, false))
    return {};
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  std::vector<uint8_t> bytes;
  for (int off = 0; r && off >= 0; off = r.Next(off))
    bytes.insert(bytes.end(), r.At(off), r.At(off) + r.At(off)[4]);
  return bytes;
}

// Every tool of the other eight palettes (the Text, Lines and Guitar Chords
// palettes have the test above): clicked on the empty measure of the lower
// staff, it inserts the records its tool tip names, or, for the marks of a
// note, changes the quarter note put there first; Delete Any at the click
// takes it away again.
TEST_F(ScoreEditingTest, EveryToolOfTheSymbolPalettesInsertsWhatItsTipSaysAndDeleteAnyRemovesIt)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  // Where the tool clicks and Delete Any then clicks: the empty measure
  // for both; the empty measure, then the place the record was laid out
  // (signatures move to the measure's start, a whole rest to its middle);
  // a drag over the measure, then the record's place; a quarter note put
  // there first, for both.
  enum Where { kEmpty, kAtRecord, kDragged, kOnNote };
  struct Case {
    int first, last;  // a run of tools with the same effect
    Where where;
    const char* tag;  // one record more of the tag on a staff; null: the note changes
    int count;        // records of the tag made (signatures and barlines on both staves)
  };
  const Case cases[] = {
      {16447, 16455, kEmpty, "clef", 1},  {16557, 16561, kAtRecord, "clef", 1},  {16482, 16491, kAtRecord, "kysg", 2}, {16493, 16496, kAtRecord, "kysg", 2},
      {16474, 16481, kAtRecord, "tmsg", 2}, {16497, 16497, kAtRecord, "tmsg", 2}, {16400, 16408, kEmpty, "vrte", 1},
      {16422, 16430, kAtRecord, "vrte", 1}, {16456, 16461, kEmpty, "barl", 2}, {16462, 16466, kEmpty, "repe", 1},
      {16467, 16467, kEmpty, "repe", 1},  {16470, 16473, kEmpty, "repe", 1}, {16508, 16515, kEmpty, "dyns", 1},
      {16554, 16555, kEmpty, "dyns", 1},  {16518, 16525, kEmpty, "temp", 1}, {16440, 16440, kAtRecord, "tril", 1},
      {16504, 16505, kDragged, "dyna", 1}, {16416, 16420, kOnNote, nullptr, 0}, {16432, 16433, kOnNote, nullptr, 0},
      {16434, 16435, kOnNote, nullptr, 0}, {16437, 16439, kOnNote, nullptr, 0}, {16441, 16446, kOnNote, nullptr, 0},
      {16548, 16548, kOnNote, nullptr, 0}, {16516, 16517, kOnNote, "dyns", 1},
  };
  // Tools that make nothing from one click on an empty measure, each with
  // the test that covers it: the beam, grace and parenthesis modifiers shape
  // the notes placed with them (BeamedEighthsAlternateTheBeamToolAndDeleteAnyErases,
  // PaletteModesAndModifiers); the tie, the slur and the cluster join notes
  // (the curve and cluster tests of editor/); the endings go on a barline
  // after their dialog, the multiple-measure rest fills an empty system and
  // the percussion clef only opens a staff (symbol_tools_test, note_tools_test);
  // three flats is the score's own key, which a click leaves as it is.
  const std::set<int> elsewhere = {16410, 16411, 16412, 16413, 16421, 16414, 16415, 16436, 16409,
                                   16468, 16469, 16431, 16553, 16492};
  auto tagCount = [&](const char* tag) { return Records(*view, tag); };
  auto click = [&](int x = kEmptyX) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, x, kMiddleLineY));
    QApplication::processEvents();
  };
  auto choose = [&](int tool) {
    QAction* action = nullptr;
    for (int id = CMainFrame::kClefsPalette; id <= CMainFrame::kDynamicsPalette && !action; ++id)
      action = kv::FindCommandAction(frame->Bar(id)->actions(), tool);
    if (!action)
      return action;
    Route(32834);  // Insert
    ToolPalette().ClearToolSelection();
    action->trigger();
    QApplication::processEvents();
    return action;
  };

  std::set<int> covered;
  for (int id = CMainFrame::kClefsPalette; id <= CMainFrame::kDynamicsPalette; ++id)
    for (QAction* action : frame->Bar(id)->actions())
      if (const int tool = kv::CommandIdOf(action); tool >= CToolPalette::kFirstTool && !elsewhere.count(tool))
        covered.insert(tool);
  const int chords = tagCount("vrte");
  // Choosing the custom time signature asks for its numbers; the answer ends
  // with this test, so no later test finds its boxes answered.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
      dialog->accept();
  });
  answer.start(10);
  for (const Case& c : cases)
    for (int tool = c.first; tool <= c.last; ++tool) {
      QAction* action = choose(tool);
      ASSERT_NE(action, nullptr) << tool;
      SCOPED_TRACE(action->toolTip().toStdString());
      covered.erase(tool);
      int steps = 0;
      if (c.where == kOnNote) {
        choose(16403);
        click();
        ++steps;
        ASSERT_EQ(tagCount("vrte"), chords + 1);
        choose(tool);
      }
      const std::vector<uint8_t> bytes = StaffBytes(*view);
      const int before = c.tag ? tagCount(c.tag) : 0;
      if (c.where == kDragged) {
        const QPoint from = Show(*view, kEmptyX - 100, kMiddleLineY);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view->viewport(), from + QPoint(100, 10));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, from + QPoint(200, 20));
        QApplication::processEvents();
      } else {
        // Key and time signature columns go where a measure opens on every staff.
        const bool column = c.tag && (std::string_view(c.tag) == "kysg" || std::string_view(c.tag) == "tmsg");
        click(column ? kThirdMeasureX : kEmptyX);
      }
      ++steps;
      if (c.tag)
        EXPECT_EQ(tagCount(c.tag), before + c.count);
      else
        EXPECT_NE(StaffBytes(*view), bytes);
      Route(32854);  // Delete Any
      if (c.where == kAtRecord || c.where == kDragged) {
        const std::optional<QRect> place = RecordPlace(*view, c.tag);
        ASSERT_TRUE(place);
        const int y = std::clamp(kMiddleLineY, place->top() + 1, place->bottom() - 1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, place->left() + 2, y));
        QApplication::processEvents();
      } else {
        click();
      }
      ++steps;
      if (c.where == kOnNote)
        EXPECT_EQ(tagCount("vrte"), chords);  // the note goes with its marks
      else
        EXPECT_EQ(tagCount(c.tag), before);
      for (; steps > 0; --steps) Route(CEMFView::kUndoCommand);
    }
  EXPECT_TRUE(covered.empty()) << "buttons without a case: " << ::testing::PrintToString(covered);
}

// The page rectangle of the first record of a tag on a staff of the first
// system.
std::optional<QRect> FirstPlaceOnStaff(CEMFView& view, int staff, const char* tag)
{
  ScoreBuffer* score = view.Document().Score();
  ScopedCurrentScore current(view.Document().Header());
  if (!GoToPosition(score, 3, 0, 0, 0, staff, 0, false))
    return std::nullopt;
  const StaffRecords r = StaffRecords::OfRow(score, 3);
  const Rect16 box16 = r.StaffRect();
  for (int off = 0; r && off >= 0; off = r.Next(off))
    if (std::memcmp(r.At(off), tag, 4) == 0) {
      const Rect16 box = Rect16::Load(r.At(off) + 8);
      return QRect(QPoint(box16.left + box.left, box16.top + box.top),
                   QPoint(box16.left + box.right, box16.top + box.bottom));
    }
  return std::nullopt;
}

// A key changed with the key tool on one staff of the grand staff (three
// flats to four sharps, wider): the other staff's meter moves with it, so
// the system's meters stay in one column.
TEST_F(ScoreEditingTest, AKeyChangedOnOneStaffKeepsTheSystemsMetersInOneColumn)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const std::optional<QRect> key = FirstPlaceOnStaff(*view, 0, "kysg");
  ASSERT_TRUE(key);
  ASSERT_EQ(FirstPlaceOnStaff(*view, 0, "tmsg")->left(), FirstPlaceOnStaff(*view, 1, "tmsg")->left());
  Route(32835);  // Change
  Route(16486);  // E Major: four sharps
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, key->center().x(), key->center().y()));
  QApplication::processEvents();
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    int off = 0;
    while (off >= 0 && std::memcmp(r.At(off), "kysg", 4) != 0) off = r.Next(off);
    ASSERT_GE(off, 0);
    EXPECT_EQ(r.At(off)[20], 16);  // sharps
    EXPECT_EQ(r.At(off)[21], 4);
  }
  const std::optional<QRect> upper = FirstPlaceOnStaff(*view, 0, "tmsg"), lower = FirstPlaceOnStaff(*view, 1, "tmsg");
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(upper->left(), lower->left());
  EXPECT_EQ(FirstPlaceOnStaff(*view, 0, "kysg")->left(), FirstPlaceOnStaff(*view, 1, "kysg")->left());
}

// The barline buttons of the Barlines palette, in their order: each shows
// the barline it inserts, and a click with it on a measure puts in that
// barline, with its repeat dots on the side its picture has them.
TEST_F(ScoreEditingTest, EachBarlineButtonInsertsTheBarlineItsLabelShows)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const struct {
    int tool;
    const char* label;
    const char* tip;
    int kind;
    bool leftDots, rightDots;
  } buttons[] = {
      {16456, "|", "Barline", 129, false, false},        {16457, "||", "Double Barline", 131, false, false},
      {16459, "|:", "Left Repeat", 136, false, true},    {16460, ":|", "Right Repeat", 137, true, false},
      {16461, ":|:", "Double Repeat", 140, true, true},  {16458, "|]", "Ending Barline", 132, false, false},
  };
  QToolBar* palette = frame->Bar(CMainFrame::kBarlinesPalette);
  ASSERT_NE(palette, nullptr);
  std::vector<int> order;
  for (QAction* action : palette->actions())
    if (const int id = kv::CommandIdOf(action); id >= 16456 && id <= 16461)
      order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{16456, 16457, 16459, 16460, 16461, 16458}));
  // The kinds of the barlines on the first page.
  const auto kinds = [&] {
    std::multiset<int> found;
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    for (int system = 0; GoToPosition(score, 3, 0, 0, system, 0, 0, false); ++system)
      for (int staff = 0; GoToPosition(score, 3, 0, 0, system, staff, 0, false); ++staff) {
        const StaffRecords r = StaffRecords::OfRow(score, 3);
        for (int off = 0; r && off >= 0; off = r.Next(off))
          if (std::memcmp(r.At(off), "barl", 4) == 0)
            found.insert(r.At(off)[22]);
      }
    return found;
  };
  const std::multiset<int> before = kinds();
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.label);
    QAction* action = kv::FindCommandAction(palette->actions(), b.tool);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QString(b.label));
    EXPECT_EQ(action->toolTip(), QString(b.tip));
    Route(32834);  // Insert
    ToolPalette().ClearToolSelection();
    action->trigger();
    QApplication::processEvents();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Show(*view, kEmptyX, kMiddleLineY));
    QApplication::processEvents();
    std::multiset<int> added = kinds();
    for (int kind : before)
      if (const auto it = added.find(kind); it != added.end())
        added.erase(it);
    // One barline on each staff of the system.
    EXPECT_EQ(added, (std::multiset<int>{b.kind, b.kind}));
    EXPECT_EQ(barline::HasLeftDots(b.kind), b.leftDots);
    EXPECT_EQ(barline::HasRightDots(b.kind), b.rightDots);
    Route(CEMFView::kUndoCommand);
    ASSERT_EQ(kinds(), before);
  }
}

}  // namespace
