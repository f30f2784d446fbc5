/*
 * Exercises the text pool that sits at the end of a staff block and grows downwards towards the
 * record stream. PoolStaff supplies a real block with header fields, stream and growth, so the
 * pool functions can be checked down to single bytes. A handle is the distance from the block's
 * end to an entry's length field; ahead of that field lie the text and its NUL, behind it the
 * style. Handles therefore survive growth, but removing an entry shifts those above it, and the
 * records that hold them are rewritten. Four zero bytes form the bottom of the pool.
 */
#include "score/string_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/block_table.h"
#include "platform/core/bytes.h"

namespace {

using namespace string_pool;

// A staff block in the global block table: "sbeg", the given records, "send",
// and an empty pool. Grows like the store does: 1024 more bytes, the pool
// moved to the new end.
class PoolStaff : public StaffBlockAccess {
 public:
  explicit PoolStaff(std::vector<std::vector<uint8_t>> records = {}, int growthsAllowed = 100)
      : m_growthsAllowed(growthsAllowed)
  {
    m_id = kv::BlockTable::Global().Alloc(1024);
    uint8_t* b = Bytes();
    std::vector<uint8_t> stream = Record("sbeg", 18);
    for (auto& r : records) stream.insert(stream.end(), r.begin(), r.end());
    int last = static_cast<int>(stream.size());
    auto send = Record("send", 18);
    stream.insert(stream.end(), send.begin(), send.end());
    std::memcpy(b + 44, stream.data(), stream.size());
    // Header fields, as 16-bit values: 34 block size, 36 free bytes, 38 stream length, 40 offset
    // of "send", 42 pool size. For a bare staff the stream takes 36 bytes and the free count is
    // 1024 - 44 - 36 - 4 = 940.
    kv::StoreI16LE(b, 34, 1024);
    kv::StoreI16LE(b, 36, static_cast<int16_t>(1024 - 44 - stream.size() - 4));
    kv::StoreI16LE(b, 38, static_cast<int16_t>(stream.size()));
    kv::StoreI16LE(b, 40, static_cast<int16_t>(last));
    kv::StoreI16LE(b, 42, 4);
  }
  ~PoolStaff() override { kv::BlockTable::Global().Free(m_id); }

  // A handleOffset of 0 means the record carries no handle. The length must fit in one byte.
  static std::vector<uint8_t> Record(const char* tag, int length, int handleOffset = 0, int16_t handle = 0)
  {
    std::vector<uint8_t> r(static_cast<size_t>(length), 0);
    std::memcpy(r.data(), tag, 4);
    r[4] = static_cast<uint8_t>(length);
    if (handleOffset)
      kv::StoreI16LE(r.data(), static_cast<size_t>(handleOffset), handle);
    return r;
  }

  uint8_t* Bytes() { return kv::BlockTable::Global().Data(m_id); }
  size_t Size() const { return kv::BlockTable::Global().Size(m_id); }
  std::span<uint8_t> Block() override { return {Bytes(), Size()}; }
  bool Grow() override
  {
    if (m_growthsAllowed-- <= 0)
      return false;
    size_t old = Size();
    if (!kv::BlockTable::Global().Realloc(m_id, old + 1024))
      return false;
    uint8_t* b = Bytes();
    kv::StoreI16LE(b, 34, static_cast<int16_t>(old + 1024));
    kv::StoreI16LE(b, 36, static_cast<int16_t>(kv::LoadI16LE(b, 36) + 1024));
    // The pool moves to the new end; its old place is zeroed.
    const size_t pool = static_cast<size_t>(kv::LoadI16LE(b, 42));
    // A pool larger than the 1024-byte step overlaps its new place, hence memmove. In that case
    // just the lowest 1024 bytes of the old place are left uncovered and need zeroing; the rest
    // already holds moved pool bytes.
    std::memmove(b + old + 1024 - pool, b + old - pool, pool);
    std::fill(b + old - pool, b + old - pool + std::min<size_t>(pool, 1024), uint8_t(0));
    return true;
  }
  int16_t Free() { return kv::LoadI16LE(Bytes(), 36); }
  int16_t PoolUsed() { return kv::LoadI16LE(Bytes(), 42); }
  int16_t HandleAt(size_t streamOffset, size_t field)
  {
    return kv::LoadI16LE(Bytes(), 44 + streamOffset + field);
  }

 private:
  kv::BlockId m_id;
  int m_growthsAllowed;
};

TEST(StringPool, AddAndRemoveLayTheBytesOutExactly)
{
  // Stream: sbeg(0), vrte(18) with handle 12, text(42) with handle 4, send(62).
  PoolStaff staff({PoolStaff::Record("vrte", 24, 22, 12), PoolStaff::Record("text", 20, 16, 4)});
  uint8_t* b = staff.Bytes();

  ASSERT_EQ(Add(staff, "abc"), 4);
  b = staff.Bytes();
  // "abc" takes 3 + 1 + 4 = 8 bytes: text at 1016, NUL at 1019, length at 1020, style at 1022.
  // With the four zeros at the bottom the pool is 12.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 1016), 3), "abc");
  EXPECT_EQ(b[1019], 0);
  EXPECT_EQ(kv::LoadI16LE(b, 1020), 8);
  EXPECT_EQ(kv::LoadI16LE(b, 1022), 0);
  EXPECT_EQ(staff.PoolUsed(), 12);
  for (int i = 1012; i < 1016; ++i) EXPECT_EQ(b[i], 0);

  ASSERT_EQ(Add(staff, "de"), 12);
  // The new handle equals the old pool size: 1024 - 12 = 1012 holds length 7, with the text at
  // 1009.
  EXPECT_EQ(kv::LoadI16LE(b, 1012), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 1009), 2), "de");
  EXPECT_EQ(b[1011], 0);
  EXPECT_EQ(staff.PoolUsed(), 19);
  int16_t freeBefore = staff.Free();

  ASSERT_EQ(Remove(staff.Block(), 4), 8);
  EXPECT_EQ(kv::LoadI16LE(b, 1020), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 1017), 2), "de");
  EXPECT_EQ(staff.PoolUsed(), 11);
  EXPECT_EQ(staff.Free(), freeBefore + 8);
  for (int i = 1005; i < 1017; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;
  // The chord that held 12 now holds 4; the text's own handle (4) is not above
  // the removed one and stays.
  EXPECT_EQ(staff.HandleAt(18, 22), 4);
  EXPECT_EQ(staff.HandleAt(42, 16), 4);
  EXPECT_EQ(Text(staff.Block(), 4), "de");
}

TEST(StringPool, ReplaceKeepsHandleForSameLengthAndStyleForAnyLength)
{
  PoolStaff staff;
  int h = Add(staff, "abc");
  ASSERT_TRUE(StoreStyle(staff.Block(), h, 1));
  EXPECT_EQ(Replace(staff, h, "xyz"), h);
  EXPECT_EQ(Text(staff.Block(), h), "xyz");
  EXPECT_EQ(Style(staff.Block(), h), 1);

  int longer = Replace(staff, h, "longer text");
  ASSERT_GT(longer, 0);
  EXPECT_EQ(Text(staff.Block(), longer), "longer text");
  EXPECT_EQ(Style(staff.Block(), longer), 1);

  EXPECT_EQ(Replace(staff, longer, std::nullopt), 0);
  // Back to the bare four bytes: the longer text and the entry it replaced are both gone.
  EXPECT_EQ(staff.PoolUsed(), 4);
  EXPECT_EQ(Replace(staff, 0, "x"), 0);
}

TEST(StringPool, GrowsPastOneBlockStepKeepingEveryPoolByte)
{
  PoolStaff staff;
  std::vector<int> handles;
  // 40 texts of 60 bytes: 2.6 KB of pool, so the block grows twice and the
  // second growth moves a pool larger than the step.
  for (int i = 0; i < 40; ++i) {
    int h = Add(staff, std::string(60, static_cast<char>('a' + i % 26)));
    ASSERT_GT(h, 0) << i;
    handles.push_back(h);
  }
  // Fourteen entries of 65 bytes fit the first 940 free bytes, and 30 fit the block of 2048. The
  // second growth thus moves 4 + 30 * 65 = 1954 bytes.
  EXPECT_EQ(staff.Size(), 3072u);
  EXPECT_EQ(staff.PoolUsed(), 4 + 40 * 65);
  EXPECT_EQ(44 + 36 + staff.Free() + staff.PoolUsed(), 3072);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(Text(staff.Block(), handles[i]), std::string(60, static_cast<char>('a' + i % 26)));
  // Sentinel zero at the pool bottom, and nothing left between stream and pool.
  const uint8_t* b = staff.Bytes();
  for (size_t i = 44 + 36; i < 3072u - staff.PoolUsed() + 4; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
}

TEST(StringPool, FullBlockThatCannotGrowAnswersZeroAndChangesNothing)
{
  PoolStaff staff({}, 0);
  std::vector<uint8_t> before(staff.Bytes(), staff.Bytes() + staff.Size());
  // 935 characters need 940 bytes, exactly the free count, and are refused; 934 need 939 and fit.
  // One byte has to stay free.
  EXPECT_EQ(Add(staff, std::string(935, 'x')), 0);
  EXPECT_EQ(std::vector<uint8_t>(staff.Bytes(), staff.Bytes() + staff.Size()), before);
  EXPECT_EQ(Add(staff, std::string(934, 'x')), 4);
}

TEST(StringPool, HandlesThatNameNoWellFormedEntryAreRefused)
{
  PoolStaff staff;
  int h = Add(staff, "abc");
  uint8_t* b = staff.Bytes();
  struct Case {
    const char* what;
    int handle;
  };
  // At handle 6 the length would be read from bytes 1018 and 1019, 'c' and NUL, which give 99, far
  // more than the 12 bytes of pool.
  for (Case c : {Case{"zero", 0}, Case{"negative", -4}, Case{"the sentinel", 12}, Case{"past the pool", 400},
                 Case{"inside an entry", 6}}) {
    EXPECT_FALSE(Text(staff.Block(), c.handle)) << c.what;
    EXPECT_EQ(Remove(staff.Block(), c.handle), 0) << c.what;
  }
  // An entry length reaching below the pool bottom, or a text without its NUL.
  kv::StoreI16LE(b, 1020, 200);
  EXPECT_FALSE(Text(staff.Block(), h));
  EXPECT_EQ(Remove(staff.Block(), h), 0);
  kv::StoreI16LE(b, 1020, 8);
  b[1019] = 'z';
  EXPECT_FALSE(Text(staff.Block(), h));
  b[1019] = 0;
  EXPECT_EQ(Text(staff.Block(), h), "abc");
}

}  // namespace
