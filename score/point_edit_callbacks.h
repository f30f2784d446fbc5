// What the point edits of chords and staff symbols need of the editor, the
// layout and the input state: the engine's relayout callbacks seen from the
// store. The owners install the real ones; the base answers as a program
// without an editor would (no layout, no pressed buttons, no display flag)
// and keeps the store's own work (ties on the staff, the mirror through the
// measure solver).
#pragma once

#include "platform/core/scoped_service.h"

struct ScoreBuffer;

class PointEditCallbacks {
 public:
  virtual ~PointEditCallbacks() = default;
  /// Lays out the note group of the chord at chordOffset on row 0's staff;
  /// its result, -1 without an editor.
  virtual int LayoutNoteGroup(ScoreBuffer* score, int chordOffset);
  /// Lays out the beam group of a beamed stem whose direction was flipped
  /// (direction +1 up, -1 down); -1 without an editor.
  virtual int RelayoutNotes(ScoreBuffer* score, int stemOffset, int direction);
  /// Lays out anew the tie whose halves are at startRecord and endRecord on
  /// the row's staff, between the page points (x1, y1) and (x2, y2) of its
  /// heads, bending under them when below. The record laid out, -1 without
  /// a layout (the caller then keeps the tie's shape).
  virtual int LayoutTieCurve(ScoreBuffer* score, int row, int startRecord, int endRecord, int x1, int y1, int x2,
                             int y2, bool below);
  /// Takes away both records of the tie with the id, also across a system
  /// break, and clears its notes' tie flags (RemoveTieAcrossSystems). 1
  /// when a record went, else 0.
  virtual int RemoveTie(ScoreBuffer* score, int tieId);
  /// True while an interactive note insertion runs with the note display
  /// option on: heads made then get bit 0 of their byte 17.
  virtual bool DrawFlags();
  /// True while the right mouse button is held down: a stem click then
  /// flips the stem instead of changing it.
  virtual bool IsRightButtonDown();
  /// True while the left mouse button is held down: a click without a
  /// tool lays the object under it out only then.
  virtual bool IsLeftButtonDown();
  /// Brings the MIDI mirror up to date for the records of the row's staff
  /// from startOffset (negative: the record removed there) up to endOffset
  /// (-1: the staff's end). The base solves every measure of the stretch.
  virtual void SyncNoteSpanToMidi(ScoreBuffer* score, int row, int startOffset, int endOffset);
  /// Width of the black note head on the row's staff in staff units, from
  /// the layout's glyph metrics; 0 without a layout (one line space is
  /// taken then).
  virtual int NoteHeadWidth(ScoreBuffer* score, int row);
};

PointEditCallbacks& CurrentPointEditCallbacks();
/// Installs services (not owned; null restores the base); the previous ones.
PointEditCallbacks* InstallPointEditCallbacks(PointEditCallbacks* services);
using ScopedPointEditCallbacks = kv::ScopedService<PointEditCallbacks, InstallPointEditCallbacks>;
