#include "editor/point_edit_services.h"

#include "editor/editor_globals.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/row_walk.h"
#include "score/signatures.h"
#include "score/staff_stream.h"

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

// The record of the kind at the page point on row 0's staff, made current,
// with its offset; null when there is none.
uint8_t* RecordAtPagePoint(ScoreBuffer* score, POINT16 point, int kind, int& offset)
{
  POINT16 at;
  uint8_t* record = ToStaffPoint(score, point, at) ? FindRecordOfKindAtPoint(score, 0, at, kind) : nullptr;
  offset = record ? GetCurrentObjectOffset(score, 0) : -1;
  return record;
}

}  // namespace

int PointEditServices::SetClefAtPoint(ScoreBuffer* score, POINT16 point, int code)
{
  int offset = -1;
  uint8_t* clef = RecordAtPagePoint(score, point, kKindClef, offset);
  if (!clef)
    return -1;
  clef[16] = uint8_t(code);
  RefreshStaffSignatures(score, 0);
  SolveMeasureAt(score, 0, offset);
  return offset;
}

int PointEditServices::RemoveClefAtPoint(ScoreBuffer* score, POINT16 point)
{
  POINT16 at;
  int offset = -1;
  if (!RecordAtPagePoint(score, point, kKindClef, offset) || !ToStaffPoint(score, point, at) ||
      !CurrentSignatureEditServices().RemoveClefAtPoint(score, 0, at))
    return -1;
  SolveMeasureAt(score, 0, offset);
  return offset;
}

int PointEditServices::SetUniformKeySignature(ScoreBuffer* score, POINT16 point, int kind, int count)
{
  if (!score || GetCursorLevel(score, 0) != kLevelStaff)
    return -1;
  const int entry = GetStaffIndex(score, 0);
  int result = -1;
  for (int i = 0, n = GetStaffCount(score, 0); i < n; ++i) {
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

int PointEditServices::InsertTimeSignatureRow(ScoreBuffer* score, POINT16 point, int numerator,
                                              int denominator, int flags)
{
  return InsertTimeSignatureColumn(score, point, numerator, denominator, flags);
}

int PointEditServices::InsertWordAtX(ScoreBuffer* score, int kind, POINT16 point, int value)
{
  POINT16 at;
  if (!ToStaffPoint(score, point, at))
    return -1;
  uint8_t* record = CreateObjectAt(score, 0, at.x, 18, kind);
  if (!record)
    return -1;
  record[16] = uint8_t(value);
  const int offset = GetCurrentObjectOffset(score, 0);
  SolveMeasureAt(score, 0, offset);
  return offset;
}

int PointEditServices::SetWordAtPoint(ScoreBuffer* score, int kind, POINT16 point, int value)
{
  int offset = -1;
  uint8_t* record = RecordAtPagePoint(score, point, kind, offset);
  if (!record)
    return -1;
  record[16] = uint8_t(value);
  SolveMeasureAt(score, 0, offset);
  return offset;
}

int PointEditServices::RemoveWordAtPoint(ScoreBuffer* score, int kind, POINT16 point)
{
  int offset = -1;
  uint8_t* record = RecordAtPagePoint(score, point, kind, offset);
  if (!record || !DeleteBytesAtObject(score, 0, record[4]))
    return -1;
  SolveMeasureAt(score, 0, -offset);
  return offset;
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
