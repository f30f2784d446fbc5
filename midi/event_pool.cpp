#include "midi/event_pool.h"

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

struct FreeBlock {
  FreeBlock* next;
};

// Each thread keeps its own lists; a block freed on another thread joins
// that thread's list, which is safe because slabs live as long as the
// process.
struct Pool {
  FreeBlock* free[kClasses] = {};
  char* cursor[kClasses] = {};
  char* end[kClasses] = {};
};

thread_local Pool t_pool;

size_t ClassOf(size_t size)
{
  return (size + kGranule - 1) / kGranule - 1;
}

}  // namespace

void* MidiPoolAlloc(size_t size)
{
  const size_t sizeClass = ClassOf(size);
  if (!kPooled || size == 0 || sizeClass >= kClasses)
    return ::operator new(size);
  Pool& pool = t_pool;
  if (FreeBlock* block = pool.free[sizeClass]) {
    pool.free[sizeClass] = block->next;
    return block;
  }
  const size_t blockBytes = (sizeClass + 1) * kGranule;
  if (pool.cursor[sizeClass] == nullptr || size_t(pool.end[sizeClass] - pool.cursor[sizeClass]) < blockBytes) {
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
  auto* node = static_cast<FreeBlock*>(block);
  node->next = pool.free[sizeClass];
  pool.free[sizeClass] = node;
}
