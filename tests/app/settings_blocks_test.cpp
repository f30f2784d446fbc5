// The settings blocks: defaults, the stored value on top, range checks, and
// the round trip through the program's INI store.
#include "app/settings_blocks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <fstream>

#include "app/score_app.h"
#include "platform/core/memory_settings.h"
#include "platform/core/setting_access.h"
#include "platform/qt/qt_settings.h"
#include "score/structure_tables.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

namespace {

// Exercises loading and saving of the fixed-size settings blocks held in one global object,
// app::Settings(). A test writes raw bytes into a store by setting number, calls
// LoadSettingsBlocks, and compares single bytes of the global blocks with what it expects. The
// load starts from defaults, lays stored bytes over them and repairs fields out of range, so the
// bytes tested sit at fixed offsets, low byte first. Later tests follow the values further: into a
// page descriptor, out through SaveSettingsBlocks to an INI file and back, and past a file that
// cannot be parsed.
const app::SettingsFolders kFolders{"/opt/korvandeli", "", "/tmp/"};

// The blocks outlive a single test because they are global, so they are reset both before and
// after each one. The store belongs to the fixture object and starts empty for every test.
class SettingsBlocksTest : public testing::Test {
 protected:
  SettingsBlocksTest() { app::Settings().Reset(); }
  ~SettingsBlocksTest() override { app::Settings().Reset(); }
  kv::MemorySettings store;
};

// Copies a block into a vector so that it can be compared with a plain list of bytes. The
// comparison covers the length too: a block that grew or shrank fails even if the shared bytes
// agree.
template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& block)
{
  return {block.begin(), block.end()};
}

TEST_F(SettingsBlocksTest, AFirstRunGivesExactlyTheDefaults)
{
  app::LoadSettingsBlocks(kFolders, store);
  const app::SettingsBlocks& b = app::Settings();
  // The first four bytes are the flags, low byte first: f7 fd 01 00 reads as 0x0001FDF7, the
  // number the damaged-file test expects from Flags().
  EXPECT_EQ(Bytes(b.ApplicationSettings),
            (std::vector<uint8_t>{0xf7, 0xfd, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0}));
  EXPECT_EQ(Bytes(b.ImageDocumentSettings), (std::vector<uint8_t>{0, 0, 4, 4, 0x20, 0, 0xcc, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(b.ImageViewSettings), (std::vector<uint8_t>{1, 6}));
  // Two-byte fields are easier to check as numbers: offset 2 holds 0x004b = 75, offset 22 holds
  // 0x012c = 300, offset 24 holds 0x09f6 = 2550 and offset 26 holds 0x0ce4 = 3300. The tests below
  // expect 75, 300 and 3300 again when a bad value is put back.
  EXPECT_EQ(Bytes(b.VAVDocumentSettings),
            (std::vector<uint8_t>{0x0f, 0, 0x4b, 0, 0, 0, 0, 0, 2, 0x3f, 2, 4, 0xaf, 0, 0xf0, 0,
                                  0x64, 0, 1, 1, 3, 3, 0x2c, 1, 0xf6, 9, 0xe4, 0x0c, 0xd2, 0, 0, 0,
                                  0x96, 0, 0x96, 0, 4, 0x13, 0xfa, 1, 3, 9, 0x86, 0}));
  // VAVView: 0x807C with 0x2000 already clear, 24 colours, then the last four
  // bytes.
  EXPECT_EQ(b.VAVViewSettings[0], 0x7c);
  EXPECT_EQ(b.VAVViewSettings[1], 0x80);
  EXPECT_EQ(b.VAVViewSettings[2], 2);
  // Colours take four bytes each from offset 4, lowest byte first, so colour 23 starts at 4 + 23 *
  // 4 = 96 and the table ends at 99. The fourth byte of a colour is not looked at here.
  const uint32_t colour0 = uint32_t(b.VAVViewSettings[4]) | b.VAVViewSettings[5] << 8 | b.VAVViewSettings[6] << 16;
  EXPECT_EQ(colour0, 0x00C0FFFFu);
  const uint32_t colour23 =
      uint32_t(b.VAVViewSettings[96]) | b.VAVViewSettings[97] << 8 | b.VAVViewSettings[98] << 16;
  EXPECT_EQ(colour23, 0x00FFFF00u);
  EXPECT_EQ((std::vector<uint8_t>{b.VAVViewSettings.begin() + 100, b.VAVViewSettings.end()}),
            (std::vector<uint8_t>{0x10, 0x66, 0x03, 0x5a}));
  EXPECT_EQ(Bytes(b.ScannerSettings), (std::vector<uint8_t>{0x97, 0, 0x5e, 1, 0xf6, 0xff, 0, 0, 0xb0, 0}));
  EXPECT_EQ(b.MIDIViewSettings[0], 0);
  EXPECT_EQ(b.DRUMSET, app::DefaultDrumSet());  // the 0xFF default asks for it
  EXPECT_EQ(b.autoSaveFile, "/tmp/AutoSave.VAV");
  // With no recent file among the folders passed in, all four fall back to the first folder. The
  // overlay test passes a recent file and gets that file's folder instead.
  for (const std::string* folder : {&b.dirSaveEmf, &b.dirSaveMidi, &b.dirSaveImage, &b.dirRecog})
    EXPECT_EQ(*folder, "/opt/korvandeli");
  EXPECT_EQ(kv::GetSettingInt(296, store), 65796);
}

TEST_F(SettingsBlocksTest, StoredValuesOverlayTheirOwnLengthAndLongerOnesAreCut)
{
  // Shorter than the 28-byte block: bytes 0 to 19 replace the defaults, including the zeros, and
  // bytes 20 to 27 stay as they were.
  std::vector<uint8_t> twenty(20, 0);
  twenty[4] = 2;  // filter index 2
  kv::WriteSettingBinary(10, twenty, store);
  // The block has two bytes, so 38 of these 40 must be dropped rather than written past its end.
  // The value 7 differs from the default 6, which shows that the stored byte was taken.
  std::vector<uint8_t> tooLong(40, 7);
  kv::WriteSettingBinary(15, tooLong, store);
  std::vector<uint8_t> drums(25, 40);
  kv::WriteSettingBinary(107, drums, store);
  const uint8_t frames[] = {0x7c, 0xa0};  // 0x2000 set: cleared at load
  kv::WriteSettingBinary(14, frames, store);
  kv::WriteSettingString(23, "/home/user/keep.vav", store);
  // Written by section and key instead of by number. A stored folder wins over the recent file's
  // folder, while dirSaveEmf, left unset, takes the latter.
  store.WriteString("Settings", "DirSaveMIDI", "/music");

  app::LoadSettingsBlocks({"/opt/korvandeli", "/scores/last.vav", "/tmp/"}, store);
  const app::SettingsBlocks& b = app::Settings();
  EXPECT_EQ(b.ApplicationSettings[4], 2);
  EXPECT_EQ(b.ApplicationSettings[0], 0);                 // overlaid
  EXPECT_EQ(b.ApplicationSettings[24 - 4], 0);            // past 20: the default (0)
  EXPECT_EQ(app::AppSettings().MidiInputMask(), 0u);      // offset 12 was overlaid
  EXPECT_EQ(b.ImageViewSettings[1], 7);
  EXPECT_EQ(b.DRUMSET[24], 40);
  EXPECT_EQ(b.VAVViewSettings[1], 0x80);
  EXPECT_EQ(b.autoSaveFile, "/home/user/keep.vav");
  EXPECT_EQ(b.dirSaveMidi, "/music");
  EXPECT_EQ(b.dirSaveEmf, "/scores");  // the most recent file's folder
}

// Values from the file are outside input: a format marker other than the
// leading "%s" is never expanded, and fields out of range take the default.
TEST_F(SettingsBlocksTest, OutOfRangeFieldsAndOddAutoSaveNamesAreMadeSafe)
{
  kv::WriteSettingString(23, "%n%n%s%s", store);
  // Each field set below is outside its range, and each is repaired by itself: 0xFFFF at offset 2
  // becomes 75 again, so byte 3 is expected to be 0.
  std::array<uint8_t, 44> document{};
  document[0] = 0;    // auto-save minutes 0
  document[2] = 0xFF; // actions 0xFFFF
  document[3] = 0xFF;
  document[8] = 9;    // rule
  document[19] = 3;   // orientation
  document[40] = 0;   // voice limit
  document[41] = 10;  // language
  kv::WriteSettingBinary(3, document, store);
  const uint8_t imageView[] = {1, 12};
  kv::WriteSettingBinary(15, imageView, store);
  std::array<uint8_t, 28> application{};
  application[4] = 9;
  kv::WriteSettingBinary(10, application, store);
  std::array<uint8_t, 104> view{};
  view[2] = 5;
  // Only the low nibble is out of range: 0x27 becomes 0x20. Resetting the whole byte to its
  // default 0x10 would lose the other half.
  view[100] = 0x27;
  kv::WriteSettingBinary(14, view, store);
  std::array<uint8_t, 25> drums{};
  // One bad entry must not discard the set: entry 3 returns to its default, while the stored 0 in
  // entry 0 is valid and stays.
  drums[3] = 200;
  kv::WriteSettingBinary(107, drums, store);

  app::LoadSettingsBlocks(kFolders, store);
  const app::SettingsBlocks& b = app::Settings();
  EXPECT_EQ(b.autoSaveFile, "%n%n%s%s");
  EXPECT_EQ(b.VAVDocumentSettings[0], 15);
  EXPECT_EQ(b.VAVDocumentSettings[2], 75);
  EXPECT_EQ(b.VAVDocumentSettings[3], 0);
  EXPECT_EQ(b.VAVDocumentSettings[8], 2);
  EXPECT_EQ(b.VAVDocumentSettings[19], 1);
  EXPECT_EQ(b.VAVDocumentSettings[40], 3);
  EXPECT_EQ(b.VAVDocumentSettings[41], 9);
  EXPECT_EQ(b.ImageViewSettings[1], 6);
  EXPECT_EQ(b.ApplicationSettings[4], 1);
  EXPECT_EQ(b.VAVViewSettings[2], 2);
  EXPECT_EQ(b.VAVViewSettings[100], 0x20);  // mode nibble back to 0, the other kept
  EXPECT_EQ(b.DRUMSET[3], app::DefaultDrumSet()[3]);
  EXPECT_EQ(b.DRUMSET[0], 0);
}

// The program's settings service hands the store the page geometry of the
// document settings; a zero resolution or page size from the file is put
// back to its default before any page is built from it.
TEST_F(SettingsBlocksTest, NewPagesTakeTheirGeometryFromTheDocumentSettings)
{
  // Declared before the object that installs it, so it is destroyed after that object and is still
  // alive while installed.
  app::StoreSettingsService service;
  ScopedScoreSettingsService installed(service);
  std::array<uint8_t, 44> document{};
  document[0] = 15;
  document[2] = 75;
  const uint8_t page[] = {2, 2, 1, 4, 0x58, 0x02, 0x60, 0x13, 0x68, 0x1b};  // 600 dpi, 4960 x 7016
  // The ten bytes land at offsets 18 to 27. The last six are words: 0x0258 = 600 at 22, 0x1360 =
  // 4960 at 24 and 0x1b68 = 7016 at 26.
  std::copy(std::begin(page), std::end(page), document.begin() + 18);
  kv::WriteSettingBinary(3, document, store);
  app::LoadSettingsBlocks(kFolders, store);

  uint8_t bytes[LevelDescriptor::kSize] = {};
  InitPageDescriptor(bytes);
  // Reads through to the array instead of keeping a copy, so the second InitPageDescriptor call
  // below shows up in it without building it again.
  LevelDescriptor d(bytes);
  const int16_t a4[] = {1, 2, 2, 1, 600, 4, 4960, 7016, 100, 100, 100, 100};
  for (int w = 0; w < LevelDescriptor::kWords; ++w) EXPECT_EQ(d.Word(w), a4[w]) << w;

  document[22] = document[23] = 0;  // resolution 0
  document[26] = 0xFF;              // height 0xFFFF: negative as a word
  document[27] = 0xFF;
  kv::WriteSettingBinary(3, document, store);
  app::LoadSettingsBlocks(kFolders, store);
  InitPageDescriptor(bytes);
  EXPECT_EQ(d.Word(LevelDescriptor::kResolution), 300);
  EXPECT_EQ(d.Word(LevelDescriptor::kWidth), 4960);
  EXPECT_EQ(d.Word(LevelDescriptor::kHeight), 3300);
}

TEST_F(SettingsBlocksTest, BlocksRoundTripThroughTheIniStore)
{
  kvtest::ScratchDir scratch;
  const QString ini = QString::fromStdString((scratch / "settings.ini").string());
  {
    // The inner scope closes this store before a second one opens the same file, so the values
    // checked later have to come from the file.
    kv::QtSettings settings(ini);
    app::LoadSettingsBlocks(kFolders, settings);
    app::SettingsBlocks& b = app::Settings();
    // Gives all 104 bytes different values, so a shifted or swapped byte would be noticed. At
    // offsets 2 and 100 the pattern would give 15 and 0xBD; both bytes are range checked at load,
    // so they get valid values by hand.
    for (size_t i = 0; i < b.VAVViewSettings.size(); ++i) b.VAVViewSettings[i] = uint8_t(i * 7 + 1);
    b.VAVViewSettings[2] = 1;
    b.VAVViewSettings[100] = 0x12;
    app::AppSettings().SetRunCounter(999);
    b.DRUMSET[24] = 0;  // '\0' and '\n'-like bytes survive the file
    b.ScannerSettings[9] = '\n';
    b.dirRecog = "/music/with space/and,comma";
    ASSERT_TRUE(app::SaveSettingsBlocks(settings));
    ASSERT_TRUE(settings.Flush());
  }
  // A copy, not a reference: the reset on the next line would wipe the values to compare with.
  const app::SettingsBlocks saved = app::Settings();
  app::Settings().Reset();
  kv::QtSettings settings(ini);
  EXPECT_FALSE(settings.IsDamaged());
  EXPECT_EQ(kv::GetSettingInt(2, settings), 85);
  app::LoadSettingsBlocks(kFolders, settings);
  const app::SettingsBlocks& b = app::Settings();
  EXPECT_EQ(b.ApplicationSettings, saved.ApplicationSettings);
  EXPECT_EQ(b.VAVDocumentSettings, saved.VAVDocumentSettings);
  std::array<uint8_t, 104> expectedView = saved.VAVViewSettings;
  expectedView[1] &= ~0x20;  // frame rectangles are off at every load
  EXPECT_EQ(b.VAVViewSettings, expectedView);
  EXPECT_EQ(b.ImageDocumentSettings, saved.ImageDocumentSettings);
  EXPECT_EQ(b.ImageViewSettings, saved.ImageViewSettings);
  EXPECT_EQ(b.DRUMSET, saved.DRUMSET);
  EXPECT_EQ(b.ScannerSettings, saved.ScannerSettings);
  EXPECT_EQ(b.dirRecog, "/music/with space/and,comma");
  std::array<uint8_t, 256> vdk{};
  // Filled with ones first, so the zeros expected below must have been read from the file and
  // cannot be left over from the array.
  vdk.fill(1);
  ASSERT_TRUE(kv::GetSettingBinary(106, vdk, settings));
  EXPECT_EQ(vdk, (std::array<uint8_t, 256>{}));
}

TEST_F(SettingsBlocksTest, ADamagedSettingsFileGivesOneMessageAndTheDefaults)
{
  kvtest::QuestionsRecorder questions;
  kvtest::ScratchDir scratch;
  const auto path = scratch / "damaged.ini";
  {
    std::ofstream out(path, std::ios::binary);
    // An unclosed section header, a byte array cut short and stray binary bytes. The length 3 is
    // given because the text starts with a zero byte, which would otherwise end it at once.
    out << "[Settings\napplication=@ByteArray(\\xff\\xff\nINIVersion=85\n" << std::string("\0\xff\xfe", 3);
  }
  const QString ini = QString::fromStdString(path.string());
  kv::QtSettings settings(ini);
  ASSERT_TRUE(settings.IsDamaged());
  // The check returns false, shows the message, leaves a ".damaged" file beside the original and
  // clears the damaged state, so the same store can be loaded from and saved to afterwards.
  EXPECT_FALSE(CheckSettingsFile(settings));
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("is damaged"), std::string::npos);
  EXPECT_TRUE(QFile::exists(ini + ".damaged"));
  EXPECT_FALSE(settings.IsDamaged());

  app::LoadSettingsBlocks(kFolders, settings);
  EXPECT_EQ(app::AppSettings().Flags(), 0x0001FDF7u);
  ASSERT_TRUE(app::SaveSettingsBlocks(settings));
  ASSERT_TRUE(settings.Flush());
  kv::QtSettings reread(ini);
  EXPECT_FALSE(reread.IsDamaged());
  EXPECT_EQ(kv::GetSettingInt(2, reread), 85);
  EXPECT_TRUE(CheckSettingsFile(reread));
  // Still the one message from before: checking the rewritten file returns true and shows nothing.
  EXPECT_EQ(questions.shown.size(), 1u);
}

}  // namespace
