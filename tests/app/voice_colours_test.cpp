// Options > Define Colors > Voices and the hidden-symbol colours: the colour
// choosers open on the stored colours, "Other..." asks for a colour, Reset
// gives the defaults, only OK stores; with Options > Color Mode > Voice the
// notes are drawn in their voice's colour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QColorDialog>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include "app/main_frame.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "app/settings_blocks.h"
#include "dialogs/voice_colors_dlg.h"
#include "platform/core/bytes.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/dialog_exchange.h"
#include "support/demo_scores.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;  // 0x00BBGGRR
constexpr uint32_t kGreen = 0x00C000;
// 10, 20 and 30 are 0x0A, 0x14 and 0x1E, with red in the low byte. The colour matches no standard
// entry, so a chooser has to show it under "Other...".
constexpr uint32_t kOdd = 0x1E140A;  // RGB(10, 20, 30)
// The last of the ten entries, counted from 0.
constexpr int kOtherIndex = 9;

// Slots are 32-bit values that start at byte 4 of the settings block, so slot 16 is at byte 68.
// Reading the block directly shows what was really stored, independent of any dialog.
uint32_t Slot(int slot)
{
  return kv::LoadU32LE(app::Settings().VAVViewSettings.data(), 4 + 4 * size_t(slot));
}

// Writes past the dialogs into the application's settings. The tests call it before they construct
// a dialog, which is to open on these values.
void SetSlot(int slot, uint32_t colour)
{
  kv::StoreU32LE(app::Settings().VAVViewSettings.data(), 4 + 4 * size_t(slot), colour);
}

// Pixels that are plainly red.
int RedPixels(const QImage& image)
{
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      count += c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
  return count;
}

// Opens the combo's list and clicks an item in it.
void ChooseItem(QComboBox* combo, int index)
{
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  // The item's rectangle is usable only once the list is on screen. A failure here leaves this
  // helper but not the calling test, which goes on to its own checks.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  const QRect item = list->visualRect(list->model()->index(index, 0));
  // visualRect gives viewport coordinates, so the click goes to the list's viewport and not to the
  // list itself. For "Other..." the click opens a modal chooser, so its handler must be registered
  // before this helper is called.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
  QApplication::processEvents();
}

using VoiceColoursTest = apptest::ScoreWindowFixture;

TEST_F(VoiceColoursTest, ChoosersOpenOnTheStoredColoursWithOtherHoldingAnOddOne)
{
  SetSlot(16, kGreen);
  SetSlot(17, kOdd);
  CVoiceColorsDlg dialog(CVoiceColorsDlg::IDD_VOICES, app::Settings().VAVViewSettings);
  CColorCombo* first = dialog.Combo(CVoiceColorsDlg::IDC_VOICE1);
  CColorCombo* second = dialog.Combo(CVoiceColorsDlg::IDC_VOICE1 + 1);
  ASSERT_TRUE(first && second);
  // The entries begin with black 0, red 1, green 2.
  EXPECT_EQ(first->currentIndex(), 2);
  EXPECT_EQ(first->count(), 10);
  EXPECT_EQ(second->currentIndex(), kOtherIndex);
  EXPECT_EQ(second->SelectedColor(), kOdd);
  // The general hidden colour has no chooser in the voices template, so the lookup gives null.
  EXPECT_EQ(dialog.Combo(CVoiceColorsDlg::IDC_GENERAL), nullptr);
  // A standard colour given later selects its own entry again.
  EXPECT_EQ(second->SelectColor(kRed), 1);
  // The "Other..." entry takes over the new colour as well: it held kOdd before and now holds red,
  // although entry 1 is the one selected.
  EXPECT_EQ(second->ItemColor(kOtherIndex), kRed);
}

TEST_F(VoiceColoursTest, ResetGivesTheDefaultsAndOnlyOkStoresThem)
{
  // One row per dialog template: voices use slots 16-19, hidden symbols 20-23. The general hidden
  // colour in slot 14 is checked separately.
  struct Case {
    int templateId;
    int firstSlot;
    std::array<uint32_t, 4> defaults;
  };
  const Case cases[] = {
      {CVoiceColorsDlg::IDD_VOICES, 16, {0x000000, 0x0000FF, 0x00C000, 0xFF0000}},
      {CVoiceColorsDlg::IDD_HIDDEN, 20, {0x808080, 0x800080, 0x00FFFF, 0xFFFF00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateId);
    // kOdd is none of the defaults, so afterwards a slot tells clearly whether it was written or
    // left alone.
    for (int k = 0; k < 4; ++k)
      SetSlot(c.firstSlot + k, kOdd);
    SetSlot(14, kOdd);  // the general hidden colour
    {
      CVoiceColorsDlg dialog(c.templateId, app::Settings().VAVViewSettings);
      QTest::mouseClick(kv::ControlById(&dialog, CVoiceColorsDlg::IDC_RESET), Qt::LeftButton);
      // Reset must change the choosers at once, before anything is stored.
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(dialog.Combo(CVoiceColorsDlg::IDC_VOICE1 + k)->SelectedColor(), c.defaults[size_t(k)]);
      if (c.templateId == CVoiceColorsDlg::IDD_HIDDEN) {
        EXPECT_EQ(dialog.Combo(CVoiceColorsDlg::IDC_GENERAL)->SelectedColor(), 0x0080C0u);
      }
      dialog.reject();
    }
    EXPECT_EQ(Slot(c.firstSlot), kOdd) << "Cancel after Reset stored";
    {
      // A second dialog, since the first was cancelled. It opens on the unchanged kOdd values, so
      // the defaults found below come from this Reset and OK.
      CVoiceColorsDlg dialog(c.templateId, app::Settings().VAVViewSettings);
      QTest::mouseClick(kv::ControlById(&dialog, CVoiceColorsDlg::IDC_RESET), Qt::LeftButton);
      dialog.accept();
    }
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(Slot(c.firstSlot + k), c.defaults[size_t(k)]);
    // Slot 14 belongs to the hidden template alone: OK there stores 0x0080C0, which is RGB(192,
    // 128, 0), while OK in the voices dialog must leave kOdd in place.
    EXPECT_EQ(Slot(14), c.templateId == CVoiceColorsDlg::IDD_HIDDEN ? 0x0080C0u : kOdd);
  }
}

TEST_F(VoiceColoursTest, OtherAsksForAColourAndCancellingKeepsTheCustomOne)
{
  SetSlot(16, kOdd);
  CVoiceColorsDlg dialog(CVoiceColorsDlg::IDD_VOICES, app::Settings().VAVViewSettings);
  // The dialog is really shown here because the test opens a combo's list and clicks in it.
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  CColorCombo* combo = dialog.Combo(CVoiceColorsDlg::IDC_VOICE1);
  ASSERT_EQ(combo->currentIndex(), kOtherIndex);

  // Registered before the click, as the chooser is modal and has to be closed from inside its own
  // event loop.
  apptest::WhenModal<QColorDialog>([](QColorDialog* chooser) { chooser->reject(); });
  ChooseItem(combo, kOtherIndex);
  EXPECT_EQ(combo->currentIndex(), kOtherIndex);
  EXPECT_EQ(combo->SelectedColor(), kOdd);
  dialog.grab().save("/tmp/voice_colours_dialog.png");

  // A colour chosen there that is a standard one selects its entry.
  apptest::WhenModal<QColorDialog>([](QColorDialog* chooser) {
    // Green 192 is 0xC0, so this is 0x00C000, the standard colour at entry 2. The combo must move
    // there instead of staying on "Other...".
    chooser->setCurrentColor(QColor(0, 192, 0));
    chooser->accept();
  });
  ChooseItem(combo, kOtherIndex);
  EXPECT_EQ(combo->currentIndex(), 2);
  // The choice reaches slot 16 through this OK.
  dialog.accept();
  EXPECT_EQ(Slot(16), kGreen);
}

TEST_F(VoiceColoursTest, VoiceColourModeDrawsTheNotesInTheVoiceColourChosenFromTheMenu)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "colours.vav");
  ASSERT_NE(view, nullptr);
  const QRect page = view->PageRect(0);
  view->ScrollToDocPoint(page.left(), page.top() + 200);
  QApplication::processEvents();
  QAction* define = Command(32933);
  ASSERT_NE(define, nullptr);
  apptest::WhenModal<CVoiceColorsDlg>([](CVoiceColorsDlg* dialog) {
    CColorCombo* combo = dialog->Combo(CVoiceColorsDlg::IDC_VOICE1);
    // The key press steps one entry down from the current one, so slot 16 must hold black when the
    // dialog opens; from another colour it would not land on red.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);  // black -> red
    dialog->accept();
  });
  define->trigger();
  EXPECT_EQ(Slot(16), kRed);

  // A missing action must end the test here, because the next line dereferences it.
  ASSERT_NE(Command(115), nullptr);
  Command(115)->trigger();
  QApplication::processEvents();
  // Voice 1 is already red in the settings at this point. A count of zero shows that the stored
  // colour has no effect on the notes until the voice mode is on.
  const int plain = RedPixels(view->grab().toImage());

  Command(116)->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(Command(116)->isChecked());
  const QImage coloured = view->grab().toImage();
  coloured.save("/tmp/voice_colours_score.png");
  EXPECT_EQ(plain, 0);
  EXPECT_GT(RedPixels(coloured), 200);
}

// The Voice button of the VAV tool bar works only in the voice colour
// mode; Ctrl+click on it opens the voice colours.
TEST_F(VoiceColoursTest, TheVoiceButtonServesTheVoiceColourModeAndCtrlClickOpensItsColours)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff), "voice-button.vav");
  ASSERT_NE(view, nullptr);
  // Sets the starting mode explicitly, so the button is known to be in the wrong mode for the
  // first check.
  Command(115)->trigger();  // plain colours
  QToolBar* bar = qobject_cast<QToolBar*>(frame->ControlBar(CMainFrame::kVavBar));
  ASSERT_NE(bar, nullptr);
  bar->show();
  QAction* voice = kv::FindCommandAction(bar->actions(), CEMFView::kVoiceMenuCommand);
  ASSERT_NE(voice, nullptr);
  // Triggering a command is followed by an explicit update pass, which brings the button's enabled
  // state in line with the new mode before it is read.
  scoreApp->RunUpdatePass();
  EXPECT_FALSE(voice->isEnabled());
  Command(116)->trigger();  // voice colours
  scoreApp->RunUpdatePass();
  // ASSERT, because a disabled button would ignore the click below and the dialog would never
  // open.
  ASSERT_TRUE(voice->isEnabled());
  QWidget* button = bar->widgetForAction(voice);
  ASSERT_NE(button, nullptr);
  // Set by the handler, so the test can tell that the dialog really appeared.
  bool opened = false;
  apptest::WhenModal<CVoiceColorsDlg>([&](CVoiceColorsDlg* dialog) {
    opened = true;
    dialog->reject();
  });
  QTest::mouseClick(button, Qt::LeftButton, Qt::ControlModifier);
  // The dialog may open after the click has returned, so the test waits up to five times 20 ms and
  // stops as soon as the handler has run.
  for (int i = 0; i < 5 && !opened; ++i) QTest::qWait(20);
  EXPECT_TRUE(opened);
  // Ctrl+click must open the colours without setting bit 0x400 in the palette's mode word.
  EXPECT_FALSE(ToolPalette().ModeWord() & 0x400) << "no voice entry";
}

}  // namespace
