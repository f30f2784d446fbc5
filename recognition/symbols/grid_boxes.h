// Ruled grids around a staff (chord diagrams, tablature boxes): rectangles
// holding several regularly spaced tall vertical strokes crossed by at least
// three regularly spaced long rows. They are found in the band above the
// page's first staff and in the band below every staff, and serve the other
// stages as obstacles: their ink is no note, stem or rest.
//
// s is the stave's line spacing; run lists as in run_lists.h.
#pragma once

#include <span>

#include "recognition/symbols/run_lists.h"
#include "recognition/symbols/search_zones.h"

// Fills gridBoxes from the band above the staff (only at the page's first
// stave) and nextGridBoxes from the band below it, each list's element 1
// then marking its used length. Uses strokeList as scratch. 1.
int FindStaffGridBoxes(PageContext& ctx, const StaveNeighbours& nb, RecognitionWorkArea& work,
                       const StaffZones& zones);

// The steps of the finder, on the runs of runs from index `from` (a word
// index) to the list's end.
// Cuts each run to its columns above peak - s, splitting it at dips, then
// folds runs closer than s / 4 (s / 2 for weak ones) into the stronger.
void SplitColumnRuns(std::span<const int16_t> profile, int profileLeft, int s, RunList& runs, int from);
// Boxes {first run, band top, last run's end, band bottom} of groups of
// regularly spaced runs, inserted into grids by left unless they overlap a
// box already there.
void GroupRunsIntoGrids(std::span<const int16_t> profile, int profileLeft, int s, const RunList& runs,
                        int from, const Rect16& band, Rect16List& grids);
// Keeps the boxes of grids from its element 1 on that hold regular rows and
// regular columns, fitted to them and extended over their frame.
void RefineGridBoxes(PageContext& ctx, int s, Rect16List& grids, RecognitionWorkArea& work);
// At least three regularly spaced row runs over inked gaps: box top and
// bottom fitted to them.
bool FindRegularRows(std::span<const int16_t> rowProfile, int profileTop, int s, int gapThreshold,
                     const RunList& runs, Rect16& box);
// At least four regularly spaced column runs: box left and right fitted.
bool FindRegularColumns(std::span<const int16_t> colProfile, int profileLeft, int s, const RunList& runs,
                        Rect16& box);
// Moves the box's top up over inked rows and its bottom down to the first
// nearly blank row, each at most 2s.
void ExtendGridBox(PageContext& ctx, int s, Rect16& box, std::span<int16_t> buffer);

// The set-up of one staff's search, in page order: the grids found below the
// last staff become this staff's, its zones are filled, its grids are found,
// and all are stretched over its margins into gridBoxes, the staff's
// obstacles. Reads the stave and its neighbours; writes zones, gridBoxes,
// nextGridBoxes and strokeList (emptied). 1.
int PrepareStaffObstacles(PageContext& ctx, const StaveNeighbours& nb, RecognitionWorkArea& work,
                          StaffZones& zones);
