// Rectangles and positions of systems and staves. The store keeps each as a
// Rect16 in page pixels; the editor works with RECTs.
#include "editor/score_session.h"

#include "score/cursors.h"
#include "score/page_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

namespace {

// Callers that fail hand this out, so an output rectangle is zeroed rather than left with old
// values.
RECT Empty()
{
  return RECT{0, 0, 0, 0};
}

// A block id without data reads as the zero rectangle, so a neighbouring staff that can't be
// loaded contributes an edge at 0.
Rect16 StaffRectOf(kv::BlockId id)
{
  const uint8_t* bytes = kv::BlockTable::Global().Data(id);
  return bytes ? ConstStaffHeadView(bytes).Rect() : Rect16{};
}

}  // namespace

// The output is written even when there is no source: it is zeroed and the result is 0. Only a
// null output leaves nothing written.
int RectFromShortRect(RECT* out, const Rect16* source)
{
  if (!out)
    return 0;
  if (!source) {
    *out = Empty();
    return 0;
  }
  source->ToRect(*out);
  return 1;
}

// A null position is passed on as a null source, which makes the shared helper zero the output and
// return 0.
int CScoreSession::GetSystemRect(int row, RECT* out)
{
  const uint8_t* position = m_pScore ? GetSystemPosition(m_pScore, row) : nullptr;
  Rect16 rect = position ? Rect16::Load(position) : Rect16{};
  return RectFromShortRect(out, position ? &rect : nullptr);
}

int CScoreSession::GetStaffRect(int row, RECT* out)
{
  const uint8_t* position = m_pScore ? GetStaffPosition(m_pScore, row) : nullptr;
  Rect16 rect = position ? Rect16::Load(position) : Rect16{};
  return RectFromShortRect(out, position ? &rect : nullptr);
}

// A staff without a position gives 0,0, which a caller can't tell from a staff that really stands
// there.
POINT16 CScoreSession::GetStaffTopLeft(int row)
{
  RECT rect;
  if (!GetStaffRect(row, &rect))
    return POINT16{0, 0};
  return POINT16{int16_t(rect.left), int16_t(rect.top)};
}

// Replaces all four stored edges, not just the corner, so the caller must pass the full rectangle.
// It is narrowed to a Rect16 in page pixels.
int CScoreSession::SetSystemOrigin(int row, const RECT& rect)
{
  uint8_t* position = m_pScore ? GetSystemPosition(m_pScore, row) : nullptr;
  if (!position)
    return 0;
  Rect16().FromRect(rect).Store(position);
  return 1;
}

int CScoreSession::SetStaffOrigin(int row, const RECT& rect)
{
  uint8_t* position = m_pScore ? GetStaffPosition(m_pScore, row) : nullptr;
  if (!position)
    return 0;
  Rect16().FromRect(rect).Store(position);
  return 1;
}

// The bounds are the vertical room a staff has: from the bottom of what stands above it to the top
// of what stands below it, over the full width of the page. A neighbour is the next staff of the
// system, else the next system's frame, else the page edge.
int CScoreSession::GetStaffBounds(int row, RECT* staffRect, RECT* bounds)
{
  // The cursor must stand at staff level or deeper, since the reads below need the system, the
  // page and the staff index of the row.
  if (!m_pScore || GetCursorLevel(m_pScore, row) < kLevelStaff) {
    if (staffRect)
      *staffRect = Empty();
    if (bounds)
      *bounds = Empty();
    return 0;
  }
  // Read from the blocks: the row does not move.
  kv::BlockTable& table = kv::BlockTable::Global();
  ConstSystemView system(CursorBlock(m_pScore, row, kLevelSystem));
  ConstPageView page(CursorBlock(m_pScore, row, kLevelPage));
  int staff = GetStaffIndex(m_pScore, row);
  int systemIndex = GetSystemIndex(m_pScore, row);
  Rect16 own = StaffRectOf(system.Staff(staff));
  int top = 0;
  if (staff > 0)
    top = StaffRectOf(system.Staff(staff - 1)).bottom;
  else if (systemIndex > 0)
    top = ConstSystemView(table.Data(page.System(systemIndex - 1))).Frame().bottom;
  LevelDescriptor descriptor(GetEffectiveDescriptor(m_pScore, row));
  int width = descriptor ? descriptor.Word(LevelDescriptor::kWidth) : 0;
  // The fallback for the last staff of the last system is the last pixel row: a height of 1000
  // gives 999.
  int bottom = (descriptor ? descriptor.Word(LevelDescriptor::kHeight) : 0) - 1;
  if (staff + 1 < system.StaffCount())
    bottom = StaffRectOf(system.Staff(staff + 1)).top;
  else if (systemIndex + 1 < page.SystemCount())
    bottom = ConstSystemView(table.Data(page.System(systemIndex + 1))).Frame().top;
  if (staffRect)
    own.ToRect(*staffRect);
  if (bounds)
    *bounds = RECT{0, top, width, bottom};
  return 1;
}

// Returns the y to go on from, one height of the last staff below the system. With y 100, a total
// of 300 and a last staff 40 high, the bottom is 401 and the result 440. On bad input y comes back
// unchanged.
int CScoreSession::LayoutSystemRect(RECT* out, int y, StaffList list, const uint8_t* descriptorBytes)
{
  if (!out || !list || !descriptorBytes || !m_pScore)
    return y;
  LevelDescriptor descriptor(const_cast<uint8_t*>(descriptorBytes));
  StaffTypeTable types(ScoreView(m_pScore).StaffTypes());
  int total = list.TotalHeight(&types, true);
  out->left = list.LeftIndent() + descriptor.Word(LevelDescriptor::kLeftMargin);
  out->top = y;
  out->right = descriptor.Word(LevelDescriptor::kWidth) - descriptor.Word(LevelDescriptor::kRightMargin) -
               list.RightIndent();
  out->bottom = y + total + 1;
  int count = list.Count();
  int lastHeight = count > 0 ? types.Height(list.Entry(count - 1).StaffType()) : 0;
  return y + total + lastHeight;
}

// Returns the top for the staff after entry i. With y 100, a height of 32 and a distance of 60,
// the bottom is 133 and the result 192. A bad index or a missing table returns y itself and leaves
// the rectangle alone.
int CScoreSession::LayoutStaffRect(RECT* out, int y, int i, int row)
{
  if (!out || !m_pScore)
    return y;
  StaffList list(GetEffectiveStaffList(m_pScore, row));
  LevelDescriptor descriptor(GetEffectiveDescriptor(m_pScore, row));
  if (!list || !descriptor || i < 0 || i >= list.Count())
    return y;
  StaffTypeTable types(ScoreView(m_pScore).StaffTypes());
  // Both stay 0 when the row has no staff block, and the staff then runs as wide as the list's
  // indents and the margins allow.
  int leftIndent = 0;
  int rightIndent = 0;
  // The indents are read from the staff block, where the head view starts.
  if (const uint8_t* head = CursorBlock(m_pScore, row, kLevelStaff)) {
    leftIndent = ConstStaffHeadView(head).LeftIndent();
    rightIndent = ConstStaffHeadView(head).RightIndent();
  }
  StaffListEntry entry = list.Entry(i);
  int height = types.Height(entry.StaffType());
  out->left = list.LeftIndent() + descriptor.Word(LevelDescriptor::kLeftMargin) + leftIndent;
  out->top = y;
  out->right = descriptor.Word(LevelDescriptor::kWidth) - descriptor.Word(LevelDescriptor::kRightMargin) -
               list.RightIndent() - rightIndent;
  out->bottom = y + height + 1;
  return y + height + entry.Distance();
}
