// System-exclusive events and the system-common classes.
//
// A system-exclusive event keeps status 0xF0 (a complete message) or 0xF7
// (an escape or continuation packet), a length and its data bytes (more
// than 4 bytes, or any made by AllocData, count as heap data). Reading
// bounds the length by the bytes left in the track.
//
// Quarter frame (0xF1), song position (0xF2) and song select (0xF3) are
// messages of the wire only: in file track data their status bytes are
// corrupt data, so reading refuses them and writing skips them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "midi/midi_item.h"

/// The data bytes of a system-exclusive or meta event. Copies are deep.
/// Short data sit in the event itself; longer data take a block from the
/// event pools (a file holds as many meta and SysEx events as it likes).
class MidiEventData {
 public:
  static constexpr size_t kInline = 24;

  MidiEventData() = default;
  MidiEventData(const MidiEventData& other) { CopyFrom(other); }
  MidiEventData(MidiEventData&& other) noexcept { TakeFrom(other); }
  MidiEventData& operator=(const MidiEventData& other);
  MidiEventData& operator=(MidiEventData&& other) noexcept;
  ~MidiEventData() { Release(); }

  int32_t Length() const { return static_cast<int32_t>(m_length); }
  /// Replaces the data; more than 4 bytes count as heap data.
  void Assign(const uint8_t* data, size_t length)
  {
    if (data != nullptr && length <= kInline && !InBlock()) {
      std::memmove(m_inline, data, length);  // short data, the common case
      m_length = static_cast<uint32_t>(length);
      onHeap = length > 4;
    } else {
      AssignSlow(data, length);
    }
  }
  /// Assign for data with `readable` bytes from data on: short data are
  /// copied at a fixed size when that many bytes are there.
  void AssignFrom(const uint8_t* data, size_t length, size_t readable)
  {
    if (length <= kInline && readable >= kInline && !InBlock()) {
      std::memcpy(m_inline, data, kInline);
      m_length = static_cast<uint32_t>(length);
      onHeap = length > 4;
    } else {
      Assign(data, length);
    }
  }
  /// Zeroed data of the length given, counted as heap data.
  bool Alloc(int32_t length);
  void Free()
  {
    Release();
    onHeap = false;
  }
  const uint8_t* Get() const { return m_length == 0 ? nullptr : Bytes(); }
  uint8_t* Data() { return m_length == 0 ? nullptr : Bytes(); }
  std::span<const uint8_t> View() const { return {Bytes(), m_length}; }

 private:
  bool InBlock() const { return m_length > kInline; }
  const uint8_t* Bytes() const { return InBlock() ? m_block : m_inline; }
  uint8_t* Bytes() { return InBlock() ? m_block : m_inline; }
  /// Room for length bytes, the old data released; may throw bad_alloc.
  uint8_t* Reserve(size_t length);
  void Release() noexcept;
  void AssignSlow(const uint8_t* data, size_t length);
  void CopyFrom(const MidiEventData& other);
  void TakeFrom(MidiEventData& other) noexcept;

  union {
    uint8_t* m_block;
    uint8_t m_inline[kInline];
  };
  uint32_t m_length = 0;

 public:
  // After the length, where it takes no room of its own.
  bool onHeap = false;  // longer than 4 bytes, or made by AllocData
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
