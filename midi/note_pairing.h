// Pairs the note-ons and note-offs of one track as it is read from a file.
//
// A note-off ends the earliest note of its key and channel still sounding
// (first in, first out), so two overlapping notes of one key keep their own
// lengths. Only where the file never ends a note (more note-ons than
// note-offs on a key) is a note closed where its key is struck again: at the
// end of the track the notes left over are re-paired, closing the earliest
// ones at the next strike as far as every note-off still finds a note.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/midi_track.h"
#include "midi/note_events.h"

// One pairing serves every track of a file: its queues and logs keep their
// room from track to track.
class NotePairing {
 public:
  NotePairing();
  /// Links a note-on or note-off into the track, which then owns it. The
  /// node index; 0 when the list is full and kSkipped for a note-off with
  /// nothing sounding (left out): the caller keeps the note then.
  // Inlined into the reader, which pairs every note of a file here.
  [[gnu::always_inline]] uint16_t Link(CMidiTrack& track, CMidiNoteEvent* note)
  {
    const uint16_t key = uint16_t((note->m_byEntry & 0xF) * 128 + (note->m_byData1 & 0x7F));
    KeyQueue& queue = m_sounding[key];
    const bool on = (note->m_byFlags & CMidiNoteEvent::kOn) != 0;
    if (!on && queue.Size() == 0)
      return kSkipped;  // a note-off with no note sounding: only it is left out
    const uint16_t index = LinkLatest(track, *note, on ? note->m_byEntry : -1);
    if (!index)
      return 0;
    if (queue.Size() == 0)
      m_touched.push_back(key);
    m_log.push_back({key, on, note});
    if (on) {
      queue.notes.push_back(note);
    } else {
      CMidiNoteEvent* const sounding = queue.notes[queue.head++];
      sounding->m_pPartner = note;
      note->m_pPartner = sounding;
      if (queue.Size() == 0) {
        queue.notes.clear();
        queue.head = 0;
        if (m_touched.back() == key)
          m_touched.pop_back();
      }
    }
    return index;
  }
  /// Links an event read as the track's latest (the list then owns it):
  /// CMidiTrack::AddLatestRead without its out-of-line call. userEntry is
  /// the channel entry a note-on uses, -1 for none; 0 when the list is full.
  static uint16_t LinkLatest(CMidiTrack& track, CMidiEvent& event, int userEntry)
  {
    const uint16_t index = track.Events().AddHead(&event);
    if (index) {
      event.m_wIndex = index;
      event.m_chTrack = track.m_chNumber;
      track.AddEntryUser(userEntry);
    }
    return index;
  }
  /// Closes, at their next strike, the notes the file never ended. False
  /// when the track's list ran out of room for the note-offs added.
  bool Finish(CMidiTrack& track);

  static constexpr uint16_t kSkipped = 0xFFFF;

 private:
  struct KeyQueue {
    std::vector<CMidiNoteEvent*> notes;
    size_t head = 0;
    size_t Size() const { return notes.size() - head; }
  };
  struct Logged {
    uint16_t key;  // channel * 128 + key
    bool on;
    CMidiNoteEvent* note;
  };
  bool Resolve(CMidiTrack& track, const std::vector<Logged>& events, size_t leftOver);

  std::array<KeyQueue, 16 * 128> m_sounding;
  std::vector<uint16_t> m_touched;
  std::vector<Logged> m_log;
  // Scratch of Finish and Resolve.
  std::array<int16_t, 16 * 128> m_bucketOf;
  std::vector<std::vector<Logged>> m_buckets;
  std::vector<size_t> m_allowance, m_before;
  std::vector<CMidiNoteEvent*> m_queue;
};
