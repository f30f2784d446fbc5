// CMidiEvent: the base of every timed event kept in a track.
//
// An event has a status byte, a time (relative to its owner chain, absolute
// when it has no owner), its track number and node index in that track's
// event list, its selection index, an owner and a link id. A track keeps its
// events latest first: the head of its list is the latest event (the end of
// track), and walking with the backward flag of CGlobalMemList::GetNext goes
// toward later events.
//
// File reading and writing (Standard MIDI File track data):
//   Read(in, status, delta)  - the track reader has read the delta time and
//     the status (maybe a running status); the event reads its own data and
//     returns 1, or 0 for corrupt data (any CmmioError is caught).
//   Write(out, runningStatus, lastTime, timeOffset, part) - writes the delta
//     time (absolute time - timeOffset - lastTime), the status (channel
//     events skip it when it equals runningStatus) and the data; updates
//     runningStatus and lastTime; 1, or 0 after a write error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "midi/event_pool.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_object.h"
#include "midi/midi_texts.h"

class CMidiTrack;
class MidiInStream;
class MidiOutStream;
class CMidiNoteEvent;

/// Where FindInTrack looks.
struct MidiSearch {
  CMidiTrack* track = nullptr;
  bool forward = true;
  bool exact = false;
  int32_t time = 0;
  uint16_t start = 0;  // 0 or 0xFFFF: the earliest (forward) or latest event
};

/// How AddToTrack places a copy.
struct MidiPlacement {
  CMidiTrack* track = nullptr;
  bool fromEarliest = false;
  bool replace = false;
  uint16_t start = 0;
  int32_t length = 0;  // new note length (0 = the document's grid step)
  bool select = false;
  bool notify = false;
};

/// Type bits of the play mask.
constexpr uint32_t kMidiAllEventsMask = 0x1FFFF;

class CMidiEvent : public CMidiItem {
 public:
  CMidiEvent() = default;
  explicit CMidiEvent(uint8_t status) : m_byStatus(status) {}
  CMidiEvent(const CMidiEvent&) = default;
  CMidiEvent& operator=(const CMidiEvent&) = default;
  ~CMidiEvent() override = default;

  // Events come from the event pools.
  static void* operator new(size_t size) { return MidiPoolAlloc(size); }
  static void operator delete(void* block, size_t size) noexcept { MidiPoolFree(block, size); }

  // CMidiObject
  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override;
  int CopyFrom(const CMidiObject& source) override;
  int GetTrackIndex() const override { return m_chTrack; }
  uint16_t GetIndex(int /*direction*/) const override { return m_wIndex; }
  uint16_t GetLaterIndex() const override;
  uint16_t GetEarlierIndex() const override;
  MidiTimeSpan GetTimeSpan() const override;
  int GetTrackNumber() const override { return m_chTrack; }
  uint32_t GetPlayMessage(int /*direction*/) const override { return m_byStatus; }
  int SetFromMessage(uint32_t message) override;
  int IsSelected() const override { return m_wSelIndex != 0; }
  void DropSelection() override;

  /// The event with a node index in a regular track of the current document.
  virtual CMidiEvent* GetEventAt(int track, uint16_t index) const;
  /// A typed deep copy.
  std::unique_ptr<CMidiEvent> CloneEvent() const;

  // Undo application (records of the undo list).
  virtual int UndoApplyModify(CMidiEvent& saved, bool wasSelected, uint16_t earlier);
  virtual int UndoApplyDelete(uint16_t index, bool wasSelected, uint16_t earlier);
  virtual int UndoApplyInsert();

  virtual int Select(bool on, bool notify, void* view);
  virtual void Detach();
  virtual void NotifyChange(int hint, void* view, int32_t value);
  /// Removes the event from its track (default: own track). 1 when the undo
  /// list took the event; otherwise it was freed (0). The caller must not use
  /// the event afterwards either way.
  virtual int RemoveFromTrack(CMidiTrack* track, bool notify, void* view);
  virtual int Read(MidiInStream& file, uint8_t status, int32_t delta);
  virtual int Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
                    int part) const;
  virtual int IsEndOfTrack() const { return 0; }
  /// Puts a clone into the track's list next to anchor; the clone's index.
  virtual uint16_t LinkToTrack(CMidiTrack& track, bool laterSide, uint16_t anchor);
  virtual void AttachChannel(CMidiTrack* /*track*/) {}
  virtual void DetachChannel(CMidiTrack* /*track*/) {}
  virtual uint16_t FindInTrack(const MidiSearch& search) const;
  virtual uint16_t AddToTrack(const MidiPlacement& placement);

  virtual int GetChannel() const { return 16; }
  virtual uint16_t GetChannelKey() const { return 4095; }
  virtual void SetChannel(int /*entry*/) {}
  virtual int GetKey() const { return 0; }
  virtual void SetKey(int /*key*/) {}
  virtual int GetVelocity() const { return 0; }
  virtual void SetVelocity(int /*value*/) {}
  virtual int GetBaseVelocity() const { return 0; }
  virtual void SetBaseVelocity(int /*value*/) {}
  virtual int32_t GetLength() const { return 0; }
  virtual int32_t GetTiedLength() const { return 0; }
  virtual void SetLength(int32_t /*length*/) {}
  virtual void SetNoteOn(bool /*on*/) {}
  virtual bool AllocData(int32_t /*length*/) { return false; }
  virtual int32_t GetHeapDataLength() const { return 0; }
  virtual const uint8_t* GetHeapData() const { return nullptr; }
  virtual void FreeData() {}
  virtual int GetMetaValues(int32_t* /*time*/, int32_t* /*tempo*/, int* /*numerator*/, int* /*power*/,
                            int* /*key*/, int* /*minor*/) const
  {
    return 0;
  }
  virtual int IsPlayable() const { return m_byStatus >= 0x80 ? 1 : 0; }
  virtual int IsNote() const { return 0; }
  virtual int IsNoteOn() const { return 0; }
  virtual int IsNoteOff() const { return 0; }
  virtual void SetTied(bool /*tied*/) {}
  virtual int IsTied() const { return 0; }
  virtual int IsTiedAgain() const { return 0; }
  virtual void SetBoosted(bool /*boosted*/) {}
  virtual int IsBoosted() const { return 0; }
  virtual int IsController(int /*number*/) const { return 0; }
  /// Bit 9 for classes without a bit of their own.
  virtual int IsInTypeMask(uint32_t mask) const { return (mask >> 9) & 1; }
  virtual int GetMetaKindCode() const { return 0; }
  virtual int IsSingletonMeta() const { return 0; }
  virtual int IsEndOfTrackMeta() const { return 0; }
  virtual int IsTempoOrTimeSignature() const { return 0; }
  virtual int IsMirrorNote() const { return 0; }
  virtual CMidiEvent* GetNoteOffPartner() const { return nullptr; }
  virtual CMidiEvent* GetNoteOnPartner() const { return nullptr; }
  virtual CMidiEvent* GetPartner() const { return nullptr; }
  virtual void SetPartner(CMidiEvent* /*partner*/) {}
  /// The same-kind test of the searches.
  virtual int Matches(const CMidiEvent& /*other*/) const { return 0; }

  // Column framework: 0 status, 1 channel, 2 time, 3 duration, 4 P1, 5 P2...
  virtual std::string GetStatusText() const;
  virtual std::string GetChannelText() const { return {}; }
  virtual std::string GetTimeText() const;
  virtual std::string GetDurationText() const { return {}; }
  virtual std::string GetP1Text() const { return {}; }
  virtual std::string GetP2Text() const { return {}; }
  virtual std::string GetColumnText(int column) const;
  virtual std::string GetColumnTitle(int column) const;
  virtual int32_t GetColumnValue(int column) const;
  virtual bool CheckColumnText(int column, std::string_view text) const;
  virtual bool IsValidColumnValue(int column, int32_t value) const;
  /// The hint of the change, 0 when nothing changed.
  virtual int SetColumnText(int column, std::string_view text);
  virtual int SetColumnValue(int column, int32_t value);
  virtual int GetLastColumn() const { return 5; }
  virtual int32_t GetFixedBaseTime() const { return kMidiNoValue; }

  virtual void SetOwner(CMidiEvent* owner, bool recordUndo, bool keepAbsolute);
  /// The event's absolute time (notes: the start of their tie chain).
  virtual int32_t GetAbsoluteTime() const { return EventTime(); }
  /// The absolute time of the event itself: the order of its track.
  int32_t EventTime() const { return GetAbsTime() + m_nTime; }
  virtual CMidiEvent* FindTiedNext(bool /*returnNoteOn*/, int /*key*/, int /*channel*/) const
  {
    return nullptr;
  }
  virtual CMidiEvent* FindTiedPrevious(bool /*returnNoteOn*/, int /*key*/, int /*channel*/) const
  {
    return nullptr;
  }
  virtual CMidiEvent* FindTied(int /*direction*/, int /*key*/, int /*channel*/) const { return nullptr; }
  /// The owning track: null for 127; extra track -k - 1 for a negative k.
  virtual CMidiTrack* GetTrack() const;
  /// Data bytes (system exclusive and meta), null when none.
  virtual const uint8_t* GetData() const { return nullptr; }
  virtual int32_t GetDataLength() const { return 0; }
  virtual int IsProgramChange() const { return 0; }

  // Direct operations.
  int32_t GetAbsTime() const;
  int16_t GetAbsTrackOffset() const;
  int16_t GetAbsLinkId() const { return static_cast<int16_t>(GetAbsTrackOffset() + m_nLinkId); }
  void CopyIdentityTo(CMidiEvent& other) const;
  void TakeIdentityFrom(const CMidiEvent& other);
  /// Takes every value of another event of the same class (a deep copy).
  void CopyValuesFrom(const CMidiEvent& other) { CopyFrom(other); }
  CMidiEvent* FindSameAtTime(const CMidiEvent& event, bool wantLast) const;
  bool Resort();
  /// Sets the event's own absolute time, not below 0; the song end grows
  /// when passed.
  void SetAbsoluteTime(int32_t time);

  // The pointer first and the small fields packed behind it: the base
  // takes 28 bytes, so a channel event fits 32 and a meta or SysEx event
  // 64 (a song holds millions of events).
  CMidiEvent* m_pOwner = nullptr;  // not owned
  int32_t m_nTime = 0;
  uint8_t m_byStatus = 0;
  int8_t m_chTrack = 127;
  uint16_t m_wIndex = 0;
  uint16_t m_wSelIndex = 0;
  int16_t m_nLinkId = 0;

 protected:
  /// The common part of Read: status check, running time, read count.
  int ReadCommon(MidiInStream& file, uint8_t status, int32_t delta);
  /// The common part of Write: delta time and status byte.
  void WriteCommon(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset) const;
  /// Records the hint, marks the document modified.
  void MarkModified() const { MidiCurrentDoc().SetModifiedFlag(); }
};

/// Clone and CopyFrom for a concrete event class.
template <typename T, typename Base>
class MidiEventImpl : public Base {
 public:
  using Base::Base;
  size_t GetSize() const override { return sizeof(T); }
  std::unique_ptr<CMidiObject> Clone() const override
  {
    return std::make_unique<T>(static_cast<const T&>(*this));
  }
  int CopyFrom(const CMidiObject& source) override
  {
    if (auto* typed = dynamic_cast<const T*>(&source); typed != nullptr && typed != this)
      static_cast<T&>(*this) = *typed;
    return 0;
  }
};
