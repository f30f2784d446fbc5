// The instrument and key names that the event texts show. The name sets
// belong to the playback dialogs; they install their own MidiNameSets, and
// without one the built-in table below answers (general MIDI drum names for
// sets 7 to 9, note names elsewhere, numbers in set 10).
#pragma once

#include <cstdint>
#include <string>

/// Key-name fields of one name set.
struct MidiKeyNameSet {
  uint32_t firstStringId = 0;  // 0: the set names no keys
  int firstKey = 0;
  int count = 0;
  int mode = 1;  // 0 "%3u" of the key, 1 note name and octave, else empty
};

class MidiNameSets {
 public:
  virtual ~MidiNameSets() = default;
  /// The key-name fields of a set (0..11).
  virtual MidiKeyNameSet GetKeyNameSet(int set) const;
  /// The custom drum name of a key (set 11).
  virtual std::string GetCustomDrumName(int /*key*/) const { return {}; }
  /// The name of a program 0..127 in a set; "%u" of program + 1 by default.
  virtual std::string GetInstrumentName(int program, int /*set*/) const
  {
    return std::to_string(program + 1);
  }
};

/// The installed name sets (the built-in table when none is installed).
const MidiNameSets& MidiCurrentNameSets();
/// Installs sets (not owned; null restores the built-in table); the previous.
const MidiNameSets* MidiSetNameSets(const MidiNameSets* sets);
