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

// The stave with its lines moved by dy: a clef one line lower or higher
// than its family's usual line passes that family's test on it.
StaveRecord MovedStave(const StaveRecord& stave, int dy);

// Whether a small 8 hangs under (stands over) a G clef of box clef: ink in
// its columns reaches further than reach under the bottom line l5 (over
// the top line l1). H the staff height.
bool HasOctaveBelow(PageContext& ctx, const Rect16& clef, int l5, int H, int U, int reach, std::span<int16_t> work);
bool HasOctaveAbove(PageContext& ctx, const Rect16& clef, int l1, int H, int U, int reach, std::span<int16_t> work);

// The family tests; each fills the box and returns 1, or returns 0.
int TestTrebleClef(PageContext& ctx, const StaveRecord& stave, const Rect16& c, Rect16& box,
                   std::span<int16_t> work);
int TestBassClef(PageContext& ctx, const StaveRecord& stave, const Rect16& c, Rect16& box,
                 std::span<int16_t> work);
// Moves c by shift and, on success, makes it the clef's box.
int TestCClef(PageContext& ctx, const StaveRecord& stave, Rect16& c, int shift, std::span<int16_t> work);

// A square C clef starting in columns [from, to): a thick and a thin bar of
// one length in [minBar, maxBar] rows, then a stroke longer than the bars
// at both ends (the bracket's back, with a ball at each end). Its kind by
// the line the bars are centred on (12, 5, 4, 3, 11 from the top line
// down) with its box, or 0.
int TestSquareCClef(PageContext& ctx, const StaveRecord& stave, int from, int to, int minBar, int maxBar,
                    Rect16& box, std::span<int16_t> work);
