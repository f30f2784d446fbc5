// The palette state that the editor reads: the tool flag table (tools 16400
// to 16561; 0x40 available, 0x20 selected), the edit-mode word and the
// tools' parameters. Selecting a tool takes every other tool off except the
// beams, the grace note and parenthesis, which go beside it; a dot stays
// beside the note or rest value it is added to. The beams and the grace
// note are available only while a note value that takes them is selected.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

class CToolPalette {
 public:
  static constexpr int kFirstTool = 16400;
  static constexpr int kToolCount = 162;
  static constexpr uint8_t kAvailable = 0x40;
  static constexpr uint8_t kSelected = 0x20;
  static constexpr uint32_t kModeMask = 0xBFF8;
  static constexpr uint32_t kInsertMode = 0x10;
  static constexpr uint32_t kChangeMode = 0x20;
  static constexpr uint32_t kDeleteByGroupMode = 0x40;
  static constexpr uint32_t kDeleteAnyMode = 0x80;
  // The tools with numbers of their own: a rest of several measures, a time
  // signature and a rhythmic group.
  static constexpr int kMultiRestTool = 16431;
  static constexpr int kTimeSignatureTool = 16497;
  static constexpr int kRhythmicGroupTool = 16503;

  CToolPalette();

  /// The tool's flag byte; 0 for an id outside the table.
  uint8_t Flags(int tool) const;
  /// The tool command: toggles the tool (see above), keeps one beam tool,
  /// makes the beams and grace note available by the note value, shows the
  /// tool's palette when it is hidden and remembers the last note or rest
  /// value. 1, or 0 for an id outside the table. showPalette false leaves
  /// the palettes as they are.
  int SelectTool(int tool, bool showPalette = true);
  /// The last note or rest tool selected (Note 1/4 at start): C goes back
  /// to it.
  int LastNoteTool() const { return m_lastNoteTool; }
  /// Sets the available bit of every tool of [dstFirst, dstLast] to whether
  /// any tool of [srcFirst, srcLast] is selected.
  void EnableRangeIfSelected(int srcFirst, int srcLast, int dstFirst, int dstLast);
  /// What shows the palette of a tool chosen while its palette is hidden
  /// (the main frame installs it; none by default).
  static void SetPaletteShower(std::function<void(int tool)> show);
  /// The first available and selected tool, 0 when none.
  int GetCurrentTool() const;
  /// The first selected tool in [first, last], 0 when none.
  int FindSelectedTool(int first, int last) const;
  void ClearToolSelection();
  /// Keeps the selected tools and the edit mode for RestoreToolState; a
  /// state already kept is not replaced (the filled and line views of the
  /// graph panes save once, however often they follow each other).
  void SaveToolState();
  /// Brings the kept tools and edit mode back; nothing when none is kept.
  void RestoreToolState();

  uint32_t ModeWord() const { return m_mode; }
  /// Replaces the edit modes (the bits under kModeMask).
  void SetEditMode(uint32_t mode) { m_mode = (m_mode & ~kModeMask) | (mode & kModeMask); }
  /// Select, Zoom and Edit Shape are toggles: turning one on keeps the
  /// modes before it; turning it off gives them back (Insert when they
  /// were that mode).
  void ToggleTemporaryMode(uint32_t mode);
  /// Gives back the modes kept by ToggleTemporaryMode (Insert when none).
  void RestoreSavedEditMode();
  /// The stem-flip toggle (bits 0 and 1): new stems point the other way.
  static constexpr uint32_t kStemFlipBits = 0x3;
  void ToggleStemFlip() { m_mode ^= kStemFlipBits; }
  /// Bit 1 alone: the mouse is where a new note gets a down stem (the note
  /// cursors show it).
  static constexpr uint32_t kStemDownHint = 0x2;
  void SetStemDownHint(bool down) { m_mode = down ? m_mode | kStemDownHint : m_mode & ~kStemDownHint; }
  /// A tool's numbers: the measure count of the multiple-measure rest (1),
  /// the time signature's numerator and denominator (4, 4), the rhythmic
  /// group's divisions and the notes they take the time of (3, 2).
  int Parameter(int tool) const;
  void SetParameter(int tool, int value);
  int SecondParameter(int tool) const;
  void SetSecondParameter(int tool, int value);

 private:
  bool IsSelected(int tool) const;
  void SetSelected(int tool, bool on);
  void ToggleTool(int tool);
  void KeepOneSelected(int first, int last, int tool);

  std::array<uint8_t, kToolCount> m_flags{};
  std::array<int, kToolCount> m_params{};
  std::array<int, kToolCount> m_secondParams{};
  uint32_t m_mode = kInsertMode;
  int m_lastNoteTool = 16403;
  std::array<uint8_t, kToolCount> m_savedSelection{};
  uint32_t m_savedMode = 0;
  uint32_t m_savedEditMode = kInsertMode;
  bool m_stateSaved = false;
};

/// The program's palette.
CToolPalette& ToolPalette();
