// The note expansion the program installs over the converter's plain one:
// each chord sounds through note_expansion::ExpandChord, so that staccato
// shortens, a dash plays legato, accents boost, ornaments, trills (up or
// down by conversion option 4) and tremolos become several notes on their
// first head, and a fermata halves the tempo for the chord's length (in the
// first part's mirror track, where the tempo lives).
#pragma once

#include "midi/stem_expansion.h"

class ChordNoteExpansion : public NoteExpansion {
 public:
  int ExpandStem(const StemToMidi& stem, std::vector<ExpandedNote>& notes) override;
};
