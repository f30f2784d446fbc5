// A score file writer for tests: writes a score of the store, as built by
// ScoreBuilder, in any accepted file version, field by field as the reader
// expects them. Fields a version does not hold are left out, so a score read
// back from an old version holds only what that version can carry.
//
// The program has no writer; this one follows the file format independently
// of the reader's code (its own version tests), and the hand-assembled byte
// fixtures of the reader tests check both against each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScoreBuffer;
class CTextStyleTable;

namespace kvtest {

struct VavWriteOptions {
  int version = 287;
  bool magic2 = false;                      // "VAV2" in place of "VAV "
  const CTextStyleTable* styles = nullptr;  // written from version 267; none: an empty table
};

std::vector<uint8_t> WriteVav(ScoreBuffer* score, const VavWriteOptions& options = {});
bool WriteVavFile(const std::string& path, ScoreBuffer* score, const VavWriteOptions& options = {});

/// Big-endian byte assembly for hand-made fixtures and the writer.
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

}  // namespace kvtest
