// Thresholds of page-structure recognition, with their units. U is the
// page unit (dpi >> 6, 4 px at 300 dpi); S the staff space of the stave at
// hand. The defaults are the values the engraved test pages are recognised
// with; tests vary them through PageContext::params.
#pragma once

struct PageParams {
  // At and below this resolution (dots per inch) a few measures take their
  // coarse-page form: barline runs start at twice the line ink instead of
  // 2S, gap lines at a lower threshold, measured widths are widened.
  int coarseDpi = 192;

  // Line candidates.
  int lineSlopeToleranceMerge =
      8;  // 1024ths: of two merged candidates, one further off the page's slope loses

  // Staves.
  int maxStaveSlope = 63;      // 1024ths of dy/dx: steeper line pairs start no stave
  int minStaveWidthShift = 3;  // a stave spans at least the page width >> this
  int solidBlockTenths = 9;    // a stretch this inked (tenths) is a black block, not lines
  int leftEndSnapU = 2;        // a joined stave's left end moves onto a stroke 3S tall this near (U)

  // Barlines.
  // A barline's free ends are sought this far beyond the stave (U).
  int blankRowReachU = 8;
  // A strip beyond the stave unfilled by at most this much (U) continues the line.
  int continuationSlackU = 1;

  // Staves (continued). A stave shorter than the page width >> minStaveWidthShift
  // is still taken when it spans this many staff spaces: a closing system of
  // one bar at the left margin.
  int minStaveSpaces = 12;

  // Between the top and the bottom line a barline breaks for at most this
  // many rows at a stretch (U).
  int barlineBreakU = 1;
};
