// The accidental arranger, ornament accidentals, colour rules, the note
// direction of the note tools and the font selector.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "notation/accidental_arranger.h"
#include "notation/colour_rules.h"
#include "notation/note_tool_helpers.h"
#include "notation/ornament_accidentals.h"
#include "notation/text_font_selector.h"
#include "staff_fixture.h"
#include "support/recording_painter.h"

namespace {

using Note = std::array<uint8_t, 18>;

// Builds an 18-byte note record with just the fields these tests use: byte 9 holds the step, byte
// 12 the accidental code, and byte 13 receives the horizontal offset that the arranger writes.
Note MakeNote(int step, uint8_t accidental)
{
  Note n{};
  std::memcpy(n.data(), "not~", 4);
  n[4] = 18;
  n[9] = uint8_t(step);
  n[12] = accidental;
  // 0xEE differs from the arranged offsets expected below, so finding it afterwards shows that Run
  // left this note alone.
  n[13] = 0xEE;  // what the first placement left
  return n;
}

constexpr uint8_t kSharp = 0x80, kFlat = 0x20, kNatural = 0x08, kDoubleFlat = 0x30;

// Heads 20 wide at x 100..120 (reference x 140), stem x 120: the heads are in
// column 2; accidental columns 3, 4, 5 give offsets 40, 60, 80.
std::vector<int> Arrange(std::vector<Note>& notes, int window)
{
  // The calls depend on their order: the grid is emptied, the first head fixes the reference, the
  // notes are added, then Run places them. Run takes no notes but its results appear in byte 13 of
  // the records, so the vector must not reallocate between AddNote and Run.
  AccidentalArranger a;
  a.Clear();
  a.SetFirstHead(100, 120);
  for (Note& n : notes)
    a.AddNote(n.data(), 120, 100);
  a.Run(window);
  std::vector<int> offsets;
  for (const Note& n : notes)
    offsets.push_back(n[13]);
  return offsets;
}

TEST(AccidentalArranger, ColumnsAvoidCollisions)
{
  // Offsets are listed in the order the notes were added, not the order of placement. In the
  // window of four, the outer steps 128 and 140 are far enough apart to share offset 40, while 132
  // moves out to 60 and 136 to 80. Split into windows of two, each pair starts again at 40.
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint8_t>> notes;
    int window;
    std::vector<int> offsets;
  } cases[] = {
      {"natural and sharp a third apart", {{130, kNatural}, {132, kSharp}}, 4, {40, 60}},
      {"sharp and flat a sixth apart share a column", {{130, kSharp}, {135, kFlat}}, 4, {40, 38}},
      {"windows of two: first pair, then second", {{128, kSharp}, {132, kSharp}, {136, kSharp}, {140, kSharp}},
       2, {40, 60, 40, 60}},
      {"one window of four: from the ends inwards", {{128, kSharp}, {132, kSharp}, {136, kSharp}, {140, kSharp}},
       4, {40, 60, 80, 40}},
      {"parenthesised natural", {{130, kNatural | 0x04}}, 1, {40 + 13}},
      {"double flat", {{130, kDoubleFlat}}, 1, {40 + 10}},
      {"window 0 keeps the first placement", {{130, kSharp}}, 0, {0xEE}},
      {"a head without accidental is not arranged", {{130, 0}, {131, kSharp}}, 4, {0xEE, 40}},
      {"at the grid's edge no column is free", {{81, kSharp}}, 4, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh records for each case, since Run overwrites byte 13.
    std::vector<Note> notes;
    for (auto [step, code] : c.notes)
      notes.push_back(MakeNote(step, code));
    EXPECT_EQ(Arrange(notes, c.window), c.offsets);
  }
}

TEST(AccidentalArranger, HoldsAtMostTwentyFourNotesAndOnlyThoseInTheGrid)
{
  std::vector<Note> notes;
  for (int i = 0; i < 30; ++i)
    notes.push_back(MakeNote(100 + i, kSharp));
  notes.push_back(MakeNote(200, kSharp));
  AccidentalArranger a;
  a.Clear();
  a.SetFirstHead(100, 120);
  // AddNote returns the number of notes held, so once the arranger is full further calls still
  // return 24. Index 24 is therefore the first note turned away.
  int held = 0;
  for (Note& n : notes)
    held = a.AddNote(n.data(), 120, 100);
  EXPECT_EQ(held, 24);
  a.Run(3);
  EXPECT_EQ(notes[24][13], 0xEE);  // the extra notes keep what they had
  EXPECT_EQ(notes[30][13], 0xEE);

  // Heads of no width do not divide by zero.
  AccidentalArranger zero;
  zero.Clear();
  zero.SetFirstHead(50, 50);
  Note n = MakeNote(130, kSharp);
  EXPECT_EQ(zero.AddNote(n.data(), 50, 50), 1);
  zero.Run(1);
}

TEST(OrnamentAccidentals, OnlyPlainAccidentalsStandBesideTrillsAndOrnaments)
{
  // The low bits of the starting bytes are replaced and the high ones kept: 0xA5 becomes 0xA2 for
  // a sharp, 0x4E becomes 0x42. A double accidental or a parenthesised sharp (0x84) gives the same
  // result as having none, 0xA1 or 0x40.
  struct Case {
    int accidental;
    uint8_t trill;
    int ornament;
  } cases[] = {{0x80, 0xA2, 0x42}, {0x20, 0xA4, 0x44}, {0x08, 0xA6, 0x48},
               {0xC0, 0xA1, 0x40}, {0x30, 0xA1, 0x40}, {0x84, 0xA1, 0x40}};
  for (const Case& c : cases) {
    EXPECT_EQ(TrillAccidentalByte(0xA5, 0x10, c.accidental), c.trill) << c.accidental;
    EXPECT_EQ(SetOrnamentAccidentalBits(0x4E, 0x20, c.accidental), c.ornament) << c.accidental;
  }
  // With 0x40 as the second argument even a plain sharp is dropped.
  EXPECT_EQ(TrillAccidentalByte(0xA4, 0x40, 0x80), 0xA1);
  EXPECT_EQ(SetOrnamentAccidentalBits(0x4E, 0x40, 0x80), 0x40);
  // When several bits are set the lowest of the three wins: 0x06 gives the glyph of 0x02, and 0x0C
  // that of 0x04. With none of them set the result is 0.
  EXPECT_EQ(OrnamentAccidentalGlyph(0x06), 95);
  EXPECT_EQ(OrnamentAccidentalGlyph(0x0C), 97);
  EXPECT_EQ(OrnamentAccidentalGlyph(0x08), 99);
  EXPECT_EQ(OrnamentAccidentalGlyph(0xC1), 0);
}

TEST(ColourRules, LaterRulesWin)
{
  ViewColours view;
  view.standard = 0x000001;
  view.graph = 0x000004;
  view.hidden = 0x00000E;
  view.greyOtherStaves = true;
  view.voice = {0x10, 0x11, 0x12, 0x13};
  view.hiddenVoice = {0x20, 0x21, 0x22, 0x23};
  // The facts are positional and those left out keep their defaults. The empty set gets the
  // standard colour although greyOtherStaves is on, so a default object does not count as being on
  // another staff.
  struct Case {
    const char* what;
    ObjectColourFacts facts;
    kv::Colour colour;
  } cases[] = {
      {"default", {}, 0x000001},
      {"hidden in hidden-symbol mode", {true, true}, 0x00000E},
      {"hidden, mode off", {false, true}, 0x000001},
      {"editable", {true, true, true}, kEditableColour},
      {"other staff greyed", {false, false, true, false}, kGreyColour},
      {"selected on another staff", {false, false, false, false, true}, kSelectedColour},
      {"row 3", {false, false, false, false, true, 3}, 0x000001},
      {"graph pane", {false, false, false, true, false, 3, true}, 0x000004},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ObjectColour(view, c.facts), c.colour) << c.what;

  // Voice 6 wraps round the four entries to index 2, giving 0x12, or 0x22 from the hidden list.
  // Mode 2 takes the colour passed in and falls back to the standard one; mode 0 follows the
  // ordinary object rules.
  view.colourMode = 1;
  EXPECT_EQ(StemColour(view, {}, 6, std::nullopt), 0x12u);
  EXPECT_EQ(StemColour(view, {true, true}, 6, std::nullopt), 0x22u);
  view.colourMode = 2;
  EXPECT_EQ(StemColour(view, {}, 0, 0x123456), 0x123456u);
  EXPECT_EQ(StemColour(view, {}, 0, std::nullopt), 0x000001u);
  view.colourMode = 0;
  EXPECT_EQ(StemColour(view, {true, true}, 1, std::nullopt), 0x00000Eu);
}

TEST(NoteToolHelpers, StemDirectionFromStepButtonAndToggle)
{
  const CStaffDrawContext plain = kvtest::MakeStaff({0, 0, 100, 64});
  const CStaffDrawContext listed = kvtest::MakeStaff({0, 0, 100, 64}, nullptr, 5, 0, true);
  // Step 132 is the turning point on the plain staff: down there, up at 131. The right button
  // turns 132 up, and adding the toggle turns it down again.
  struct Case {
    const CStaffDrawContext* ctx;
    int step;
    bool right, flip, down;
  } cases[] = {
      {&plain, 132, false, false, true},   {&plain, 131, false, false, false}, {&plain, 132, true, false, false},
      {&plain, 132, true, true, true},     {&plain, 120, false, true, true},   {&listed, 140, false, true, false},
      {&listed, 120, true, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PickNoteDirection(*c.ctx, c.step, c.right, c.flip), c.down) << c.step << c.right << c.flip;
}

TEST(TextFontSelector, SelectsTheProgramFontsAndRestoresThePainter)
{
  // A new recording painter has an empty face name, so an empty face further down means that the
  // original font is back in place.
  kvtest::RecordingPainter dc;
  dc.SetTextColour(0x111111);
  {
    // The inner scope matters: the selector restores font and colour when it is destroyed, so the
    // checks for the old state must come after the closing brace.
    CTextFontSelector font(dc, 1, 15, 0x0000FF);
    ASSERT_TRUE(font.IsSelected());
    EXPECT_EQ(dc.State().font.face, "Times New Roman");
    EXPECT_EQ(dc.State().font.weight, 700);
    EXPECT_TRUE(dc.State().font.italic);
    EXPECT_EQ(dc.State().font.height, -32);  // 40 x 15 x 16 / 300
    EXPECT_EQ(dc.State().textColour, 0x0000FFu);
  }
  EXPECT_EQ(dc.State().textColour, 0x111111u);
  EXPECT_EQ(dc.State().font.face, "");
  {
    // The music font is sized differently from the text font: size 12 gives a height of 48, four
    // times the size, where the text formula would give about 26.
    CTextFontSelector music(dc, 0, 12, 0);
    EXPECT_EQ(dc.State().font.face, "Brevio");
    EXPECT_EQ(dc.State().font.height, -48);
    EXPECT_EQ(dc.State().textAlign, uint32_t(kv::kAlignLeft | kv::kAlignBaseline));
  }
  // Index 8 selects no font, and the painter keeps its empty face even while this selector is
  // still alive.
  CTextFontSelector none(dc, 8, 12, 0);
  EXPECT_FALSE(none.IsSelected());
  EXPECT_EQ(dc.State().font.face, "");
}

}  // namespace
