// A place in a score: part, page and system indices with the number of the
// measure found there, read through staff 0's barlines. A value object over
// an engine context and a cursor row; every lookup puts the row back where it
// was, only Apply leaves the row at the location's staff 0.
#pragma once

class ScoreSessionCore;

class CScoreLocation {
 public:
  CScoreLocation() = default;
  /// Takes the row's current part, page and system, then Set(-1, -1, -1).
  CScoreLocation(ScoreSessionCore* context, int row);

  /// Indices below 0 become 0; seeks the row to the location's staff 0.
  /// The stored measure number.
  int Apply();
  /// -1 keeps a value. The absolute number of the first barline of staff 0
  /// of the system, -1 when there is none.
  int Set(int part, int page, int system);
  /// The same with the last barline of staff 0.
  int SetLastMeasure(int part, int page, int system);
  /// The last system of the page, then SetLastMeasure.
  int SetSystemLast(int part, int page);
  /// The last page of the part, then SetSystemLast.
  int SetPageLast(int part);
  /// From the given place, the first barline of staff 0 with a positive
  /// number of at least `measure`, walking systems and then pages forward;
  /// the location then holds that page and system. The number, or -1.
  int FindMeasure(int measure, int part, int page, int system);

  int m_nPart = 0;
  int m_nPage = 0;
  int m_nSystem = 0;
  int m_nMeasure = -1;
  ScoreSessionCore* m_pContext = nullptr;
  int m_nRow = 0;

 private:
  void Keep(int part, int page, int system);
  // The first (or last) barline number of staff 0 of the location's system.
  int ReadMeasure(bool last);
};
