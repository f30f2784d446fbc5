/*
 * Records a chord's heads in an occupancy grid, then gives each held accidental the nearest column
 * left of its head whose cells are all free. SetFirstHead must come before AddNote, because
 * columns are measured from its width and reference. AddNote keeps pointers to the note records,
 * so these must stay in place until Run has written the offsets through them. Clear empties the
 * grid and the list for the next chord.
 */
#include "notation/accidental_arranger.h"

#include <algorithm>

#include "notation/record_helpers.h"
#include "score/chord_record.h"

namespace {

constexpr uint8_t kHeadCell = 0x80;
constexpr uint8_t kAccidentalCell = 0x40;

constexpr uint8_t kSharp = 0x80;
constexpr uint8_t kDoubleSharp = 0xC0;
constexpr uint8_t kFlat = 0x20;
constexpr uint8_t kDoubleFlat = 0x30;
constexpr uint8_t kParenthesised = 0x04;

// The steps an accidental covers around its note's step.
std::pair<int, int> StepSpan(uint8_t code)
{
  switch (code & ~kParenthesised) {
    case kFlat:
    case kDoubleFlat:
      return {-1, 2};
    case kDoubleSharp:
      return {-1, 1};
    case kSharp:
    default:  // natural
      return {-2, 2};
  }
}

}  // namespace

void AccidentalArranger::Clear()
{
  *this = AccidentalArranger{};
}

void AccidentalArranger::SetFirstHead(int headLeft, int headRight)
{
  m_nHeadWidth = headRight - headLeft;
  // A head from 100 to 110 gives width 10 and reference 120, so Column(100) is (5 + 20) / 10 = 2;
  // columns 0 and 1 are left for heads further right.
  m_nReferenceX = 2 * headRight - headLeft;
  m_bHeadSeen = true;
}

int AccidentalArranger::Column(int headLeft) const
{
  // Heads of no width all stand in the first column.
  if (m_nHeadWidth <= 0)
    return 0;
  return (m_nHeadWidth / 2 + m_nReferenceX - headLeft) / m_nHeadWidth;
}

bool AccidentalArranger::CellFree(int column, int step) const
{
  const int row = step - kFirstStep;
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows)
    return false;
  return m_grid[size_t(column)][size_t(row)] == 0;
}

int AccidentalArranger::AddNote(uint8_t* note, int x, int headLeft)
{
  const int column = Column(headLeft);
  const int step = note[chord::kNoteStep];
  const bool inGrid = column >= 0 && column < kColumns && step > kFirstStep && step < kFirstStep + kRows;
  const bool held = note[chord::kNoteAccidental] != 0 && m_nCount < kMaxNotes && inGrid;
  // A head without an accidental still blocks its cell. A held one adds its index plus one, at
  // most 24, which stays below both flag bits.
  if (inGrid)
    m_grid[size_t(column)][size_t(step - kFirstStep)] = held ? uint8_t(kHeadCell | (m_nCount + 1)) : kHeadCell;
  if (held) {
    m_notes[size_t(m_nCount)] = note;
    m_x[size_t(m_nCount)] = int16_t(x);
    m_headLeft[size_t(m_nCount)] = int16_t(headLeft);
    ++m_nCount;
  }
  return m_nCount;
}

void AccidentalArranger::Place(int index)
{
  uint8_t* note = m_notes[size_t(index)];
  const uint8_t code = note[chord::kNoteAccidental];
  const int step = note[chord::kNoteStep];
  const auto [low, high] = StepSpan(code);
  const bool doubleFlat = (code & ~kParenthesised) == kDoubleFlat;
  const int w = m_nHeadWidth;
  int offset = 0;
  // When no column has the whole span free, the offset stays 0 and is stored as such.
  for (int column = Column(m_headLeft[size_t(index)]) + 1; column < kColumns; ++column) {
    bool free = true;
    for (int k = low; k <= high && free; ++k)
      free = CellFree(column, step + k);
    if (!free)
      continue;
    for (int k = low; k <= high; ++k) {
      m_grid[size_t(column)][size_t(step + k - kFirstStep)] |= kAccidentalCell;
      // A double flat is two columns wide.
      if (doubleFlat && column + 1 < kColumns)
        m_grid[size_t(column + 1)][size_t(step + k - kFirstStep)] |= kAccidentalCell;
    }
    // Column c starts at reference - c * w: with x 100, w 10 and reference 120, column 3 gives 10.
    // A larger offset lies further left.
    offset = m_x[size_t(index)] + column * w - m_nReferenceX;
    if ((code & ~kParenthesised) == kFlat)
      offset -= w / 8;
    if (doubleFlat)
      offset += w / 2;
    if (code & kParenthesised)
      offset += 2 * w / 3;
    break;
  }
  note[kNoteAccidentalX] = uint8_t(offset);
}

void AccidentalArranger::Run(int window)
{
  if (window <= 0)
    return;
  for (int first = m_nArranged; first < m_nCount; first += window) {
    m_nWindowFirst = first;
    m_nWindowLast = std::min(first + window - 1, m_nCount - 1);
    for (int lo = m_nWindowFirst, hi = m_nWindowLast; lo <= hi; ++lo, --hi) {
      Place(lo);
      // Five notes in one window go 0, 4, 1, 3, 2. Placing the middle one twice would make it
      // collide with its own cells.
      if (hi != lo)
        Place(hi);
    }
  }
  m_nArranged = m_nCount;
}
