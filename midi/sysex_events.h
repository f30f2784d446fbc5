// System-exclusive events and the system-common classes.
//
// A system-exclusive event keeps status 0xF0 (a complete message) or 0xF7
// (an escape or continuation packet), a length and its data bytes: up to 4
// inline, longer ones in a block of their own (AllocData always uses a
// block). Reading bounds the length by the bytes left in the track.
//
// Quarter frame (0xF1), song position (0xF2) and song select (0xF3) are
// messages of the wire only: in file track data their status bytes are
// corrupt data, so reading refuses them and writing skips them.
#pragma once

#include <vector>

#include "midi/midi_item.h"

/// Small data blocks come from the event pools: a file holds as many meta
/// and SysEx events as it likes, each with a block of its own.
template <typename T>
struct MidiPoolAllocator {
  using value_type = T;
  MidiPoolAllocator() = default;
  template <typename U>
  MidiPoolAllocator(const MidiPoolAllocator<U>&) noexcept
  {
  }
  T* allocate(size_t n) { return static_cast<T*>(MidiPoolAlloc(n * sizeof(T))); }
  void deallocate(T* block, size_t n) noexcept { MidiPoolFree(block, n * sizeof(T)); }
  friend bool operator==(const MidiPoolAllocator&, const MidiPoolAllocator&) { return true; }
};

/// The data bytes of a system-exclusive or meta event. Copies are deep.
struct MidiEventData {
  std::vector<uint8_t, MidiPoolAllocator<uint8_t>> bytes;
  bool onHeap = false;  // longer than 4 bytes, or made by AllocData

  int32_t Length() const { return static_cast<int32_t>(bytes.size()); }
  /// Replaces the data; more than 4 bytes go to the heap.
  void Assign(const uint8_t* data, size_t length);
  bool Alloc(int32_t length);
  void Free()
  {
    bytes.clear();
    onHeap = false;
  }
  const uint8_t* Get() const { return bytes.empty() ? nullptr : bytes.data(); }
};

class CMidiSysExEvent : public MidiEventImpl<CMidiSysExEvent, CMidiEvent> {
 public:
  CMidiSysExEvent() { m_byStatus = 0xF0; }

  int IsInTypeMask(uint32_t mask) const override { return (mask >> 4) & 1; }
  uint32_t GetPlayMessage(int /*direction*/) const override { return 0; }
  int SetFromMessage(uint32_t /*message*/) override { return 0; }
  int Read(MidiInStream& file, uint8_t status, int32_t delta) override;
  int Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
            int part) const override;
  std::string GetStatusText() const override;

  bool AllocData(int32_t length) override { return m_data.Alloc(length); }
  int32_t GetHeapDataLength() const override { return m_data.onHeap ? m_data.Length() : 0; }
  const uint8_t* GetHeapData() const override { return m_data.onHeap ? m_data.Get() : nullptr; }
  void FreeData() override { m_data.Free(); }
  const uint8_t* GetData() const override { return m_data.Get(); }
  int32_t GetDataLength() const override { return m_data.Length(); }
  void SetData(const uint8_t* data, size_t length) { m_data.Assign(data, length); }

  MidiEventData m_data;
};

class CMidiQuarterFrameEvent : public MidiEventImpl<CMidiQuarterFrameEvent, CMidiEvent> {
 public:
  CMidiQuarterFrameEvent() { m_byStatus = 0xF1; }
  uint32_t GetPlayMessage(int /*direction*/) const override { return 0; }
  int SetFromMessage(uint32_t /*message*/) override { return 0; }
  int Read(MidiInStream& /*file*/, uint8_t /*status*/, int32_t /*delta*/) override { return 0; }
  int Write(MidiOutStream& /*file*/, uint8_t& /*runningStatus*/, int32_t& /*lastTime*/,
            int32_t /*timeOffset*/, int /*part*/) const override
  {
    return 1;
  }
  std::string GetStatusText() const override;
  std::string GetP1Text() const override;
  std::string GetP2Text() const override;

  uint8_t m_byType = 0;
  uint8_t m_byValue = 0;
};

class CMidiSongPositionEvent : public MidiEventImpl<CMidiSongPositionEvent, CMidiEvent> {
 public:
  CMidiSongPositionEvent() { m_byStatus = 0xF2; }
  uint32_t GetPlayMessage(int /*direction*/) const override { return 0; }
  int SetFromMessage(uint32_t /*message*/) override { return 0; }
  int Read(MidiInStream& /*file*/, uint8_t /*status*/, int32_t /*delta*/) override { return 0; }
  int Write(MidiOutStream& /*file*/, uint8_t& /*runningStatus*/, int32_t& /*lastTime*/,
            int32_t /*timeOffset*/, int /*part*/) const override
  {
    return 1;
  }
  std::string GetStatusText() const override;

  uint8_t m_byLow = 0;
  uint8_t m_byHigh = 0;
};

class CMidiSongSelectEvent : public MidiEventImpl<CMidiSongSelectEvent, CMidiEvent> {
 public:
  CMidiSongSelectEvent() { m_byStatus = 0xF3; }
  uint32_t GetPlayMessage(int /*direction*/) const override { return 0; }
  int SetFromMessage(uint32_t /*message*/) override { return 0; }
  int Read(MidiInStream& /*file*/, uint8_t /*status*/, int32_t /*delta*/) override { return 0; }
  int Write(MidiOutStream& /*file*/, uint8_t& /*runningStatus*/, int32_t& /*lastTime*/,
            int32_t /*timeOffset*/, int /*part*/) const override
  {
    return 1;
  }
  std::string GetStatusText() const override;

  uint8_t m_bySong = 0;
};
