// Standard MIDI Files for conversion tests, written from note lists: one
// track per list, 96 ticks a quarter unless asked, with optional time and
// key signature changes in the first track.
#pragma once

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "tests/midi/smf_builder.h"

namespace kvtest {

struct SongNote {
  int32_t start;
  int32_t length;
  int key;
  int channel = 0;
};
struct SongMeta {
  int32_t tick;
  std::vector<uint8_t> bytes;  // FF type length data...
};
inline SongMeta TimeSignatureAt(int32_t tick, int numerator, int power)
{
  return {tick, {0xFF, 0x58, 0x04, uint8_t(numerator), uint8_t(power), 24, 8}};
}
inline SongMeta KeySignatureAt(int32_t tick, int sharps)
{
  return {tick, {0xFF, 0x59, 0x02, uint8_t(int8_t(sharps)), 0}};
}

inline std::vector<uint8_t> TrackBytes(const std::vector<SongNote>& notes, const std::vector<SongMeta>& metas = {})
{
  // (time, order, bytes): note-offs before metas before note-ons at one time.
  std::vector<std::tuple<int32_t, int, std::vector<uint8_t>>> events;
  for (const SongMeta& m : metas) events.emplace_back(m.tick, 1, m.bytes);
  for (const SongNote& n : notes) {
    events.emplace_back(n.start, 2, std::vector<uint8_t>{uint8_t(0x90 | n.channel), uint8_t(n.key), 80});
    events.emplace_back(n.start + n.length, 0, std::vector<uint8_t>{uint8_t(0x80 | n.channel), uint8_t(n.key), 0});
  }
  std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) {
    return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) < std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
  });
  std::vector<uint8_t> out;
  auto varLen = [&](uint32_t v) {
    uint8_t b[4];
    int n = 0;
    b[n++] = v & 0x7F;
    while ((v >>= 7) != 0) b[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n > 0) out.push_back(b[--n]);
  };
  int32_t last = 0;
  for (auto& [time, order, bytes] : events) {
    varLen(uint32_t(time - last));
    last = time;
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
  return out;
}

/// A format-1 file: a tempo track with the metas, then one track per list.
inline SmfBytes SongFile(const std::vector<std::vector<SongNote>>& tracks, const std::vector<SongMeta>& metas = {},
                         uint16_t division = 96)
{
  SmfBuilder b;
  b.Header(1, uint16_t(tracks.size() + 1), division);
  b.Track(TrackBytes({}, metas));
  for (const auto& notes : tracks) b.Track(TrackBytes(notes));
  return b.Bytes();
}

}  // namespace kvtest
