// The large score of the score benchmarks: pages of 8 systems of 4 staves of
// one part, each staff filled by the caller (row 0 stands on it).
#pragma once

#include <sys/resource.h>

#include <functional>

#include "score/cursors.h"
#include "score/score_view.h"
#include "score/structure_tables.h"

namespace kvbench {

inline constexpr int kLargeScoreSystems = 8;
inline constexpr int kLargeScoreStaves = 4;

inline void BuildLargeScore(ScoreHeaderBuffer* header, ScoreBuffer* score, int pages,
                            const std::function<void(ScoreBuffer*)>& fillStaff)
{
  LoadDefaultStaffTypeTable(ScoreView(score).StaffTypes(), 0, 0);
  LevelDescriptor(ScoreView(score).Descriptor()).SetAll(kDefaultPageDescriptor);
  InsertPart(header, score, 0, "Strings", "Str");
  uint8_t* list = PartView(CursorBlock(score, 0, kLevelPart)).DefaultStaffList();
  LoadDefaultStaffList(list, 1, 0);
  StaffList(list).Append(2, true);
  StaffList(list).Append(3, true);
  for (int page = 0; page < pages; ++page) {
    InsertPage(header, score, page == 0 ? 0 : 1);
    for (int system = 0; system < kLargeScoreSystems; ++system) {
      InsertSystem(header, score, system == 0 ? 0 : 1, Rect16{0, 0, 2400, 400});
      BuildStavesFromStaffList(score);
      for (int staff = 0; staff < kLargeScoreStaves; ++staff) {
        SeekStaff(score, 0, staff);
        fillStaff(score);
      }
      CloseStaff(score, 0);
    }
    CloseSystem(score, 0);
  }
}

inline double PeakMemoryMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace kvbench
