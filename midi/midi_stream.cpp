/*
 * Reads and writes the primitive values of a MIDI file: raw bytes, big-endian words and
 * variable-length numbers. The helpers build on MidiReadBytes and MidiWriteBytes or their one-byte
 * forms, which keep the stream's byte count, and trouble is reported by throwing.
 */
#include "midi/midi_stream.h"

#include <algorithm>

using Err = CMidiObject;

// The byte count is not reset here; it runs on across tracks.
void MidiInStream::ResetTrackState()
{
  m_runningTime = 0;
  m_readCount = 0;
  m_runningStatus = 0;
  m_hasPending = false;
  m_pendingByte = 0;
}

// SIZE_MAX means no limit. Otherwise it takes what fits and returns that number: with limit 10 and
// 8 bytes held, 5 more store 2. The size test stops the subtraction from wrapping.
size_t MidiOutStream::Append(const uint8_t* data, size_t count)
{
  if (m_limit == SIZE_MAX) {
    if (count == 1)
      m_bytes.push_back(*data);
    else
      m_bytes.insert(m_bytes.end(), data, data + count);
    return count;
  }
  const size_t room = m_bytes.size() < m_limit ? m_limit - m_bytes.size() : 0;
  const size_t n = std::min(room, count);
  m_bytes.insert(m_bytes.end(), data, data + n);
  return n;
}

void MidiThrowNotRead()
{
  throw Err::CmmioError_NotRead();
}

// The count moves only after a full read; a request for 0 bytes never touches the buffer.
size_t MidiReadBytes(MidiInStream& file, void* buffer, size_t n)
{
  if (n == 0)
    return 0;
  if (n > file.Remaining() || !file.Reader().ReadBytes(buffer, n))
    throw Err::CmmioError_NotRead();
  file.m_byteCount += static_cast<uint32_t>(n);
  return n;
}

// The span owns nothing, so it must not outlive the bytes behind the reader.
std::span<const uint8_t> MidiReadView(MidiInStream& file, size_t n)
{
  if (n > file.Remaining())
    throw Err::CmmioError_NotRead();
  const std::span<const uint8_t> view = file.Reader().Take(n);
  file.m_byteCount += static_cast<uint32_t>(n);
  return view;
}

int MidiWriteByte(MidiOutStream& file, uint8_t value)
{
  if (file.Append(&value, 1) != 1)
    throw Err::CmmioError_NotWrit();
  ++file.m_byteCount;
  return 1;
}

size_t MidiWriteBytes(MidiOutStream& file, const void* buffer, size_t n)
{
  const size_t written = file.Append(static_cast<const uint8_t*>(buffer), n);
  // Counted before the throw, so the count includes the bytes of a partial write.
  file.m_byteCount += static_cast<uint32_t>(written);
  if (written != n)
    throw Err::CmmioError_NotWrit();
  return n;
}

uint16_t MidiReadWordBE(MidiInStream& file)
{
  uint8_t bytes[2];
  MidiReadBytes(file, bytes, 2);
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

int MidiWriteWordBE(MidiOutStream& file, uint16_t value)
{
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  MidiWriteBytes(file, bytes, 2);
  return 2;
}

void MidiThrowBadData()
{
  throw Err::CmmioError_BadData();
}

void MidiThrowBadStat()
{
  throw Err::CmmioError_BadStat();
}

// Seven bits per byte, high group first: 81 48 gives 1 * 128 + 72 = 200. A fourth byte that still
// has bit 7 set is refused.
uint32_t MidiReadVarLen(MidiInStream& file)
{
  uint8_t byte = MidiTakePendingOrRead(file);
  uint32_t value = byte & 0x7F;
  for (int count = 1; byte & 0x80; ++count) {
    if (count == 4)
      throw Err::CmmioError_BadData();
    byte = MidiReadByte(file);
    value = value << 7 | (byte & 0x7F);
  }
  return value;
}

// Checked here, so a caller never gets a length beyond the remaining data.
uint32_t MidiReadLength(MidiInStream& file)
{
  const uint32_t length = MidiReadVarLen(file);
  if (length > file.Remaining())
    throw Err::CmmioError_BadData();
  return length;
}

void MidiWriteDelta(MidiOutStream& file, uint32_t delta, uint8_t& runningStatus)
{
  for (; delta > kMidiMaxVarLen; delta -= kMidiMaxVarLen) {
    MidiWriteVarLen(file, kMidiMaxVarLen);
    MidiWriteBytes(file, kMidiDeltaFiller, sizeof kMidiDeltaFiller);
    // The filler interrupts running status, so the next event has to write its status byte again.
    runningStatus = 0;
  }
  MidiWriteVarLen(file, delta);
}

int MidiWriteVarLen(MidiOutStream& file, uint32_t value)
{
  // The clamp keeps the number within the four bytes of the buffers. Groups come out lowest first
  // and are then reversed: 200 gives 48, 81 and is written as 81 48.
  value = std::min(value, kMidiMaxVarLen);
  uint8_t bytes[4];
  int count = 0;
  bytes[count++] = value & 0x7F;
  while ((value >>= 7) != 0) bytes[count++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
  uint8_t ordered[4];
  for (int i = 0; i < count; ++i) ordered[i] = bytes[count - 1 - i];
  MidiWriteBytes(file, ordered, static_cast<size_t>(count));
  return 1;
}
