// The tie and slur tools of the editor: ties made between a note and the
// next note of its pitch (in the staff, or across a system break in the
// next system's staff of the same part), their removal, and slurs made,
// changed and removed over a dragged rectangle. Each tool runs in one undo
// step of the editor and answers a redraw code (0 nothing, 2 the staff, 4
// the whole view).
//
// The tool handlers read the palette mode word (Insert, Change, Delete by
// Group, Edit Shape, hidden-insert) and, for the tie direction, the right
// mouse button. They work on cursor row 0; points are page points.
//
// Reads and writes: "not~" byte 11 (tie flags: high nibble leaving, low
// arriving; 0x8 tied, 0x4 below in one system, 0x1 below and 0x2 above
// across a system break), the "tieb"/"tie-" and "slur"/"slu-" curve records.
#pragma once

#include <cstdint>

#include "score/rect16.h"

class CScoreEditor;
class CChordContext;
class CStaffDrawContext;
class StaffRecords;
struct ScoreBuffer;

inline constexpr int kTieTool = 16414;
inline constexpr int kMultipleTieTool = 16415;
inline constexpr int kLegatoTool = 16436;

/// The "tieb" (start) or "tie-" record after the note at noteOffset of the
/// row's staff, when it begins at most 58 bytes after the note; -1 otherwise.
int FindTieRecordOfNote(CScoreEditor& editor, int row, int noteOffset, bool start);
/// The next note of from's pitch on the edit cursor's staff, at most 32
/// notes and rests on and no further than the next measure; sameVoice keeps
/// to from's voice. A chord of from's voice without that pitch ends the
/// search. to is bound on success.
bool FindTieTargetInStaff(CScoreEditor& editor, const CChordContext& from, CChordContext& to, bool sameVoice);
/// The same at the start of the next system's staff of the same part; the
/// edit cursor is left there on success, put back otherwise.
bool FindTieTargetInNextSystem(CScoreEditor& editor, const CChordContext& from, CChordContext& to,
                               bool sameVoice);
/// A tie from from's note to to's (searched when to has no note: the same
/// voice first, then any, in the staff and then in the next system). dir > 0
/// below, < 0 above, 0 below for a note under the middle line. 1 when made
/// (or when the note already ties on), 0 with nothing changed. out, when
/// given: the start record, the end record and, across a system break, the
/// staff index of the end (-1 for what was not made). The edit cursor is
/// put back.
int CreateTie(CScoreEditor& editor, const CChordContext& from, CChordContext& to, int dir, int16_t out[3]);
/// Removes the tie that leaves (else arrives at) the note, both halves; 1
/// when removed, 0 when the note has none.
int RemoveTieOfNote(CScoreEditor& editor, int noteOffset);

/// The page x where the second half of a tie across a system break starts
/// on row 0's staff (its end record at endOffset): one space after the
/// leading time, key or clef before it, the staff's left without them.
int SecondHalfStart(ScoreBuffer* score, int endOffset, const CStaffDrawContext& ctx);

/// The first and last chord records ("vrte" or "grcn") of the staff that
/// meet the staff-relative rectangle: the last in the high 16 bits, the
/// first in the low; all bits set when none.
uint32_t GetChordRangeInRect(const StaffRecords& records, const Rect16& area);

/// The Tie and Multiple Tie tools at a page point. In Edit Shape mode, at
/// the end of a tie's reshaping drag, the tie's end record in the same
/// staff takes the new curve.
int InsertTie(CScoreEditor& editor, int tool, int x, int y);
/// The Legato tool over a dragged rectangle (left, top the press): the slur
/// joins the first and last chords with heads that the rectangle meets. In
/// Edit Shape mode, at the end of a slur's reshaping drag, its end record
/// takes the new curve and both go to their places in x order.
int InsertSlur(CScoreEditor& editor, int tool, const RECT& area);
