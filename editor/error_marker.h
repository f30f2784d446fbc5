// The walk position of a score's error check and the rectangle of its last
// finding. Indices count from 0; the measure is the ordinal, from 1, of the
// next measure of the staff to examine.
#pragma once

#include <cstdint>

#include "score/rect16.h"

struct CErrorMarker {
  int m_nPart = 0;
  int m_nPage = 0;
  int m_nSystem = 0;
  int m_nStaff = 0;
  int m_nMeasure = 1;
  uint8_t m_bVisible = 0;
  RECT m_rcMarker;  // page coordinates of the finding

  /// Back to the score's first measure, hidden; the rectangle stays.
  void Reset()
  {
    m_nPart = m_nPage = m_nSystem = m_nStaff = 0;
    m_nMeasure = 1;
    m_bVisible = 0;
  }
  bool IsAt(int part, int page, int system, int staff) const
  {
    return part == m_nPart && page == m_nPage && system == m_nSystem && staff == m_nStaff;
  }
};
