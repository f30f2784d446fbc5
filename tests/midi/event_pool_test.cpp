#include "midi/event_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

// A size no event class of the library has, so that the blocks of other
// tests in this program do not mix in.
constexpr size_t kSize = 232;

std::vector<void*> Take(size_t n)
{
  std::vector<void*> blocks;
  for (size_t i = 0; i < n; ++i) blocks.push_back(MidiPoolAlloc(kSize));
  return blocks;
}

TEST(EventPool, FreedBlocksComeBackOnceEachAndASongFreedNewestFirstKeepsFewRecords)
{
  if (!midi_pool::kPooled)
    GTEST_SKIP() << "sanitizer builds take events from the general heap";
  const size_t keptBefore = midi_pool::KeptBlocks(kSize);
  const size_t runsBefore = midi_pool::KeptRuns(kSize);

  // Newest first, as a track frees its events: about one record per slab,
  // and the blocks come back in the order they were first taken.
  std::vector<void*> song = Take(keptBefore + 20000);
  for (auto it = song.rbegin(); it != song.rend(); ++it) MidiPoolFree(*it, kSize);
  EXPECT_EQ(midi_pool::KeptBlocks(kSize), keptBefore + song.size());
  const size_t perSlab = 64 * 1024 / midi_pool::BlockBytes(midi_pool::ClassOf(kSize));
  EXPECT_LE(midi_pool::KeptRuns(kSize), runsBefore + song.size() / perSlab + 2);
  std::vector<void*> again = Take(song.size());
  EXPECT_EQ(again, song);

  // Freed in any order: every block is handed out again exactly once.
  std::mt19937 random(5);
  std::shuffle(again.begin(), again.end(), random);
  std::vector<void*> freed(again.begin(), again.begin() + 7000);
  for (void* block : freed) MidiPoolFree(block, kSize);
  std::vector<void*> retaken = Take(freed.size());
  EXPECT_EQ(std::set<void*>(retaken.begin(), retaken.end()), std::set<void*>(freed.begin(), freed.end()));
  EXPECT_EQ(std::set<void*>(retaken.begin(), retaken.end()).size(), retaken.size());

  for (size_t i = 7000; i < again.size(); ++i) MidiPoolFree(again[i], kSize);
  for (void* block : retaken) MidiPoolFree(block, kSize);
  EXPECT_EQ(midi_pool::KeptBlocks(kSize), keptBefore + song.size());
}

}  // namespace
