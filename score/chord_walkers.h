// The chord hit geometry on a cursor row: the measures and geometry of
// chord_record.h applied to the ObjectPosition of the row's current staff.
// Stems and heads are walked with chord::StemOffsets and NoteOffsets.
//
// Reads the row's staff block and position; writes only the position's
// chord, stem, note and current-record offsets, and (SetStemDirectionFlags)
// byte 10 of the stem's heads.
#pragma once

#include <cstdint>

#include "score/rect16.h"

struct ScoreBuffer;

inline constexpr int kCrossStaffAbove = 0x20;
inline constexpr int kCrossStaffBelow = 0x10;

// Staff step of a staff-relative point on the row's staff.
uint8_t StaffYToStep(ScoreBuffer* score, int row, POINT16 point);
// Step of a page point on row 0's staff, or on the staff above or below when
// the point lies there; flag in/out: 0, 0x20 above, 0x10 below.
int StepAtPointAcrossStaves(ScoreBuffer* score, POINT16 pagePoint, int& flag);
// Replaces left and right of rect by the extent of row 0's current chord's
// heads; 1, or -1 when the chord has no stem.
int GetChordHeadExtent(ScoreBuffer* score, RECT& rect);
// The stem of the current chord whose zone holds the staff-relative point;
// its offset (also made current), 0 when none.
int FindStemAtPointInChord(ScoreBuffer* score, int row, POINT16 point, int noteValueFilter);
// The stem under a page point on the whole staff; -1 when none.
int FindStaffStemAtPoint(ScoreBuffer* score, int row, POINT16 pagePoint);
// The head under a page point in the current chord, or in the first chord of
// the staff that holds the point; both act on the current score. -1 when none.
int FindNoteAtPointInChord(int row, POINT16 pagePoint);
int EditChordNearPoint(int row, POINT16 pagePoint);
// Head sides and dot placements of the current stem's heads; 1, or 0.
int SetStemDirectionFlags(ScoreBuffer* score, int row);
