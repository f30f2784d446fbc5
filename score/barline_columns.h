// Barline columns: a barline is inserted, changed or removed in every staff
// of a system at once, at one x. Also the point searches they use and the
// scans of a staff's opening clef and signatures.
#pragma once

#include <cstdint>

#include "score/rect16.h"

struct ScoreBuffer;

// Point searches; the point is relative to the staff (left x, top line).
/// The first record (no continuation) whose rectangle holds the point, the
/// closing "send" tested last; made current. Null and rewound when none.
uint8_t* FindRecordAtPoint(ScoreBuffer* score, int row, POINT16 point);
/// The same walk by objects; kind 0..47 must match, a larger kind takes any.
uint8_t* FindRecordOfKindAtPoint(ScoreBuffer* score, int row, POINT16 point, int kind);
/// For the record at the row's position: its MIDI time (that of a later
/// record when it has none); sets the barline's identifier word from the next
/// "arpg", "barl", "sbeg" or "send". -1 when the staff ends first.
int32_t FindBarlineKey(ScoreBuffer* score, int row, uint8_t* barline);

// Column edits; cursor row 0 on a staff of the system, point in page
// coordinates. Every staff is checked before any changes: -1 changes nothing.
int InsertBarlineColumn(ScoreBuffer* score, POINT16 point, int kindCode);
int ChangeBarlineColumn(ScoreBuffer* score, POINT16 point, int kindCode);
int DeleteBarlineColumn(ScoreBuffer* score, POINT16 point);

// Scans of the staff start (row at staff level).
/// The clef code of a clef at the staff's start, 0 when none.
int GetLeadingClefCode(ScoreBuffer* score, int row);
/// Bytes of the opening records up to the first chord when a clef, key or
/// time signature is among them (the row left on the first of those); else 0.
int GetLeadingSignaturesBytes(ScoreBuffer* score, int row);

/// Whether a barline kind code ends (flag A) or starts (flag B) a repeat.
bool BarlineKindFlagA(int kindCode);
bool BarlineKindFlagB(int kindCode);
