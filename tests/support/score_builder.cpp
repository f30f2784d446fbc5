/*
 * Writes score blocks field by field, and each call works on ids that earlier calls left behind. A
 * level call allocates a block, keeps its id as the current one, fills it and appends the id to
 * its parent's table. So the order has to be Part, Page, System, Staff, then records. Records go
 * into the current staff just before its last record, and the head's used, last and free values
 * move with them.
 */
#include "support/score_builder.h"

#include <cstring>
#include <stdexcept>

#include "platform/core/bytes.h"
#include "platform/core/resources.h"

namespace kvtest {
namespace {

kv::BlockTable& Table()
{
  return kv::BlockTable::Global();
}

uint8_t* Bytes(kv::BlockId id)
{
  return Table().Data(id);
}

kv::BlockId NewBlock(size_t size)
{
  kv::BlockId id = Table().Alloc(size);
  if (id == kv::kNoBlock)
    throw std::runtime_error("test block allocation failed");
  return id;
}

// Appends id to a table of u32 ids at off, with its u16 count at countOff.
void Append(kv::BlockId parent, int countOff, int tableOff, kv::BlockId id)
{
  uint8_t* p = Bytes(parent);
  uint16_t n = kv::LoadU16LE(p, size_t(countOff));
  kv::StoreU32LE(p, size_t(tableOff + 4 * n), id);
  kv::StoreU16LE(p, size_t(countOff), uint16_t(n + 1));
}

void CopyRc(uint8_t* to, size_t size, uint32_t id)
{
  auto data = kv::LoadRcData(id);
  // The shorter of the two sizes wins, so a short resource leaves the rest of the target as it
  // was.
  std::memcpy(to, data.data(), std::min(size, data.size()));
}

// The length goes into one byte at offset 4, so a record can be at most 255 bytes long.
void WriteRecord(uint8_t* at, const char* tag, int length, const Rect16& rect)
{
  std::memcpy(at, tag, 4);
  at[4] = uint8_t(length);
  // Continuation records shorter than a head with a box have no rectangle.
  if (length >= 16)
    rect.Store(at + 8);
}

}  // namespace

ScoreBuilder::ScoreBuilder() : m_header(AllocScoreHeader())
{
  m_score = InitScore(m_header.get());
  if (!m_score)
    throw std::runtime_error("InitScore failed");
  uint8_t* s = reinterpret_cast<uint8_t*>(m_score);
  CopyRc(s + ScoreView::kStaffTypes, 50, 160);
  // 13320 is 8 bytes of table head plus 256 entries of 52 bytes.
  CopyRc(s + ScoreView::kInstruments, 13320, 140);
}

ScoreBuilder& ScoreBuilder::Part(const std::string& name, int defaultList)
{
  m_part = NewBlock(kPartRecordSize);
  uint8_t* p = Bytes(m_part);
  // 392 bytes are the list's 8-byte head and 32 entries of 12 bytes. The name slots that follow
  // are not filled here.
  CopyRc(p + PartView::kStaffTable, 392, uint32_t(200 + defaultList));
  for (int i = 0; i < 32 * 4; ++i) {
    // The rows start after 32 name slots of 146 bytes: 392 + 32 * 146 = 5064. The 128 rows of 10
    // bytes take 1280 bytes.
    uint8_t* v = p + PartView::kStaffTable + 5064 + 10 * i;
    const uint8_t defaults[10] = {255, 255, 0, 1, 0, 0, 100, 0, 1, 0};
    std::memcpy(v, defaults, 10);
  }
  std::strncpy(reinterpret_cast<char*>(p + PartView::kName), name.c_str(), 127);
  // The score block is the header's current ring slot.
  Append(m_header->m_ring[size_t(m_header->m_ringCurrent)], ScoreView::kPartCount, ScoreView::kParts, m_part);
  return *this;
}

ScoreBuilder& ScoreBuilder::Page(bool withDescriptor)
{
  m_page = NewBlock(kPageRecordSize);
  if (withDescriptor) {
    uint8_t* d = Bytes(m_page) + PageView::kDescriptor;
    const int16_t words[12] = {1, 1, 1, 3, 300, 3, 2550, 3300, 210, 0, 150, 150};
    for (int i = 0; i < 12; ++i) kv::StoreI16LE(d, size_t(2 * i), words[i]);
  }
  Append(m_part, PartView::kPageCount, PartView::kPages, m_page);
  // Identifier blocks count per page, so they run on across the systems of one page and restart
  // here.
  m_staffOnPage = 0;
  return *this;
}

ScoreBuilder& ScoreBuilder::System(Rect16 frame)
{
  m_system = NewBlock(kSystemRecordSize);
  uint8_t* s = Bytes(m_system);
  std::memcpy(s + SystemView::kStaffList, Bytes(m_part) + PartView::kStaffTable, 392);
  frame.Store(s + SystemView::kFrame);
  Append(m_page, PageView::kSystemCount, PageView::kSystems, m_system);
  return *this;
}

ScoreBuilder& ScoreBuilder::Staff(Rect16 rect)
{
  m_staff = NewBlock(1024);
  uint8_t* b = Bytes(m_staff);
  StaffHeadView head(b);
  head.SetRect(rect);
  head.SetSize(1024);
  // The third staff on a page has index 2 and starts at identifier 2048.
  head.SetIdentifierBase(m_staffOnPage * 1024);
  head.SetNextIdentifier(m_staffOnPage * 1024);
  int h = rect.bottom - rect.top;
  // Boxes are relative to the staff, so a staff from 100 to 200 gives records from 0 to 100.
  WriteRecord(b + 44, "sbeg", 18, Rect16{-9, 0, -8, int16_t(h)});
  WriteRecord(b + 44 + 18, "send", 18, Rect16{2549, 0, 2550, int16_t(h)});
  head.SetUsed(36);
  head.SetLast(18);
  head.SetPoolSize(4);
  // Head, used bytes, free bytes and pool must add up to the block size: 44 + 36 + 940 + 4 = 1024.
  head.SetFree(1024 - 44 - 36 - 4);
  Append(m_system, SystemView::kStaffCount, SystemView::kStaves, m_staff);
  ++m_staffOnPage;
  return *this;
}

ScoreBuilder& ScoreBuilder::Record(const char* tag, int length, int x,
                                   std::initializer_list<uint8_t> kindData)
{
  return Record(tag, length, x, std::span<const uint8_t>(kindData.begin(), kindData.size()));
}

uint8_t* ScoreBuilder::AddRecord(const char* tag, int length, int x)
{
  Record(tag, length, x);
  uint8_t* block = Bytes(m_staff);
  // Last() is now the offset of "send", and the new record ends there. In a fresh staff an 18-byte
  // record moves it from 18 to 36, so the result is stream offset 18. The block is fetched after
  // the insertion because growth may have moved it.
  return block + StaffHeadView::kHeadSize + StaffHeadView(block).Last() - length;
}

ScoreBuilder& ScoreBuilder::Record(const char* tag, int length, int x, std::span<const uint8_t> kindData)
{
  StaffHeadView head(Bytes(m_staff));
  // At least 256 bytes stay free after the insertion. One step of 1024 is enough, since a length
  // fits in a byte.
  if (head.Free() < length + 256) {
    int oldSize = head.Size();
    int pool = head.PoolSize();
    if (!Table().Realloc(m_staff, size_t(oldSize + 1024)))
      throw std::runtime_error("test staff growth failed");
    uint8_t* b = Bytes(m_staff);
    // The pool has to stay at the very end of the block. It moves before the clearing, which
    // covers its old place.
    std::memmove(b + oldSize + 1024 - pool, b + oldSize - pool, size_t(pool));
    std::memset(b + oldSize - pool, 0, 1024);
    // The old view may point at the block's former address, so it is replaced before the sizes are
    // set.
    head = StaffHeadView(b);
    head.SetSize(oldSize + 1024);
    head.SetFree(head.Free() + 1024);
  }
  uint8_t* b = Bytes(m_staff);
  int last = head.Last();
  uint8_t* at = b + 44 + last;
  // Opens a gap by shifting everything from "send" on. The free bytes checked above keep this
  // clear of the pool.
  std::memmove(at + length, at, size_t(head.Used() - last));
  std::memset(at, 0, size_t(length));
  WriteRecord(at, tag, length, Rect16{int16_t(x), 0, int16_t(x + 20), int16_t(head.Height())});
  int i = 16;
  // Bytes that would pass the record's end are dropped, so a record of 16 bytes or less takes
  // none.
  for (uint8_t v : kindData)
    if (i < length)
      at[i++] = v;
  // Used grows by what free loses, which keeps the sum of the sizes equal to the block size.
  head.SetUsed(head.Used() + length);
  head.SetLast(last + length);
  head.SetFree(head.Free() - length);
  return *this;
}

}  // namespace kvtest
