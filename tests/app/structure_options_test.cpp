// The hidden Settings dialog, drawing object by object, the notation and
// display options of the score window's menus, Format Score, the tempo
// commands and the custom colours, as the program runs them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRegularExpression>

#include "app/advanced_settings_dlg.h"
#include "app/program_services.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_paint_settings.h"
#include "app/settings_blocks.h"
#include "dialogs/step_drawing_dlg.h"
#include "notation/glyph_painter.h"
#include "platform/core/bytes.h"
#include "platform/qt/kv_color_dlg.h"
#include "score_midi/score_midi_link.h"
#include "support/demo_scores.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr int kAboutCommand = 57664;

class StructureOptionsTest : public apptest::ScoreWindowFixture {
 protected:
  ~StructureOptionsTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
    g_customColors().Reset();
  }

  /// Help > About with Shift and Ctrl held; act answers the Settings dialog.
  void HiddenSettings(std::function<void(CAdvancedSettingsDlg*)> act)
  {
    platform.shiftCtrl = true;
    apptest::WhenModal<CAdvancedSettingsDlg>(std::move(act));
    Run(kAboutCommand);
    platform.shiftCtrl = false;
  }

  static QCheckBox* Box(QWidget* dialog, int id)
  {
    return qobject_cast<QCheckBox*>(kv::ControlById(dialog, id));
  }

  static uint16_t ViewFlags()
  {
    return kv::LoadU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags);
  }

  /// Pixels darker than the paper (staff lines and symbols).
  static int InkPixels(const QImage& image)
  {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += qGray(image.pixel(x, y)) < 230;
    return n;
  }

  ProgramServices services;
};

TEST_F(StructureOptionsTest, HelpAboutWithShiftAndCtrlOpensTheHiddenSettingsWhichWriteBackOnlyOnOk)
{
  Start();
  const uint16_t before = ViewFlags();
  kv::StoreU16LE(app::Settings().VAVViewSettings.data(), 0, uint16_t(before | 0x1000));
  // Cancel: ticks change nothing, and the box shows the bit that is set.
  bool shownTicked = false;
  HiddenSettings([&](CAdvancedSettingsDlg* dialog) {
    shownTicked = Box(dialog, 1049)->isChecked();
    for (int id = 1040; id <= 1049; ++id) Box(dialog, id)->setChecked(true);
    dialog->reject();
  });
  EXPECT_TRUE(shownTicked);
  EXPECT_EQ(ViewFlags(), before | 0x1000);
  EXPECT_FALSE(app::AppSettings().Flag(app::app_flags::kShowPartNameDialog));
  EXPECT_EQ(scoreApp->m_nFlags & CScoreApp::DrawObjectByObject, 0u);

  // OK: each box writes its own bit of its own word.
  HiddenSettings([&](CAdvancedSettingsDlg* dialog) {
    for (int id = 1040; id <= 1049; ++id) Box(dialog, id)->setChecked(id != 1049);
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  EXPECT_EQ(app::Settings().ImageViewSettings[0] & 0x1, 0x1);
  EXPECT_EQ(ViewFlags() & (0x2000 | 0x4000 | 0x8000 | 0x20 | 0x1000), 0x2000 | 0x4000 | 0x8000 | 0x20);
  EXPECT_TRUE(app::AppSettings().Flag(app::app_flags::kShowPartNameDialog));
  EXPECT_TRUE(app::AppSettings().Flag(app::app_flags::kFlatToolbars));
  EXPECT_EQ(kv::LoadU16LE(app::Settings().ScannerSettings.data(), 0) & 0x1, 0x1);
  EXPECT_NE(scoreApp->m_nFlags & CScoreApp::DrawObjectByObject, 0u);
  // Without the keys Help > About is the About box.
  EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), std::string("beep")), 2);
}

TEST_F(StructureOptionsTest, DrawingObjectByObjectStepsOutsidePaintingUntilCancelled)
{
  EXPECT_EQ(StepDrawingTitle(7, kv::FourCC("barl")), QStringLiteral("0007 - barl"));
  EXPECT_EQ(StepDrawingTitle(44, kv::FourCC("clef")), QStringLiteral("0044 - clef"));

  Start();
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "steps.vav");
  ASSERT_NE(view, nullptr);
  const QImage whole = view->viewport()->grab().toImage();
  HiddenSettings([](CAdvancedSettingsDlg* dialog) {
    Box(dialog, 1045)->setChecked(true);
    dialog->accept();
  });
  // The next painting starts the stepping and clears the option.
  view->viewport()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(scoreApp->m_nFlags & CScoreApp::DrawObjectByObject, 0u);
  ASSERT_TRUE(view->IsStepDrawing());
  CStepDrawingDlg* dialog = view->StepDrawingDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  // It stands in the screen's top-right corner, away from the page.
  const QRect area = dialog->screen()->availableGeometry();
  EXPECT_EQ(dialog->frameGeometry().right(), area.right());
  EXPECT_EQ(dialog->frameGeometry().top(), area.top());
  EXPECT_FALSE(dialog->frameGeometry().contains(view->viewport()->mapToGlobal(view->viewport()->rect().center())));
  const QRegularExpression title(QStringLiteral("^\\d{4} - [a-z~\\-^]{4}$"));
  EXPECT_TRUE(title.match(dialog->windowTitle()).hasMatch()) << dialog->windowTitle().toStdString();
  const QImage first = view->viewport()->grab().toImage();
  first.save(QStringLiteral("/tmp/structcmd_step_first.png"));

  // OK draws up to the next object: more ink, another object named.
  int offset = dialog->m_nOffset;
  for (int step = 0; step < 5; ++step) {
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QApplication::processEvents();
    ASSERT_EQ(view->StepDrawingDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_NE(dialog->m_nOffset, offset) << step;
    offset = dialog->m_nOffset;
  }
  const QImage later = view->viewport()->grab().toImage();
  later.save(QStringLiteral("/tmp/structcmd_step_later.png"));
  EXPECT_GT(InkPixels(later), InkPixels(first));
  EXPECT_LT(InkPixels(later), InkPixels(whole));

  // Cancel draws the rest without stopping.
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  QApplication::processEvents();
  EXPECT_FALSE(view->IsStepDrawing());
  EXPECT_EQ(view->StepDrawingDialog(), nullptr);
  view->viewport()->repaint();
  EXPECT_EQ(view->viewport()->grab().toImage(), whole);
}

TEST_F(StructureOptionsTest, OptionCommandsSetTheirSettingsBitsMarkTheirMenusAndReachDrawing)
{
  Start();
  ASSERT_NE(OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "options.vav"), nullptr);
  auto& document = app::Settings().VAVDocumentSettings;
  // The defaults: Diagonal stacking, Flat triplets, solid voice lines,
  // broken barlines.
  EXPECT_TRUE(Command(32776)->isChecked());
  EXPECT_TRUE(Command(32783)->isChecked());
  EXPECT_TRUE(Command(32787)->isChecked());
  EXPECT_TRUE(Command(32796)->isChecked());

  struct Case {
    int command;
    size_t offset;
    uint8_t mask;
    uint8_t value;
    bool checked;
  };
  const Case cases[] = {
      {32775, 36, 0xFF, 3, true},    {32776, 36, 0xFF, 4, true},    {32781, 38, 0x07, 0, true},
      {32782, 38, 0x07, 1, true},    {32784, 38, 0x07, 4, true},    {32783, 38, 0x07, 2, true},
      {32788, 38, 0x20, 0, true},    {32787, 38, 0x20, 0x20, true}, {32796, 39, 0x01, 0, false},
      {33130, 37, 0x20, 0x20, true}, {32908, 37, 0x08, 0x08, true}, {33177, 37, 0x10, 0, false},
  };
  for (const Case& c : cases) {
    const uint8_t before = document[c.offset];
    Run(c.command);
    EXPECT_EQ(document[c.offset] & c.mask, c.value) << c.command;
    EXPECT_EQ(document[c.offset] & ~c.mask, before & ~c.mask) << c.command;
    EXPECT_EQ(Command(c.command)->isChecked(), c.checked) << c.command;
  }
  // Every option, view and playback command of the document is handled.
  for (int id : {32775, 32776, 32781, 32782, 32783, 32784, 32908, 33177, 33130, 32795, 33170, 32893, 32796,
                 32787, 32788, 32794, 32790, 32955, 32956, 32791, 32792, 32789, 32954, 32991, 32992, 33140,
                 33143, 33144, 33147, 32937, 32947, 32951, 32952, 32953, 57351, 32931, 32932, 32933})
    EXPECT_TRUE(Command(id) && Command(id)->isEnabled()) << id;
  // Drawing and layout read what the commands wrote.
  const PagePaintSettings paint = app::ScorePaintSettings(0);
  EXPECT_EQ(paint.tupletStyle, 2);
  EXPECT_TRUE(paint.solidVoiceLines);
  EXPECT_FALSE(paint.brokenBarlines);
  EXPECT_EQ(Notation().accidentalWindow, 4);
  EXPECT_TRUE(Notation().overlapNotes);
}

TEST_F(StructureOptionsTest, FormatScoreAndTheTempoCommandsAreOneUndoStepEach)
{
  Start();
  apptest::AnswerNewScore(1, 2);
  Command(57600)->trigger();
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  for (int id : {CEMFDoc::kFormatScoreCommand, CEMFDoc::kResetTempoCommand}) {
    while (Command(CEMFView::kUndoCommand)->isEnabled()) Run(CEMFView::kUndoCommand);
    Run(id);
    EXPECT_TRUE(Command(CEMFView::kUndoCommand)->isEnabled()) << id;
  }
  // Smoothing an empty tempo list changes nothing, yet is a transaction.
  while (Command(CEMFView::kUndoCommand)->isEnabled()) Run(CEMFView::kUndoCommand);
  Run(CEMFDoc::kFirstNormalizeTempoCommand + 2);
  EXPECT_TRUE(Command(CEMFView::kUndoCommand)->isEnabled());
}

TEST_F(StructureOptionsTest, CustomColoursAreSharedAndTheScorePaneBackgroundPaintsThePaper)
{
  // The seven presets, then free slots filled in order, then slot 0.
  EXPECT_EQ(AddCustomColor(0x00F0F0F0), 1);
  for (uint32_t c = 1; c <= 9; ++c) EXPECT_EQ(AddCustomColor(c), 0);
  EXPECT_EQ(g_customColors().entries[15], 9u);
  EXPECT_EQ(AddCustomColor(0x123456), 0);
  EXPECT_EQ(g_customColors().entries[0], 0x123456u);
  g_customColors().Reset();

  Start();
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "paper.vav");
  ASSERT_NE(view, nullptr);
  const uint32_t paper = 0x00C0FFFF;  // pale yellow
  apptest::WhenModal<CKVColorDlg>([paper](CKVColorDlg* dialog) {
    dialog->setCurrentColor(ColorRefToQColor(paper));
    dialog->accept();
  });
  Run(32932);
  const auto* colours = app::Settings().VAVViewSettings.data() + 4;
  EXPECT_EQ(kv::LoadU32LE(colours, 4 * 1), paper);
  EXPECT_EQ(kv::LoadU32LE(colours, 4 * 9), paper);
  EXPECT_EQ(AddCustomColor(paper), 1);  // the chosen colour joined the custom colours
  EXPECT_EQ(ViewSettingsColour(1), ColorRefToQColor(paper));
  view->viewport()->repaint();
  const QImage shot = view->viewport()->grab().toImage();
  shot.save(QStringLiteral("/tmp/structcmd_paper.png"));
  // The page fills the window: most of it is paper.
  int paperPixels = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) paperPixels += shot.pixelColor(x, y) == ColorRefToQColor(paper);
  EXPECT_GT(paperPixels, shot.width() * shot.height() / 2);
}

}  // namespace
