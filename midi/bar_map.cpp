/*
 * Keeps a song's bars as plain records in fixed-size chunks of raw memory, so that growing adds
 * chunks and leaves existing records where they are. Storing a bar first makes sure of capacity,
 * and records exist only below the count. Single stores and whole runs fill the map, while
 * extending repeats the last bar and then publishes the end tick in a global shared by all maps.
 * Truncating lowers the count alone; chunks go back on shrinking or release.
 */
#include "midi/bar_map.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Bars are plain values: storage for them is taken raw and a record
// exists once it is written.
static_assert(std::is_trivially_copyable_v<BAR_INFO> && std::is_trivially_destructible_v<BAR_INFO>);

// The nothrow form gives null on failure, which Reserve turns into false. No constructor runs, so
// a record must be written before it is read.
BAR_INFO* AllocateRecords(int count)
{
  return static_cast<BAR_INFO*>(::operator new(sizeof(BAR_INFO) * size_t(count), std::nothrow));
}

// Clamps first, because growth by half can push a capacity past kMaxBars while m_chunks has no
// slots beyond it. At 1024 bars a chunk, 1025 records need 2 chunks and 0 need none.
int ChunksFor(int records, int chunkBars)
{
  return (std::min(records, CBarMap::kMaxBars) + chunkBars - 1) / chunkBars;
}

struct BarMapGlobals {
  int32_t endTick = 10000;
};

BarMapGlobals& Globals()
{
  static BarMapGlobals globals;
  return globals;
}

}  // namespace

int32_t BarMapEndTick()
{
  return Globals().endTick;
}
void SetBarMapEndTick(int32_t tick)
{
  Globals().endTick = tick;
}
void ResetBarMapGlobals()
{
  Globals() = BarMapGlobals{};
}

int BAR_INFO::HasJumpOnPass(int pass) const
{
  // One comparison rules out both taken targets, which carry 0x8000, and kNoJump, which is 0xFFFF.
  return jumpTarget < kTaken && (jumpCondition == 0 || jumpCondition == pass) ? 1 : 0;
}

void CBarMap::Release()
{
  m_lockCount = 0;
  FreeChunksFrom(0);
  m_count = 0;
  m_capacity = 0;
}

void CBarMap::FreeChunksFrom(int count)
{
  const int keep = ChunksFor(count, kChunkBars);
  for (int i = keep; i < m_chunkCount; ++i) m_chunks[size_t(i)].reset();
  m_chunkCount = std::min(m_chunkCount, keep);
}

BAR_INFO CBarMap::GetBar(int index) const
{
  const BAR_INFO* bar = At(index);
  return bar ? *bar : BAR_INFO{};
}

BAR_INFO* CBarMap::At(int index)
{
  return index >= 0 && index < m_count ? &Record(index) : nullptr;
}

const BAR_INFO* CBarMap::At(int index) const
{
  return index >= 0 && index < m_count ? &Record(index) : nullptr;
}

int CBarMap::FindBar(int32_t tick, int first) const
{
  for (int i = std::max(first, 0); i < m_count; ++i) {
    const BAR_INFO& bar = Record(i);
    // Ends are exclusive: with bars 0..384 and 384..768, tick 384 falls in the second. A gap
    // before the found bar gives -1.
    if (bar.End() > tick)
      return bar.start <= tick ? i : -1;
  }
  return -1;
}

bool CBarMap::Reserve(int capacity)
{
  if (capacity <= m_capacity)
    return true;
  const int chunks = ChunksFor(capacity, kChunkBars);
  // The count rises only after a successful allocation, so a failed call keeps the chunks it got,
  // leaves m_capacity unchanged and can be repeated later.
  for (; m_chunkCount < chunks; ++m_chunkCount) {
    Chunk& chunk = m_chunks[size_t(m_chunkCount)];
    chunk.reset(AllocateRecords(kChunkBars));
    if (!chunk)
      return false;
  }
  m_capacity = capacity;
  return true;
}

int CBarMap::SetAt(const BAR_INFO& record, int index)
{
  if (index == -1)
    index = m_count;
  if (index < 0 || index >= kMaxBars)
    return -1;
  if (m_capacity == 0 && !Reserve(kFirstCapacity))
    return -1;
  // Grows by half, but at least by 1: index 100 with room for 100 gives 150.
  int capacity = m_capacity;
  while (index >= capacity) capacity += std::max(capacity / 2, 1);
  if (!Reserve(capacity))
    return -1;
  // Bars skipped over by a far index are fresh records.
  for (int i = m_count; i < index; ++i) Record(i) = BAR_INFO{};
  BAR_INFO& stored = Record(index);
  stored = record;
  stored.length = std::max<uint32_t>(record.length, 1);
  if (index >= m_count)
    m_count = index + 1;
  return index;
}

int CBarMap::SetRun(const BAR_INFO& bar, int index, int64_t until, bool& fitted)
{
  const int64_t first = bar.start;
  const int64_t length = std::max<uint32_t>(bar.length, 1);
  if (index < 0 || index > m_count || first >= until)
    return index;
  // Bars wanted, the bar that would end past the tick range, and room.
  const int64_t wanted = (until - first + length - 1) / length;
  // Counts the bars that end before kUnset. One more may be stored, because its start still lies
  // below the limit even though its end does not.
  const int64_t over = (int64_t(BAR_INFO::kUnset) - first + length - 1) / length - 1;
  int64_t stored = std::min<int64_t>(std::min(wanted, over + 1), kMaxBars - index);
  if (stored <= 0) {
    fitted = false;
    return index;
  }
  int capacity = m_capacity > 0 ? m_capacity : kFirstCapacity;
  while (index + stored > capacity) capacity += std::max(capacity / 2, 1);
  if (!Reserve(capacity)) {
    fitted = false;
    return index;
  }
  // One record per chunk is copied from bar, the rest of the chunk's share
  // by doubling copies; then each start is set.
  BAR_INFO record = bar;
  record.length = uint32_t(length);
  int64_t start = first;
  const int last = index + int(stored);
  for (int at = index; at < last;) {
    const int inChunk = std::min(last - at, kChunkBars - (at & (kChunkBars - 1)));
    BAR_INFO* out = &Record(at);
    out[0] = record;
    // For 5 records the filled part grows 1, 2, 4, 5. The min trims the last copy, and source and
    // target do not overlap.
    for (int copied = 1; copied < inChunk; copied *= 2)
      std::memcpy(out + copied, out, sizeof(BAR_INFO) * size_t(std::min(copied, inChunk - copied)));
    for (int k = 0; k < inChunk; ++k, start += length) out[k].start = int32_t(start);
    at += inChunk;
  }
  // A run written inside the map leaves the bars behind it in place.
  m_count = std::max(m_count, last);
  if (stored < wanted || over < stored) {
    fitted = false;
    return over < stored ? last - 1 : last;
  }
  return last;
}

int CBarMap::AppendCopiesWhile(bool (*more)(const CBarMap&, int32_t), int32_t limit)
{
  if (m_count == 0)
    return 0;
  // Each copy starts at least 1 tick later, so the tick limit or kMaxBars ends the loop even if
  // the condition stays true.
  while (more(*this, limit) && m_count < kMaxBars) {
    BAR_INFO next = Record(m_count - 1);
    int64_t start = int64_t(next.start) + next.length;
    if (start >= BAR_INFO::kUnset)
      break;
    next.start = int32_t(start);
    if (SetAt(next) < 0)
      break;
  }
  SetBarMapEndTick(Record(m_count - 1).End());
  return 1;
}

int CBarMap::Resize(int count)
{
  if (count <= m_count)
    return 0;
  return AppendCopiesWhile([](const CBarMap& map, int32_t n) { return map.m_count < n; }, count);
}

int CBarMap::ExtendTo(int32_t tick)
{
  return AppendCopiesWhile(
      [](const CBarMap& map, int32_t t) { return map.Record(map.m_count - 1).start < t; }, tick);
}

int CBarMap::Truncate(int index)
{
  if (index < 0 || index >= m_count)
    return 0;
  // Chunks and capacity stay for reuse, and the published end tick is not updated.
  m_count = index;
  return 1;
}

void CBarMap::ShrinkToFit()
{
  FreeChunksFrom(m_count);
  // Capacity must not promise more than the remaining chunks cover, since Reserve allocates
  // nothing for a size within it.
  m_capacity = m_count;
}

// Both walks below run over every bar for each track a song writes or
// plays: they go chunk by chunk.
void CBarMap::ResetPassCounters()
{
  for (int at = 0; at < m_count; at += kChunkBars) {
    BAR_INFO* bars = &Record(at);
    const int n = std::min(kChunkBars, m_count - at);
    for (int i = 0; i < n; ++i) {
      bars[i].passCounter = 0;
      // kNoJump has the taken bit set too; clearing it would give 0x7FFF, which HasJumpOnPass
      // would accept as an untaken jump.
      if (bars[i].jumpTarget != BAR_INFO::kNoJump)
        bars[i].jumpTarget &= uint16_t(~BAR_INFO::kTaken);
    }
  }
}

bool CBarMap::HasJumps() const
{
  for (int at = 0; at < m_count; at += kChunkBars) {
    const BAR_INFO* bars = &Record(at);
    const int n = std::min(kChunkBars, m_count - at);
    for (int i = 0; i < n; ++i) {
      const BAR_INFO& bar = bars[i];
      // The exclusive or is zero only for kNoJump, so the whole sum is zero just for a bar with no
      // flags, repeat, masks or target.
      if ((uint32_t(bar.flags) | bar.repeatCount | bar.endingMask | bar.stopMask |
           uint32_t(bar.jumpTarget ^ BAR_INFO::kNoJump)) != 0)
        return true;
    }
  }
  return false;
}

int CBarMap::FindFlag(uint8_t mask) const
{
  for (int i = 0; i < m_count; ++i)
    if (Record(i).flags & mask)
      return i;
  return -1;
}
