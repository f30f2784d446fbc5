// Time signature recognition right of a box (the key signature's last
// accidental, or the clef): the common-time and cut-time symbols, or a
// stacked pair of digits read by the digit classifier.
//
// Reads the run-length page and the stave record; keeps no state.
#pragma once

#include <cstdint>
#include <span>

#include "recognition/page/page_context.h"

// Time codes: 0 none, numerator * 256 + denominator for digits.
constexpr int kTimeCommon = 4;
constexpr int kTimeCut = 2;

// The time code of the signature right of box; on success box holds the
// signature's box (for digits the digit box).
int RecognizeTimeSignature(PageContext& ctx, const StaveRecord& stave, Rect16& box, std::span<int16_t> work);

// 0 when the box holds barline strokes, 0x404 otherwise.
int CheckNotBarline(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work);

// Non-zero when a time signature (the common-time symbol or a pair of
// digits) starts at an accidental's box: the key search's veto.
int MatchTimeSignatureAt(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work);

// Whether the symbol form stands on the stave in the columns of box (a
// system's symbols united): the common-time C between the second and fourth
// lines with the outer spaces clear, or the cut-time C with its stroke
// standing out above and below. The cut-time test reads the rows of box for
// the stroke (the staff and a little more), the common-time test its own.
bool VerifyCommonTime(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work);
bool VerifyCutTime(PageContext& ctx, const StaveRecord& stave, const Rect16& box, std::span<int16_t> work);
