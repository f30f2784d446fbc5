#include "score/guitar_chord_record.h"

#include <array>

#include <gtest/gtest.h>

using namespace guitar_chord;

namespace {

std::array<uint8_t, kSize> Chord(uint8_t root, const char* tonality = "", const char* extension = "",
                                 uint8_t bass = 0)
{
  std::array<uint8_t, kSize> chord{};
  SetLabel(chord.data(), root, bass, tonality, extension, "");
  return chord;
}

}  // namespace

TEST(GuitarChordRecord, LabelsComposeInLongAndShortMinorForm)
{
  struct Case {
    uint8_t root;
    const char* tonality;
    const char* extension;
    uint8_t bass;
    int flags;
    const char* label;
  };
  const Case cases[] = {
      {0x41, "m", "7", 0x85, 0, "C#min7/Gb"},
      {0x41, "MIN", "7", 0, kShortMinor, "C#m7"},
      {2, "ma", "", 0, 0, "Dmaj"},
      {5, "sus", "", 0, 0, "Gsus"},
      {0, "", "", 0, 0, " "},
      {0xC9, "", "", 0, 0, " #b"},  // a letter index past the table names no letter
  };
  for (const Case& c : cases) {
    auto chord = Chord(c.root, c.tonality, c.extension, c.bass);
    EXPECT_EQ(ComposeLabel(chord.data(), c.flags), c.label) << c.label;
  }
  auto chord = Chord(1, "MIN");
  EXPECT_EQ(ConstChordView(chord.data()).Tonality(), "m");  // stored short
  EXPECT_FALSE(SetLabel(chord.data(), 1, 0, "m", "", ""));
  EXPECT_TRUE(SetLabel(chord.data(), 1, 0, "m", "13", ""));
  EXPECT_TRUE(SetLabel(chord.data(), 1, 0, "m", "", ""));  // a missing text clears the field
  EXPECT_TRUE(ConstChordView(chord.data()).Extension().empty());
  // Over-long texts are cut to the field and stay terminated.
  SetLabel(chord.data(), 1, 0, "abcdef", "123456789", "0123456789abc");
  EXPECT_EQ(ConstChordView(chord.data()).Tonality(), "abc");
  EXPECT_EQ(ConstChordView(chord.data()).Extension(), "12345");
  EXPECT_EQ(ConstChordView(chord.data()).Augmentation(), "012345678");
}

TEST(GuitarChordRecord, DiagramEditsKeepBarresAndLimitToTheGrid)
{
  auto chord = Chord(1);
  SetDefaultDiagram(chord.data());  // 6 strings, 5 lines
  const ConstChordView view(chord.data());
  SetStringMarker(chord.data(), 0, 0, kDotMarker);
  EXPECT_EQ(view.StringEntry(0), 0x10);
  SetStringMarker(chord.data(), 9, 9, kMuteMarker);  // limited to string 5, row 4
  EXPECT_EQ(view.StringEntry(5), 0x24);
  StartBarre(chord.data(), 1, 1);
  SetStringMarker(chord.data(), 1, 1, kDotMarker);
  SetBarreEnd(chord.data(), 1, 4);
  EXPECT_EQ(view.StringEntry(1), 0x4191);
  SetBarreEnd(chord.data(), 1, 1);  // no move to the right: no end
  RemoveOpenBarres(chord.data());
  EXPECT_EQ(view.StringEntry(1), 0x11);
  ClearString(chord.data(), 1);
  EXPECT_EQ(view.StringEntry(1), 0);
  // Changing the grid keeps entries beyond the strings shown.
  ChordView(chord.data()).SetGrid(0x45);
  EXPECT_EQ(view.StringEntry(5), 0x24);
}
