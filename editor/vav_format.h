// The generations of the score file format and every branch that depends on
// the version, named once.
//
// Accepted versions: 264-265, 271-276 and 281-287 (magic "VAV " or "VAV2").
// The other numbers in between had formats of their own but are refused; the
// branches below still name the exact version where a field changed, since
// the accepted generations straddle those changes.
#pragma once

#include <cstdint>

inline constexpr uint32_t kVavMagic = 0x56415620;   // "VAV "
inline constexpr uint32_t kVavMagic2 = 0x56415632;  // "VAV2"

struct VavVersionRange {
  uint16_t low;
  uint16_t high;
};
inline constexpr VavVersionRange kVavAcceptedVersions[] = {{264, 265}, {271, 276}, {281, 287}};

bool IsAcceptedVavVersion(int version);

/// What a file of one version holds; each flag is one version branch.
struct VavFormat {
  int version = 0;

  // Header and score.
  bool styles = false;               // >= 267: style count and raw style entries
  bool oldDefaultStaffList = false;  // < 276: an extra staff list, skipped
  bool measureOffset = false;        // >= 286
  bool tempoNoteValue = false;       // >= 265; else the note value is 4
  bool tempoList = false;            // >= 271: tempo list size and raw bytes
  bool midiArea = false;             // >= 276: score MIDI area, part voice settings
  bool midiArea2 = false;            // >= 287
  // Instruments and parts.
  bool instrumentOldWords = false;   // < 276: two words skipped
  bool slotInstrumentIndex = false;  // >= 276; else -1
  bool partTitleBlock = false;       // >= 282: title block offset and flags
  bool partDisplayByte = false;      // >= 283
  // Staff lists and staves.
  bool oldVoiceBytes = false;    // < 273: four bytes per entry, skipped
  bool lyricLineOffset = false;  // >= 279
  bool oldExtraBlock = false;    // 270..272: counted bytes, skipped
  bool stringPool = false;       // >= 266; else the pool is 4 bytes taken from the free bytes
  // Object records.
  bool recordFlags = false;         // >= 285: flags byte and a be16 value; else a value byte
  bool wideLineMarkWord = false;    // >= 278: line mark word at 20 is be16, not a byte
  bool lineMarkContSkip = false;    // < 278: a line mark continuation has a byte skipped
  bool lineMarkContWord = false;    // >= 284: a line mark continuation has a word at 14
  bool groupEnds = false;           // >= 280: beam and tuplet end words at 20 and 22
  bool wideStemLayout = false;      // >= 273: six stem layout bytes; else one packed byte
  bool noteLayoutBytes = false;     // >= 274: note bytes 15 and 17
  bool widePedalWord = false;       // >= 275: pedal word at 18 is be16; new pedal continuation
  bool chordStringWord = false;     // >= 266: chord record carries a string word
  bool curveControlPoints = false;  // >= 266; else rebuilt from the end points

  static VavFormat ForVersion(int version);
};
