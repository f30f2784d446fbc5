// The file class of the score reader and the staff swap files, and the field
// readers of score files.
//
// CVavFile reads a whole file into memory once (ReadAll) and then serves
// reads, seeks and positions from that buffer; it is also the bounded cursor
// of the score reader: every field reader takes its bytes from it and a read
// past the end throws VavShortRead, so no count or length taken from a file
// can reach past the bytes that are there. Writes go straight to the file.
//
// Score file integers are big-endian; the field kinds are byte, be16, be32,
// tag (four raw bytes) and the counted string str(n) (be16 length L, then L
// bytes of which the first min(L, n) are kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/block_table.h"

/// A read that wanted more bytes than the file has left.
class VavShortRead : public std::runtime_error {
 public:
  VavShortRead() : std::runtime_error("short read") {}
};

/// A file whose bytes contradict themselves (a count past a table, a staff
/// stream that does not add up): "File corrupted". kSilent failures (an
/// allocation, a cancel, a No to the unknown-record question) show nothing
/// more.
class VavReadError : public std::runtime_error {
 public:
  enum Kind { kCorrupt, kSilent };
  explicit VavReadError(Kind kind, const char* what = "score file refused")
      : std::runtime_error(what), m_kind(kind)
  {
  }
  Kind GetKind() const { return m_kind; }

 private:
  Kind m_kind;
};

class CVavFile {
 public:
  enum OpenMode { kRead = 0, kWrite = 1 };
  enum SeekFrom { kBegin = 0, kCurrent = 1, kEnd = 2 };
  // Files above this size are refused by ReadAll before anything is held.
  static constexpr uintmax_t kMaxFileSize = uintmax_t(1) << 30;

  CVavFile() = default;
  ~CVavFile();
  CVavFile(const CVavFile&) = delete;
  CVavFile& operator=(const CVavFile&) = delete;

  /// Opens path for reading (other writers are not excluded on Linux) or
  /// creates it for writing; false when it cannot.
  bool Open(const std::string& path, OpenMode mode);
  /// Serves reads from a copy of bytes, as ReadAll would after opening.
  void OpenBytes(std::span<const uint8_t> bytes);
  void Close();

  /// Loads the rest of the open file into the buffer; false when it cannot
  /// be read or is larger than kMaxFileSize.
  bool ReadAll();
  /// Copies at most n bytes (the bytes that remain) and returns how many.
  size_t Read(void* out, size_t n);
  /// Moves inside the buffer, clamped to 0..length; the new position.
  size_t Seek(long offset, SeekFrom from);
  size_t GetPosition() const;
  size_t GetLength() const;
  size_t Remaining() const { return GetLength() - GetPosition(); }
  /// False when the file is not open for writing or the write fails.
  bool Write(const void* bytes, size_t n);

  /// 1 for writing, -1 for reading, 0 when closed.
  int Mode() const { return m_mode; }
  const std::string& Path() const { return m_path; }

 private:
  std::FILE* m_file = nullptr;
  std::vector<uint8_t> m_buffer;  // the whole file once ReadAll has run
  size_t m_position = 0;
  size_t m_valid = 0;  // valid bytes of m_buffer
  bool m_buffered = false;
  int m_mode = 0;
  std::string m_path;
};

// Field readers: each takes exactly its bytes or throws VavShortRead.
uint8_t VavReadU8(CVavFile& file);
uint16_t VavReadU16(CVavFile& file);
uint32_t VavReadU32(CVavFile& file);
/// Four raw bytes into tag[0..3].
void VavReadTag(CVavFile& file, uint8_t* tag);
/// str(n): copies min(L, n) bytes into buffer and zero-fills the rest of the
/// n-byte field; the bytes past n are skipped so the next field follows.
/// Returns the bytes copied minus 1.
int VavReadCountedString(CVavFile& file, uint8_t* buffer, int n);
/// Skips n bytes.
void VavSkip(CVavFile& file, size_t n);
/// Reads n raw bytes into a new zero-filled block, kept locked. n <= 0 gives
/// no block and success; with unlock the block is unlocked. False when the
/// block cannot be had (nothing is kept then); a short read throws and frees
/// the block first.
bool VavReadGlobalBlock(CVavFile& file, kv::BlockId* block, int n, bool unlock);
