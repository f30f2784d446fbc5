/*
 * Keeps guitar chords as an ordered vector of fixed-size records and moves them between library
 * files, a packed resource and guch records. File bytes are parsed into a separate FileChords, and
 * the entries are replaced only after a parse succeeds. An index is a plain vector position, so
 * sorting, removing or loading changes what it refers to. The m_incomplete flag travels with the
 * entries and has to be set after any built-in load, which clears it. Loading tries the user's
 * file before the built-in set, and writing stores every entry in the newest format.
 */
#include "chords/guitar_chord_lib.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/bytes.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/object_kinds.h"

using namespace guitar_chord;

namespace {

constexpr uint32_t kCannotLoadResource = 160;
constexpr uint32_t kNotAChordLibrary = 161;
constexpr uint32_t kCannotWriteLibrary = 163;
constexpr uint32_t kCannotImport = 165;
constexpr size_t kHeaderSize = 12;
constexpr size_t kOldRecordSize = 70;
constexpr size_t kOldChordAt = 14;
// A library is a few hundred records; anything far larger is not one.
constexpr size_t kMaxFile = 16 << 20;

void ShowNotALibrary()
{
  kv::ShowMessage(kv::LoadString(kNotAChordLibrary), {}, kv::MessageIcon::Warning);
}

// A file's bytes, one beyond kMaxFile at most; none when it cannot be
// opened.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::vector<uint8_t> bytes;
  char buffer[4096];
  // Reading stops at the first chunk that passes kMaxFile. The result is then still longer than
  // the limit, which is how ParseLibrary recognises and refuses an oversized file.
  while (in && bytes.size() <= kMaxFile) {
    in.read(buffer, sizeof buffer);
    // The last read is usually short, so gcount decides how much is kept: a 5000-byte file adds
    // 4096 bytes, then 904.
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
  }
  return bytes;
}

}  // namespace

CGuitarChordLib::FileFault CGuitarChordLib::ParseLibrary(std::span<const uint8_t> bytes, FileChords& out)
{
  if (bytes.size() < kHeaderSize)
    return FileFault::kShortHeader;
  const uint32_t magic = kv::LoadU32LE(bytes.data(), 0);
  const uint32_t version = kv::LoadU32LE(bytes.data(), 4);
  const uint32_t count = kv::LoadU32LE(bytes.data(), 8);
  if (magic != kMagic || version > kVersion || bytes.size() > kMaxFile)
    return FileFault::kNotALibrary;
  const size_t recordSize = version == kVersion ? size_t(kSize) : kOldRecordSize;
  // A version 3 file of 1000 bytes has room for (1000 - 12) / 56 = 17 whole records. A count of 20
  // then gives 17 entries and sets cut; a count of 10 gives 10 and ignores the rest. The count
  // alone never sizes the vector.
  const size_t available = (bytes.size() - kHeaderSize) / recordSize;
  // A file cut inside its records, or whose count it cannot hold, keeps the
  // whole records before the cut: they are the user's chords.
  out.entries.assign(std::min<size_t>(count, available), Chord{});
  out.cut = count > available;
  out.version = version;
  const size_t chordAt = version == kVersion ? 0 : kOldChordAt;
  for (size_t i = 0; i < out.entries.size(); ++i) {
    const uint8_t* record = bytes.data() + kHeaderSize + i * recordSize;
    std::memcpy(out.entries[i].data(), record + chordAt, kSize);
    Sanitize(out.entries[i].data());
  }
  return FileFault::kNone;
}

const uint8_t* CGuitarChordLib::Entry(int index) const
{
  // The other methods use this null as their range check. The pointer leads into m_entries, so
  // adding, removing or loading entries can invalidate it.
  return index >= 0 && index < Count() ? m_entries[size_t(index)].data() : nullptr;
}

int CGuitarChordLib::GetChord(int index, uint8_t* guch) const
{
  const uint8_t* chord = Entry(index);
  if (!chord || !guch)
    return -1;
  // Only the chord part is overwritten; the 16-byte head of the caller's record stays as it was.
  std::memcpy(guch + kChordAt, chord, kSize);
  return index;
}

int CGuitarChordLib::SetChord(int index, const uint8_t* guch)
{
  if (!Entry(index) || !guch)
    return -1;
  std::memcpy(m_entries[size_t(index)].data(), guch + kChordAt, kSize);
  Sanitize(m_entries[size_t(index)].data());
  return index;
}

// The record is read without a null test, so the caller must pass a full one. The chord goes last
// whatever the sort order, and duplicates are kept.
int CGuitarChordLib::Add(const uint8_t* guch)
{
  Chord chord{};
  std::memcpy(chord.data(), guch + kChordAt, kSize);
  Sanitize(chord.data());
  m_entries.push_back(chord);
  return Count() - 1;
}

int CGuitarChordLib::FindLabel(const uint8_t* guch, int first) const
{
  if (!guch)
    return -1;
  // Passing the last hit plus one as first steps through all chords of a label, which need not be
  // adjacent.
  for (int i = std::max(first, 0); i < Count(); ++i)
    if (CompareChordLabels(m_entries[size_t(i)].data(), guch + kChordAt) == 0)
      return i;
  return -1;
}

int CGuitarChordLib::FindChord(const uint8_t* guch) const
{
  if (!guch)
    return -1;
  for (int i = 0; i < Count(); ++i)
    if (CompareChords(m_entries[size_t(i)].data(), guch + kChordAt) == 0)
      return i;
  return -1;
}

int CGuitarChordLib::GetGroupPosition(int& index) const
{
  const uint8_t* chord = Entry(index);
  if (!chord) {
    index = -1;
    return 0;
  }
  int size = 0;
  int before = 0;
  // The whole list is scanned because a group may be scattered. With labels C, G, C, C and index
  // 2, size is 3 and before is 2, since the entry counts itself; index therefore becomes 1.
  for (int i = 0; i < Count(); ++i) {
    if (CompareChordLabels(m_entries[size_t(i)].data(), chord) != 0)
      continue;
    ++size;
    if (i <= index)
      ++before;
  }
  index = before - 1;
  return size;
}

int CGuitarChordLib::SetPrimary(int index)
{
  const uint8_t* chord = Entry(index);
  if (!chord)
    return 0;
  // A copy, because the loop changes the entries, this one included, while it is still comparing
  // against the label.
  const Chord label = m_entries[size_t(index)];
  int size = 0;
  for (int i = 0; i < Count(); ++i) {
    if (CompareChordLabels(m_entries[size_t(i)].data(), label.data()) != 0)
      continue;
    ++size;
    // Every other member of the group loses the mark in the same pass, so one primary remains per
    // label.
    ChordView(m_entries[size_t(i)].data()).SetPrimary(i == index);
  }
  return size;
}

int CGuitarChordLib::Sort()
{
  // std::sort is not stable: chords that compare equal may change places.
  std::sort(m_entries.begin(), m_entries.end(),
            [](const Chord& a, const Chord& b) { return CompareChordsForSort(a.data(), b.data()) < 0; });
  return Count();
}

bool CGuitarChordLib::Remove(int index)
{
  if (!Entry(index))
    return false;
  m_entries.erase(m_entries.begin() + index);
  return true;
}

void CGuitarChordLib::ShiftBarreRows()
{
  for (Chord& chord : m_entries) {
    const ChordView view(chord.data());
    for (int i = 0; i < view.StringCount(); ++i) {
      const uint16_t entry = view.StringEntry(i);
      // The row sits in bits 8 to 11, so subtracting 0x0100 turns row 3 into 2. Row 0 is skipped,
      // as the subtraction would borrow from the bits above. A second run would lower the rows
      // again, so this must run once per old file.
      if ((entry & kBarreStart) && (entry & 0x0F00))
        view.SetStringEntry(i, uint16_t(entry - 0x0100));
    }
  }
}

int CGuitarChordLib::ReadFile(const std::filesystem::path& path)
{
  const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  return bytes ? ReadBytes(*bytes) : -1;
}

int CGuitarChordLib::ReadBytes(std::span<const uint8_t> bytes)
{
  FileChords chords;
  switch (ParseLibrary(bytes, chords)) {
    case FileFault::kShortHeader:
      return -1;
    case FileFault::kNotALibrary:
      ShowNotALibrary();
      LoadBuiltIn();
      // Set after LoadBuiltIn, which clears the flag when it succeeds.
      m_incomplete = true;
      return -1;
    case FileFault::kNone:
      break;
  }
  TakeFileChords(std::move(chords));
  return Count();
}

int CGuitarChordLib::Import(const std::filesystem::path& path)
{
  FileChords chords;
  const std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  // Unlike ReadBytes, a failure here does not fall back to the built-in set; the current entries
  // have not been touched yet.
  if (!bytes || ParseLibrary(*bytes, chords) != FileFault::kNone) {
    kv::ShowMessage(kv::FormatString(kCannotImport, {path.string()}), {}, kv::MessageIcon::Warning);
    return -1;
  }
  TakeFileChords(std::move(chords));
  // Chosen by the user: it is the library now, cut or not.
  m_incomplete = false;
  return Count();
}

void CGuitarChordLib::TakeFileChords(FileChords&& chords)
{
  // The entries move in first because ShiftBarreRows works on the member, not on the parsed
  // chords.
  m_entries = std::move(chords.entries);
  if (chords.version <= 1)
    ShiftBarreRows();
  m_incomplete = chords.cut;
}

int CGuitarChordLib::LoadBuiltIn(uint32_t resourceId)
{
  return UnpackBuiltIn(kv::LoadRcData(resourceId));
}

int CGuitarChordLib::UnpackBuiltIn(std::span<const uint8_t> packed)
{
  if (packed.size() < 4)
    return 0;
  const uint32_t count = kv::LoadU32LE(packed.data(), 0);
  // The smallest chord is 7 bytes (two codes, three empty texts, grid and
  // position).
  if (count < 1 || count > (packed.size() - 4) / 7)
    return 0;
  // Decoding fills a local vector, so any early return leaves the library alone. The records start
  // zeroed, which keeps unused text bytes and string slots at zero.
  std::vector<Chord> entries(count);
  size_t at = 4;
  // Copies one text up to and including its NUL and moves at past it; size counts the NUL.
  auto take = [&](uint8_t* out, size_t size) {
    // The text with its NUL; one that does not end inside its field or the
    // data makes the resource malformed.
    for (size_t i = 0; i < size; ++i) {
      if (at >= packed.size())
        return false;
      out[i] = packed[at++];
      if (out[i] == 0)
        return true;
    }
    return false;
  };
  for (Chord& chord : entries) {
    if (at + 2 > packed.size())
      return 0;
    chord[kRoot] = packed[at++];
    chord[kBass] = packed[at++];
    if (!take(&chord[kTonality], kTonalitySize) || !take(&chord[kExtension], kExtensionSize) ||
        !take(&chord[kAugmentation], kAugmentationSize) || at + 2 > packed.size())
      return 0;
    chord[kGrid] = packed[at++];
    chord[kPosition] = packed[at++];
    // The high nibble of the grid byte is the number of strings, two bytes each: 6 means 12 bytes.
    // No more than the record's slots are copied.
    const size_t strings = std::min<size_t>(chord[kGrid] >> 4, kStringSlots);
    if (at + 2 * strings > packed.size())
      return 0;
    std::memcpy(&chord[kStrings], packed.data() + at, 2 * strings);
    // Advances by the stored count, not the clamped one, so the next chord is read from its true
    // start.
    at += 2 * (chord[kGrid] >> 4);
  }
  m_entries = std::move(entries);
  m_incomplete = false;
  return Count();
}

int CGuitarChordLib::Load()
{
  const std::optional<std::filesystem::path> path = GetChordLibraryPath();
  if (!path)
    return -1;
  // A negative result covers a missing file, a short header and a foreign format alike.
  if (ReadFile(*path) < 0) {
    if (LoadBuiltIn() <= 0)
      kv::ShowMessage(kv::LoadString(kCannotLoadResource), {}, kv::MessageIcon::Warning);
    // A file that is there but unreadable is still the user's library.
    std::error_code error;
    // With no file on disk this is false: the built-in set then stands in for nothing that a save
    // could lose.
    m_incomplete = std::filesystem::exists(*path, error);
  }
  return Count();
}

std::vector<uint8_t> CGuitarChordLib::Serialize() const
{
  std::vector<uint8_t> bytes(kHeaderSize + m_entries.size() * size_t(kSize));
  kv::StoreU32LE(bytes.data(), 0, kMagic);
  // The current version is written whatever was read, so an old file is upgraded on saving; its
  // barre rows were already shifted on loading.
  kv::StoreU32LE(bytes.data(), 4, kVersion);
  kv::StoreU32LE(bytes.data(), 8, uint32_t(m_entries.size()));
  for (size_t i = 0; i < m_entries.size(); ++i)
    std::memcpy(bytes.data() + kHeaderSize + i * size_t(kSize), m_entries[i].data(), kSize);
  return bytes;
}

bool CGuitarChordLib::WriteFile(const std::filesystem::path& path) const
{
  const std::vector<uint8_t> bytes = Serialize();
  std::error_code error;
  // The error is not tested here: if the folder is still missing, mkstemp fails and supplies the
  // reason.
  if (path.has_parent_path())
    std::filesystem::create_directories(path.parent_path(), error);
  // The temporary file sits beside the target, so the rename stays within one directory and can
  // replace the old file in one step.
  std::string temp = path.string() + ".XXXXXX";
  std::string reason;
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    reason = std::strerror(errno);
  } else {
    size_t written = 0;
    // write may accept fewer bytes than asked, so the rest is offered again from where it stopped.
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0) {
        reason = n < 0 ? std::strerror(errno) : "short write";
        break;
      }
      written += size_t(n);
    }
    // The data is flushed before the rename, so the library's name does not pass to a file whose
    // contents are still unwritten.
    if (reason.empty() && ::fsync(fd) != 0)
      reason = std::strerror(errno);
    // The descriptor is closed even after a failure, but the first reason is the one reported.
    if (::close(fd) != 0 && reason.empty())
      reason = std::strerror(errno);
    // mkstemp creates a file only its owner can read, so the mode is widened before it takes the
    // library's name.
    if (reason.empty()) {
      ::chmod(temp.c_str(), 0644);
      std::filesystem::rename(temp, path, error);
      if (error)
        reason = error.message();
    }
    // After a failure at any step, a failed rename included, the temporary file is removed.
    if (!reason.empty())
      ::unlink(temp.c_str());
  }
  if (reason.empty())
    return true;
  kv::ShowMessage(kv::FormatString(kCannotWriteLibrary, {path.string(), reason}), {}, kv::MessageIcon::Error);
  return false;
}

std::optional<std::filesystem::path> GetChordLibraryPath()
{
  std::filesystem::path folder;
  // A variable set to an empty text counts as unset, so the next choice is tried.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    folder = data;
  else if (const char* home = std::getenv("HOME"); home && *home)
    folder = std::filesystem::path(home) / ".local" / "share";
  else
    return std::nullopt;
  return folder / "Almerin" / "Korvandeli Guitar.GCL";
}

int RematchChordDiagram(CGuchObj& chord, const CGuitarChordLib& library)
{
  uint8_t* bytes = chord.Chord();
  if (!bytes)
    return -1;
  // The library methods expect the start of a guch record and add kChordAt themselves, so the
  // chord pointer is stepped back over the 16-byte head.
  uint8_t* record = bytes - CGuitarChordLib::kChordAt;
  if (const int exact = library.FindChord(record); exact >= 0)
    return exact;
  const int first = library.FindLabel(record, 0);
  // Overwrites the symbol's own chord bytes in place, through the same record.
  if (first >= 0)
    library.GetChord(first, record);
  return first;
}
