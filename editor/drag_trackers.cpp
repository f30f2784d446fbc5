#include "editor/drag_trackers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "notation/staff_draw_context.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/string_pool.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"

bool CNoteDragTracker::OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord, int tool)
{
  if (!leftDown || !(modeWord & kChangeMode) || !editor.m_pScore)
    return false;
  const bool shift = (modeWord & kShiftChangeBit) != 0;
  ScopedCurrentScore current(editor.m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  if (!records)
    return false;
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  const POINT16 origin = editor.GetStaffTopLeft(0);
  const int note = EditChordNearPoint(0, POINT16{int16_t(x), int16_t(y)});
  int stem = -1;
  if (note > 0) {
    for (int off = records.Next(0); off >= 0 && off < note; off = records.Next(off))
      if (kv::LoadU32LE(records.At(off), 0) == chord::kStemTag)
        stem = off;
  } else {
    for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
      const uint8_t* r = records.At(off);
      if (kv::LoadU32LE(r, 0) != chord::kStemTag)
        continue;
      const Rect16 box = Rect16::Load(r + chord::kRectOffset);
      const int sx = x - origin.x, sy = y - origin.y;
      if (sx >= box.left && sx <= box.right && sy >= box.top && sy <= box.bottom) {
        stem = off;
        break;
      }
    }
  }
  if (stem < 0)
    return false;
  const uint8_t* s = records.At(stem);
  const bool hasNotes = (s[chord::kStemFlags] >> 4) != 0;
  if (hasNotes) {
    if (!(shift || tool == kClusterTool) || note <= 0)
      return false;
    m_start = records.At(note)[chord::kNoteStep];
  } else {
    if (!shift)
      return false;
    m_start = Rect16::Load(s + chord::kRectOffset).top;
  }
  m_editor = &editor;
  m_stem = stem;
  m_note = hasNotes ? note : -1;
  m_pressX = x;
  m_pressY = y;
  m_staffTop = origin.y;
  m_staffLeft = origin.x;
  m_staffHeight = ctx.m_nHeight;
  m_spacing = ctx.m_nSpacing;
  return true;
}

bool CNoteDragTracker::OnMouseMove(int x, int y, RECT* area)
{
  (void)x;
  if (!m_editor)
    return false;
  ScopedCurrentScore current(m_editor->m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(m_editor->m_pScore, 0);
  if (!records)
    return false;
  uint8_t* stem = records.At(m_stem);
  if (!stem)
    return false;
  Rect16 box = Rect16::Load(stem + chord::kRectOffset);
  if (m_note > 0) {
    uint8_t* note = records.At(m_note);
    const int step = StepFromY(m_staffHeight, y - m_staffTop);
    if (!note || step == note[chord::kNoteStep] || step < 0 || step > 255)
      return false;
    note[chord::kNoteStep] = uint8_t(step);
  } else {
    if (y == m_pressY)
      return false;
    const int top = m_start + (y - m_pressY);
    box.Offset(0, top - box.top);
    box.Store(stem + chord::kRectOffset);
  }
  if (area) {
    // The stem's column, a few spaces up and down: the head may leave it.
    const int reach = 4 * m_spacing + m_staffHeight;
    *area = {box.left + m_staffLeft - 2 * m_spacing, box.top + m_staffTop - reach,
             box.right + m_staffLeft + 2 * m_spacing, box.bottom + m_staffTop + reach};
  }
  return true;
}

int CNoteDragTracker::OnLButtonUp()
{
  if (!m_editor)
    return -1;
  {
    ScopedCurrentScore current(m_editor->m_pEngine);
    const StaffRecords records = StaffRecords::OfRow(m_editor->m_pScore, 0);
    // The preview goes: the tool makes the real change.
    if (uint8_t* note = m_note > 0 && records ? records.At(m_note) : nullptr)
      note[chord::kNoteStep] = uint8_t(m_start);
  }
  m_editor = nullptr;
  m_stem = m_note = -1;
  m_start = 0;
  return 1;
}

bool CSymbolDragTracker::OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord)
{
  if (!leftDown || (modeWord & 0x28) != 0x28 || !editor.m_pScore)
    return false;
  ScopedCurrentScore current(editor.m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  if (!records)
    return false;
  const POINT16 origin = editor.GetStaffTopLeft(0);
  const int sx = x - origin.x, sy = y - origin.y;
  for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    if (kv::LoadU32LE(r, 0) != m_tag || r[chord::kLengthOffset] < 16)
      continue;
    const Rect16 box = Rect16::Load(r + chord::kRectOffset);
    if (sx < box.left || sx >= box.right || sy < box.top || sy >= box.bottom)
      continue;
    CStaffDrawContext ctx;
    ctx.Init(editor, 0, nullptr);
    // The move is an edit of its own: Undo takes it back.
    editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
    m_editor = &editor;
    m_record = off;
    m_startTop = box.top;
    m_pressY = y;
    m_staffLeft = origin.x;
    m_staffTop = origin.y;
    m_spacing = ctx.m_nSpacing;
    m_moved = false;
    return true;
  }
  return false;
}

bool CSymbolDragTracker::OnMouseMove(int, int y, RECT* area)
{
  if (!m_editor || y == m_pressY)
    return false;
  ScopedCurrentScore current(m_editor->m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(m_editor->m_pScore, 0);
  uint8_t* r = records ? records.At(m_record) : nullptr;
  if (!r)
    return false;
  Rect16 box = Rect16::Load(r + chord::kRectOffset);
  const Rect16 before = box;
  box.Offset(0, m_startTop + (y - m_pressY) - box.top);
  box.Store(r + chord::kRectOffset);
  m_moved = true;
  if (area)
    *area = {std::min(before.left, box.left) + m_staffLeft - m_spacing,
             std::min(before.top, box.top) + m_staffTop - m_spacing,
             std::max(before.right, box.right) + m_staffLeft + m_spacing,
             std::max(before.bottom, box.bottom) + m_staffTop + m_spacing};
  return true;
}

int CSymbolDragTracker::OnLButtonUp()
{
  if (!m_editor)
    return 0;
  m_editor->EndUndoStep(m_moved ? 1 : 0);
  m_editor = nullptr;
  m_record = -1;
  return 1;
}

namespace {

constexpr uint32_t kLineDragModes = 0x8008;  // Edit Shape or the Shift bit
constexpr int kVrteLyricHandle = 22;
constexpr int kTitleBand = 200;

uint8_t* StaffHead(CScoreEditor& editor)
{
  return editor.m_pScore ? CursorBlock(editor.m_pScore, 0, kLevelStaff) : nullptr;
}

}  // namespace

int CLyricLineDragTracker::GetLyricOffset(CScoreEditor& editor)
{
  const uint8_t* head = StaffHead(editor);
  if (!head)
    return 0;
  if (const int16_t stored = kv::LoadI16LE(head, ConstStaffHeadView::kLyricLine); stored != 0)
    return stored;
  const Rect16 own = ConstStaffHeadView(head).Rect();
  const int h = own.bottom - own.top;
  const ConstSystemView system(CursorBlock(editor.m_pScore, 0, kLevelSystem));
  const int staff = GetStaffIndex(editor.m_pScore, 0);
  if (system && staff + 1 < system.StaffCount()) {
    const uint8_t* next = kv::BlockTable::Global().Data(system.Staff(staff + 1));
    const int d = next ? ConstStaffHeadView(next).Rect().top - own.top : 0;
    if (next && d != h)
      return h + ((d - 2 * h) >> 1);
  }
  return h + 20;
}

bool CLyricLineDragTracker::OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown,
                                          uint32_t modeWord)
{
  if (!leftDown || !(modeWord & kLineDragModes) || !editor.m_pScore)
    return false;
  ScopedCurrentScore current(editor.m_pEngine);
  uint8_t* head = StaffHead(editor);
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  if (!head || !records)
    return false;
  const ConstStaffHeadView staff(head);
  const std::span<const uint8_t> block(head, size_t(std::max<int16_t>(staff.Size(), 0)));
  bool lyrics = false;
  for (int off = records.Next(0); off >= 0 && !lyrics; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    if (records.KindAt(off) != kKindVrte || r[chord::kLengthOffset] < kVrteLyricHandle + 2)
      continue;
    const int handle = kv::LoadI16LE(r, kVrteLyricHandle);
    const std::optional<std::string_view> text = handle > 0 ? string_pool::Text(block, handle) : std::nullopt;
    lyrics = text && !text->empty();
  }
  if (!lyrics)
    return false;
  const int offset = GetLyricOffset(editor);
  const Rect16 frame = staff.Rect();
  const int top = frame.top + offset;
  if (x < frame.left || x >= frame.right || y < top || y >= top + (frame.bottom - frame.top))
    return false;
  // The distance becomes the staff's own, undone with the drag.
  editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
  kv::StoreI16LE(StaffHead(editor), ConstStaffHeadView::kLyricLine, int16_t(offset));
  m_editor = &editor;
  m_startOffset = offset;
  m_pressX = x;
  m_pressY = y;
  m_moved = false;
  return true;
}

bool CLyricLineDragTracker::OnMouseMove(int, int y)
{
  if (!m_editor || y == m_pressY)
    return false;
  ScopedCurrentScore current(m_editor->m_pEngine);
  uint8_t* head = StaffHead(*m_editor);
  RECT own{}, bounds{};
  if (!head || !m_editor->GetStaffBounds(0, &own, &bounds))
    return false;
  // Between the staff and whatever comes below it.
  const int highest = std::max(1, int(bounds.bottom) - int(own.top));
  const int offset = std::clamp(m_startOffset + (y - m_pressY), 1, highest);
  if (offset == kv::LoadI16LE(head, ConstStaffHeadView::kLyricLine))
    return false;
  kv::StoreI16LE(head, ConstStaffHeadView::kLyricLine, int16_t(offset));
  m_moved = true;
  return true;
}

int CLyricLineDragTracker::OnLButtonUp()
{
  if (!m_editor)
    return 0;
  m_editor->EndUndoStep(m_moved ? 1 : 0);
  m_editor = nullptr;
  m_startOffset = 0;
  return 1;
}

bool CTitleDragTracker::OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord)
{
  ScoreBuffer* score = editor.m_pScore;
  if (!leftDown || !(modeWord & kLineDragModes) || !score || GetPageIndex(score, 0) != 0)
    return false;
  ScopedCurrentScore current(editor.m_pEngine);
  const uint8_t* partRecord = CursorBlock(score, 0, kLevelPart);
  if (!partRecord)
    return false;
  const ConstPartView part(partRecord);
  const ConstScoreView header(score);
  const bool shown = ((part.TitleFlags() & 1) && !header.Title().empty()) ||
                     ((part.TitleFlags() & 2) && !header.Subtitle().empty());
  if (!shown)
    return false;
  LevelDescriptor page(GetEffectiveDescriptor(score, 0));
  if (!page)
    return false;
  const int top = kv::LoadI16LE(partRecord, ConstPartView::kTitleWord);
  const int left = page.Word(LevelDescriptor::kLeftMargin);
  const int right = page.Word(LevelDescriptor::kWidth) - page.Word(LevelDescriptor::kRightMargin);
  if (x < left || x >= right || y < top || y >= top + kTitleBand)
    return false;
  m_editor = &editor;
  m_startOffset = top;
  m_pressX = x;
  m_pressY = y;
  return true;
}

bool CTitleDragTracker::OnMouseMove(int, int y)
{
  if (!m_editor || y == m_pressY)
    return false;
  ScopedCurrentScore current(m_editor->m_pEngine);
  uint8_t* partRecord = m_editor->m_pScore ? CursorBlock(m_editor->m_pScore, 0, kLevelPart) : nullptr;
  if (!partRecord)
    return false;
  kv::StoreI16LE(partRecord, ConstPartView::kTitleWord, int16_t(m_startOffset + (y - m_pressY)));
  return true;
}

int CTitleDragTracker::OnLButtonUp()
{
  if (!m_editor)
    return 0;
  m_startOffset = kNoDrag;
  m_editor = nullptr;
  return 1;
}
