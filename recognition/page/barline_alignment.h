// Barline list alignment, repeat dots and margin brackets: the lists of the
// staves of a system are made to agree entry by entry, rejected entries are
// removed, repeat dots are marked beside close pairs of lines, and the left
// margin is examined for bracket and group joins.
//
// Reads the StaveTable and the run-length page; writes BarlineTable entries
// and counts, kind bit 0x10, flags D and E (and clears flagsLeft).
#pragma once

#include <cstdint>
#include <span>

#include "recognition/page/page_context.h"

// Staves per system of the page when the score already has systems there
// (empty: groups are runs of staves joined by flags A bit 4).
int AlignGroupBarlineTables(PageContext& ctx, std::span<const int> systemStaffCounts, StaveTable& staves,
                            BarlineTable& barlines);
// Aligns the lists of staves h .. f-1.
void AlignBarlineGroup(PageContext& ctx, int h, int f, BarlineTable& barlines);
void CompactBarlineTables(PageContext& ctx);
// side +1 right, -1 left; pattern 2, 4 or 6. 1 and kind bit 0x10 set, or 0.
int CheckRepeatDots(PageContext& ctx, BarlineEntry& entry, int side, int pattern, int partnerDistance);
int FindMarginBrackets(PageContext& ctx);
int TraceProfileEdges(int16_t* edges, const int16_t* profile, int& count, const Rect16& rect, int stave,
                      int startX, int level);
int IsBracketEdge(PageContext& ctx, const Rect16& rect, const int16_t* rows);
int IsGroupEdge(PageContext& ctx, const Rect16& rect, const int16_t* rows);
