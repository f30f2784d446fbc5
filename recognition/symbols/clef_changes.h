// Clef changes inside a stave: smaller treble and bass clefs between a
// measure's barlines, found as bands of the region's column profile of the
// right width with a two-peaked shape, told apart by their row profiles, and
// written into the score as clef changes (129 treble, 130 bass).
//
// Reads the run-length page and the stave record; writes clef records into
// the open staff of row 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recognition/page/page_context.h"

struct ScoreBuffer;

constexpr int kClefChangeTreble = 129;
constexpr int kClefChangeBass = 130;

// Searches the region (page pixels) and writes each clef change found into
// the staff open at row 0. found, when given, receives their boxes. The
// kind of the last candidate examined (1 treble, 2 bass, 0 none).
int RecognizeClefChanges(PageContext& ctx, const StaveRecord& stave, const Rect16& region, ScoreBuffer* score,
                         std::span<int16_t> work, std::vector<Rect16>* found = nullptr);

// The kind of a candidate box: 2 bass clef, 1 treble clef, 0 neither.
int ClassifyClefChange(PageContext& ctx, const StaveRecord& stave, Rect16& candidate,
                       std::span<int16_t> work);
