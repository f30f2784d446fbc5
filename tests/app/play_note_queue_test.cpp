// The play queue of highlighted note groups: a ring of 64 that drops its
// oldest entry, leaves holes where an entry in the middle is removed, and
// closes them when they reach either end.
#include "app/play_note_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

PlayNoteEntry Entry(int stem, int page = 0)
{
  return {int16_t(stem), uint32_t(page) << 16 | 0x0101};
}

std::vector<int> Drain(CPlayNoteQueue& queue)
{
  std::vector<int> keys;
  PlayNoteEntry entry;
  while (queue.Pop(entry)) keys.push_back(entry.key);
  return keys;
}

TEST(PlayNoteQueue, PushingTheNewestEntryAgainKeepsOneButALaterRepeatIsAnotherEntry)
{
  CPlayNoteQueue queue;
  EXPECT_EQ(queue.Push(Entry(40), 1), 1);
  EXPECT_EQ(queue.Push(Entry(40), 1), 0);
  EXPECT_EQ(queue.End(), 1);
  EXPECT_EQ(queue.Push(Entry(80), 1), 1);
  EXPECT_EQ(queue.Push(Entry(40), 1), 1);
  EXPECT_EQ(Drain(queue), (std::vector<int>{40, 80, 40}));
  // The same stem on another staff is another group.
  EXPECT_EQ(queue.Push(Entry(40), 1), 1);
  EXPECT_EQ(queue.Push({40, 0x0102}, 1), 1);
}

TEST(PlayNoteQueue, TheSixtyFifthEntryDropsTheOldest)
{
  CPlayNoteQueue queue;
  for (int i = 1; i <= 70; ++i) ASSERT_EQ(queue.Push(Entry(i), 1), 1);
  EXPECT_EQ(queue.Start(), 6);
  EXPECT_EQ(queue.End(), 70);
  EXPECT_FALSE(queue.Contains(Entry(6)));
  EXPECT_TRUE(queue.Contains(Entry(7)));
  const std::vector<int> keys = Drain(queue);
  ASSERT_EQ(keys.size(), 64u);
  EXPECT_EQ(keys.front(), 7);
  EXPECT_EQ(keys.back(), 70);
}

TEST(PlayNoteQueue, RemovedEntriesLeaveHolesUntilTheyReachAnEnd)
{
  CPlayNoteQueue queue;
  for (int stem : {10, 20, 30}) queue.Push(Entry(stem), 1);
  // The middle one: a hole that Contains and Pop pass over; end stays.
  EXPECT_EQ(queue.Push(Entry(20), 0), 1);
  EXPECT_FALSE(queue.Contains(Entry(20)));
  EXPECT_EQ(queue.End(), 3);
  EXPECT_EQ(queue.Push(Entry(20), 0), 0);
  // The oldest: start moves over it and over the hole behind it.
  EXPECT_EQ(queue.Push(Entry(10), 0), 1);
  EXPECT_EQ(queue.Start(), 2);
  EXPECT_TRUE(queue.Contains(Entry(30)));

  queue.Push(Entry(40), 1);
  queue.Push(Entry(50), 1);
  // The newest after a hole: end moves back over both.
  EXPECT_EQ(queue.Push(Entry(40), 0), 1);
  EXPECT_EQ(queue.End(), 5);
  EXPECT_EQ(queue.Push(Entry(50), 0), 1);
  EXPECT_EQ(queue.End(), 3);
  EXPECT_EQ(Drain(queue), (std::vector<int>{30}));
  EXPECT_EQ(queue.Push(Entry(30), 0), 0);  // empty
}

TEST(PlayNoteQueue, RemovePageDropsThatPagesEntriesOnly)
{
  CPlayNoteQueue queue;
  queue.Push(Entry(10, 1), 1);
  queue.Push(Entry(20, 2), 1);
  queue.Push(Entry(30, 1), 1);
  queue.Push(Entry(40, 3), 1);
  queue.RemovePage(1);
  EXPECT_EQ(queue.End() - queue.Start(), 2);
  EXPECT_EQ(Drain(queue), (std::vector<int>{20, 40}));
  EXPECT_EQ(queue.PushLyric(Entry(10), 1), 1);
  EXPECT_TRUE(queue.IsEmpty());
}

}  // namespace
