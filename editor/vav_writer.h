// Writing a score of the store as a score file.
//
// The writer is the reader's mirror (vav_reader.h, vav_records.h): every
// level field by field, big-endian, in any accepted version; fields a version
// does not hold are left out, so a score read back from an old version holds
// only what that version can carry. The program saves in the newest version,
// 287 with the magic "VAV ": the text styles, the score's staff types,
// instruments, descriptor, titles, tempo, tempo list and MIDI areas, then per
// part its staff list, staff slots, MIDI voice settings and names, per page
// its image file, per system its staff list and frame, per staff its head
// words, every object record and the string pool.
//
// A saved file reads back into the same score as the reader keeps it: text
// records and chord texts are written but not loaded, and the stem counters
// and the pool are rebuilt. Records the reader has no body for ("arpg",
// "sfzd", "sfz^") are written as their bytes lie; the reader asks about them.
//
// Reads: the score tree and the styles. Writes: nothing in the store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ScoreBuffer;
class CTextStyleTable;
class CScoreSession;

inline constexpr int kVavNewestVersion = 287;

struct VavWriteOptions {
  int version = kVavNewestVersion;
  bool magic2 = false;                      // "VAV2" in place of "VAV "
  const CTextStyleTable* styles = nullptr;  // written from version 267; none: an empty table
};

/// The file image of score.
std::vector<uint8_t> WriteVav(ScoreBuffer* score, const VavWriteOptions& options = {});
/// Writes the file image to path in place (test fixtures); false when the
/// file cannot be written.
bool WriteVavFile(const std::string& path, ScoreBuffer* score, const VavWriteOptions& options = {});

/// Saves the session's current score with its text styles in the newest
/// version. The file is written beside path and renamed over it, so a failed
/// save leaves the file at path as it was. False with the reason in error.
bool SaveVavFile(const CScoreSession& session, const std::filesystem::path& path, std::string* error);

/// Big-endian byte assembly for the writer and hand-made fixtures.
class VavBytes {
 public:
  std::vector<uint8_t> bytes;
  VavBytes& U8(int v);
  VavBytes& U16(int v);
  VavBytes& U32(uint32_t v);
  VavBytes& Tag(const char* tag);
  VavBytes& Raw(const uint8_t* p, size_t n);
  /// A counted string: be16 length then the bytes.
  VavBytes& Str(const std::string& text);
};
