/*
 * Sets, checks and repairs the three bracket fields of staff list entries, and copies them from a
 * part's list to its systems. A field is used as bits 1 member, 2 first and 4 last, reached by a
 * shift in the checks and by a multiplier in SetBracketing. The checks walk the list once and
 * carry from staff to staff whether a group is open. ApplyBracketFlagsToScore seeks through the
 * pages and systems of the row's part and lets ApplyBracketFlagsToSystem rewrite the lists it
 * finds there.
 */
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

constexpr int kBraceShift = 4;
constexpr int kGrandShift = 8;
constexpr int kBarlineShift = 0;
constexpr int kMember = 1, kFirst = 2, kLast = 4;

int FieldOf(StaffListEntry e, int shift)
{
  return (e.Joins() >> shift) & 7;
}

// Replaces one field and keeps the other bits: value 3 at shift 4 turns 0x0171 into 0x0131. The
// value must fit in three bits, or it spills into the bits above.
void SetFieldOf(StaffListEntry e, int shift, int value)
{
  e.SetJoins(uint16_t((e.Joins() & ~(7 << shift)) | (value << shift)));
}

// One staff's field against the run state; true when it was wrong. The run
// state moves the same way with or without repair.
bool CheckField(StaffList list, int i, int shift, bool& open, bool repair)
{
  StaffListEntry e = list.Entry(i);
  auto closePrevious = [&] {
    if (i > 0)
      SetFieldOf(list.Entry(i - 1), shift, FieldOf(list.Entry(i - 1), shift) | kLast);
  };
  switch (FieldOf(e, shift)) {
    case kMember:
      if (open)
        return false;
      if (repair)
        SetFieldOf(e, shift, kMember | kFirst);
      open = true;
      return true;
    case kMember | kFirst:
      if (!open) {
        open = true;
        return false;
      }
      if (repair)
        closePrevious();
      // The run stays open, since this staff starts the next group: fields 3, 1, 3 become 3, 5, 3.
      return true;
    case kMember | kLast:
      if (open) {
        open = false;
        return false;
      }
      if (repair)
        SetFieldOf(e, shift, 7);
      return true;
    // Takes 7 and the values without the member bit. Outside a group these are right; inside one
    // the group before is closed, so 3, 1, 0 becomes 3, 5, 0.
    default:
      if (!open)
        return false;
      if (repair)
        closePrevious();
      open = false;
      return true;
  }
}

}  // namespace

int ValidateBracketFlags(StaffList list, bool repair)
{
  if (!list)
    return -1;
  int result = -1;
  bool brace = false, grand = false;
  for (int i = 0; i < list.Count(); ++i) {
    bool wrong = CheckField(list, i, kBraceShift, brace, repair);
    // Read after the brace check, so that a brace bit just repaired on this staff reaches its
    // grand staff field too.
    StaffListEntry e = list.Entry(i);
    const int b = FieldOf(e, kBraceShift), g = FieldOf(e, kGrandShift);
    // A brace's first and last staff, inside a grand staff, are its first
    // and last too.
    for (const int end : {kFirst, kLast}) {
      if ((b & end) && (g & kMember) && !(g & end)) {
        wrong = true;
        // The field is read again for each end, so with brace 7 a grand staff field of 1 goes to 3
        // and then to 7.
        if (repair)
          SetFieldOf(e, kGrandShift, FieldOf(e, kGrandShift) | end);
      }
    }
    // The call stands left of the || so that it runs in any case: the grand staff run state has to
    // move on at this staff too.
    wrong = CheckField(list, i, kGrandShift, grand, repair) || wrong;
    if (wrong) {
      if (!repair)
        return i;
      result = i;
    }
  }
  return result;
}

int ValidateBarlineGroupFlags(StaffList list, bool repair)
{
  if (!list)
    return -1;
  int result = -1;
  bool open = false;
  for (int i = 0; i < list.Count(); ++i)
    if (CheckField(list, i, kBarlineShift, open, repair))
      result = i;
  if (list.Count() > 0) {
    StaffListEntry last = list.Entry(list.Count() - 1);
    if (FieldOf(last, kBarlineShift) & kMember)
      SetFieldOf(last, kBarlineShift, FieldOf(last, kBarlineShift) | kLast);
  }
  return result;
}

int RepairStaffBracketFlags(StaffList list)
{
  ValidateBracketFlags(list, true);
  return ValidateBarlineGroupFlags(list, true);
}

int BracketingInForce(StaffList list)
{
  uint16_t joins = 0;
  for (int i = 0; list && i < list.Count(); ++i) joins |= list.Entry(i).Joins();
  return (joins & 0x0700) ? kGrandStaff : (joins & 0x0070) ? kBrace : kNone;
}

int SetBracketing(StaffList list, int kind, bool set)
{
  return list ? SetBracketing(list, kind, set, 0, list.Count() - 1) : 0;
}

int SetBracketing(StaffList list, int kind, bool set, int first, int last)
{
  if (!list || list.Count() <= 0)
    return 0;
  first = std::max(first, 0);
  last = std::min(last, list.Count() - 1);
  if (first > last)
    return 0;
  const int count = last - first + 1;
  for (int i = 0; i < count; ++i) {
    StaffListEntry entry = list.Entry(first + i);
    uint16_t word = entry.Joins();
    if (kind == kNone) {
      word &= uint16_t(~kAllFields);
    } else if (!set) {
      // kind is the lowest bit of its field, so 7 * kind is the field's mask: 7 * 16 is 0x70.
      word &= uint16_t(~(7 * kind));
    } else {
      word &= uint16_t(~(7 * kind));
      // Three staves get 3, 1, 5 and two get 3, 5. For the grand staff, 3 * 256 puts 0x0300 into
      // the word.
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
    // k runs on across the shown staves, so a part staff is merged once per field. This needs the
    // system's part numbers to rise from staff to staff.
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
          // Makes up for a hidden last staff: with part fields 3, 1, 5, 0 and the third staff left
          // out, the fourth closes the second, which gives 3, 5, 0.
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
  // Taken before the seeks below move the row; the part is then sought again for each page.
  const int partIndex = GetPartIndex(score, row);
  for (int page = 0; SeekPart(score, row, partIndex) == kLevelPart && SeekPage(score, row, page) == kLevelPage;
       ++page)
    for (int system = 0; SeekSystem(score, row, system) == kLevelSystem; ++system)
      if (uint8_t* list = GetEffectiveStaffList(score, row))
        ApplyBracketFlagsToSystem(part, StaffList(list));
  return 1;
}

}  // namespace bracketing
