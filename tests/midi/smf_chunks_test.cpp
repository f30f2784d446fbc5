/*
 * Checks how chunked MIDI files are located, walked and written, using files built byte by byte in
 * memory. LocateSmf finds the header, plain or inside a RIFF form, and leaves the chunks after it
 * in image.tracks, which AllChunks splits with a ChunkReader. Many cases turn on sizes that are
 * too large, too small, odd or cut off. ChunkWriter goes the other way and fills in a size when
 * its chunk ends.
 */
#include "midi/smf_chunks.h"

#include <gtest/gtest.h>

#include "platform/core/bytes.h"
#include "support/test_paths.h"

namespace smf {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, std::initializer_list<int> bytes)
{
  for (int b : bytes) out.push_back(uint8_t(b));
}

// The array of 5 takes a literal of four letters; its closing zero is not written.
void AppendTag(Bytes& out, const char (&tag)[5])
{
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

void AppendBE32(Bytes& out, uint32_t v)
{
  Append(out, {int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}
void AppendLE32(Bytes& out, uint32_t v)
{
  Append(out, {int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
}

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division, uint32_t length = 6)
{
  Bytes out;
  AppendTag(out, "MThd");
  AppendBE32(out, length);
  Append(out, {format >> 8, format & 0xFF, tracks >> 8, tracks & 0xFF, division >> 8, division & 0xFF});
  // The resize also cuts: a length of 4 drops the division.
  out.resize(8 + length, 0xEE);  // an MThd longer than 6 bytes carries junk
  return out;
}

Bytes Track(std::initializer_list<int> events)
{
  Bytes out;
  AppendTag(out, "MTrk");
  AppendBE32(out, uint32_t(events.size()));
  Append(out, events);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<Chunk> AllChunks(std::span<const uint8_t> data)
{
  ChunkReader reader(data, SizeOrder::kBigEndian);
  std::vector<Chunk> chunks;
  Chunk c;
  while (reader.Next(c)) chunks.push_back(c);
  return chunks;
}

TEST(SmfChunks, PlainFileGivesHeaderValuesAndTrackChunksBoundedByTheirLengths)
{
  Bytes file =
      Join({Header(1, 2, 480), Track({0, 0xFF, 0x2F, 0}), Track({0, 0x90, 60, 100, 0, 0xFF, 0x2F, 0})});
  SmfImage image;
  ASSERT_EQ(LocateSmf(file, image), LocateResult::kOk);
  EXPECT_FALSE(image.riff);
  EXPECT_EQ(image.header.format, 1);
  EXPECT_EQ(image.header.trackCount, 2);
  EXPECT_EQ(image.header.division, 480);
  auto chunks = AllChunks(image.tracks);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].id, kMTrk);
  EXPECT_EQ(chunks[0].data.size(), 4u);
  EXPECT_EQ(chunks[1].data.size(), 8u);
  EXPECT_EQ(chunks[1].data[1], 0x90);
}

TEST(SmfChunks, LongerHeaderIsSkippedAsAWhole)
{
  Bytes file = Join({Header(0, 1, 96, 10), Track({0, 0xFF, 0x2F, 0})});
  SmfImage image;
  ASSERT_EQ(LocateSmf(file, image), LocateResult::kOk);
  // The tracks must start at byte 8 + 10 = 18; starting at 14 would read the junk as a chunk tag.
  auto chunks = AllChunks(image.tracks);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].id, kMTrk);
}

TEST(SmfChunks, TruncatedChunkKeepsWhatIsThereAndEndsTheWalk)
{
  Bytes file = Join({Header(0, 1, 96), Track({0, 0x90, 60, 100, 0, 0xFF, 0x2F, 0})});
  // Takes away 3 of the 8 event bytes, so 5 are left while the stated size stays 8.
  for (int i = 0; i < 3; ++i) file.pop_back();
  SmfImage image;
  ASSERT_EQ(LocateSmf(file, image), LocateResult::kOk);
  auto chunks = AllChunks(image.tracks);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_TRUE(chunks[0].truncated);
  EXPECT_EQ(chunks[0].statedSize, 8u);
  EXPECT_EQ(chunks[0].data.size(), 5u);
}

TEST(SmfChunks, HugeStatedSizeNeverReachesPastTheBuffer)
{
  Bytes file = Header(0, 1, 96);
  AppendTag(file, "MTrk");
  // Adding this size to a position would overflow 32 bits. The data has to be cut to the 4 bytes
  // that are there.
  AppendBE32(file, 0xFFFFFFFF);
  Append(file, {0, 0xFF, 0x2F, 0});
  SmfImage image;
  ASSERT_EQ(LocateSmf(file, image), LocateResult::kOk);
  auto chunks = AllChunks(image.tracks);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].data.size(), 4u);
}

TEST(SmfChunks, RmidFormFindsTheDataChunkAfterOtherChunks)
{
  Bytes smf = Join({Header(0, 1, 96), Track({0, 0xFF, 0x2F, 0})});
  Bytes list;
  AppendTag(list, "LIST");
  // The size leaves out the pad byte. A reader that didn't skip the pad would look for the next
  // tag one byte early.
  AppendLE32(list, 3);
  Append(list, {1, 2, 3, 0});  // odd size, padded
  Bytes data;
  AppendTag(data, "data");
  AppendLE32(data, uint32_t(smf.size()));
  data.insert(data.end(), smf.begin(), smf.end());
  Bytes file;
  AppendTag(file, "RIFF");
  // Counts the form type of 4 bytes, the LIST chunk of 8 + 4 and the data chunk. RIFF sizes are
  // little-endian, those of the MIDI file inside it big-endian.
  AppendLE32(file, uint32_t(4 + list.size() + data.size()));
  AppendTag(file, "RMID");
  file.insert(file.end(), list.begin(), list.end());
  file.insert(file.end(), data.begin(), data.end());

  SmfImage image;
  ASSERT_EQ(LocateSmf(file, image), LocateResult::kOk);
  EXPECT_TRUE(image.riff);
  EXPECT_EQ(image.header.division, 96);
  auto chunks = AllChunks(image.tracks);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].data.size(), 4u);
}

TEST(SmfChunks, FilesWithoutAHeaderAreRecognised)
{
  struct Case {
    const char* name;
    Bytes file;
    LocateResult expected;
  };
  Bytes riffWithoutData;
  AppendTag(riffWithoutData, "RIFF");
  AppendLE32(riffWithoutData, 4);
  AppendTag(riffWithoutData, "RMID");
  Bytes shortHeader = Header(0, 1, 96, 4);
  // Fewer than the 8 bytes of a chunk head give kNoChunk. One chunk before the header is passed
  // over, but a second is not, and a header of 4 bytes is too short for its three 16-bit fields.
  Case cases[] = {
      {"empty", {}, LocateResult::kNoChunk},
      {"seven bytes", {'M', 'T', 'h', 'd', 0, 0, 0}, LocateResult::kNoChunk},
      {"text", Bytes(40, 'a'), LocateResult::kNotMidi},
      {"track first twice", Join({Track({0}), Track({0})}), LocateResult::kNotMidi},
      {"riff without data", riffWithoutData, LocateResult::kNotMidi},
      {"header of 4 bytes", shortHeader, LocateResult::kNotMidi},
      {"one chunk before the header", Join({Track({1, 2}), Header(1, 0, 96)}), LocateResult::kOk},
  };
  for (const Case& c : cases) {
    SmfImage image;
    EXPECT_EQ(LocateSmf(c.file, image), c.expected) << c.name;
  }
}

TEST(SmfChunks, WriterFixesBigAndLittleEndianSizes)
{
  Bytes out;
  ChunkWriter writer(out);
  size_t riff = writer.BeginRiffForm(kRmid);
  size_t data = writer.BeginChunk(kData);
  size_t track = writer.BeginChunk(kMTrk);
  writer.PutBytes(std::vector<uint8_t>{0, 0xFF, 0x2F, 0, 7});
  // Chunks end from the inside out, so that an outer size covers everything written within it.
  ASSERT_TRUE(writer.EndChunk(track, SizeOrder::kBigEndian));
  ASSERT_TRUE(writer.EndChunk(data, SizeOrder::kLittleEndian));
  ASSERT_TRUE(writer.EndChunk(riff, SizeOrder::kLittleEndian));
  // The form takes 12 bytes, the two chunk heads 8 each and the data 5, which makes 33: no pad
  // byte follows the odd size. The size fields hold 25, 13 and 5.
  ASSERT_EQ(out.size(), 33u);
  EXPECT_EQ(kv::LoadU32LE(out.data(), 4), out.size() - 8);
  EXPECT_EQ(kv::LoadU32LE(out.data(), 16), out.size() - 20);
  EXPECT_EQ(kv::LoadU32BE(out.data(), 24), 5u);
  EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 12), "RMID");
}

TEST(SmfChunks, WholeFileReadAndWriteRoundTrip)
{
  kvtest::ScratchDir dir;
  Bytes bytes = Join({Header(0, 1, 96), Track({0, 0xFF, 0x2F, 0})});
  ASSERT_TRUE(WriteWholeFile(dir / "a.mid", bytes));
  Bytes back;
  ASSERT_TRUE(ReadWholeFile(dir / "a.mid", back));
  EXPECT_EQ(back, bytes);
  // A missing file, a directory in place of a file, and a target whose parent folder doesn't exist
  // are each reported as false.
  EXPECT_FALSE(ReadWholeFile(dir / "missing.mid", back));
  EXPECT_FALSE(ReadWholeFile(dir.Path(), back));
  EXPECT_FALSE(WriteWholeFile(dir / "no" / "such.mid", bytes));
}

}  // namespace
}  // namespace smf
