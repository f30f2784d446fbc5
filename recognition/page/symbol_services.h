// Score services of symbol recognition: what the chord and beam stages call
// while they fill the staves that page-structure recognition wrote.
//   RecMeasureStaffRegion  traces a beam between two stems on the page;
//   RecFixVerticals        tidies the chord records of a staff once its
//                          symbols are in.
//
// Staff steps: 136 the top line, 128 the bottom line, one step half a line
// space. Score records are staff-relative; everything else is page pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recognition/page/page_context.h"
#include "recognition/page/recognition_tables.h"

struct ScoreBuffer;

// Traces a beam of thickness t from the stem column a.left (rows where the
// beam is expected at that stem) toward the stem column b.left. On return a
// holds the column where the beam starting at the first stem stops, with its
// measured rows; b the column where the beam reaches the second stem, with
// its rows. profile: scratch of at least max(page width, page height). 1.
int RecMeasureStaffRegion(PageContext& ctx, int t, Rect16& a, Rect16& b, std::span<int16_t> profile);

// Tidies every chord of the row's staff (examined through row 3): accidentals
// that are the key signature's are dropped, stem boxes reach their heads,
// chord boxes hold their stems and heads, beam boxes their stems. 1, or -1
// when row 3 cannot be put on the row's staff (nothing changes).
int RecFixVerticals(ScoreBuffer* score, int row);
