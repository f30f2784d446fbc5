/*
 * Edits one text record in memory: characters, keys, clicks and clipboard calls change m_Text and
 * the caret, and SetLineFormat settles the line's kind when an edit of it ends. BeginEdit comes
 * first, as it loads the text, places the caret and empties the history. The caret is held twice,
 * as m_nCaret in the whole text and m_nColumn within the line, and the two must move together.
 * Columns before kLineStart belong to the line's format mark. Text changes by typing, keys and
 * paste are bracketed by TakeSnapshot and PushUndo, which feed the undo and redo histories.
 */
#include "editor/score_text_edit.h"

#include <algorithm>
#include <cstdlib>

#include "editor/editor_hooks.h"
#include "platform/core/painter.h"
#include "platform/core/questions.h"

using namespace formatted_text;

namespace {

constexpr char kTooLongMessage[] = "The text cannot be longer than 1024 characters.";

void ReportTooLong()
{
  kv::ShowMessage(kTooLongMessage, {}, kv::MessageIcon::Warning);
}

// Clipboard text as one line of printable bytes: a line break (CR, LF or
// CR LF) becomes one space, every other byte below 32 is dropped.
std::string NormalisePasted(std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The unsigned copy keeps bytes from 128 up; as a signed char they would compare below 32 and
    // be dropped.
    const uint8_t c = uint8_t(text[i]);
    if (c == '\r' || c == '\n') {
      // Skipping the LF makes a CR LF pair give one space: the six bytes a, CR, LF, b, tab, c
      // become the four of "a bc".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      out.push_back(' ');
    } else if (c >= 32) {
      out.push_back(char(c));
    }
  }
  return out;
}

}  // namespace

int CScoreTextEdit::GetLineStart(int n) const
{
  const int line = n < 0 ? m_nLine : n;
  if (m_bLyric)
    return m_Text.GetLineOffset(line);
  return line == 0 ? 0 : m_Text.Length();
}

int CScoreTextEdit::GetLineLength(int n) const
{
  const int line = n < 0 ? m_nLine : n;
  if (m_bLyric)
    return m_Text.GetLineLength(line);
  return m_Text.Length();
}

// Makes line, column and caret valid after the text was replaced or the line changed. The column
// is the leading value, and the caret is computed from it.
void CScoreTextEdit::EnsureLine()
{
  if (m_bLyric) {
    m_nLine = std::clamp(m_nLine, 0, kMaxLines - 1);
    // A line that starts at or past the end of the text does not exist yet. It is stored empty, so
    // that there is a mark to read and a place for the caret.
    if (m_Text.GetLineOffset(m_nLine) >= m_Text.Length())
      m_Text.StoreLine(m_nLine, std::string_view(), std::nullopt);
    const int length = GetLineLength();
    // A column inside the mark or past the end goes to the end of the line.
    if (m_nColumn < kLineStart || m_nColumn > length)
      m_nColumn = length;
    m_nCaret = GetLineStart() + m_nColumn;
    return;
  }
  m_nLine = 0;
  if (m_nColumn <= 0 || m_nColumn > m_Text.Length())
    m_nColumn = m_Text.Length();
  m_nCaret = m_nColumn;
}

int CScoreTextEdit::BeginEdit(uint32_t packedAddress, int recordOffset, std::optional<std::string_view> text,
                              bool shift)
{
  m_Text.SetText(text);
  // This must precede the format handling below, which reads and rewrites the mark of a line that
  // has to exist.
  EnsureLine();
  if (m_bLyric) {
    const int start = GetLineStart();
    uint8_t format = m_Text.GetFormatAt(start);
    // The align-left bit follows the default format, while the other bits stay as stored.
    format = uint8_t((format & ~kAlignLeftBit) | (DefaultFormat() & kAlignLeftBit));
    // An extender line is edited as a plain one, with m_bExtender remembering what it was. Typing
    // clears the flag; if it is still set at the end, SetLineFormat can turn the line back into an
    // extender.
    if ((format & kKindMask) == kKindExtender) {
      m_bExtender = 1;
      format = WithKind(format, kKindPlain);
    } else {
      m_bExtender = 0;
    }
    m_Text.WriteLineMark(start, format);
  } else {
    m_bExtender = 0;
  }
  const int start = GetLineStart();
  const int end = start + GetLineLength();
  // An anchor survives just with shift held and inside the editable part of this line; otherwise a
  // selection could reach into another line or a mark.
  if (!shift || m_nAnchor < start + kLineStart || m_nAnchor > end)
    m_nAnchor = -1;
  m_nAddress = int32_t(packedAddress);
  m_nRecordOffset = recordOffset;
  ClearHistory();
  return 1;
}

// Counts selected characters as free, since an insertion replaces them: a text at the limit with 3
// characters selected has room for 3.
int CScoreTextEdit::Room() const
{
  const int selected = HasSelection() ? std::abs(m_nAnchor - m_nCaret) : 0;
  return kMaxTextLength - (m_Text.Length() - selected);
}

int CScoreTextEdit::OnChar(uint8_t character)
{
  if (character < 32)
    return 0;
  if (Room() < 1) {
    ReportTooLong();
    return 0;
  }
  TakeSnapshot();
  m_bExtender = 0;
  const char c = char(character);
  ReplaceSelection(std::string_view(&c, 1), true);
  // Recorded without comparing, so typing a character over an identical selected one is still an
  // undo step.
  PushUndo(false);
  return 1;
}

int CScoreTextEdit::OnKeyDown(int key, uint32_t modifiers)
{
  const bool shift = (modifiers & kModShift) != 0;
  const bool ctrl = (modifiers & kModCtrl) != 0;
  // Shift starts a selection at the caret before the key moves it. An anchor already set stays, so
  // repeated shifted moves extend the same selection.
  if (shift && m_nAnchor == -1)
    m_nAnchor = m_nCaret;
  TakeSnapshot();
  std::string& text = m_Text.MutableText();
  switch (key) {
    case vk::kBack:
      if (HasSelection()) {
        ReplaceSelection(std::nullopt, true);
      } else if (m_nColumn > kLineStart) {
        text.erase(size_t(m_nCaret) - 1, 1);
        --m_nCaret;
        --m_nColumn;
      }
      m_nAnchor = -1;
      break;
    case vk::kEnd:
      m_nColumn = GetLineLength();
      m_nCaret = GetLineStart() + m_nColumn;
      break;
    case vk::kHome:
      m_nColumn = kLineStart;
      m_nCaret = GetLineStart() + m_nColumn;
      break;
    case vk::kLeft:
      if (m_nColumn > kLineStart) {
        --m_nCaret;
        --m_nColumn;
      }
      break;
    case vk::kRight:
      if (m_nColumn < GetLineLength()) {
        ++m_nCaret;
        ++m_nColumn;
      }
      break;
    case vk::kDelete:
      if (HasSelection())
        ReplaceSelection(std::nullopt, true);
      else if (m_nCaret < GetLineStart() + GetLineLength())
        text.erase(size_t(m_nCaret), 1);
      m_nAnchor = -1;
      break;
    case 'Y':
      // Plain letters are answered with 0 here, as unhandled keys are; their text arrives through
      // OnChar.
      if (!ctrl) {
        PushUndo(true);
        return 0;
      }
      // Undo and redo return at once, because MoveStep has already updated both histories and a
      // PushUndo would empty the redo side.
      Redo();
      return 1;
    case 'Z':
      if (!ctrl) {
        PushUndo(true);
        return 0;
      }
      if (shift)
        Redo();
      else
        Undo();
      return 1;
    default:
      PushUndo(true);
      return 0;
  }
  m_bExtender = 0;
  if (!shift)
    m_nAnchor = -1;
  // Moves of the caret leave the text equal to the snapshot, so they add no step and keep the redo
  // history.
  PushUndo(true);
  return 1;
}

// Deletes the selection if asked, then inserts at the caret and drops the anchor. insert must not
// point into m_Text, because the erase shifts that text before it is read.
void CScoreTextEdit::ReplaceSelection(std::optional<std::string_view> insert, bool deleteSelection)
{
  std::string& text = m_Text.MutableText();
  if (deleteSelection && m_nAnchor != -1 && m_nAnchor != m_nCaret) {
    const int low = std::max(0, std::min(m_nAnchor, m_nCaret));
    const int high = std::min(m_Text.Length(), std::max(m_nAnchor, m_nCaret));
    text.erase(size_t(low), size_t(high - low));
    // A caret behind the anchor moves back by the deleted length: anchor 5, caret 9 and column 9
    // give caret 5 and column 5. A caret before the anchor is already at the low end.
    if (m_nCaret > m_nAnchor) {
      m_nCaret = low;
      m_nColumn -= high - low;
    }
  }
  m_nAnchor = -1;
  if (insert && !insert->empty()) {
    text.insert(size_t(std::clamp(m_nCaret, 0, m_Text.Length())), *insert);
    m_nCaret += int(insert->size());
    m_nColumn += int(insert->size());
  }
}

std::string CScoreTextEdit::GetSelectedText() const
{
  if (m_nAnchor == -1)
    return {};
  const int low = std::clamp(std::min(m_nAnchor, m_nCaret), 0, m_Text.Length());
  const int high = std::clamp(std::max(m_nAnchor, m_nCaret), 0, m_Text.Length());
  return m_Text.Text().substr(size_t(low), size_t(high - low));
}

// Settles the line's kind by the code that ends the edit and by flag. The format is read once at
// the start, and a path writes at most one new mark. With finish set, the result is null when no
// text remains.
const CFormattedText* CScoreTextEdit::SetLineFormat(int code, bool finish, bool flag)
{
  const int start = GetLineStart();
  const uint8_t format = m_Text.GetFormatAt(start);
  const uint8_t kind = format & kKindMask;
  auto setKind = [&](uint8_t k) { m_Text.WriteLineMark(start, WithKind(format, k)); };
  auto makeExtender = [&]() {
    // Storing an empty line with the extender kind discards any words the line held.
    m_Text.StoreLine(m_nLine, std::string_view(), WithKind(DefaultFormat(), kKindExtender));
  };
  switch (code) {
    case 8:
      if (flag) {
        if (kind != kKindJoined)
          setKind(kKindPlain);
        break;
      }
      [[fallthrough]];
    default:
      // An extender line opened and left untouched becomes an extender again here.
      if (m_bExtender)
        makeExtender();
      else if (GetLineLength() <= kLineStart && (kind == kKindPlain || kind == kKindJoined))
        setKind(kKindPlain);
      break;
    case 13:
      // With flag a joined line stays joined and other kinds become plain; without it just a
      // joined line becomes plain.
      if (flag ? kind != kKindJoined : kind == kKindJoined)
        setKind(kKindPlain);
      m_bExtender = 0;
      break;
    case 14:
      if (flag) {
        if (kind != kKindJoined)
          setKind(kKindPlain);
      } else {
        setKind(kKindJoined);
      }
      m_bExtender = 0;
      break;
    case 15:
      if (flag && !m_bExtender) {
        if (kind == kKindJoined)
          setKind(kKindPlain);
      } else {
        makeExtender();
      }
      m_bExtender = 0;
      break;
  }
  if (finish) {
    m_Text.TrimEmptyLines();
    // One plain mark and nothing else counts as no text. The return comes before EnsureLine, which
    // would store an empty lyric line again.
    if (m_Text.Length() == 2 && (m_Text.GetFormatAt(0) & kKindMask) == kKindPlain) {
      m_Text.SetText(std::string_view());
      return nullptr;
    }
  }
  EnsureLine();
  return &m_Text;
}

// Records the click for OnClick and so has to run before it. An anchor set here takes the caret's
// old place, from which OnClick then moves it.
bool CScoreTextEdit::TrackShift(int x, int y, bool buttonDown, bool shift)
{
  m_nClickX = x;
  m_nClickY = y;
  if (shift && m_nAnchor != -1)
    return shift;
  if (buttonDown) {
    if (!shift)
      m_nAnchor = -1;
  } else if (m_nAnchor == -1) {
    m_nAnchor = m_nCaret;
  }
  return shift;
}

bool CScoreTextEdit::OnClick(kv::Painter& dc)
{
  const int x = m_nClickX;
  const int y = m_nClickY;
  const int before = m_nColumn;
  const int start = GetLineStart();
  const int length = GetLineLength();
  if (y >= m_nTop && y <= m_nBottom && x > m_nLeft) {
    if (x < m_nRight) {
      const int target = x - m_nLeft;
      const std::string& text = m_Text.Text();
      // The width of the mark is subtracted from each prefix, so that the distances count from the
      // first editable character.
      const int markWidth = dc.TextExtent(text.substr(size_t(start), 2)).cx;
      int column = kLineStart;
      int best = std::abs(target);
      for (int c = kLineStart + 1; c <= length; ++c) {
        const int width = dc.TextExtent(text.substr(size_t(start), size_t(c))).cx - markWidth;
        const int distance = std::abs(target - width);
        // Prefix widths grow with the column, so the search ends once the distance increases. For
        // target 17 and widths 0, 10, 20, 30 the distances are 17, 7, 3, 13, which gives the third
        // position. On a tie the later column wins.
        if (distance > best)
          break;
        best = distance;
        column = c;
      }
      m_nColumn = column;
    } else {
      m_nColumn = length;
    }
  } else {
    m_nColumn = kLineStart;
  }
  m_nCaret = start + m_nColumn;
  m_nClickX = 0;
  m_nClickY = 0;
  return before != m_nColumn;
}

void CScoreTextEdit::MeasureLine(kv::Painter& dc)
{
  const int start = GetLineStart();
  const std::string& text = m_Text.Text();
  // The line start must not lie past the end of the text, or the clamp range would be reversed;
  // EnsureLine sees to that.
  const size_t before = size_t(std::clamp(m_nCaret - start, 0, m_Text.Length() - start));
  const std::string_view line = std::string_view(text).substr(size_t(start), before);
  const kv::Size size = dc.TextExtent(line);
  // The caret's x is the width up to the caret less that of the two mark bytes, or of fewer if the
  // caret stands inside the mark.
  m_nCaretX = size.cx - dc.TextExtent(line.substr(0, std::min<size_t>(2, line.size()))).cx;
  // An empty stretch may have no usable height, so a space supplies it.
  m_nCaretHeight = size.cy > 1 ? size.cy : dc.TextExtent(" ").cy;
}

void CScoreTextEdit::Copy()
{
  CurrentEditorServices().SetClipboardText(GetSelectedText());
}

void CScoreTextEdit::DeleteSelection()
{
  TakeSnapshot();
  ReplaceSelection(std::nullopt, true);
  PushUndo(true);
}

void CScoreTextEdit::Cut()
{
  Copy();
  DeleteSelection();
}

bool CScoreTextEdit::CanPaste() const
{
  return CurrentEditorServices().ClipboardText().has_value();
}

void CScoreTextEdit::Paste()
{
  TakeSnapshot();
  if (const std::optional<std::string> clip = CurrentEditorServices().ClipboardText()) {
    // The text is normalised before it is measured, as dropped bytes and joined line breaks take
    // no room.
    std::string text = NormalisePasted(*clip);
    const int room = std::max(Room(), 0);
    if (int(text.size()) > room) {
      text.resize(size_t(room));
      ReportTooLong();
    }
    // A clip that ends up empty still deletes the selection.
    ReplaceSelection(text, true);
  }
  PushUndo(true);
}

void CScoreTextEdit::TakeSnapshot()
{
  m_Snapshot.columnBefore = m_nColumn;
  m_Snapshot.anchorBefore = m_nAnchor;
  m_Snapshot.text = m_Text.Text();
}

void CScoreTextEdit::Push(std::array<HistoryEntry, kHistorySize>& history, int32_t& count, HistoryEntry entry)
{
  if (count >= kHistorySize) {
    // When full, the oldest step is dropped by shifting the rest down one place, which leaves the
    // last slot for the new one.
    std::move(history.begin() + 1, history.end(), history.begin());
    count = kHistorySize - 1;
  }
  history[size_t(count++)] = std::move(entry);
}

void CScoreTextEdit::PushUndo(bool onlyIfChanged)
{
  if (onlyIfChanged && m_Snapshot.text == m_Text.Text())
    return;
  // A new change makes the undone steps unreachable, since they belong to a text that no longer
  // exists.
  m_nRedoCount = 0;
  m_Snapshot.columnAfter = m_nColumn;
  Push(m_Undo, m_nUndoCount, m_Snapshot);
}

// Takes the newest step of one history, puts its counterpart on the other and restores its text.
// After typing b behind a, undo brings back "a" and leaves "ab" for redo. Empty history changes
// nothing and gives no value.
std::optional<CScoreTextEdit::HistoryEntry> CScoreTextEdit::MoveStep(std::array<HistoryEntry, kHistorySize>& from,
                                                                      int32_t& fromCount,
                                                                      std::array<HistoryEntry, kHistorySize>& to,
                                                                      int32_t& toCount)
{
  if (fromCount < 1)
    return std::nullopt;
  HistoryEntry entry = std::move(from[size_t(--fromCount)]);
  // The other history gets the same step with the text as it is now.
  Push(to, toCount, HistoryEntry{entry.columnBefore, entry.anchorBefore, entry.columnAfter, m_Text.Text()});
  m_Text.SetText(entry.text);
  return entry;
}

void CScoreTextEdit::Undo()
{
  if (const std::optional<HistoryEntry> entry = MoveStep(m_Undo, m_nUndoCount, m_Redo, m_nRedoCount)) {
    m_nColumn = entry->columnBefore;
    m_nAnchor = entry->anchorBefore;
    // The step holds a column but no caret offset, so the caret is worked out again from the
    // restored text.
    EnsureLine();
  }
}

void CScoreTextEdit::Redo()
{
  if (const std::optional<HistoryEntry> entry = MoveStep(m_Redo, m_nRedoCount, m_Undo, m_nUndoCount)) {
    m_nColumn = entry->columnAfter;
    // Undo restores the selection that existed before the change, while redo ends with none, as
    // the change itself did.
    m_nAnchor = -1;
    EnsureLine();
  }
}

void CScoreTextEdit::ClearHistory()
{
  m_nUndoCount = 0;
  m_nRedoCount = 0;
  for (HistoryEntry& e : m_Undo)
    e.text.clear();
  for (HistoryEntry& e : m_Redo)
    e.text.clear();
  // With the snapshot emptied too, TakeSnapshot has to run before the next comparison in PushUndo.
  m_Snapshot.text.clear();
}
