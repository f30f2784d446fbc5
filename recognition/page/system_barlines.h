// Lines between staves and system barlines: vertical lines in the gaps of a
// system are merged into system lines in the frame of the group's first
// stave, verified in every stave of the group and committed at one list
// index in all of them; barline widths of a group are classified thin/thick.
//
// Reads the StaveTable, the run-length page and the ColumnRunList; writes
// SpaceBarLines (gap lines, merged system lines), BarlineTable entries and
// the stave fields inverseSlope, leftOffset, rightOffset, mappingMode and
// flagsC bit 2.
#pragma once

#include "recognition/page/page_context.h"

// Class 0..6 of the gap-line run at pair index i of the ColumnRunList (the
// current stave is the lower one); fills x0, y0, x1, y1 of entry.
// besideLine: the run stands close right of a line just taken, the second
// stroke of a double, final or repeat barline, so ink touching its other
// side (a dynamic, a slur's end) does not make it a stem or a letter.
int ClassifyGapLine(PageContext& ctx, int i, int entryNumber, int S, BarlineEntry& entry,
                    bool besideLine = false);
// 1 accept; 0, -1 or -2 reject.
int CheckGapLine(PageContext& ctx, const StaveRecord& lower, const Rect16& r, int meanSpace);
void MergeSystemGapLines(PageContext& ctx);
void ProcessSystemGroups(PageContext& ctx);
void ProcessGroupLines(PageContext& ctx, int g, int e, int final);
void VerifySystemLine(PageContext& ctx, int h, int g, int e, int topY, int final);
int FindLineInProfile(PageContext& ctx, const Rect16& rect, int threshold, int& x, int& width,
                      const int16_t* profile);
int ClassifyLineProfile(PageContext& ctx, const Rect16& rect, int low, int high, const int16_t* profile);
int CheckLineTopEnd(PageContext& ctx, const BarlineEntry& line);
int CheckLineBottomEnd(PageContext& ctx, const BarlineEntry& line);
void ClassifyGroupBarlineWidths(PageContext& ctx, int a, int b);
// End (exclusive) of the system group starting at g.
int GroupEnd(PageContext& ctx, int g);
