/*
 * Carries the editor's set-up, its undo checkpoints and its staff lookups. An edit is bracketed by
 * BeginUndoStep and EndUndoStep, which share m_nUndoScope: the first stores the scope, the second
 * uses and clears it. Both refuse while m_nDragOffset marks a drag. The lookups read the score
 * through numbered cursor rows and answer a neutral value when there is no score.
 */
#include "editor/score_editor.h"

#include <algorithm>

#include "editor/pos_guard.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/structure_tables.h"

namespace {

constexpr uint32_t kEditShapeBit = 0x8000;

}  // namespace

CScoreEditor::CScoreEditor(ScoreHeaderBuffer* engine, ScoreBuffer* score) : CScoreSession(engine, score)
{
  m_nEditState = (CurrentEditorServices().PaletteModeWord() & kEditShapeBit) ? 1 : 0;
  // The guitar chord tool's chord starts as the default record.
  CGuchObj chord(3, 90);
  if (chord.CreateDefault()) {
    std::span<uint8_t> bytes = chord.GetRecordBytes();
    // The smaller size bounds the copy: a longer record is cut at 72 bytes, and a shorter one
    // leaves the zeroed tail.
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), m_ChordTemplate.size()),
                m_ChordTemplate.begin());
  }
}

int CScoreEditor::EnableTempoBuffer(int flag)
{
  if (!m_pTempoBuffer)
    return 0;
  m_pTempoBuffer->SetEnabled(flag);
  return 1;
}

// Returns 1 for a known scope even without an undo log, so callers can still pair it with
// EndUndoStep. An unknown scope leaves none open, and the matching end then returns 0.
int CScoreEditor::BeginUndoStep(int scope)
{
  if (m_nDragOffset != kNoDrag)
    return 0;
  // A checkpoint still open is forgotten without its step.
  m_nUndoScope = 0;
  IUndoLog* log = CurrentEditorServices().UndoLog();
  switch (scope) {
    case kScopeStaffData:
      if (log)
        log->PushStaffDataUndoStep(*this);
      m_nUndoScope = scope;
      return 1;
    case kScopeSystem:
    case kScopeTwoSystems:
    case kScopeStaffSnapshot:
      m_nUndoScope = scope;
      if (log) {
        SetUndoRecording(m_pEngine, 1);
        log->PushScopeSnapshots(*this, scope);
        log->PushCursorSetStep(*this);
        SetUndoRecording(m_pEngine, 0);
      }
      return 1;
    default:
      return 0;
  }
}

int CScoreEditor::EndUndoStep(int commit)
{
  if (m_nDragOffset != kNoDrag || m_nUndoScope == 0)
    return 0;
  int scope = m_nUndoScope;
  // Cleared before the log is checked, so a second call returns 0 and cannot count the edit twice.
  m_nUndoScope = 0;
  // Counted with or without a log, since the document compares this count to detect unsaved edits.
  if (commit)
    ++m_editCount;
  IUndoLog* log = CurrentEditorServices().UndoLog();
  if (!log)
    return 1;
  if (!commit) {
    log->DropPendingStep(*this);
    return 1;
  }
  if (scope == kScopeStaffData) {
    log->PushStaffDataUndoStep(*this);
    return 1;
  }
  SetUndoRecording(m_pEngine, 1);
  if (scope == kScopeStaffSnapshot)
    log->PushCurrentStaffSnapshot(*this);
  else
    log->PushScopeSnapshots(*this, scope);
  SetUndoRecording(m_pEngine, 0);
  return 1;
}

uint32_t CScoreEditor::GetPackedAddress(int row)
{
  return m_pScore ? GetPackedCursorAddress(m_pScore, row) : 0;
}

int CScoreEditor::ToDisplayIndex(int n)
{
  return m_pScore ? n + ConstScoreView(m_pScore).MeasureOffset() : n;
}

int CScoreEditor::GetStaffPartNumber(int row, int i)
{
  StaffList list(m_pScore && GetCursorLevel(m_pScore, row) >= kLevelSystem
                     ? GetEffectiveStaffList(m_pScore, row)
                     : nullptr);
  if (!list || i < 0 || i >= list.Count())
    return -1;
  return list.Entry(i).PartNumber();
}

// From page 2, system 0 the search goes to the last system of page 1; from page 0, system 0 it
// returns 0. A row passed by the caller stays where the seeks left it, even on failure.
int CScoreEditor::FindStaffInPreviousSystem(uint32_t address, uint32_t* out, int byPart, int row)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // On row 3 for a caller without a row; row 3 is put back afterwards.
  const int walk = row == -1 ? 3 : row;
  CScorePosGuard keep(row == -1 ? this : nullptr, 3, false);
  int part = 0, page = 0, system = 0, staff = 0;
  if (!UnpackAddress(&part, &page, &system, &staff, address, walk))
    return 0;
  // Read before seeking, because the staff list depends on the system the row is on.
  const int partNumber = GetStaffPartNumber(walk, staff);
  if (system > 0) {
    if (!SeekSystem(m_pScore, walk, system - 1))
      return 0;
  } else if (page > 0) {
    if (!SeekPage(m_pScore, walk, page - 1) ||
        !SeekSystem(m_pScore, walk, GetSystemCount(m_pScore, walk) - 1))
      return 0;
  } else {
    return 0;
  }
  int target = byPart ? FindStaffOfPart(walk, partNumber) : staff;
  if (target < 0 || target >= GetStaffCount(m_pScore, walk) || !SeekStaff(m_pScore, walk, target))
    return 0;
  if (out)
    *out = GetPackedAddress(walk);
  return 1;
}
