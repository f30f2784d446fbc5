// Chords, stems and note heads added, changed and removed at a point of a
// staff: the engine operations behind the note, rest and cluster tools, the
// eraser, symbol recognition, MIDI and NIFF import and the clipboard paste.
// Whoever builds a chord goes through these, so the chord group of
// chord_record.h stays whole.
//
// Common rules:
// - They work on cursor row 0, which must stand on a staff; points are page
//   points (the staff's left and top are taken off); h is the staff height.
// - Results: the stream offset of the changed chord record (>= 0), or -1
//   when refused. A refusal changes nothing (the voice-count refusal leaves
//   bit 7 of the part's voice-count byte set: the document then offers to
//   recognise the pages again).
// - Every change ends with the measure solver on its measure (SolveMeasureAt:
//   the chord's offset, negated after a removal), which also updates the
//   MIDI mirror; both wait while EnableScoreMidiSync is off.
// - New and changed stems get bit 0x08 in their record flag byte.
// - Operations that find a head under a point (EditChordNearPoint) need the
//   score's header to be the current score (ScopedCurrentScore).
// - Row 0 is left on the changed chord (its stem and head where said); row 3
//   is scratch.
//
// Reads: the row's staff stream and head, the system frame, the part's kind
// byte (0) and voice-count byte. Writes: chord groups, the staff head's
// voice counters and cross-staff counters of the neighbouring staves.
#pragma once

#include <cstdint>

#include "score/rect16.h"

struct ScoreBuffer;

inline constexpr int kMaxChordStems = 4;
inline constexpr int kMaxStemHeads = 8;
/// order: bit 7 puts a new stem in its place by direction and pitch; else
/// it is appended after the chord's last stem.
inline constexpr int kOrderedStem = 0x80;

// Insertion.
/// A stem (and a head when withHead's low byte is not 0) in the chord at
/// the point, or in a new "vrte". code: stem byte 16 (bit 7: a measure rest
/// column, InsertMeasureRestColumn with dots as the half width); dots: byte
/// 17; flags: low 4 bits of byte 18 (0x01 flag, 0x02 beamed, 0x04 down,
/// 0x08 up); beams: byte 20 when flags has 0x02. Refused: x outside the
/// system frame, a measure rest at the place, a fifth stem, the voice limit
/// of a recognised part, a head at the pitch of an up stem's head when an
/// ordered up stem is asked.
int InsertNoteAtPoint(ScoreBuffer* score, POINT16 point, int code, int dots, int flags, int withHead, int beams,
                      int order);
/// The same for a grace chord ("grcn"), which must stand before a chord.
int InsertGraceNoteAtPoint(ScoreBuffer* score, POINT16 point, int code, int dots, int flags, int withHead,
                           int beams);
/// A measure rest in the measure at the point on every staff of the system,
/// all or nothing: refused when any staff's measure holds anything. The
/// first staff's chord offset; row 0 is left on the first staff.
int InsertMeasureRestColumn(ScoreBuffer* score, POINT16 point, int code, int halfWidth);
/// A head at the point's pitch on the stem of the chord at the point
/// (cluster tool, recognised chords). codeFilter 0 takes any stem; else the
/// stem must have that note value and heads already. Refused at 8 heads or
/// at the pitch of a head already there.
int EditChordAtPoint(ScoreBuffer* score, POINT16 point, int codeFilter);
/// A head at the point's pitch on the given stem of the given chord, where
/// the caller already knows them (a chord being built). Refused when the
/// stem is not one of the chord's, at 8 heads or at the pitch of a head
/// already there.
int AddHeadToStem(ScoreBuffer* score, int chordOffset, int stemOffset, POINT16 point);

// Change.
/// Changes the stem at the point to code, dots, flags and beams, or flips
/// its direction while the right button is held (PointEditCallbacks). The
/// chord's offset, with the offset of a beam partner chord whose layout
/// changes with it in the high 16 bits.
int ModifyStemAtPoint(ScoreBuffer* score, POINT16 point, int code, int dots, int flags, int withHead, int beams,
                      int grace);
/// Moves the head at the point to the pitch (and staff) of target.
int MoveNoteToPoint(ScoreBuffer* score, POINT16 point, POINT16 target);
/// Changes (code) or removes the measure rests at the point on every staff
/// of the system, all or nothing.
int EditMeasureRestColumn(ScoreBuffer* score, POINT16 point, int code, int remove);

// Removal.
/// Removes the stem at the point (the chord with its last stem, and a slur
/// over that chord alone). withHead: a stem with heads, else a rest; grace:
/// in a grace chord. The chord's offset, 0 when the chord went (or the
/// offset of the chord that now starts the removed stem's beam group).
int RemoveStemAtPoint(ScoreBuffer* score, POINT16 point, int code, int dots, int flags, int withHead, int beams,
                      int grace);
/// Removes the head at the point, or its whole stem when it is the only one.
int RemoveNoteAtPoint(ScoreBuffer* score, POINT16 point);
/// The eraser: removes the stem or the staff object at the point in one
/// undo step of the score's undo log (system, two systems or staff, as the
/// object reaches). 0 (or the removal's result), -1 when nothing was found.
int EraseObjectAtPoint(ScoreBuffer* score, POINT16 point);

// Helpers; each makes the place the row's current record.
/// 1, or -1 when the chord at the point is a measure rest.
int CanAddStemAtPoint(ScoreBuffer* score, POINT16 point);
/// Behind the last stem group of the row's current chord.
int SeekStemAppendPosition(ScoreBuffer* score, int row);
/// The place of a new stem by direction and pitch (staffPoint relative to
/// the staff); -1 when an up stem (or a down stem) already holds a head of
/// that pitch.
int SeekStemInsertPosition(ScoreBuffer* score, int row, POINT16 staffPoint, int flags, int withHead);
/// The place of a new head of the effective step on the row's current
/// stem; 0 when a head of that step is there (it is made current: the new
/// head goes before it), -1 when the current record is not a stem.
int SeekNoteInsertPosition(ScoreBuffer* score, int row, int step);
