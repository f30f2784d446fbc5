// CScoreTextEdit: the editing state of a text block or lyric syllable being
// typed in place. It holds the text as a CFormattedText, a caret and a
// selection inside the current line, 20 undo and 20 redo steps and the
// plain-text clipboard operations; the score editor lays the text out, draws
// it and tells it its box.
//
// Positions: the caret and the anchor are byte offsets in the formatted
// text; the column is the caret's offset from the current line's mark, so 2
// is the start of the line's characters. In lyric mode the current line is
// a verse (0..3) with its own mark; in text mode there is one line, which
// starts at 0 and is as long as the whole text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/formatted_text.h"

namespace kv {
class Painter;
}

/// Virtual key codes the editor and the lyric tool read.
namespace vk {
inline constexpr int kBack = 0x08;
inline constexpr int kTab = 0x09;
inline constexpr int kReturn = 0x0D;
inline constexpr int kEscape = 0x1B;
inline constexpr int kSpace = 0x20;
inline constexpr int kPrior = 0x21;
inline constexpr int kNext = 0x22;
inline constexpr int kEnd = 0x23;
inline constexpr int kHome = 0x24;
inline constexpr int kLeft = 0x25;
inline constexpr int kUp = 0x26;
inline constexpr int kRight = 0x27;
inline constexpr int kDown = 0x28;
inline constexpr int kDelete = 0x2E;
}  // namespace vk

/// Modifier keys held with a key.
enum KeyModifier : uint32_t { kModShift = 1, kModCtrl = 2 };

class CScoreTextEdit {
 public:
  static constexpr int kHistorySize = 20;
  /// The longest text the string pool of a staff takes for one record; a
  /// longer one would not leave room for the staff's own records.
  static constexpr int kMaxTextLength = 1024;
  static constexpr int kLineStart = 2;

  struct HistoryEntry {
    int32_t columnBefore = 0;
    int32_t anchorBefore = -1;
    int32_t columnAfter = 0;
    std::string text;
  };

  CScoreTextEdit() = default;
  virtual ~CScoreTextEdit() = default;

  /// Starts editing a record's text (stored or formatted form); with shift
  /// held an anchor inside the current line is kept. 1.
  int BeginEdit(uint32_t packedAddress, int recordOffset, std::optional<std::string_view> text,
                bool shift = false);
  void EnsureLine();
  /// 1 when inserted; characters below 32, and a character that would make
  /// the text longer than kMaxTextLength, are refused (the second with a
  /// message).
  int OnChar(uint8_t character);
  /// 1 when handled: Backspace, End, Home, Left, Right, Delete, Ctrl+Y,
  /// Ctrl+Z and Ctrl+Shift+Z.
  int OnKeyDown(int key, uint32_t modifiers);
  /// Line kinds while lyrics are typed: 8, 13, 14 or 15 (see the .cpp);
  /// with finish, a text left empty gives null.
  const CFormattedText* SetLineFormat(int code, bool finish, bool flag);
  /// Stores the mouse point; answers whether Shift is held.
  bool TrackShift(int x, int y, bool buttonDown, bool shift);
  /// Turns the stored mouse point into a caret position in the current line
  /// measured with dc's font; true when the column changed.
  bool OnClick(kv::Painter& dc);
  void SetOrigin(int x, int y)
  {
    m_nOriginX = x;
    m_nOriginY = y;
  }
  /// Caret x and height from dc's current font.
  void MeasureLine(kv::Painter& dc);
  int GetLineStart(int n = -1) const;
  int GetLineLength(int n = -1) const;

  // Clipboard (plain text through the editor services).
  void Copy();
  void Cut();
  /// Inserts the clipboard's text in place of the selection. Line breaks
  /// become spaces and other control bytes are dropped, so that pasted text
  /// can never make line marks; what does not fit below kMaxTextLength is
  /// left out with a message.
  void Paste();
  void DeleteSelection();
  bool HasSelection() const { return m_nAnchor != -1 && m_nAnchor != m_nCaret; }
  bool CanPaste() const;

  // History.
  void TakeSnapshot();
  void PushUndo(bool onlyIfChanged);
  void Undo();
  void Redo();
  void ClearHistory();
  int UndoCount() const { return m_nUndoCount; }
  int RedoCount() const { return m_nRedoCount; }

  std::string GetSelectedText() const;
  void ReplaceSelection(std::optional<std::string_view> text, bool deleteSelection);

  /// True while a record is being edited (its offset is set).
  bool IsActive() const { return m_nRecordOffset != -1; }
  /// Lets go of the record (the edit ends).
  void Release()
  {
    m_nRecordOffset = -1;
    m_nAddress = -1;
  }

  // Undo and redo histories (oldest first).
  std::array<HistoryEntry, kHistorySize> m_Undo{};
  std::array<HistoryEntry, kHistorySize> m_Redo{};
  HistoryEntry m_Snapshot{};
  int32_t m_nUndoCount = 0;
  int32_t m_nRedoCount = 0;
  int32_t m_nCaret = 0;
  int32_t m_nAnchor = -1;
  int32_t m_nRecordOffset = -1;
  int32_t m_nAddress = -1;  // packed score address of the record's staff
  int32_t m_bLyric = 0;
  // Text box in page coordinates (set by layout).
  int32_t m_nLeft = 0, m_nTop = 0, m_nRight = 0, m_nBottom = 0;
  int32_t m_nClickX = 0, m_nClickY = 0;
  int32_t m_nOriginX = 0, m_nOriginY = 0;
  int32_t m_bExtender = 0;
  int32_t m_nColumn = 0;
  int32_t m_nLine = 0;
  int16_t m_nToolValue = 0;  // the lyric tool's style index
  CFormattedText m_Text;
  int32_t m_nCaretX = 0;
  int32_t m_nCaretHeight = 0;
  // The area to repaint around the edited text (page coordinates).
  int32_t m_nRepaintLeft = 0, m_nRepaintTop = 0, m_nRepaintRight = 0, m_nRepaintBottom = 0;

 private:
  void Push(std::array<HistoryEntry, kHistorySize>& history, int32_t& count, HistoryEntry entry);
  /// Takes the last step of one history into the other and restores its
  /// text; nothing when the history is empty.
  std::optional<HistoryEntry> MoveStep(std::array<HistoryEntry, kHistorySize>& from, int32_t& fromCount,
                                       std::array<HistoryEntry, kHistorySize>& to, int32_t& toCount);
  int Room() const;
};
