// Small pieces the symbol tools share: page points as store points, the
// walk over a part's systems, and the Edit Shape move of a dragged record.
#pragma once

#include <cstdint>
#include <functional>

#include "score/rect16.h"

class CScoreEditor;
struct ScoreBuffer;

/// A page point as the store's 16-bit point, held to its range.
POINT16 ToPoint16(int x, int y);
/// Calls fn with `row` on each system of the part, page by page, in order;
/// the row is left on the last system visited.
void ForEachSystemOfPart(ScoreBuffer* score, int row, int part, const std::function<void()>& fn);
/// Edit Shape mode: the dragged record goes to its place in x order; result
/// when there was one, else 0.
int MoveDraggedRecord(CScoreEditor& editor, int result);

/// What a symbol tool does in each edit mode; each action answers an
/// insertion result code. A missing action does nothing (0).
struct ToolActions {
  std::function<int(uint32_t modeWord)> insert;
  std::function<int(uint32_t modeWord)> change;
  std::function<int(uint32_t modeWord)> remove;
  int editShapeResult = 0;  ///< the result of moving a dragged record
  /// Edit Shape with a dragged record, in place of the move to x order.
  std::function<int(uint32_t modeWord)> editShape;
  /// Runs inside the step after the action; takes and gives the result.
  std::function<int(int result)> after;
  /// The staff's graph pane is brought up to date after a change.
  bool refreshPane = false;
  /// The mirror events of row 0's staff are made again after a change:
  /// the marks of the family sound over more than the measure they stand in.
  bool syncStaff = false;
};
/// Opens an undo step of the scope, runs the action of the palettes' edit
/// mode and closes the step, committed when the result is not 0.
int RunToolByMode(CScoreEditor& editor, int scope, const ToolActions& actions);

/// A trill over the page box on row 0's staff, laid out, outside any undo
/// step: the packed offsets of its records, or -1.
int PlaceTrill(CScoreEditor& editor, const Rect16& box, uint32_t modeWord);
