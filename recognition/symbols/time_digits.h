// The digits of a time signature: a box over the five staff lines is split
// at the middle line into an upper and a lower digit, each cleaned and read
// by a fixed chain of geometric tests over ink profiles and run traces.
// Reads 1, 2, 3, 4, 5, 6, 8 and 9, and numerals of two of them (12, 24, 16).
//
// Reads the run-length page and the stave record; keeps no state.
#pragma once

#include <cstdint>
#include <span>

#include "recognition/page/page_context.h"

// Both digits of the box; 1 when both were read (each output 0 when not).
int RecognizeDigit(PageContext& ctx, const StaveRecord& stave, const Rect16& box, int& upper, int& lower,
                   std::span<int16_t> work);

// One digit over the middle line, from the second line to the fourth: the
// digit, or 0 when none was read.
int ReadLoneDigit(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work);

// One digit box: 0 when none, the numeral's value for two digits side by
// side (11 to 99).
// referenceRow: the page row of the staff line through the digit's middle.
int ReadDigitBox(PageContext& ctx, Rect16 box, int referenceRow, std::span<int16_t> work);
// The digit of a cleaned box: 0, 1, 2, 3, 4, 5, 6, 8 or 9.
int ClassifyDigit(PageContext& ctx, const Rect16& box, int referenceRow, std::span<int16_t> work);

// Hole analysis of a digit half: -1 no usable hole, else the left side's
// code << 8 | the right side's (3 open, 2 thinner ink, 0 closed).
int AnalyseHole(PageContext& ctx, const Rect16& q, int startRow, bool upper);

// Rounded division as the recognition uses it: -1 for b = 0.
int DivRound(int a, int b);
