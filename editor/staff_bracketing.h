// Staff bracketing: the bracket word of each staff list entry holds three
// 3-bit fields (barline group 0x0007, brace 0x0070, grand staff 0x0700).
// In a field the low bit marks a member of a group, the middle bit its
// first staff and the high bit its last: 1 inner member, 3 first, 5 last, 7
// a group of one, anything else no group. The part's staff list holds the
// words that count; every system copies them onto the staves it shows.
#pragma once

#include "score/structure_tables.h"

class CScoreSession;

namespace bracketing {

constexpr int kNone = 0;
constexpr int kBarlineGroup = 1;
constexpr int kBrace = 16;
constexpr int kGrandStaff = 256;

/// Over every staff of list: kind kNone clears all three fields; otherwise
/// with set the staves become one group of the kind's field (a group of one
/// for a single staff), without set they leave that field. Reads and writes
/// the entries' bracket words; the number of staves changed.
int SetBracketing(StaffList list, int kind, bool set);
/// The same over the staves first to last (clamped to the list) alone.
int SetBracketing(StaffList list, int kind, bool set, int first, int last);

/// The bracketing list shows: kGrandStaff when any staff is in a grand-staff
/// group, else kBrace when any is braced, else kNone.
int BracketingInForce(StaffList list);

/// Checks the brace and grand-staff fields of list: groups are runs of a
/// first staff, inner members and a last staff (or a single group of one),
/// and a staff opening (closing) a brace that is in a grand staff opens
/// (closes) it too. Without repair: the first staff in error, -1 when none.
/// With repair each error is mended (a stray member opens a group, a first
/// staff inside a group or a non-member after one closes the group before,
/// a stray last staff becomes a group of one) and the last staff mended is
/// given. A group still open at the end is left.
int ValidateBracketFlags(StaffList list, bool repair);
/// The same checks of the barline-group field over every staff: the last
/// staff in error, -1 when none. The last staff, a member, ends its group
/// in either mode.
int ValidateBarlineGroupFlags(StaffList list, bool repair);
/// Both with repair; the barline-group check's result.
int RepairStaffBracketFlags(StaffList list);

/// Rewrites the bracket words of a system's list from the part's: a group
/// the part starts on a staff the system leaves out starts on the next one
/// shown, and a group always ends on the system's last staff. Bits outside
/// the three fields are kept.
void ApplyBracketFlagsToSystem(StaffList part, StaffList system);

/// ApplyBracketFlagsToSystem for every system of the part of the row; the
/// row is put back. 1, or 0 when the row has no part list.
int ApplyBracketFlagsToScore(CScoreSession& session, int row);

}  // namespace bracketing
