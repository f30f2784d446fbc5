// Meta events (status 0xFF): names, texts and lyrics, end of track, tempo,
// SMPTE offset, time and key signatures and the rest.
//
// Data layouts: tempo 3 bytes of microseconds per quarter (big-endian);
// time signature numerator, denominator power, clocks per click, 32nds per
// quarter; key signature signed sharps/flats, minor flag; lyric verses
// separated by 0x19. Values read through GetMetaValues are sane even for
// corrupt data: tempo 0 gives 500000, a denominator power of 8 or more gives
// 2 and a numerator of 0 gives 4; the stored bytes are kept as read.
#pragma once

#include "midi/sysex_events.h"

enum MidiMetaType : uint8_t {
  kMetaSequenceNumber = 0x00,
  kMetaText = 0x01,
  kMetaCopyright = 0x02,
  kMetaTrackName = 0x03,
  kMetaInstrument = 0x04,
  kMetaLyric = 0x05,
  kMetaMarker = 0x06,
  kMetaCuePoint = 0x07,
  kMetaChannelPrefix = 0x20,
  kMetaEndOfTrack = 0x2F,
  kMetaTempo = 0x51,
  kMetaSmpteOffset = 0x54,
  kMetaTimeSignature = 0x58,
  kMetaKeySignature = 0x59,
  kMetaSequencerSpecific = 0x7F,
};

/// The verse separator of lyrics.
constexpr uint8_t kLyricVerseSeparator = 0x19;
/// The tempo used in place of a tempo of 0 (120 quarters per minute).
constexpr int32_t kMidiDefaultTempo = 500000;

class CMidiMetaEvent : public MidiEventImpl<CMidiMetaEvent, CMidiEvent> {
 public:
  CMidiMetaEvent() { m_byStatus = 0xFF; }
  /// Type, data length and data (copied).
  CMidiMetaEvent(uint8_t type, const uint8_t* data, size_t length);

  int IsInTypeMask(uint32_t mask) const override { return (mask >> 3) & 1; }
  int IsMetaType(int type) const override { return m_byType == type ? 1 : 0; }
  int IsEndOfTrack() const override { return m_byType == kMetaEndOfTrack ? 1 : 0; }
  int IsEndOfTrackMeta() const override { return IsEndOfTrack(); }
  int GetMetaKindCode() const override;
  int IsSingletonMeta() const override;
  int IsTempoOrTimeSignature() const override
  {
    return m_byType == kMetaTempo || m_byType == kMetaTimeSignature ? 1 : 0;
  }
  int IsPlayable() const override;
  int Matches(const CMidiEvent& other) const override;
  int GetMetaValues(int32_t* time, int32_t* tempo, int* numerator, int* power, int* key,
                    int* minor) const override;
  uint32_t GetPlayMessage(int direction) const override;
  int SetFromMessage(uint32_t /*message*/) override { return 0; }
  /// Offset and length of verse n (from 1); returns n when it exists, else
  /// the number of verses.
  int GetVerse(int verse, int32_t& offset, int32_t& length) const;

  int Read(MidiInStream& file, uint8_t status, int32_t delta) override;
  int Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
            int part) const override;

  bool AllocData(int32_t length) override { return m_data.Alloc(length); }
  int32_t GetHeapDataLength() const override { return m_data.onHeap ? m_data.Length() : 0; }
  const uint8_t* GetHeapData() const override { return m_data.onHeap ? m_data.Get() : nullptr; }
  void FreeData() override { m_data.Free(); }
  const uint8_t* GetData() const override { return m_data.Get(); }
  int32_t GetDataLength() const override { return m_data.Length(); }
  void SetData(const uint8_t* data, size_t length) { m_data.Assign(data, length); }

  std::string GetStatusText() const override;
  std::string GetP2Text() const override;
  std::string GetColumnText(int column) const override;
  int32_t GetColumnValue(int column) const override;
  bool IsValidColumnValue(int column, int32_t value) const override;
  int SetColumnText(int column, std::string_view text) override;
  int SetColumnValue(int column, int32_t value) override;
  int GetLastColumn() const override;

  /// Data byte i, 0 beyond the data.
  uint8_t Byte(int i) const { return i >= 0 && i < m_data.Length() ? m_data.Get()[i] : 0; }
  bool IsTextType() const { return m_byType >= 1 && m_byType <= 15; }
  /// Microseconds per quarter as GetMetaValues reports it divided by 4.
  int32_t QuarterTempo() const;

  uint8_t m_byType = 0;
  MidiEventData m_data;

 private:
  /// Opens an undoable change of the data (one undo group).
  void BeginDataChange();
  /// Closes it: modified flag and, for tempo and signatures, the bar map,
  /// hint 17 and the consoles.
  int EndDataChange();
};

CMidiMetaEvent* AsMetaEvent(CMidiEvent* event);
