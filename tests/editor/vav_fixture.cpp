/*
 * Builds small VAV score files in memory, reads them into a session and makes the resulting block
 * trees comparable. MinimalVav writes the bytes for a version, Read runs them through a reader on
 * the fixture's session, and TreeImage with FirstDifference compares two trees. The header's ring
 * and the global block table are shared state: DropScore empties the ring, and ExtraBlocks then
 * shows what is still alive beyond the starting count.
 */
#include "tests/editor/vav_fixture.h"

#include <cstring>

#include "platform/core/block_table.h"
#include "platform/core/bytes.h"

namespace vavtest {

using ::VavBytes;

namespace {

kv::BlockTable& Table()
{
  return kv::BlockTable::Global();
}

void Zero(std::vector<uint8_t>& b, int from, int to)
{
  std::memset(b.data() + from, 0, size_t(to - from));
}

}  // namespace

VavReaderTest::VavReaderTest()
{
  // Counted before the header is allocated, so blocks that the header or a read adds show up as
  // extra.
  m_baseline = Table().LiveBlocks();
  m_header = AllocScoreHeader();
  m_services.tempoEntries = 0;
  m_session = std::make_unique<CScoreSession>(m_header.get(), nullptr);
}

VavReaderTest::~VavReaderTest() = default;

int VavReaderTest::Read(std::span<const uint8_t> bytes)
{
  VavScoreReader reader(*m_session);
  return reader.ReadVavBytes(bytes, "test.vav");
}

// Frees each tree in the ring and empties its slot, so a second call frees nothing twice. The
// session's pointer is cleared because it could point into a freed block.
void VavReaderTest::DropScore()
{
  for (kv::BlockId& slot : m_header->m_ring) {
    if (slot != kv::kNoBlock) {
      FreeScoreTreeBlocks(slot);
      slot = kv::kNoBlock;
    }
  }
  m_session->m_pScore = nullptr;
}

long VavReaderTest::ExtraBlocks() const
{
  return long(Table().LiveBlocks()) - long(m_baseline);
}

uint8_t* VavReaderTest::StaffBlock(int page, int system, int staff) const
{
  ConstScoreView score(Score());
  ConstPartView part(Table().Data(score.Part(0)));
  ConstPageView pg(Table().Data(part.Page(page)));
  ConstSystemView sys(Table().Data(pg.System(system)));
  return Table().Data(sys.Staff(staff));
}

std::vector<std::string> VavReaderTest::Messages() const
{
  std::vector<std::string> texts;
  for (const auto& m : m_questions.shown) texts.push_back(m.text);
  return texts;
}

// The bytes written depend on v and tag, not on length. An sbeg states 18 as its length but goes
// out as 16 bytes from version 285 and as 14 before, when flags are left out and value takes one
// byte.
void PutHead(VavBytes& out, int v, const char* tag, int length, int value, int flags)
{
  out.Tag(tag).U8(length);
  if (v >= 285)
    out.U8(flags).U16(value);
  else
    out.U8(value);
  if (tag[3] != '~' && tag[3] != '^')
    out.U16(10).U16(0).U16(30).U16(40);
}

// The fields carry no names, so their order and the version limits are what a reader goes by. Only
// the first staff gets records, and recordBytes must agree with them, as the stream sizes are
// worked out from it.
std::vector<uint8_t> MinimalVav(int v, const std::function<void(VavBytes&)>& records, int recordBytes,
                                int staffSize, int sendLength, int staves)
{
  VavBytes f;
  f.Tag("VAV ").U16(v);
  if (v >= 267)
    f.U16(0);
  f.U16(1).U16(5).U16(90);  // one staff type
  f.U16(0).U16(0);          // no instruments
  auto descriptor = [&] {
    for (int w : {1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150}) f.U16(w);
  };
  auto emptyList = [&] { f.U16(0).U16(0).U16(0); };
  auto oneStaffList = [&] {
    f.U16(0).U16(0).U16(staves);
    for (int k = 0; k < staves; ++k) {
      f.U8(1).U8(uint8_t(k + 1)).U8(0).U32(0);
      if (v < 273)
        f.U32(0);
      f.U16(200).U16(0);
    }
  };
  descriptor();
  if (v < 276)
    emptyList();
  f.U16(1).Str("Title").Str("");
  if (v >= 286)
    f.U16(0);
  f.U16(120);
  if (v >= 265)
    f.U16(4);
  if (v >= 271)
    f.U16(0);
  if (v >= 276)
    for (int i = 0; i < 6 + 512; ++i) f.U8(0);
  if (v >= 287)
    for (int i = 0; i < 33; ++i) f.U8(0);
  // Part.
  f.U32(0);
  descriptor();
  if (v < 276)
    emptyList();
  oneStaffList();
  for (int k = 0; k < staves; ++k) {
    if (v >= 276)
      f.U16(0);
    f.Str("Piano").Str("Pno.");
  }
  if (v >= 276)
    for (int i = 0; i < 1280; ++i) f.U8(0);
  if (v >= 282)
    f.U16(0).U8(0);
  if (v >= 283)
    f.U8(0);
  f.Str("Piano").Str("Pno.").U16(1);
  // Page, system.
  f.U8(0).U8(0);
  descriptor();
  f.Str("page.tif").U16(0).U16(1);
  f.U8(0).U8(0);
  oneStaffList();
  f.U16(0).U16(0).U16(2000).U16(400).U16(uint16_t(staves));
  for (int k = 0; k < staves; ++k) {
    const int bytes = k == 0 ? recordBytes : 0;
    int used = 18 + bytes + sendLength;
    f.U8(0).U8(0).U16(150).U16(uint16_t(100 + 200 * k)).U16(2400).U16(uint16_t(190 + 200 * k));
    if (v >= 279)
      f.U16(0);
    f.U16(0).U16(0);
    int pool = 4;
    const int size = k == 0 ? staffSize : 1024;
    // With size 1024, no records and a send of 18, used is 36 and free is 1024 - 44 - 36 - 4 =
    // 940. Before version 266 no pool is written and its 4 bytes count as free, giving 944. The
    // size must be at least used + 48 to keep free from going negative.
    int free = size - 44 - used - pool;
    f.U16(uint16_t(size)).U16(uint16_t(v >= 266 ? free : free + pool)).U16(uint16_t(used)).U16(uint16_t(18 + bytes));
    if (v >= 270 && v <= 272)
      f.U16(0);
    if (v >= 266)
      f.U16(uint16_t(pool));
    PutHead(f, v, "sbeg", 18);
    if (k == 0)
      records(f);
    PutHead(f, v, "send", sendLength);
    if (v >= 266)
      f.U32(0);
  }
  return f.bytes;
}

// Copies the tree depth first, with cursors and block ids cleared because they can differ between
// equal scores. Staff blocks are taken whole, so their size and unused space count too. With midi
// false, further ranges of the score and part records are left out.
std::vector<std::vector<uint8_t>> TreeImage(ScoreBuffer* score, bool midi)
{
  std::vector<std::vector<uint8_t>> image;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(score);
  std::vector<uint8_t> b(s, s + kScoreBufferSize);
  Zero(b, ConstScoreView::kCursors, ConstScoreView::kDescriptor);
  Zero(b, ConstScoreView::kParts, ConstScoreView::kTitle);
  Zero(b, ConstScoreView::kTempoList, ConstScoreView::kMidiNextPort);
  if (!midi)
    Zero(b, ConstScoreView::kMidiNextPort, kScoreBufferSize);
  image.push_back(b);
  ConstScoreView sv(score);
  if (sv.TempoList() != kv::kNoBlock) {
    const uint8_t* t = Table().Data(sv.TempoList());
    image.emplace_back(t, t + Table().Size(sv.TempoList()));
  }
  for (int p = 0; p < sv.PartCount(); ++p) {
    const uint8_t* part = Table().Data(sv.Part(p));
    b.assign(part, part + kPartRecordSize);
    Zero(b, ConstPartView::kPages, kPartRecordSize);
    if (!midi)
      Zero(b, ConstPartView::kStaffTable + 5064, ConstPartView::kTitleWord);
    image.push_back(b);
    ConstPartView pv(part);
    for (int g = 0; g < pv.PageCount(); ++g) {
      const uint8_t* page = Table().Data(pv.Page(g));
      b.assign(page, page + kPageRecordSize);
      Zero(b, ConstPageView::kSystems, kPageRecordSize);
      image.push_back(b);
      ConstPageView pg(page);
      for (int y = 0; y < pg.SystemCount(); ++y) {
        const uint8_t* system = Table().Data(pg.System(y));
        b.assign(system, system + kSystemRecordSize);
        Zero(b, ConstSystemView::kStaves, kSystemRecordSize);
        image.push_back(b);
        ConstSystemView sy(system);
        for (int t = 0; t < sy.StaffCount(); ++t) {
          kv::BlockId id = sy.Staff(t);
          const uint8_t* staff = Table().Data(id);
          image.emplace_back(staff, staff + Table().Size(id));
        }
      }
    }
  }
  return image;
}

// Empty when the images are equal. Sizes are compared before bytes, so b is not indexed past its
// end. Without a tempo list, block 0 is the score, 1 the part, 2 its page, 3 the system and 4 the
// first staff.
std::string FirstDifference(const std::vector<std::vector<uint8_t>>& a,
                            const std::vector<std::vector<uint8_t>>& b)
{
  if (a.size() != b.size())
    return "block counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size())
      return "block " + std::to_string(i) + " sizes " + std::to_string(a[i].size()) + " and " +
             std::to_string(b[i].size());
    for (size_t j = 0; j < a[i].size(); ++j) {
      if (a[i][j] != b[i][j])
        return "block " + std::to_string(i) + " byte " + std::to_string(j) + ": " + std::to_string(a[i][j]) +
               " and " + std::to_string(b[i][j]);
    }
  }
  return "";
}

}  // namespace vavtest
