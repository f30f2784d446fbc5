// Signs at the start of a measure inside a stave: naturals cancelling the
// key in force, a new key signature and a new time signature, right of a
// barline.
//
// Reads the run-length page and the stave record; keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recognition/page/page_context.h"

// Naturals right of box.right cancelling the first accidentals of the key in
// force (previousKey: count | kKeySharps or kKeyFlats), at the staff
// positions of its order for the clef. The number of accidentals of that
// key when more than half of them were found, box then spanning the
// naturals; else 0 with box unchanged.
int RecognizeCancellingNaturals(PageContext& ctx, const StaveRecord& stave, int clefKind, int previousKey,
                                Rect16& box, std::span<int16_t> work);

// The column past the dots of a start repeat right of column x (a barline
// the page stage marked as having repeat dots): a narrow column of ink in
// both spaces around the middle line and in neither outer space, starting
// within a space of x. x when there are none there (the dots stand left of
// the line).
int PastRepeatDots(PageContext& ctx, const StaveRecord& stave, int x, std::span<int16_t> work);

// What follows a barline.
struct MeasureStartSigns {
  // The new key code; -n when n accidentals are cancelled to no key; 0 no
  // change.
  int key = 0;
  int time = 0;  // time code, 0 none
  // slot 0 the naturals (empty at the barline), 1 .. count the new key's
  // accidentals, 8 the time signature (else the key's end).
  std::array<Rect16, 9> slot{};
  // The right edge of the last sign found (x when none).
  int End() const;
};

// Searches right of column x for naturals, a key change (accepted with
// naturals, or when it adds accidentals of the key's kind) and a time
// signature (starting within half a staff height of them). Signs that start at or past column limit (the next barline)
// are that barline's and are dropped here. True when a key change or a time
// signature was found.
bool RecognizeMeasureStartSigns(PageContext& ctx, const StaveRecord& stave, int x, int clefKind, int previousKey,
                                MeasureStartSigns& signs, std::span<int16_t> work, int limit = INT16_MAX);
