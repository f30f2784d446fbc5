// The block table: movable memory blocks named by 32-bit ids.
//
// It stands in for movable global memory. A block is a zero-filled byte
// buffer; its id is never reused while the process runs (ids count up and
// skip 0 and live ids on wrap), so a freed id is never taken for a live one.
// Locking only counts: the bytes may move on Realloc, so a pointer from Lock
// is valid until the next Realloc or Free of that block. Every failure (no
// such block, size over the limit) is reported by the return value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace kv {

using BlockId = uint32_t;
inline constexpr BlockId kNoBlock = 0;

class BlockTable {
 public:
  BlockTable() = default;
  BlockTable(const BlockTable&) = delete;
  BlockTable& operator=(const BlockTable&) = delete;

  /// The program's table.
  static BlockTable& Global();

  /// A new zero-filled block, or kNoBlock when the size is refused.
  [[nodiscard]] BlockId Alloc(size_t size);
  /// Resizes keeping the bytes (growth is zero-filled); false when refused or
  /// when the id is not live, and the block is then unchanged.
  [[nodiscard]] bool Realloc(BlockId id, size_t size);
  /// Frees the block; false when the id is not live.
  bool Free(BlockId id);

  bool IsLive(BlockId id) const;
  /// Size in bytes; 0 for an id that is not live.
  size_t Size(BlockId id) const;

  /// Pointer to the bytes (nullptr for a dead id, or a live block of size 0)
  /// and one more lock.
  uint8_t* Lock(BlockId id);
  /// One lock fewer; false when not locked or not live.
  bool Unlock(BlockId id);
  int LockCount(BlockId id) const;
  /// Pointer without taking a lock.
  uint8_t* Data(BlockId id);
  const uint8_t* Data(BlockId id) const;

  /// A new block holding a copy of this one's bytes.
  [[nodiscard]] BlockId Duplicate(BlockId id);

  /// Largest total of live bytes; allocations past it are refused. The
  /// default is no limit beyond kMaxBlockSize per block.
  void SetByteLimit(size_t bytes) { m_byteLimit = bytes; }
  size_t ByteLimit() const { return m_byteLimit; }
  size_t LiveBytes() const { return m_liveBytes; }
  size_t LiveBlocks() const { return m_blocks.size(); }

  static constexpr size_t kMaxBlockSize = size_t(1) << 31;

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    int locks = 0;
  };
  bool Fits(size_t oldSize, size_t newSize) const;
  Block* Find(BlockId id);
  const Block* Find(BlockId id) const;

  std::unordered_map<BlockId, Block> m_blocks;
  BlockId m_nextId = 1;
  size_t m_liveBytes = 0;
  size_t m_byteLimit = SIZE_MAX;
};

/// Holds one lock on a block for its lifetime.
class BlockLock {
 public:
  BlockLock(BlockTable& table, BlockId id)
      : m_table(&table), m_id(id), m_locked(table.IsLive(id)), m_data(table.Lock(id)) {}
  explicit BlockLock(BlockId id) : BlockLock(BlockTable::Global(), id) {}
  ~BlockLock()
  {
    if (m_locked)
      m_table->Unlock(m_id);
  }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;

  uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_table->Size(m_id); }
  /// True when the id was live when locked.
  explicit operator bool() const { return m_locked; }

 private:
  BlockTable* m_table;
  BlockId m_id;
  bool m_locked;
  uint8_t* m_data;
};

}  // namespace kv
