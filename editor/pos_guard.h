// Stack guards that save a cursor row's position and put it back when they
// go out of scope: the part, page, system and staff indices (-1 above the
// row's level). The restore closes the row to score level and seeks the
// saved indices in turn; a level that cannot be sought stops the restore,
// unless the guard has the fallback flag, which seeks index 0 instead.
#pragma once

#include <array>

class CScoreSession;

class CScorePosGuard {
 public:
  /// The default state, for arrays: no context, row -1.
  CScorePosGuard() = default;
  CScorePosGuard(CScoreSession* context, int row, bool fallback);
  ~CScorePosGuard();
  CScorePosGuard(const CScorePosGuard&) = delete;
  CScorePosGuard& operator=(const CScorePosGuard&) = delete;

  /// Puts the row back now; 1, or 0 when a level could not be sought. The
  /// guard then does nothing more.
  int Restore();

 private:
  int m_nFallback = 0;
  CScoreSession* m_pContext = nullptr;  // not owned
  int m_nRow = -1;
  std::array<int, 4> m_saved{-1, -1, -1, -1};  // part, page, system, staff
};

/// All four rows, each by its own guard; row 0's guard has the fallback. The
/// rows are put back in the order 3, 2, 1, 0.
class CScorePosGuardSet {
 public:
  explicit CScorePosGuardSet(CScoreSession* context);
  ~CScorePosGuardSet();
  CScorePosGuardSet(const CScorePosGuardSet&) = delete;
  CScorePosGuardSet& operator=(const CScorePosGuardSet&) = delete;

 private:
  std::array<CScorePosGuard, 4> m_guards;
};
