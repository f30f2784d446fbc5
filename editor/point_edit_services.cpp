#include "editor/point_edit_services.h"

#include "editor/editor_globals.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/signatures.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"

namespace {

// The page point relative to the staff of row 0; false when row 0 is not on a staff.
bool ToStaffPoint(ScoreBuffer* score, POINT16 point, POINT16& out)
{
  const StaffRecords r = score ? StaffRecords::OfRow(score, 0) : StaffRecords(nullptr, 0);
  if (!r)
    return false;
  out = POINT16{int16_t(point.x - r.StaffRect().left), int16_t(point.y - r.StaffRect().top)};
  return true;
}

// True when the key in force at staff x on row 0's staff (the last key at
// or left of it; none means no accidentals) is count accidentals of kind.
bool KeyInForceIs(ScoreBuffer* score, int x, int kind, int count)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  int inForceKind = 0, inForceCount = 0;
  for (int off = 0; r && off >= 0; off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    if (r.KindAt(off) != kKindKysg || record[4] < 22 || GetObjectX(record) > x)
      continue;
    inForceKind = record[20];
    inForceCount = record[21];
  }
  return inForceCount == count && (count == 0 || inForceKind == kind);
}

}  // namespace

int PointEditServices::SetClefAtPoint(ScoreBuffer* score, POINT16 point, int code)
{
  return ::SetClefAtPoint(score, point, code);
}

int PointEditServices::RemoveClefAtPoint(ScoreBuffer* score, POINT16 point)
{
  return ::RemoveClefAtPoint(score, point);
}

int PointEditServices::SetUniformKeySignature(ScoreBuffer* score, POINT16 point, int kind, int count)
{
  if (!score || GetCursorLevel(score, 0) != kLevelStaff)
    return -1;
  const int entry = GetStaffIndex(score, 0);
  const int staves = GetStaffCount(score, 0);
  // Nothing to do when every staff already has that key there.
  bool changes = false;
  for (int i = 0; i < staves && !changes; ++i) {
    POINT16 at;
    changes = SeekStaff(score, 0, i) >= 0 && ToStaffPoint(score, point, at) && !KeyInForceIs(score, at.x, kind, count);
  }
  int result = -1;
  for (int i = 0; changes && i < staves; ++i) {
    if (SeekStaff(score, 0, i) < 0)
      continue;
    POINT16 at;
    if (!ToStaffPoint(score, point, at))
      continue;
    const int offset = InsertKeySignatureAtX(score, 0, at.x, kind, count);
    if (i == entry)
      result = offset;
  }
  SeekStaff(score, 0, entry);
  if (result >= 0)
    SeekObjectOffset(score, 0, result);
  return result;
}

int PointEditServices::SetKeySignatureAtPoint(ScoreBuffer* score, POINT16 point, int kind, int count)
{
  return ::SetKeySignatureAtPoint(score, point, kind, count);
}

int PointEditServices::RemoveKeySignatureAtPoint(ScoreBuffer* score, POINT16 point)
{
  return ::RemoveKeySignatureAtPoint(score, point);
}

int PointEditServices::InsertTimeSignatureRow(ScoreBuffer* score, POINT16 point, int numerator,
                                              int denominator, int flags)
{
  return InsertTimeSignatureColumn(score, point, numerator, denominator, flags);
}

int PointEditServices::ReplaceTimeSignatureAtPoint(ScoreBuffer* score, POINT16 point, int numerator,
                                                   int denominator, int flags)
{
  return ::ReplaceTimeSignatureAtPoint(score, point, numerator, denominator, flags);
}

int PointEditServices::RemoveTimeSignatureAtPoint(ScoreBuffer* score, POINT16 point)
{
  return ::RemoveTimeSignatureAtPoint(score, point);
}

int PointEditServices::InsertWordAtX(ScoreBuffer* score, int kind, POINT16 point, int value)
{
  switch (kind) {
    case kKindDyns:
      return InsertDynamicsAtX(score, point, value);
    case kKindTemp:
      return InsertTempoMarkAtX(score, point, value);
    case kKindRepe:
      return InsertRepeatMarkAtX(score, point, value);
    default:
      return -1;
  }
}

int PointEditServices::SetWordAtPoint(ScoreBuffer* score, int kind, POINT16 point, int value)
{
  switch (kind) {
    case kKindDyns:
      return SetDynamicsAtPoint(score, point, value);
    case kKindTemp:
      return SetTempoMarkAtPoint(score, point, value);
    case kKindRepe:
      return SetRepeatMarkAtPoint(score, point, value);
    default:
      return -1;
  }
}

int PointEditServices::RemoveWordAtPoint(ScoreBuffer* score, int kind, POINT16 point)
{
  switch (kind) {
    case kKindDyns:
      return RemoveDynamicsAtPoint(score, point);
    case kKindTemp:
      return RemoveTempoMarkAtPoint(score, point);
    case kKindRepe:
      return RemoveRepeatMarkAtPoint(score, point);
    default:
      return -1;
  }
}

PointEditServices& CurrentPointEditServices()
{
  static PointEditServices defaults;
  PointEditServices* installed = EditorGlobals().pointEdits;
  return installed ? *installed : defaults;
}

PointEditServices* InstallPointEditServices(PointEditServices* services)
{
  PointEditServices* previous = EditorGlobals().pointEdits;
  EditorGlobals().pointEdits = services;
  return previous;
}
