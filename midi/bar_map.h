// The bar map: a document's bars in order, each with its start tick, length,
// meter, tick rate, key and the repeat, ending and jump data that playback
// follows.
//
// Times are ticks of the song's time base. A bar's length and tick rate are
// 32-bit here (they were 16-bit words): a fine file division or a very fast
// tempo would otherwise wrap them. Every length is at least 1 tick, and the
// map never holds more than kMaxBars bars, so building or extending it always
// ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct BAR_INFO {
  static constexpr int32_t kUnset = 0x7FFFFFFF;
  // Bar flags.
  static constexpr uint8_t kRepeatStart = 0x01;
  static constexpr uint8_t kRepeatEnd = 0x02;
  static constexpr uint8_t kEnding = 0x04;
  static constexpr uint8_t kEndingEnd = 0x08;
  static constexpr uint8_t kMark1 = 0x10;  // found by target kTargetMark1
  static constexpr uint8_t kMark2 = 0x20;  // found by target kTargetMark2
  static constexpr uint8_t kMark3 = 0x40;  // found by target kTargetMark3
  // Jump targets other than a bar index.
  static constexpr uint16_t kTargetMark3 = 0x7FFB;
  static constexpr uint16_t kTargetMark2 = 0x7FFC;
  static constexpr uint16_t kTargetMark1 = 0x7FFD;
  static constexpr uint16_t kTargetBeginning = 0x7FFE;  // the bar of the loop start
  static constexpr uint16_t kNoJump = 0xFFFF;
  static constexpr uint16_t kTaken = 0x8000;  // set on a target once taken

  int32_t start = kUnset;   // tick
  uint32_t length = 96;     // ticks, >= 1
  uint32_t tickRate = 192;  // ticks per second in force in the bar
  uint8_t beats = 3;        // time-signature numerator
  uint8_t meter = 0;        // bits 0..2 denominator power, bit 5 minor key
  uint8_t flags = 0;
  int8_t key = 0;              // sharps (> 0) or flats (< 0)
  uint32_t endingMask = 0;     // bit k: played on pass k + 1
  uint8_t repeatCount = 0;     // passes of a repeat opened here
  uint8_t passCounter = 0;     // entries during the current play
  uint16_t stopMask = 0;       // flags that end the play after this bar's jump
  uint16_t jumpCondition = 0;  // 0 = any pass, else the pass of the bar before
  uint16_t jumpTarget = kNoJump;

  static constexpr uint8_t kMinorBit = 0x20;
  uint8_t DenominatorPower() const { return meter & 7; }
  bool IsMinor() const { return meter & kMinorBit; }
  int32_t End() const
  {
    return int32_t(int64_t(start) + length > INT32_MAX ? INT32_MAX : start + int64_t(length));
  }

  // 1 when the bar has an untaken jump whose condition is 0 or equals pass.
  int HasJumpOnPass(int pass) const;
};

// The tick where the bar map ends (the end of its last bar); the document
// reads it. 10000 until a map sets it.
int32_t BarMapEndTick();
void SetBarMapEndTick(int32_t tick);
void ResetBarMapGlobals();

class CBarMap {
 public:
  static constexpr int kFirstCapacity = 100;
  static constexpr int kMaxBars = 32000;  // below the special jump targets

  CBarMap() = default;
  CBarMap(const CBarMap&) = delete;
  CBarMap& operator=(const CBarMap&) = delete;
  virtual ~CBarMap() { Release(); }

  // Destroys every record and frees the block.
  void Release();

  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }

  // A copy of bar index; a fresh record for an index outside the map.
  BAR_INFO GetBar(int index) const;
  // The record itself, for changing it in place; null outside the map. Valid
  // until the map grows or shrinks.
  BAR_INFO* At(int index);
  const BAR_INFO* At(int index) const;

  int32_t GetBarStart(int index) const { return GetBar(index).start; }
  int32_t GetBarEnd(int index) const { return GetBar(index).End(); }
  uint32_t GetBarLength(int index) const { return GetBar(index).length; }
  int GetBeats(int index) const { return GetBar(index).beats; }

  // The first bar from `first` on that ends after the tick, -1 when it starts
  // after the tick or there is none.
  int FindBar(int32_t tick, int first = 0) const;
  // Stores a copy at index (-1 appends); the index, or -1 when the map is
  // full or the index is out of range.
  int SetAt(const BAR_INFO& record, int index = -1);
  // Stores bars from index (at most the count) on: the first a copy of bar,
  // each next one starting where the one before ends, while they start
  // before `until`. The index after the last bar that ends inside the tick
  // range. fitted turns false when the map is full, memory runs out or a bar
  // would end past the tick range; that bar is stored but not counted.
  int SetRun(const BAR_INFO& bar, int index, int64_t until, bool& fitted);
  // Appends copies of the last bar until there are n bars; 1 when bars were
  // added.
  int Resize(int count);
  // Appends copies of the last bar until one starts at or after the tick.
  int ExtendTo(int32_t tick);
  // Removes the bars from index on; 0 when the index is not below the count.
  int Truncate(int index);
  void ShrinkToFit();
  // Room for capacity bars in one allocation; false when it cannot be had.
  bool Reserve(int capacity);
  void ResetPassCounters();
  // True when a play of the map would repeat, skip or jump over bars.
  bool HasJumps() const;
  // The first bar whose flags AND mask is non-zero, -1 when none.
  int FindFlag(uint8_t mask) const;

  // The lock count is kept for callers that bracket walks; locking no longer
  // pins memory.
  void Lock() { ++m_lockCount; }
  void Unlock()
  {
    if (m_lockCount > 0)
      --m_lockCount;
  }
  int LockCount() const { return m_lockCount; }

 private:
  int AppendCopiesWhile(bool (*more)(const CBarMap&, int32_t), int32_t limit);

  // Records sit in chunks of kChunkBars, so that a map grows without copying
  // and a long one is never one large block (large blocks are mapped fresh
  // for each song, and fresh memory is slow on its first write). Records
  // past the count are raw memory: a record exists once it is written.
  static constexpr int kChunkShift = 10;
  static constexpr int kChunkBars = 1 << kChunkShift;
  static constexpr int kMaxChunks = (kMaxBars + kChunkBars - 1) / kChunkBars;
  struct FreeRecords {
    void operator()(BAR_INFO* records) const { ::operator delete(records); }
  };
  using Chunk = std::unique_ptr<BAR_INFO[], FreeRecords>;

  BAR_INFO& Record(int index) { return m_chunks[size_t(index >> kChunkShift)][index & (kChunkBars - 1)]; }
  const BAR_INFO& Record(int index) const
  {
    return m_chunks[size_t(index >> kChunkShift)][index & (kChunkBars - 1)];
  }
  // Frees the chunks that records below count do not use.
  void FreeChunksFrom(int count);

  std::array<Chunk, kMaxChunks> m_chunks;
  int m_chunkCount = 0;
  // The records the map has room for; the chunks cover it up to kMaxBars.
  int m_capacity = 0;
  int m_count = 0;
  int m_lockCount = 0;
};

// Holds a lock on a bar map for a scope.
class BarMapLock {
 public:
  explicit BarMapLock(CBarMap& map) : m_map(map) { m_map.Lock(); }
  ~BarMapLock() { m_map.Unlock(); }
  BarMapLock(const BarMapLock&) = delete;
  BarMapLock& operator=(const BarMapLock&) = delete;

 private:
  CBarMap& m_map;
};
