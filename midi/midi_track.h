// CMidiTrack, the part the event classes use: the event list (latest event
// at the head), the track number and the 16 channel entries with their use
// counts.
//
// TODO: names, instruments and the other track operations live in
// midi/track_ops.h; FixNoteOverlaps here does nothing yet (the song's
// track_ops::FixNoteOverlaps is the working one).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "midi/global_mem_list.h"
#include "midi/midi_object.h"

class CMidiEvent;

class CMidiTrack : public CMidiItem {
 public:
  explicit CMidiTrack(int number = 0);
  CMidiTrack(const CMidiTrack&) = delete;
  CMidiTrack& operator=(const CMidiTrack&) = delete;
  /// Frees every event of the list.
  ~CMidiTrack() override;

  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override { return nullptr; }
  int CopyFrom(const CMidiObject& /*source*/) override { return 0; }

  int GetNumber() const { return m_chNumber; }
  /// The event with a node index, null when there is none.
  CMidiEvent* GetEvent(uint16_t index) const;
  CMidiEvent* GetLatest() const;
  CMidiEvent* GetEarliest() const;
  CGlobalMemList& Events() { return m_events; }
  const CGlobalMemList& Events() const { return m_events; }
  /// Number of events in the list.
  uint16_t GetEventCount() const { return m_events.NodeCount(); }

  /// The channel key (port << 4 | channel) of a channel entry 0..15.
  uint16_t GetChannelKey(int entry) const;
  void SetChannelKey(int entry, uint16_t key);
  void AddEntryUser(int entry);
  void RemoveEntryUser(int entry);
  int GetEntryUsers(int entry) const;
  /// The key-name set of a channel entry (drum names on channel 10).
  int GetNameSet(int entry) const;

  /// Puts an event back in time order after its time changed: a negative
  /// time becomes 0, an end-of-track event before it is dragged to its time
  /// (and made the latest event), and the move is recorded for undo. 1 when
  /// it moved, 0 when it was in place or is not in this track.
  int Reposition(CMidiEvent& event);
  /// TODO: resolves note overlaps from a note-on; 0 (no change) for now.
  int FixNoteOverlaps(CMidiEvent& /*noteOn*/) { return 0; }

  int8_t m_chNumber = 0;

 private:
  CGlobalMemList m_events;
  std::array<uint16_t, 16> m_channelKeys{};
  std::array<int, 16> m_entryUsers{};
};
