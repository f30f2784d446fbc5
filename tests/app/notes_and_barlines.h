// Checks on the notes of a score's staves after a re-format: no chord
// standing on the barline after it, no beam away from its stems.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/score_doc.h"
#include "notation/beams.h"
#include "notation/record_helpers.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

namespace apptest {

// Calls visit(records, place) for every staff of part 0, place naming it
// ("page 0 system 1 staff 0").
template <typename Visit>
void ForEachStaffOfPart0(CEMFDoc& doc, Visit visit)
{
  ScopedCurrentScore current(doc.Header());
  ScoreBuffer* score = doc.Score();
  SeekPart(score, 3, 0);
  for (int g = 0; SeekPage(score, 3, g) == kLevelPage; ++g)
    for (int s = 0; SeekSystem(score, 3, s) == kLevelSystem; ++s)
      for (int t = 0; SeekStaff(score, 3, t) == kLevelStaff; ++t)
        visit(StaffRecords::OfRow(score, 3),
              "page " + std::to_string(g) + " system " + std::to_string(s) + " staff " + std::to_string(t));
  ResetCursor(score, 3);
}

// Every barline of part 0 but a system's opening one, where the chord or
// stem standing last before it in its staff ends closer than a line unit
// (a sixteenth of the staff's height) before the barline's line.
inline std::vector<std::string> NotesOnBarlines(CEMFDoc& doc)
{
  std::vector<std::string> faults;
  ForEachStaffOfPart0(doc, [&](const StaffRecords& records, const std::string& place) {
    const Rect16 staff = records.StaffRect();
    const int gap = std::max(2, (staff.bottom - staff.top) / 16);
    int lastRight = INT_MIN;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const uint8_t* r = records.At(off);
      if (!r)
        break;
      const Rect16 box = ConstRecordHeadView(r).Rect();
      const uint32_t tag = ConstRecordHeadView(r).Tag();
      if (std::memcmp(r, "barl", 4) == 0) {
        const int x = box.left + RecordAnchorOffset(r);
        if (box.left >= 0 && lastRight != INT_MIN && x - lastRight < gap)
          faults.push_back(place + ": a chord ends at " + std::to_string(lastRight) +
                           ", the barline stands at " + std::to_string(x));
        lastRight = INT_MIN;
      } else if ((chord::IsChordTag(tag) || tag == kStemTag) && box.right > box.left) {
        lastRight = std::max(lastRight, int(box.right));
      }
      if (off >= records.Last())
        break;
    }
  });
  return faults;
}

// Every beam of part 0 whose ends stand away from its first and last stems
// by more than half a space.
inline std::vector<std::string> BeamsOffTheirStems(CEMFDoc& doc)
{
  std::vector<std::string> faults;
  ForEachStaffOfPart0(doc, [&](const StaffRecords& records, const std::string& place) {
    const std::span<const uint8_t> stream = records.Bytes();
    const int tolerance = (records.StaffRect().bottom - records.StaffRect().top) / 8;
    int stem = -1;
    for (int off = 0; off >= 0; off = records.Next(off)) {
      const uint8_t* r = records.At(off);
      if (!r)
        break;
      if (ConstRecordHeadView(r).Tag() == kStemTag) {
        stem = off;
      } else if (std::memcmp(r, "beam", 4) == 0 && stem >= 0) {
        const BeamGroupMembers group = FindBeamGroup(stream, size_t(stem));
        if (group.head == off && !group.stems.empty()) {
          // A stem's line stands at its box's right when it points up.
          const auto lineX = [&](size_t at) {
            const Rect16 box = ConstRecordHeadView(stream.data() + at).Rect();
            return IsStemUp(stream.data() + at) ? box.right : box.left;
          };
          const Rect16 beam = ConstRecordHeadView(r).Rect();
          const int first = lineX(group.stems.front()), last = lineX(group.stems.back());
          if (std::abs(beam.left - first) > tolerance || std::abs(beam.right - last) > tolerance)
            faults.push_back(place + ": beam " + std::to_string(beam.left) + ".." +
                             std::to_string(beam.right) + ", stems " + std::to_string(first) + ".." +
                             std::to_string(last));
        }
      }
      if (off >= records.Last())
        break;
    }
  });
  return faults;
}

inline std::string Joined(const std::vector<std::string>& lines)
{
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace apptest
