// Whole scores for pictures, benchmarks and the render tool, written with
// the score builder: chords with stems, heads, accidentals and beams on one
// page. The records carry no layout yet; lay the page out before drawing.
#pragma once

#include "support/score_builder.h"

namespace kvtest {

enum class DemoScore {
  SingleStaff,  ///< one treble staff: notes, rests, accidentals, beamed pairs
  GrandStaff,   ///< two systems of a braced piano pair with beams
  FourStaves,   ///< a bracketed four-staff system with accidentals
  DensePage,    ///< six four-staff systems of 25 chords a staff (600 chords)
};

ScoreBuilder BuildDemoScore(DemoScore which);
/// The dense page's systems on each of `pages` pages.
ScoreBuilder BuildDensePages(int pages);

}  // namespace kvtest
