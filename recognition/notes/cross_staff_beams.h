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

struct PageContext;

// One silent place per such stem, of the beamed value of the chord next to
// it, as a rest centred on the staff at the stem. chords left to right,
// beamLevels their beam levels bytes (LinkBeamedChords).
std::vector<RecognizedRest> FindCrossStaffBeamSlots(const StaffBand& band, const StaveGeometry& geo,
                                                    const std::vector<RecognizedChord>& chords,
                                                    const std::vector<uint8_t>& beamLevels);

// Chords of stave k whose stem runs out of the band towards the next stave
// (the band ends in the gap): the beams of such a stem lie by the other
// stave. reach is loaded over columns [x0, x1) from inside the band to past
// the other stave; each such stem is followed to its end there and takes
// the beams it finds. Whether reach was loaded.
bool ReadStemsPastBand(PageContext& ctx, int k, const StaffBand& band, int x0, int x1,
                       std::vector<RecognizedChord>& chords, StaffBand& reach);

// Notes of the other stave on the beams of this stave's chords: a stem
// that runs through the beam's stack between or beside the chords and on
// from it for two spaces and a half or to the band's edge, ending in the
// other stave's half of the gap or past it (rows above otherAbove, or from
// otherBelow down), one silent place each, of the beamed value of the
// chord the beam was followed from. A stem with a flag of its own beside
// the beam is a note apart, and a chord beamed to none of this stave whose
// "beam" is a flag looks no further. Places near one in taken are left out.
std::vector<RecognizedRest> FindSlotsOnCrossingBeams(const StaffBand& band, const StaveGeometry& geo,
                                                     const std::vector<RecognizedChord>& chords,
                                                     const std::vector<uint8_t>& beamLevels,
                                                     const std::vector<std::pair<int, int>>& skip,
                                                     const std::vector<RecognizedRest>& taken, int otherAbove,
                                                     int otherBelow);
