/*
 * Reads score bytes through one cursor that works either on an open stdio file or on a memory
 * buffer, and decodes big-endian fields from it. Open or OpenBytes comes first; ReadAll then
 * switches an open file to the buffer, after which reads and seeks no longer touch the file. The
 * field readers check the bytes left before each read or skip, and throw VavShortRead instead of
 * returning a partial field.
 */
#include "editor/vav_file.h"

#include <algorithm>
#include <cstring>

#include "platform/core/bytes.h"

CVavFile::~CVavFile()
{
  Close();
}

bool CVavFile::Open(const std::string& path, OpenMode mode)
{
  Close();
  m_file = std::fopen(path.c_str(), mode == kWrite ? "wb" : "rb");
  if (!m_file)
    return false;
  m_mode = mode == kWrite ? 1 : -1;
  m_path = path;
  return true;
}

void CVavFile::OpenBytes(std::span<const uint8_t> bytes)
{
  Close();
  m_buffer.assign(bytes.begin(), bytes.end());
  m_valid = m_buffer.size();
  m_buffered = true;
  m_mode = -1;
}

void CVavFile::Close()
{
  if (m_file)
    std::fclose(m_file);
  m_file = nullptr;
  m_buffer.clear();
  m_buffer.shrink_to_fit();
  m_valid = m_position = 0;
  m_buffered = false;
  m_mode = 0;
}

bool CVavFile::ReadAll()
{
  if (!m_file || m_mode != -1)
    return false;
  long start = std::ftell(m_file);
  if (start < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
    return false;
  long end = std::ftell(m_file);
  // The size limit is tested before the resize. The cursor goes back to start, so the buffer holds
  // only what follows it: after 4 bytes were read, buffer position 0 is file byte 4.
  if (end < start || uintmax_t(end - start) > kMaxFileSize || std::fseek(m_file, start, SEEK_SET) != 0)
    return false;
  // Sized once from the file's length; first writes to fresh memory are slow.
  m_buffer.resize(size_t(end - start));
  size_t got = m_buffer.empty() ? 0 : std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
  if (got != m_buffer.size())
    return false;
  m_valid = got;
  m_position = 0;
  m_buffered = true;
  return true;
}

size_t CVavFile::Read(void* out, size_t n)
{
  if (!m_buffered)
    return m_file && m_mode == -1 ? std::fread(out, 1, n, m_file) : 0;
  // m_position never passes m_valid, so the subtraction cannot wrap; 10 bytes wanted at position 6
  // of 8 gives 2.
  size_t take = std::min(n, m_valid - m_position);
  if (take)
    std::memcpy(out, m_buffer.data() + m_position, take);
  m_position += take;
  return take;
}

size_t CVavFile::Seek(long offset, SeekFrom from)
{
  if (!m_buffered) {
    if (!m_file)
      return 0;
    std::fseek(m_file, offset, from == kBegin ? SEEK_SET : from == kCurrent ? SEEK_CUR : SEEK_END);
    long at = std::ftell(m_file);
    return at < 0 ? 0 : size_t(at);
  }
  long base = from == kBegin ? 0 : from == kCurrent ? long(m_position) : long(m_valid);
  // Position 6 of 8 moved by 5 lands on 8, and by -9 on 0, without an error, which is why VavSkip
  // tests the length itself.
  long target = std::clamp<long>(base + offset, 0, long(m_valid));
  m_position = size_t(target);
  return m_position;
}

size_t CVavFile::GetPosition() const
{
  if (m_buffered)
    return m_position;
  long at = m_file ? std::ftell(m_file) : 0;
  return at < 0 ? 0 : size_t(at);
}

size_t CVavFile::GetLength() const
{
  if (m_buffered)
    return m_valid;
  if (!m_file)
    return 0;
  long at = std::ftell(m_file);
  // Measuring moves the file's own cursor, so it is put back for the next read.
  std::fseek(m_file, 0, SEEK_END);
  long end = std::ftell(m_file);
  std::fseek(m_file, at, SEEK_SET);
  return end < 0 ? 0 : size_t(end);
}

bool CVavFile::Write(const void* bytes, size_t n)
{
  return m_file && m_mode == 1 && std::fwrite(bytes, 1, n, m_file) == n;
}

namespace {

void ReadExact(CVavFile& file, void* out, size_t n)
{
  if (file.Remaining() < n)
    throw VavShortRead();
  file.Read(out, n);
}

}  // namespace

uint8_t VavReadU8(CVavFile& file)
{
  uint8_t b = 0;
  ReadExact(file, &b, 1);
  return b;
}

uint16_t VavReadU16(CVavFile& file)
{
  uint8_t b[2];
  ReadExact(file, b, 2);
  return kv::LoadU16BE(b, 0);
}

uint32_t VavReadU32(CVavFile& file)
{
  uint8_t b[4];
  ReadExact(file, b, 4);
  return kv::LoadU32BE(b, 0);
}

void VavReadTag(CVavFile& file, uint8_t* tag)
{
  ReadExact(file, tag, 4);
}

int VavReadCountedString(CVavFile& file, uint8_t* buffer, int n)
{
  size_t length = VavReadU16(file);
  // A negative n counts as 0. With n = 4, a length of 10 keeps 4, skips 6 and returns 3; a length
  // of 2 zero-fills two bytes and returns 1; a length of 0 returns -1.
  size_t keep = std::min(length, size_t(std::max(n, 0)));
  ReadExact(file, buffer, keep);
  std::memset(buffer + keep, 0, size_t(std::max(n, 0)) - keep);
  VavSkip(file, length - keep);
  return int(keep) - 1;
}

void VavSkip(CVavFile& file, size_t n)
{
  if (file.Remaining() < n)
    throw VavShortRead();
  file.Seek(long(n), CVavFile::kCurrent);
}

bool VavReadGlobalBlock(CVavFile& file, kv::BlockId* block, int n, bool unlock)
{
  *block = kv::kNoBlock;
  if (n <= 0)
    return true;
  kv::BlockTable& table = kv::BlockTable::Global();
  // Checked before the block exists, so a hostile size costs nothing.
  if (file.Remaining() < size_t(n))
    throw VavShortRead();
  kv::BlockId id = table.Alloc(size_t(n));
  if (id == kv::kNoBlock)
    return false;
  uint8_t* bytes = table.Lock(id);
  if (!bytes) {
    // The caller's *block still holds kNoBlock here, so the id has to be released before
    // returning.
    table.Free(id);
    return false;
  }
  file.Read(bytes, size_t(n));
  if (unlock)
    table.Unlock(id);
  *block = id;
  return true;
}
