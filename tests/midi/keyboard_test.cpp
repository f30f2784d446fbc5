/*
 * Checks how a key number becomes its pitch class, octave, position and display name, including
 * names from an installed name-set provider.
 */
#include "midi/keyboard.h"

#include <gtest/gtest.h>

#include "midi/name_sets.h"

namespace {

TEST(Keyboard, KeyRecords)
{
  // Position is 128 units a semitone from key 60: key 12 gives (12 - 60) * 128 = -6144. Octave is
  // key / 12, so 107 falls in octave 8.
  const struct {
    int key;
    int pitchClass;
    int black;
    int octave;
    int32_t position;
    const char* name;
  } cases[] = {
      {61, 1, 1, 5, 128, "C#-5"},   {60, 0, 0, 5, 0, "C-5"},      {12, 0, 0, 1, -6144, "C-1"},
      {107, 11, 0, 8, 6016, "B-8"}, {70, 10, 1, 5, 1280, "A#-5"},
  };
  const CKeyBoard keyboard;
  for (const auto& c : cases) {
    const CKeyboardKey* key = keyboard.GetKey(c.key);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->m_byKey, c.key);
    EXPECT_EQ(key->m_nPitchClass, c.pitchClass);
    EXPECT_EQ(key->m_bBlack, c.black);
    EXPECT_EQ(key->m_byOctave, c.octave);
    EXPECT_EQ(key->m_nPosition, c.position);
    EXPECT_EQ(key->GetName(0), c.name);
  }
  // The keyboard holds keys 12 to 107; the keys just outside give null.
  EXPECT_EQ(keyboard.GetKey(11), nullptr);
  EXPECT_EQ(keyboard.GetKey(108), nullptr);
  EXPECT_EQ(CKeyboardKey().m_byKey, 60);
}

TEST(Keyboard, NamesPerNameSet)
{
  EXPECT_EQ(CKeyboardKey(36).GetName(7), "Bass Drum 1");
  EXPECT_EQ(CKeyboardKey(35).GetName(8), "Acou Bass Drum");
  EXPECT_EQ(CKeyboardKey(81).GetName(9), "Open Triangle");
  // Set 7 names key 36 but not 82, which falls back to its note name.
  EXPECT_EQ(CKeyboardKey(82).GetName(7), "A#-6");
  EXPECT_EQ(CKeyboardKey(36).GetName(10), " 36");

  struct Custom : MidiNameSets {
    std::string GetCustomDrumName(int key) const override { return "drum " + std::to_string(key); }
    MidiKeyNameSet GetKeyNameSet(int) const override { return {0, 0, 0, 2}; }
  } custom;
  // The provider is a local installed by pointer, so the previous one goes back before it leaves
  // scope.
  const MidiNameSets* previous = MidiSetNameSets(&custom);
  EXPECT_EQ(CKeyboardKey(40).GetName(11), "drum 40");
  EXPECT_EQ(CKeyboardKey(40).GetName(3), "");
  MidiSetNameSets(previous);
}

}  // namespace
