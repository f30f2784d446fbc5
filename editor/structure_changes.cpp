// Structure changes at cursor row 0: insertion of parts, systems and staves,
// and descriptors and staff lists applied at a level. Each resets the graph
// panes with reload after a change.
#include "editor/score_session.h"

#include "score/cursors.h"
#include "score/score_header.h"
#include "score/score_tree.h"

namespace {

// A null rect passes on a default Rect16, so the insert functions take one argument type in both
// cases.
Rect16 ShortRectOf(const RECT* rect)
{
  Rect16 r;
  if (rect)
    r.FromRect(*rect);
  return r;
}

}  // namespace

int CScoreSession::AfterStructureChange(int result)
{
  // Any nonzero result counts as a change, negative ones included. The result goes back unaltered,
  // so each caller can return this call directly.
  if (result)
    ResetGraphPanes(1);
  return result;
}

int CScoreSession::InsertPartNamed(int after, const char* name, const char* shortName)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // Null names become empty strings before they reach InsertPart.
  return AfterStructureChange(
      InsertPart(m_pEngine, m_pScore, after, name ? name : "", shortName ? shortName : ""));
}

int CScoreSession::InsertSystemAt(int after, const RECT* rect)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  return AfterStructureChange(InsertSystem(m_pEngine, m_pScore, after, ShortRectOf(rect)));
}

int CScoreSession::InsertStaffAt(int after, const RECT* rect)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  return AfterStructureChange(InsertStaff(m_pScore, after, ShortRectOf(rect)));
}

int CScoreSession::RemovePart()
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  return AfterStructureChange(RemoveCurrentPart(m_pEngine, m_pScore));
}

int CScoreSession::RemoveSystem()
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  return AfterStructureChange(RemoveCurrentSystem(m_pEngine, m_pScore));
}

int CScoreSession::ApplyDescriptorAtLevel(const uint8_t* descriptor, int level)
{
  if (!m_pScore || !descriptor)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // Row 0 is first closed to the level, so the descriptor goes to that level and not to something
  // deeper where the cursor stood. The cursor stays there even when the descriptor is refused.
  CloseToLevel(0, level);
  return AfterStructureChange(ApplyLevelDescriptor(m_pScore, 0, descriptor));
}

int CScoreSession::ApplyStaffListAtLevel(const uint8_t* list, int level)
{
  // Levels below kLevelSystem are refused here, before the cursor is moved.
  if (!m_pScore || !list || level < kLevelSystem)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  CloseToLevel(0, level);
  return AfterStructureChange(ApplyStaffList(m_pEngine, m_pScore, 0, list));
}
