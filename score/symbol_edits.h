// Staff symbols other than notes edited at a point: paired markings
// (trills, slurs, hairpins, repeat endings), clefs, key and time
// signatures, dynamics, tempo words and repeat marks, articulations on
// stems and accidentals and tie flags on heads. The clef, key, time,
// dynamics, tempo, repeat, articulation, trill, hairpin, slur and accidental
// tools, the eraser, recognition, the MIDI and NIFF imports and the paste
// call them.
//
// Common rules as in note_edits.h: row 0 on a staff (else -1), page points,
// results the changed record's stream offset or -1, the measure solved (or
// the mirror brought up to date for the stretch) after each change.
//
// Reads and writes the row's staff stream ("tril"/"tri-", "slur"/"slu-",
// "dyna"/"dyn-", "rept"/"rep-", "clef", "kysg", "tmsg", "dyns", "temp",
// "repe", stem bytes 17 and 21 to 26, head bytes 11 and 12); key and time
// signature edits visit every staff of the system.
#pragma once

#include <cstdint>

#include "score/rect16.h"

struct ScoreBuffer;
class ScoreSessionCore;

// Paired markings: a start record of kind k and an end record of kind
// k + 1, both with the marking's id at 16 and value at 18 and the whole
// marking's rectangle. Only the kinds whose end record has room for them
// are made: 21 trill, 23 slur, 25 hairpin, 29 repeat ending.
inline constexpr int kMarkingTrill = 21;
inline constexpr int kMarkingSlur = 23;
inline constexpr int kMarkingHairpin = 25;
inline constexpr int kMarkingEnding = 29;

/// Packs two 16-bit stream offsets as the marking operations return them.
inline int PackOffsets(int start, int end)
{
  return int((uint32_t(end & 0xFFFF) << 16) | uint32_t(start & 0xFFFF));
}

/// The id of a new marking: the context's group id counter.
uint16_t NextMarkingId(ScoreSessionCore* context);
/// A marking from p1 to p2 on row 0's staff of the context's score; (end
/// offset << 16) | start offset, or -1: another kind, a marking of the kind
/// already there (slurs may overlap), a slur over fewer than two selected
/// chords of an unrecognised part, an end left of the start.
int InsertMarkingAtPoint(ScoreSessionCore* context, POINT16 p1, POINT16 p2, int kind, int value);
/// Removes the marking of the kind that FindMarkingInRect finds; its result,
/// or -1.
int RemoveMarkingAtPoint(ScoreBuffer* score, const RECT& rect, int kind, int value);
/// RemoveMarkingAtPoint over the two points, then InsertMarkingAtPoint.
int ReplaceMarkingAtPoint(ScoreSessionCore* context, POINT16 p1, POINT16 p2, int kind, int value);
/// The first marking of the kind whose rectangle meets the page rectangle
/// (or, when left, top and right are -1, the one whose start or end record
/// stands at the offset in bottom) is made current; FindMarkingPartner's result, -1 when none.
int FindMarkingInRect(ScoreBuffer* score, const RECT& rect, int kind);
/// For the current record of row 0 (kind 21 or above): (end << 16) | start
/// of the marking it belongs to; -1 when its partner is missing, 0 below
/// staff level.
int FindMarkingPartner(ScoreBuffer* score);
/// The last "barl" at or left of staff x (0 when none) in the low 16 bits,
/// the first right of it (the closing record when none) in the high 16.
int MeasureBarlinesAtX(ScoreBuffer* score, int row, int x);

// Records at a point.
/// The first object of the kind whose rectangle holds the page point, made
/// current; null when none.
uint8_t* FindObjectAtPoint(ScoreBuffer* score, int kind, POINT16 point);
/// Removes the object of the kind at the page point (or at a stream
/// offset); its offset, -1 when there is none.
int RemoveObjectAtPoint(ScoreBuffer* score, int kind, POINT16 point);
int RemoveObjectAtOffset(ScoreBuffer* score, int kind, int offset);

// Clefs, keys and time signatures.
/// Changes the clef at the point to code and carries the change to the next
/// clef; its offset, -1 when there is no clef there.
int SetClefAtPoint(ScoreBuffer* score, POINT16 point, int code);
int RemoveClefAtPoint(ScoreBuffer* score, POINT16 point);
/// After a clef was put in at offset on row 0's staff: the mirror up to the
/// next clef along the staff line (into later systems while none opens
/// them), the neighbouring staves lending it heads, the system's
/// signatures. Row 0 is left on the clef.
void CarryInsertedClef(ScoreBuffer* score, int offset);
/// The heads of row 0's neighbouring staves drawn on its staff sound in its
/// clef: the staves that lend it heads are solved again. Row 0 stays put.
void ResyncCrossStaffNeighbours(ScoreBuffer* score);
/// Changes the key at the point (0 when a key without accidentals followed
/// one without and went), or inserts one after a clef, barline or system
/// start, snapped to a key of another staff of the system. kind 1 flats,
/// else sharps; count 0 to 7. Its offset, -1 when refused.
int SetKeySignatureAtPoint(ScoreBuffer* score, POINT16 point, int kind, int count);
/// Removes the key at the point from every staff of the system (looked for
/// around the point); -1 when none went.
int RemoveKeySignatureAtPoint(ScoreBuffer* score, POINT16 point);
/// The time signature at the point is replaced in every staff of the system.
int ReplaceTimeSignatureAtPoint(ScoreBuffer* score, POINT16 point, int numerator, int denominator, int flags);
int RemoveTimeSignatureAtPoint(ScoreBuffer* score, POINT16 point);
/// After a time signature column of row 0's system changed: every staff is
/// mirrored again from that system up to the first later system of the
/// part whose first staff states a meter of its own, to the part's end when
/// none does (the meter of the markers reaches over system ends).
void ResyncMeterReach(ScoreBuffer* score);

// Words and marks ("dyns", "temp", "repe": byte 16 the code).
int InsertDynamicsAtX(ScoreBuffer* score, POINT16 point, int code);
int InsertTempoMarkAtX(ScoreBuffer* score, POINT16 point, int code);
int InsertRepeatMarkAtX(ScoreBuffer* score, POINT16 point, int code);
int SetDynamicsAtPoint(ScoreBuffer* score, POINT16 point, int code);
int SetTempoMarkAtPoint(ScoreBuffer* score, POINT16 point, int code);
int SetRepeatMarkAtPoint(ScoreBuffer* score, POINT16 point, int code);
int RemoveDynamicsAtPoint(ScoreBuffer* score, POINT16 point);
int RemoveTempoMarkAtPoint(ScoreBuffer* score, POINT16 point);
int RemoveRepeatMarkAtPoint(ScoreBuffer* score, POINT16 point);

// Articulations (kinds 1 to 10 of the articulation palette) on the stem at
// the point: 1, -1 for a measure rest or no stem.
int AddArticulationAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value);
int SetArticulationAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value);
int RemoveArticulationAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value);
/// Bytes 21 to 25 of the stem become 0, byte 26 keeps bits 7-6.
void ClearStemArticulations(uint8_t* stem);

/// On row's current stem: the head with the point's step on the point's
/// side of the stem; -1 when none.
int FindNoteOfStemAtPoint(ScoreBuffer* score, int row, POINT16 point);
// Note attributes: kind 1 the accidental (head byte 12), kind 2 the tie
// flags (byte 11). 1, or 0 when no head is found.
int SetNoteAttributeAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value);
int ReplaceNoteAttributeAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value);
int RemoveNoteAttributeAtPoint(ScoreBuffer* score, POINT16 point, int kind, int value);

/// The instrument indices of the row's staff's four voices (its staff list
/// entry bytes 4 to 7), at most n; the bytes copied.
int GetStaffEntryBytes(ScoreBuffer* score, int row, uint8_t* buffer, int n);
