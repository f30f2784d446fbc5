#include "editor/ledger_feedback.h"

#include <algorithm>

std::vector<kv::Rect> LedgerFeedbackLines(const CStaffDrawContext& ctx, kv::Point point)
{
  std::vector<kv::Rect> lines;
  const int s = ctx.m_nSpacing, h = ctx.m_nHeight, top = ctx.m_nStaffY, left = ctx.m_nStaffX;
  if (s <= 0 || point.x < left || point.x >= left + ctx.m_nWidth)
    return lines;
  if (point.y <= top - s - h || point.y >= top + 2 * h + s)
    return lines;
  const int thickness = std::max(1, ctx.m_nLineUnit);
  const auto add = [&](int y) {
    lines.push_back({point.x - s, y - thickness / 2, point.x + s, y - thickness / 2 + thickness});
  };
  // A line is needed up to the step nearest the point: a quarter space
  // beyond a line still lands on it.
  const int reach = s / 4;
  if (point.y < top) {
    for (int y = top - s; y >= point.y - reach; y -= s)
      add(y);
  } else {
    const int bottom = top + (std::max(1, ctx.m_nLines) - 1) * s;
    for (int y = bottom + s; y <= point.y + reach; y += s)
      add(y);
  }
  return lines;
}
