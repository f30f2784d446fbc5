/*
 * Builds a synthetic score through the store's insertion calls and reads the peak memory of the
 * process. Cursor row 0 does the building: it is moved to each staff in turn, and the records go
 * into the staff it stands on.
 */
#include "large_score.h"

#include <sys/resource.h>

#include "score/cursors.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"

namespace kvbench {

// Every tenth record of a staff is a barline.
constexpr int kBarlineEvery = 10;

double PeakMemoryMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, hence 1024 for MiB. It is a high-water mark of the whole
  // process, so it never falls again after a large run.
  return double(usage.ru_maxrss) / 1024.0;
}

void BuildScore(ScoreHeaderBuffer* header, ScoreBuffer* score, int pages, int records)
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
    for (int system = 0; system < kSystems; ++system) {
      InsertSystem(header, score, system == 0 ? 0 : 1, Rect16{0, 0, 2400, 400});
      BuildStavesFromStaffList(score);
      for (int staff = 0; staff < kStaves; ++staff) {
        SeekStaff(score, 0, staff);
        for (int r = 0; r < records; ++r) {
          // With r counted from 0, records 9, 19, 29 and so on are the barlines: 200 records hold
          // 20.
          const bool barline = r % kBarlineEvery == kBarlineEvery - 1;
          CreateObjectAt(score, 0, 100 + r, barline ? 32 : 18, barline ? kKindBarl : kKindClef);
        }
      }
      CloseStaff(score, 0);
    }
    CloseSystem(score, 0);
  }
}

}  // namespace kvbench
