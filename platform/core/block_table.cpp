/*
 * Keeps each block in a hash map under its id, with a running total of live bytes. Alloc and
 * Realloc ask Fits first and change the table only once the new memory is in hand, so a refusal
 * leaves blocks and total as they were. No method takes a mutex, so threads sharing a table must
 * serialise their calls.
 */
#include "platform/core/block_table.h"

#include <cstring>
#include <new>

namespace kv {

BlockTable& BlockTable::Global()
{
  static BlockTable table;
  return table;
}

// oldSize must already be part of the live total. Subtracting instead of adding avoids overflow:
// with limit 100 and 80 live, growing a block from 30 to 50 leaves 50 for others and just fits.
bool BlockTable::Fits(size_t oldSize, size_t newSize) const
{
  if (newSize > kMaxBlockSize)
    return false;
  size_t others = m_liveBytes - oldSize;
  return newSize <= m_byteLimit && others <= m_byteLimit - newSize;
}

BlockTable::Block* BlockTable::Find(BlockId id)
{
  auto it = m_blocks.find(id);
  return it == m_blocks.end() ? nullptr : &it->second;
}

const BlockTable::Block* BlockTable::Find(BlockId id) const
{
  auto it = m_blocks.find(id);
  return it == m_blocks.end() ? nullptr : &it->second;
}

BlockId BlockTable::Alloc(size_t size)
{
  if (!Fits(0, size))
    return kNoBlock;
  Block block;
  if (size) {
    block.bytes.reset(new (std::nothrow) uint8_t[size]());
    if (!block.bytes)
      return kNoBlock;
  }
  block.size = size;
  // Ids count up; on wrap, 0 and ids still live are skipped.
  while (m_nextId == kNoBlock || m_blocks.count(m_nextId))
    ++m_nextId;
  BlockId id = m_nextId++;
  m_blocks.emplace(id, std::move(block));
  m_liveBytes += size;
  return id;
}

bool BlockTable::Realloc(BlockId id, size_t size)
{
  Block* block = Find(id);
  if (!block || !Fits(block->size, size))
    return false;
  // An unchanged size keeps the buffer, so earlier pointers stay valid.
  if (size == block->size)
    return true;
  std::unique_ptr<uint8_t[]> bytes;
  if (size) {
    bytes.reset(new (std::nothrow) uint8_t[size]());
    if (!bytes)
      return false;
    if (block->size)
      std::memcpy(bytes.get(), block->bytes.get(), std::min(size, block->size));
  }
  m_liveBytes = m_liveBytes - block->size + size;
  block->bytes = std::move(bytes);
  block->size = size;
  return true;
}

// Locks do not hold a block back; pointers to its bytes end here.
bool BlockTable::Free(BlockId id)
{
  auto it = m_blocks.find(id);
  if (it == m_blocks.end())
    return false;
  m_liveBytes -= it->second.size;
  m_blocks.erase(it);
  return true;
}

bool BlockTable::IsLive(BlockId id) const
{
  return Find(id) != nullptr;
}

size_t BlockTable::Size(BlockId id) const
{
  const Block* block = Find(id);
  return block ? block->size : 0;
}

uint8_t* BlockTable::Lock(BlockId id)
{
  Block* block = Find(id);
  if (!block)
    return nullptr;
  // An empty live block returns nullptr yet is counted, so it still needs its Unlock.
  ++block->locks;
  return block->bytes.get();
}

bool BlockTable::Unlock(BlockId id)
{
  Block* block = Find(id);
  if (!block || block->locks == 0)
    return false;
  --block->locks;
  return true;
}

int BlockTable::LockCount(BlockId id) const
{
  const Block* block = Find(id);
  return block ? block->locks : 0;
}

uint8_t* BlockTable::Data(BlockId id)
{
  Block* block = Find(id);
  return block ? block->bytes.get() : nullptr;
}

const uint8_t* BlockTable::Data(BlockId id) const
{
  const Block* block = Find(id);
  return block ? block->bytes.get() : nullptr;
}

// The copy starts unlocked, and an empty block gets a new id too.
BlockId BlockTable::Duplicate(BlockId id)
{
  const Block* source = Find(id);
  if (!source)
    return kNoBlock;
  size_t size = source->size;
  BlockId copy = Alloc(size);
  if (copy != kNoBlock && size)
    std::memcpy(Data(copy), Data(id), size);  // Alloc may rehash: look up again
  return copy;
}

}  // namespace kv
