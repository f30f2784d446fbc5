// The large score of the score benchmarks: pages of 8 systems of 4 staves of
// one part, each staff filled by the caller (row 0 stands on it).
#pragma once

#include <sys/resource.h>

#include <functional>

#include "score/cursors.h"
#include "score/object_records.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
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

/// Appends raw records at the end of the staff under row 0.
struct Appender {
  ScoreBuffer* score;
  int offset;
  int x = 40;
  uint8_t* Add(int length, int kind)
  {
    SeekObjectOffset(score, 0, offset);
    uint8_t* record = CreateRawObject(score, 0, length, kind);
    if (!record)
      return nullptr;
    RecordHeadView(record).SetRect(Rect16{int16_t(x), 0, int16_t(x + 10), 100});
    offset += length;
    x += 12;
    return record;
  }
};

/// Fills the staff under row 0 with a 4/4 time signature and `measures`
/// measures of four quarter-note chords, each opened by a barline.
inline void FillQuarterMeasures(ScoreBuffer* score, int measures)
{
  Appender add{score, StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Last()};
  if (uint8_t* meter = add.Add(20, kKindTmsg)) {
    meter[18] = 4;
    meter[19] = 4;
  }
  for (int m = 0; m < measures; ++m) {
    add.Add(32, kKindBarl);
    for (int n = 0; n < 4; ++n) {
      if (uint8_t* chord = add.Add(24, kKindVrte))
        chord[16] = 1;
      if (uint8_t* stem = add.Add(28, kKindStem)) {
        stem[16] = 4;
        stem[18] = 0x08 | 1 << 4;
      }
      if (uint8_t* note = add.Add(18, kKindNote))
        note[9] = uint8_t(128 + n);
    }
  }
}

inline double PeakMemoryMiB()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace kvbench
