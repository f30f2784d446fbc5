// Barline candidates inside a stave: which column runs of a stave are
// barlines, and their widths and ending hooks.
//
// Reads the current stave of the StaveTable, the ColumnRunList and the
// run-length page; writes one BarlineEntry per call.
#pragma once

#include "recognition/page/page_context.h"

// Kind of the run at pair index i (0 = none); entry v is the entry index in
// the current stave's list (for the distance to the previous entry).
int VerifyStaveBarline(PageContext& ctx, int i, int v, int a, BarlineEntry& entry, const BarlineBlock& block);
int VerifySingleStaveBarline(PageContext& ctx, int i, int v, int a, BarlineEntry& entry,
                             const BarlineBlock& block);
// 2 thin, 4 thick, 0 none (or -1 when no column reaches t).
int MeasureLineWidth(PageContext& ctx, const Rect16& window, int t, int max, int mean, int& x, int& width,
                     const int16_t* profile);
// 2 thin, 4 thick, 0 none: a core of columns within 2U of high whose foot
// (columns at or above lowLeft on its left, lowRight on its right) is at
// most 1.5U wider. Ink touching the line on one side only (a flag, a slur
// end) is left out of the foot; touchedSide is then -1 (left) or 1 (right),
// else 0.
int MeasureLineCore(PageContext& ctx, const Rect16& rect, int lowLeft, int lowRight, int high, int& x,
                    int& width, const int16_t* profile, int* touchedSide = nullptr);
// 0 or -1 reject; otherwise 1 ORed with hook bits. line = {x0, top line y,
// x1, bottom line y}.
int CheckInteriorLine(PageContext& ctx, const StaveRecord& stave, const BarlineEntry& line, int a);
int CheckLineSides(PageContext& ctx, const StaveRecord& stave, const BarlineEntry& line, int a);
// 0, 0x40, 0x80 or 0xC0.
int FindEndingHooks(PageContext& ctx, const BarlineEntry& line, const StaveRecord& stave);
