// The note expansion the program installs over the converter's plain one:
// each chord sounds through note_expansion::ExpandChord, so that staccato
// shortens, a dash plays legato, accents boost, ornaments, trills (up or
// down by conversion option 4) and tremolos become several notes on their
// first head, and a fermata halves the tempo for the chord's length (in the
// first part's mirror track, where the tempo lives).
#pragma once

#include <span>

#include "score_midi/stem_expansion.h"

class ChordNoteExpansion : public NoteExpansion {
 public:
  int ExpandStem(const StemToMidi& stem, std::vector<ExpandedNote>& notes) override;
  /// The 25 keys of the percussion staff positions 120..144 (not owned;
  /// read at every conversion, so later changes are heard at once).
  void SetDrumSet(std::span<const uint8_t> keys) { m_drumSet = keys; }

 private:
  std::span<const uint8_t> m_drumSet;
};
