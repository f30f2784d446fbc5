/*
 * Passes the record move unchanged to MoveRecordToXOrderOnRow and returns its result.
 */
#include "editor/editor_object_services.h"

#include "editor/record_order.h"

int EditorObjectServices::MoveRecordToXOrder(ScoreSessionCore& context, int row, int offset)
{
  return MoveRecordToXOrderOnRow(context, row, offset);
}
