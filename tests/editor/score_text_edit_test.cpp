/*
 * Exercises the text editor by feeding it characters, keys, clipboard text and clicks, then
 * reading its public state. The text is held with a two-byte mark in front of a line, so the first
 * typed character sits at column 2 and expected columns are two higher than a plain character
 * count. Edits go through an undo history that also restores the caret. Clipboard and message
 * tests need their services in scope before the editor is used.
 */
#include "editor/score_text_edit.h"

#include <gtest/gtest.h>

#include "editor/editor_hooks.h"
#include "support/recording_painter.h"
#include "support/recording_questions.h"

namespace {

// Builds a line mark: the byte 4 followed by the format byte.
std::string Mark(int format)
{
  return std::string{char(4), char(format)};
}

// A text block editor on "Allegro", caret at the end.
CScoreTextEdit TextBlockEditor(std::string_view text = "Allegro")
{
  CScoreTextEdit edit;
  edit.BeginEdit(0x01000000, 40, Mark(0x0D) + std::string(text));
  return edit;
}

// Strips the mark of the first line only. substr throws if the text is shorter than those two
// bytes.
std::string Typed(const CScoreTextEdit& edit)
{
  return edit.m_Text.Text().substr(2);
}

void Type(CScoreTextEdit& edit, std::string_view text)
{
  for (char c : text)
    edit.OnChar(uint8_t(c));
}

TEST(ScoreTextEdit, TypingCursorKeysAndDeletion)
{
  CScoreTextEdit edit = TextBlockEditor("");
  Type(edit, "Allegro");
  EXPECT_EQ(Typed(edit), "Allegro");
  // Two mark bytes plus seven letters give column 9.
  EXPECT_EQ(edit.m_nColumn, 9);
  EXPECT_EQ(edit.OnChar(0x0A), 0);

  edit.OnKeyDown(vk::kHome, 0);
  EXPECT_EQ(edit.m_nColumn, 2);
  edit.OnKeyDown(vk::kBack, 0);  // nothing before the first character
  EXPECT_EQ(Typed(edit), "Allegro");
  // Left at the first character stays at column 2, so the caret can't enter the mark.
  edit.OnKeyDown(vk::kLeft, 0);
  EXPECT_EQ(edit.m_nColumn, 2);
  edit.OnKeyDown(vk::kDelete, 0);
  EXPECT_EQ(Typed(edit), "llegro");
  edit.OnKeyDown(vk::kEnd, 0);
  edit.OnKeyDown(vk::kRight, 0);
  EXPECT_EQ(edit.m_nCaret, edit.m_Text.Length());
  edit.OnKeyDown(vk::kBack, 0);
  EXPECT_EQ(Typed(edit), "llegr");
  EXPECT_EQ(edit.OnKeyDown('Q', 0), 0);
}

TEST(ScoreTextEdit, ShiftSelectsAndTypingReplacesTheSelection)
{
  CScoreTextEdit edit = TextBlockEditor("abcdef");
  edit.OnKeyDown(vk::kHome, 0);
  for (int i = 0; i < 3; ++i)
    edit.OnKeyDown(vk::kRight, kModShift);
  EXPECT_EQ(edit.GetSelectedText(), "abc");
  edit.OnChar('X');
  EXPECT_EQ(Typed(edit), "Xdef");
  EXPECT_EQ(edit.m_nColumn, 3);
  EXPECT_FALSE(edit.HasSelection());
}

TEST(ScoreTextEdit, UndoKeepsTwentyStepsAndANewEditClearsRedo)
{
  CScoreTextEdit edit = TextBlockEditor("");
  // The history holds 20 steps, so the 21st edit pushes out the oldest. Undoing everything
  // therefore stops at "a" rather than at an empty text, and the five surplus undos change
  // nothing.
  Type(edit, "abcdefghijklmnopqrstu");  // 21 edits
  EXPECT_EQ(edit.UndoCount(), 20);
  for (int i = 0; i < 25; ++i)
    edit.OnKeyDown('Z', kModCtrl);
  EXPECT_EQ(Typed(edit), "a");

  edit.OnKeyDown('Y', kModCtrl);
  EXPECT_EQ(Typed(edit), "ab");
  EXPECT_GT(edit.RedoCount(), 0);
  edit.OnChar('!');
  EXPECT_EQ(edit.RedoCount(), 0);
}

TEST(ScoreTextEdit, RedoRestoresTheCaretAfterTheUndoneEdit)
{
  CScoreTextEdit edit = TextBlockEditor("ab");
  edit.OnKeyDown(vk::kHome, 0);
  edit.OnChar('X');
  // Moves the caret to column 5, away from the edit. Undo then puts it back to 2, where the edit
  // began, and redo to 3, just behind the X, so neither keeps the position set here.
  edit.OnKeyDown(vk::kEnd, 0);
  edit.OnKeyDown('Z', kModCtrl);
  EXPECT_EQ(Typed(edit), "ab");
  EXPECT_EQ(edit.m_nColumn, 2);
  edit.OnKeyDown('Z', kModCtrl | kModShift);
  EXPECT_EQ(Typed(edit), "Xab");
  EXPECT_EQ(edit.m_nColumn, 3);
  EXPECT_EQ(edit.m_nAnchor, -1);
}

TEST(ScoreTextEdit, ClipboardCopyCutAndPasteOfLineBreaks)
{
  EditorServices services;
  ScopedEditorServices scope(services);
  CScoreTextEdit edit = TextBlockEditor("one two");
  edit.Copy();  // no selection: an empty text
  EXPECT_EQ(services.ClipboardText(), std::string());

  edit.OnKeyDown(vk::kHome, 0);
  for (int i = 0; i < 4; ++i)
    edit.OnKeyDown(vk::kRight, kModShift);
  edit.Cut();
  EXPECT_EQ(services.ClipboardText(), std::string("one "));
  EXPECT_EQ(Typed(edit), "two");

  // Line breaks and control bytes would make line marks: they are not kept.
  services.SetClipboardText(std::string("a\r\nb\nc") + char(4) + char(0x19) + "d");
  edit.Paste();
  // CR LF turns into one space, as does the single LF, while bytes 4 and 0x19 vanish. The result
  // goes in at the caret, before "two".
  EXPECT_EQ(Typed(edit), "a b cdtwo");
  EXPECT_EQ(edit.m_Text.GetLineCount(), 1);
  // The whole paste is one undo step.
  edit.OnKeyDown('Z', kModCtrl);
  EXPECT_EQ(Typed(edit), "two");
}

TEST(ScoreTextEdit, TextIsCappedWithAMessage)
{
  kvtest::QuestionsRecorder questions;
  EditorServices services;
  ScopedEditorServices scope(services);
  // The cap includes the mark: two bytes plus kMaxTextLength - 3 letters leave room for exactly
  // one more character.
  CScoreTextEdit edit = TextBlockEditor(std::string(CScoreTextEdit::kMaxTextLength - 3, 'a'));
  EXPECT_EQ(edit.OnChar('b'), 1);
  EXPECT_EQ(edit.OnChar('c'), 0);
  EXPECT_EQ(edit.m_Text.Length(), CScoreTextEdit::kMaxTextLength);
  ASSERT_EQ(questions.shown.size(), 1u);

  edit.OnKeyDown(vk::kBack, 0);
  edit.OnKeyDown(vk::kBack, 0);
  services.SetClipboardText("xyz");
  edit.Paste();
  EXPECT_EQ(edit.m_Text.Length(), CScoreTextEdit::kMaxTextLength);
  // Two deletions made room for two characters, so the paste is cut to "xy" instead of being
  // refused, and the message appears again.
  EXPECT_EQ(Typed(edit).substr(Typed(edit).size() - 2), "xy");
  EXPECT_EQ(questions.shown.size(), 2u);
}

TEST(ScoreTextEdit, LyricLinesAndFormats)
{
  CScoreTextEdit edit;
  edit.m_bLyric = 1;
  edit.m_nLine = 1;
  // An extender line is edited as a plain line and remembered.
  edit.BeginEdit(0, 10, Mark(0x0D) + "la" + Mark(0x0F));
  EXPECT_EQ(edit.m_bExtender, 1);
  EXPECT_EQ(edit.m_Text.GetLineFormat(1), 0x0D);
  EXPECT_EQ(edit.m_nCaret, edit.m_Text.Length());
  Type(edit, "lu");
  EXPECT_EQ(edit.m_bExtender, 0);
  // Format 14 keeps the text of the line, whereas format 15 below empties it.
  edit.SetLineFormat(14, false, false);
  EXPECT_EQ(edit.m_Text.GetLineFormat(1), 0x0E);
  EXPECT_EQ(edit.m_Text.GetLine(1), "lu");
  edit.SetLineFormat(15, false, false);
  EXPECT_EQ(edit.m_Text.GetLineFormat(1), 0x0F);
  EXPECT_EQ(edit.m_Text.GetLine(1), "");

  // Finishing a text left with one empty line gives nothing to store.
  CScoreTextEdit empty;
  empty.m_bLyric = 1;
  empty.BeginEdit(0, 10, std::nullopt);
  EXPECT_EQ(empty.SetLineFormat(13, true, true), nullptr);
}

TEST(ScoreTextEdit, ClickPutsTheCaretBetweenCharacters)
{
  kvtest::RecordingPainter dc;  // 8 pixels a character at height 16
  CScoreTextEdit edit = TextBlockEditor("abcd");
  edit.m_nLeft = 100;
  edit.m_nRight = 140;
  edit.m_nTop = 0;
  edit.m_nBottom = 20;
  // Column is 2 plus the whole characters left of the click: x 117 is 17 pixels in, so 2 + 2 = 4.
  // Past the text, 150 gives the end, 6. A click below the box, at y 40, gives column 2 whatever
  // its x.
  const struct {
    int x, y, column;
  } cases[] = {{117, 5, 4}, {101, 5, 2}, {150, 5, 6}, {117, 40, 2}};
  for (const auto& c : cases) {
    // OnClick takes no position, so TrackShift has to supply it first.
    edit.TrackShift(c.x, c.y, true, false);
    edit.OnClick(dc);
    EXPECT_EQ(edit.m_nColumn, c.column) << c.x << "," << c.y;
  }
  edit.m_nColumn = 4;
  edit.m_nCaret = 4;
  edit.MeasureLine(dc);
  // Two characters precede the caret at 8 pixels each. The mark has no width, and the value counts
  // from the line's start, not from m_nLeft.
  EXPECT_EQ(edit.m_nCaretX, 16);
}

}  // namespace
