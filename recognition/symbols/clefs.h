// Clef recognition at the start of a stave: ink measured in bands above,
// inside and below the stave's first staff-heights chooses a family (G, F
// or C clef), a shape test of that family confirms it and gives the box.
//
// Reads the run-length page and the stave record; keeps no state.
#pragma once

#include <cstdint>
#include <span>

#include "recognition/page/page_context.h"

// Clef kinds of the score's "clef" record.
enum ClefKind : int {
  kClefNone = 0,
  kClefTreble = 1,
  kClefBass = 2,
  kClefMezzoSoprano = 3,
  kClefAlto = 4,
  kClefTenor = 5,
  kClefTrebleOctaveUp = 6,
  kClefTrebleOctaveDown = 7,
  kClefBassOctaveUp = 8,
  kClefBassOctaveDown = 9,
  kClefPercussion = 10,
  // Clefs at the other lines of their family.
  kClefSoprano = 11,         // C clef on the bottom line
  kClefBaritoneC = 12,       // C clef on the top line
  kClefFrenchViolin = 13,    // G clef on the bottom line
  kClefBaritoneF = 14,       // F clef on the middle line
  kClefSubBass = 15,         // F clef on the top line
};

// The kind (1 to 5, 7, 8, 11 to 15) and box of the clef at the stave's
// left end, or 0. A clef off its family's usual line passes the family's
// test on the stave moved by the lines between. work: scratch of at least
// the page's larger side.
int RecognizeClef(PageContext& ctx, const StaveRecord& stave, Rect16& box, std::span<int16_t> work);

// The family tests; each fills the box and returns 1, or returns 0.
int TestTrebleClef(PageContext& ctx, const StaveRecord& stave, const Rect16& c, Rect16& box,
                   std::span<int16_t> work);
int TestBassClef(PageContext& ctx, const StaveRecord& stave, const Rect16& c, Rect16& box,
                 std::span<int16_t> work);
// Moves c by shift and, on success, makes it the clef's box.
int TestCClef(PageContext& ctx, const StaveRecord& stave, Rect16& c, int shift, std::span<int16_t> work);
