// Hairpins: two thin straight lines above or below a staff that meet at one
// end and open toward the other (meeting at the left: crescendo, subtype 1;
// at the right: decrescendo, subtype 2). A hairpin cut by a system break
// leaves a half that meets at one end and a half open at both ends, its
// narrow end at the break; each is a hairpin of its own, of the direction
// it widens in. Lines are traced from thin ink column by column, fitted by
// least squares and paired; a hairpin between two staves goes to the staff
// whose notes stand near its ends, or else whose nearest line is nearer to
// its middle, and is inserted as a "dyna"/"dyn-" marking (kind 25) with the
// hairpin's box.
//
// Page pixels; reads the stave's band; writes the marking records of row
// 0's staff.
#pragma once

#include <vector>

#include "recognition/notes/staff_band.h"
#include "recognition/page/recognition_tables.h"

class ScoreSessionCore;

inline constexpr int kHairpinCrescendo = 1;
inline constexpr int kHairpinDecrescendo = 2;

// The boxes of the hairpins found on a page, so that one met again from the
// next staff's band is inserted once; room for 249.
struct FoundBoxTable {
  static constexpr size_t kCapacity = 249;
  std::vector<Rect16> boxes;
  // Whether a found box covers most of the box.
  bool Holds(const Rect16& box) const;
  void Add(const Rect16& box);
};

struct HairpinParams {
  double minLength = 3.0;     // shortest line, spaces
  double maxThickness = 0.4;  // thickest ink of a line column, spaces
  double maxSlope = 0.7002;   // steepest line (dy / dx): 35 degrees
  double maxResidual = 0.15;  // line fit, spaces (at least 2 px)
  double meet = 0.5;          // meeting ends apart, spaces
  double minOpening = 0.5;    // open ends apart vertically, spaces
  double maxOpening = 2.5;
  // A hairpin cut by a system break is open at its narrow end too:
  double minNarrowEnd = 0.3;  // its narrow end's opening, spaces
  double minWidening = 0.3;   // wide end less narrow end, spaces
  double leftEdge = 10;       // the narrow end from the staff's left (a continuation), spaces
  double rightEdge = 2;       // or from its right (continued on the next system), spaces
};

// A straight thin line: its ends and fit.
struct TracedLine {
  int x0 = 0, x1 = 0;  // columns, inclusive
  double slope = 0, intercept = 0;  // y = intercept + slope * x
  double YAt(int x) const { return intercept + slope * x; }
};

struct FoundHairpin {
  int kind = 0;  // kHairpinCrescendo or kHairpinDecrescendo
  Rect16 box{};
  bool cut = false;  // open at both ends: one half of a hairpin cut by a system break
};

// The hairpins in rows [top, bottom) of the band.
std::vector<FoundHairpin> FindHairpins(const StaffBand& band, const StaveGeometry& geo, int top, int bottom,
                                       const HairpinParams& p = {});

// Whether a hairpin open at both ends lies where a system break cuts one:
// its narrow end near the stave's start (a crescendo going on from the
// system before) or near its end (a decrescendo going on in the next).
bool CutAtStaffEdge(const FoundHairpin& h, const StaveGeometry& geo, const HairpinParams& p = {});

// The hairpins above and below the stave's lines in its band that may be
// its own: whole ones, and those open at both ends whose narrow end lies at
// the staff's start (the rest of one begun on the system before) or at its
// end (one going on in the next system).
std::vector<FoundHairpin> FindStaveHairpins(const StaffBand& band, const StaveGeometry& geo,
                                            const HairpinParams& p = {});

// The smallest horizontal distances from a staff's note columns (their x)
// to a box's left and right edges; kNoNotes each when it has none.
inline constexpr int kNoNotes = 0x7fff;
struct NoteDistances {
  int left = kNoNotes, right = kNoNotes;
};
NoteDistances NoteDistancesToBox(const std::vector<int>& noteXs, const Rect16& box);

// Whether a hairpin between two staves goes to the other one. Where the two
// staves' notes lie at clearly different distances from its ends (16 units
// apart at either end), the staff whose notes are near (64 units for both
// ends together) and nearer takes it; otherwise the staff whose nearest line
// is nearer to the hairpin's middle.
bool HairpinGoesToOther(const NoteDistances& own, const NoteDistances& other, double ownLineGap,
                        double otherLineGap, int unit);

// The stave a hairpin found beside stave k belongs to: k, or the neighbour
// on the hairpin's side (the page's first and last staves keep what lies
// beyond them). noteXs: the note columns of every stave of the page.
int HairpinStave(const StaveTable& st, int k, const Rect16& box, const std::vector<std::vector<int>>& noteXs,
                 int unit);

// Inserts the hairpin into the staff open at row 0, unless the table holds
// it already or it lies over a ruled grid (a chord diagram's rows pass for
// a hairpin's legs); 1 when inserted, the box then added to the table.
int InsertHairpin(ScoreSessionCore& context, const FoundHairpin& h, const Rect16List& grids,
                  FoundBoxTable& found);
