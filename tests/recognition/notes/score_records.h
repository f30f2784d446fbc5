// Walks every record of every staff of a recognised score (cursor row 3),
// page by page, system by system, staff by staff.
#pragma once

#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

template <class Visit>  // void(const StaffRecords&, int offset)
void ForEachStaffRecord(ScoreBuffer* score, Visit visit)
{
  constexpr int kRow = 3;
  if (SeekPart(score, kRow, 0) != kLevelPart)
    return;
  for (int page = 0; SeekPage(score, kRow, page) == kLevelPage; ++page)
    for (int sys = 0; SeekSystem(score, kRow, sys) == kLevelSystem; ++sys)
      for (int t = 0; SeekStaff(score, kRow, t) == kLevelStaff; ++t) {
        const StaffRecords r = StaffRecords::OfRow(score, kRow);
        for (int off = 0; r && off >= 0; off = r.Next(off)) visit(r, off);
      }
}
