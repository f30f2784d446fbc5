#include "midi/event_pool.h"

#include <cstdlib>
#include <new>

namespace midi_pool {

thread_local constinit Pool t_pool;

namespace {

constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kFirstSpareCapacity = 4096;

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

void* AllocSlow(size_t size)
{
  const size_t sizeClass = ClassOf(size);
  if (!kPooled || size == 0 || sizeClass >= kClasses)
    return ::operator new(size);
  // Kept blocks are taken inline (MidiPoolAlloc).
  Pool& pool = t_pool;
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

void FreeSlow(void* block, size_t size) noexcept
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

}  // namespace midi_pool
