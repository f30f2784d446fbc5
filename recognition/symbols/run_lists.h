// Run lists built from profiles, and the small numeric helpers of symbol
// recognition. A run list has the layout of a Rect16List: [0] used length,
// [1] the index from which a merge starts, entries {start, length, peak,
// spare} from word 4; the builders leave the spare word alone.
#pragma once

#include <cstdint>
#include <span>

#include "recognition/page/recognition_tables.h"

using RunList = Rect16List;

// Builders stop adding once a list's used length reaches this.
constexpr int kRunListLimit = 1000;

// One run per maximal stretch of the profile (index 0 = the rectangle's left
// column, or top row) at or above threshold; the runs in the list.
int CollectColumnRuns(int threshold, const Rect16& rect, std::span<const int16_t> profile, RunList& list);
int CollectRowRuns(int threshold, const Rect16& rect, std::span<const int16_t> profile, RunList& list);

// (a + b / 2) / b in 16 bits, b / 2 an arithmetic shift; -1 when b is 0.
int16_t DivRound16(int16_t a, int16_t b);
