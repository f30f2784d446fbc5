/*
 * Checks how CFormattedText keeps up to four lines of text in one byte string, each line opened by
 * a two-byte mark: the byte 4, then a format byte. The tests load a string through SetText, read
 * or edit it by line index counted from zero, and compare the raw bytes from Text, so a misplaced
 * mark shows up even where the visible words agree. The default format depends on the editor
 * services installed at that moment, which one test replaces for its own scope.
 */
#include "editor/formatted_text.h"

#include <gtest/gtest.h>

#include "editor/editor_hooks.h"

namespace {

using namespace formatted_text;

// Building control bytes from numbers keeps them apart from the letters after them; in a literal,
// "\x02cd" would be read as one long hex escape.
std::string Bytes(std::initializer_list<int> bytes)
{
  std::string s;
  for (int b : bytes)
    s.push_back(char(b));
  return s;
}

std::string Mark(int format)
{
  return Bytes({4, format});
}

// Answering true here turns the default line format from 0x0D into 0x1D.
class LeftAlignedLyrics : public EditorServices {
 public:
  bool AlignLyricsLeft() override { return true; }
};

TEST(FormattedText, StoredFormIsConvertedOnlyWhenItStartsTheText)
{
  CFormattedText t;
  t.SetText(Bytes({1}) + "la" + Bytes({2}) + "la");
  EXPECT_EQ(t.Text(), Mark(0x0D) + "la" + Mark(0x0E) + "la");
  EXPECT_EQ(t.GetLineCount(), 2);
  EXPECT_EQ(t.GetLineFormat(1), 0x0E);
  EXPECT_EQ(t.GetLine(1), "la");

  // The first byte is a letter, so the 2 further in stays an ordinary byte and is not turned into
  // a mark.
  const std::string middle = "ab" + Bytes({2}) + "cd";
  t.SetText(middle);
  EXPECT_EQ(t.Text(), middle);
}

TEST(FormattedText, EmptyTextIsOneDefaultMarkAndCountsAsNoLines)
{
  CFormattedText t;
  t.SetText(std::nullopt);
  EXPECT_EQ(t.Text(), Mark(0x0D));
  EXPECT_EQ(t.GetLineCount(), 0);
  EXPECT_EQ(t.GetPlainText(), "");

  // Declared before the scope object, so it outlives the scope that refers to it.
  LeftAlignedLyrics left;
  ScopedEditorServices scope(left);
  t.SetText(std::nullopt);
  EXPECT_EQ(t.Text(), Mark(0x1D));
  EXPECT_EQ(t.GetLineFormat(3), 0x1D);
}

TEST(FormattedText, LineGeometry)
{
  CFormattedText t;
  // Marks count towards offsets and lengths: 2+3 bytes, 2+2 bytes and a bare 2, so the lines start
  // at 0, 5 and 9 and the text ends at 11.
  t.SetText(Mark(0x0D) + "one" + Mark(0x0E) + "tw" + Mark(0x0F));
  EXPECT_EQ(t.GetLineCount(), 3);
  EXPECT_EQ(t.GetLineOffset(0), 0);
  EXPECT_EQ(t.GetLineOffset(1), 5);
  EXPECT_EQ(t.GetLineOffset(2), 9);
  EXPECT_EQ(t.GetLineOffset(3), t.Length());
  EXPECT_EQ(t.GetLineLength(0), 5);
  EXPECT_EQ(t.GetLineLength(2), 2);
  // A line past the end still measures 2, the size of a bare mark, while a negative index gives 0.
  EXPECT_EQ(t.GetLineLength(3), 2);
  EXPECT_EQ(t.GetLineLength(-1), 0);
  EXPECT_EQ(t.GetLine(3), "");
  // The search starts inside the first mark, so it finds the second at 5 and moves the position
  // past it, to 7.
  int position = 1;
  uint8_t format = 0;
  EXPECT_EQ(t.FindLineMark(&format, position), 5);
  EXPECT_EQ(format, 0x0E);
  EXPECT_EQ(position, 7);
}

// Each case edits "x" (kind 13) or the given start and expects the bytes.
struct EditCase {
  const char* name;
  std::string start;
  std::function<int(CFormattedText&)> edit;
  // In the table, 1 stands for an edit that was made and 0 for one refused with the text left as
  // it was.
  int result;
  std::string expected;
};

TEST(FormattedText, LineEditsTable)
{
  const std::string four = Mark(0x0D) + "a" + Mark(0x0D) + "b" + Mark(0x0D) + "c" + Mark(0x0D) + "d";
  const std::vector<EditCase> cases = {
      {"store past the end adds the missing line", Mark(0x0D) + "x",
       [](CFormattedText& t) { return t.StoreLine(2, "x", std::nullopt); }, 1,
       Mark(0x0D) + "x" + Mark(0x0D) + Mark(0x0D) + "x"},
      {"store replaces a line in place", Mark(0x0D) + "x" + Mark(0x0E) + "y",
       [](CFormattedText& t) { return t.StoreLine(0, "zz", 0x0E); }, 1, Mark(0x0E) + "zz" + Mark(0x0E) + "y"},
      {"store of null removes the line", Mark(0x0D) + "x" + Mark(0x0E) + "y",
       [](CFormattedText& t) { return t.StoreLine(0, std::nullopt, std::nullopt); }, 1, Mark(0x0E) + "y"},
      {"line 4 does not exist", Mark(0x0D) + "x",
       [](CFormattedText& t) { return t.StoreLine(4, "x", std::nullopt); }, 0, Mark(0x0D) + "x"},
      {"four lines take no empty line", four,
       [](CFormattedText& t) { return t.InsertEmptyLine(1, false, 0x0D); }, 0, four},
      {"with replace the last line goes", four,
       [](CFormattedText& t) { return t.InsertEmptyLine(1, true, 0x0E); }, 1,
       Mark(0x0D) + "a" + Mark(0x0E) + Mark(0x0D) + "b" + Mark(0x0D) + "c"},
      {"empty line past the end", Mark(0x0D) + "a",
       [](CFormattedText& t) { return t.InsertEmptyLine(2, false, 0x0F); }, 1,
       Mark(0x0D) + "a" + Mark(0x0D) + Mark(0x0F)},
      {"delete a middle line", Mark(0x0D) + "a" + Mark(0x0E) + "b" + Mark(0x0D) + "c",
       [](CFormattedText& t) { return t.DeleteLine(1); }, 1, Mark(0x0D) + "a" + Mark(0x0D) + "c"},
      {"delete beyond the count", Mark(0x0D) + "a", [](CFormattedText& t) { return t.DeleteLine(1); }, 0,
       Mark(0x0D) + "a"},
      {"trim drops trailing empty plain lines", Mark(0x0D) + "a" + Mark(0x0E) + Mark(0x0D) + Mark(0x0D),
       [](CFormattedText& t) {
         // The edit's return is not examined, so the fixed 1 merely fills the result column; the
         // bytes decide this case.
         t.TrimEmptyLines();
         return 1;
       },
       1, Mark(0x0D) + "a" + Mark(0x0E)},
      {"change the format keeps the text", Mark(0x0D) + "a" + Mark(0x0D) + "b",
       [](CFormattedText& t) { return t.ChangeLineFormat(1, 0x1E); }, 1, Mark(0x0D) + "a" + Mark(0x1E) + "b"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFormattedText t;
    t.SetText(c.start);
    EXPECT_EQ(c.edit(t), c.result);
    EXPECT_EQ(t.Text(), c.expected);
  }
}

TEST(FormattedText, PlainFormJoinsLinesAndSpellsExtenders)
{
  CFormattedText t;
  t.SetText(Mark(0x0E) + "hal" + Mark(0x0D) + "le" + Mark(0x0F));
  // Format 0x0E joins its line to the next with 0x19, 0x0D puts a space between, and the empty
  // 0x0F line becomes 0x19 and an underscore.
  EXPECT_EQ(t.GetPlainText(), "hal" + Bytes({0x19}) + "le " + Bytes({0x19}) + "_");
}

}  // namespace
