/*
 * Stores, finds, replaces and removes the texts at the end of a staff block. CObjStringPool picks
 * the staff under a cursor row and passes its bytes to the string_pool functions, which know
 * nothing of cursors. Lookups go through Locate, which checks an entry's stored length before it
 * is used. Adding can move the whole block, so it works through StaffBlockAccess and fetches the
 * bytes again after growth. Removing closes the gap and then lowers the handles kept in the
 * staff's records, so pool and records change together.
 */
#include "score/string_pool.h"

#include <cstring>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

namespace string_pool {
namespace {

struct PoolHead {
  int size = 0;  // S
  int free = 0;
  int used = 0;  // U
  bool valid = false;
};

PoolHead ReadHead(std::span<const uint8_t> block)
{
  PoolHead head;
  if (block.size() < kStaffHeadSize)
    return head;
  ConstStaffHeadView staff(block.data());
  head.size = staff.Size();
  head.free = staff.Free();
  head.used = staff.PoolSize();
  // The size word must match the block and the pool must fit behind the head.
  head.valid = head.size == static_cast<int>(block.size()) && head.used >= kSentinelSize &&
               head.used <= head.size - static_cast<int>(kStaffHeadSize) && head.free >= 0;
  return head;
}

void WriteCounts(std::span<uint8_t> block, int free, int used)
{
  StaffHeadView staff(block.data());
  staff.SetFree(free);
  staff.SetPoolSize(used);
}

// Start (lowest byte) and length of the entry with handle h, or length 0.
std::pair<size_t, int> Locate(std::span<const uint8_t> block, int h)
{
  PoolHead head = ReadHead(block);
  // A handle above used - 4 would reach into the sentinel. In a 1024-byte block whose only text is
  // "Piano", used is 14: handle 4 puts the header at 1020, the length there is 10, and the entry
  // starts at 1020 + 4 - 10 = 1014.
  if (!head.valid || h < kEntryHeaderSize || h > head.used - kSentinelSize)
    return {0, 0};
  size_t header = static_cast<size_t>(head.size - h);
  int length = kv::LoadI16LE(block.data(), header);
  // Text, NUL and header must stay above the sentinel.
  if (length < kEntryHeaderSize + 1 || h + length > head.used)
    return {0, 0};
  if (block[header - 1] != 0)
    return {0, 0};
  return {header + kEntryHeaderSize - static_cast<size_t>(length), length};
}

}  // namespace

std::span<uint8_t> EntryBytes(std::span<uint8_t> block, int h)
{
  auto [start, length] = Locate(block, h);
  if (!length)
    return {};
  return block.subspan(start, static_cast<size_t>(length));
}

// The view points into the staff block itself, so it holds only until the pool changes or the
// block moves.
std::optional<std::string_view> Text(std::span<const uint8_t> block, int h)
{
  auto [start, length] = Locate(block, h);
  if (!length)
    return std::nullopt;
  const char* text = reinterpret_cast<const char*>(block.data() + start);
  return std::string_view(text, strnlen(text, static_cast<size_t>(length - kEntryHeaderSize)));
}

int Style(std::span<const uint8_t> block, int h)
{
  auto [start, length] = Locate(block, h);
  if (!length)
    return -1;
  return kv::LoadI16LE(block.data(), start + static_cast<size_t>(length) - 2);
}

bool StoreStyle(std::span<uint8_t> block, int h, int16_t style)
{
  auto [start, length] = Locate(block, h);
  if (!length)
    return false;
  kv::StoreI16LE(block.data(), start + static_cast<size_t>(length) - 2, style);
  return true;
}

int Add(StaffBlockAccess& access, std::string_view text)
{
  text = text.substr(0, strnlen(text.data(), text.size()));
  const long needed = static_cast<long>(text.size()) + kEntryHeaderSize + 1;
  // The entry length is stored as an int16, so a text of more than 32762 bytes is refused.
  if (needed > 0x7fff)
    return 0;
  const int b = static_cast<int>(needed);
  PoolHead head = ReadHead(access.Block());
  if (!head.valid)
    return 0;
  // The entry must be smaller than the free space, not equal to it. Growing may move the block and
  // changes its size, so the head is read again after each step.
  while (b >= head.free) {
    if (!access.Grow())
      break;
    head = ReadHead(access.Block());
    if (!head.valid)
      return 0;
  }
  if (b >= head.free)
    return 0;

  std::span<uint8_t> block = access.Block();
  const int h = head.used;
  const size_t size = static_cast<size_t>(head.size);
  // For "Piano" in a new 1024-byte block, b is 10 and h is 4: the sentinel moves from 1020 to
  // 1010, the header takes 1020 and the text with its NUL fills 1014 to 1019. The header
  // overwrites the sentinel's old place, so the sentinel has to move first. The next text gets
  // handle 14.
  const size_t oldBottom = size - static_cast<size_t>(h);
  // The sentinel moves b bytes lower, to the new bottom.
  std::memmove(block.data() + oldBottom - static_cast<size_t>(b), block.data() + oldBottom, kSentinelSize);
  kv::StoreI16LE(block.data(), oldBottom, static_cast<int16_t>(b));
  kv::StoreI16LE(block.data(), oldBottom + 2, 0);
  uint8_t* textStart = block.data() + oldBottom - text.size() - 1;
  std::memcpy(textStart, text.data(), text.size());
  textStart[text.size()] = 0;
  WriteCounts(block, head.free - b, head.used + b);
  return h;
}

// Slides everything below the entry up by its length. If handles 4 and 14 name entries of 10 bytes
// each, removing 4 moves the second entry into its place and lowers 14 to 4. A record still
// holding the removed 4 is left alone and would now name that other text, so the caller has to
// update it.
int Remove(std::span<uint8_t> block, int h)
{
  if (h < 1)
    return 0;
  auto [start, length] = Locate(block, h);
  if (!length)
    return 0;
  PoolHead head = ReadHead(block);
  const size_t bottom = static_cast<size_t>(head.size - head.used);
  const size_t below = start - bottom;  // later entries and the sentinel
  std::memmove(block.data() + bottom + static_cast<size_t>(length), block.data() + bottom, below);
  std::memset(block.data() + bottom, 0, static_cast<size_t>(length));
  WriteCounts(block, head.free + length, head.used - length);
  AdjustHandles(block, h, length);
  return length;
}

// The returned handle can differ from h and must be stored by the caller. With 10-byte entries at
// 4 and 14, giving 4 the text "Oboe" removes it, lowers the other to 4 and adds the new entry at
// 14.
int Replace(StaffBlockAccess& access, int h, std::optional<std::string_view> text)
{
  if (h <= 0)
    return 0;
  if (!text) {
    Remove(access.Block(), h);
    return 0;
  }
  std::string_view value = text->substr(0, strnlen(text->data(), text->size()));
  std::span<uint8_t> entry = EntryBytes(access.Block(), h);
  if (entry.empty())
    return 0;
  // A text of equal length is overwritten in place, so the header, the NUL and the handles stay as
  // they are.
  if (entry.size() == value.size() + kEntryHeaderSize + 1) {
    std::memcpy(entry.data(), value.data(), value.size());
    return h;
  }
  // Add gives a new entry style 0, so the old style is read before the removal and stored again
  // afterwards.
  int style = Style(access.Block(), h);
  Remove(access.Block(), h);
  int added = Add(access, value);
  if (added)
    StoreStyle(access.Block(), added, static_cast<int16_t>(style));
  return added;
}

int AdjustHandles(std::span<uint8_t> block, int h, int n)
{
  if (block.size() < kStaffHeadSize)
    return 0;
  int used = ConstStaffHeadView(block.data()).Used();
  if (used <= 0 || static_cast<size_t>(used) > block.size() - kStaffHeadSize)
    return 0;
  std::span<uint8_t> stream = block.subspan(kStaffHeadSize, static_cast<size_t>(used));
  int changed = 0;
  size_t at = 0;
  while (int length = chord::RecordLengthAt(stream, at)) {
    uint32_t tag = chord::TagAt(stream, at);
    uint8_t* record = stream.data() + at;
    // The record must be at least as long as its view before the handle is read. When Remove calls
    // this, h is at least 4, so handles of 0 or less stay unchanged.
    if (tag == chord::kVrteTag && length >= ConstChordRecordView::kSize) {
      ChordRecordView chordRecord(record);
      if (chordRecord.TextHandle() > h) {
        chordRecord.SetTextHandle(static_cast<int16_t>(chordRecord.TextHandle() - n));
        ++changed;
      }
    } else if (tag == kv::FourCC("text") && length >= ConstTextRecordView::kSize) {
      TextRecordView text(record);
      if (text.Handle() > h) {
        text.SetHandle(static_cast<int16_t>(text.Handle() - n));
        ++changed;
      }
    }
    at += static_cast<size_t>(length);
  }
  return changed;
}

}  // namespace string_pool

namespace {

// A staff reached through a cursor row; growing goes through the store so
// that every row on the staff follows the moved block.
class RowStaffAccess : public string_pool::StaffBlockAccess {
 public:
  RowStaffAccess(ScoreSessionCore* context, int row) : m_pContext(context), m_nRow(row) {}

  // Looks the block up by its id on each call, so the bytes are current even after a growth moved
  // them. The context's engine is the current score only while the call runs.
  std::span<uint8_t> Block() override
  {
    if (!m_pContext || !m_pContext->m_pScore || m_nRow < 0 || m_nRow > 3)
      return {};
    ScopedCurrentScore scope(m_pContext->m_pEngine);
    ScoreBuffer* score = m_pContext->m_pScore;
    if (GetCursorLevel(score, m_nRow) < kLevelStaff)
      return {};
    kv::BlockId id = CursorOf(score, m_nRow).Block(kLevelStaff);
    uint8_t* bytes = kv::BlockTable::Global().Data(id);
    if (!bytes)
      return {};
    return {bytes, kv::BlockTable::Global().Size(id)};
  }
  bool Grow() override
  {
    if (Block().empty())
      return false;
    ScopedCurrentScore scope(m_pContext->m_pEngine);
    return GrowStaffRecord(m_pContext->m_pScore, m_nRow) > 0;
  }

 private:
  ScoreSessionCore* m_pContext;
  int m_nRow;
};

}  // namespace

std::span<uint8_t> CObjStringPool::GetStaffBlock() const
{
  return RowStaffAccess(m_pContext, m_nRow).Block();
}

std::optional<std::string_view> CObjStringPool::GetText(int h) const
{
  return string_pool::Text(GetStaffBlock(), h);
}

int CObjStringPool::Add(std::string_view text)
{
  RowStaffAccess access(m_pContext, m_nRow);
  return string_pool::Add(access, text);
}

int CObjStringPool::Remove(int h)
{
  return string_pool::Remove(GetStaffBlock(), h);
}

int CObjStringPool::Replace(int h, std::optional<std::string_view> text)
{
  RowStaffAccess access(m_pContext, m_nRow);
  return string_pool::Replace(access, h, text);
}

int CObjStringPool::SetStyle(int h, int index)
{
  if (!m_pContext || !m_pContext->m_Styles.IsValidIndex(index))
    return 0;
  string_pool::StoreStyle(GetStaffBlock(), h, static_cast<int16_t>(index));
  return index;
}

// A result of 0 can mean style 0, no such entry or, with check set, an index the context's style
// table does not accept.
int CObjStringPool::GetStyle(int h, bool check) const
{
  int style = string_pool::Style(GetStaffBlock(), h);
  if (style < 0)
    return 0;
  if (check && (!m_pContext || !m_pContext->m_Styles.IsValidIndex(style)))
    return 0;
  return style;
}

const TextStyleEntry* CObjStringPool::GetStyleEntry(int h) const
{
  int style = string_pool::Style(GetStaffBlock(), h);
  return m_pContext && style >= 0 ? m_pContext->m_Styles.At(style) : nullptr;
}

int CObjStringPool::AdjustHandles(int h, int n)
{
  return string_pool::AdjustHandles(GetStaffBlock(), h, n);
}
