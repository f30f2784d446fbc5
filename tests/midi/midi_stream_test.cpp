/*
 * Checks reading and writing of raw MIDI bytes against literal byte lists. The input stream
 * carries the running status and one data byte read too early from call to call, so the order of
 * status and data reads matters. Malformed input and full output raise exceptions.
 */
#include "midi/midi_stream.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MidiStream, VariableLengthNumbersRoundTrip)
{
  // Seven bits go in each byte, and the high bit marks that more follow: 0x2000 is 64 times 128,
  // hence 0xC0, 0x00. Four bytes hold at most 0x0FFFFFFF.
  const struct {
    uint32_t value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {0x2000, {0xC0, 0x00}},
      {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const auto& c : cases) {
    MidiOutStream out;
    MidiWriteVarLen(out, c.value);
    EXPECT_EQ(out.Bytes(), c.bytes) << c.value;
    MidiInStream in(c.bytes);
    EXPECT_EQ(MidiReadVarLen(in), c.value);
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(MidiStream, OverlongOrTruncatedNumbersAreErrors)
{
  // Four bytes with the high bit set ask for a fifth, which is refused.
  const Bytes five = {0x81, 0x80, 0x80, 0x80, 0x00};
  MidiInStream in(five);
  EXPECT_THROW(MidiReadVarLen(in), CMidiObject::CmmioError_BadData);
  const Bytes truncated = {0x81, 0x80};
  MidiInStream short_in(truncated);
  EXPECT_THROW(MidiReadVarLen(short_in), CMidiObject::CmmioError_NotRead);
  // A length beyond the bytes left is corrupt data, not an allocation.
  const Bytes length = {0x8F, 0xFF, 0xFF, 0x7F, 0x01, 0x02};
  MidiInStream long_in(length);
  EXPECT_THROW(MidiReadLength(long_in), CMidiObject::CmmioError_BadData);
}

TEST(MidiStream, RunningStatusKeepsTheDataByte)
{
  const Bytes bytes = {0x90, 0x3C, 0x40, 0x3E, 0x40};
  MidiInStream in(bytes);
  EXPECT_EQ(MidiReadStatus(in), 0x90);
  EXPECT_EQ(MidiReadDataByte(in), 0x3C);
  EXPECT_EQ(MidiReadDataByte(in), 0x40);
  // 0x3E has no high bit, so the running status is returned and the byte is kept for the next data
  // read. It counts once in the total of 5.
  EXPECT_EQ(MidiReadStatus(in), 0x90);
  EXPECT_EQ(MidiReadDataByte(in), 0x3E);
  EXPECT_EQ(MidiReadDataByte(in), 0x40);
  EXPECT_EQ(in.m_byteCount, 5u);
}

TEST(MidiStream, StatusErrors)
{
  const Bytes data = {0x3C};
  MidiInStream first(data);
  EXPECT_THROW(MidiReadStatus(first), CMidiObject::CmmioError_BadStat);

  const Bytes pending = {0x90, 0x3C, 0x40, 0x3E, 0x40};
  MidiInStream twice(pending);
  MidiReadStatus(twice);
  MidiReadDataByte(twice);
  MidiReadDataByte(twice);
  MidiReadStatus(twice);  // 0x3E is now pending
  EXPECT_THROW(MidiReadStatus(twice), CMidiObject::CmmioError_BadData);

  const Bytes highData = {0x90, 0x80};
  MidiInStream high(highData);
  MidiReadStatus(high);
  EXPECT_THROW(MidiReadDataByte(high), CMidiObject::CmmioError_BadData);
}

TEST(MidiStream, MetaAndSystemExclusiveKeepTheChannelRunningStatus)
{
  const Bytes bytes = {0xB2, 0xFF, 0xF0, 0x07};
  MidiInStream in(bytes);
  EXPECT_EQ(MidiReadStatus(in), 0xB2);
  EXPECT_EQ(MidiReadStatus(in), 0xFF);
  EXPECT_EQ(MidiReadStatus(in), 0xF0);
  // Neither 0xFF nor 0xF0 replaced 0xB2, so the data byte 0x07 brings it back.
  EXPECT_EQ(MidiReadStatus(in), 0xB2);
}

TEST(MidiStream, WritesFailPastTheLimit)
{
  MidiOutStream out;
  out.SetLimit(3);
  MidiWriteWordBE(out, 0x1234);
  // Only 0x56 fits under the limit of 3, and it stays in the buffer although the call fails.
  EXPECT_THROW(MidiWriteWordBE(out, 0x5678), CMidiObject::CmmioError_NotWrit);
  EXPECT_EQ(out.Bytes(), (Bytes{0x12, 0x34, 0x56}));
  MidiInStream in(out.Bytes());
  EXPECT_EQ(MidiReadWordBE(in), 0x1234);
  EXPECT_THROW(MidiReadWordBE(in), CMidiObject::CmmioError_NotRead);
}

}  // namespace
