// Channel-message events: the channel-event level (a channel entry 0..15
// naming one of the owning track's channel entries, and up to two data
// bytes) with the poly pressure, controller, program, channel pressure and
// pitch wheel classes, and the plain system event.
//
// The status field holds the status with the channel nibble cleared; on
// output the track's channel key (port << 4 | channel) for the entry gives
// the real channel and port. Writing uses running status: the status byte is
// skipped when it equals the running status.
#pragma once

#include "midi/midi_item.h"

class CMidiChannelEvent : public CMidiEvent {
 public:
  using CMidiEvent::CMidiEvent;

  int GetChannel() const override { return m_byEntry; }
  uint16_t GetChannelKey() const override;
  void SetChannel(int entry) override;
  void AttachChannel(CMidiTrack* track) override;
  void DetachChannel(CMidiTrack* track) override;
  uint16_t LinkToTrack(CMidiTrack& track, bool laterSide, uint16_t anchor) override;
  uint32_t GetPlayMessage(int direction) const override;
  int SetFromMessage(uint32_t message) override;
  int Read(MidiInStream& file, uint8_t status, int32_t delta) override;
  int Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
            int part) const override;

  std::string GetChannelText() const override;
  std::string GetColumnTitle(int column) const override;
  int32_t GetColumnValue(int column) const override;
  bool CheckColumnText(int column, std::string_view text) const override;
  bool IsValidColumnValue(int column, int32_t value) const override;
  int SetColumnText(int column, std::string_view text) override;
  int SetColumnValue(int column, int32_t value) override;

  /// Channel events count as users of their channel entry; a note counts
  /// through its note-on only.
  virtual bool IsChannelUser() const { return true; }
  /// Number of data bytes in the file (0, 1 or 2).
  virtual int DataCount() const { return 0; }
  /// The channel message without data: port in bits 24.., status | channel.
  uint32_t ChannelMessage() const;
  /// The real channel written to files.
  uint8_t OutputChannel() const;
  /// Takes what a file gave: the status with its channel and the data bytes.
  void TakeFileValues(uint8_t status, uint8_t data1, uint8_t data2)
  {
    m_byEntry = status & 0x0F;
    m_byStatus = status & 0xF0;
    m_byData1 = data1;
    m_byData2 = data2;
  }

  uint8_t m_byEntry = 0;
  uint8_t m_byData1 = 0;
  uint8_t m_byData2 = 0;

 protected:
  /// Applies a changed data byte as an undoable edit; the hint or 0.
  int ChangeData(uint8_t& field, int32_t value);
};

class CMidiPolyPressureEvent : public MidiEventImpl<CMidiPolyPressureEvent, CMidiChannelEvent> {
 public:
  CMidiPolyPressureEvent()
  {
    m_byStatus = 0xA0;
    m_byData1 = 60;
  }
  int DataCount() const override { return 2; }
  int IsInTypeMask(uint32_t mask) const override { return (mask >> 6) & 1; }
  int GetKey() const override { return m_byData1; }
  std::string GetStatusText() const override;
  std::string GetP1Text() const override;
  std::string GetP2Text() const override;
  std::string GetColumnTitle(int column) const override;
  int32_t GetColumnValue(int column) const override;
  int SetColumnValue(int column, int32_t value) override;
};

class CMidiControllerEvent : public MidiEventImpl<CMidiControllerEvent, CMidiChannelEvent> {
 public:
  CMidiControllerEvent() { m_byStatus = 0xB0; }
  /// Channel entry, controller number and value.
  static CMidiControllerEvent Init(int entry, int controller, int value);
  int DataCount() const override { return 2; }
  int IsInTypeMask(uint32_t mask) const override { return (mask >> 2) & 1; }
  int IsController(int number) const override { return m_byData1 == number ? 1 : 0; }
  int Matches(const CMidiEvent& other) const override;
  std::string GetStatusText() const override;
  std::string GetP2Text() const override;
  int32_t GetColumnValue(int column) const override;
  int SetColumnValue(int column, int32_t value) override;
};

class CMidiProgramEvent : public MidiEventImpl<CMidiProgramEvent, CMidiChannelEvent> {
 public:
  CMidiProgramEvent() { m_byStatus = 0xC0; }
  int DataCount() const override { return 1; }
  int IsInTypeMask(uint32_t mask) const override { return (mask >> 5) & 1; }
  int IsProgramChange() const override { return 1; }
  int Matches(const CMidiEvent& other) const override;
  std::string GetStatusText() const override;
  std::string GetP2Text() const override;
  std::string GetColumnTitle(int column) const override;
  int32_t GetColumnValue(int column) const override;
  int SetColumnValue(int column, int32_t value) override;
};

class CMidiChannelPressureEvent : public MidiEventImpl<CMidiChannelPressureEvent, CMidiChannelEvent> {
 public:
  CMidiChannelPressureEvent() { m_byStatus = 0xD0; }
  int DataCount() const override { return 1; }
  int IsInTypeMask(uint32_t mask) const override { return (mask >> 7) & 1; }
  std::string GetStatusText() const override;
  std::string GetP2Text() const override;
  int32_t GetColumnValue(int column) const override;
  int SetColumnValue(int column, int32_t value) override;
};

class CMidiPitchWheelEvent : public MidiEventImpl<CMidiPitchWheelEvent, CMidiChannelEvent> {
 public:
  CMidiPitchWheelEvent() { m_byStatus = 0xE0; }
  int DataCount() const override { return 2; }
  int IsInTypeMask(uint32_t mask) const override { return (mask >> 8) & 1; }
  std::string GetStatusText() const override;
  std::string GetP2Text() const override;
  int32_t GetColumnValue(int column) const override;
  bool IsValidColumnValue(int column, int32_t value) const override;
  int SetColumnValue(int column, int32_t value) override;
};

/// A data-less system real-time or common message (0xF6, 0xF8..0xFE). These
/// are not legal in file track data: reading refuses them as corrupt and
/// writing skips them.
class CMidiSystemEvent : public MidiEventImpl<CMidiSystemEvent, CMidiChannelEvent> {
 public:
  CMidiSystemEvent() = default;
  uint32_t GetPlayMessage(int /*direction*/) const override { return 0; }
  int SetFromMessage(uint32_t /*message*/) override { return 0; }
  int Read(MidiInStream& file, uint8_t status, int32_t delta) override;
  int Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
            int part) const override;
  std::string GetStatusText() const override;
};

/// The event when its status (channel nibble cleared) is 0xB0 / 0xC0.
CMidiControllerEvent* AsControllerEvent(CMidiEvent* event);
CMidiProgramEvent* AsProgramEvent(CMidiEvent* event);
