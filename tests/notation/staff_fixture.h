// Staff draw contexts for tests, filled from a frame.
#pragma once

#include "notation/staff_draw_context.h"

namespace kvtest {

inline CStaffDrawContext MakeStaff(RECT frame, const CRatio* ratio = nullptr, int lines = 5, int fixedSpacing = 0,
                                   bool listFlag = false)
{
  StaffFrameFacts facts;
  facts.frame = frame;
  facts.lines = lines;
  facts.fixedSpacing = fixedSpacing;
  facts.listFlag = listFlag;
  CStaffDrawContext ctx;
  ctx.InitFromFacts(facts, ratio);
  return ctx;
}

}  // namespace kvtest
