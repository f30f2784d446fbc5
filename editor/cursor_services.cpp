// Cursor synchronisation, comparison and closing, and the level table.
#include "editor/score_session.h"

#include "editor/level_seek.h"
#include "score/cursors.h"
#include "score/score_header.h"

namespace {

constexpr int kLevels[] = {kLevelScore, kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};
constexpr int kSeekLevels[] = {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};

}  // namespace

// The score level and unknown levels have nothing to seek and give 0, which SyncCursor takes as a
// failed seek.
int SeekLevel(ScoreBuffer* score, int row, int level, int index)
{
  switch (level) {
    case kLevelPart:
      return SeekPart(score, row, index);
    case kLevelPage:
      return SeekPage(score, row, index);
    case kLevelSystem:
      return SeekSystem(score, row, index);
    case kLevelStaff:
      return SeekStaff(score, row, index);
    default:
      return 0;
  }
}

int LevelToIndex(int level)
{
  for (int i = 0; i < 5; ++i)
    if (kLevels[i] == level)
      return i;
  return -1;
}

int IndexToLevel(int index)
{
  return index >= 0 && index < 5 ? kLevels[index] : 0;
}

// Seeks from the part down to level, since each index counts within the level above it. If a step
// fails the result is 0, and row keeps the levels already sought. A level above part has nothing
// to copy and comes back unchanged.
int CScoreSession::SyncCursor(int row, int sourceRow, int level)
{
  if (level < kLevelPart)
    return level;
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  for (int lv : kSeekLevels) {
    if (lv > level)
      break;
    int index = RowIndex(sourceRow, lv);
    if (index < 0 || !SeekLevel(m_pScore, row, lv, index))
      return 0;
  }
  return level;
}

// The outermost difference decides: page 2, system 0 against page 1, system 3 gives 1. Without a
// score the rows count as equal.
int CScoreSession::CompareCursors(int row, int sourceRow, int level)
{
  if (level < kLevelPart || !m_pScore)
    return 0;
  int difference = 0;
  for (int lv : kSeekLevels) {
    if (lv > level)
      break;
    difference = RowIndex(row, lv) - RowIndex(sourceRow, lv);
    if (difference != 0)
      return difference;
  }
  return difference;
}

// Closes what lies beneath level and not level itself: kLevelPage closes the system. Staff level
// gives 0.
int CScoreSession::CloseToLevel(int row, int level)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  switch (level) {
    case kLevelScore:
      return ClosePart(m_pScore, row);
    case kLevelPart:
      return ClosePage(m_pScore, row);
    case kLevelPage:
      return CloseSystem(m_pScore, row);
    case kLevelSystem:
      return CloseStaff(m_pScore, row);
    default:
      return 0;
  }
}
