// Hairpins: two thin straight lines above or below a staff that meet at one
// end and open toward the other (meeting at the left: crescendo, subtype 1;
// at the right: decrescendo, subtype 2). A hairpin cut by a system break
// leaves a half that meets at one end and a half open at both ends, its
// narrow end at the break; each is a hairpin of its own, of the direction
// it widens in. Lines are traced from thin ink column by column, fitted by
// least squares and paired; a hairpin goes to the staff whose nearest line
// is nearer to its middle, and is inserted as a "dyna"/"dyn-" marking (kind
// 25) with the hairpin's box.
//
// Page pixels; reads the stave's band; writes the marking records of row
// 0's staff.
#pragma once

#include <vector>

#include "recognition/notes/staff_band.h"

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

// Finds the hairpins above and below stave k (row 0 on its staff) and
// inserts those that belong to it and are not in the table yet; the
// hairpins inserted. A hairpin open at both ends counts when its narrow end
// lies at the staff's start (the rest of one begun on the system before)
// or at its end (one going on in the next system).
int RecognizeHairpins(ScoreSessionCore& context, PageContext& ctx, int k, const StaffBand& band,
                      const StaveGeometry& geo, FoundBoxTable& found, const HairpinParams& p = {});
