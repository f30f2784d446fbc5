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

class CMidiEvent;
class CMidiNoteEvent;
class CMidiTrack;

// One pairing serves every track of a file: its queues and logs keep their
// room from track to track.
class NotePairing {
 public:
  NotePairing();
  /// Links a note-on or note-off (taking it) into the track. The node index,
  /// 0 when the list is full; kSkipped for a note-off with nothing sounding
  /// (left out, the event is freed).
  uint16_t Link(CMidiTrack& track, std::unique_ptr<CMidiEvent>& event);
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
