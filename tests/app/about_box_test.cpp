// Help > About: Shift+Ctrl double-clicks open and close the statistics,
// whose running time grows; a double-click on the icon runs the credits,
// which close on the press after their fifth page; Dealers lists the
// dealers' text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <string>

#include "app/about_box.h"
#include "app/settings_blocks.h"
#include "app/startup_platform.h"
#include "platform/core/scoped_service.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/held_keys.h"
#include "support/stub_programs.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr int kAboutCommand = 57664;
constexpr Qt::KeyboardModifiers kShiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;

using AboutBoxTest = apptest::ScoreWindowFixture;

TEST_F(AboutBoxTest, ShiftCtrlDoubleClicksOpenAndCloseTheStatisticsWhoseRunningTimeGrows)
{
  app::AppSettings().SetRunningTime(3600 + 120);
  app::AppSettings().SetRunCounter(7);
  uint32_t seconds = 5;
  CAboutDlg box(frame, [&seconds] { return seconds; });
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  const QPoint inside(box.width() / 2, 4);
  const int shortHeight = box.height();
  EXPECT_FALSE(box.StatisticsShown());

  QTest::mouseDClick(&box, Qt::LeftButton, kShiftCtrl, inside);
  QApplication::processEvents();
  ASSERT_TRUE(box.StatisticsShown());
  EXPECT_GT(box.height(), shortHeight);
  const QString first = box.Statistics()->toPlainText();
  EXPECT_TRUE(first.contains("Total running time:\t1:02:05")) << first.toStdString();
  EXPECT_TRUE(first.contains("Instance version:\t7"));
  EXPECT_TRUE(first.contains("Registry version:\t85"));
  box.grab().save("/tmp/about_box_statistics.png");

  QTest::mouseDClick(&box, Qt::LeftButton, kShiftCtrl, inside);
  EXPECT_FALSE(box.StatisticsShown());
  seconds = 65;
  QTest::mouseDClick(&box, Qt::LeftButton, kShiftCtrl, inside);
  EXPECT_TRUE(box.Statistics()->toPlainText().contains("Total running time:\t1:03:05"));
  // Each opening and closing beeped first.
  EXPECT_EQ(std::count(platform.log.begin(), platform.log.end(), std::string("beep")), 3);
}

TEST_F(AboutBoxTest, TheIconRunsTheCreditsWhichCloseOnThePressAfterTheFifthPage)
{
  QStringList captions;
  QString lastButton;
  bool closed = false;
  apptest::WhenModal<CAboutDlg>([&](CAboutDlg* box) {
    apptest::WhenModal<CPublisherDlg>([&](CPublisherDlg* credits) {
      captions << credits->windowTitle();
      for (int press = 1; press < CPublisherDlg::kPages; ++press) {
        QTest::mouseClick(credits->NextButton(), Qt::LeftButton);
        captions << credits->windowTitle();
      }
      lastButton = credits->NextButton()->text();
      credits->grab().save("/tmp/about_credits.png");
      QTest::mouseClick(credits->NextButton(), Qt::LeftButton);
      closed = !credits->isVisible();
      box->reject();
    });
    QWidget* icon = kv::ControlById(box, CAboutDlg::IDC_ICON);
    QTest::mouseDClick(box, Qt::LeftButton, Qt::NoModifier, icon->geometry().center());
  });
  QAction* about = Command(kAboutCommand);
  ASSERT_NE(about, nullptr);
  about->trigger();
  EXPECT_EQ(captions, (QStringList{"Publisher", "Publisher", "Developers", "Developers", "Music"}));
  EXPECT_EQ(lastButton, "OK");
  EXPECT_TRUE(closed);
}

// The credits show their pages in plain words; Shift+double-click on the
// text turns the page into its stored form, written as a string entry,
// selects it and copies it to the clipboard.
TEST_F(AboutBoxTest, ShiftDoubleClickOnTheCreditsCopiesThePagesStoredForm)
{
  CPublisherDlg credits(frame);
  credits.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&credits));
  QPlainTextEdit* text = credits.TextBox();
  EXPECT_TRUE(text->toPlainText().startsWith("Korvandeli Guitar\n\nA program")) << text->toPlainText().toStdString();
  QTest::mouseDClick(text->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 10));
  const QString stored = QStringLiteral("Xbeinaqryv Thvgne\\n\\nN cebtenz gung ernqf cevagrq zhfvp naq cynlf vg onpx.");
  EXPECT_EQ(text->toPlainText(), stored);
  EXPECT_EQ(text->textCursor().selectedText(), stored);
  EXPECT_EQ(QApplication::clipboard()->text(), stored);
}

// The program's platform gives the box its sound.
TEST(AboutSound, TheProgramsPlatformInstallsTheChimeForItsRun)
{
  AboutSound* before = SetAboutSound(nullptr);
  {
    DesktopPlatform desktop;
    AboutSound* chime = SetAboutSound(nullptr);
    EXPECT_NE(chime, nullptr);
    SetAboutSound(chime);
  }
  EXPECT_EQ(SetAboutSound(before), nullptr);
}

TEST_F(AboutBoxTest, DealersShowsTheDealersText)
{
  CAboutDlg box(frame);
  QString text;
  apptest::WhenModal<CDealersDlg>([&](CDealersDlg* dealers) {
    text = qobject_cast<QPlainTextEdit*>(kv::ControlById(dealers, CDealersDlg::IDC_TEXT))->toPlainText();
    dealers->accept();
  });
  QTest::mouseClick(kv::ControlById(&box, CAboutDlg::IDC_DEALERS), Qt::LeftButton);
  EXPECT_TRUE(text.contains("Dealers and distributors"));
}

// Counts the About box's sounds.
class CountedSound : public AboutSound {
 public:
  CountedSound() : m_previous(SetAboutSound(this)) {}
  ~CountedSound() override { SetAboutSound(m_previous); }
  bool Play() override { return ++plays, true; }
  void Stop() override {}
  int plays = 0;

 private:
  AboutSound* m_previous;
};

// The keyboard as the program asks it, here with the given keys held.
class HeldKeys : public kv::HeldKeysSource {
 public:
  Qt::KeyboardModifiers Modifiers() override { return held; }
  Qt::KeyboardModifiers held;
};

// Shift held on the keyboard silences the box, also at start-up before any
// key event has told the program; OK with Shift held plays the sound again
// and keeps the box open.
TEST_F(AboutBoxTest, ShiftHeldOnTheKeyboardSilencesTheBoxAndOkWithShiftReplays)
{
  HeldKeys keys;
  kv::ScopedService<kv::HeldKeysSource, kv::InstallHeldKeysSource> keyboard(keys);
  CountedSound sound;
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "Shift held" : "no key held");
    keys.held = shift ? Qt::ShiftModifier : Qt::NoModifier;
    sound.plays = 0;
    CAboutDlg box(frame);
    box.show();
    EXPECT_EQ(sound.plays, shift ? 0 : 1);
    box.accept();
    EXPECT_EQ(box.isVisible(), shift);
    EXPECT_EQ(sound.plays, 1);
  }
}

// Help > Using Help shows About Help first, whose links open the maker's
// pages with the desktop's opener on a click; a page that does not open is
// told, also when the opener fails after the box has closed.
TEST_F(AboutBoxTest, UsingHelpShowsAboutHelpWhoseLinksOpenTheirPages)
{
  kvtest::StubPrograms programs;
  for (const double failsAfter : {-1.0, 2.5}) {
    SCOPED_TRACE(failsAfter);
    programs.Forget("xdg-open");
    programs.Opener(failsAfter < 0 ? 0 : 3, std::max(failsAfter, 0.0));
    questions.shown.clear();
    QStringList links;
    bool shown = false;
    apptest::WhenModal<CAboutHelpDlg>([&](CAboutHelpDlg* about) {
      shown = true;
      EXPECT_EQ(about->windowTitle(), QString("About Help"));
      for (int id : {CAboutHelpDlg::IDC_LINK1, CAboutHelpDlg::IDC_LINK2, CAboutHelpDlg::IDC_LINK3}) {
        auto* link = qobject_cast<CHyperlinkStatic*>(kv::ControlById(about, id));
        ASSERT_NE(link, nullptr) << id;
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        links << link->text();
      }
      auto* first = kv::ControlById(about, CAboutHelpDlg::IDC_LINK1);
      // Pressed on the link and released off it opens nothing.
      QTest::mousePress(first, Qt::LeftButton, {}, first->rect().center());
      QTest::mouseRelease(first, Qt::LeftButton, {}, first->rect().bottomRight() + QPoint(40, 40));
      EXPECT_EQ(programs.GivenTo("xdg-open"), "");
      QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
      about->grab().save(QString("%1/about-help.png").arg(KV_BUILD_DIR));
      about->accept();
    });
    Command(57668)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(shown);
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(programs.GivenTo("xdg-open"), links[0].toStdString());
    if (failsAfter < 0) {
      EXPECT_TRUE(questions.shown.empty());
      continue;
    }
    EXPECT_TRUE(questions.shown.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !questions.shown.empty(); }, 5000));
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_NE(questions.shown[0].text.find(links[0].toStdString() + " could not be opened"), std::string::npos)
        << questions.shown[0].text;
  }
}

}  // namespace
