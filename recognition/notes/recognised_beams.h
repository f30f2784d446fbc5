// Beam groups of recognised chords: which neighbouring chords of a stave
// share a beam, found from the beam's ink between their stem ends, as the
// beam levels byte of each chord's stem (high nibble beams to the left,
// low nibble beams to the right) from which the measure solver builds the
// staff's beam records.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/notes/chord_recognition.h"

struct PageContext;

// One levels byte per chord (0 for a chord on no beam); chords sorted by
// their stems' left edges. A beam cut by narrow white gaps (worn staff lines
// broken across it) is traced from a stem instead.
std::vector<uint8_t> LinkBeamedChords(const StaffBand& band, const StaveGeometry& geo,
                                      const std::vector<RecognizedChord>& chords);

// A chord whose stem stops short of the beam over it (a stem broken near
// the beam on a worn page) reads as an unflagged quarter between two chords
// the beam joins: it takes the beam's value, its stem reaches the beam, and
// it joins the group. levels as LinkBeamedChords gives them.
void JoinChordsUnderBeams(const StaffBand& band, const StaveGeometry& geo,
                          std::vector<RecognizedChord>& chords, std::vector<uint8_t>& levels);

// The beams of stems on a beam read again on the row profile beside the
// stem's end: where the ink of heavy beams runs into the staff lines, the
// column probes of chord recognition count lines as beams. A chord whose
// stem a beam leaves (or meets, when found from a stem before) takes the
// profile's count when that is lower and not zero. page, when given,
// refines the beams' ends on the page's projections.
void RecountBeamsOnProfiles(const StaffBand& band, const StaveGeometry& geo,
                            std::vector<RecognizedChord>& chords, PageContext* page = nullptr);
