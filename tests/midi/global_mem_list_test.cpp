/*
 * Exercises a doubly linked list whose nodes live in one growing array and are named by 16-bit
 * indices, with 0 meaning no node. List order and index order are independent, so the tests check
 * both: Walk follows the links in either direction, while ExpectConsistent counts used and free
 * indices up to the high-water mark. Single cases pin down growth, reuse of freed indices, moves,
 * refusals and failed allocations. The last test runs a long random sequence against a std::list
 * of indices and compares the two at intervals.
 */
#include "midi/global_mem_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <random>

namespace {

// Makes distinct fake pointers that are stored and compared but never dereferenced. n must not be
// 0, since null data would end Walk early.
void* Data(uintptr_t n)
{
  return reinterpret_cast<void*>(n * 16);
}

std::vector<void*> Walk(const CGlobalMemList& list, bool fromTail = false)
{
  std::vector<void*> out;
  // GetNext returns the data at the position and then moves the position on, towards the head when
  // its second argument is 1. After the last node the position is 0 and the next call returns
  // null.
  uint16_t position = fromTail ? list.TailIndex() : list.HeadIndex();
  while (void* data = list.GetNext(position, fromTail ? 1 : 0)) out.push_back(data);
  return out;
}

// Every index up to the high-water mark is either linked or free, and the
// counts agree.
void ExpectConsistent(const CGlobalMemList& list)
{
  int used = 0;
  for (uint16_t i = 1; i <= list.HighWater(); ++i) used += list.IsInUse(i) ? 1 : 0;
  EXPECT_EQ(used, list.NodeCount());
  EXPECT_EQ(used + list.FreeCount(), list.HighWater());
  // A node marked as in use but missing from the chain would make these differ.
  EXPECT_EQ(Walk(list).size(), size_t(used));
  // Index 0 takes a slot without being a node, so the mark stays below the capacity. The max
  // covers a new list, where both are 0.
  EXPECT_LT(list.HighWater(), std::max<uint16_t>(list.Capacity(), 1));
  if (list.HighWater() > 0) {
    // Freed nodes at the top are given back by lowering the mark, so the top index is never a free
    // one.
    EXPECT_TRUE(list.IsInUse(list.HighWater()));
  }
}

TEST(GlobalMemList, FirstBlockHolds999NodesAndTheThousandthGrowsIt)
{
  CGlobalMemList list;
  EXPECT_EQ(list.AddTail(Data(1)), 1);
  EXPECT_EQ(list.Capacity(), 1000);
  for (uintptr_t i = 2; i <= 999; ++i) list.AddTail(Data(i));
  EXPECT_EQ(list.Capacity(), 1000);
  // Index 1000 needs a 1001st slot, so the array grows by half, from 1000 to 1500.
  EXPECT_EQ(list.AddTail(Data(1000)), 1000);
  EXPECT_EQ(list.Capacity(), 1500);
  ExpectConsistent(list);
}

TEST(GlobalMemList, AnArrayLetGoByOneListServesTheNextWithoutItsOldNodes)
{
  {
    CGlobalMemList first;
    ASSERT_TRUE(first.Reserve(20000));
    // The values are offset by 50000 so that a node left over from this list could not pass for
    // one of the second list's.
    for (uintptr_t i = 1; i <= 20000; ++i) first.AddTail(Data(i + 50000));
  }
  CGlobalMemList list;
  ASSERT_TRUE(list.Reserve(19000));
  // 19000 nodes need one slot more, for index 0. The 30000 adds below then go past the reserved
  // size.
  EXPECT_GE(list.Capacity(), 19001);
  std::vector<void*> expected;
  for (uintptr_t i = 1; i <= 30000; ++i) {
    ASSERT_NE(list.AddHead(Data(i)), 0);
    expected.insert(expected.begin(), Data(i));
  }
  EXPECT_EQ(list.NodeCount(), 30000);
  EXPECT_EQ(Walk(list), expected);
  ExpectConsistent(list);
}

TEST(GlobalMemList, FreeingTheTopLowersHighWaterPastFreeNodes)
{
  CGlobalMemList list;
  for (uintptr_t i = 1; i <= 5; ++i) list.AddTail(Data(i));
  list.RemoveAt(3);
  list.RemoveAt(4);
  EXPECT_EQ(list.HighWater(), 5);
  list.RemoveAt(5);
  // Freeing 5 brings the mark down past 4 and 3, which were already free, to 2. Those two leave
  // the free list as well, so the next new index is 3.
  EXPECT_EQ(list.HighWater(), 2);
  EXPECT_EQ(list.FreeCount(), 0);
  EXPECT_EQ(list.AddTail(Data(9)), 3);
  // A freed inner node is the next one reused.
  list.RemoveAt(1);
  EXPECT_EQ(list.AddHead(Data(10)), 1);
  ExpectConsistent(list);
}

TEST(GlobalMemList, SetAtFarAboveCreatesNodeAtHeadAndFreesSkippedIndices)
{
  CGlobalMemList list;
  list.AddTail(Data(1));
  ASSERT_TRUE(list.SetAt(1200, Data(2)));
  EXPECT_EQ(list.HeadIndex(), 1200);
  EXPECT_EQ(list.Capacity(), 1500);
  EXPECT_EQ(list.HighWater(), 1200);
  // Indices 2 to 1199 were skipped, which makes 1198 free nodes.
  EXPECT_EQ(list.FreeCount(), 1198);
  EXPECT_EQ(list.AddTail(Data(3)), 1199);  // highest skipped index first
  // Storing into a node in use replaces the data and keeps the links.
  EXPECT_TRUE(list.SetAt(1, Data(4)));
  // Index 1 keeps its place between 1200 and 1199 although its data was replaced.
  EXPECT_EQ(Walk(list), (std::vector<void*>{Data(2), Data(4), Data(3)}));
  ExpectConsistent(list);
}

TEST(GlobalMemList, InsertAndMoveAtTheEnds)
{
  CGlobalMemList a;
  // With no nodes there is no neighbour to name, so 0 is passed, and the new node becomes both
  // head and tail.
  EXPECT_EQ(a.InsertAfter(0, Data(1)), 1);
  EXPECT_EQ(a.HeadIndex(), 1);
  EXPECT_EQ(a.TailIndex(), 1);
  CGlobalMemList b;
  EXPECT_EQ(b.InsertBefore(0, Data(1)), 1);
  EXPECT_EQ(b.HeadIndex(), 1);
  EXPECT_EQ(b.TailIndex(), 1);

  CGlobalMemList list;
  for (uintptr_t i = 1; i <= 3; ++i) list.AddTail(Data(i));
  uint16_t position = list.TailIndex();
  EXPECT_EQ(list.GetNext(position, 0), Data(3));
  EXPECT_EQ(position, 0);
  EXPECT_EQ(list.GetNext(position, 0), nullptr);

  // After 0 means at the head and before 0 means at the tail. Both nodes are already there, so
  // their indices are returned and the order stays.
  EXPECT_EQ(list.MoveAfter(0, list.HeadIndex()), 1);
  EXPECT_EQ(list.MoveBefore(0, list.TailIndex()), 3);
  EXPECT_EQ(Walk(list), (std::vector<void*>{Data(1), Data(2), Data(3)}));
  // The anchor comes first and the node to move second: 1 goes behind 3.
  EXPECT_EQ(list.MoveAfter(3, 1), 1);
  EXPECT_EQ(Walk(list), (std::vector<void*>{Data(2), Data(3), Data(1)}));
  EXPECT_EQ(list.MoveBefore(2, 1), 1);
  EXPECT_EQ(Walk(list), (std::vector<void*>{Data(1), Data(2), Data(3)}));
  EXPECT_EQ(list.RemoveHead(), Data(1));
  EXPECT_EQ(Walk(list, true), (std::vector<void*>{Data(3), Data(2)}));
}

TEST(GlobalMemList, RefusesFreeNodesAndTakenIndices)
{
  CGlobalMemList list;
  for (uintptr_t i = 1; i <= 4; ++i) list.AddTail(Data(i));
  list.RemoveAt(2);
  // A free node is never linked with null data.
  EXPECT_EQ(list.MoveAfter(0, 2), 0);
  EXPECT_EQ(list.MoveBefore(0, 2), 0);
  // A node cannot be its own anchor.
  EXPECT_EQ(list.MoveAfter(1, 1), 0);
  EXPECT_EQ(Walk(list).size(), 3u);
  // A node in use below the high-water mark cannot be taken again, with or
  // without free nodes.
  EXPECT_EQ(list.AllocNodeAt(3), 0);
  // The new node takes the freed index 2, which is why the mark stays at 4.
  list.AddTail(Data(5));  // empties the free list
  EXPECT_EQ(list.FreeCount(), 0);
  EXPECT_EQ(list.AllocNodeAt(3), 0);
  EXPECT_EQ(list.HighWater(), 4);
  EXPECT_EQ(list.NodeCount(), 4);
  ExpectConsistent(list);
}

TEST(GlobalMemList, FailedAllocationLeavesTheListUnchanged)
{
  CGlobalMemList list;
  list.FailNextAllocations(2);
  EXPECT_EQ(list.AddTail(Data(1)), 0);
  EXPECT_EQ(list.NodeCount(), 0);
  EXPECT_EQ(list.AddTail(Data(1)), 1);
  // 999 nodes fill the first block, so the next add has to allocate and can be made to fail.
  for (uintptr_t i = 2; i <= 999; ++i) list.AddTail(Data(i));
  list.FailNextAllocations(2);
  EXPECT_EQ(list.AddTail(Data(1000)), 0);
  list.FailNextAllocations(2);
  EXPECT_FALSE(list.SetAt(1200, Data(1)));
  EXPECT_EQ(list.NodeCount(), 999);
  EXPECT_EQ(list.Capacity(), 1000);
  ExpectConsistent(list);
}

TEST(GlobalMemList, StopsAt65533Nodes)
{
  CGlobalMemList list;
  for (uintptr_t i = 1; i <= 65533; ++i) ASSERT_EQ(list.AddTail(Data(i)), i);
  // 65533 nodes and the unused slot 0 make 65534, and no index above 65533 can be had.
  EXPECT_EQ(list.Capacity(), 65534);
  EXPECT_EQ(list.AddTail(Data(1)), 0);
  EXPECT_FALSE(list.SetAt(65534, Data(1)));
  EXPECT_EQ(list.NodeCount(), 65533);
}

// Random operations against a std::list model.
TEST(GlobalMemList, RandomOperationsMatchAModel)
{
  // The fixed seed repeats the same operations on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  CGlobalMemList list;
  std::list<uint16_t> model;  // indices, head first
  std::map<uint16_t, void*> data;
  uintptr_t next = 1;
  for (int step = 0; step < 20000; ++step) {
    const int op = int(random() % 6);
    auto pick = [&]() {
      auto it = model.begin();
      std::advance(it, random() % model.size());
      return it;
    };
    // An empty model always leads to an add, because pick would otherwise take a remainder by
    // zero. Adds and inserts outnumber removals three to one, so the list grows by about a third
    // of a node per step and outgrows its first block.
    if (op <= 1 || model.empty()) {
      void* d = Data(next++);
      const uint16_t index = op == 0 ? list.AddHead(d) : list.AddTail(d);
      ASSERT_NE(index, 0);
      if (op == 0)
        model.push_front(index);
      else
        model.push_back(index);
      data[index] = d;
    } else if (op == 2) {
      auto it = pick();
      void* d = Data(next++);
      const uint16_t index = list.InsertAfter(*it, d);
      model.insert(std::next(it), index);
      data[index] = d;
    } else if (op == 3) {
      auto it = pick();
      list.RemoveAt(*it);
      data.erase(*it);
      model.erase(it);
    } else if (op == 4 && model.size() > 1) {
      auto node = pick();
      auto anchor = pick();
      if (node != anchor) {
        // The index is copied because erasing the node invalidates its iterator; the anchor's
        // iterator stays valid in a std::list.
        const uint16_t n = *node;
        ASSERT_EQ(list.MoveBefore(*anchor, n), n);
        model.erase(node);
        model.insert(std::find(model.begin(), model.end(), *anchor), n);
      }
    } else {
      // Reached by operation 5, and by operation 4 when a single node leaves nothing to move.
      auto it = pick();
      void* d = Data(next++);
      list.SetAt(*it, d);
      data[*it] = d;
    }
    if (step % 500 == 0) {
      std::vector<void*> expected;
      for (uint16_t index : model) expected.push_back(data[index]);
      ASSERT_EQ(Walk(list), expected);
      std::reverse(expected.begin(), expected.end());
      // The backward walk checks the other set of links, which a forward walk does not touch.
      ASSERT_EQ(Walk(list, true), expected);
      ExpectConsistent(list);
    }
  }
}

}  // namespace
