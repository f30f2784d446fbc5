// Beam and tuplet records on stems: inserting and removing them with the
// fix-up of every cursor row's stream offsets, their group fields, the
// members of a group, tuplets made over the stems in a rectangle and removed
// at a point, and two helpers of the rhythm solver.
//
// Kinds: 2 "beam" (24 bytes), 3 "bea~" (12), 13 "tupl" (30), 14 "tup~" (16).
// The staff is the one open in the given cursor row. Offsets are stream
// offsets; every position of every row on the same system's staff that lies
// behind a change moves with it.
//
// Reads and writes: the records named, the stem flag 0x02 (beamed) of
// "beam"/"bea~" stems, the staff head's used, free and last-record words,
// the four rows' ObjectPositions of the staff.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "score/rect16.h"

struct ScoreBuffer;
class ScoreSessionCore;

/// A record of kind 2, 3, 13 or 14 right after the stem at stemOffset; its
/// offset, or -1 (not a stem, another kind, or the block cannot grow).
int InsertBeamOrTupletRecord(ScoreBuffer* score, int row, int stemOffset, int kind, int id, int b, int c,
                             int d);
/// Removes the record of kind 2, 3, 13 or 14 at recordOffset hanging on the
/// stem; 1, or 0 for another kind.
int RemoveBeamOrTupletRecord(ScoreBuffer* score, int row, int stemOffset, int recordOffset);
/// Writes the group fields of the record at offset by the record's own kind,
/// whatever the kind given; other records are left alone.
void SetBeamOrTupletFields(uint8_t* staffBlock, int offset, int kind, int id, int b, int c, int d);
/// The group id of a "beam"/"tupl" (+16) or "bea~"/"tup~" (+8); 0 otherwise.
int GetBeamOrTupletId(uint8_t* staffBlock, int offset, int kind);

/// (stem offset, record offset) of a group's records from `from` on: first
/// the record of the kind, then those of the continuation kind (kind + 1);
/// after the first pair a barline ends the walk.
using GroupMember = std::pair<int, int>;
int CollectGroupMembers(uint8_t* staffBlock, int from, int kind, int id, std::vector<GroupMember>& list,
                        int max);

/// The next group id of the context.
int NextObjectGroupId(ScoreSessionCore* context);
/// An id no beam or tuplet record of the staff uses: one above the highest
/// (1 when none; 1 again past 65535).
int FreeStaffGroupId(uint8_t* staffBlock);

/// A tuplet of `actual` notes in the time of `normal` over the first stems
/// of the normal chords in the page rectangle, on row 0's staff; the "tupl"
/// record's offset, or -1 when no stem is taken or the rectangle would cut
/// an existing tuplet (nothing changed then). With a voice (0..) only the
/// stems of that voice count.
int InsertTupletInRect(ScoreSessionCore* context, const RECT& pageRect, int actual, int normal, int voice = -1);
/// Removes the tuplet whose "tupl" rectangle holds the page point on row 0's
/// staff; the offset of the stem that carried the "tupl", or -1.
int RemoveTupletAtPoint(ScoreSessionCore* context, POINT16 pagePoint);

/// The step of the head at the stem's attached end: the lowest for an up
/// stem, else the highest (32767 or -32767 without heads); 127 when the
/// record is not a "stem".
int StemPitchAnchor(uint8_t* staffBlock, int stemOffset);
/// The MIDI time of a record: for "barl", "sbeg" and "send" the mirror's time
/// of its event, for "vrte" and "grcn" the measure time plus the onset; -1
/// for other kinds.
int32_t GetObjectTime(ScoreBuffer* score, const uint8_t* record, int staff, int part, int32_t measureTime);
