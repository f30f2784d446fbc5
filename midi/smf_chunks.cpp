/*
 * Reads and writes the chunk structure of MIDI files in memory. LocateSmf walks a file image with
 * ChunkReader, unwraps a RIFF form if there is one, and returns the header values and a view of
 * what follows, which is valid only as long as the caller's buffer. ChunkWriter works the other
 * way: BeginChunk leaves a zero size that EndChunk fills in once the data is written.
 */
#include "midi/smf_chunks.h"

#include "platform/core/bytes.h"

#include <cstdio>
#include <memory>
#include <new>

namespace smf {

bool ChunkReader::Next(Chunk& chunk)
{
  // The position never passes the end of the data, so this subtraction cannot wrap.
  if (m_data.size() - m_pos < 8)
    return false;
  const uint8_t* head = m_data.data() + m_pos;
  chunk.id = kv::LoadU32BE(head, 0);
  chunk.statedSize = m_order == SizeOrder::kBigEndian ? kv::LoadU32BE(head, 4) : kv::LoadU32LE(head, 4);
  chunk.offset = m_pos;
  size_t available = m_data.size() - m_pos - 8;
  chunk.truncated = chunk.statedSize > available;
  size_t size = chunk.truncated ? available : chunk.statedSize;
  chunk.data = m_data.subspan(m_pos + 8, size);
  m_pos += 8 + size;
  // RIFF chunks are padded to an even length; SMF chunks are not.
  if (m_order == SizeOrder::kLittleEndian && (size & 1) && m_pos < m_data.size())
    ++m_pos;
  if (chunk.truncated)
    m_pos = m_data.size();
  return true;
}

namespace {

bool ReadHeader(const Chunk& chunk, HeaderValues& header)
{
  if (chunk.data.size() < 6)
    return false;
  header.format = kv::LoadU16BE(chunk.data.data(), 0);
  header.trackCount = kv::LoadU16BE(chunk.data.data(), 2);
  header.division = kv::LoadU16BE(chunk.data.data(), 4);
  return true;
}

}  // namespace

LocateResult LocateSmf(std::span<const uint8_t> file, SmfImage& image)
{
  ChunkReader outer(file, SizeOrder::kBigEndian);
  Chunk first;
  if (!outer.Next(first))
    return LocateResult::kNoChunk;

  // Clears values left from an earlier call; with kNoChunk the image is untouched.
  image = SmfImage{};
  std::span<const uint8_t> container = file;
  if (first.id == kRiff) {
    // Inside the form the first chunk should be "data", holding the SMF.
    ChunkReader riff(file, SizeOrder::kLittleEndian);
    // The first chunk is read again because RIFF sizes are little-endian: a size stored as 24 00
    // 00 00 is 0x24, not 0x24000000.
    riff.Next(first);
    if (first.data.size() < 4)
      return LocateResult::kNotMidi;
    // The "data" chunk is looked for among all chunks of the form, so that a
    // leading "LIST" or other chunk does not hide the music.
    ChunkReader form(first.data.subspan(4), SizeOrder::kLittleEndian);
    Chunk inner;
    bool found = false;
    while (!found && form.Next(inner)) found = inner.id == kData;
    if (!found)
      return LocateResult::kNotMidi;
    image.riff = true;
    container = inner.data;
  }

  ChunkReader reader(container, SizeOrder::kBigEndian);
  Chunk header;
  if (!reader.Next(header))
    return LocateResult::kNotMidi;
  if (header.id != kMThd && !image.riff) {
    // One leading chunk of another kind is passed over.
    if (!reader.Next(header))
      return LocateResult::kNotMidi;
  }
  if (header.id != kMThd || !ReadHeader(header, image.header))
    return LocateResult::kNotMidi;
  // The position lies after the header's stated size, so extra bytes in a longer "MThd" are
  // skipped.
  image.tracks = container.subspan(reader.Position());
  return LocateResult::kOk;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out)
{
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return false;
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxFileSize)
    return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file)
    return false;
  // Running out of memory is reported as false, like any other failure to read.
  try {
    out.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t got = size ? std::fread(out.data(), 1, out.size(), file.get()) : 0;
  out.resize(got);  // a file that shrank meanwhile is read as far as it goes
  return !std::ferror(file.get());
}

bool WriteWholeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The flush and the close stand first in their conditions so that both run even after a failed
  // write; otherwise the file would stay open.
  ok = std::fflush(file) == 0 && ok;
  return std::fclose(file) == 0 && ok;
}

size_t ChunkWriter::BeginChunk(uint32_t id)
{
  PutU32BE(id);
  PutU32BE(0);
  return m_bytes.size();
}

size_t ChunkWriter::BeginRiffForm(uint32_t formType)
{
  size_t dataOffset = BeginChunk(kRiff);
  PutU32BE(formType);
  return dataOffset;
}

bool ChunkWriter::EndChunk(size_t dataOffset, SizeOrder order)
{
  // The size field occupies the 4 bytes before dataOffset, so a smaller offset cannot come from
  // BeginChunk.
  if (dataOffset < 4 || dataOffset > m_bytes.size())
    return false;
  size_t size = m_bytes.size() - dataOffset;
  if (size > 0xFFFFFFFFu)
    return false;
  uint8_t* field = m_bytes.data() + dataOffset - 4;
  if (order == SizeOrder::kBigEndian)
    kv::StoreU32BE(field, 0, uint32_t(size));
  else
    kv::StoreU32LE(field, 0, uint32_t(size));
  return true;
}

void ChunkWriter::PutU16BE(uint16_t v)
{
  m_bytes.push_back(uint8_t(v >> 8));
  m_bytes.push_back(uint8_t(v));
}

void ChunkWriter::PutU32BE(uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8) m_bytes.push_back(uint8_t(v >> shift));
}

}  // namespace smf
