// Augmentation dots of several voices on one staff stand in one column: a
// lower voice's dot is set as far right as the dot of the voice above it,
// past that voice's flag, and so well beyond the reach a head's own dot
// is looked for in.
//
// Reads the band's pixels and recognised chords; writes the chords' dots.
#pragma once

#include <vector>

#include "recognition/notes/chord_recognition.h"

// Each chord without dots that stands in a column with a dotted chord
// (their heads overlapping across) takes the dots found in the rows of its
// own heads at that chord's dot columns: in a head's space, or for a head
// on a line in the space above it (below it for a falling stem). The number
// of chords given dots.
int ReadDotsInVoiceColumns(const StaffBand& band, const StaveGeometry& geo, std::vector<RecognizedChord>& chords);
