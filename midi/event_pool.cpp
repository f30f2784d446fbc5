/*
 * Serves the pool requests that the inline functions could not finish. An allocation with no kept
 * run takes a chained block, then the next piece of the current slab, then a new slab. A free
 * starts a new run, growing the run array if needed, and chains the block if that fails. The lists
 * belong to the calling thread, so no lock is taken.
 */
#include "midi/event_pool.h"

#include <cstdlib>
#include <new>

namespace midi_pool {

thread_local constinit Pool t_pool;

namespace {

constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kFirstRunCapacity = 1024;

bool GrowRuns(Pool& pool, size_t sizeClass) noexcept
{
  const size_t capacity = pool.runCapacity[sizeClass] ? 2 * pool.runCapacity[sizeClass] : kFirstRunCapacity;
  // When realloc fails the old array stays valid and in use, so no kept run is lost.
  void* grown = std::realloc(static_cast<void*>(pool.runs[sizeClass]), capacity * sizeof(FreeRun));
  if (!grown)
    return false;
  pool.runs[sizeClass] = static_cast<FreeRun*>(grown);
  pool.runCapacity[sizeClass] = capacity;
  return true;
}

}  // namespace

size_t KeptBlocks(size_t size)
{
  const size_t sizeClass = ClassOf(size);
  size_t blocks = 0;
  // Size 0 wraps ClassOf to a huge class, which the range test stops before it indexes an array.
  for (size_t i = 0; sizeClass < kClasses && i < t_pool.runCount[sizeClass]; ++i)
    blocks += t_pool.runs[sizeClass][i].count;
  return blocks;
}

size_t KeptRuns(size_t size)
{
  const size_t sizeClass = ClassOf(size);
  return sizeClass < kClasses ? t_pool.runCount[sizeClass] : 0;
}

void* AllocSlow(size_t size)
{
  const size_t sizeClass = ClassOf(size);
  // FreeSlow makes the same test, so a block must be freed with the size it was allocated with.
  // 256 bytes is class 15 and pooled; 257 is class 16 and is not.
  if (!kPooled || size == 0 || sizeClass >= kClasses)
    return ::operator new(size);
  // Kept blocks are taken inline (MidiPoolAlloc).
  Pool& pool = t_pool;
  if (FreeBlock* block = pool.chained[sizeClass]) {
    pool.chained[sizeClass] = block->next;
    return block;
  }
  const size_t blockBytes = BlockBytes(sizeClass);
  // A slab's remainder too short for a block is left behind: 48-byte blocks use 65520 of the 65536
  // bytes.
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
  // Joining the latest run was tried inline.
  Pool& pool = t_pool;
  size_t& count = pool.runCount[sizeClass];
  if (count < pool.runCapacity[sizeClass] || GrowRuns(pool, sizeClass)) {
    pool.runs[sizeClass][count++] = FreeRun{static_cast<char*>(block), 1};
    return;
  }
  // Chaining needs no memory of its own: the smallest block, 16 bytes, has room for the link.
  auto* node = static_cast<FreeBlock*>(block);
  node->next = pool.chained[sizeClass];
  pool.chained[sizeClass] = node;
}

}  // namespace midi_pool
