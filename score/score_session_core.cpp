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

void ScoreSessionCore::NoteGroupIdInUse(uint16_t id)
{
  if (id >= m_nNextGroupId)
    m_nNextGroupId = static_cast<uint16_t>(id + 1 == 0x10000 ? 1 : id + 1);
}
