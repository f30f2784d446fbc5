// AccidentalArranger: places the accidentals of a chord's note heads in
// columns left of the heads so that they do not collide.
//
// Columns are head widths counted leftwards from the reference x (two head
// widths right of the first head's left edge); a head whose left edge is l
// lies in column (W / 2 + reference - l) / W. An occupancy grid of 12
// columns by 112 staff steps (steps 80 to 191) records heads and placed
// accidentals; a cell outside the grid counts as taken.
//
// The note-group layout clears it once per chord, adds the heads of all the
// chord's stems and runs it once after the last stem. Run writes byte 13 of
// each note with an accidental: the distance from the stem's x to the
// accidental's left edge (low byte).
#pragma once

#include <array>
#include <cstdint>

class AccidentalArranger {
 public:
  static constexpr int kMaxNotes = 24;
  static constexpr int kColumns = 12;
  static constexpr int kRows = 112;
  static constexpr int kFirstStep = 80;

  void Clear();
  /// The first head sets the head width and the reference x.
  void SetFirstHead(int headLeft, int headRight);
  bool HasNotes() const { return m_nCount > 0 || m_bHeadSeen; }
  /// Adds a head (a "not~" record); stores it when it has an accidental, at
  /// most 24 are held and its step is inside the grid. Returns the count held.
  int AddNote(uint8_t* note, int x, int headLeft);
  /// Arranges the notes not yet arranged, in windows of `window` notes (0:
  /// nothing is done), each window from its ends inwards.
  void Run(int window);

  int Count() const { return m_nCount; }
  int HeadWidth() const { return m_nHeadWidth; }
  int ReferenceX() const { return m_nReferenceX; }

 private:
  int Column(int headLeft) const;
  bool CellFree(int column, int step) const;
  void Place(int index);

  int m_nReferenceX = 0;
  int m_nHeadWidth = 0;
  int m_nCount = 0;
  int m_nArranged = 0;
  int m_nWindowFirst = 0;
  int m_nWindowLast = 0;
  bool m_bHeadSeen = false;
  std::array<uint8_t*, kMaxNotes> m_notes{};
  std::array<int16_t, kMaxNotes> m_x{};
  std::array<int16_t, kMaxNotes> m_headLeft{};
  std::array<std::array<uint8_t, kRows>, kColumns> m_grid{};
};
