// The process-wide conversion options of the measure solver, kept with the
// store's global state (StoreGlobals) so that a reset clears them.
#pragma once

#include <cstdint>

struct SolverOptions {
  bool lengthFlag = false;  // option 1: flag bit 30 on every non-empty length
  // Option 2: a measure linked to the neighbour staff's is solved with it,
  // the mirror orders chord notes and places grace voices.
  bool pairNeighbourStaff = false;
  bool mirrorVoiceSlots = false;  // option 3: the mirror assigns voice slots
  // The staff's voice controllers written around each solve: on once the
  // program has started, off while a full conversion sets them itself.
  bool partControllers = false;
  // Object numbering: stems the conversion numbered carry flag 0x10 and are
  // counted here; the solver lays their note groups out again.
  bool objectNumbering = false;
  int numberedChanges = 0;
  int voiceLimitDefault = 4;  // voices per staff of a part that sets no limit
  int solvedMeasures = 0;     // statistics: measures solved since the last reset
  // Measures since the last reset that had more voices than their part's
  // limit allows (the extra stems were put into the allowed voices).
  int voiceOverflows = 0;
  // Statistics: with collectStatistics, each solved measure ORs into these
  // the bits of the voice slots that end before (short) or after (long) the
  // length its time signature gives.
  bool collectStatistics = false;
  uint8_t shortVoices = 0;
  uint8_t longVoices = 0;
};

/// Numbers a chord ("stem" record) for laying out again: the new count of
/// numbered chords; the flags byte of one numbered before; 0 for another
/// record or while numbering is off. The solver numbers the chords whose
/// beam levels it changes.
int NumberConvertedObject(uint8_t* record);
