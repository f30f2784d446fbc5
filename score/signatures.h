// Clef, key and time signature records of a staff: the refresh that marks
// clef changes, normalises key signatures and re-places the signatures;
// clef, key and time signature insertion; and the four Unify steps that make
// every system of a part open with the clef, key and meter in force and give
// empty measures a rest.
#pragma once

#include <cstdint>

#include "platform/core/scoped_service.h"
#include "score/rect16.h"

struct ScoreBuffer;

/// What the signature edits need of the symbol edits and the layout; the
/// owners install the real ones. The base places records by their left edge
/// and removes clefs and makes rests through the store's point edits.
class SignatureEditServices {
 public:
  virtual ~SignatureEditServices() = default;
  /// Re-places the clef, key or time signature at offset so that its left
  /// edge is x (staff coordinates), keeping its width.
  virtual void RelayoutSignature(ScoreBuffer* score, int row, int offset, int x);
  /// Removes the clef whose rectangle holds the staff point; 1 when removed.
  virtual int RemoveClefAtPoint(ScoreBuffer* score, int row, POINT16 point);
  /// Inserts a whole rest as a new chord at the staff point; 1 when made.
  virtual int InsertRestAtPoint(ScoreBuffer* score, int row, POINT16 point);
  /// Lines up the opening signatures of the row's system.
  virtual void AlignSystemSignatures(ScoreBuffer* score, int row);
};
SignatureEditServices& CurrentSignatureEditServices();
SignatureEditServices* InstallSignatureEditServices(SignatureEditServices* services);
using ScopedSignatureEditServices = kv::ScopedService<SignatureEditServices, InstallSignatureEditServices>;

/// Marks clef changes (bit 7 of the code byte past the opening area),
/// normalises the key signatures (cancels, deletes the empty and repeated
/// ones) and re-places clefs, keys and meters from the left. The row stays
/// on its record (or where it stood, when that was deleted): 1 when that is
/// a key signature, else -1 (also when the row is not on a staff).
int RefreshStaffSignatures(ScoreBuffer* score, int row);
/// A clef of the code at staff x; the clef's offset, -1 when it cannot be made.
int SetObjectValueAtX(ScoreBuffer* score, int row, int x, int code);
/// A key signature (kind byte 1 flats, else sharps) at staff x; its offset
/// after the refresh (which may remove it), -1 when it cannot be made.
int InsertKeySignatureAtX(ScoreBuffer* score, int row, int x, int kind, int count);
/// A time signature in every staff of row 0's system at the page point, all
/// at one x right of the widest opening; -1 without change when a staff
/// already has one there, or (measureStart) when the point does not open a
/// measure on every staff (a note stands between the measure's barline,
/// clef or key and the point). The opening meter of the score sets the
/// beat of its default tempo.
int InsertTimeSignatureColumn(ScoreBuffer* score, POINT16 point, int numerator, int denominator, int flags,
                              bool measureStart = false);

/// The key signature wanted on the staves of one staff slot.
struct KeySlot {
  int kind = 0;  // 1 flats, else sharps
  int count = 0;
  int width = 0;    // of the record, page units
  int xOffset = 0;  // added to the column's x on this slot's staves
};
/// A key signature column at page x across row 0's system, each staff
/// taking its slot's key (32 slots, by the staff list entry's slot byte).
/// Nothing is written (-1) when no staff's key in force differs, or when
/// some staff has no place for a key at x; else each staff is refreshed
/// (a key with nothing to do is dropped) and the result is row 0's offset
/// on the entry staff, -1 when no key was kept. atMeasureStart (the key
/// tool's click) asks that the measure open right before x on every staff.
int StoreStaffKeySignatures(ScoreBuffer* score, int pointX, const KeySlot* slots, bool atMeasureStart = false);

/// mode 1: from the part's first system, clef changes carried to the next
/// system's start; mode 0: from the current system, clef changes removed.
int UnifyClefs(ScoreBuffer* score, int mode);
/// Key signatures column by column over every system of the part: each
/// system opens with the keys in force, each key change is written in every
/// staff (mode 0: all staves take the topmost staff's key; mode 1: each
/// staff line keeps its own), and a column that changes no key is removed.
int UnifyKeySignatures(ScoreBuffer* score, int mode);
/// Every system opens with the meter in force, taken from the first staff.
int UnifyTimeSignatures(ScoreBuffer* score, int mode);
/// A rest in every empty measure wider than the staff height (mode 1 from the
/// part's first system, mode 0 from the current one).
int InsertEmptyRests(ScoreBuffer* score, int mode);
