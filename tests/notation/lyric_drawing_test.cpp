// The lyric pass of a staff through the recording painter: the verse lines
// of the chord texts, centred under the chords, the first chord's syllables
// starting left of it, hyphens between syllables and extender underscores.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "notation/lyric_drawing.h"
#include "platform/core/bytes.h"
#include "score/text_style_table.h"
#include "staff_fixture.h"
#include "support/recording_painter.h"

namespace {

using kvtest::RecordingPainter;

// A "vrte" of 24 bytes spanning x..x+20 with text handle h.
void AddChord(std::vector<uint8_t>& stream, int x, int16_t handle, uint8_t flags = 0)
{
  const size_t at = stream.size();
  stream.resize(at + 24, 0);
  std::memcpy(stream.data() + at, "vrte", 4);
  stream[at + 4] = 24;
  stream[at + 5] = flags;
  kv::StoreU16LE(stream.data(), at + 8, uint16_t(x));
  kv::StoreU16LE(stream.data(), at + 10, 20);
  kv::StoreU16LE(stream.data(), at + 12, uint16_t(x + 20));
  kv::StoreU16LE(stream.data(), at + 14, 40);
  kv::StoreU16LE(stream.data(), at + 22, uint16_t(handle));
}

struct LyricFixture {
  LyricFixture()
  {
    style.SetHeight(-16);  // recording painter: 8 wide per character, lines 16 high
    style.SetColour(0x0000FF);
  }
  LyricTextLookup Lookup() const
  {
    return [this](int h) -> std::optional<LyricText> {
      const auto it = texts.find(h);
      if (it == texts.end())
        return std::nullopt;
      return LyricText{it->second, &style};
    };
  }
  std::vector<std::string> Draw(const LyricPlacement& place = {}, StaffDrawSettings settings = {})
  {
    RecordingPainter dc;
    const CStaffDrawContext ctx = kvtest::MakeStaff(RECT{100, 200, 1000, 280});
    EXPECT_EQ(DrawLyricPass(dc, stream, ctx, settings, Lookup(), place), 1);
    colours = dc.OpsStartingWith("SetTextColour");
    return dc.OpsStartingWith("DrawText");
  }

  TextStyleEntry style;
  std::map<int, std::string> texts;
  std::vector<uint8_t> stream;
  std::vector<std::string> colours;
};

TEST(LyricDrawing, SplitsMarkedAndCompactLines)
{
  const std::vector<LyricLine> marked = SplitLyricLines(std::string("\x04\x1EHel\x04\x0F", 7));
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(marked[0].format, 0x1E);
  EXPECT_EQ(marked[0].text, "Hel");
  EXPECT_EQ(marked[1].format, 0x0F);
  EXPECT_EQ(marked[1].text, "");

  const std::vector<LyricLine> compact = SplitLyricLines("\x02"
                                                         "a\x03\x01long\x01x\x01y");
  ASSERT_EQ(compact.size(), 4u);  // a fifth line is dropped
  EXPECT_EQ(compact[0].format, 0x0E);
  EXPECT_EQ(compact[1].format, 0x0F);
  EXPECT_EQ(compact[2].text, "long");
  EXPECT_EQ(compact[3].text, "x");

  ASSERT_EQ(SplitLyricLines("plain").size(), 1u);
  EXPECT_EQ(SplitLyricLines("plain")[0].format, 0x0D);
}

TEST(LyricDrawing, TwoVersesUnderThreeChords)
{
  LyricFixture f;
  // Verse 1: "Hel-lo" then an extender; verse 2: "Sing a-long".
  f.texts[4] = std::string("\x04\x0EHel\x04\x0DSing", 11);
  f.texts[20] = std::string("\x04\x0Dlo\x04\x0E"
                            "a",
                            7);
  f.texts[30] = "\x03\x01long";  // the stored compact form
  AddChord(f.stream, 100, 4);
  AddChord(f.stream, 200, 20);
  AddChord(f.stream, 300, 30);
  const std::vector<std::string> expected = {
      // First chord (x 200..220): both verses start at x1 - 5; 20 below the staff.
      "DrawText 195,300 \"Hel \"",
      "DrawText 195,316 \"Sing \"",
      // Second chord (300..320): the hyphen centred between "Hel " (ends 227) and "lo ".
      "DrawText 258,300 \"-\"",
      "DrawText 298,300 \"lo \"",
      "DrawText 302,316 \"a \"",
      // Third chord (400..420): underscores from "lo " (ends 322) up to x2 = 420.
      "DrawText 322,300 \"____________\"",
      "DrawText 406,300 \" \"",
      "DrawText 350,316 \"-\"",
      "DrawText 390,316 \"long \"",
  };
  EXPECT_EQ(f.Draw(), expected);
  // The style's own colour stands for the default object colour.
  ASSERT_FALSE(f.colours.empty());
  EXPECT_EQ(f.colours.back(), "SetTextColour #FF0000");
}

TEST(LyricDrawing, FirstLinePlacement)
{
  struct Case {
    int lineOffset, nextStaffGap;
    int y;
  };
  // Staff 200..280, two verses 16 high.
  const Case cases[] = {
      {0, 0, 300},      // no staff below: 20 under the staff
      {50, 100, 250},   // the staff's own lyric line offset wins
      {0, 100, 314},    // centred in the gap: 280 + (100 - 2 x 16) / 2
  };
  for (const Case& c : cases) {
    LyricPlacement place;
    place.lineOffset = c.lineOffset;
    place.nextStaffGap = c.nextStaffGap;
    LyricFixture f;
    f.texts[4] = std::string("\x04\x0D"
                             "a\x04\x0D"
                             "b",
                             6);
    AddChord(f.stream, 100, 4);
    const std::vector<std::string> ops = f.Draw(place);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0], "DrawText 195," + std::to_string(c.y) + " \"a \"");
    EXPECT_EQ(ops[1], "DrawText 195," + std::to_string(c.y + 16) + " \"b \"");
  }
}

TEST(LyricDrawing, LeftFlagHiddenChordsAndColours)
{
  LyricFixture f;
  f.texts[4] = std::string("\x04\x0D"
                           "a",
                           3);
  f.texts[8] = std::string("\x04\x1D"
                           "b",
                           3);
  f.texts[12] = std::string("\x04\x0D"
                            "c",
                            3);
  AddChord(f.stream, 100, 4);
  AddChord(f.stream, 200, 8);
  AddChord(f.stream, 300, 12, 0x02);  // hidden
  AddChord(f.stream, 400, 99);        // its handle names no text
  StaffDrawSettings settings;
  settings.modeWord = 0x8000;  // Edit Shape
  const std::vector<std::string> expected = {"DrawText 195,300 \"a \"", "DrawText 295,300 \"b \""};
  EXPECT_EQ(f.Draw({}, settings), expected);
  EXPECT_EQ(f.colours.back(), "SetTextColour #B56A46");
}

// Drawing object by object steps through the lyrics too: each chord's
// lyric is a step, and the painting stops after the limit-th one.
TEST(LyricDrawing, EachLyricIsAStepOfStepDrawing)
{
  LyricFixture f;
  f.texts[4] = "one";
  f.texts[20] = "two";
  f.texts[30] = "three";
  AddChord(f.stream, 100, 4);
  AddChord(f.stream, 200, 20);
  AddChord(f.stream, 300, 30);
  DrawStepLimit steps{2};
  StaffDrawSettings settings;
  settings.steps = &steps;
  const std::vector<std::string> drawn = f.Draw({}, settings);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_TRUE(drawn[1].ends_with("\"two \""));
  ASSERT_TRUE(steps.stopped);
  EXPECT_EQ(steps.offset, 24 + 44);  // the second chord, the staff head counted
  EXPECT_EQ(steps.tag, kv::FourCC("vrte"));
}

}  // namespace

// Syllables are kept in Windows-1252 and reach the painter as UTF-8: an
// accented letter is drawn as itself, not as a replacement character.
TEST(LyricDrawing, AccentedSyllablesReachThePainterAsUtf8)
{
  LyricFixture f;
  f.texts[4] = std::string("\x04\x0D" "p\xE9", 4);
  AddChord(f.stream, 100, 4);
  const std::vector<std::string> ops = f.Draw({});
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0], "DrawText 195,300 \"p\xC3\xA9 \"");
}
