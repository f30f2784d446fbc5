// Note lengths in units of 0x4000 per quarter note.
#pragma once

#include <cstdint>

inline constexpr int kQuarterUnits = 0x4000;

// code: low byte the note value (1 breve, 2 whole, 3 half, 4 quarter, 5
// eighth ...; 0 reads as a quarter), bits 8 to 11 the number of dots. A value
// too short to have a length in these units (above 18) gives 0.
int NoteValueToUnits(int code);
