// Byte streams of Standard MIDI File track data and their primitives:
// bytes, big-endian words, variable-length numbers and running status.
//
// MidiInStream reads a bounded buffer (normally one chunk's bytes, so a
// track can never read past its own length); MidiOutStream appends to a byte
// vector. Both carry the reading and writing state the event classes share:
// running time, events read, byte count, running status and the pending data
// byte that the status reader read in place of a status.
//
// Every primitive throws a CMidiObject::CmmioError on failure; the event
// Read/Write operations catch it and return 0.
//
// Reading a track event, as the track reader does it:
//   int32_t delta = MidiReadVarLen(in);
//   uint8_t status = MidiReadStatus(in);        // may be a running status
//   auto event = MidiCreateEventForStatus(status, in);  // event_factory.h
//   event->Read(in, status, delta);            // 0: corrupt, stop the track
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "midi/midi_object.h"
#include "platform/core/bytes.h"

class MidiInStream {
 public:
  MidiInStream() = default;
  explicit MidiInStream(std::span<const uint8_t> data) : m_reader(data) {}

  size_t Position() const { return m_reader.Position(); }
  size_t Remaining() const { return m_reader.Remaining(); }
  bool AtEnd() const { return m_reader.AtEnd(); }
  kv::ByteReader& Reader() { return m_reader; }

  /// Before each track: running time, read count and running status 0, no
  /// pending data byte.
  void ResetTrackState();

  int32_t m_runningTime = 0;    // absolute tick of the last event read
  uint32_t m_readCount = 0;     // events read
  uint32_t m_byteCount = 0;     // bytes read through the primitives
  uint8_t m_runningStatus = 0;  // last channel status read (0 = none)
  bool m_hasPending = false;    // a data byte was read in place of a status
  uint8_t m_pendingByte = 0;

 private:
  kv::ByteReader m_reader;
};

class MidiOutStream {
 public:
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  std::vector<uint8_t>& Bytes() { return m_bytes; }
  /// Test hook: every write fails once the stream holds this many bytes.
  void SetLimit(size_t limit) { m_limit = limit; }
  /// Appends what fits under the limit; returns the count appended.
  size_t Append(const uint8_t* data, size_t count);
  /// True when no test limit is set: writers may then add to Bytes() whole.
  bool Unlimited() const { return m_limit == SIZE_MAX; }

  uint32_t m_byteCount = 0;  // bytes written through the primitives

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_limit = SIZE_MAX;
};

/// Largest value a four-byte variable-length number holds.
constexpr uint32_t kMidiMaxVarLen = 0x0FFFFFFF;

[[noreturn]] void MidiThrowNotRead();
[[noreturn]] void MidiThrowBadData();
[[noreturn]] void MidiThrowBadStat();
/// The next byte; throws CmmioError_NotRead at the end of the data.
inline uint8_t MidiReadByte(MidiInStream& file)
{
  uint8_t value = 0;
  if (!file.Reader().ReadU8(value)) [[unlikely]]
    MidiThrowNotRead();
  ++file.m_byteCount;
  return value;
}
/// Reads exactly n bytes; CmmioError_NotRead when fewer are left (nothing is
/// consumed then).
size_t MidiReadBytes(MidiInStream& file, void* buffer, size_t n);
/// A view of the next n bytes, which are consumed; CmmioError_NotRead when
/// fewer are left (nothing is consumed then).
std::span<const uint8_t> MidiReadView(MidiInStream& file, size_t n);
int MidiWriteByte(MidiOutStream& file, uint8_t value);
size_t MidiWriteBytes(MidiOutStream& file, const void* buffer, size_t n);
uint16_t MidiReadWordBE(MidiInStream& file);
int MidiWriteWordBE(MidiOutStream& file, uint16_t value);

/// The pending data byte when there is one (taking it), else the next byte.
inline uint8_t MidiTakePendingOrRead(MidiInStream& file)
{
  if (!file.m_hasPending)
    return MidiReadByte(file);
  file.m_hasPending = false;
  return file.m_pendingByte;
}

/// The next status byte. A data byte is kept as the pending byte and the
/// running status returned instead (CmmioError_BadStat when there is none).
/// Only channel statuses (0x80..0xEF) become the running status: system
/// exclusive and meta events leave it as it was.
inline uint8_t MidiReadStatus(MidiInStream& file)
{
  if (file.m_hasPending) [[unlikely]]
    MidiThrowBadData();
  const uint8_t byte = MidiReadByte(file);
  if (byte & 0x80) {
    if (byte < 0xF0)
      file.m_runningStatus = byte;
    return byte;
  }
  if (!(file.m_runningStatus & 0x80)) [[unlikely]]
    MidiThrowBadStat();
  file.m_pendingByte = byte;
  file.m_hasPending = true;
  return file.m_runningStatus;
}
/// The pending data byte when there is one, else the next byte;
/// CmmioError_BadData when bit 7 is set.
inline uint8_t MidiReadDataByte(MidiInStream& file)
{
  const uint8_t byte = MidiTakePendingOrRead(file);
  if (byte & 0x80) [[unlikely]]
    MidiThrowBadData();
  return byte;
}
/// A variable-length number of at most four bytes (CmmioError_BadData for a
/// fifth); the first byte may be the pending data byte.
uint32_t MidiReadVarLen(MidiInStream& file);
/// A length that must fit in the bytes left (CmmioError_BadData otherwise).
uint32_t MidiReadLength(MidiInStream& file);
/// Writes value (at most kMidiMaxVarLen, larger values are cut to it) as a
/// variable-length number; 1.
int MidiWriteVarLen(MidiOutStream& file, uint32_t value);
/// Writes an event's delta time. A delta beyond the largest variable-length
/// number is split: each full step goes before an empty text event (the
/// filler), so later events keep their times; running status starts again
/// after one.
void MidiWriteDelta(MidiOutStream& file, uint32_t delta, uint8_t& runningStatus);
/// The filler: an empty text meta event, always at the longest delta. A
/// reader counts its time and leaves the event out, so a gap of any length
/// survives a save and load exactly.
inline constexpr uint8_t kMidiDeltaFiller[3] = {0xFF, 0x01, 0x00};
