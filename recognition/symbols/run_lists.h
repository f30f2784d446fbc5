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
// Merges three start-sorted lists (each from its element 1) into output,
// from output's element 1: neighbouring runs closer than the unit u allows
// become one, each widened by u / 2 on the left and u (even) in length. The
// output's run count.
int MergeRunLists(RunList& output, RunList& a, RunList& b, RunList& c, int u);

// (a + b / 2) / b in 16 bits, b / 2 an arithmetic shift; -1 when b is 0.
int16_t DivRound16(int16_t a, int16_t b);
// The smallest (largest) value over [from, to], the first one on ties, its
// position in position; with to < from the value at from.
int FindMinInRange(std::span<const int16_t> values, int from, int to, int& position);
int FindMaxInRange(std::span<const int16_t> values, int from, int to, int& position);
// The rounded mean over [from, to]; 0 when from >= to.
int MeanInRange(std::span<const int16_t> values, int from, int to);
// The index 1..n of the first entry equal to box in a counted table (count
// in entry 0's first word), 0 when none.
int FindRect16InTable(std::span<const Rect16> table, const Rect16& box);
