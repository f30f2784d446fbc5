/*
 * Converts between file divisions, tick rates and tempos, and lays out a song's bars with their
 * repeats and jumps. FromDivision yields the time state the bar functions work from. BuildBarMap
 * fills the map with runs of equal bars, each run ending where a conductor change takes effect.
 * ReadRepeatMarks has to come after it, since it only marks bars that already exist.
 */
#include "midi/tempo_map.h"

#include <algorithm>

namespace tempo_map {

TimeState FromDivision(uint16_t division)
{
  TimeState state;
  // A set top bit means SMPTE, with the negated frame rate in the high byte: 0xE728 is 25 frames
  // of 40 ticks, or 1000 ticks per second.
  state.smpte = division & 0x8000;
  if (state.smpte) {
    state.timeBase = kDefaultTimeBase;
    int fps = -int(int8_t(division >> 8));
    state.framesPerSecond = fps > 0 ? uint32_t(fps) : 30;
    state.tickRate = state.framesPerSecond * (division & 0xFF);
    if (state.tickRate == 0)
      state.tickRate = kDefaultTickRate;
  } else {
    state.timeBase = division ? 4u * division : kDefaultTimeBase;
    // The division says nothing about tempo, so the default rate stands until a tempo is located.
    state.tickRate = kDefaultTickRate;
    state.framesPerSecond = 0;
  }
  return state;
}

uint16_t ToDivision(const TimeState& state)
{
  if (state.smpte) {
    uint32_t fps = state.framesPerSecond ? state.framesPerSecond : 30;
    uint32_t perFrame = std::min<uint32_t>(state.tickRate / fps, 0xFF);
    // 25 frames and 40 ticks give 0xE7 and 0x28, which is 0xE728 again.
    return uint16_t((uint8_t(-int(fps)) << 8) | perFrame | 0x8000);
  }
  // At least 1, because FromDivision would read 0 as the default time base.
  return uint16_t(std::clamp<uint32_t>(state.timeBase / 4, 1, kMaxDivision));
}

uint32_t SanitizeTempo(uint32_t microsPerQuarter)
{
  return microsPerQuarter ? microsPerQuarter : kDefaultTempo;
}
uint8_t SanitizeNumerator(uint8_t numerator)
{
  return numerator ? numerator : 4;
}
uint8_t SanitizePower(uint8_t power)
{
  return power > 7 ? 2 : power;
}

// For 384 at 500000: 384500000 / 2000000, cut to 192. From a time base of 4295 on, the product no
// longer fits 32 bits.
uint32_t TickRateFor(uint32_t timeBase, uint32_t microsPerQuarter)
{
  uint64_t whole = 4ull * SanitizeTempo(microsPerQuarter);
  uint64_t rate = (uint64_t(timeBase) * 1000000 + 500000) / whole;
  return uint32_t(std::clamp<uint64_t>(rate, 1, UINT32_MAX));
}

uint32_t TimeBaseFor(uint32_t tickRate, uint32_t microsPerQuarter)
{
  uint64_t base = (uint64_t(tickRate) * 4 * SanitizeTempo(microsPerQuarter) + 500000) / 1000000;
  return uint32_t(std::clamp<uint64_t>(base, 1, UINT32_MAX));
}

uint32_t BarLength(uint32_t ticksPerWhole, uint8_t numerator, uint8_t power)
{
  // Multiplies before shifting so that less is lost: 3/8 at 384 is 1152 >> 3 = 144 ticks.
  uint64_t length = uint64_t(SanitizeNumerator(numerator)) * ticksPerWhole >> SanitizePower(power);
  return uint32_t(std::clamp<uint64_t>(length, 1, INT32_MAX));
}

BAR_INFO MakeBarRecord(int32_t start, const Meter& meter, const TimeState& time)
{
  uint64_t w = meter.microsPerWhole ? meter.microsPerWhole : 4ull * kDefaultTempo;
  uint64_t ticksPerWhole;
  uint64_t tickRate;
  // With SMPTE the bar's tick count follows the tempo: 2000000 microseconds at 1000 ticks per
  // second make 2000 ticks per whole note. Otherwise the tick rate follows it.
  if (time.smpte) {
    tickRate = time.tickRate ? time.tickRate : kDefaultTickRate;
    ticksPerWhole = w * tickRate / 1000000;
  } else {
    ticksPerWhole = time.timeBase ? time.timeBase : kDefaultTimeBase;
    tickRate = ticksPerWhole * 1000000 / w;
  }
  BAR_INFO bar;
  bar.start = start;
  bar.beats = SanitizeNumerator(meter.numerator);
  uint8_t power = SanitizePower(meter.power);
  bar.meter = uint8_t(power | (meter.minor ? BAR_INFO::kMinorBit : 0));
  bar.length = BarLength(uint32_t(std::min<uint64_t>(ticksPerWhole, UINT32_MAX)), bar.beats, power);
  bar.tickRate = uint32_t(std::clamp<uint64_t>(tickRate, 1, UINT32_MAX));
  bar.key = meter.key;
  return bar;
}

bool BuildBarMap(CBarMap& map, std::span<const Change> changes, int32_t songEnd, const TimeState& time)
{
  BarMapLock lock(map);
  Meter meter;
  int index = 0;
  int64_t start = 0;
  bool fitted = true;
  {
    // One allocation for the bars the song's length holds at its opening
    // meter (the map grows on its own where the meter changes).
    const uint32_t timeBase = time.timeBase ? time.timeBase : kDefaultTimeBase;
    // Only an estimate, in 4/4: a song end of 3840 at 384 gives 10 + 2 bars.
    const int64_t bars = std::max<int64_t>(songEnd, 0) / BarLength(timeBase, 4, 2) + 2;
    map.Reserve(int(std::min<int64_t>(bars + int64_t(changes.size()), CBarMap::kMaxBars)));
  }

  // Bars of one meter differ only in their start: a run of them is stored
  // at once.
  auto fillTo = [&](int64_t until) {
    // Bars are added while they start before until, so the bar under way keeps its meter. With
    // bars of 384 ticks and a change at 500, bars start at 0 and 384 and the new meter begins at
    // 768. Further changes up to 768 add no bars and join in there.
    if (!fitted || start >= until)
      return;
    const BAR_INFO bar = MakeBarRecord(int32_t(start), meter, time);
    const int next = map.SetRun(bar, index, until, fitted);
    start += int64_t(next - index) * std::max<uint32_t>(bar.length, 1);
    index = next;
  };

  for (const Change& change : changes) {
    fillTo(change.time);
    switch (change.kind) {
      case Change::kTempo:
        meter.microsPerWhole = change.value ? change.value : 4 * kDefaultTempo;
        break;
      case Change::kTimeSignature:
        meter.numerator = SanitizeNumerator(change.numerator);
        meter.power = SanitizePower(change.power);
        break;
      case Change::kKeySignature:
        meter.key = change.key;
        meter.minor = change.minor;
        break;
    }
  }
  uint32_t timeBase = time.timeBase ? time.timeBase : kDefaultTimeBase;
  // One bar past the end, so even an empty song gets a bar.
  fillTo(int64_t(BarLength(timeBase, meter.numerator, meter.power)) + std::max(songEnd, 0));

  // The records stay allocated: a song rebuilds its map after every tempo
  // or meter change, and fresh memory is slow to write.
  map.Truncate(index);
  SetBarMapEndTick(int32_t(std::min<int64_t>(start, INT32_MAX)));
  return fitted;
}

namespace {

// Position of the highest set bit counted from 1; 0 for none.
int HighestBit(uint32_t mask)
{
  // A mask of 0x05 gives 3, taken below as the highest ending number.
  int n = 0;
  while (mask) {
    ++n;
    mask >>= 1;
  }
  return n;
}

// A barline touches two bars: its closing flags go to bar b - 1 and the rest to bar b. If bar b
// does not exist, nothing is stored.
void StoreBarline(CBarMap& map, int b, const RepeatMark& mark, int& repeatBar)
{
  BAR_INFO* bar = map.At(b);
  if (!bar)
    return;
  if (BAR_INFO* previous = map.At(b - 1))
    previous->flags |= mark.flags & RepeatMark::kClosing;
  bar->flags = uint8_t((bar->flags & ~RepeatMark::kOpening) | (mark.flags & RepeatMark::kOpening));
  bar->repeatCount = (mark.flags & BAR_INFO::kRepeatStart) ? mark.repeatCount : 0;
  bar->endingMask = (mark.flags & BAR_INFO::kEnding) ? mark.endingMask : 0;

  if (mark.flags & BAR_INFO::kRepeatStart)
    repeatBar = b;
  // A third or later ending needs that many passes, so the count of the bar opening the repeat is
  // raised to match.
  const int n = HighestBit(bar->endingMask);
  if (n > 2 && map.At(repeatBar))
    map.At(repeatBar)->repeatCount = uint8_t(std::max<int>(map.At(repeatBar)->repeatCount, n));
  const bool closes = map.At(b - 1) && (map.At(b - 1)->flags & BAR_INFO::kRepeatEnd);
  // With no repeat start seen after bar 0, an ending or closing sign refers to the song's
  // beginning, which then gets at least two passes.
  if (repeatBar == 0 && ((bar->flags & BAR_INFO::kEnding) || closes)) {
    BAR_INFO* first = map.At(0);
    first->flags |= BAR_INFO::kRepeatStart;
    first->repeatCount = uint8_t(std::max<int>({first->repeatCount, n, 2}));
  }

  bar->stopMask = mark.jumpFlags & 0x70;
  // Keeps the barline bits and moves the three mark bits up: jump flag 0x02 becomes 0x20.
  bar->flags = uint8_t((bar->flags & 0x0F) | ((mark.jumpFlags & 0x07) << 4));
  bar->jumpCondition = 0;
  // Only one target is kept; the first match in this order wins.
  if (mark.jumpFlags & 0x80)
    bar->jumpTarget = BAR_INFO::kTargetBeginning;
  else if (mark.jumpFlags & 0x100)
    bar->jumpTarget = BAR_INFO::kTargetMark2;
  else if (mark.jumpFlags & 0x200)
    bar->jumpTarget = BAR_INFO::kTargetMark3;
  else if ((mark.jumpFlags & 0x08) && b > 0)
    bar->jumpTarget = uint16_t(b - 1);
  else
    bar->jumpTarget = BAR_INFO::kNoJump;
}

}  // namespace

// Bars are matched by counting barlines, not by time, so marks must be in time order and include
// every barline, plain ones too.
bool ReadRepeatMarks(CBarMap& map, std::span<const RepeatMark> marks)
{
  if (map.GetCount() == 0)
    return false;
  BarMapLock lock(map);
  int b = 0;
  int repeatBar = 0;
  bool open = false;
  RepeatMark gathered;
  for (const RepeatMark& mark : marks) {
    // A later time closes the group: marks at 0, 0 and 1536 give bar 0 the first two merged and
    // bar 1 the third.
    if (open && mark.time > gathered.time) {
      StoreBarline(map, b++, gathered, repeatBar);
      open = false;
    }
    if (!open) {
      gathered = mark;
      open = true;
      continue;
    }
    gathered.flags |= mark.flags;
    gathered.repeatCount = std::max(gathered.repeatCount, mark.repeatCount);
    gathered.endingMask |= mark.endingMask;
    gathered.jumpFlags |= mark.jumpFlags;
  }
  // The last group has no later mark to store it.
  if (open)
    StoreBarline(map, b, gathered, repeatBar);
  return true;
}

}  // namespace tempo_map
