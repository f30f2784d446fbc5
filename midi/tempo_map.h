// Tempo and meter arithmetic of a song: the file division turned into a time
// base and tick rate and back, the tick rate in force under a tempo, bar
// records, and the bar map built from the conductor's tempo, time- and
// key-signature changes.
//
// Units: time base = ticks per whole note (4 x the file's ticks per quarter);
// tick rate = ticks per second; tempo = microseconds per quarter note, and
// "per whole" values are 4 x that. Products are taken in 64 bits.
//
// Values from files are sanitised here, where they would divide: a tempo of 0
// is the default 500000, a time-signature numerator of 0 is 4 and a
// denominator power above 7 is 2 (a quarter).
#pragma once

#include <cstdint>
#include <span>

#include "midi/bar_map.h"

namespace tempo_map {

constexpr uint32_t kDefaultTimeBase = 384;
constexpr uint32_t kDefaultTickRate = 192;
constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter
constexpr uint32_t kMaxTempo = 0xFFFFFF;
constexpr uint16_t kMaxDivision = 0x7FFF;  // ticks per quarter

struct TimeState {
  bool smpte = false;
  uint32_t timeBase = kDefaultTimeBase;
  uint32_t tickRate = kDefaultTickRate;
  uint32_t framesPerSecond = 0;
};

// The time base and tick rate a file division stands for.
TimeState FromDivision(uint16_t division);
// The division written for a time state: with SMPTE the negated frames per
// second in the high byte and the ticks per frame in the low byte, else the
// time base / 4 (at most kMaxDivision).
uint16_t ToDivision(const TimeState& state);

uint32_t SanitizeTempo(uint32_t microsPerQuarter);
uint8_t SanitizeNumerator(uint8_t numerator);
uint8_t SanitizePower(uint8_t power);

// The tick rate that plays the time base at a tempo (metrical time), and the
// time base that a tick rate gives at a tempo (SMPTE time); both rounded.
uint32_t TickRateFor(uint32_t timeBase, uint32_t microsPerQuarter);
uint32_t TimeBaseFor(uint32_t tickRate, uint32_t microsPerQuarter);

// Bar length in ticks of numerator / 2^power at a time base, at least 1.
uint32_t BarLength(uint32_t ticksPerWhole, uint8_t numerator, uint8_t power);

// The meter and tempo in force from a tick on.
struct Meter {
  uint32_t microsPerWhole = 4 * kDefaultTempo;
  uint8_t numerator = 4;
  uint8_t power = 2;
  int8_t key = 0;
  bool minor = false;
};

// A bar record starting at `start` under a meter: length and tick rate from
// the time state (SMPTE keeps its tick rate; metrical time keeps its time
// base).
BAR_INFO MakeBarRecord(int32_t start, const Meter& meter, const TimeState& time);

// One conductor event: at `time`, the values it sets.
struct Change {
  enum Kind : uint8_t { kTempo, kTimeSignature, kKeySignature };
  int32_t time = 0;
  Kind kind = kTempo;
  uint32_t value = 0;  // tempo: microseconds per whole note
  uint8_t numerator = 4;
  uint8_t power = 2;
  int8_t key = 0;
  bool minor = false;
};

// Fills the map with bars from tick 0 up to one bar past the song end; a
// change inside a bar takes effect at the next barline. Changes must be in
// time order. Sets the bar-map end tick. Returns false when the map could not
// hold the bars (it then holds as many as fitted).
bool BuildBarMap(CBarMap& map, std::span<const Change> changes, int32_t songEnd, const TimeState& time);

// One barline of the score mirror, as its bar markers give it. Marks of one
// time are one barline; the n-th barline opens bar n.
struct RepeatMark {
  // Barline flags, in the bits of BAR_INFO::flags: kRepeatStart and kEnding
  // open the bar that follows, kRepeatEnd and kEndingEnd close the bar before.
  static constexpr uint8_t kOpening = BAR_INFO::kRepeatStart | BAR_INFO::kEnding;
  static constexpr uint8_t kClosing = BAR_INFO::kRepeatEnd | BAR_INFO::kEndingEnd;
  // Jump flags: 0x01..0x04 mark the bar (flags 0x10, 0x20, 0x40); 0x08 jumps
  // back one bar; 0x10..0x40 are the stop mask; 0x80 jumps to the beginning,
  // 0x100 to the bar with flag 0x20, 0x200 to the bar with flag 0x40.
  int32_t time = 0;
  uint8_t flags = 0;
  uint8_t repeatCount = 0;
  uint32_t endingMask = 0;
  uint16_t jumpFlags = 0;
};

// Stores the repeat, ending and jump data of the marks into the bars, bar 0
// first. A final barline is stored too, so that a closing repeat sign at the
// end of the song is kept. False when there were no bars.
bool ReadRepeatMarks(CBarMap& map, std::span<const RepeatMark> marks);

}  // namespace tempo_map
