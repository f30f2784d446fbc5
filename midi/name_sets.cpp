/*
 * Finds the name of a program or drum key in a name set, and loads, edits and saves the custom
 * names. A lookup takes the name from the string table through a row of kSets, from the custom
 * tables in State(), or makes it from the number. The setters, BuildDefaultInstrumentNames and a
 * successful load change those shared tables; at start-up LoadInstrumentNameFile fills them from
 * the file named in the settings or, failing that, from sets 0 and 7. MidiNameSets puts a
 * replaceable object in front of the same lookups, while MIDIPORTINFO manages the bank entries of
 * a port.
 */
#include "midi/name_sets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "midi/midi_texts.h"
#include "platform/core/file_replace.h"
#include "platform/core/settings.h"

namespace {

constexpr int kMaxBank = 16383;
// A name file holds 256 short lines; anything far larger is no name file.
constexpr size_t kMaxNameFileBytes = 1 << 20;

using NameTable = std::array<std::array<char, kCustomNameLength + 1>, 128>;

struct NameState {
  NameTable instruments{};
  NameTable drums{};
  int drumFirst = 0;  // the custom drum set's range
  int drumCount = 128;
  std::filesystem::path lastFile;
};

NameState& State()
{
  static NameState state;
  return state;
}

// Each row must stand at the index of its set, since GetNameSetInfo uses the set as the index. In
// row 7 the strings from 22301 on name 47 keys from 35, so keys 35..81. The drum range in row 11
// is replaced by the custom one on lookup.
const NAMESETINFO kSets[kNameSetCount] = {
    {0, 20756, 22001, 0, 128, 0, 0, 0, 0, 1},      {1, 20757, 22129, 0, 128, 0, 0, 0, 0, 1},
    {2, 20758, 22001, 0, 128, 0, 0, 0, 0, 1},      {3, 20759, 22001, 0, 128, 0, 0, 0, 0, 1},
    {4, 20760, 0, 0, 0, 0, 0, 0, 0, 1},            {5, 20761, 0, 0, 128, 0, 0, 0, 0, 1},
    {6, 20762, 22001, 0, 128, 0, 0, 0, 0, 1},      {7, 20763, 22001, 0, 128, 0, 22301, 35, 47, 1},
    {8, 20764, 22001, 0, 128, 0, 22301, 35, 47, 1}, {9, 20765, 22001, 0, 128, 0, 22301, 35, 47, 1},
    {10, 20766, 22001, 0, 128, 0, 0, 0, 0, 0},     {11, 20767, 22001, 0, 128, 0, 0, 0, 128, 1},
};

size_t CopyOut(std::string_view text, char* buffer, size_t size)
{
  if (buffer == nullptr || size == 0)
    return 0;
  const size_t n = std::min(text.size(), size - 1);
  // An empty string_view may have a null data pointer, which memcpy must not be given even for
  // zero bytes.
  if (n > 0)
    std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

// Cuts at the first NUL, because SlotText measures a slot with strlen. Without a NUL, find gives
// npos and min picks the whole text.
void Store(std::array<char, kCustomNameLength + 1>& slot, std::string_view text)
{
  CopyOut(text.substr(0, std::min(text.size(), text.find('\0'))), slot.data(), slot.size());
}

std::string_view SlotText(const std::array<char, kCustomNameLength + 1>& slot)
{
  return {slot.data(), std::strlen(slot.data())};
}

std::string_view Trim(std::string_view text)
{
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool SameNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The values of the keys "0".."127" of a section of INI text; the first
// line of a key counts, as the profile functions read it.
std::array<std::optional<std::string_view>, 128> ReadSection(std::string_view text, std::string_view section)
{
  std::array<std::optional<std::string_view>, 128> values;
  bool inSection = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      inSection = close != std::string_view::npos && SameNoCase(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    const size_t equals = line.find('=');
    if (!inSection || equals == std::string_view::npos)
      continue;
    const std::string_view key = Trim(line.substr(0, equals));
    int number = -1;
    if (!key.empty() && key.size() <= 3 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
      number = std::stoi(std::string(key));
    // A key must be written just as to_string writes it: "7" counts, "007" does not, and "128" is
    // out of range. The limit of three digits above keeps stoi from overflowing.
    if (number < 0 || number > 127 || std::to_string(number) != key || values[size_t(number)])
      continue;
    values[size_t(number)] = Trim(line.substr(equals + 1));
  }
  return values;
}

// The whole file, when it can be read and is no larger than a name file.
std::optional<std::string> ReadNameFile(const std::filesystem::path& path)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file)
    return std::nullopt;
  // One byte more than allowed is asked for, so that a file over the limit shows up as got >
  // kMaxNameFileBytes.
  std::string text(kMaxNameFileBytes + 1, '\0');
  const size_t got = std::fread(text.data(), 1, text.size(), file.get());
  if (std::ferror(file.get()) || got > kMaxNameFileBytes)
    return std::nullopt;
  text.resize(got);
  return text;
}

// A name as stored: cut at 63 characters, without surrounding blanks.
std::string_view StoredName(std::string_view value)
{
  // The outer Trim is needed because the cut can leave a blank at the end: if character 63 is a
  // space, at most 62 are kept.
  return Trim(Trim(value).substr(0, kCustomNameLength));
}

}  // namespace

NAMESETINFO GetNameSetInfo(int set)
{
  NAMESETINFO info = kSets[set >= 0 && set < kNameSetCount ? set : 0];
  if (info.set == kCustomDrumSet) {
    info.drumFirst = State().drumFirst;
    info.drumCount = State().drumCount;
  }
  return info;
}

size_t GetInstrumentName(int number, char* buffer, size_t size, int set)
{
  if (buffer == nullptr || size == 0)
    return 0;
  buffer[0] = '\0';
  // Must come before the range test: the custom row claims 128 programs but has no string id. An
  // empty custom slot gives an empty name, not the number.
  if (set == kCustomInstrumentSet)
    return number >= 0 && number < 128 ? CopyOut(SlotText(State().instruments[size_t(number)]), buffer, size) : 0;
  const NAMESETINFO info = GetNameSetInfo(set);
  // Program 5 in set 0 reads string 22001 + 5 - 0 = 22006; set 4 has a count of 0 and shows "6".
  if (info.instrumentCount != 0 && number >= info.instrumentFirst && number < info.instrumentFirst + info.instrumentCount)
    return CopyOut(MidiLoadString(uint32_t(info.instrumentFirstId + number - info.instrumentFirst)), buffer, size);
  char text[16];
  std::snprintf(text, sizeof text, "%u", unsigned(number + 1));
  return CopyOut(text, buffer, size);
}

size_t GetDrumName(int key, char* buffer, size_t size, int set)
{
  if (buffer == nullptr || size == 0)
    return 0;
  buffer[0] = '\0';
  const NAMESETINFO info = GetNameSetInfo(set);
  if (set == kCustomDrumSet)
    return key >= 0 && key < 128 ? CopyOut(SlotText(State().drums[size_t(key)]), buffer, size) : 0;
  // Key 36 in set 7 reads string 22301 + 36 - 35 = 22302. Key 82 lies past that range and gives an
  // empty name, while set 10 shows it as "83".
  if (info.drumCount != 0 && key >= info.drumFirst && key < info.drumFirst + info.drumCount)
    return CopyOut(MidiLoadString(uint32_t(info.drumFirstId + key - info.drumFirst)), buffer, size);
  if (info.blankUnnamed)
    return 0;
  char text[16];
  std::snprintf(text, sizeof text, "%u", unsigned(key + 1));
  return CopyOut(text, buffer, size);
}

std::string GetInstrumentName(int number, int set)
{
  char buffer[kCustomNameLength + 1];
  return std::string(buffer, GetInstrumentName(number, buffer, sizeof buffer, set));
}

std::string GetDrumName(int key, int set)
{
  char buffer[kCustomNameLength + 1];
  return std::string(buffer, GetDrumName(key, buffer, sizeof buffer, set));
}

size_t LoadNameSetTitle(char* buffer, size_t size, int set)
{
  return CopyOut(MidiLoadString(uint32_t(GetNameSetInfo(set).titleId)), buffer, size);
}

void SetCustomInstrumentName(int number, std::string_view text)
{
  if (number >= 0 && number < 128)
    Store(State().instruments[size_t(number)], text);
}

void SetCustomDrumName(int key, std::string_view text)
{
  if (key >= 0 && key < 128)
    Store(State().drums[size_t(key)], text);
}

void BuildDefaultInstrumentNames()
{
  NameState& state = State();
  // The start values are crossed, so lowest <= highest holds only when at least one key has a
  // name; otherwise the old range stays. If the named keys run from 35 to 81, the range starts at
  // 35 with a count of 81 - 35 + 1 = 47.
  int lowest = 127;
  int highest = 0;
  for (int number = 0; number < 128; ++number) {
    Store(state.instruments[size_t(number)], GetInstrumentName(number, 0));
    const std::string drum = GetDrumName(number, 7);
    Store(state.drums[size_t(number)], drum);
    if (!drum.empty()) {
      lowest = std::min(lowest, number);
      highest = std::max(highest, number);
    }
  }
  if (lowest <= highest) {
    state.drumFirst = lowest;
    state.drumCount = highest - lowest + 1;
  }
}

int SaveInstrumentNameFile(int instrumentSet, int drumSet, const std::filesystem::path& path)
{
  std::string instruments = "[InstrumentNames]\r\n";
  std::string drums = "[DrumNames]\r\n";
  for (int number = 0; number < 128; ++number) {
    instruments += std::to_string(number) + "=" + GetInstrumentName(number, instrumentSet) + "\r\n";
    drums += std::to_string(number) + "=" + GetDrumName(number, drumSet) + "\r\n";
  }
  const std::string text = instruments + drums;
  // A failed save leaves the previous names file whole.
  std::string error;
  if (!kv::ReplaceFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), &error))
    return 0;
  State().lastFile = path;
  return 1;
}

int LoadInstrumentNameFileRaw(const std::filesystem::path& path)
{
  const std::optional<std::string> text = ReadNameFile(path);
  if (!text)
    return 0;
  // Both tables are built aside and taken whole.
  NameTable instruments{};
  NameTable drums{};
  const auto instrumentValues = ReadSection(*text, "InstrumentNames");
  const auto drumValues = ReadSection(*text, "DrumNames");
  int lowest = 127;
  int highest = 0;
  for (size_t number = 0; number < 128; ++number) {
    Store(instruments[number], StoredName(instrumentValues[number].value_or("")));
    const std::string_view drum = StoredName(drumValues[number].value_or(""));
    Store(drums[number], drum);
    // Tests the stored slot and not drum, because Store cuts at a NUL: a value that begins with
    // one leaves the slot empty.
    if (!SlotText(drums[number]).empty()) {
      lowest = std::min(lowest, int(number));
      highest = std::max(highest, int(number));
    }
  }
  NameState& state = State();
  state.instruments = instruments;
  state.drums = drums;
  if (lowest <= highest) {
    state.drumFirst = lowest;
    state.drumCount = highest - lowest + 1;
  }
  state.lastFile = path;
  return 1;
}

void LoadInstrumentNamesOrDefault(const std::filesystem::path& path)
{
  if (!LoadInstrumentNameFileRaw(path))
    BuildDefaultInstrumentNames();
}

void LoadInstrumentNameFile()
{
  const std::string path = kv::CurrentSettings().ReadString("Settings", "InstrNamesFile").value_or("");
  // Set before the load, so the path is kept even when the file cannot be read, and
  // StoreInstrumentNameFileSetting can write it back.
  SetLastNameFile(path);
  LoadInstrumentNamesOrDefault(path);
}

void StoreInstrumentNameFileSetting()
{
  kv::CurrentSettings().WriteString("Settings", "InstrNamesFile", GetLastNameFile().string());
}

const std::filesystem::path& GetLastNameFile()
{
  return State().lastFile;
}

void SetLastNameFile(const std::filesystem::path& path)
{
  State().lastFile = path;
}

MIDIPORTINFO& MIDIPORTINFO::CopyFrom(const MIDIPORTINFO& source)
{
  if (&source == this)
    return *this;
  caps = source.caps;
  leftVolume = source.leftVolume;
  rightVolume = source.rightVolume;
  defaultBank = source.defaultBank;
  // MakeBank cannot give null here, since the source's table was grown under the same limit.
  // Entries are copied by value, so the two ports share none.
  for (int bank = 1; bank < source.BankCount(); ++bank)
    if (const BANKINFO* entry = source.GetBank(bank))
      *MakeBank(bank) = *entry;
  return *this;
}

const BANKINFO* MIDIPORTINFO::GetBank(int bank) const
{
  if (bank == 0)
    return &defaultBank;
  if (bank < 0 || bank >= BankCount())
    return nullptr;
  return m_banks[size_t(bank - 1)].get();
}

BANKINFO* MIDIPORTINFO::MakeBank(int bank)
{
  if (bank == 0)
    return &defaultBank;
  if (bank < 0 || bank > kMaxBank)
    return nullptr;
  // For bank 3 on a port with only bank 0, the table grows to three slots; banks 1 and 2 stay null
  // and the slot at index 2 gets an entry. Growing moves the unique_ptrs, not the entries, so
  // pointers from earlier calls stay valid.
  if (bank >= BankCount())
    m_banks.resize(size_t(bank));
  std::unique_ptr<BANKINFO>& entry = m_banks[size_t(bank - 1)];
  if (!entry)
    entry = std::make_unique<BANKINFO>();
  return entry.get();
}

MidiKeyNameSet MidiNameSets::GetKeyNameSet(int set) const
{
  MidiKeyNameSet names;
  const NAMESETINFO info = GetNameSetInfo(set);
  // Set 7 gives 22301, 35 and 47. Set 11 keeps firstStringId at 0, as its names are not in the
  // string table but come from GetCustomDrumName.
  if (set != kCustomDrumSet && info.drumCount != 0) {
    names.firstStringId = uint32_t(info.drumFirstId);
    names.firstKey = info.drumFirst;
    names.count = info.drumCount;
  }
  names.mode = set == 10 ? 0 : 1;
  return names;
}

namespace {
const MidiNameSets* g_nameSets = nullptr;
}

const MidiNameSets& MidiCurrentNameSets()
{
  static const MidiNameSets tables;
  return g_nameSets != nullptr ? *g_nameSets : tables;
}

// The caller must keep sets alive until another call replaces it. Passing the result back, null
// included, restores what was in place before.
const MidiNameSets* MidiSetNameSets(const MidiNameSets* sets)
{
  const MidiNameSets* previous = g_nameSets;
  g_nameSets = sets;
  return previous;
}
