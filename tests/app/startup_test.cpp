// Start-up and shutdown against a fake platform: the order of the steps,
// the settings reset, the messages along the way, the second instance.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "app/app_test_support.h"
#include "midi/midi_in_monitor.h"
#include "midi/name_sets.h"
#include "notation/glyph_painter.h"
#include "platform/core/setting_access.h"

namespace {

using apptest::AppFixture;

class StartupTest : public AppFixture {};

TEST_F(StartupTest, StepsRunInTheirOrderAndShutdownReleasesWhatStartupLoaded)
{
  Start();
  const std::vector<std::string> startup = {
      "keys",        "music font", "timing library", "cursor library", "midi options", "instrument names",
      "clip styles", "file types", "claim instance", "scanner",        "swap files",   "open midi inputs",
      "about box"};
  EXPECT_EQ(platform.log, startup);
  // The MIDI options come from byte 37 of VAVDocumentSettings (0x13): bits
  // 1, 2, 6 and 0, and the mirror option from bit 11 of the flags.
  EXPECT_EQ(platform.midiOptions, (std::array<bool, 4>{true, false, false, true}));
  EXPECT_TRUE(platform.mirrorOption);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(app::AppSettings().RunCounter(), 1);
  EXPECT_EQ(scoreApp->GetDocTemplate(1)->MenuId(), 129u);
  EXPECT_EQ(scoreApp->GetDocTemplate(2)->MenuId(), 20753u);
  EXPECT_EQ(scoreApp->GetDocTemplate(4)->MenuId(), 130u);

  platform.log.clear();
  ASSERT_TRUE(frame->close());
  scoreApp->ExitInstance();
  EXPECT_EQ(platform.log, (std::vector<std::string>{"free cursor library", "free timing library",
                                                    "delete clip styles", "close midi inputs",
                                                    "free scanner support"}));
  // Saved at exit: version 85, this run counted, its time added.
  EXPECT_EQ(kv::GetSettingInt(2, store), 85);
  std::array<uint8_t, 28> saved{};
  ASSERT_TRUE(kv::GetSettingBinary(10, saved, store));
  EXPECT_EQ(saved[6], 1);
  EXPECT_EQ(saved[8], 42);
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(StartupTest, TheInputDevicesChosenInMidiDevicesAreOpenedAtTheNextStart)
{
  // Midi Devices stores its choice in "Midi Devs" (devices 0 and 2).
  store.WriteInt("Midi Devs", "InpDevs", 5);
  Start();
  EXPECT_EQ(platform.openedInputs, 5u);
}

// Note layout arranges accidentals by the stored document settings.
TEST_F(StartupTest, TheAccidentalWindowOfTheDocumentSettingsReachesNoteLayout)
{
  Notation().accidentalWindow = 0;
  std::array<uint8_t, 44> document = app::Settings().VAVDocumentSettings;
  document[app::vav_document::kAccidentalWindow] = 3;
  ASSERT_TRUE(kv::WriteSettingBinary(3, document, store));
  Start();
  EXPECT_EQ(Notation().accidentalWindow, 3);
  Notation().accidentalWindow = 0;
}

TEST_F(StartupTest, SettingsOfAnotherVersionOrShiftAndCtrlAreWipedBeforeLoading)
{
  const struct {
    int version;
    bool keys;
    bool wiped;
  } cases[] = {{0, false, false}, {85, false, false}, {84, false, true}, {85, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    store.Clear();
    app::Settings().Reset();
    if (c.version)
      kv::WriteSettingInt(2, c.version, store);
    const uint8_t filter[] = {0xF7, 0xFD, 0x01, 0x00, 3};  // File Open filter 3
    kv::WriteSettingBinary(10, filter, store);
    platform.shiftCtrl = c.keys;
    scoreApp = std::make_unique<CScoreApp>(platform, "/opt/korvandeli");
    ASSERT_TRUE(scoreApp->InitInstance({}));
    EXPECT_EQ(app::AppSettings().FilterIndex(), c.wiped ? 1 : 3);
    scoreApp.reset();
  }
}

TEST_F(StartupTest, MessagesOnTheWayDoNotStopStartup)
{
  platform.musicFont = false;
  platform.cursorLibrary = false;
  platform.swapFiles = 17;
  Start();
  ASSERT_EQ(questions.shown.size(), 3u);
  EXPECT_EQ(questions.shown[0].text.rfind("Incorrect Brevio font version is installed.", 0), 0u);
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Warning);
  EXPECT_EQ(questions.shown[1].text, "Can't load VAVCur.dll. VAV cursors will not be display.");
  EXPECT_EQ(questions.shown[2].text, "Previous session Undo Files has been detected and removed");
  EXPECT_EQ(questions.shown[2].icon, kv::MessageIcon::Information);

  scoreApp.reset();
  questions.shown.clear();
  platform = {};
  platform.swapFiles = 16;
  Start();
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(StartupTest, EveryThousandthRunIsCongratulated)
{
  const struct {
    uint16_t before;
    bool message;
  } cases[] = {{998, false}, {999, true}, {1000, false}, {1999, true}, {64999, true}, {65535, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    questions.shown.clear();
    uint8_t block[28] = {0xF7, 0xFD, 0x01, 0x00, 1, 0, uint8_t(c.before), uint8_t(c.before >> 8)};
    kv::WriteSettingBinary(10, block, store);
    kv::WriteSettingInt(2, 85, store);
    app::Settings().Reset();
    scoreApp = std::make_unique<CScoreApp>(platform, "/opt/korvandeli");
    ASSERT_TRUE(scoreApp->InitInstance({}));
    ASSERT_EQ(questions.shown.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(questions.shown[0].text, std::to_string(uint16_t(c.before + 1)) + "!\nCongratulations!");
    }
    scoreApp.reset();
  }
}

TEST_F(StartupTest, MidiThruIsSwitchedFromTheSettingsAndKeptAtExit)
{
  // The settings version and bit 10 (thru) of the application flags.
  kv::WriteSettingInt(2, 85, store);
  std::array<uint8_t, 28> stored{};
  stored[1] = 0x04;
  ASSERT_TRUE(kv::WriteSettingBinary(10, stored, store));
  SetMidiThru(0);
  Start();
  EXPECT_EQ(IsMidiThruOn(), 1);

  // Switched off while the program runs (the Midi Devices dialog): saved so.
  SetMidiThru(0);
  ASSERT_TRUE(frame->close());
  scoreApp->ExitInstance();
  std::array<uint8_t, 28> saved{};
  ASSERT_TRUE(kv::GetSettingBinary(10, saved, store));
  EXPECT_EQ(saved[1] & 0x04, 0);
}

TEST_F(StartupTest, WithoutTheTimingLibraryStartupEndsAndSettingsAreStillSaved)
{
  platform.timingLibrary = false;
  scoreApp = std::make_unique<CScoreApp>(platform, "/opt/korvandeli");
  EXPECT_FALSE(scoreApp->InitInstance({}));
  EXPECT_EQ(scoreApp->Frame(), nullptr);
  scoreApp->ExitInstance();
  EXPECT_EQ(kv::GetSettingInt(2, store), 85);
}

TEST_F(StartupTest, ASecondInstanceHandsItsFilesOverAndEndsWithoutAFrame)
{
  platform.firstInstance = false;
  scoreApp = std::make_unique<CScoreApp>(platform, "/opt/korvandeli");
  EXPECT_FALSE(scoreApp->InitInstance({"/music/a.tif", "/music/b.mid"}));
  EXPECT_EQ(scoreApp->Frame(), nullptr);
  EXPECT_EQ(platform.handedOver, (QStringList{"/music/a.tif", "/music/b.mid"}));
  EXPECT_EQ(platform.log.back(), "hand over");
  scoreApp->ExitInstance();
  // The first instance owns the settings.
  EXPECT_EQ(store.Size(), 0u);
}

TEST_F(StartupTest, AFileOnTheCommandLineThatCannotOpenEndsStartup)
{
  scoreApp = std::make_unique<CScoreApp>(platform, "/opt/korvandeli");
  EXPECT_FALSE(scoreApp->InitInstance({"/nowhere/missing.tif"}));
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("missing.tif"), std::string::npos);
}

// The fake platform with the program's own loading of the name file.
class NameFilePlatform : public apptest::FakePlatform {
 public:
  void LoadInstrumentNames(const std::string& file) override
  {
    Note("instrument names");
    desktop.LoadInstrumentNames(file);
  }
  DesktopPlatform desktop;
};

// Start-up loads the custom names of the name file the settings name, and
// exit names it again. A file that cannot be read leaves the built-in
// names and stays the named file; none named gives the built-in names.
TEST_F(StartupTest, TheNameFileOfTheSettingsIsLoadedAtStartUpAndNamedAgainAtExit)
{
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string names = folder.filePath(QStringLiteral("names.CIF")).toStdString();
  const std::string gone = folder.filePath(QStringLiteral("gone.CIF")).toStdString();
  SetCustomInstrumentName(0, "Hurdy-gurdy");
  ASSERT_EQ(SaveInstrumentNameFile(kCustomInstrumentSet, kCustomDrumSet, names), 1);
  const std::string builtIn = GetInstrumentName(0, 0);
  struct Case {
    std::string file, custom;
  };
  for (const Case& c : {Case{names, "Hurdy-gurdy"}, Case{gone, builtIn}, Case{"", builtIn}}) {
    SCOPED_TRACE(c.file);
    SetLastNameFile({});
    SetCustomInstrumentName(0, "Left from before");
    ASSERT_TRUE(kv::WriteSettingString(app::kInstrNamesFileId, c.file, store));
    NameFilePlatform desktop;
    scoreApp = std::make_unique<CScoreApp>(desktop, "/opt/korvandeli");
    ASSERT_TRUE(scoreApp->InitInstance({}));
    EXPECT_EQ(GetLastNameFile().string(), c.file);
    EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), c.custom);
    ASSERT_TRUE(kv::WriteSettingString(app::kInstrNamesFileId, "elsewhere.CIF", store));
    ASSERT_TRUE(scoreApp->Frame()->close());
    scoreApp->ExitInstance();
    EXPECT_EQ(kv::GetSettingString(app::kInstrNamesFileId, store), c.file);
    scoreApp.reset();
    app::Settings().Reset();
  }
  SetLastNameFile({});
}

TEST_F(StartupTest, TheWindowReturnsToItsRectangleAndBarLayoutsPerKindAreKept)
{
  kv::WriteSettingRect(4, {50, 40, 500, 400}, store);
  Start();
  EXPECT_EQ(frame->geometry(), QRect(QPoint(50, 40), QPoint(499, 399)));
  // The Navigator is shown on the first run only, unless a layout says so.
  EXPECT_TRUE(frame->Bar(CMainFrame::kNavigatorBar)->isVisibleTo(frame));
  frame->Bar(CMainFrame::kNavigatorBar)->hide();
  frame->setGeometry(60, 50, 400, 300);
  ASSERT_TRUE(frame->close());
  scoreApp->ExitInstance();
  EXPECT_EQ(kv::GetSettingInt(1011, store), 1);

  scoreApp.reset();
  app::Settings().Reset();
  Start();
  EXPECT_EQ(frame->geometry(), QRect(60, 50, 400, 300));
  EXPECT_FALSE(frame->Bar(CMainFrame::kNavigatorBar)->isVisibleTo(frame));

  // A rectangle wholly off the screen is not used.
  scoreApp.reset();
  kv::WriteSettingRect(4, {-5000, -5000, -4000, -4000}, store);
  Start();
  EXPECT_TRUE(frame->geometry().intersects(GetDesktopWorkArea()));
}

}  // namespace
