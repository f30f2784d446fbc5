/*
 * Checks a table that hands out zero-filled byte blocks by id and lets them be resized, locked,
 * copied and freed. Callers keep the id and ask for the data when they need it. Refusals come back
 * as kNoBlock, null or false, and a freed id has to go on being refused instead of reaching a
 * newer block.
 */
#include "platform/core/block_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kv {
namespace {

TEST(BlockTable, AllocatesZeroFilledBlocksWithDistinctIds)
{
  BlockTable table;
  BlockId a = table.Alloc(64);
  BlockId b = table.Alloc(64);
  ASSERT_NE(a, kNoBlock);
  ASSERT_NE(b, kNoBlock);
  EXPECT_NE(a, b);
  EXPECT_EQ(table.Size(a), 64u);
  const uint8_t* bytes = table.Data(a);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(bytes[i], 0) << i;
}

TEST(BlockTable, ReallocKeepsTheBytesAndZeroFillsGrowth)
{
  BlockTable table;
  BlockId id = table.Alloc(4);
  std::memcpy(table.Data(id), "abcd", 4);
  ASSERT_TRUE(table.Realloc(id, 4096));
  EXPECT_EQ(std::memcmp(table.Data(id), "abcd", 4), 0);
  EXPECT_EQ(table.Data(id)[4095], 0);
  ASSERT_TRUE(table.Realloc(id, 2));
  EXPECT_EQ(table.Size(id), 2u);
  EXPECT_EQ(std::memcmp(table.Data(id), "ab", 2), 0);
}

TEST(BlockTable, FreedIdIsNeverTakenForALiveOne)
{
  BlockTable table;
  BlockId old = table.Alloc(8);
  ASSERT_TRUE(table.Free(old));
  // Many blocks of the same size give a reused slot every chance to bring the old id back.
  for (int i = 0; i < 1000; ++i)
    EXPECT_NE(table.Alloc(8), old);
  EXPECT_FALSE(table.IsLive(old));
  EXPECT_EQ(table.Lock(old), nullptr);
  EXPECT_FALSE(table.Realloc(old, 16));
  EXPECT_FALSE(table.Free(old));
  EXPECT_EQ(table.Size(old), 0u);
}

TEST(BlockTable, RefusedAllocationIsReportedAndChangesNothing)
{
  BlockTable table;
  table.SetByteLimit(100);
  BlockId id = table.Alloc(60);
  ASSERT_NE(id, kNoBlock);
  EXPECT_EQ(table.Alloc(41), kNoBlock);
  EXPECT_FALSE(table.Realloc(id, 101));
  EXPECT_EQ(table.Size(id), 60u);
  // The new size replaces the old one in the sum, so 100 fits exactly, whereas 60 + 41 above was
  // one byte over.
  EXPECT_TRUE(table.Realloc(id, 100));
  EXPECT_EQ(table.LiveBytes(), 100u);
  EXPECT_EQ(table.Alloc(BlockTable::kMaxBlockSize + 1), kNoBlock);
}

TEST(BlockTable, LocksAreCountedAndReleasedByTheGuard)
{
  BlockTable table;
  // A block of size 0 is still a live block and can be locked.
  BlockId id = table.Alloc(0);
  {
    BlockLock outer(table, id);
    EXPECT_TRUE(outer);
    BlockLock inner(table, id);
    EXPECT_EQ(table.LockCount(id), 2);
  }
  EXPECT_EQ(table.LockCount(id), 0);
  // With the count at 0 a further unlock is refused.
  EXPECT_FALSE(table.Unlock(id));
  BlockLock dead(table, 12345);
  EXPECT_FALSE(dead);
}

TEST(BlockTable, DuplicateCopiesTheBytes)
{
  BlockTable table;
  BlockId id = table.Alloc(3);
  std::memcpy(table.Data(id), "xyz", 3);
  BlockId copy = table.Duplicate(id);
  ASSERT_NE(copy, kNoBlock);
  EXPECT_EQ(std::memcmp(table.Data(copy), "xyz", 3), 0);
  EXPECT_NE(table.Data(copy), table.Data(id));
}

}  // namespace
}  // namespace kv
