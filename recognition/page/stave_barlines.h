// Barline candidates inside a stave: which column runs of a stave are
// barlines, and their widths and ending hooks.
//
// Reads the current stave of the StaveTable, the ColumnRunList and the
// run-length page; writes one BarlineEntry per call.
#pragma once

#include "recognition/page/recog_globals.h"

// Kind of the run at pair index i (0 = none); entry v is the entry index in
// the current stave's list (for the distance to the previous entry).
int VerifyStaveBarline(int i, int v, int a, BarlineEntry& entry, const BarlineBlock& block);
int VerifySingleStaveBarline(int i, int v, int a, BarlineEntry& entry, const BarlineBlock& block);
// 2 thin, 4 thick, 0 none (or -1 when no column reaches t).
int MeasureLineWidth(const Rect16& window, int t, int max, int mean, int& x, int& width,
                     const int16_t* profile);
int MeasureLineCore(const Rect16& rect, int low, int high, int& x, int& width, const int16_t* profile);
// 0 or -1 reject; otherwise 1 ORed with hook bits. line = {x0, top line y,
// x1, bottom line y}.
int CheckInteriorLine(const StaveRecord& stave, const BarlineEntry& line, int a);
int CheckLineSides(const StaveRecord& stave, const BarlineEntry& line, int a);
// 0, 0x40, 0x80 or 0xC0.
int FindEndingHooks(const BarlineEntry& line, const StaveRecord& stave);
