/*
 * Checks the in-memory settings store and the typed access built on it. A descriptor, given
 * directly or by resource number, names the section, entry and default, and the access functions
 * use it to read or write a store passed in or the installed one. Whole blocks are loaded in
 * layers: zeros, then the resource defaults, then the stored bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/memory_settings.h"
#include "platform/core/resources.h"
#include "platform/core/setting_access.h"

namespace kv {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(MemorySettings, NamesMatchWithoutCaseAndEitherSeparator)
{
  MemorySettings s;
  ASSERT_TRUE(s.WriteInt("Settings", "INIVersion", 85));
  // Names are matched without regard to case, so this reads the value just written and adds no
  // second one.
  EXPECT_EQ(s.ReadInt("SETTINGS", "iniversion"), 85);
  ASSERT_TRUE(s.WriteString("ControlBars\\ToolBarVAV", "Bar0", "x"));
  EXPECT_EQ(s.ReadString("controlbars/toolbarvav", "BAR0"), "x");
  EXPECT_EQ(s.Size(), 2u);
  // An empty section or entry is refused, and the size stays at 2.
  EXPECT_FALSE(s.WriteInt("", "entry", 1));
  EXPECT_FALSE(s.WriteInt("section", "", 1));
  EXPECT_EQ(s.Size(), 2u);
}

TEST(MemorySettings, ValuesKeepTheirKindAndAWriteReplacesTheKind)
{
  MemorySettings s;
  s.WriteInt("a", "n", -7);
  // A number can be read as text, and text as a number if all of it is one: "-12" can, "12x"
  // cannot.
  EXPECT_EQ(s.ReadString("a", "n"), "-7");
  EXPECT_FALSE(s.ReadBinary("a", "n"));
  s.WriteString("a", "t", "12x");
  EXPECT_FALSE(s.ReadInt("a", "t"));
  s.WriteString("a", "t", "-12");
  EXPECT_EQ(s.ReadInt("a", "t"), -12);
  // Writing bytes under the same name replaces the number, so the integer and text reads fail
  // afterwards.
  s.WriteBinary("a", "n", Bytes{1, 2});
  EXPECT_FALSE(s.ReadInt("a", "n"));
  EXPECT_FALSE(s.ReadString("a", "n"));
  EXPECT_EQ(s.ReadBinary("a", "n"), (Bytes{1, 2}));
  s.Remove("A", "N");
  EXPECT_FALSE(s.ReadBinary("a", "n"));
  s.Clear();
  EXPECT_EQ(s.Size(), 0u);
}

TEST(SettingAccess, IntDefaultIsReadBackwardsDigitByDigit)
{
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"65796", 65796}, {"-12", -12}, {"", 0}, {"0", 0}, {"7-3", -3}, {"2147483647", 2147483647}};
  // Reading runs from the last character and stops at a minus sign: "7-3" takes the 3, negates it
  // and never reaches the 7.
  for (const Case& c : cases) EXPECT_EQ(ParseSettingIntDefault(c.text), c.value) << c.text;
  // A long default wraps instead of overflowing.
  (void)ParseSettingIntDefault("99999999999999999999");
}

TEST(SettingAccess, DescriptorNamesTheValueAndGivesItsDefault)
{
  MemorySettings s;
  // Nothing is stored yet, so both values come from the descriptors' defaults.
  EXPECT_EQ(GetSettingInt(296, s), 65796);
  EXPECT_EQ(GetSettingInt(2, s), 0);
  ASSERT_TRUE(WriteSettingInt(2, 85, s));
  EXPECT_EQ(s.ReadInt("settings", "iniversion"), 85);
  EXPECT_EQ(GetSettingInt(2, s), 85);

  SettingDescriptor autoSave = ParseSettingDescriptor("Settings\nAutoSaveFile\n%sAutoSave.VAV");
  // The default is returned as it stands, with %s not filled in.
  EXPECT_EQ(GetSettingString(autoSave, s), "%sAutoSave.VAV");
  WriteSettingString(autoSave, "/home/u/a.vav", s);
  EXPECT_EQ(GetSettingString(autoSave, s), "/home/u/a.vav");

  // No descriptor: nothing is written and reads give 0 and "".
  EXPECT_FALSE(HasString(999998));
  EXPECT_FALSE(WriteSettingInt(999998, 5, s));
  EXPECT_EQ(GetSettingInt(999998, s), 0);
  EXPECT_EQ(GetSettingString(999998, s), "");
}

TEST(SettingAccess, BinaryReadCopiesAtMostTheBufferAndLeavesItAloneWhenMissing)
{
  MemorySettings s;
  SettingDescriptor d{"Settings", "Blob", "0"};
  uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_FALSE(GetSettingBinary(d, buffer, s));
  EXPECT_EQ(buffer[0], 9);
  WriteSettingBinary(d, Bytes{1, 2, 3, 4, 5, 6}, s);
  ASSERT_TRUE(GetSettingBinary(d, buffer, s));
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
  WriteSettingBinary(d, Bytes{7}, s);
  // Only the stored length is copied: the one byte replaces the first, and 2, 3, 4 remain from the
  // read before.
  ASSERT_TRUE(GetSettingBinary(d, buffer, s));
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{7, 2, 3, 4}));
}

TEST(SettingAccess, RectangleIsFourSigned16BitValues)
{
  MemorySettings s;
  SettingRect rect{1, 2, 3, 4};
  EXPECT_FALSE(GetSettingRect(296, rect, s));
  EXPECT_EQ(rect, (SettingRect{1, 2, 3, 4}));
  ASSERT_TRUE(WriteSettingRect(296, SettingRect{-10, 20, 1030, 800}, s));
  // Values are stored low byte first: -10 is 0xFFF6 and gives F6 FF, 1030 is 0x0406 and gives 06
  // 04.
  EXPECT_EQ(s.ReadBinary("Settings", "ZoomWndFlags"), (Bytes{0xF6, 0xFF, 20, 0, 0x06, 0x04, 0x20, 0x03}));
  ASSERT_TRUE(GetSettingRect(296, rect, s));
  EXPECT_EQ(rect, (SettingRect{-10, 20, 1030, 800}));
  // Three bytes cannot hold four 16-bit values, so the read is refused.
  s.WriteBinary("Settings", "ZoomWndFlags", Bytes{1, 2, 3});
  EXPECT_FALSE(GetSettingRect(296, rect, s));
}

TEST(SettingsBlock, FirstRunGivesTheResourceDefaultsExactly)
{
  MemorySettings s;
  // The filler makes any byte that the load does not write show up in the comparison.
  Bytes block(28, 0xAA);
  LoadSettingsBlock(10, block, s);
  auto defaults = LoadRcData(10);
  ASSERT_EQ(defaults.size(), 28u);
  EXPECT_EQ(block, Bytes(defaults.begin(), defaults.end()));
  EXPECT_EQ(block[0], 0xF7);
}

TEST(SettingsBlock, StoredValueOverlaysItsOwnLengthAndIsCutToTheBlock)
{
  MemorySettings s;
  Bytes block(28);
  // A shorter stored value keeps the defaults of the rest.
  s.WriteBinary("Settings", "Application", Bytes(20, 0x11));
  LoadSettingsBlock(10, block, s);
  // The 20 stored bytes replace the start, and the last 8 keep their defaults, which are zero
  // here.
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 20), Bytes(20, 0x11));
  EXPECT_EQ(Bytes(block.begin() + 20, block.end()), Bytes(8, 0));
  // A longer one is cut to the block's size.
  s.WriteBinary("Settings", "Application", Bytes(40, 0x22));
  LoadSettingsBlock(10, block, s);
  EXPECT_EQ(block, Bytes(28, 0x22));
  // Defaults longer than the block are cut; a larger block is zero-filled.
  Bytes small(2);
  LoadSettingsBlock(SettingDescriptor{"s", "e", "0"}, Bytes{1, 2, 3}, small, s);
  EXPECT_EQ(small, (Bytes{1, 2}));
  Bytes large(4, 0xEE);
  // The block held 0xEE, so the zeros after the single default byte prove that the load clears it
  // first.
  LoadSettingsBlock(SettingDescriptor{"s", "e", "0"}, Bytes{1}, large, s);
  EXPECT_EQ(large, (Bytes{1, 0, 0, 0}));
}

TEST(SettingsBlock, SavedBlockComesBackWhole)
{
  MemorySettings s;
  Bytes block(28);
  // The largest value is 27 * 7 = 189, so no byte wraps and all 28 differ.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  ASSERT_TRUE(SaveSettingsBlock(10, block, s));
  Bytes loaded(28);
  LoadSettingsBlock(10, loaded, s);
  EXPECT_EQ(loaded, block);
}

TEST(SettingsStore, InstalledStoreIsUsedAndRestored)
{
  MemorySettings mine;
  {
    ScopedSettings scope(mine);
    // Without a store argument the call goes to the installed one, here mine.
    WriteSettingInt(2, 85);
    EXPECT_EQ(&CurrentSettings(), &mine);
  }
  // The end of the scope puts another store back, but what was written stays in mine.
  EXPECT_NE(&CurrentSettings(), &mine);
  EXPECT_EQ(mine.ReadInt("Settings", "INIVersion"), 85);
}

}  // namespace
}  // namespace kv
