/*
 * Checks loads and stores of fixed byte order, four-character tags held as integers, and
 * ByteReader, which walks a buffer without passing its end. A failed read marks the reader, and
 * later reads then fail too, so a parser can test Failed or Ok once after a run of reads.
 */
#include "platform/core/bytes.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(Bytes, LoadsAndStoresBothByteOrdersAtOddOffsets)
{
  uint8_t buf[9] = {0xAA, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_EQ(LoadU16LE(buf, 1), 0x3412);
  EXPECT_EQ(LoadU16BE(buf, 1), 0x1234);
  EXPECT_EQ(LoadU32LE(buf, 1), 0x78563412u);
  EXPECT_EQ(LoadU32BE(buf, 1), 0x12345678u);
  EXPECT_EQ(LoadI16LE(buf, 7), int16_t(0xF0DE));
  // 0xAA is 170, read as signed 170 - 256 = -86.
  EXPECT_EQ(LoadI8(buf, 0), -86);
  EXPECT_EQ(LoadI32BE(buf, 5), int32_t(0x9ABCDEF0));

  uint8_t out[7] = {};
  StoreU16BE(out, 1, 0xBEEF);
  StoreI32LE(out, 3, -2);
  EXPECT_EQ(out[1], 0xBE);
  EXPECT_EQ(out[2], 0xEF);
  EXPECT_EQ(out[3], 0xFE);
  EXPECT_EQ(out[6], 0xFF);
  EXPECT_EQ(LoadI32LE(out, 3), -2);
}

TEST(Bytes, FourCCKeepsTheTagBytesInOrder)
{
  const uint8_t stored[4] = {'b', 'a', 'r', 'l'};
  // The tag's first character is the lowest byte, so a tag in a record compares equal when loaded
  // little-endian.
  EXPECT_EQ(LoadU32LE(stored, 0), FourCC("barl"));
  EXPECT_EQ(FourCCText(FourCC("not~")), "not~");
}

TEST(ByteReader, FailsCleanlyAtTheEndAndStaysFailed)
{
  const uint8_t data[5] = {0, 1, 2, 3, 4};
  ByteReader reader(data, sizeof data);
  EXPECT_EQ(reader.U32BE(), 0x00010203u);
  uint16_t v = 0x5555;
  EXPECT_FALSE(reader.ReadU16BE(v));
  EXPECT_EQ(v, 0x5555);  // untouched on failure
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.Position(), 4u);
  uint8_t last = 0;
  // The byte 4 is still unread; the read fails only because of the earlier failure.
  EXPECT_FALSE(reader.ReadU8(last));  // sticky
}

TEST(ByteReader, ReadsExactlyToTheLastByte)
{
  const uint8_t data[3] = {7, 8, 9};
  ByteReader reader(data, sizeof data);
  EXPECT_TRUE(reader.Skip(1));
  auto view = reader.Take(2);
  ASSERT_EQ(view.size(), 2u);
  EXPECT_EQ(view[1], 9);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.Ok());
  // The end position itself, 3, can be sought; one past it cannot.
  EXPECT_TRUE(reader.Seek(3));
  EXPECT_FALSE(reader.Seek(4));
}

TEST(ByteReader, CStringNeedsItsTerminatorWithinTheLimit)
{
  const uint8_t data[] = {'a', 'b', 0, 'c', 'd'};
  ByteReader reader(data, sizeof data);
  std::string text;
  ASSERT_TRUE(reader.ReadCString(text, 10));
  EXPECT_EQ(text, "ab");
  EXPECT_FALSE(reader.ReadCString(text, 10));  // runs off the end

  ByteReader limited(data, sizeof data);
  EXPECT_FALSE(limited.ReadCString(text, 1));  // NUL at index 2 is past the limit
}

}  // namespace
}  // namespace kv
