// The layout the store's point edits ask for, done on the score itself:
// the chord's note group and a flipped stem's beam group on the staff of
// cursor row 0. Install it (ScopedPointEditCallbacks) where no editor lays
// the edits out, as for scores built by recognition or imports.
#pragma once

#include "score/point_edit_callbacks.h"

class NotationPointEditCallbacks : public PointEditCallbacks {
 public:
  /// The note group of the chord, beams in their plain mode; chordOffset, or -1.
  int LayoutNoteGroup(ScoreBuffer* score, int chordOffset) override;
  /// The beam group of the stem, laid out again for the stem's new
  /// direction (+1 up, -1 down).
  int RelayoutNotes(ScoreBuffer* score, int stemOffset, int direction) override;
  /// The tie between two heads of the row's staff, as a new tie is laid out.
  int LayoutTieCurve(ScoreBuffer* score, int row, int startRecord, int endRecord, int x1, int y1, int x2, int y2,
                     bool below) override;
  /// The width of glyph 13 at the row's staff size.
  int NoteHeadWidth(ScoreBuffer* score, int row) override;
};
