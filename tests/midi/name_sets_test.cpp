/*
 * Checks the tables of instrument and drum names, the files that hold the custom names, and the
 * copying of port settings with their banks. The custom sets and the path of the last name file
 * outlive a single test, so the fixture rebuilds the default names before and after each test and
 * clears that path at the end. Its tests change the custom sets through the setters or by loading
 * a file from a scratch directory, then read them back by set number. The port test at the end
 * uses none of this state.
 */
#include "midi/name_sets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/settings.h"
#include "support/full_disk.h"
#include "support/test_paths.h"

namespace {

std::string ReadText(const std::filesystem::path& path)
{
  // Binary mode keeps the line ends as stored, so the tests can tell \r\n from \n.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
  // The temporary stream closes at the end of the statement, so the text is written out before a
  // test loads the file.
  std::ofstream(path, std::ios::binary) << text;
}

class NameSetsTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildDefaultInstrumentNames(); }
  void TearDown() override
  {
    BuildDefaultInstrumentNames();
    SetLastNameFile({});
  }
  kvtest::ScratchDir dir;
};

TEST_F(NameSetsTest, FixedSetsNameProgramsAndKeysOrShowNumbers)
{
  // Numbers count from 0, but numbered sets show them from 1: 127 in set 4 reads "128". Keys 34
  // and 82 lie just outside the drum range 35 to 81 and have an empty name in set 7.
  struct {
    bool drum;
    int number, set;
    const char* name;
  } cases[] = {
      {false, 0, 0, "Grand Piano"},  {false, 0, 1, "Acou Piano 1"}, {false, 0, 4, "1"},
      {false, 127, 4, "128"},        {false, 127, 0, "Gun Shot"},   {false, 0, 7, "Grand Piano"},
      {true, 35, 7, "Acou Bass Drum"}, {true, 81, 9, "Open Triangle"}, {true, 34, 7, ""},
      {true, 82, 7, ""},             {true, 34, 10, "35"},          {true, 40, 6, ""},
      {true, 40, 0, ""},
  };
  for (auto c : cases)
    EXPECT_EQ(c.drum ? GetDrumName(c.number, c.set) : GetInstrumentName(c.number, c.set), c.name)
        << c.number << " in set " << c.set;
  char title[32];
  // The result is the title's length without the terminator.
  EXPECT_EQ(LoadNameSetTitle(title, sizeof title, 7), 18u);
  EXPECT_STREQ(title, "General Midi Drums");
}

TEST_F(NameSetsTest, ShortBuffersAreCutAndAlwaysTerminated)
{
  SetCustomInstrumentName(3, std::string(80, 'x'));
  EXPECT_EQ(GetInstrumentName(3, kCustomInstrumentSet), std::string(63, 'x'));
  // The filler shows up in the comparison if the terminator is missing. Five bytes hold four
  // characters and the terminator, and the result counts what was copied, not the full 63.
  char buffer[5] = {'?', '?', '?', '?', '?'};
  EXPECT_EQ(GetInstrumentName(3, buffer, sizeof buffer, kCustomInstrumentSet), 4u);
  EXPECT_STREQ(buffer, "xxxx");
  EXPECT_EQ(GetDrumName(35, buffer, sizeof buffer, 7), 4u);
  EXPECT_STREQ(buffer, "Acou");
  // 128 and -1 lie one past either end of the valid numbers 0 to 127.
  SetCustomInstrumentName(128, "ignored");
  SetCustomDrumName(-1, "ignored");
}

TEST_F(NameSetsTest, SavedFilesHoldBothSectionsInFullAndLoadBack)
{
  SetCustomInstrumentName(7, "");
  SetCustomDrumName(36, "Kick");
  const auto path = dir.Path() / "names.cif";
  ASSERT_EQ(SaveInstrumentNameFile(kCustomInstrumentSet, kCustomDrumSet, path), 1);
  EXPECT_EQ(GetLastNameFile(), path);
  const std::string text = ReadText(path);
  EXPECT_EQ(text.rfind("[InstrumentNames]\r\n0=Grand Piano\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\n7=\r\n"), std::string::npos);
  EXPECT_NE(text.find("[DrumNames]\r\n0=\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n36=Kick\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n127=\r\n", text.find("[DrumNames]")), std::string::npos);

  // Back to the defaults first, so that "Kick" and the empty name 7 can only come from the file.
  BuildDefaultInstrumentNames();
  ASSERT_EQ(LoadInstrumentNameFileRaw(path), 1);
  EXPECT_EQ(GetInstrumentName(7, kCustomInstrumentSet), "");
  EXPECT_EQ(GetDrumName(36, kCustomDrumSet), "Kick");
  EXPECT_EQ(GetDrumName(35, kCustomDrumSet), "Acou Bass Drum");
  // The folder does not exist, so the save fails and the remembered path stays at the earlier
  // file.
  EXPECT_EQ(SaveInstrumentNameFile(5, 11, dir.Path() / "missing" / "names.cif"), 0);
  EXPECT_EQ(GetLastNameFile(), path);
}

TEST_F(NameSetsTest, ASaveThatFailsLeavesThePreviousFileWhole)
{
  const auto path = dir.Path() / "names.cif";
  WriteText(path, "[InstrumentNames]\n0=Mine\n");
  kvtest::FullDiskWrites full;
  {
    kv::ScopedFileWrites writes(full);
    EXPECT_EQ(SaveInstrumentNameFile(kCustomInstrumentSet, kCustomDrumSet, path), 0);
  }
  EXPECT_EQ(ReadText(path), "[InstrumentNames]\n0=Mine\n");
  // A single entry means the failed save left no partial file beside the old one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST_F(NameSetsTest, LoadingTrimsNamesEmptiesMissingKeysAndSetsTheDrumRange)
{
  const auto path = dir.Path() / "some.cif";
  // Section names match in either case, and the 7 under [other] is ignored. Of the two lines for
  // key 3 the first wins, cut from 90 characters to 63.
  WriteText(path, "; comment\n[other]\n7=Nope\n[instrumentnames]\n 7 =  Lead Synth  \r\n3=" +
                      std::string(90, 'n') + "\n3=second\n[DRUMNAMES]\n40=Snare\n60=Bongo\nx=1\n");
  ASSERT_EQ(LoadInstrumentNameFileRaw(path), 1);
  EXPECT_EQ(GetInstrumentName(7, kCustomInstrumentSet), "Lead Synth");
  EXPECT_EQ(GetInstrumentName(3, kCustomInstrumentSet), std::string(63, 'n'));
  EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), "");
  EXPECT_EQ(GetDrumName(40, kCustomDrumSet), "Snare");
  EXPECT_EQ(GetNameSetInfo(kCustomDrumSet).drumFirst, 40);
  // The range runs from the lowest to the highest named key, gaps included: 60 - 40 + 1 = 21.
  EXPECT_EQ(GetNameSetInfo(kCustomDrumSet).drumCount, 21);

  // Without drum names the range stays.
  WriteText(path, "[InstrumentNames]\n0=Piano\n");
  ASSERT_EQ(LoadInstrumentNameFileRaw(path), 1);
  EXPECT_EQ(GetNameSetInfo(kCustomDrumSet).drumFirst, 40);
  // The names themselves are still emptied, so Snare is gone.
  EXPECT_EQ(GetDrumName(40, kCustomDrumSet), "");
}

TEST_F(NameSetsTest, FilesThatCannotBeReadChangeNothing)
{
  const auto saved = dir.Path() / "good.cif";
  ASSERT_EQ(SaveInstrumentNameFile(0, 7, saved), 1);
  // Set after the save, this name differs from both the saved file and the defaults, so any load
  // that took effect would show.
  SetCustomInstrumentName(0, "Mine");
  // Missing, a folder, and a file far larger than any name file.
  const auto huge = dir.Path() / "huge.cif";
  // The text starts with a valid entry, so reading just the beginning would already change name 0.
  WriteText(huge, "[InstrumentNames]\n0=Huge\n" + std::string(2 << 20, ' '));
  for (const auto& path : {dir.Path() / "none.cif", dir.Path(), huge}) {
    EXPECT_EQ(LoadInstrumentNameFileRaw(path), 0) << path;
    EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), "Mine");
    EXPECT_EQ(GetLastNameFile(), saved);
  }
  // At start-up a missing file gives the defaults.
  LoadInstrumentNamesOrDefault(dir.Path() / "none.cif");
  EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), "Grand Piano");
  EXPECT_EQ(GetNameSetInfo(kCustomDrumSet).drumFirst, 35);
  EXPECT_EQ(GetNameSetInfo(kCustomDrumSet).drumCount, 47);
}

TEST_F(NameSetsTest, TheLastNameFileIsReadAtStartUpAndStoredAtExit)
{
  const auto path = dir.Path() / "mine.cif";
  WriteText(path, "[InstrumentNames]\n0=Mine\n");
  kv::CurrentSettings().WriteString("Settings", "InstrNamesFile", path.string());
  LoadInstrumentNameFile();
  EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), "Mine");
  // This changes only the remembered path; the setting follows when it is stored, and the file
  // need not exist.
  SetLastNameFile(dir.Path() / "other.cif");
  StoreInstrumentNameFileSetting();
  EXPECT_EQ(kv::CurrentSettings().ReadString("Settings", "InstrNamesFile"), (dir.Path() / "other.cif").string());
  // A first run, without the setting, gets the General MIDI names.
  kv::CurrentSettings().Remove("Settings", "InstrNamesFile");
  LoadInstrumentNameFile();
  EXPECT_EQ(GetInstrumentName(0, kCustomInstrumentSet), "Grand Piano");
}

TEST(PortInfo, NewPortsHaveTheDefaultBankAndCopiesKeepTheirOwnBanks)
{
  MIDIPORTINFO source;
  EXPECT_EQ(source.leftVolume, 80);
  EXPECT_EQ(source.BankCount(), 1);
  EXPECT_EQ(source.GetBank(0)->drumSet, 7);
  EXPECT_EQ(source.GetBank(0)->drumChannels, 0x0200);
  // Making bank 5 extends the list to six places, and places 1 to 4 stay null, in the copy as
  // well.
  source.MakeBank(5)->instrumentSet = 1;
  EXPECT_EQ(source.MakeBank(16384), nullptr);

  MIDIPORTINFO destination;
  destination.rightVolume = 10;
  CopyPortInfo(destination, source);
  EXPECT_EQ(destination.rightVolume, 80);
  EXPECT_EQ(destination.BankCount(), 6);
  EXPECT_EQ(destination.GetBank(5)->instrumentSet, 1);
  for (int bank = 1; bank < 5; ++bank) EXPECT_EQ(destination.GetBank(bank), nullptr) << bank;
  // The copy owns its entries.
  source.MakeBank(5)->instrumentSet = 3;
  EXPECT_EQ(destination.GetBank(5)->instrumentSet, 1);
  // Banks the source lacks stay.
  destination.MakeBank(9)->drumSet = 11;
  // Assignment merges banks, so assigning a fresh object does not reset a port that has more of
  // them.
  destination = MIDIPORTINFO();
  EXPECT_EQ(destination.GetBank(9)->drumSet, 11);
}

}  // namespace
