// The symbol palettes as the user meets them in the main frame: buttons
// drawn with the music font.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/app_test_support.h"
#include "app/palette_icons.h"
#include "notation/symbol_catalogue.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"

namespace {

class PaletteTest : public apptest::AppFixture {
 protected:
  void SetUp() override
  {
    // The desktop platform loads the music font before the frame is made.
    ASSERT_TRUE(kv::LoadProgramFonts());
    Start();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  }

  // The action of a command in the menus, after an update pass.
  QAction* Command(int id) const
  {
    kv::AppBase::Instance()->RunUpdatePass();
    return kv::FindCommandAction(frame->menuBar()->actions(), id);
  }

  // One digit per palette, Clefs first: 1 shown, 0 hidden.
  QString Visible() const
  {
    QString shown;
    for (int id = CMainFrame::kClefsPalette; id <= CMainFrame::kGuitarChordsPalette; ++id)
      shown += frame->Bar(id)->isVisible() ? '1' : '0';
    return shown;
  }

  QAction* Button(int paletteId, int tool) const
  {
    return kv::FindCommandAction(frame->Bar(paletteId)->actions(), tool);
  }
};

TEST_F(PaletteTest, ButtonsShowTheirSymbolsAndWordsKeepTheirText)
{
  struct Case {
    int palette;
    int tool;
    bool icon;
  };
  const Case cases[] = {
      {CMainFrame::kNotesPalette, 16403, true},    // Note 1/4
      {CMainFrame::kRestsPalette, 16422, true},    // Rest 2/1
      {CMainFrame::kRestsPalette, 16428, true},    // Rest 1/32
      {CMainFrame::kRestsPalette, 16429, true},    // Rest 1/64
      {CMainFrame::kRestsPalette, 16430, true},    // Rest 1/128
      {CMainFrame::kNotesPalette, 16418, true},    // Flat
      {CMainFrame::kClefsPalette, 16447, true},    // Treble Clef
      {CMainFrame::kDynamicsPalette, 16554, true}, // pppp
      {CMainFrame::kDynamicsPalette, 16520, false}, // Adagio: a word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    QAction* action = Button(c.palette, c.tool);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(!action->icon().isNull(), c.icon);
  }

  // Different symbols, not one missing-glyph box for all.
  const QImage quarterNote = Button(CMainFrame::kNotesPalette, 16403)->icon().pixmap(24).toImage();
  const QImage quarterRest = Button(CMainFrame::kRestsPalette, 16425)->icon().pixmap(24).toImage();
  EXPECT_NE(quarterNote, quarterRest);

  for (int id : {CMainFrame::kNotesPalette, CMainFrame::kClefsPalette, CMainFrame::kDynamicsPalette,
                 CMainFrame::kRestsPalette}) {
    QToolBar* palette = frame->Bar(id);
    palette->show();
    QApplication::processEvents();
    palette->grab().toImage().save(QString("%1/app-palette-%2.png").arg(KV_BUILD_DIR).arg(id));
  }
  QToolBar* rests = frame->Bar(CMainFrame::kRestsPalette);
  // Each symbol button is a square icon button, not a word.
  auto* button = qobject_cast<QToolButton*>(rests->widgetForAction(Button(CMainFrame::kRestsPalette, 16425)));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_LT(button->sizeHint().width(), 40);
}

// Every note value, both tie tools and the Edit Shape mode can be reached
// with the mouse, not only from the keyboard.
TEST_F(PaletteTest, EveryNoteValueTheTieToolsAndEditShapeHaveButtons)
{
  const std::pair<int, int> buttons[] = {
      {CMainFrame::kNotesPalette, 16400}, {CMainFrame::kNotesPalette, 16401}, {CMainFrame::kNotesPalette, 16402},
      {CMainFrame::kNotesPalette, 16403}, {CMainFrame::kNotesPalette, 16404}, {CMainFrame::kNotesPalette, 16405},
      {CMainFrame::kNotesPalette, 16406}, {CMainFrame::kNotesPalette, 16407}, {CMainFrame::kNotesPalette, 16408},
      {CMainFrame::kNotesPalette, 16414}, {CMainFrame::kNotesPalette, 16415}, {CMainFrame::kTextPalette, 32957}};
  for (const auto& [palette, command] : buttons) {
    SCOPED_TRACE(command);
    EXPECT_NE(Button(palette, command), nullptr);
  }
  // The two shortest notes show their own symbols.
  const QImage sixtyFourth = Button(CMainFrame::kNotesPalette, 16407)->icon().pixmap(24).toImage();
  const QImage hundredTwentyEighth = Button(CMainFrame::kNotesPalette, 16408)->icon().pixmap(24).toImage();
  EXPECT_FALSE(sixtyFourth.isNull());
  EXPECT_NE(sixtyFourth, hundredTwentyEighth);
}

// Each repeat mark the catalogue knows has its own button on the Barlines
// palette, named for the mark it inserts.
TEST_F(PaletteTest, EveryRepeatMarkHasItsButtonNamedForWhatItInserts)
{
  const std::pair<int, const char*> marks[] = {{16462, "Da Capo al Coda"},
                                               {16464, "Dal Segno al Coda"},
                                               {16463, "Da Capo Al Fine"},
                                               {16465, "Da Capo Al Segno"},
                                               {16466, "Fine"},
                                               {16467, "Segno"},
                                               {16470, "Dal Segno al Fine"},
                                               {16471, "Coda"},
                                               {16472, "To Coda"},
                                               {16473, "Repeat last measure"}};
  ASSERT_EQ(g_RepeatMarkCatalogue.GetCount(), int(std::size(marks)));
  for (const auto& [tool, name] : marks) {
    SCOPED_TRACE(tool);
    ASSERT_GE(g_RepeatMarkCatalogue.FindTool(tool), 0);
    QAction* action = Button(CMainFrame::kBarlinesPalette, tool);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->toolTip(), QString(name));
  }
  QToolBar* palette = frame->Bar(CMainFrame::kBarlinesPalette);
  palette->show();
  QApplication::processEvents();
  palette->grab().toImage().save(QString("%1/app-palette-barlines.png").arg(KV_BUILD_DIR));
}

// Show All and Hide All take every palette; Open at
// Startup is kept between runs, and without it the score's palettes start
// hidden whatever the stored layout shows.
TEST_F(PaletteTest, ShowAllHideAllAndOpenAtStartupAcrossARestart)
{
  frame->SwitchBarsToKind(1);
  kv::AppBase::Instance()->Router().Route(32898);
  EXPECT_EQ(Visible(), "00000000000");
  kv::AppBase::Instance()->Router().Route(32897);
  EXPECT_EQ(Visible(), "11111111111");

  QAction* openAtStartup = Command(33172);
  ASSERT_NE(openAtStartup, nullptr);
  EXPECT_TRUE(openAtStartup->isChecked());
  openAtStartup->trigger();
  EXPECT_FALSE(Command(33172)->isChecked());
  ASSERT_TRUE(frame->close());
  scoreApp.reset();

  Start();
  frame->show();
  EXPECT_FALSE(Command(33172)->isChecked());
  frame->SwitchBarsToKind(1);
  EXPECT_EQ(Visible(), "00000000000");
  // Turned back on, the next run keeps the palettes the layout shows.
  Command(33172)->trigger();
  kv::AppBase::Instance()->Router().Route(32897);
  frame->SwitchBarsToKind(0);
  ASSERT_TRUE(frame->close());
  scoreApp.reset();
  Start();
  frame->SwitchBarsToKind(1);
  EXPECT_EQ(Visible(), "11111111111");
}

// With Recycle on, a palette shown replaces the highest visible one, in its
// place; with it off, palettes add up.
TEST_F(PaletteTest, RecycleReplacesTheLastVisiblePalette)
{
  kv::CommandRouter& router = kv::AppBase::Instance()->Router();
  frame->SwitchBarsToKind(1);
  router.Route(32898);
  if (Command(99)->isChecked())  // on in the default settings
    router.Route(99);
  router.Route(CMainFrame::kClefsPalette);
  router.Route(CMainFrame::kTimesPalette);
  router.Route(99);
  EXPECT_TRUE(Command(99)->isChecked());
  router.Route(CMainFrame::kKeysPalette);
  EXPECT_TRUE(frame->Bar(CMainFrame::kClefsPalette)->isVisible());
  EXPECT_FALSE(frame->Bar(CMainFrame::kTimesPalette)->isVisible());
  EXPECT_TRUE(frame->Bar(CMainFrame::kKeysPalette)->isVisible());
  router.Route(99);
  router.Route(CMainFrame::kNotesPalette);
  EXPECT_TRUE(frame->Bar(CMainFrame::kKeysPalette)->isVisible());
  EXPECT_TRUE(frame->Bar(CMainFrame::kNotesPalette)->isVisible());
}

// A right-click on a palette opens the View > Palettes menu; with Recycle
// on, the palette clicked is the one the next palette shown replaces.
// Palettes > Reset puts the score's palettes back as they first were.
TEST_F(PaletteTest, RightClickChoosesThePaletteRecycledAndResetRestoresThePalettes)
{
  kv::CommandRouter& router = kv::AppBase::Instance()->Router();
  frame->SwitchBarsToKind(1);
  const QString first = Visible();
  router.Route(32898);
  if (Command(99)->isChecked())
    router.Route(99);
  for (int id : {CMainFrame::kClefsPalette, CMainFrame::kKeysPalette, CMainFrame::kTimesPalette}) router.Route(id);
  router.Route(99);

  QToolBar* keys = frame->Bar(CMainFrame::kKeysPalette);
  bool offered = false;
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      offered = kv::FindCommandAction(menu->actions(), CMainFrame::kNotesPalette) != nullptr;
      menu->close();
    }
  });
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2), keys->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(keys, &click);
  EXPECT_TRUE(offered);

  router.Route(CMainFrame::kNotesPalette);
  EXPECT_FALSE(keys->isVisible());
  EXPECT_TRUE(frame->Bar(CMainFrame::kTimesPalette)->isVisible());
  EXPECT_TRUE(frame->Bar(CMainFrame::kNotesPalette)->isVisible());
  // Without a right-click the highest visible palette is replaced again.
  router.Route(CMainFrame::kRestsPalette);
  EXPECT_FALSE(frame->Bar(CMainFrame::kNotesPalette)->isVisible());

  router.Route(32877);
  EXPECT_EQ(Visible(), first);
}

TEST(PaletteIcons, AToolWithoutAGlyphHasNoIcon)
{
  for (int tool : {16499 /* Triplet */, 16482 /* C major */, 0, 99999})
    EXPECT_TRUE(PaletteToolIcon(tool).isNull()) << tool;
}

}  // namespace
