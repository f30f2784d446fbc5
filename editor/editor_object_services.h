// The object model's services of the running program: symbol layout's
// (NotationObjectServices) and what the editor owns on top, the x order of
// a staff's records. Installed at start-up (app/program_services.h).
#pragma once

#include "notation/notation_object_services.h"

class EditorObjectServices : public NotationObjectServices {
 public:
  /// Puts the record back into its place in x order on the row's staff.
  int MoveRecordToXOrder(ScoreSessionCore& context, int row, int offset) override;
};
