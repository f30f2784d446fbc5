// The width of a page's filled note heads, measured from the ink beside the
// ends of the strokes of a stave: old cuts draw heads narrower than a space
// and a third, and the chord recognisers look for heads of the width found.
//
// Reads the band's pixels only; widths in staff spaces.
#pragma once

#include <vector>

#include "recognition/notes/chord_recognition.h"

// The median widest ink through the stroke beside one of its ends (a head
// and the stem it meets), over the strokes where it lies between half a
// space and 1.7 spaces (staff lines, ledger lines and beams run on past
// it). 0 when fewer than minStrokes strokes show a head.
double MeasureHeadWidth(const StaffBand& band, const StaveGeometry& geo, const std::vector<StrokeCandidate>& strokes,
                        size_t minStrokes = 12);

// The parameters with the head widths set from a measured width: a head
// clearly narrower than the default is looked for at its own width, a ring
// narrowed alike; a width near or above the default leaves them as they are.
ChordParams ParamsForHeadWidth(const ChordParams& p, double measured);
