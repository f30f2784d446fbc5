// CStaffDrawContext: the metrics of one staff in two scales at once.
//
// Staff scale is the scale of the score store (page-image pixels): record
// rectangles are stored in it, relative to the staff origin (left x, top
// line). View scale is staff scale times the zoom ratio of the view being
// painted. The context is a value filled for one layout or drawing call.
//
// Staff steps: 128 is the bottom line, 136 the top line of a five-line staff,
// one step per half line space upward.
#pragma once

#include <cstdint>

#include "notation/ratio.h"
#include "platform/core/painter.h"
#include "score/rect16.h"

class ScoreSessionCore;

/// What the context is filled from: the staff's frame on the page and the
/// facts of its staff list entry and staff type.
struct StaffFrameFacts {
  RECT frame{};          ///< the staff's rectangle (top line to bottom line), staff scale
  int lines = 5;         ///< staff lines
  int fixedSpacing = 0;  ///< the staff type's fixed line spacing, 0 = none
  bool listFlag = false; ///< the staff list entry's flag byte is set
  bool editStaff = false;///< the staff of the edit cursor (row 0)
};

class CStaffDrawContext {
 public:
  void Clear();
  /// Fills the context for the current staff of cursor row `row` of the
  /// engine's score; ratio may be null (staff scale only). Reads the staff
  /// head's rectangle, the effective staff list and the staff type table.
  void Init(ScoreSessionCore& engine, int row, const CRatio* ratio);
  /// Fills the context from facts already gathered.
  void InitFromFacts(const StaffFrameFacts& facts, const CRatio* ratio);

  /// packed: x in the low signed 16 bits, y in the high ones (staff scale,
  /// relative); no origin is added. A context without a ratio leaves x as is.
  kv::Point ToViewPoint(int32_t packed) const;
  /// Scales a relative rectangle to view scale in place; no origin is added.
  void ToViewRect(RECT& r) const;
  /// A staff-scale height in view scale; 0 on a staff of zero height.
  int ScaleY(int v) const;
  /// A staff-scale x or width in view scale (by the ratio; unchanged without one).
  int ScaleX(int v) const { return m_pRatio ? m_pRatio->Scale(v) : v; }

  /// Drawing relative to the view origin.
  void FillRect(kv::Painter& dc, const RECT& r, kv::Colour colour) const;
  void DrawLine(kv::Painter& dc, int x1, int y1, int x2, int y2) const;
  void LineTo(kv::Painter& dc, int x, int y) const;

  /// y of a staff step below the staff origin, proportionally (staff scale).
  int StepYProportional(int step) const;

  int m_nStaffX = 0;
  int m_nStaffY = 0;
  int m_nViewX = 0;
  int m_nViewY = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nViewWidth = 0;
  int m_nViewHeight = 0;
  int m_nSpacing = 0;
  int m_nViewSpacing = 0;
  int m_nLineUnit = 0;
  int m_nViewLineUnit = 0;
  const CRatio* m_pRatio = nullptr;  // not owned; null = staff scale
  int m_bEditStaff = 0;
  int m_bListFlag = 0;
  int m_nLines = 5;
  int m_nLineGaps = 4;
  int m_nFixedSpacing = 0;
  int m_nViewFixedSpacing = 0;
};

/// p percent of a size, rounded: (p x base + 50) / 100. Layout sizes are
/// percentages of the staff height.
inline int PercentOf(int p, int base)
{
  return (p * base + 50) / 100;
}

/// The view rectangle of a record as drawn: scaled, widened to at least one
/// unit, moved by the view origin.
RECT ToViewRectWithOrigin(const CStaffDrawContext& ctx, RECT r);
