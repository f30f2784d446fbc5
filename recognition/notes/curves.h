// Ties and slurs of a staff, found after its notes are in the score. Between
// each chord and the chords that follow it the page is searched for a thin
// arc: ink that runs from just right of the first chord's heads to just left
// of the second's, at most a pixel up or down per column, staff lines left
// out, bulging away from the heads. An arc between two heads of one staff
// step is a tie (the first tie-able chord with that step ends the search); an
// arc between consecutive chords of other steps is a slur.
//
// Ties are written as a "tieb" record after the first head and a "tie-"
// after the second, with one id, the heads' tie flags set (the solver and
// the MIDI mirror merge tied notes); slurs as a "slur"/"slu-" marking. Both
// carry the traced arc as their start, control and end points (staff
// relative) and its box.
//
// Page pixels throughout; reads the staff's "vrte", "stem" and "not~"
// records; writes "tieb", "tie-", "slur", "slu-" and "not~" byte 11.
#pragma once

#include <vector>

#include "recognition/notes/staff_band.h"

struct ScoreBuffer;
class ScoreSessionCore;

struct CurveParams {
  double reach = 2.6;        // arc rows beyond the heads, spaces
  double endGap = 0.75;      // columns near each chord where the arc may end, spaces
  double maxThickness = 0.5; // thickest ink of an arc column, spaces
  double thickShare = 0.2;   // share of columns that may be thicker (crossings)
  double minBulge = 0.2;     // bulge beyond the line through the ends, spaces
  double endReach = 1.6;     // arc end to its head, vertically, spaces
  int maxFollowing = 3;      // chords after a head searched for its tie
};

// A traced arc: its two ends, its extreme point and its box.
struct ArcTrace {
  int x0 = 0, y0 = 0;  // left end
  int x1 = 0, y1 = 0;  // right end
  int apexX = 0, apexY = 0;
  bool above = true;  // bulging upward
  Rect16 box{};
};

// An arc through columns [xa, xb] of rows [top, bottom): it starts within
// the first endGap columns, ends within the last ones, bulges above (or
// below) the line through its ends. False when there is none.
bool TraceArcBetween(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom, bool above,
                     ArcTrace& arc, const CurveParams& p = {});

// A note head of the staff in the score, for the curve search.
struct ScoreHead {
  int step = 0;
  int noteOffset = 0;  // its "not~" record
};

struct ScoreChordColumn {
  int offset = 0;  // its "vrte" record
  Rect16 box{};    // page pixels
  std::vector<ScoreHead> heads;
};

// The chords of row 0's staff, in stream order, boxes made page pixels.
std::vector<ScoreChordColumn> ReadStaffChords(ScoreBuffer* score);

struct CurveCounts {
  int ties = 0;
  int slurs = 0;
};

// Finds and writes the ties and slurs of row 0's staff, whose page band and
// geometry are given. Group ids come from the context's counter.
CurveCounts RecognizeTiesAndSlurs(ScoreSessionCore& context, const StaffBand& band, const StaveGeometry& geo,
                                  const CurveParams& p = {});
