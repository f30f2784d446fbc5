// What the score window shows: Part/Color draws notes in their instrument's
// colour; View and Options display commands change the settings and the
// picture; Edit > Part Linking opens the part-linking editor on the open
// scores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QTest>
#include <array>
#include <functional>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "dialogs/part_link_editor.h"
#include "platform/core/bytes.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"
#include "support/demo_scores.h"
#include "tests/app/score_window_fixture.h"

namespace {

// Takes a plain function pointer, so a test passes a function such as PlainlyRed or a lambda
// without captures. The bool result is added as 0 or 1.
int CountPixels(const QImage& image, bool (*match)(const QColor&))
{
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += match(image.pixelColor(x, y));
  return count;
}

// All three limits matter: white passes on red but fails on green and blue, and a blended edge
// pixel such as (255, 128, 128) fails too. The count therefore leaves out antialiased rims and is
// lower than the inked area.
bool PlainlyRed(const QColor& c)
{
  return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}

int DifferentPixels(const QImage& a, const QImage& b)
{
  // Pictures of different size count as wholly different. This also keeps the loop below from
  // reading outside the smaller one.
  if (a.size() != b.size())
    return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}

class ViewDisplayTest : public apptest::ScoreWindowFixture {
 protected:
  QImage Picture()
  {
    // Pending events run first, so repaints and updates queued by a command are done before the
    // grab. The viewport alone is taken, without the view's frame or scroll bars.
    QApplication::processEvents();
    return view->viewport()->grab().toImage();
  }
  // Runs the command from its menu action; the picture after it.
  QImage Run(int id)
  {
    QAction* action = Command(id);
    // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value. The null check below is therefore needed to keep a missing action from crashing the
    // test.
    EXPECT_NE(action, nullptr) << id;
    if (action)
      action->trigger();
    return Picture();
  }

  // Set by each test from OpenScore. Picture and Run dereference it, so it has to be assigned
  // before either is called.
  CEMFView* view = nullptr;
};

}  // namespace

TEST_F(ViewDisplayTest, PartColourModeDrawsTheNotesInTheirInstrumentsColour)
{
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "parts.vav");
  ASSERT_NE(view, nullptr);
  const QRect page = view->PageRect(0);
  // The pictures cover just the viewport, so notes must be scrolled into it before any pixels are
  // counted.
  view->ScrollToDocPoint(page.left(), page.top() + 150);
  // Every instrument of the score is red.
  InstrumentTable instruments(GetInstrumentTable(view->Document().Score()));
  // With an empty table the loop would colour nothing, and the red count at the end would fail
  // without showing why.
  ASSERT_GT(instruments.Count(), 0);
  for (int i = 0; i < instruments.Count(); ++i)
    kv::StoreU32LE(instruments.Entry(i), InstrumentTable::kColour, 0x0000FF);

  // The voices are blue.
  for (int slot = 16; slot < 20; ++slot)
    kv::StoreU32LE(app::Settings().VAVViewSettings.data(), 4 + 4 * size_t(slot), 0xFF0000);

  // The same view is drawn in three modes: 115 plain, 116 by voice, 117 by part. Instruments are
  // red and voices blue, so red in the third picture can come from the instrument colours but not
  // from the voice colours.
  const QImage black = Run(115);
  const QImage byVoice = Run(116);
  const QImage byPart = Run(117);
  byPart.save("/tmp/part_colour_mode.png");
  EXPECT_TRUE(Command(117)->isChecked());
  EXPECT_EQ(CountPixels(black, PlainlyRed), 0);
  EXPECT_EQ(CountPixels(byVoice, PlainlyRed), 0);
  EXPECT_GT(CountPixels(byPart, PlainlyRed), 300);
  Run(115);
}

TEST_F(ViewDisplayTest, DisplayCommandsChangeTheSettingsAndWhatIsDrawn)
{
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::FourStaves), "display.vav");
  ASSERT_NE(view, nullptr);
  // Zoom is set before the scroll, and both stay fixed for the whole test, so that pictures can be
  // compared pixel by pixel.
  view->SetZoomIndex(8);  // 50 %: the whole system
  const QRect page = view->PageRect(0);
  view->ScrollToDocPoint(page.left(), page.top() + 100);
  // A reference, not a copy: the checks below must see what the menu commands write into the
  // application's settings. The flags lambda likewise loads the word anew at each call.
  std::array<uint8_t, 104>& settings = app::Settings().VAVViewSettings;
  const auto flags = [&settings] { return kv::LoadU16LE(settings.data(), app::vav_view::kDisplayFlags); };

  struct Case {
    const char* what;
    int command;
    int reset;  // the command that brings the plain picture back
    // A callable instead of a value, since it is evaluated twice per case: true after the command,
    // false after the reset.
    std::function<bool()> stored;
  };
  // Part names occupy bits 2-3 of the flags, so the mask 0x0C must leave 0x08. Command 32909 is a
  // toggle and serves as its own reset.
  const Case cases[] = {
      {"every measure numbered", 32859, 32858, [&] { return settings[app::vav_view::kMeasureNumbers] == 2; }},
      {"part names shown", 32942, 32940, [&] { return (flags() & 0x0C) == 0x08; }},
      {"other staves greyed", 32909, 32909, [&] { return (flags() & 0x40) != 0; }},
  };
  Run(32858);
  Run(32940);
  // Run only when the bit is set; as a toggle it would otherwise switch the greying on and spoil
  // the starting picture.
  if (flags() & 0x40)
    Run(32909);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, so the comparison after the reset demands exactly the picture the
    // case began with, down to the last pixel.
    const QImage plain = Picture();
    const QImage shown = Run(c.command);
    EXPECT_TRUE(c.stored());
    EXPECT_TRUE(Command(c.command)->isChecked());
    EXPECT_GT(DifferentPixels(plain, shown), 20);
    shown.save(QString("/tmp/display_%1.png").arg(c.command));
    Run(c.reset);
    EXPECT_FALSE(c.stored());
    EXPECT_EQ(DifferentPixels(plain, Picture()), 0);
  }

  // Chord symbols: the three shows are radio items over bits 0-1, Long
  // Minor a check over the clear short-minor bit.
  for (const auto& [command, bits] : {std::pair{211, 1}, std::pair{212, 2}, std::pair{210, 3}}) {
    Run(command);
    EXPECT_EQ(settings[app::vav_view::kChordDisplayFlags] & 3, bits);
    EXPECT_TRUE(Command(command)->isChecked());
  }
  // The starting state isn't assumed; the test flips whatever it finds and flips it back at the
  // end.
  const bool longMinor = Command(213)->isChecked();
  Run(213);
  EXPECT_EQ(Command(213)->isChecked(), !longMinor);
  // The bit is the inverse of the check mark. If Long Minor was checked, bit 0x10 was clear; one
  // toggle unchecks it and sets the bit, so the bit now equals the old check state.
  EXPECT_EQ((settings[app::vav_view::kChordDisplayFlags] & 0x10) != 0, longMinor);
  Run(213);

  // The score pane's background colour is the sheet's; the graph panes'
  // background follows it.
  const uint32_t before = kv::LoadU32LE(settings.data(), 8);
  const QImage white = Picture();
  // Registered before the command runs, because the modal chooser keeps Run from returning until
  // it is closed.
  apptest::WhenModal<QColorDialog>([](QColorDialog* dialog) {
    dialog->setCurrentColor(QColor(255, 250, 200));
    dialog->accept();
  });
  const QImage tinted = Run(32932);
  // Red is in the low byte: (255, 250, 200) is FF, FA, C8 and is stored as 0xC8FAFF. Byte 8 is
  // colour slot 1, and the next check reads slot 9 at byte 40.
  EXPECT_EQ(kv::LoadU32LE(settings.data(), 8), 0xC8FAFFu);
  EXPECT_EQ(kv::LoadU32LE(settings.data(), 4 + 4 * 9), 0xC8FAFFu);
  EXPECT_GT(DifferentPixels(white, tinted), 10000);
  tinted.save("/tmp/display_background.png");
  kv::StoreU32LE(settings.data(), 8, before);
}

TEST_F(ViewDisplayTest, PartLinkingShowsTheOpenScoresPartsAndVoices)
{
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "linked.vav");
  ASSERT_NE(view, nullptr);
  // No count can be -1, so the checks at the end fail if the editor never opens.
  int documents = -1, scoreParts = -1, parts = -1, voices = -1;
  std::string name;
  // The values are copied out to locals because the editor is examined while it is open, but the
  // checks run after it has closed.
  apptest::WhenModal<CPartLinkEditor>([&](CPartLinkEditor* editor) {
    CPartLinkTree& tree = editor->Tree();
    documents = tree.Count(CPartLinkTree::kDocument);
    scoreParts = tree.Count(CPartLinkTree::kScorePart);
    parts = tree.Count(CPartLinkTree::kPart);
    voices = tree.Count(CPartLinkTree::kVoice);
    if (documents > 0)
      name = tree.Item(CPartLinkTree::kDocument, 0).name;
    // Ticked after the counts were taken, so the voice count doesn't depend on this box; it
    // affects just the saved picture.
    editor->ShowVoices()->setChecked(true);
    editor->grab().save("/tmp/part_linking_score.png");
    editor->reject();
  });
  QAction* linking = Command(32939);
  ASSERT_NE(linking, nullptr);
  EXPECT_EQ(linking->shortcut(), QKeySequence("Ctrl+L"));
  linking->trigger();
  EXPECT_EQ(documents, 1);
  EXPECT_EQ(name, "linked.vav");
  EXPECT_EQ(scoreParts, 1);
  EXPECT_GE(parts, 1);
  // Four voices for every part, so two parts would give eight.
  EXPECT_EQ(voices, 4 * parts);
}
