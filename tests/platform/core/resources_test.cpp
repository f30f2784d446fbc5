/*
 * Checks lookups in the built-in resources by number and the two small text formats stored there:
 * numbered placeholders and three-line setting descriptors.
 */
#include "platform/core/resources.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(Resources, StringsAreFoundById)
{
  EXPECT_EQ(LoadString(12), "Korvandeli Guitar 2.0");
  EXPECT_EQ(LoadString(1), "Almerin");
  EXPECT_TRUE(LoadString(999999).empty());
  // A missing string loads as empty text, so only HasString can tell it from a string that is
  // really empty.
  EXPECT_FALSE(HasString(999999));
}

TEST(Resources, SubstitutesNumberedArguments)
{
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%1 of %2", "a of b"},
      {"%2%1", "ba"},
      {"%3 missing", " missing"},
      {"100%", "100%"},
      {"%x stays", "%x stays"},
      {"%9", ""},
  };
  // With two arguments, %3 and %9 become nothing, while a percent sign with no digit after it
  // stays.
  for (const Case& c : cases)
    EXPECT_EQ(SubstituteArgs(c.text, {"a", "b"}), c.expected) << c.text;
}

TEST(Resources, SettingDescriptorsSplitIntoThreeLines)
{
  SettingDescriptor d = ParseSettingDescriptor("Settings\nINIVersion\n0");
  EXPECT_EQ(d.section, "Settings");
  EXPECT_EQ(d.entry, "INIVersion");
  EXPECT_EQ(d.defaultValue, "0");

  // Lines that are absent leave their fields empty, so a section name alone is accepted.
  SettingDescriptor partial = ParseSettingDescriptor("Midi Devs");
  EXPECT_EQ(partial.section, "Midi Devs");
  EXPECT_TRUE(partial.entry.empty());
  EXPECT_TRUE(partial.defaultValue.empty());
}

TEST(Resources, MissingRcDataIsEmpty)
{
  EXPECT_TRUE(LoadRcData(999999).empty());
}

}  // namespace
}  // namespace kv
