// Dragging things up and down with Shift held in Change mode (the lyric
// line and the title block also in Edit Shape mode).
//
// CNoteDragTracker: a note head up or down (or a rest) in Change mode with Shift
// held, or with the Cluster tool: while the mouse moves the head follows it
// step by step as a preview; the release puts it back and the current tool
// makes the real change from the press point to the release point (one
// undo step, with accidental and mirror).
//
// Shift held on a selected chord drags the whole selection of the edit
// cursor's system instead: every selected head of every staff moves by the
// same number of steps, every selected rest by the same distance scaled to
// its staff's height; the release makes the move one undo step and brings
// beams, ties and the MIDI mirror up to date.
//
// Points are page units on the edit cursor's staff (row 0).
#pragma once

#include <cstdint>
#include <vector>

#include "notation/staff_draw_context.h"
#include "score/rect16.h"

class CScoreEditor;

class CNoteDragTracker {
 public:
  /// Takes the press when the modes, the button and the note under the
  /// point fit; modeWord is the palettes' mode word, tool the current tool.
  bool OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord, int tool);
  /// True when the preview changed; area is the page area to repaint.
  bool OnMouseMove(int x, int y, RECT* area);
  /// -1 when no drag ran; 0 after a selection drag (already applied); 1
  /// after a note or rest drag (the caller applies the current tool from
  /// PressPoint to the release point).
  int OnLButtonUp();
  bool Dragging() const { return m_editor != nullptr; }
  int PressX() const { return m_pressX; }
  int PressY() const { return m_pressY; }

 private:
  // The selected chords of one staff of the system, as stream offsets
  // collected at the press.
  struct StaffSelection {
    struct Head {
      int chord, stem, note;
    };
    std::vector<int> rests;   // stems without heads
    std::vector<Head> heads;  // in stream order
    int restShift = 0;        // the vertical move last applied to the rests
    int left = 0, top = 0, height = 0, spacing = 0;
    CStaffDrawContext ctx;  // staff scale, no ratio
  };
  // The staff a head of staff s is drawn on: its own, or the neighbour
  // its cross-staff bit names when there is one.
  const StaffSelection& HeadStaff(size_t s, const uint8_t* note) const;

  bool CollectSelection(CScoreEditor& editor);
  void MoveSelection(int y, RECT* area);
  void ApplySelectionDrag();
  void ClearSelection();

  CScoreEditor* m_editor = nullptr;
  int m_stem = -1;
  int m_note = -1;
  int m_start = 0;  // the note's step, or the rest's top
  int m_pressX = 0, m_pressY = 0;
  int m_staffTop = 0, m_staffLeft = 0, m_staffHeight = 0, m_spacing = 0;
  // The staff the dragged head is drawn on (the neighbour for a head
  // drawn across): its steps are measured there.
  int m_headTop = 0, m_headHeight = 0;
  bool m_selection = false;
  std::vector<StaffSelection> m_staves;  // one per staff of the system
  int m_part = 0, m_page = 0, m_system = 0, m_pressedStaff = 0;
  int m_delta = 0;  // steps applied so far, upward
};

// A guitar chord symbol ("guch") or a text block ("text") dragged up or
// down with Shift held in Change mode; one undo step of the staff.
class CSymbolDragTracker {
 public:
  explicit CSymbolDragTracker(uint32_t tag) : m_tag(tag) {}
  bool OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord);
  /// True when the symbol moved; area is the page area to repaint.
  bool OnMouseMove(int x, int y, RECT* area);
  /// 1 when a drag ended, 0 when none ran.
  int OnLButtonUp();
  bool Dragging() const { return m_editor != nullptr; }

 private:
  uint32_t m_tag;
  CScoreEditor* m_editor = nullptr;
  int m_record = -1;
  int m_startTop = 0;
  int m_pressY = 0;
  int m_staffLeft = 0, m_staffTop = 0, m_spacing = 0;
  bool m_moved = false;
};

// The lyric line of the edit cursor's staff dragged up or down, in Edit
// Shape mode or with Shift held: the press must fall in the band of a
// staff's height at the line's distance below the staff, on a staff with
// lyrics. The distance is kept in the staff head; one undo step of the
// staff.
class CLyricLineDragTracker {
 public:
  bool OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord);
  /// True when the distance changed.
  bool OnMouseMove(int x, int y);
  /// 1 when a drag ended, 0 when none ran.
  int OnLButtonUp();
  bool Dragging() const { return m_editor != nullptr; }
  /// The distance of the lyric line below the top of row 0's staff: the
  /// stored one, else about half-way to the next staff, else the staff's
  /// height plus 20.
  static int GetLyricOffset(CScoreEditor& editor);

 private:
  CScoreEditor* m_editor = nullptr;
  int m_startOffset = 0;
  int m_pressX = 0, m_pressY = 0;
  bool m_moved = false;
};

// The title block of a part's first page dragged up or down, in Edit Shape
// mode or with Shift held, while the part shows a title or subtitle. The
// press must fall within the page margins and 200 units below the block's
// top; the block's distance from the page top has no limit.
class CTitleDragTracker {
 public:
  /// y is the page y of page 0 of row 0's part.
  bool OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord);
  bool OnMouseMove(int x, int y);
  int OnLButtonUp();
  bool Dragging() const { return m_editor != nullptr; }

 private:
  static constexpr int kNoDrag = -32768;
  CScoreEditor* m_editor = nullptr;
  int m_startOffset = kNoDrag;
  int m_pressX = 0, m_pressY = 0;
};
