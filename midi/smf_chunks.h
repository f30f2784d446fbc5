// Chunk layer of Standard MIDI Files, plain or wrapped in a RIFF "RMID" form.
//
// Reading works on the whole file held in memory: every chunk is a view into
// that buffer and never reaches past it. SMF chunk sizes are big-endian, RIFF
// chunk sizes little-endian (RIFF chunks are padded to an even length). A
// chunk whose stated size runs past its container is cut at the container's
// end and marked truncated, so a damaged track still yields the bytes that
// are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace smf {

// Chunk identifiers as the four bytes appear in the file, read big-endian
// ("MThd" -> 0x4D546864).
constexpr uint32_t ChunkId(const char (&tag)[5])
{
  return uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 | uint32_t(uint8_t(tag[2])) << 8 |
         uint32_t(uint8_t(tag[3]));
}
constexpr uint32_t kRiff = ChunkId("RIFF");
constexpr uint32_t kRmid = ChunkId("RMID");
constexpr uint32_t kData = ChunkId("data");
constexpr uint32_t kMThd = ChunkId("MThd");
constexpr uint32_t kMTrk = ChunkId("MTrk");

// Files above this size are refused before anything is allocated.
constexpr uintmax_t kMaxFileSize = uintmax_t(1) << 30;

enum class SizeOrder { kBigEndian, kLittleEndian };

struct Chunk {
  uint32_t id = 0;
  uint32_t statedSize = 0;        // the size field as stored
  size_t offset = 0;              // of the chunk header within the container
  std::span<const uint8_t> data;  // at most statedSize bytes, within the container
  bool truncated = false;         // the container ended before statedSize bytes
};

// Walks the chunks of one container (a whole file, or a chunk's data).
class ChunkReader {
 public:
  ChunkReader(std::span<const uint8_t> container, SizeOrder order) : m_data(container), m_order(order) {}

  // The next chunk, or false when fewer than 8 bytes remain. After a truncated
  // chunk nothing follows.
  bool Next(Chunk& chunk);
  size_t Position() const { return m_pos; }
  bool AtEnd() const { return m_data.size() - m_pos < 8; }

 private:
  std::span<const uint8_t> m_data;
  SizeOrder m_order;
  size_t m_pos = 0;
};

// The values of an "MThd" chunk.
struct HeaderValues {
  uint16_t format = 0;
  uint16_t trackCount = 0;
  uint16_t division = 96;
};

enum class LocateResult {
  kOk,
  kNoChunk,  // not even one chunk header: reading stops without a message
  kNotMidi,  // no "MThd" where one is expected
};

// Where the Standard MIDI File data sits within a file image.
struct SmfImage {
  HeaderValues header;
  bool riff = false;                // read from an RMID form
  std::span<const uint8_t> tracks;  // the chunks following "MThd"
};

// Finds the "MThd" chunk: the first chunk of the file, or of the "data" chunk
// when the file is a RIFF form; one other chunk before it is passed over. An
// "MThd" longer than 6 bytes is honoured (the rest is skipped); a shorter one
// is not a MIDI file.
LocateResult LocateSmf(std::span<const uint8_t> file, SmfImage& image);

// Reads a whole file into memory; false when it cannot be opened or read or
// is larger than kMaxFileSize.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out);
bool WriteWholeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Builds a file image front to back in a byte vector (not owned), fixing
// chunk sizes when a chunk ends.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  std::vector<uint8_t>& Bytes() { return m_bytes; }
  size_t Position() const { return m_bytes.size(); }

  // Writes the chunk header with a zero size and returns the data offset to
  // pass to EndChunk.
  size_t BeginChunk(uint32_t id);
  // A RIFF form: "RIFF", size, form type; returns the data offset (before the
  // form type, as RIFF sizes count it).
  size_t BeginRiffForm(uint32_t formType);
  // Stores the size of the chunk whose data starts at dataOffset: the bytes
  // written since, in the given order. False when it exceeds 32 bits.
  bool EndChunk(size_t dataOffset, SizeOrder order);

  void PutByte(uint8_t b) { m_bytes.push_back(b); }
  void PutBytes(std::span<const uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
  void PutU16BE(uint16_t v);
  void PutU32BE(uint32_t v);

 private:
  std::vector<uint8_t>& m_bytes;
};

}  // namespace smf
