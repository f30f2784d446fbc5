// The page pass after the notes: every staff of the page, top to bottom, gets
// its hairpins, octave lines, ties and slurs; a tie or slur cut at the end of a system is
// joined to its second half at the start of the next system's staff of the
// same index. Works on row 0, which it leaves at system
// level of the page; group ids come from the context's counter.
#pragma once

#include "recognition/notes/curves.h"
#include "recognition/notes/hairpins.h"
#include "recognition/notes/octave_lines.h"

struct PageCurveCounts {
  int ties = 0, slurs = 0, hairpins = 0, octaveLines = 0;
  bool cancelled = false;  // the user cancelled; staves after it were left
};

PageCurveCounts RecognizeSlursAndHairpins(PageContext& ctx, ScoreSessionCore& context);
