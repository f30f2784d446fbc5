// Decoding object records: every tag's body in every version branch, the
// length reconciliation, group ids, unknown and dropped records, and the
// control points of old curves.
#include <gtest/gtest.h>

#include "platform/core/bytes.h"
#include "tests/editor/vav_fixture.h"

namespace vavtest {
namespace {

using ::VavBytes;
using Bytes = std::vector<uint8_t>;

// One row of the decode table: a record's body in file order and the bytes the reader must build
// from it. Words are high byte first in the file and low byte first in memory, so "temk" {0, 96,
// 0, 120} becomes {96, 0, 120, 0}, while single bytes such as the two of "clef" stay as they are.
struct DecodeCase {
  int version;
  const char* tag;
  Bytes body;      // the body as the file stores it
  int length;      // in memory
  // Must hold exactly length less the head size, padding included, because the test compares up to
  // the record's end: a "cres" of 22 has 22 - 16 = 6 bytes here.
  Bytes expected;  // in-memory bytes from the end of the head (8 or 16)
  // Null when the tag is kept. The version 274 "ped~" row sets it, since that record is stored as
  // "ped^" in memory.
  const char* memoryTag = nullptr;
};

// Records are written with their in-memory length, so no length is corrected.
const DecodeCase kDecodeCases[] = {
    {287, "cres", {1, 2, 3, 4, 5, 6}, 22, {2, 1, 4, 3, 6, 5}},
    {276, "ritt", {1, 2, 3, 4, 7}, 22, {2, 1, 4, 3, 7, 0}},
    {276, "all^", {0, 1, 0, 2, 0, 3, 0xEE}, 16, {1, 0, 2, 0, 3, 0, 0, 0}},
    {283, "acc^", {0, 1, 0, 2, 0, 3}, 16, {1, 0, 2, 0, 3, 0, 0, 0}},
    {284, "cre^", {0, 1, 0, 2, 0, 3, 0, 4}, 16, {1, 0, 2, 0, 3, 0, 4, 0}},
    {264, "bowg", {9}, 18, {9, 0}},
    {287, "fing", {9}, 18, {9, 0}},
    {287, "tril", {3, 0x84, 5}, 20, {0x84, 3, 5, 0}},
    {287, "dyn-", {0, 7, 5}, 20, {7, 0, 5, 0}},
    {276, "tupl", {0, 1, 2, 3, 1, 2, 3, 4, 5, 6}, 30, {1, 0, 2, 3, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}},
    {281, "tupl", {0, 1, 2, 3, 0, 8, 0, 9, 1, 2, 3, 4, 5, 6}, 30, {1, 0, 2, 3, 8, 0, 9, 0, 1, 2, 3, 4, 5, 6}},
    {276, "beam", {0, 1, 2, 3}, 24, {1, 0, 2, 3, 0, 0, 0, 0}},
    {281, "beam", {0, 1, 2, 3, 1, 0, 0, 2}, 24, {1, 0, 2, 3, 0, 1, 2, 0}},
    {287, "barl", {1, 2, 3, 4, 9, 8, 7, 6}, 32, {0, 0, 2, 1, 4, 3, 9, 8, 7, 6, 0, 0, 0, 0, 0, 0}},
    {272,
     "stem",
     {4, 1, 0x18, 1, 0x11, 3, 0xF0, 0x26, 0x25},
     28,
     {4, 1, 0x18, 1, 0x11, 3, 0xC0, 0xC0, 0, 0x25, 0x26, 0}},
    {273, "stem", {4, 1, 0x18, 1, 0x11, 3, 1, 2, 3, 4, 5, 6}, 28, {4, 1, 0x18, 1, 0x11, 3, 1, 2, 3, 4, 5, 6}},
    {287, "clef", {1, 2}, 18, {1, 2}},
    {287, "repe", {1, 2}, 18, {1, 2}},
    {287, "stdr", {}, 16, {}},
    {287, "temk", {0, 96, 0, 120}, 20, {96, 0, 120, 0}},
    {287, "bea~", {0, 5, 1, 2}, 12, {5, 0, 1, 2}},
    {287, "tup~", {0, 6, 1, 2, 3, 4, 5, 6}, 16, {6, 0, 1, 2, 3, 4, 5, 6}},
    {273, "not~", {1, 136, 3, 4, 5, 6}, 18, {1, 136, 3, 4, 5, 6, 0x55, 0x55, 0, 0}},
    {274, "not~", {1, 136, 3, 4, 5, 6, 90, 3}, 18, {1, 136, 3, 4, 5, 6, 90, 90, 0, 3}},
    {265, "vrte", {1, 2, 3, 4, 1, 2}, 24, {1, 2, 4, 3, 2, 1, 0, 0}},
    {271, "grcn", {1, 2, 3, 4, 1, 2, 0x12, 0x34}, 24, {1, 2, 4, 3, 2, 1, 0, 0}},
    {287, "tmsg", {0x04, 0x03, 3, 4}, 20, {3, 4, 3, 4}},
    {287, "kysg", {0, 2, 1, 2, 3, 4, 5}, 24, {2, 0, 1, 2, 3, 4, 5, 0}},
    {274, "pedd", {0, 60, 70, 1}, 22, {60, 0, 70, 0, 1, 0}},
    {275, "pedd", {0, 60, 2, 188, 1}, 22, {60, 0, 188, 2, 1, 0}},
    {274, "ped~", {0, 62, 80, 2, 0, 61}, 16, {61, 0, 62, 0, 80, 0, 2, 0}, "ped^"},
    {274, "ped^", {0, 62, 80, 2, 0, 61}, 16, {61, 0, 62, 0, 80, 0, 2, 0}},
    {275, "ped^", {0, 61, 0, 62, 3, 32, 2}, 16, {61, 0, 62, 0, 32, 3, 2, 0}},
    {287,
     "slur",
     {0, 7, 1, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 11, 0, 12},
     40,
     {7, 0, 1, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 11, 0, 12, 0}},
};

// Every row runs on a fixture of its own, so neither messages nor blocks of one case reach the
// next.
class VavDecodeTable : public VavReaderTest, public ::testing::WithParamInterface<DecodeCase> {};

// Puts the row's record between "sbeg" and "send" in a one-staff file, reads it, and checks the
// built record from its tag to its last byte.
TEST_P(VavDecodeTable, BodyLandsAtItsPlacesInMemory)
{
  const DecodeCase& c = GetParam();
  int v = c.version;
  std::vector<uint8_t> file = MinimalVav(
      v,
      [&](VavBytes& f) {
        PutHead(f, v, c.tag, c.length, 7, 0x21);
        f.Raw(c.body.data(), c.body.size());
      },
      c.length);
  ASSERT_EQ(Read(file), 1) << testing::PrintToString(Messages());
  // The stream starts after the 44-byte staff head, and the 18-byte "sbeg" comes first in it; the
  // tests below find their record the same way.
  const uint8_t* record = StaffBlock(0, 0, 0) + 44 + 18;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 4), c.memoryTag ? c.memoryTag : c.tag);
  EXPECT_EQ(record[4], c.length);
  // PutHead is given flags 0x21 for every version, but only cases from version 285 on expect them
  // in memory; the older ones expect 0.
  EXPECT_EQ(record[5], v >= 285 ? 0x21 : 0);
  EXPECT_EQ(kv::LoadU16LE(record, 6), 7);
  // Tags ending in '~' or '^' have the short head of 8 bytes. The others have 8 more, a rectangle
  // at bytes 8 to 15, so their body starts at 16.
  int head = c.tag[3] == '~' || c.tag[3] == '^' ? 8 : 16;
  if (head == 16) {
    EXPECT_EQ(Rect16::Load(record + 8), (Rect16{10, 0, 30, 40}));
  }
  EXPECT_EQ(Bytes(record + head, record + c.length), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Tags, VavDecodeTable, ::testing::ValuesIn(kDecodeCases));

TEST_F(VavReaderTest, GuitarChordReadsAsManyWordsAsItsHighNibbleSays)
{
  // 15 is the largest count four bits can hold: its words fill bytes 40 to 69 of the 72, which
  // leaves one word spare. With 1, nearly the whole array stays unfilled.
  for (int count : {15, 1}) {
    std::vector<uint8_t> file = MinimalVav(
        287,
        [&](VavBytes& f) {
          PutHead(f, 287, "guch", 72);
          // The count shares its byte with a low nibble of 3, giving 0xF3 and 0x13, so a reader
          // that took the whole byte as the count would run past the words written here.
          f.U8(1).U8(2).Str("C").Str("maj7").Str("x32010").U8(uint8_t(count << 4 | 3)).U8(9);
          for (int i = 0; i < count; ++i) f.U16(0x100 + i);
        },
        72);
    ASSERT_EQ(Read(file), 1) << count;
    const uint8_t* r = StaffBlock(0, 0, 0) + 44 + 18;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 22)), "maj7");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 28)), "x32010");
    // For 15 the last word is at 40 + 28 = 68 and holds 0x10E; the word after it, at 70, must be
    // zero.
    EXPECT_EQ(kv::LoadU16LE(r, size_t(40 + 2 * (count - 1))), 0x100 + count - 1);
    EXPECT_EQ(kv::LoadU16LE(r, size_t(40 + 2 * count)), count < 16 ? 0 : 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(StaffBlock(0, 0, 0) + 44 + 18 + 72), 4), "send");
  }
}

TEST_F(VavReaderTest, StemsAreCountedPerVoiceInTheStaffHead)
{
  std::vector<uint8_t> file = MinimalVav(
      287,
      [](VavBytes& f) {
        for (int voice : {1, 1, 6}) {
          PutHead(f, 287, "stem", 28);
          // The fourth body byte is the voice. The twelve bytes written here and the 16-byte head
          // make up the stated length of 28.
          f.U8(4).U8(0).U8(0).U8(voice).U8(0).U8(0).U32(0).U16(0);
        }
      },
      3 * 28);
  ASSERT_EQ(Read(file), 1);
  ConstStaffHeadView head(StaffBlock(0, 0, 0));
  EXPECT_EQ(head.VoiceStems(0), 0);
  EXPECT_EQ(head.VoiceStems(1), 2);
  // The stem with voice byte 6 is counted under index 2, so the byte does not serve as the index
  // unchanged.
  EXPECT_EQ(head.VoiceStems(2), 1);
}

TEST_F(VavReaderTest, StoredLengthIsReplacedByTheBuiltOneAndTheHeadFollows)
{
  // A cres stored as 24 bytes is 22 in memory.
  std::vector<uint8_t> file = MinimalVav(
      284,
      [](VavBytes& f) {
        PutHead(f, 284, "cres", 24);
        f.U16(1).U16(2).U16(3);
      },
      24);
  ASSERT_EQ(Read(file), 1);
  ConstStaffHeadView head(StaffBlock(0, 0, 0));
  // The file states 18 + 24 + 18 = 60 used bytes; the two that "cres" loses come off used and go
  // to free. Head 44, used 58, free 918 and pool 4 still add up to the size of 1024.
  EXPECT_EQ(head.Used(), 18 + 22 + 18);
  EXPECT_EQ(head.Last(), 18 + 22);
  EXPECT_EQ(head.Free(), 1024 - 44 - 60 - 4 + 2);
  EXPECT_EQ(StaffBlock(0, 0, 0)[44 + 18 + 4], 22);

  // A send stored as 20: used and free follow, the last offset does not.
  file = MinimalVav(
      287, [](VavBytes&) {}, 0, 1024, 20);
  ASSERT_EQ(Read(file), 1);
  head = ConstStaffHeadView(StaffBlock(0, 0, 0));
  EXPECT_EQ(head.Used(), 36);
  // This is the offset where "send" starts, and only a shorter record before it could move it.
  EXPECT_EQ(head.Last(), 18);
  EXPECT_EQ(head.Free(), 1024 - 44 - 38 - 4 + 2);
}

// The next id is one above that of the start record read. "tri-" is no start record, so its 900 is
// ignored and the counter ends at 2. After 65535 the sum no longer fits 16 bits, and the expected
// value is 1, not 0.
TEST_F(VavReaderTest, GroupIdsOfStartRecordsRaiseTheCounter)
{
  struct Case {
    const char* tag;
    uint16_t id;
    uint16_t next;
  };
  for (Case c : {Case{"tri-", 900, 2}, Case{"tril", 900, 901}, Case{"slu-", 900, 901}, Case{"tieb", 65535, 1},
                 Case{"dyna", 3, 4}}) {
    Session().m_nNextGroupId = 1;
    // Slur and tie records are 40 bytes long and carry ten more words after the id and the single
    // byte. Without them the reader would take the bytes of "send" as part of the body.
    bool curve = c.tag[0] == 's' || std::string(c.tag).starts_with("tie");
    std::vector<uint8_t> file = MinimalVav(
        287,
        [&](VavBytes& f) {
          PutHead(f, 287, c.tag, curve ? 40 : 20);
          f.U16(c.id).U8(0);
          if (curve)
            for (int i = 0; i < 10; ++i) f.U16(0);
        },
        curve ? 40 : 20);
    ASSERT_EQ(Read(file), 1) << c.tag;
    EXPECT_EQ(Session().m_nNextGroupId, c.next) << c.tag;
  }
}

// The body of an unknown tag can only be skipped by its stored length: 20 less the 16-byte head is
// the four bytes written here. The "clef" behind it shows that the reader resumed at the right
// byte.
TEST_F(VavReaderTest, UnknownRecordAsksAndYesDropsItAndReadingGoesOn)
{
  auto file = MinimalVav(
      287,
      [](VavBytes& f) {
        PutHead(f, 287, "arpg", 20);
        f.U32(0xdeadbeef);
        PutHead(f, 287, "clef", 18);
        f.U8(1).U8(2);
      },
      38);
  m_questions.answers.push_back(kv::MessageAnswer::Yes);
  ASSERT_EQ(Read(file), 1);
  ASSERT_EQ(m_questions.shown.size(), 1u);
  EXPECT_EQ(m_questions.shown[0].text, "Unknown chunk ('arpg') or file is corrupted.\nContinue reading ...?");
  EXPECT_EQ(m_questions.shown[0].icon, kv::MessageIcon::Warning);
  EXPECT_EQ(m_questions.shown[0].buttons, kv::MessageButtons::YesNo);
  ConstStaffHeadView head(StaffBlock(0, 0, 0));
  // Three records of 18 bytes are left, "sbeg", "clef" and "send". The 20 bytes of "arpg" are gone
  // from the stream, which puts "clef" at 18 and "send" at 36.
  EXPECT_EQ(head.Used(), 54);
  EXPECT_EQ(head.Last(), 36);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.Stream() + 18), 4), "clef");

  m_questions.shown.clear();
  // The same file with the other answer: the whole read is given up, and the blocks built so far
  // are freed.
  m_questions.answers.push_back(kv::MessageAnswer::No);
  EXPECT_EQ(Read(file), 0);
  EXPECT_EQ(m_questions.shown.size(), 1u);
  EXPECT_EQ(Score(), nullptr);
  EXPECT_EQ(ExtraBlocks(), 0);

  // From version 275 the old pedal continuation tag is unknown too.
  m_questions.shown.clear();
  file = MinimalVav(
      275,
      [](VavBytes& f) {
        PutHead(f, 275, "ped~", 16);
        f.U32(0).U32(0);
      },
      16);
  // No answer is queued for this question, and the read is expected to end as after a No. In
  // version 274 the same tag is read and becomes "ped^", as the decode table shows.
  EXPECT_EQ(Read(file), 0);
  ASSERT_EQ(m_questions.shown.size(), 1u);
  EXPECT_NE(m_questions.shown[0].text.find("('ped~')"), std::string::npos);
}

TEST_F(VavReaderTest, TextRecordsAreKeptAndHandlesOutsideThePoolAreCleared)
{
  auto file = MinimalVav(
      287,
      [](VavBytes& f) {
        PutHead(f, 287, "text", 20);
        f.U16(1).U16(2);  // handle 1 names no entry of the empty pool
        PutHead(f, 287, "clef", 18);
        f.U8(1).U8(2);
      },
      38);
  ASSERT_EQ(Read(file), 1);
  // A handle without an entry is set to zero without asking the user, and the read still succeeds.
  EXPECT_TRUE(m_questions.shown.empty());
  ConstStaffHeadView head(StaffBlock(0, 0, 0));
  EXPECT_EQ(head.Used(), 74);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(head.Stream() + 18), 4), "text");
  // 18 skips "sbeg" and 16 the record's head. Only the handle is cleared; the word after it keeps
  // its 2.
  EXPECT_EQ(kv::LoadI16LE(head.Stream(), 18 + 16), 0);
  EXPECT_EQ(kv::LoadU16LE(head.Stream(), 18 + 18), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.Stream() + 38), 4), "clef");
}

TEST_F(VavReaderTest, OldCurvesGetTheirControlPointsFromTheEndPoints)
{
  // Ends (0, 0) and (100, 0) at the top of the record's box: the curve
  // hangs below them, its control points at half the way to the apex
  // (50, 40): (25, 20) and (75, 20).
  auto file = MinimalVav(
      265,
      [](VavBytes& f) {
        // The head is written by hand because the expected points depend on this box, which
        // differs from the one PutHead gives.
        f.Tag("slur").U8(40).U8(0);
        f.U16(0).U16(0).U16(100).U16(30);  // own box, top 0
        f.U16(9).U8(1);
        f.U16(1).U16(2).U16(3).U16(4);    // first rectangle: not used
        f.U16(0).U16(0).U16(100).U16(0);  // the end points
        f.U16(11).U16(12);
      },
      40);
  ASSERT_EQ(Read(file), 1);
  const uint8_t* r = StaffBlock(0, 0, 0) + 44 + 18;
  std::vector<int> points;
  // The four points lie as x, y pairs in the eight words from byte 20. The file's first four words
  // in that place are dropped, and its last four supply the first and last point.
  for (int i = 0; i < 8; ++i) points.push_back(kv::LoadI16LE(r, size_t(20 + 2 * i)));
  EXPECT_EQ(points, (std::vector<int>{0, 0, 25, 20, 75, 20, 100, 0}));
  // The curve's id is 9, so an old "slur" raises the counter like a new one.
  EXPECT_EQ(Session().m_nNextGroupId, 10);
}

}  // namespace
}  // namespace vavtest
