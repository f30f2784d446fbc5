#include "editor/drag_trackers.h"

#include <algorithm>
#include <cstring>

#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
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
