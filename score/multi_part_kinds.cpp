/*
 * Creates, finds, moves, splits, unpacks and deletes notation marks whose pieces are separate
 * records in one staff's record stream. In the group classes, part 0 is the head and later parts
 * are continuations, whose tag is the head's with its last character replaced. Making a line
 * inserts the head, then its continuations, and has Renumber tie them together. Record pointers
 * are fetched again after an insert, because inserting changes the stream they point into.
 * LoadParts goes the other way and rebuilds the part list from a head.
 */
#include "score/multi_part_kinds.h"

#include <algorithm>
#include <cstring>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/object_services.h"

namespace {

// A beam or tuplet head long enough for its count, a continuation for its index.
constexpr size_t kGroupHeadMin = ConstGroupHeadRecordView::kCount + 1;
constexpr size_t kGroupContMin = ConstGroupContRecordView::kIndex + 1;

// Head tags that CSpanGroup::Unpack accepts. "pedd" is not among them, as CPeddGroup::Unpack
// checks for its own tag.
constexpr uint32_t kSpanTags[] = {kv::FourCC("all8"), kv::FourCC("sfzd"), kv::FourCC("ritt"),
                                  kv::FourCC("acct"), kv::FourCC("cres")};

bool IsSpanTag(uint32_t tag)
{
  return std::find(std::begin(kSpanTags), std::end(kSpanTags), tag) != std::end(kSpanTags);
}

// Length of a packed '^' group whose head is headTag: every promised
// continuation present, of the right tag and length; 0 when malformed.
int CheckPackedSpanGroup(std::span<const uint8_t> packed, uint32_t headTag)
{
  // The size test has to come first, since the tag and the length byte are read from the data
  // itself.
  if (packed.size() < kSpanHeadLength || kv::LoadU32LE(packed.data(), 0) != headTag ||
      packed[chord::kLengthOffset] != kSpanHeadLength)
    return 0;
  // The count includes the head, so a plain line with one end has count 2 and takes 22 + 16 = 38
  // bytes. Zero is refused before the subtraction below, where the unsigned count - 1 would wrap
  // around.
  const size_t count = ConstSpanHeadRecordView(packed.data()).Count();
  if (count == 0)
    return 0;
  const size_t total = kSpanHeadLength + (count - 1) * kSpanContLength;
  // Bytes after the group are allowed. A total beyond the data is not, and this test keeps the
  // reads of the loop below inside the span.
  if (total > packed.size())
    return 0;
  const uint32_t contTag = TagWithLast(headTag, '^');
  for (size_t at = kSpanHeadLength; at < total; at += kSpanContLength) {
    if (kv::LoadU32LE(packed.data(), at) != contTag || packed[at + chord::kLengthOffset] != kSpanContLength)
      return 0;
  }
  return static_cast<int>(total);
}

// The packed head's rectangle cut to the staff, in page coordinates.
bool PackedRectOnStaff(const CScoreObj& part, std::span<const uint8_t> packed, RECT& rect)
{
  uint8_t* staff = part.GetBlock();
  if (!staff)
    return false;
  Rect16 staffRect = StaffHeadView(staff).Rect();
  Rect16::Load(packed.data() + chord::kRectOffset).ToRect(rect);
  // The packed rectangle is relative to the staff, so its left edge is held at 0 and its right
  // edge at the staff's width: on a staff from 100 to 900, a packed right edge of 850 becomes 800.
  // Top and bottom pass unchanged. The cut must come before RectToPage, which changes the
  // coordinates.
  rect.left = std::max<int32_t>(rect.left, 0);
  rect.right = std::min<int32_t>(rect.right, staffRect.right - staffRect.left);
  part.RectToPage(rect);
  return true;
}

RECT PointRect(int x, int y)
{
  return RECT{x, y, x, y};
}

}  // namespace

// ---- span lines

CSpanGroup::CSpanGroup(ScoreSessionCore* context, int row)
{
  // Create refuses to run with fewer than two parts, so the head and the end are set up here with
  // a context and row but no record.
  m_parts.resize(2);
  for (CScoreObj& part : m_parts) part.SetPosition(context, row, CScoreObj::kNone);
}

CSpanGroup::CSpanGroup(uint32_t tag, ScoreSessionCore* context, int row, int offset)
    : CObjGroup(context, row, offset, tag)
{
}

int CSpanGroup::Create(uint32_t tag, int value, const RECT* given)
{
  if (m_parts.size() < 2)
    return -1;
  CScoreObj& head = m_parts[0];
  RECT rect;
  if (given) {
    rect = *given;
  } else {
    // With no rectangle given, the line spans the selected stems and is widened on both sides by a
    // quarter of what RectToPage returns. That call also converts the rectangle, so the widening
    // happens after the conversion.
    if (!GetSelectedStemsRect(rect))
      return -1;
    int quarter = head.RectToPage(rect) / 4;
    rect.left -= quarter;
    rect.right += quarter;
  }
  Rect16 normal;
  normal.FromRect(rect);
  normal.Normalize();
  normal.ToRect(rect);
  // A line must be more than 4 wide: 4 is refused, 5 is taken. This is checked before the first
  // insert, so a refusal leaves the stream untouched.
  const int width = rect.right - rect.left;
  if (width <= 4 || rect.bottom <= rect.top)
    return -1;
  if (head.InsertAt(rect, tag, kSpanHeadLength) < 0)
    return Fail();
  uint8_t* headRecord = head.GetTyped(tag, kSpanHeadLength);
  if (!headRecord)
    return Fail();
  SpanHeadRecordView(headRecord).SetValue(static_cast<int16_t>(value));
  CScoreObj& end = m_parts[1];
  // Copying the head gives the end its context, row and position; the insert then binds the copy
  // to its own record.
  end = head;
  if (end.InsertAt(PointRect(rect.right, rect.bottom), TagWithLast(tag, '^'), kSpanContLength) < 0) {
    // No half-made line: the head goes again, and no part stays bound to
    // the record that now stands where it was.
    head.Delete();
    return Fail();
  }
  // The end was inserted after the head, which keeps its offset.
  Renumber();
  if (uint8_t* endRecord = end.GetTyped(TagWithLast(tag, '^'), kSpanContLength)) {
    SpanContRecordView end(endRecord);
    // The distance is measured from the head's left edge, which for the end is the whole width of
    // the line.
    end.SetDistance(static_cast<int16_t>(width));
    end.SetValue(static_cast<int16_t>(value));
  }
  return head.Offset();
}

int CSpanGroup::DeleteAtPoint(uint32_t tag, int x, int y)
{
  // The order counts: the head must be found at the point before LoadParts can collect the
  // continuations that belong to it. Success is then read from the part list, which is empty once
  // everything has been deleted.
  if (m_parts.empty() || FindHeadAtPoint(x, y, tag) < 0 || !LoadParts())
    return 0;
  DeleteAll();
  return m_parts.empty() ? 1 : 0;
}

int CSpanGroup::MoveTo(uint32_t tag, const RECT& rect)
{
  // Only a complete line of head and end is moved. With any other number of parts nothing changes
  // and the count is returned.
  if (m_parts.size() != 2)
    return Count();
  uint8_t* headRecord = GetHeadData();
  if (!headRecord)
    return -1;
  // The id and value are copied out now, because the record holding them is deleted before the new
  // head is made.
  const uint16_t id = ConstSpanHeadRecordView(headRecord).Id();
  const int16_t value = ConstSpanHeadRecordView(headRecord).Value();
  // A line that cannot stand at the new place stays where it is.
  if (!m_parts[0].CanInsertAt(rect) || !m_parts[0].CanInsertAt(PointRect(rect.right, rect.bottom)))
    return -1;
  // The end goes first. It stands after the head in the stream, so removing it leaves the head's
  // offset valid for the second deletion.
  m_parts[1].Delete();
  m_parts[0].Delete();
  CScoreObj& head = m_parts[0];
  if (head.InsertAt(rect, tag, kSpanHeadLength) < 0)
    return Fail();
  if (uint8_t* record = head.GetTyped(tag, kSpanHeadLength)) {
    // The old value and id are put back before Renumber runs, so the moved line keeps its
    // identity.
    SpanHeadRecordView(record).SetValue(value);
    SpanHeadRecordView(record).SetId(id);
  }
  CScoreObj& end = m_parts[1];
  end = head;
  if (end.InsertAt(PointRect(rect.right, rect.bottom), TagWithLast(tag, '^'), kSpanContLength) < 0) {
    head.Delete();
    return Fail();
  }
  if (uint8_t* record = end.GetTyped(TagWithLast(tag, '^'), kSpanContLength)) {
    SpanContRecordView(record).SetId(id);
    SpanContRecordView(record).SetDistance(static_cast<int16_t>(rect.right - rect.left));
  }
  Renumber();
  return 2;
}

int CSpanGroup::Unpack(std::span<const uint8_t> packed)
{
  if (packed.size() < kSpanHeadLength)
    return 0;
  const uint32_t tag = kv::LoadU32LE(packed.data(), 0);
  const int total = IsSpanTag(tag) ? CheckPackedSpanGroup(packed, tag) : 0;
  if (!total)
    return 0;
  // From here on the packed length is returned whether or not a line gets made. It tells how many
  // bytes the group took, not that Create succeeded.
  RECT rect;
  if (m_parts.empty() || !PackedRectOnStaff(m_parts[0], packed, rect))
    return total;
  // Only the head's value and rectangle are used. The end is placed anew from the right edge, and
  // the packed id is not passed on.
  Create(tag, ConstSpanHeadRecordView(packed.data()).Value(), &rect);
  return total;
}

// ---- pedal lines

CPeddGroup::CPeddGroup(ScoreSessionCore* context, int row)
{
  m_parts.resize(2);
  for (CScoreObj& part : m_parts) part.SetPosition(context, row, CScoreObj::kNone);
}

CPeddGroup::CPeddGroup(ScoreSessionCore* context, int row, int offset) : CObjGroup(context, row, offset, kTag)
{
}

// Works like CSpanGroup::Create, except that the rectangle is required and the value is stored as
// a single byte, the pedal style. It makes just the head and the end; split points are added later
// through SplitAt.
int CPeddGroup::Create(const RECT& given, int value)
{
  if (m_parts.size() < 2)
    return -1;
  Rect16 normal;
  normal.FromRect(given);
  normal.Normalize();
  RECT rect;
  normal.ToRect(rect);
  const int width = rect.right - rect.left;
  if (width <= 4 || rect.bottom <= rect.top)
    return -1;
  // A new line has no split points, so parts beyond the second are dropped from the list.
  m_parts.resize(2);
  CScoreObj& head = m_parts[0];
  if (head.InsertAt(rect, kTag, kSpanHeadLength) < 0)
    return Fail();
  uint8_t* headRecord = head.GetTyped(kTag, kSpanHeadLength);
  if (!headRecord)
    return Fail();
  SpanHeadRecordView(headRecord).SetValueByte(static_cast<uint8_t>(value));
  CScoreObj& end = m_parts[1];
  end = head;
  if (end.InsertAt(PointRect(rect.right, rect.bottom), kContTag, kSpanContLength) < 0) {
    head.Delete();
    return Fail();
  }
  Renumber();
  if (uint8_t* endRecord = end.GetTyped(kContTag, kSpanContLength)) {
    SpanContRecordView(endRecord).SetDistance(static_cast<int16_t>(width));
    SpanContRecordView(endRecord).SetValueByte(static_cast<uint8_t>(value));
  }
  return head.Offset();
}

int CPeddGroup::SplitAt(POINT16 point)
{
  if (m_parts.empty() || FindHeadAtPoint(point.x, point.y, kTag) < 0)
    return -1;
  // Only lines whose style byte is 16 take split points; for others the answer is -1 and nothing
  // is inserted.
  uint8_t* headRecord = m_parts[0].GetTyped(kTag, kSpanHeadLength);
  if (!headRecord || ConstSpanHeadRecordView(headRecord).ValueByte() != kPedalSplitStyle)
    return -1;
  // The insert works on a copy, so part 0 stays bound to the head.
  CScoreObj split(m_parts[0]);
  const int offset = split.InsertAt(PointRect(point.x, point.y), kContTag, kSpanContLength);
  if (offset < 0)
    return offset;
  // The new record pushes later ones further along the stream, so the part list is read again
  // before offsets are compared.
  if (!LoadParts())
    return offset;
  headRecord = m_parts[0].GetTyped(kTag, kSpanHeadLength);
  uint8_t* record = split.GetTyped(kContTag, kSpanContLength);
  if (!headRecord || !record)
    return offset;
  POINT16 staffPoint;
  split.ToStaffCoords(staffPoint, point.x, point.y);
  ConstSpanHeadRecordView headView(headRecord);
  SpanContRecordView(record).SetValueByte(headView.ValueByte());
  // Both x values are in staff coordinates: a point at staff x 300 on a line whose head starts at
  // 120 gets distance 180.
  SpanContRecordView(record).SetDistance(static_cast<int16_t>(staffPoint.x - headView.Rect().left));
  // The search starts after part 0 so the head stays first. The new part goes before the first
  // continuation with a larger offset, which keeps the list in stream order for Renumber.
  auto place = std::find_if(m_parts.begin() + 1, m_parts.end(),
                            [&](const CScoreObj& part) { return part.Offset() > offset; });
  m_parts.insert(place, split);
  Renumber();
  SortPartPositions();
  return offset;
}

int CPeddGroup::DeleteAtPoint(int x, int y)
{
  if (m_parts.empty() || FindHeadAtPoint(x, y, kTag) < 0 || !LoadParts())
    return 0;
  DeleteAll();
  return m_parts.empty() ? 1 : 0;
}

int CPeddGroup::MoveTo(const RECT& rect)
{
  uint8_t* headRecord = GetHeadData();
  if (!headRecord)
    return -1;
  const uint16_t id = ConstSpanHeadRecordView(headRecord).Id();
  const uint8_t style = ConstSpanHeadRecordView(headRecord).ValueByte();
  // Distances are collected for the split points and the end alike, before the records are
  // deleted. They alone decide where the continuations land: distances 180 and 400 moved to a left
  // edge of 50 give 230 and 450, whatever the new rectangle's width. A record too short to read
  // counts as 0.
  std::vector<int16_t> distances;
  for (size_t i = 1; i < m_parts.size(); ++i) {
    std::span<uint8_t> part = m_parts[i].GetRecordBytes();
    distances.push_back(part.size() >= kSpanContLength ? ConstSpanContRecordView(part.data()).Distance() : 0);
  }
  auto partRect = [&](int16_t distance) {
    return RECT{rect.left + distance, rect.top, rect.left + distance, rect.bottom};
  };
  // A line that cannot stand whole at the new place stays where it is.
  if (!m_parts[0].CanInsertAt(rect))
    return -1;
  for (int16_t distance : distances)
    if (!m_parts[0].CanInsertAt(partRect(distance)))
      return -1;
  // DeleteAll empties the part list, but the new head needs a part that knows its context and row,
  // so a copy of the old head is kept aside.
  CScoreObj anchor = m_parts[0];
  DeleteAll();
  m_parts.push_back(anchor);
  CScoreObj& head = m_parts[0];
  if (head.InsertAt(rect, kTag, kSpanHeadLength) < 0)
    return Fail();
  if (uint8_t* record = head.GetTyped(kTag, kSpanHeadLength)) {
    SpanHeadRecordView(record).SetValueByte(style);
    SpanHeadRecordView(record).SetId(id);
  }
  for (int16_t distance : distances) {
    CScoreObj part(head);
    if (part.InsertAt(partRect(distance), kContTag, kSpanContLength) < 0) {
      // No head without its parts: what was made goes again.
      DeleteAll();
      return -1;
    }
    if (uint8_t* record = part.GetTyped(kContTag, kSpanContLength)) {
      SpanContRecordView cont(record);
      cont.SetValueByte(style);
      cont.SetDistance(distance);
      cont.SetId(id);
    }
    m_parts.push_back(part);
  }
  Renumber();
  SortPartPositions();
  return Count();
}

int CPeddGroup::Unpack(std::span<const uint8_t> packed)
{
  const int total = CheckPackedSpanGroup(packed, kTag);
  if (!total)
    return 0;
  RECT rect;
  if (m_parts.empty() || !PackedRectOnStaff(m_parts[0], packed, rect))
    return total;
  const bool made = Create(rect, ConstSpanHeadRecordView(packed.data()).ValueByte()) >= 0;
  // This is the width after the cut to the staff. If a line of 300 is cut to 200, a split point at
  // 120 is kept and one at 250 is left out.
  const int width = rect.right - rect.left;
  // Split points: every continuation but the last (the end).
  for (int at = kSpanHeadLength; made && at + kSpanContLength < total; at += kSpanContLength) {
    const int distance = ConstSpanContRecordView(packed.data() + at).Distance();
    if (width >= distance) {
      // SplitAt finds its line by a hit test, so the point is put at half the line's height. It
      // also checks the style, so a line of another style gets no split points here.
      POINT16 point{static_cast<int16_t>(rect.left + distance),
                    static_cast<int16_t>((rect.top + rect.bottom) / 2)};
      SplitAt(point);
    }
  }
  return total;
}

// ---- beams and tuplets

CBeamGroup::CBeamGroup(ScoreSessionCore* context, int row, int offset, uint32_t tag)
{
  // The offset may name the group's head, a continuation or a stem; each route leaves the walker
  // on the head. If any step fails, the part list stays empty.
  if (tag != chord::kBeamTag && tag != chord::kTupletTag)
    return;
  const uint32_t contTag = TagWithLast(tag, '~');
  CScoreObj walker(context, row, offset);
  std::span<uint8_t> record = walker.GetRecordBytes();
  // From a stem, the walk goes forward to the first head or continuation of this kind. It does not
  // stop at the next stem, so the stem given must belong to a group.
  if (record.size() >= 4 && kv::LoadU32LE(record.data(), 0) == chord::kStemTag) {
    record = {};
    while (walker.Next() >= 0) {
      std::span<uint8_t> next = walker.GetRecordBytes();
      if (next.empty())
        break;
      uint32_t found = kv::LoadU32LE(next.data(), 0);
      if (found == tag || found == contTag) {
        record = next;
        break;
      }
    }
  }
  // Ten bytes are enough to hold the id at +8. The head stands before its continuations, so the
  // search for that id starts again from the beginning of the stream.
  if (record.size() >= 10 && kv::LoadU32LE(record.data(), 0) == contTag) {
    const uint16_t id = ConstGroupContRecordView(record.data()).Id();
    record = {};
    walker.SetOffset(0);
    while (walker.NextOfType(tag) >= 0) {
      std::span<uint8_t> head = walker.GetRecordBytes();
      if (head.size() >= kGroupHeadMin && ConstGroupHeadRecordView(head.data()).Id() == id) {
        record = head;
        break;
      }
    }
  }
  if (record.size() < kGroupHeadMin || kv::LoadU32LE(record.data(), 0) != tag)
    return;
  const int count = ConstGroupHeadRecordView(record.data()).Count();
  if (count == 0)
    return;
  m_parts.resize(1);
  m_parts[0].SetPosition(context, row, walker.Offset());
  LoadParts();
}

int CBeamGroup::Renumber()
{
  CScoreObj* head = GetHead();
  std::span<uint8_t> record = head ? head->GetRecordBytes() : std::span<uint8_t>();
  if (record.size() < kGroupHeadMin)
    return Count();
  GroupHeadRecordView headView(record.data());
  uint16_t id = headView.Id();
  // Id 0 means not numbered yet, and the context hands out a fresh one. An existing id is kept, so
  // renumbering does not break the link to continuations already carrying it.
  if (id == 0 && !head->IsDetached() && head->Context()) {
    id = head->Context()->TakeGroupId();
    headView.SetId(id);
  }
  headView.SetCount(static_cast<uint8_t>(Count()));
  for (int i = 1; i < Count(); ++i) {
    std::span<uint8_t> part = m_parts[static_cast<size_t>(i)].GetRecordBytes();
    // A continuation too short for the fields is passed over but still uses up its index, so the
    // parts after it keep numbers matching their place in the list.
    if (part.size() < kGroupContMin)
      continue;
    GroupContRecordView(part.data()).SetId(id);
    GroupContRecordView(part.data()).SetIndex(static_cast<uint8_t>(i));
  }
  return Count();
}

int CBeamGroup::LoadParts()
{
  if (m_parts.empty() || m_parts[0].IsDetached())
    return 0;
  std::span<uint8_t> head = m_parts[0].GetRecordBytes();
  if (head.size() < kGroupHeadMin)
    return 0;
  const uint32_t tag = kv::LoadU32LE(head.data(), 0);
  if (tag != chord::kBeamTag && tag != chord::kTupletTag)
    return 0;
  const int n = ConstGroupHeadRecordView(head.data()).Count();
  const uint16_t id = ConstGroupHeadRecordView(head.data()).Id();
  // The walker is copied before the resize, which empties the list when the head's count is 0.
  CScoreObj walker = m_parts[0];
  m_parts.resize(n > 0 ? 1 : 0);
  const uint32_t contTag = TagWithLast(tag, '~');
  // Continuations are matched by id, so those of other groups in between are skipped. The search
  // ends at the head's count or when no more are found; a return value below the head's count
  // therefore means that parts are missing.
  while (static_cast<int>(m_parts.size()) < n && walker.NextOfType(contTag) >= 1) {
    std::span<uint8_t> part = walker.GetRecordBytes();
    if (part.size() >= kGroupContMin && ConstGroupContRecordView(part.data()).Id() == id)
      m_parts.push_back(walker);
  }
  return Count();
}

int CBeamGroup::GetPackedSize(std::span<const uint8_t> packed) const
{
  if (packed.empty())
    return CObjGroup::GetPackedSize(packed);
  int headLength = chord::RecordLengthAt(packed, 0);
  if (headLength < static_cast<int>(kGroupHeadMin))
    return 0;
  const long n = ConstGroupHeadRecordView(packed.data()).Count();
  if (n <= 1)
    return headLength;
  int contLength = chord::RecordLengthAt(packed, static_cast<size_t>(headLength));
  // Every continuation is taken to be as long as the first: a head of 20 bytes with count 3 and
  // continuations of 12 gives 20 + 2 x 12 = 44. A total larger than the data, or a continuation
  // length of 0, gives 0.
  const long total = headLength + static_cast<long>(contLength) * (n - 1);
  return contLength && total <= static_cast<long>(packed.size()) ? static_cast<int>(total) : 0;
}

// Searches with a copy, so the part itself keeps its position.
int CBeamGroup::LastBefore(size_t part, uint32_t tag) const
{
  CScoreObj walker = m_parts[part];
  return walker.FindPrevBefore(m_parts[part].Offset(), tag);
}

// Every part is handled, but only the last one's result is returned; a group without parts gives
// -1.
int CBeamGroup::ApplyToStems(int mode)
{
  int result = -1;
  for (size_t i = 0; i < m_parts.size(); ++i) {
    CStemObj stem(m_parts[i].Context(), m_parts[i].Row(), m_parts[i].Offset());
    result = stem.SetMarkWithNotes(mode);
  }
  return result;
}

// Turns over the stems whose rectangle has become empty or inverted, and returns how many were
// turned. The rectangle itself is left alone, so calling this twice in a row turns the same stems
// back.
int CBeamGroup::Normalize()
{
  int changed = 0;
  for (size_t i = 0; i < m_parts.size(); ++i) {
    int stemOffset = LastBefore(i, chord::kStemTag);
    if (stemOffset < 0)
      continue;
    CScoreObj stem(m_parts[i]);
    stem.SetOffset(stemOffset);
    uint8_t* record = stem.GetTyped(chord::kStemTag, chord::kStemLength);
    if (!record)
      continue;
    Rect16 r = Rect16::Load(record + chord::kRectOffset);
    bool empty = r.left >= r.right || r.top >= r.bottom;
    if (!empty || !(record[chord::kStemFlags] & (chord::kStemDown | chord::kStemUp)))
      continue;
    ++changed;
    // Flips bits 2 and 3 and leaves the high nibble, which holds the number of heads: 0x24 becomes
    // 0x28, still with 2 heads.
    record[chord::kStemFlags] ^= 0x0C;
    record[chord::kStemFlipByte] ^= 0x08;
    int heads = record[chord::kStemFlags] >> 4;
    CScoreObj walker(stem);
    // Other kinds of record may stand between the notes, so only note records are counted.
    // Reaching the next stem ends the walk even if fewer heads were found than the stem promises.
    for (int n = 0; n < heads && walker.Next() >= 0;) {
      std::span<uint8_t> next = walker.GetRecordBytes();
      if (next.empty() || kv::LoadU32LE(next.data(), 0) == chord::kStemTag)
        break;
      if (kv::LoadU32LE(next.data(), 0) == chord::kNoteTag) {
        // Both top bits of the placement byte are flipped along with the stem, so 0x40 becomes
        // 0x80.
        next[chord::kNotePlacement] ^= 0xC0;
        ++n;
      }
    }
  }
  return changed;
}

// Lays out the chord in front of each part and returns how many layouts did not answer -1. Parts
// without a context or a preceding chord record are skipped and not counted.
int CBeamGroup::Update(int mode)
{
  int done = 0;
  for (size_t i = 0; i < m_parts.size(); ++i) {
    CScoreObj walker(m_parts[i]);
    int chordOffset = walker.FindPrevBefore(m_parts[i].Offset(), chord::kVrteTag);
    if (chordOffset < 0 || !m_parts[i].Context())
      continue;
    if (ObjectServices().LayoutNoteGroup(*m_parts[i].Context(), m_parts[i].Row(), chordOffset, mode) != -1)
      ++done;
  }
  return done;
}

// ---- pairs

CObjPair::CObjPair(ScoreSessionCore* context, int row, int offset, uint32_t tag)
{
  // The offset must name the first record of the pair. Given the partner's offset, the tag differs
  // and both members stay unbound.
  CScoreObj probe(context, row, offset);
  std::span<uint8_t> record = probe.GetRecordBytes();
  if (record.size() >= 4 && kv::LoadU32LE(record.data(), 0) == tag) {
    m_first = probe;
    LoadPartner();
  }
}

// Returns 0 when the first record is unusable, 1 when it has no partner and 2 when both are bound.
// The search only goes forward from the first record and matches by id, so partners of other pairs
// are passed over.
int CObjPair::LoadPartner()
{
  std::span<uint8_t> first = m_first.GetRecordBytes();
  if (m_first.IsDetached() || first.size() < ConstPairRecordView::kSize)
    return 0;
  const uint32_t partnerTag = TagWithLast(kv::LoadU32LE(first.data(), 0), '-');
  const uint16_t id = ConstPairRecordView(first.data()).Id();
  CScoreObj walker = m_first;
  while (walker.NextOfType(partnerTag) >= 0) {
    std::span<uint8_t> partner = walker.GetRecordBytes();
    if (partner.size() >= ConstPairRecordView::kSize && ConstPairRecordView(partner.data()).Id() == id) {
      m_second = walker;
      return 2;
    }
  }
  return 1;
}

int CObjPair::SetMark(int mode)
{
  // Both records are marked, but only the first one's result is returned.
  int result = m_first.SetMark(mode);
  m_second.SetMark(mode);
  return result;
}
