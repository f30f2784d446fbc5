/*
 * Finds, walks, edits and copies the variable-length records in a staff's byte stream. An object
 * is bound to a context, cursor row and offset, or holds a detached buffer; GetData and
 * GetRecordBytes choose between the two and look a bound record up afresh, so no stream pointer is
 * kept between calls. Walks advance m_nOffset by the length stored in the record. InsertAt seeks a
 * place, opens a gap and stamps a record there, while DeleteRecord closes the gap and corrects the
 * counts in the staff head. PasteRecord builds a detached object first, so bad data is refused
 * before the stream changes.
 */
#include "score/score_obj.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"

namespace {

// The position is picked by the staff index the row stands on, so the row must already be at staff
// level; the callers check this through GetBlock.
ObjectPositionView RowPosition(ScoreBuffer* score, int row)
{
  ScoreCursorView cursor = CursorOf(score, row);
  return cursor.Position(cursor.Index(kLevelStaff));
}

bool IsContinuation(uint32_t tag)
{
  return chord::IsContinuationTag(tag);
}

// All four edges count as inside, so a rectangle from 10 to 20 takes x = 20, and one with no width
// can still be hit on its line.
bool ContainsInclusive(const Rect16& r, int x, int y)
{
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

}  // namespace

CScoreObj::CScoreObj(ScoreSessionCore* context, int row, int offset)
{
  SetPosition(context, row, offset);
}

// m_ownedRecord and the owner flag keep their defaults, so the copy only borrows the buffer. The
// owner must outlive the copy's use of it.
CScoreObj::CScoreObj(const CScoreObj& other)
    : m_pContext(other.m_pContext),
      m_nRow(other.m_nRow),
      m_nOffset(other.m_nOffset),
      m_pDetached(other.m_pDetached),
      m_detachedSize(other.m_detachedSize),
      m_nSavedOffset(other.m_nSavedOffset)
{
}

CScoreObj& CScoreObj::operator=(const CScoreObj& other)
{
  // Without this test, ReleaseDetached would free the object's own buffer before the pointer to it
  // was copied back.
  if (this == &other)
    return *this;
  ReleaseDetached();
  m_pContext = other.m_pContext;
  m_nRow = other.m_nRow;
  m_nOffset = other.m_nOffset;
  m_pDetached = other.m_pDetached;
  m_detachedSize = other.m_detachedSize;
  m_nSavedOffset = other.m_nSavedOffset;
  return *this;
}

CScoreObj::~CScoreObj() = default;

std::unique_ptr<CScoreObj> CScoreObj::CreateInstance() const
{
  return std::make_unique<CScoreObj>();
}

// The length comes from the kind, not from the record, and bytes move only when both records are
// at least that long. memmove allows for two objects that name the same bytes.
int CScoreObj::CopyFrom(CScoreObj& source, std::span<const uint8_t>)
{
  const int size = GetSize();
  std::span<uint8_t> from = source.GetRecordBytes();
  std::span<uint8_t> to = GetRecordBytes();
  if (size > 0 && from.size() >= static_cast<size_t>(size) && to.size() >= static_cast<size_t>(size))
    std::memmove(to.data(), from.data(), static_cast<size_t>(size));
  return size;
}

int CScoreObj::Pack(std::span<uint8_t> out)
{
  const int size = GetSize();
  // An empty buffer is a request for the length, answered before the record is looked at.
  if (out.empty())
    return size;
  std::span<uint8_t> record = GetRecordBytes();
  if (record.size() < static_cast<size_t>(size) || out.size() < static_cast<size_t>(size))
    return 0;
  std::memcpy(out.data(), record.data(), static_cast<size_t>(size));
  return size;
}

int CScoreObj::GetPackedSize(std::span<const uint8_t> packed) const
{
  const int size = GetSize();
  // Empty input skips the fit test, since there is no buffer to fit into.
  if (!packed.empty() && packed.size() < static_cast<size_t>(size))
    return 0;
  return size;
}

// Frees an owned buffer and merely forgets a borrowed one. The binding to context, row and offset
// is left as it was.
void CScoreObj::ReleaseDetached()
{
  m_ownedRecord.reset();
  m_pDetached = nullptr;
  m_detachedSize = 0;
  m_nFlags &= ~1u;
}

// A detached record is dropped even when the arguments are refused; the old binding then stays and
// its offset is returned. The offset itself is not checked until the record is accessed.
int CScoreObj::SetPosition(ScoreSessionCore* context, int row, int offset)
{
  ReleaseDetached();
  if (context && row >= 0 && row <= 3) {
    m_pContext = context;
    m_nRow = row;
    m_nOffset = offset;
  }
  return m_nOffset;
}

int CScoreObj::CreateDetached(uint32_t tag, int length)
{
  ReleaseDetached();
  m_pContext = nullptr;
  m_nRow = -1;
  m_nOffset = kNone;
  // The length is stored in one byte, hence the limit of 255. StampRecord sets the lower limit.
  if (length <= 0 || length > 255)
    return 0;
  m_ownedRecord = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
  m_pDetached = m_ownedRecord.get();
  m_detachedSize = static_cast<size_t>(length);
  m_nFlags |= 1u;
  return StampRecord(tag, length);
}

// An empty span changes nothing. Otherwise the binding survives, so the staff can still be reached
// through GetBlock while record access goes to the caller's buffer, which must stay alive.
int CScoreObj::AttachDetached(std::span<uint8_t> record)
{
  if (record.empty())
    return 0;
  ReleaseDetached();
  m_pDetached = record.data();
  m_detachedSize = record.size();
  return 1;
}

ScoreBuffer* CScoreObj::Score() const
{
  return m_pContext ? m_pContext->m_pScore : nullptr;
}

uint8_t* CScoreObj::GetBlock() const
{
  if (!m_pContext || !m_pContext->m_pScore || m_nRow < 0 || m_nRow > 3)
    return nullptr;
  SessionScope scope(m_pContext);
  // A row that has not been sought down to a staff has no stream to offer, so callers take null as
  // "no staff".
  if (GetCursorLevel(m_pContext->m_pScore, m_nRow) < kLevelStaff)
    return nullptr;
  return CursorBlock(m_pContext->m_pScore, m_nRow, kLevelStaff);
}

namespace {

// The records in use of a staff block; empty when its counts are broken.
std::span<uint8_t> StreamOfStaff(uint8_t* staff)
{
  if (!staff)
    return {};
  StaffHeadView head(staff);
  int used = head.Used();
  // Size includes the head, while Used counts stream bytes only, so the head is taken off before
  // the two are compared.
  int room = head.Size() - StaffHeadView::kHeadSize;
  if (used <= 0 || used > room)
    return {};
  return {head.Stream(), static_cast<size_t>(used)};
}

}  // namespace

std::span<uint8_t> CScoreObj::StreamBytes() const
{
  return StreamOfStaff(GetBlock());
}

// Promises only that the shortest record fits at the offset. Code that reads further must use
// GetRecordBytes, which also checks the stored length.
uint8_t* CScoreObj::GetData()
{
  if (m_pDetached)
    return m_pDetached;
  if (m_nOffset < 0)
    return nullptr;
  std::span<uint8_t> stream = StreamBytes();
  if (static_cast<size_t>(m_nOffset) + chord::kMinRecordLength > stream.size())
    return nullptr;
  return stream.data() + m_nOffset;
}

std::span<uint8_t> CScoreObj::GetRecordBytes()
{
  if (m_pDetached) {
    // The buffer size is tested before the length byte is read from it. In a 40-byte buffer, a
    // length byte of 24 gives a 24-byte span and one of 60 gives an empty span.
    if (m_detachedSize < chord::kMinRecordLength || m_pDetached[chord::kLengthOffset] > m_detachedSize)
      return {};
    return {m_pDetached, m_pDetached[chord::kLengthOffset]};
  }
  if (m_nOffset < 0)
    return {};
  std::span<uint8_t> stream = StreamBytes();
  int length = chord::RecordLengthAt(stream, static_cast<size_t>(m_nOffset));
  if (!length)
    return {};
  return stream.subspan(static_cast<size_t>(m_nOffset), static_cast<size_t>(length));
}

// The length must match exactly, so a caller can lay a fixed layout over the result without
// further checks.
uint8_t* CScoreObj::GetTyped(uint32_t tag, int length)
{
  std::span<uint8_t> record = GetRecordBytes();
  if (record.empty() || ConstRecordHeadView(record.data()).Tag() != tag ||
      static_cast<int>(record.size()) != length)
    return nullptr;
  return record.data();
}

// The non-const GetData changes no member, so both forms can share it; the bytes are then handed
// out read-only.
const uint8_t* CScoreObj::GetData() const
{
  return const_cast<CScoreObj*>(this)->GetData();
}

std::span<const uint8_t> CScoreObj::GetRecordBytes() const
{
  return const_cast<CScoreObj*>(this)->GetRecordBytes();
}

const uint8_t* CScoreObj::GetTyped(uint32_t tag, int length) const
{
  return const_cast<CScoreObj*>(this)->GetTyped(tag, length);
}

int CScoreObj::StampRecord(uint32_t tag, int length)
{
  uint8_t* record = GetData();
  if (!record || length < static_cast<int>(chord::kMinRecordLength) || length > 255)
    return 0;
  // Never stamp beyond the buffer the record lies in.
  size_t room = m_pDetached ? m_detachedSize : StreamBytes().size() - static_cast<size_t>(m_nOffset);
  // GetData succeeded above, so a bound offset lies within the stream and the subtraction for room
  // cannot wrap.
  if (static_cast<size_t>(length) > room)
    return 0;
  // Clearing comes first because it covers the whole record, including the length and tag written
  // next.
  std::memset(record, 0, static_cast<size_t>(length));
  record[chord::kLengthOffset] = static_cast<uint8_t>(length);
  kv::StoreU32LE(record, 0, tag);
  return 1;
}

// Refuses continuation records and records under 16 bytes, which have no rectangle here. The value
// is cut to 16 bits and stored as the anchor.
int CScoreObj::SetRect(const RECT& rect, int value)
{
  std::span<uint8_t> record = GetRecordBytes();
  if (record.size() < 16 || IsContinuation(kv::LoadU32LE(record.data(), 0)))
    return 0;
  Rect16 r;
  r.FromRect(rect);
  r.Store(record.data() + chord::kRectOffset);
  kv::StoreI16LE(record.data(), chord::kAnchorOffset, static_cast<int16_t>(value));
  return 1;
}

// Returns the stored anchor, not a success flag: 0 can mean a refused record, with out untouched,
// or an anchor of 0.
int CScoreObj::GetRect(RECT& out) const
{
  std::span<const uint8_t> record = GetRecordBytes();
  if (record.size() < 16 || IsContinuation(kv::LoadU32LE(record.data(), 0)))
    return 0;
  Rect16::Load(record.data() + chord::kRectOffset).ToRect(out);
  return kv::LoadI16LE(record.data(), chord::kAnchorOffset);
}

// Mode 0 clears bit 1, 1 sets it, 2 flips it, and other modes only read it. The result is the
// earlier state, or -1 without a record: flags 0x06 with mode 2 become 0x04 and 1 is returned.
int CScoreObj::SetMark(int mode)
{
  uint8_t* record = GetData();
  if (!record)
    return -1;
  uint8_t& flags = record[chord::kFlagsOffset];
  int before = (flags >> 1) & 1;
  if (mode == 0)
    flags &= ~0x02;
  else if (mode == 1)
    flags |= 0x02;
  else if (mode == 2)
    flags ^= 0x02;
  return before;
}

// Without a staff the point is passed on unshifted. Either way it is narrowed to 16 bits.
void CScoreObj::ToStaffCoords(POINT16& out, int x, int y) const
{
  uint8_t* staff = GetBlock();
  if (staff) {
    Rect16 r = StaffHeadView(staff).Rect();
    x -= r.left;
    y -= r.top;
  }
  out.x = static_cast<int16_t>(x);
  out.y = static_cast<int16_t>(y);
}

// The result is the staff height, which InsertAt uses to size empty rectangles. With a staff from
// top 200 to bottom 240, a rect top of 210 becomes 10 and 40 is returned.
int CScoreObj::RectToStaff(RECT& rect) const
{
  uint8_t* staff = GetBlock();
  if (!staff)
    return 0;
  Rect16 r = StaffHeadView(staff).Rect();
  rect.left -= r.left;
  rect.right -= r.left;
  rect.top -= r.top;
  rect.bottom -= r.top;
  return r.bottom - r.top;
}

// Undoes RectToStaff. PasteRecord takes a height of 0 as having no staff to paste on.
int CScoreObj::RectToPage(RECT& rect) const
{
  uint8_t* staff = GetBlock();
  if (!staff)
    return 0;
  Rect16 r = StaffHeadView(staff).Rect();
  rect.left += r.left;
  rect.right += r.left;
  rect.top += r.top;
  rect.bottom += r.top;
  return r.bottom - r.top;
}

// Reads the record offset kept in the row's cursor, which is separate from this object's
// m_nOffset; the two can differ.
int CScoreObj::GetCursorOffset() const
{
  if (!GetBlock())
    return kNone;
  SessionScope scope(m_pContext);
  return RowPosition(m_pContext->m_pScore, m_nRow).Record();
}

void CScoreObj::SetCursorOffset(int offset) const
{
  if (!GetBlock())
    return;
  SessionScope scope(m_pContext);
  RowPosition(m_pContext->m_pScore, m_nRow).SetRecord(offset);
}

void CScoreObj::ResetStaffPosition() const
{
  if (!GetBlock())
    return;
  SessionScope scope(m_pContext);
  RowPosition(m_pContext->m_pScore, m_nRow).Clear();
}

int CScoreObj::Next()
{
  // A negative offset means "before the first record", so the step after kNone starts again at 0.
  // Loops must therefore stop at the first negative result.
  if (m_nOffset < 0) {
    m_nOffset = 0;
    return 0;
  }
  uint8_t* staff = GetBlock();
  if (!staff) {
    m_nOffset = kNone;
    return kNone;
  }
  StaffHeadView head(staff);
  std::span<uint8_t> stream = StreamOfStaff(staff);
  int length = chord::RecordLengthAt(stream, static_cast<size_t>(m_nOffset));
  // A broken record ends the walk as the closing record does.
  if (m_nOffset < head.Last() && length > 0)
    m_nOffset += length;
  else
    m_nOffset = kNone;
  return m_nOffset;
}

// Steps before it tests, so the current record is never the answer. Tag 0 accepts whatever record
// comes next.
int CScoreObj::NextOfType(uint32_t tag)
{
  // A walk over an attached record finds its staff block once: nothing
  // moves while it reads.
  if (!m_pDetached && m_nOffset >= 0)
    if (uint8_t* staff = GetBlock()) {
      const int last = StaffHeadView(staff).Last();
      const std::span<uint8_t> stream = StreamOfStaff(staff);
      for (;;) {
        const int length = chord::RecordLengthAt(stream, static_cast<size_t>(m_nOffset));
        if (m_nOffset >= last || length <= 0) {
          m_nOffset = kNone;
          return kNone;
        }
        m_nOffset += length;
        if (tag == 0)
          return m_nOffset;
        // The tag is read only when a shortest record still fits at the new offset.
        if (static_cast<size_t>(m_nOffset) + chord::kMinRecordLength <= stream.size() &&
            kv::LoadU32LE(stream.data() + m_nOffset, 0) == tag)
          return m_nOffset;
      }
    }
  // Reached when the object is detached, has no staff, or starts from kNone, where Next supplies
  // offset 0 as the first candidate.
  while (Next() >= 0) {
    if (tag == 0)
      return m_nOffset;
    uint8_t* record = GetData();
    if (record && kv::LoadU32LE(record, 0) == tag)
      return m_nOffset;
  }
  return kNone;
}

// Takes staff coordinates and returns the first hit in stream order. Starting at 0 leaves the
// opening record out, and a miss leaves the object at kNone.
int CScoreObj::FindAtPoint(int x, int y, uint32_t tag)
{
  m_nOffset = 0;
  while (NextOfType(tag) >= 0) {
    std::span<uint8_t> record = GetRecordBytes();
    if (record.size() < 16 || IsContinuation(kv::LoadU32LE(record.data(), 0)))
      continue;
    if (ContainsInclusive(Rect16::Load(record.data() + chord::kRectOffset), x, y))
      return m_nOffset;
  }
  return kNone;
}

// The walk runs one match too far, so the object is set back to the last one before offset. With
// matches at 12, 32 and 50, an offset of 50 gives 32.
int CScoreObj::FindPrevBefore(int offset, uint32_t tag)
{
  int found = kNone;
  m_nOffset = 0;
  while (NextOfType(tag) >= 0 && m_nOffset < offset) found = m_nOffset;
  m_nOffset = found;
  return found;
}

// Only reports the chord's offset: m_nSavedOffset holds the object's place during the walk and
// bounds it, and the object is put back there afterwards.
int CScoreObj::FindPrevVrte()
{
  m_nSavedOffset = m_nOffset;
  int found = kNone;
  m_nOffset = 0;
  while (Next() >= 0 && m_nOffset < m_nSavedOffset) {
    uint8_t* record = GetData();
    if (record && chord::IsChordTag(kv::LoadU32LE(record, 0)))
      found = m_nOffset;
  }
  m_nOffset = m_nSavedOffset;
  return found;
}

int CScoreObj::InsertAt(const RECT& pageRect, uint32_t tag, int length)
{
  uint8_t* staff = GetBlock();
  if (!staff)
    return m_nOffset;
  RECT rect = pageRect;
  const int h = RectToStaff(rect);
  {
    SessionScope scope(m_pContext);
    ScoreBuffer* score = m_pContext->m_pScore;
    // The seek must come first, since it settles where AllocStaffBytes opens the gap. The left
    // edge is already in staff coordinates here.
    if (!SeekObjectAtX(score, m_nRow, rect.left) || !AllocStaffBytes(score, m_nRow, length))
      return kNone;
    m_nOffset = GetCurrentObjectOffset(score, m_nRow);
  }
  if (m_nOffset < 0)
    return m_nOffset;
  // The row's old position is cleared before the new offset goes in, so the row ends up naming the
  // new record.
  ResetStaffPosition();
  SetCursorOffset(m_nOffset);
  if (!StampRecord(tag, length))
    return m_nOffset;
  int value = 0;
  // A rectangle without area is grown by a quarter of the staff height on each side, and that
  // amount becomes the anchor. With height 40, the point (50, 20) becomes 40, 10, 60, 30 with
  // anchor 10.
  if (rect.left >= rect.right || rect.top >= rect.bottom) {
    value = h / 4;
    rect.left -= value;
    rect.top -= value;
    rect.right += value;
    rect.bottom += value;
  }
  SetRect(rect, value);
  return m_nOffset;
}

// Runs the same seek as InsertAt but allocates nothing, so a true answer says nothing about room
// for the bytes.
bool CScoreObj::CanInsertAt(const RECT& pageRect) const
{
  if (!GetBlock())
    return false;
  RECT rect = pageRect;
  RectToStaff(rect);
  SessionScope scope(m_pContext);
  return SeekObjectAtX(m_pContext->m_pScore, m_nRow, rect.left) != nullptr;
}

int CScoreObj::DeleteRecord(int n)
{
  if (m_pDetached || m_nOffset < 0)
    return 0;
  uint8_t* staff = GetBlock();
  if (!staff)
    return 0;
  // -1 stands for the whole record, measured by its own length byte; a broken record measures 0
  // and is refused below.
  if (n == -1) {
    std::span<uint8_t> record = GetRecordBytes();
    n = static_cast<int>(record.size());
  }
  if (n <= 0)
    return 0;
  StaffHeadView head(staff);
  const int used = head.Used();
  const int last = head.Last();
  // The opening and closing records stay, and nothing outside the stream moves.
  if (m_nOffset == 0 || m_nOffset + n > last || used > head.Size() - StaffHeadView::kHeadSize)
    return 0;
  uint8_t* stream = head.Stream();
  // With used 100, offset 30 and n 20, bytes 50 to 99 move down to 30 and bytes 80 to 99 are
  // zeroed. Used and Last drop by 20 and Free grows by 20.
  std::memmove(stream + m_nOffset, stream + m_nOffset + n, static_cast<size_t>(used - m_nOffset - n));
  std::memset(stream + used - n, 0, static_cast<size_t>(n));
  head.SetUsed(used - n);
  head.SetLast(last - n);
  head.SetFree(head.Free() + n);
  // The next record now lies at the old offset, so neither this object nor the row's cursor may go
  // on naming it.
  m_nOffset = kNone;
  ResetStaffPosition();
  return 1;
}

int CScoreObj::Delete()
{
  if (m_pDetached) {
    ReleaseDetached();
    return 1;
  }
  if (m_nOffset >= 0)
    return DeleteRecord(-1);
  return 0;
}

// Takes page coordinates, unlike FindAtPoint. Delete is virtual, so a kind's own deletion runs for
// the record found.
int CScoreObj::DeleteAtPoint(int x, int y, uint32_t tag)
{
  POINT16 point;
  ToStaffCoords(point, x, y);
  if (FindAtPoint(point.x, point.y, tag) < 0)
    return 0;
  return Delete();
}

int CScoreObj::PasteRecord(std::span<const uint8_t> packed, int& newOffset)
{
  newOffset = kNone;
  if (packed.size() < chord::kMinRecordLength)
    return -1;
  std::unique_ptr<CScoreObj> p = CreateInstance();
  const uint32_t tag = kv::LoadU32LE(packed.data(), 0);
  if (tag != p->GetTag() || tag != GetTag())
    return -1;
  // The whole packed form must lie in the data, its record must be this
  // kind's length, and the record must have a rectangle to place it by.
  const int size = p->GetSize();
  const int packedSize = p->GetPackedSize(packed);
  if (size < 16 || packed[chord::kLengthOffset] != size || packedSize < size ||
      static_cast<size_t>(packedSize) > packed.size())
    return -1;
  // The detached copy lets GetRect read the packed rectangle while the staff is still unchanged.
  if (!p->CreateDetached(tag, size))
    return -1;
  std::memcpy(p->GetData(), packed.data(), static_cast<size_t>(size));
  RECT rect;
  p->GetRect(rect);
  // The stored rectangle is relative to a staff, but InsertAt expects page coordinates and
  // subtracts this staff's corner again, so the record keeps its place within the staff.
  if (!RectToPage(rect))
    return -1;
  newOffset = InsertAt(rect, tag, size);
  if (newOffset < 0)
    return 0;
  // InsertAt stamped an empty record with its own anchor; copying the whole record over it brings
  // back the packed fields. CopyFrom is virtual and is given packed so that a kind can read its
  // tail.
  return CopyFrom(*p, packed);
}
