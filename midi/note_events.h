// CMidiNoteEvent: note-on (0x90) and note-off (0x80) halves linked to each
// other as partners. Notes split across barlines or ties are chains of pairs
// joined by the tied flag: the off half of one piece and the on half of the
// next lie at the same time, are both tied, are neither played nor written,
// so the chain sounds and is saved as one note.
//
// Key and velocity are the two data bytes of the channel-event level. Tie
// walks are bounded by the track's event count, so a corrupt chain cannot
// loop.
#pragma once

#include "midi/channel_events.h"

class CMidiNoteEvent : public MidiEventImpl<CMidiNoteEvent, CMidiChannelEvent> {
 public:
  enum Flags : uint8_t { kOn = 1, kTied = 2, kBoosted = 4, kFixedVelocity = 8 };

  CMidiNoteEvent()
  {
    m_byStatus = 0x90;
    m_byData1 = 60;
    m_byData2 = 120;
  }
  /// A note as a file gives it (see TakeFileValues) at an absolute time:
  /// each field is written once, which counts when a file holds millions.
  CMidiNoteEvent(uint8_t status, uint8_t key, uint8_t velocity, int32_t time)
  {
    TakeFileValues(status, key, velocity);
    m_nTime = time;
  }
  /// A note-on (on set, status 0x90) or note-off (status 0x80), key 60,
  /// velocity 120.
  static CMidiNoteEvent Init(bool on);

  bool IsChannelUser() const override { return IsNoteOn() != 0; }
  int DataCount() const override { return 2; }
  int IsInTypeMask(uint32_t mask) const override { return IsNoteOn() ? mask & 1 : (mask >> 1) & 1; }
  int IsNote() const override { return 1; }
  int IsNoteOn() const override { return m_byFlags & kOn ? 1 : 0; }
  int IsNoteOff() const override { return m_byFlags & kOn ? 0 : 1; }
  void SetNoteOn(bool on) override;
  int GetKey() const override { return m_byData1; }
  void SetKey(int key) override { m_byData1 = static_cast<uint8_t>(key & 0x7F); }
  int GetVelocity() const override { return m_byData2; }
  /// Boosted: 127 from 103 up, else value * 1236 / 1000; fixed: 110.
  void SetVelocity(int value) override;
  int GetBaseVelocity() const override { return m_byBaseVelocity; }
  void SetBaseVelocity(int value) override { m_byBaseVelocity = static_cast<uint8_t>(value); }
  void SetTied(bool tied) override { SetFlag(kTied, tied); }
  int IsTied() const override { return m_byFlags & kTied ? 1 : 0; }
  int IsTiedAgain() const override { return IsTied(); }
  void SetBoosted(bool boosted) override { SetFlag(kBoosted, boosted); }
  int IsBoosted() const override { return m_byFlags & kBoosted ? 1 : 0; }
  virtual void SetFixedVelocity(bool fixed) { SetFlag(kFixedVelocity, fixed); }
  virtual int IsFixedVelocity() const { return m_byFlags & kFixedVelocity ? 1 : 0; }
  CMidiEvent* GetPartner() const override { return m_pPartner; }
  void SetPartner(CMidiEvent* partner) override;
  CMidiEvent* GetNoteOffPartner() const override { return IsNoteOn() ? m_pPartner : nullptr; }
  CMidiEvent* GetNoteOnPartner() const override { return IsNoteOn() ? nullptr : m_pPartner; }
  int IsPlayable() const override { return IsTied() ? 0 : 1; }
  uint16_t GetIndex(int direction) const override;
  uint32_t GetPlayMessage(int direction) const override;
  int SetFromMessage(uint32_t message) override;

  /// |partner time - own time|; kMidiNoValue without a partner.
  int32_t GetLength() const override;
  /// From the start of the tie chain to its last note-off.
  int32_t GetTiedLength() const override;
  /// Moves the partner to own time + length (on) or - length (off).
  void SetLength(int32_t length) override;
  /// The start of the tie chain.
  int32_t GetAbsoluteTime() const override;
  CMidiEvent* FindTiedNext(bool returnNoteOn, int key, int channel) const override;
  CMidiEvent* FindTiedPrevious(bool returnNoteOn, int key, int channel) const override;
  CMidiEvent* FindTied(int direction, int key, int channel) const override;
  /// Called on a chain's first note-on: removes the tied halves and pairs it
  /// with the chain's last note-off, which is returned (0 without partner).
  CMidiNoteEvent* Untie();

  int Read(MidiInStream& file, uint8_t status, int32_t delta) override;
  /// Takes a note read from a file; a note-on with velocity 0 is an off half.
  void TakeFileValues(uint8_t status, uint8_t key, uint8_t velocity)
  {
    CMidiChannelEvent::TakeFileValues(status, key, velocity);
    SetFlag(kOn, m_byStatus == 0x90 && velocity != 0);
  }
  /// A tied half writes nothing and gives 0.
  int Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
            int part) const override;
  /// Links a copy; an off half pairs with the latest earlier unpaired on half
  /// of its key and entry (see the class notes in the .cpp for overlaps).
  uint16_t LinkToTrack(CMidiTrack& track, bool laterSide, uint16_t anchor) override;
  uint16_t AddToTrack(const MidiPlacement& placement) override;
  int RemoveFromTrack(CMidiTrack* track, bool notify, void* view) override;
  int Select(bool on, bool notify, void* view) override;
  void Detach() override;
  void SetOwner(CMidiEvent* owner, bool recordUndo, bool keepAbsolute) override;

  std::string GetStatusText() const override;
  std::string GetDurationText() const override;
  std::string GetP1Text() const override;
  std::string GetP2Text() const override;
  std::string GetColumnTitle(int column) const override;
  int32_t GetColumnValue(int column) const override;
  bool IsValidColumnValue(int column, int32_t value) const override;
  bool CheckColumnText(int column, std::string_view text) const override;
  int SetColumnText(int column, std::string_view text) override;
  int SetColumnValue(int column, int32_t value) override;

  uint8_t m_byBaseVelocity = 120;
  uint8_t m_byFlags = 0;
  CMidiNoteEvent* m_pPartner = nullptr;  // not owned

 private:
  // The tied note-on at this note-off's time (forward) or the tied note-off
  // at this note-on's time (backward) on key and channel (0 and >15: this
  // note's own).
  CMidiNoteEvent* FindTiedPieceAtOwnTime(bool forward, int key, int channel) const;
  void SetFlag(uint8_t flag, bool on) { m_byFlags = on ? (m_byFlags | flag) : (m_byFlags & ~flag); }
  /// Time of this half itself (not the chain start).
  int32_t OwnTime() const { return EventTime(); }
  int MaxSteps() const;
  /// The first-piece note-on of the chain, for edits.
  CMidiNoteEvent* UntieForEdit();
};

CMidiNoteEvent* AsNoteEvent(CMidiEvent* event);
