/*
 * Passes each point edit on to the free functions of the score layer through virtual methods, so a
 * replacement object can take over any of them. Callers get the object from
 * CurrentPointEditServices, which picks the installed one or a built-in default. Most methods only
 * forward; the uniform key builds its own table of slots first, and the word methods choose a
 * function by kind.
 */
#include "editor/point_edit_services.h"

#include <algorithm>
#include <iterator>

#include "editor/editor_globals.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/signatures.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"

int PointEditServices::SetClefAtPoint(ScoreBuffer* score, POINT16 point, int code)
{
  // The leading :: is needed: an unqualified name would find this method first and recurse without
  // end. The same holds for the other forwards to a function of the same name.
  return ::SetClefAtPoint(score, point, code);
}

int PointEditServices::RemoveClefAtPoint(ScoreBuffer* score, POINT16 point)
{
  return ::RemoveClefAtPoint(score, point);
}

int PointEditServices::SetUniformKeySignature(ScoreBuffer* score, POINT16 point, int kind, int count)
{
  // The staff height below is read from cursor row 0, so the row must stand exactly on a staff.
  if (!score || GetCursorLevel(score, 0) != kLevelStaff)
    return -1;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const int h = r.StaffRect().bottom - r.StaffRect().top;
  KeySlot slots[32];
  // Every slot gets the same key and the height of row 0's staff: a staff from top 100 to bottom
  // 140 puts 40 in all 32.
  std::fill(std::begin(slots), std::end(slots), KeySlot{kind, count, h, 0});
  return StoreStaffKeySignatures(score, point.x, slots, true);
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
  // A click places a meter only where a measure opens on every staff.
  return InsertTimeSignatureColumn(score, point, numerator, denominator, flags, true);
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
      // A kind outside the three gives -1 and leaves the score untouched.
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
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // when nothing is installed.
  static PointEditServices defaults;
  PointEditServices* installed = EditorGlobals().pointEdits;
  return installed ? *installed : defaults;
}

PointEditServices* InstallPointEditServices(PointEditServices* services)
{
  // The pointer is stored without taking ownership, so the object must outlive its installation.
  // Null brings the defaults back. Nested installs have to be undone in reverse order, each
  // handing back the previous pointer it received.
  PointEditServices* previous = EditorGlobals().pointEdits;
  EditorGlobals().pointEdits = services;
  return previous;
}
