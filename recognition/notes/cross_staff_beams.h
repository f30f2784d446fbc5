// Beamed groups that open or close with a note of the neighbouring staff:
// the beam runs on past the group's outer stem to a stem that carries no
// head on this staff and runs on past the beam towards the next one. That
// note sounds on the other staff, but on this one it still takes its place
// in the group's time.
//
// Page coordinates throughout.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/notes/rests.h"

// One silent place per such stem, of the beamed value of the chord next to
// it, as a rest centred on the staff at the stem. chords left to right,
// beamLevels their beam levels bytes (LinkBeamedChords).
std::vector<RecognizedRest> FindCrossStaffBeamSlots(const StaffBand& band, const StaveGeometry& geo,
                                                    const std::vector<RecognizedChord>& chords,
                                                    const std::vector<uint8_t>& beamLevels);
