// Clef changes inside a stave: smaller treble and bass clefs between a
// measure's barlines, found as bands of the region's column profile of the
// right width with a two-peaked shape, told apart by their row profiles, and
// written into the score as clef changes (129 treble, 130 bass); the same
// found on the stave moved a line down or up are the G clef on the bottom
// line (141) and the F clefs on the middle and top lines (142, 143), the F
// clef's line being the one between its dots; an 8 under or over a G clef
// makes it 135 or 134. Smaller C clefs, a thick and a thin stroke centred on
// a line with two curls or a bracket right of them (131 mezzo-soprano, 132
// alto, 133 tenor, 139 soprano, 140 baritone).
//
// Reads the run-length page and the stave record; writes clef records into
// the open staff of row 0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "recognition/page/page_context.h"
#include "recognition/symbols/profiles.h"

struct ScoreBuffer;

constexpr int kClefChangeFlag = 0x80;
constexpr int kClefChangeTreble = 129;
constexpr int kClefChangeBass = 130;

// A clef change found: its box (page pixels) and code (0x80 | clef kind).
struct FoundClefChange {
  Rect16 box;
  int code = 0;
};

// Searches the region (page pixels) and writes each clef change found into
// the staff open at row 0 (none without a score), its record laid out as a
// typed clef change. found, when given, receives the ink boxes of those
// written (all found without a score). The kind of the last
// treble or bass candidate examined (1 treble, 2 bass, 0 none).
int RecognizeClefChanges(PageContext& ctx, const StaveRecord& stave, const Rect16& region, ScoreBuffer* score,
                         std::span<int16_t> work, std::vector<FoundClefChange>* found = nullptr);

// The kind of a candidate box: 2 bass clef, 1 treble clef, 0 neither.
int ClassifyClefChange(PageContext& ctx, const StaveRecord& stave, Rect16& candidate,
                       std::span<int16_t> work);

// Where the search of a region's column profile stands: the last entry
// examined, and the first entries of the run of close bands before it.
struct ClefChangeScan {
  int cursor = 0;
  int prevLast = -1;
  std::vector<int> chain;
};

// The next candidate of the column profile p (entries from 0) of a region
// whose clef-change size is S: a band of entries above a quarter of S, or
// a run of bands at most S / 8 + 1 entries apart (at most S / 4 when every
// entry between holds more than the lines' ink by U), of a small clef's width,
// whose right part stands taller than its left and its left over a dip.
// first and last receive its entries; false when the profile is exhausted.
bool NextClefChangeCandidate(const symbolprofiles::Profile& p, int S, int u, ClefChangeScan& scan, int& first,
                             int& last);

// Moves the right edge of a bass clef's box past its dots: to the end of
// the second falling stretch of ink within a quarter of the staff right of
// it, between the top and the middle line; unchanged when none ends there.
void ExtendBassClefBox(PageContext& ctx, const StaveRecord& stave, Rect16& candidate,
                       std::span<int16_t> work);
