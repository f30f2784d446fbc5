// A walk over the chords of the staff open in a cursor row that stops at
// every note head and every rest stem, with the page point of each: the
// note-head centre, or the centre of a rest's stem rectangle.
//
// Reads: "vrte", "stem" (+18 head count, +19 voice, rectangle), "not~" (+9
// step, +10 side), "barl" +20, the staff rectangle. Writes nothing.
#pragma once

class ScoreSessionCore;

class CChordContext {
 public:
  CChordContext() = default;
  CChordContext(ScoreSessionCore* context, int row, int offset);

  /// Measure -1 and everything else reset.
  void Bind(ScoreSessionCore* context, int row);
  void Reset();
  /// Walks the staff from its first chord to the first rest stem or note
  /// head at or after offset. 1, or 0 at the end of the staff.
  int MoveTo(int offset);
  /// On to the next rest stem or note head; at the end everything is reset
  /// and the result is 0.
  int Next();
  /// Bind, then, on the edit cursor, MoveTo the note near the page point
  /// when a stem of a chord lies under it. 1 when it moved there.
  int CChordContextAt(ScoreSessionCore* context, int row, int x, int y);

  int m_nChord = -1;
  int m_nStem = -1;
  int m_nVoice = -1;
  int m_nNote = -1;
  int m_nStep = -1;
  int m_nMeasure = -1;
  int m_nX = -1;  // page coordinates of the current item
  int m_nY = -1;
  ScoreSessionCore* m_pContext = nullptr;
  int m_nRow = 0;

 private:
  // The walk from `from` (a chord or earlier); stops at the first item at or
  // after `target` other than the one at `skip`.
  int Walk(int from, int target, int skip);
};

/// Staff-relative centre of a note head: the head sits left of the stem's
/// anchor x (right of it on an up stem), a head width further right when it
/// is displaced (side 0x80); y from the step on a staff of `height` with
/// `lineGaps` spaces between its lines. headWidth is the black head's
/// width; 0 or less takes one line space.
struct HeadCentre {
  int x;
  int y;
};
HeadCentre NoteHeadCentre(const unsigned char* note, const unsigned char* stem, int height, int lineGaps,
                          int headWidth = 0);
