// The Standard MIDI Files of the MIDI file benchmarks, built in memory from
// tracks of the same shape, so that MB/s should not depend on the size. Two
// shapes: dense notes, and a mix of every kind of event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvbench {

enum MidiFileShape : int {
  kMidiNotes = 0,  // notes under running status (note-on with velocity 0
                   // ends a note), a controller every 16 events
  kMidiMixed = 1,  // notes, controllers, pitch bends, text and tempo meta
                   // events and SysEx, running status wherever the status
                   // repeats
};

// The data of one track of about 5 bytes per event, its end included. A
// status byte is written only when it differs from the last channel status;
// SysEx and meta events cancel running status.
inline std::vector<uint8_t> MidiTrackData(int events, int channel, MidiFileShape shape)
{
  std::vector<uint8_t> data;
  data.reserve(size_t(events) * 8 + 16);
  uint8_t running = 0;
  auto status = [&](uint8_t value) {
    if (value != running)
      data.push_back(value);
    running = value;
  };
  for (int i = 0; i < events; ++i) {
    data.push_back(uint8_t(i % 7));  // delta
    const int slot = i % 16;
    if (shape == kMidiMixed && slot == 15) {
      data.push_back(0xF0);
      data.push_back(20);
      for (int b = 0; b < 19; ++b) data.push_back(uint8_t(b));
      data.push_back(0xF7);
      running = 0;
    } else if (shape == kMidiMixed && slot == 11) {
      const uint8_t text[] = {0xFF, 0x01, 0x04, 'c', 'u', 'e', '!'};
      data.insert(data.end(), text, text + sizeof text);
      running = 0;
    } else if (shape == kMidiMixed && slot == 3) {
      const uint8_t tempo[] = {0xFF, 0x51, 0x03, 0x07, 0xA1, uint8_t(i & 0x7F)};
      data.insert(data.end(), tempo, tempo + sizeof tempo);
      running = 0;
    } else if (shape == kMidiMixed && (slot == 5 || slot == 6)) {
      status(uint8_t(0xE0 | channel));
      data.push_back(uint8_t(i & 0x7F));
      data.push_back(0x40);
    } else if (slot == 7) {
      status(uint8_t(0xB0 | channel));
      data.push_back(7);
      data.push_back(uint8_t(i & 0x7F));
    } else {
      status(uint8_t(0x90 | channel));
      data.push_back(uint8_t(36 + (i / 2) % 48));
      data.push_back((i & 1) == 0 ? 0x40 : 0x00);
    }
  }
  const uint8_t end[4] = {0x00, 0xFF, 0x2F, 0x00};
  data.insert(data.end(), end, end + 4);
  return data;
}

// Appends an MTrk chunk holding data.
inline void AppendMidiTrackChunk(std::vector<uint8_t>& out, const std::vector<uint8_t>& data)
{
  const char tag[4] = {'M', 'T', 'r', 'k'};
  out.insert(out.end(), tag, tag + 4);
  const uint32_t size = uint32_t(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(size >> shift));
  out.insert(out.end(), data.begin(), data.end());
}

// A format 1 file of 480 ticks a quarter: tracks of 50,000 events on
// channels 1-16 in turn until it holds the megabytes (at most 127 tracks).
inline std::vector<uint8_t> BuildMidiFile(size_t megabytes, MidiFileShape shape)
{
  constexpr int kEventsPerTrack = 50000;
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0x01, 0xE0};
  int tracks = 0;
  while (out.size() < megabytes * 1024 * 1024 && tracks < 127) {
    AppendMidiTrackChunk(out, MidiTrackData(kEventsPerTrack, tracks % 16, shape));
    ++tracks;
  }
  out[10] = uint8_t(tracks >> 8);
  out[11] = uint8_t(tracks);
  return out;
}

}  // namespace kvbench
