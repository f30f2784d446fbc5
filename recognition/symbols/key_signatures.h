// Key signature recognition after a clef: runs of up to seven sharps or
// flats at the staff positions of the clef's accidental orders, each sign
// confirmed by its shape test; the longer run wins.
//
// Reads the run-length page and the stave record; keeps no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recognition/page/page_context.h"

// Key code: count | kKeySharps or count | kKeyFlats, 0 for none.
constexpr int kKeySharps = 0x100;
constexpr int kKeyFlats = 0x200;

enum AccidentalKind : int {
  kAccidentalFlat = 1,
  kAccidentalSharp = 16,
};

// The seven staff positions (128 the bottom line, 136 the top line) of the
// clef's sharps or flats; null for a clef without key signatures.
const uint8_t* KeySignaturePositions(int clefKind, bool sharps);

// The y of a staff position at x.
int StaffPositionY(const StaveRecord& stave, int position, int x);

// The accidental boxes of a recognised key: [0 .. count).
using AccidentalBoxes = std::array<Rect16, 8>;

// Searches right of after's right edge; the key code, with the boxes of its
// accidentals in boxes. afterClef: directly after the stave's clef.
int RecognizeKeySignature(PageContext& ctx, const StaveRecord& stave, int clefKind, const Rect16& after,
                          bool afterClef, AccidentalBoxes& boxes, std::span<int16_t> work);

// Shape tests in the entry's window at a staff position: the width of the
// accepted box written into entry, 0 when the shape is not there.
int IsSharpAt(PageContext& ctx, const StaveRecord& stave, Rect16& entry, int position,
              std::span<int16_t> work);
int IsFlatAt(PageContext& ctx, const StaveRecord& stave, Rect16& entry, int position,
             std::span<int16_t> work);
