// Octave lines: an "8" followed by a dashed line, above a staff with a hook
// down at its end (the notes under it sound an octave higher) or below a
// staff with a hook up (an octave lower); a short one may have a single
// dash. A line cut by a system break has no hook and runs to the staff's
// end; its rest on the next system opens with the "8" again. Dashes are
// short thin pieces of ink with white rows above and below, chained at one
// height with gaps of at most two spaces (a dash lost to noise); the "8" is
// a glyph of its own of a digit's size that encloses two holes.
//
// Page pixels; reads the staves' bands; writes "all8" lines (value 0x1000
// up, 0x2000 down) from the "8" to the hook, which the note listing and the
// measure solver apply to the notes under them.
#pragma once

#include <vector>

#include "recognition/notes/staff_band.h"

class ScoreSessionCore;

inline constexpr int kOctaveLineUp = 0x1000;
inline constexpr int kOctaveLineDown = 0x2000;

struct OctaveLineParams {
  double minDash = 0.15;      // shortest dash, spaces
  double maxDash = 1.0;       // longest dash, spaces
  double maxThickness = 0.3;  // thickest dash, spaces (at least 2 px)
  double maxGap = 2.0;        // widest gap between dashes (one may be lost), spaces
  int minDashes = 4;
  double minLength = 2.0;     // dashes from first to last, spaces
  double minHook = 0.5;       // hook length, spaces
  double digitGap = 1.2;      // the "8" left of the first dash, spaces
  double minDigitHeight = 0.9, maxDigitHeight = 2.4;  // spaces
  double minDigitWidth = 0.4, maxDigitWidth = 1.6;
  double openEnd = 3.0;       // a hookless line ends this near the staff's end, spaces
};

struct FoundOctaveLine {
  int value = 0;  // kOctaveLineUp or kOctaveLineDown
  Rect16 box{};   // from the "8" to the hook
  int hook = 0;   // +1 down, -1 up, 0 none (cut by the system's end)
};

// The octave lines in rows [top, bottom) of the band, with the direction
// their hook gives, or where a hookless line runs beside its "8": through
// its upper half for a line up, along its foot for one down.
std::vector<FoundOctaveLine> FindOctaveLines(const StaffBand& band, const StaveGeometry& geo, int top, int bottom,
                                             const OctaveLineParams& p = {});

// The octave lines above and below one stave of a page's system.
struct StaveOctaveLines {
  int system = 0, staff = 0;  // on the page, in the system
  int left = 0, space = 0;    // the stave's left end and line spacing
  std::vector<FoundOctaveLine> above, below;
};
StaveOctaveLines FindStaveOctaveLines(const StaffBand& band, const StaveGeometry& geo, int system, int staff,
                                      const OctaveLineParams& p = {});

// Inserts the octave lines of a page's staves (top to bottom): lines up
// above a stave and lines down below it, each once. A line cut by a
// system's end goes to the staff whose line opens the next system (of the
// same index and direction); when that does not tell, its "8" does.
// Leaves row 0 on the last staff it wrote; answers how many it inserted.
int InsertOctaveLines(ScoreSessionCore& context, const std::vector<StaveOctaveLines>& staves);
