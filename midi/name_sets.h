// Instrument and drum name sets: the names shown for MIDI program numbers
// and drum keys. Twelve fixed sets: instruments 0 "General Midi", 1 "MT32",
// 2 "Roland GS", 3 "Yamaha XG", 4 numbers only, 5 custom; drums 6 none,
// 7 "General Midi Drums", 8 "Roland GS Drums", 9 "Yamaha XG Drums",
// 10 numbers only, 11 custom. The fixed names come from the string table;
// the two custom tables (128 names of at most 63 characters) are edited by
// the user and kept in ".CIF" files, INI text with the sections
// "InstrumentNames" and "DrumNames" and the keys "0".."127".
//
// The output ports' bank tables (BANKINFO, MIDIPORTINFO) say which sets a
// port uses for each bank.
//
// MidiNameSets is what the event and keyboard classes ask; the installed
// one answers from these tables unless a test installs its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// One row of the name-set table.
struct NAMESETINFO {
  int32_t set = 0;
  int32_t titleId = 0;          // 20756 + set
  int32_t instrumentFirstId = 0;
  int32_t instrumentFirst = 0;  // first program named
  int32_t instrumentCount = 0;  // 0: no instrument names
  int32_t reserved = 0;
  int32_t drumFirstId = 0;
  int32_t drumFirst = 0;  // first key named
  int32_t drumCount = 0;  // 0: no drum names
  int32_t blankUnnamed = 0;  // drum lookups: an unnamed key gives an empty name
};

constexpr int kNameSetCount = 12;
constexpr int kCustomInstrumentSet = 5;
constexpr int kCustomDrumSet = 11;
constexpr size_t kCustomNameLength = 63;

/// The table row of a set; sets outside 0..11 read as set 0.
NAMESETINFO GetNameSetInfo(int set);

/// Writes the name of a program 0..127 (a drum key 0..127) in a set into a
/// buffer of size bytes, cut to size - 1 characters and terminated; the
/// length written. Unnamed programs show their number + 1; unnamed keys
/// their number + 1 or nothing, as the set says.
size_t GetInstrumentName(int number, char* buffer, size_t size, int set);
size_t GetDrumName(int key, char* buffer, size_t size, int set);
std::string GetInstrumentName(int number, int set);
std::string GetDrumName(int key, int set);
/// The set's title (string 20756 + set).
size_t LoadNameSetTitle(char* buffer, size_t size, int set);

/// Stores the first 63 characters; numbers outside 0..127 are ignored.
void SetCustomInstrumentName(int number, std::string_view text);
void SetCustomDrumName(int key, std::string_view text);
/// Fills the custom tables with the names of sets 0 and 7 and sets the
/// custom drum range to the keys that have a name.
void BuildDefaultInstrumentNames();

/// Writes a ".CIF" file with the 128 names of an instrument set and of a
/// drum set; 1, or 0 when the file cannot be written (the caller shows
/// string 24720).
int SaveInstrumentNameFile(int instrumentSet, int drumSet, const std::filesystem::path& path);
/// Reads a ".CIF" file into the custom tables; 1, or 0 when it cannot be
/// read or is larger than a name file can be (nothing changes then; the
/// caller shows string 24721). Keys missing from the file empty their
/// slots.
int LoadInstrumentNameFileRaw(const std::filesystem::path& path);
/// Loads the file; when that fails, builds the defaults.
void LoadInstrumentNamesOrDefault(const std::filesystem::path& path);
/// Start-up: reads the last name file named in the settings (section
/// "Settings", entry "InstrNamesFile"), or builds the defaults.
void LoadInstrumentNameFile();
/// Exit: stores the last name file in the settings.
void StoreInstrumentNameFileSetting();
/// The ".CIF" file last saved or loaded; empty when none.
const std::filesystem::path& GetLastNameFile();
void SetLastNameFile(const std::filesystem::path& path);

/// One bank of an output port: the instrument set (0..5), the drum set
/// (6..11) and the channels that play drums (bit i: channel i + 1).
struct BANKINFO {
  int32_t instrumentSet = 0;
  int32_t drumSet = 7;
  uint16_t drumChannels = 0x0200;
};

/// The output capabilities of a port as the device layer reports them.
struct MidiOutCaps {
  uint16_t manufacturer = 0;
  uint16_t product = 0;
  uint32_t driverVersion = 0;
  char name[32] = {};
  uint16_t technology = 0;
  uint16_t voices = 0;
  uint16_t notes = 0;
  uint16_t channelMask = 0;
  uint32_t support = 0;
};

/// The input capabilities of a MIDI input device.
struct MidiInCaps {
  uint16_t manufacturer = 0;
  uint16_t product = 0;
  uint32_t driverVersion = 0;
  char name[32] = {};
  uint32_t support = 0;
};

/// An output port: capabilities, the two volume bytes and the bank table.
/// Bank 0 is always the embedded default entry; later banks are empty or
/// owned entries of their own.
class MIDIPORTINFO {
 public:
  MIDIPORTINFO() = default;
  MIDIPORTINFO(const MIDIPORTINFO& source) { CopyFrom(source); }
  /// As CopyPortInfo: see below.
  MIDIPORTINFO& operator=(const MIDIPORTINFO& source) { return CopyFrom(source); }

  /// Copies the capabilities, volumes and default entry, and every non-empty
  /// bank of the source into an entry of this port (made when missing).
  /// Banks the source leaves empty, or has none of, stay as they are.
  MIDIPORTINFO& CopyFrom(const MIDIPORTINFO& source);

  int BankCount() const { return int(m_banks.size()) + 1; }
  /// The bank's entry; null for an empty bank or one beyond the table.
  const BANKINFO* GetBank(int bank) const;
  /// The bank's entry, made (and the table grown) when missing; null for a
  /// bank outside 0..16383.
  BANKINFO* MakeBank(int bank);

  MidiOutCaps caps;
  uint8_t leftVolume = 80;
  uint8_t rightVolume = 80;
  BANKINFO defaultBank;

 private:
  std::vector<std::unique_ptr<BANKINFO>> m_banks;  // banks 1, 2, ...
};

inline MIDIPORTINFO& CopyPortInfo(MIDIPORTINFO& destination, const MIDIPORTINFO& source)
{
  return destination.CopyFrom(source);
}

/// Key-name fields of one name set, for the keyboard's key names.
struct MidiKeyNameSet {
  uint32_t firstStringId = 0;  // 0: the set names no keys
  int firstKey = 0;
  int count = 0;
  int mode = 1;  // 0 "%3u" of the key, 1 note name and octave, else empty
};

class MidiNameSets {
 public:
  virtual ~MidiNameSets() = default;
  /// The key-name fields of a set (0..11): the set's drum names, "%3u" in
  /// the numeric set 10, note names elsewhere.
  virtual MidiKeyNameSet GetKeyNameSet(int set) const;
  /// The custom drum name of a key (set 11).
  virtual std::string GetCustomDrumName(int key) const { return GetDrumName(key, kCustomDrumSet); }
  /// The name of a program 0..127 in a set.
  virtual std::string GetInstrumentName(int program, int set) const { return ::GetInstrumentName(program, set); }
};

/// The installed name sets (the tables above when none is installed).
const MidiNameSets& MidiCurrentNameSets();
/// Installs sets (not owned; null restores the tables); the previous.
const MidiNameSets* MidiSetNameSets(const MidiNameSets* sets);
