/*
 * Saves a cursor row's indices level by level on construction and seeks them again from the top
 * down, once, on Restore or destruction.
 */
#include "editor/pos_guard.h"

#include "editor/level_seek.h"
#include "editor/score_session.h"
#include "score/cursors.h"
#include "score/score_header.h"

namespace {

constexpr int kLevels[] = {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};

}  // namespace

CScorePosGuard::CScorePosGuard(CScoreSession* context, int row, bool fallback)
    : m_nFallback(fallback ? 1 : 0), m_pContext(context), m_nRow(row)
{
  if (!context || !context->m_pScore || row < 0 || row > 3) {
    m_pContext = nullptr;
    return;
  }
  ScoreBuffer* score = context->m_pScore;
  int level = GetCursorLevel(score, row);
  // A row on a system saves part, page and system and leaves staff at -1, where the restore stops.
  for (int i = 0; i < 4; ++i)
    m_saved[size_t(i)] = level >= kLevels[i] ? CursorOf(score, row).Index(kLevels[i]) : -1;
}

CScorePosGuard::~CScorePosGuard()
{
  Restore();
}

int CScorePosGuard::Restore()
{
  if (!m_pContext || !m_pContext->m_pScore)
    return 1;
  CScoreSession* context = m_pContext;
  // Disarms the guard before any seeking, so a later call or the destructor does nothing, even
  // after a failed restore.
  m_pContext = nullptr;
  ScopedCurrentScore current(context->m_pEngine);
  ScoreBuffer* score = context->m_pScore;
  ClosePart(score, m_nRow);
  for (int i = 0; i < 4; ++i) {
    int index = m_saved[size_t(i)];
    if (index < 0)
      break;
    if (SeekLevel(score, m_nRow, kLevels[i], index))
      continue;
    if (!m_nFallback || !SeekLevel(score, m_nRow, kLevels[i], 0))
      return 0;
  }
  return 1;
}

CScorePosGuardSet::CScorePosGuardSet(CScoreSession* context)
    : m_guards{CScorePosGuard(context, 0, true), CScorePosGuard(context, 1, false),
               CScorePosGuard(context, 2, false), CScorePosGuard(context, 3, false)}
{
}

CScorePosGuardSet::~CScorePosGuardSet()
{
  // Each guard is disarmed here, so the member destructors that follow have nothing left to do.
  for (int row = 3; row >= 0; --row) m_guards[size_t(row)].Restore();
}
