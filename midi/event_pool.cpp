#include "midi/event_pool.h"

#include <cstdlib>
#include <new>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr size_t kGranule = 16;
constexpr size_t kClasses = 16;  // blocks up to 256 bytes
constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kFirstSpareCapacity = 4096;
constexpr size_t kFetchAhead = 16;

struct FreeBlock {
  FreeBlock* next;
};

// Freed blocks are kept as an array of addresses: taking one reads no
// freed block, so filling a song does not chase a chain of cache misses
// through memory freed in another order. A block that finds no room in the
// array (the array could not grow) is chained through itself instead.
//
// Each thread keeps its own lists; a block freed on another thread joins
// that thread's lists, which is safe because slabs live as long as the
// process. Nothing here has a destructor, so events freed while the
// process ends still find their lists.
struct Pool {
  void** spare[kClasses] = {};
  size_t spareCount[kClasses] = {};
  size_t spareCapacity[kClasses] = {};
  FreeBlock* chained[kClasses] = {};
  char* cursor[kClasses] = {};
  char* end[kClasses] = {};
};

thread_local Pool t_pool;

size_t ClassOf(size_t size)
{
  return (size + kGranule - 1) / kGranule - 1;
}

bool GrowSpare(Pool& pool, size_t sizeClass) noexcept
{
  const size_t capacity =
      pool.spareCapacity[sizeClass] ? 2 * pool.spareCapacity[sizeClass] : kFirstSpareCapacity;
  void* grown = std::realloc(static_cast<void*>(pool.spare[sizeClass]), capacity * sizeof(void*));
  if (!grown)
    return false;
  pool.spare[sizeClass] = static_cast<void**>(grown);
  pool.spareCapacity[sizeClass] = capacity;
  return true;
}

}  // namespace

void* MidiPoolAlloc(size_t size)
{
  const size_t sizeClass = ClassOf(size);
  if (!kPooled || size == 0 || sizeClass >= kClasses)
    return ::operator new(size);
  Pool& pool = t_pool;
  if (size_t& count = pool.spareCount[sizeClass]; count != 0) {
    // The blocks taken next are fetched for writing ahead of their use:
    // a song's events outgrow the caches, and each new event is written at
    // once.
    if (count > kFetchAhead)
      __builtin_prefetch(pool.spare[sizeClass][count - 1 - kFetchAhead], 1);
    return pool.spare[sizeClass][--count];
  }
  if (FreeBlock* block = pool.chained[sizeClass]) {
    pool.chained[sizeClass] = block->next;
    return block;
  }
  const size_t blockBytes = (sizeClass + 1) * kGranule;
  if (pool.cursor[sizeClass] == nullptr ||
      size_t(pool.end[sizeClass] - pool.cursor[sizeClass]) < blockBytes) {
    char* slab = static_cast<char*>(::operator new(kSlabBytes));
    pool.cursor[sizeClass] = slab;
    pool.end[sizeClass] = slab + kSlabBytes;
  }
  void* block = pool.cursor[sizeClass];
  pool.cursor[sizeClass] += blockBytes;
  return block;
}

void MidiPoolFree(void* block, size_t size) noexcept
{
  if (block == nullptr)
    return;
  const size_t sizeClass = ClassOf(size);
  if (!kPooled || size == 0 || sizeClass >= kClasses) {
    ::operator delete(block);
    return;
  }
  Pool& pool = t_pool;
  size_t& count = pool.spareCount[sizeClass];
  if (count < pool.spareCapacity[sizeClass] || GrowSpare(pool, sizeClass)) {
    pool.spare[sizeClass][count++] = block;
    return;
  }
  auto* node = static_cast<FreeBlock*>(block);
  node->next = pool.chained[sizeClass];
  pool.chained[sizeClass] = node;
}
