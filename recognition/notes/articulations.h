// Staccato dots and tenuto dashes at the head end of a recognised chord, and
// fermatas over (or under) it: small marks that must not be read as notes or
// augmentation dots.
//
// Reads the stave band around the chord box; the result is the chord's
// articulation byte as the stem record holds it.
#pragma once

#include <cstdint>

#include "recognition/notes/chord_recognition.h"

// Bits of the stem record's articulation byte and fermata byte.
enum ArticulationBits : uint8_t {
  kStaccatoAbove = 0x80,
  kStaccatoBelow = 0xC0,
  kDashAbove = 0x20,
  kDashBelow = 0x30,
  kFermataAbove = 0x02,
  kFermataBelow = 0x03,
};

struct ChordMarks {
  uint8_t articulation = 0;  // kStaccato* | kDash*
  uint8_t fermata = 0;       // kFermata*, 0 when none
};

// The marks of the chord: a dot or dash within a space and a half beyond
// the end of its box (below first, then above), then a fermata's arc over a
// dot within five spaces beyond it.
ChordMarks FindChordMarks(const StaffBand& band, const StaveGeometry& geo, const RecognizedChord& chord);
