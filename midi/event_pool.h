// Size-class pools for the MIDI events. A song holds up to millions of
// small events that are made and freed one by one; taking them from slabs
// of their own size keeps reading and closing large files out of the
// general heap. Freed blocks are kept for the next events of their size
// (slabs are not given back). Sanitizer builds use the general heap, so
// that use after free stays visible.
#pragma once

#include <cstddef>

namespace midi_pool {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif
inline constexpr size_t kGranule = 16;
inline constexpr size_t kClasses = 16;  // blocks up to 256 bytes
inline constexpr size_t kFetchAhead = 16;

struct FreeBlock {
  FreeBlock* next;
};

// A run of free blocks of one size class lying next to each other:
// count blocks from first up.
struct FreeRun {
  char* first;
  size_t count;
};

// Freed blocks are kept as an array of runs of neighbouring blocks: taking
// one reads no freed block, so filling a song does not chase a chain of
// cache misses through memory freed in another order. A block freed just
// below the latest run joins it, so a song freed newest first (as a track
// frees its events) is kept in about one run per slab instead of one entry
// per event. The runs hand blocks out exactly as a stack of the single
// blocks would (last freed, first taken). A block that finds
// no room in the array (the array could not grow) is chained through
// itself instead.
//
// Each thread keeps its own lists; a block freed on another thread joins
// that thread's lists, which is safe because slabs live as long as the
// process. Nothing here has a destructor, so events freed while the
// process ends still find their lists.
struct Pool {
  FreeRun* runs[kClasses] = {};
  size_t runCount[kClasses] = {};
  size_t runCapacity[kClasses] = {};
  FreeBlock* chained[kClasses] = {};
  char* cursor[kClasses] = {};
  char* end[kClasses] = {};
};

extern thread_local constinit Pool t_pool;

constexpr size_t ClassOf(size_t size)
{
  return (size + kGranule - 1) / kGranule - 1;
}

constexpr size_t BlockBytes(size_t sizeClass)
{
  return (sizeClass + 1) * kGranule;
}

/// Free blocks kept in runs (not chained), for tests.
size_t KeptBlocks(size_t size);
/// Runs kept, for tests.
size_t KeptRuns(size_t size);

void* AllocSlow(size_t size);
void FreeSlow(void* block, size_t size) noexcept;

}  // namespace midi_pool

// The common cases (a kept block taken, a block kept) are inline: a file
// read makes an event for every few bytes.
inline void* MidiPoolAlloc(size_t size)
{
  using namespace midi_pool;
  const size_t sizeClass = ClassOf(size);
  if (kPooled && size != 0 && sizeClass < kClasses) {
    Pool& pool = t_pool;
    if (size_t& count = pool.runCount[sizeClass]; count != 0) {
      FreeRun& run = pool.runs[sizeClass][count - 1];
      char* const block = run.first;
      const size_t bytes = BlockBytes(sizeClass);
      // The blocks taken next are fetched for writing ahead of their use:
      // a song's events outgrow the caches, and each new event is written
      // at once.
      if (run.count > kFetchAhead)
        __builtin_prefetch(block + kFetchAhead * bytes, 1);
      run.first = block + bytes;
      if (--run.count == 0)
        --count;
      return block;
    }
  }
  return AllocSlow(size);
}

inline void MidiPoolFree(void* block, size_t size) noexcept
{
  using namespace midi_pool;
  const size_t sizeClass = ClassOf(size);
  if (kPooled && block != nullptr && size != 0 && sizeClass < kClasses) {
    Pool& pool = t_pool;
    size_t& count = pool.runCount[sizeClass];
    char* const bytes = static_cast<char*>(block);
    if (count != 0) {
      FreeRun& run = pool.runs[sizeClass][count - 1];
      if (bytes + BlockBytes(sizeClass) == run.first) {
        run.first = bytes;
        ++run.count;
        return;
      }
    }
    if (count < pool.runCapacity[sizeClass]) {
      pool.runs[sizeClass][count++] = FreeRun{bytes, 1};
      return;
    }
  }
  FreeSlow(block, size);
}
