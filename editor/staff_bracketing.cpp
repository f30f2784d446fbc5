#include "editor/staff_bracketing.h"

#include <algorithm>

#include "editor/pos_guard.h"
#include "editor/score_session.h"
#include "score/cursors.h"
#include "score/score_header.h"

namespace bracketing {

namespace {

constexpr uint16_t kAllFields = 0x0777;
constexpr int kShifts[3] = {4, 8, 0};  // brace, grand staff, barline group

}  // namespace

int SetBracketing(StaffList list, int kind, bool set)
{
  if (!list || list.Count() <= 0)
    return 0;
  const int count = list.Count();
  for (int i = 0; i < count; ++i) {
    StaffListEntry entry = list.Entry(i);
    uint16_t word = entry.Joins();
    if (kind == kNone) {
      word &= uint16_t(~kAllFields);
    } else if (!set) {
      word &= uint16_t(~(7 * kind));
    } else {
      word &= uint16_t(~(7 * kind));
      const int value = count == 1 ? 7 : i == 0 ? 3 : i == count - 1 ? 5 : 1;
      word |= uint16_t(value * kind);
    }
    entry.SetJoins(word);
  }
  return count;
}

void ApplyBracketFlagsToSystem(StaffList part, StaffList system)
{
  if (!part || !system)
    return;
  const int shown = system.Count();
  for (int j = 0; j < shown; ++j) {
    StaffListEntry e = system.Entry(j);
    e.SetJoins(uint16_t(e.Joins() & ~kAllFields));
  }
  for (const int shift : kShifts) {
    auto field = [shift](StaffListEntry e) { return (e.Joins() >> shift) & 7; };
    auto setField = [shift](StaffListEntry e, int v) {
      e.SetJoins(uint16_t((e.Joins() & ~(7 << shift)) | (v << shift)));
    };
    // The previous shown staff, when a member, ends its group.
    auto closePrevious = [&](int j) {
      if (j > 0 && (field(system.Entry(j - 1)) & 1))
        setField(system.Entry(j - 1), field(system.Entry(j - 1)) | 4);
    };
    int k = 0;
    for (int j = 0; j < shown; ++j) {
      int value = 0;
      const int last = std::min<int>(system.Entry(j).PartNumber(), part.Count() - 1);
      // Staves the system leaves out merge into the next one shown.
      for (; k <= last; ++k) {
        const int v = field(part.Entry(k));
        if (v == 1) {
          value |= 1;
        } else if (v == 3) {
          closePrevious(j);
          value = (value & ~4) | 3;
        } else if (v == 5) {
          value |= 5;
        } else if (v == 7) {
          closePrevious(j);
          value = 7;
        } else {
          closePrevious(j);
          value = 0;
        }
      }
      setField(system.Entry(j), value);
    }
    if (shown > 0 && (field(system.Entry(shown - 1)) & 1))
      setField(system.Entry(shown - 1), field(system.Entry(shown - 1)) | 4);
  }
}

int ApplyBracketFlagsToScore(CScoreSession& session, int row)
{
  ScoreBuffer* score = session.m_pScore;
  uint8_t* table = score ? session.GetStaffTable(row) : nullptr;
  if (!table)
    return 0;
  ScopedCurrentScore current(session.m_pEngine);
  const StaffList part(table);
  CScorePosGuard keep(&session, row, true);
  const int partIndex = GetPartIndex(score, row);
  for (int page = 0; SeekPart(score, row, partIndex) == kLevelPart && SeekPage(score, row, page) == kLevelPage;
       ++page)
    for (int system = 0; SeekSystem(score, row, system) == kLevelSystem; ++system)
      if (uint8_t* list = GetEffectiveStaffList(score, row))
        ApplyBracketFlagsToSystem(part, StaffList(list));
  return 1;
}

}  // namespace bracketing
