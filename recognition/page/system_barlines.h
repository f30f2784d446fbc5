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

#include "recognition/page/recog_globals.h"

// Class 0..6 of the gap-line run at pair index i of the ColumnRunList (the
// current stave is the lower one); fills x0, y0, x1, y1 of entry.
int ClassifyGapLine(int i, int entryNumber, int S, BarlineEntry& entry);
// 1 accept; 0, -1 or -2 reject.
int CheckGapLine(const StaveRecord& lower, const Rect16& r, int meanSpace);
void MergeSystemGapLines();
void ProcessSystemGroups();
void ProcessGroupLines(int g, int e, int final);
void VerifySystemLine(int h, int g, int e, int topY, int final);
int FindLineInProfile(const Rect16& rect, int threshold, int& x, int& width, const int16_t* profile);
int ClassifyLineProfile(const Rect16& rect, int low, int high, const int16_t* profile);
int CheckLineTopEnd(const BarlineEntry& line);
int CheckLineBottomEnd(const BarlineEntry& line);
void ClassifyGroupBarlineWidths(int a, int b);
// End (exclusive) of the system group starting at g.
int GroupEnd(int g);
