// The page pass after the notes: every staff of the page, top to bottom, gets
// its hairpins, octave lines, ties and slurs; a tie or slur cut at the end of a system is
// joined to its second half at the start of the next system's staff of the
// same index. A tie cut at the end of the page's last system is written as
// its first half, which the next page of the part completes. Works on row 0, which it leaves at system
// level of the page; group ids come from the context's counter.
#pragma once

#include <map>
#include <vector>

#include "recognition/notes/curves.h"
#include "recognition/notes/hairpins.h"
#include "recognition/notes/octave_lines.h"

struct PageCurveCounts {
  int ties = 0, slurs = 0, hairpins = 0, octaveLines = 0;
  bool cancelled = false;  // the user cancelled; staves after it were left
};

// The ties that run off the end of a page's last system: their first
// halves are written, their second halves looked for at the start of the
// next page of the part.
struct PageTurnTies {
  int part = -1, page = -1;                         // where the first halves stand
  std::map<int, std::vector<BrokenTieStart>> ties;  // by staff index
};

// turn, when given: the ties of the page before (joined at the start of
// this page when it is the next page of the same part), replaced by this
// page's.
PageCurveCounts RecognizeSlursAndHairpins(PageContext& ctx, ScoreSessionCore& context,
                                          PageTurnTies* turn = nullptr);
