// The guitar chord library: an ordered list of 56-byte chord records
// (score/guitar_chord_record.h), several of which may share one label.
//
// ".GCL" file, little-endian: "glib", u32 version (3 written, 0..3 read),
// u32 count, then count records of 56 bytes (version 3) or of 70 bytes whose
// bytes 14..69 are the chord (versions 0..2; versions 0 and 1 count barre
// rows one higher). The built-in library is RCDATA 73, packed (see
// LoadBuiltIn).
//
// The user's library lives in the data folder ($XDG_DATA_HOME, else
// ~/.local/share) and is written through a temporary file renamed over the
// old one, so a failed write keeps the previous library. Every chord read
// from a file is sanitised (texts terminated inside their fields).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "score/guitar_chord_record.h"

inline constexpr uint32_t kBuiltInChordLibrary = 73;

class CGuitarChordLib {
 public:
  using Chord = std::array<uint8_t, guitar_chord::kSize>;
  static constexpr int kGuchSize = 72;   // a "guch" record: 16-byte head + chord
  static constexpr int kChordAt = 16;
  static constexpr uint32_t kMagic = 0x62696C67;  // "glib"
  static constexpr uint32_t kVersion = 3;

  int Count() const { return int(m_entries.size()); }
  bool IsEmpty() const { return m_entries.empty(); }
  /// The chord bytes of the entry, or null for a bad index.
  const uint8_t* Entry(int index) const;

  // The record arguments are 72-byte "guch" records; only the chord part is
  // read or written.
  int GetChord(int index, uint8_t* guch) const;
  int SetChord(int index, const uint8_t* guch);
  int Add(const uint8_t* guch);
  int FindLabel(const uint8_t* guch, int first) const;
  int FindChord(const uint8_t* guch) const;
  /// The size of the entry's label group; index becomes the entry's place in
  /// it. 0 and -1 for a bad index.
  int GetGroupPosition(int& index) const;
  /// Makes the entry the primary chord of its label; the group size, 0 for
  /// a bad index.
  int SetPrimary(int index);
  int Sort();
  /// Removes the entry; false for a bad index.
  bool Remove(int index);
  void Clear()
  {
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_incomplete = false;
  }

  /// Replaces the library with a ".GCL" file: the number of chords, or -1
  /// when it cannot be opened or has a short header (library unchanged), or
  /// a bad magic or version (message 161, built-in library). A file cut
  /// inside its records gives the whole records before the cut.
  int ReadFile(const std::filesystem::path& path);
  /// ReadFile over bytes already in memory.
  int ReadBytes(std::span<const uint8_t> bytes);
  /// Replaces the library with a ".GCL" file the user chose: the number of
  /// chords, or -1 (message 165 naming the file, library unchanged) when it
  /// cannot be read or is no library.
  int Import(const std::filesystem::path& path);
  /// The library stands in for a file it does not hold whole (one cut
  /// inside its records, or one unreadable that the built-in set replaced):
  /// written over that file, it would lose what the file holds.
  bool IsIncompleteCopy() const { return m_incomplete; }
  /// The built-in library: the number of chords, 0 when the resource is
  /// missing or malformed (library unchanged).
  int LoadBuiltIn(uint32_t resourceId = kBuiltInChordLibrary);
  /// The built-in library from packed bytes (LoadBuiltIn's form).
  int UnpackBuiltIn(std::span<const uint8_t> packed);
  /// The user's library, or the built-in one when it is missing or
  /// unreadable (message 160 when that fails too); the number of chords, -1
  /// without a data folder.
  int Load();
  /// Writes a version 3 file through a temporary file; false (with a
  /// message naming the file) when it could not be written, the old file
  /// then unchanged.
  bool WriteFile(const std::filesystem::path& path) const;
  /// The file's bytes.
  std::vector<uint8_t> Serialize() const;

  /// Version 0 and 1 files count barre rows from 1 above ours.
  void ShiftBarreRows();

 private:
  struct FileChords {
    std::vector<Chord> entries;
    uint32_t version = kVersion;
    bool cut = false;  // fewer whole records than the count
  };
  enum class FileFault { kNone, kShortHeader, kNotALibrary };
  static FileFault ParseLibrary(std::span<const uint8_t> bytes, FileChords& out);
  void TakeFileChords(FileChords&& chords);

  std::vector<Chord> m_entries;
  bool m_incomplete = false;
};

/// The user's ".GCL" file in the data folder; empty when neither
/// $XDG_DATA_HOME nor $HOME is set.
std::optional<std::filesystem::path> GetChordLibraryPath();

class CGuchObj;

/// After its label changed (a transposition), the chord symbol takes the
/// first library diagram of its new label unless the library holds its
/// own diagram under that label; the library index found, -1 when the
/// label is not in the library (the symbol then unchanged).
int RematchChordDiagram(CGuchObj& chord, const CGuitarChordLib& library);
