/*
 * Counts out 16-bit group ids, skipping 0 before and after each.
 */
#include "score/score_session_core.h"

uint16_t ScoreSessionCore::TakeGroupId()
{
  if (m_nNextGroupId == 0)
    m_nNextGroupId = 1;
  uint16_t id = m_nNextGroupId++;
  if (m_nNextGroupId == 0)
    m_nNextGroupId = 1;
  return id;
}
