// Barline detection for one page: line ink per stave, lines in the gaps
// between joined staves, system barlines, barlines inside each stave,
// alignment, compaction with repeat dots, and margin brackets.
//
// Reads the StaveTable and the run-length page; writes BarlineTable,
// SpaceBarLines, the ColumnRunList and the stave fields lineInk, flagsC,
// flagsD, flagsE, inverseSlope, offsets and mappingMode.
#pragma once

#include <span>

#include "recognition/page/page_context.h"

// 1 on success, 0 on failure (message shown). systemStaffCounts: the staves
// per system when the score's page already has systems (may be empty).
int RecFindBarlines(PageContext& ctx, std::span<const int> systemStaffCounts = {});
