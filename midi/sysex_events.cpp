/*
 * Holds the data bytes of system-exclusive and meta events, and reads, writes and names the system
 * events. Up to 24 bytes sit inside the object and longer data in a pool block; the length alone
 * tells which, so length and block pointer must change together. New data that cannot be copied
 * straight in go through Reserve, which drops the old. Read and Write turn stream exceptions into
 * a result of 0.
 */
#include "midi/sysex_events.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "midi/midi_stream.h"

MidiEventData& MidiEventData::operator=(const MidiEventData& other)
{
  if (this != &other)
    CopyFrom(other);
  return *this;
}

MidiEventData& MidiEventData::operator=(MidiEventData&& other) noexcept
{
  if (this != &other) {
    Release();
    TakeFrom(other);
  }
  return *this;
}

uint8_t* MidiEventData::Reserve(size_t length)
{
  // Allocated before the release, so the old data survive if this throws.
  uint8_t* block = length > kInline ? static_cast<uint8_t*>(MidiPoolAlloc(length)) : nullptr;
  Release();
  m_length = static_cast<uint32_t>(length);
  if (block)
    m_block = block;
  return Bytes();
}

void MidiEventData::Release() noexcept
{
  // The pool needs the block's length, so m_length is cleared only afterwards.
  if (InBlock())
    MidiPoolFree(m_block, m_length);
  m_length = 0;
}

void MidiEventData::CopyFrom(const MidiEventData& other)
{
  Assign(other.Get(), other.m_length);
  // Assign judges by length alone, but two bytes made by Alloc count as heap data too.
  onHeap = other.onHeap;
}

// Releases nothing of its own, so the target must be new or already released. Zeroing the other's
// length keeps it from freeing the block it gave up.
void MidiEventData::TakeFrom(MidiEventData& other) noexcept
{
  std::memcpy(m_inline, other.m_inline, kInline);  // the block's address or the bytes
  m_length = other.m_length;
  onHeap = other.onHeap;
  other.m_length = 0;
  other.onHeap = false;
}

void MidiEventData::AssignSlow(const uint8_t* data, size_t length)
{
  if (data == nullptr)
    length = 0;
  // Without the copy, Reserve would release the block still being read.
  if (length != 0 && data >= Bytes() && data < Bytes() + m_length) {
    MidiEventData copy;  // the data are part of this one's own
    copy.Assign(data, length);
    *this = std::move(copy);
  } else {
    uint8_t* bytes = Reserve(length);
    if (length != 0)
      std::memcpy(bytes, data, length);
  }
  onHeap = length > 4;
}

// A negative length leaves the old data alone; a failed allocation clears them.
bool MidiEventData::Alloc(int32_t length)
{
  if (length < 0)
    return false;
  try {
    uint8_t* bytes = Reserve(static_cast<size_t>(length));
    if (length != 0)
      std::memset(bytes, 0, static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    Free();
    return false;
  }
  onHeap = true;
  return true;
}

int CMidiSysExEvent::Read(MidiInStream& file, uint8_t status, int32_t delta)
{
  if (status != 0xF0 && status != 0xF7)
    return 0;
  try {
    if (!ReadCommon(file, status, delta))
      return 0;
    const uint32_t length = MidiReadLength(file);
    const std::span<const uint8_t> bytes = MidiReadView(file, length);
    m_data.Assign(bytes.data(), bytes.size());
    return 1;
  } catch (const CMidiObject::CmmioError&) {
    m_data.Free();
    return 0;
  }
}

int CMidiSysExEvent::Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
                           int /*part*/) const
{
  try {
    WriteCommon(file, runningStatus, lastTime, timeOffset);
    MidiWriteVarLen(file, static_cast<uint32_t>(m_data.Length()));
    MidiWriteBytes(file, m_data.Get(), size_t(m_data.Length()));
    return 1;
  } catch (const CMidiObject::CmmioError&) {
    return 0;
  }
}

std::string CMidiSysExEvent::GetStatusText() const
{
  return MidiLoadString(20491);
}
std::string CMidiQuarterFrameEvent::GetStatusText() const
{
  return MidiLoadString(20493);
}

std::string CMidiQuarterFrameEvent::GetP1Text() const
{
  // A byte has at most three digits, so the text is padded to four characters: 5 becomes three
  // blanks and a 5.
  char text[16];
  std::snprintf(text, sizeof text, "%4u", unsigned(m_byType));
  return text;
}

std::string CMidiQuarterFrameEvent::GetP2Text() const
{
  char text[16];
  std::snprintf(text, sizeof text, "%4u", unsigned(m_byValue));
  return text;
}

std::string CMidiSongPositionEvent::GetStatusText() const
{
  return MidiLoadString(20494);
}
std::string CMidiSongSelectEvent::GetStatusText() const
{
  return MidiLoadString(20495);
}
