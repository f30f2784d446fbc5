/*
 * Binds a head record and its '^' continuations in one staff row as a vector of cursors, through
 * which the group is packed, marked, renumbered and deleted. The constructor finds the head,
 * BindHead makes it part 0, and LoadParts walks the stream after it for continuations carrying the
 * head's id. The cursors are stream positions, so they hold good until records before them move.
 * Renumber goes the other way and writes the vector's size and order back into the records.
 */
#include "score/obj_group.h"

#include <algorithm>
#include <cstring>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/object_records.h"

namespace {

// A head long enough for its id and count, a continuation for its index.
constexpr size_t kHeadMin = ConstSpanHeadRecordView::kCount + 2;
// Reaches past the id and index but not the value at +14, which nothing here reads.
constexpr size_t kSpanContMin = ConstSpanContRecordView::kValue;

uint32_t TagOf(std::span<const uint8_t> record)
{
  // Little-endian loading puts the tag's fourth character in the top byte, hence the tests on tag
  // >> 24 and the 0x00FFFFFF masks for the first three.
  return kv::LoadU32LE(record.data(), 0);
}

}  // namespace

CObjGroup::CObjGroup(ScoreSessionCore* context, int row, int offset, uint32_t tag)
{
  CScoreObj probe(context, row, offset);
  std::span<uint8_t> record = probe.GetRecordBytes();
  if (record.size() >= kSpanContMin && TagOf(record) == tag && static_cast<char>(tag >> 24) == '^') {
    const uint32_t prefix = tag & 0x00FFFFFFu;
    const uint16_t id = ConstSpanContRecordView(record.data()).Id();
    // A continuation does not say where its head is, so the row is searched from its start for a
    // head with the same three letters and id.
    probe.SetOffset(CScoreObj::kNone);
    int head = CScoreObj::kNone;
    while (probe.Next() >= 0) {
      std::span<uint8_t> candidate = probe.GetRecordBytes();
      if (candidate.size() >= kHeadMin && (TagOf(candidate) & 0x00FFFFFFu) == prefix &&
          !chord::IsContinuationTag(TagOf(candidate)) &&
          ConstSpanHeadRecordView(candidate.data()).Id() == id) {
        head = probe.Offset();
        // The head's own tag replaces the '^' one, or the check after this block would reject the
        // head just found.
        tag = TagOf(candidate);
        break;
      }
    }
    if (head < 0)
      return;
    offset = head;
    probe.SetOffset(head);
    record = probe.GetRecordBytes();
  }
  if (record.size() < kHeadMin || TagOf(record) != tag)
    return;
  BindHead(context, row, offset, ConstSpanHeadRecordView(record.data()).Count());
}

CObjGroup::~CObjGroup()
{
  while (!m_parts.empty()) m_parts.pop_back();
}

void CObjGroup::BindHead(ScoreSessionCore* context, int row, int offset, int count)
{
  // The count passed in merely decides whether there is a group; LoadParts reads it from the
  // record again. During construction the LoadParts called is CObjGroup's own, even for a derived
  // object.
  m_parts.clear();
  if (count <= 0)
    return;
  m_parts.resize(1);
  m_parts[0].SetPosition(context, row, offset);
  LoadParts();
}

int CObjGroup::Renumber()
{
  CScoreObj* head = GetHead();
  std::span<uint8_t> record = head ? head->GetRecordBytes() : std::span<uint8_t>();
  if (record.size() < kHeadMin)
    return Count();
  SpanHeadRecordView headView(record.data());
  uint16_t id = headView.Id();
  // A head still without an id gets one from the context, but only on a staff; a detached group
  // keeps 0.
  if (id == 0 && !head->IsDetached() && head->Context()) {
    id = head->Context()->TakeGroupId();
    headView.SetId(id);
  }
  headView.SetCount(static_cast<uint16_t>(Count()));
  // A part too short for the fields is skipped yet still uses up its index, so indexes match
  // vector positions.
  for (int i = 1; i < Count(); ++i) {
    std::span<uint8_t> part = m_parts[static_cast<size_t>(i)].GetRecordBytes();
    if (part.size() < kSpanContMin)
      continue;
    SpanContRecordView cont(part.data());
    cont.SetIndex(static_cast<uint16_t>(i));
    cont.SetId(id);
  }
  return Count();
}

int CObjGroup::LoadParts()
{
  if (m_parts.empty() || m_parts[0].IsDetached())
    return 0;
  std::span<uint8_t> head = m_parts[0].GetRecordBytes();
  if (head.size() < kHeadMin || chord::IsContinuationTag(TagOf(head)))
    return 0;
  const int n = ConstSpanHeadRecordView(head.data()).Count();
  const uint16_t id = ConstSpanHeadRecordView(head.data()).Id();
  const uint32_t contTag = TagWithLast(TagOf(head), '^');
  CScoreObj walker = m_parts[0];
  // The count includes the head: 3 means two continuations to look for. Same-tag records with
  // another id belong to other groups and are stepped over.
  m_parts.resize(n > 0 ? 1 : 0);
  if (n == 0)
    return 0;
  // Only parts that exist join the group, however many the head promises.
  while (static_cast<int>(m_parts.size()) < n && walker.NextOfType(contTag) >= 1) {
    std::span<uint8_t> part = walker.GetRecordBytes();
    if (part.size() >= kSpanContMin && ConstSpanContRecordView(part.data()).Id() == id)
      m_parts.push_back(walker);
  }
  return Count();
}

int CObjGroup::Pack(std::span<uint8_t> out)
{
  // Measured first, so a buffer that is too small is refused before a byte is written.
  size_t total = 0;
  for (CScoreObj& part : m_parts) total += part.GetRecordBytes().size();
  if (out.empty())
    return static_cast<int>(total);
  if (out.size() < total)
    return 0;
  size_t at = 0;
  for (CScoreObj& part : m_parts) {
    std::span<uint8_t> record = part.GetRecordBytes();
    std::memcpy(out.data() + at, record.data(), record.size());
    at += record.size();
  }
  return static_cast<int>(total);
}

int CObjGroup::Unpack(std::span<const uint8_t>)
{
  return 0;
}

int CObjGroup::GetPackedSize(std::span<const uint8_t> packed) const
{
  if (packed.empty()) {
    const uint8_t* head = GetHeadData();
    return head ? head[chord::kLengthOffset] : 0;
  }
  int headLength = chord::RecordLengthAt(packed, 0);
  if (headLength < static_cast<int>(kHeadMin))
    return 0;
  const long n = ConstSpanHeadRecordView(packed.data()).Count();
  if (n <= 1)
    return headLength;
  int contLength = chord::RecordLengthAt(packed, static_cast<size_t>(headLength));
  if (!contLength)
    return 0;
  // Takes the first continuation's length for the rest: a 20-byte head, 16-byte continuations and
  // a count of 3 give 20 + 16 * 2 = 52.
  const long total = headLength + static_cast<long>(contLength) * (n - 1);
  return total <= static_cast<long>(packed.size()) ? static_cast<int>(total) : 0;
}

int CObjGroup::Fail()
{
  for (CScoreObj& part : m_parts) part.SetOffset(CScoreObj::kNone);
  return -1;
}

int CObjGroup::DeleteAll()
{
  int result = 1;
  // Runs from last to first, because removing a record would shift the offsets of parts behind it.
  // One result of 0 makes the whole 0; an empty group gives 1.
  for (size_t i = m_parts.size(); i-- > 0;) result &= m_parts[i].Delete();
  m_parts.clear();
  return result;
}

CScoreObj* CObjGroup::GetPartAt(int i)
{
  return i >= 0 && i < Count() ? &m_parts[static_cast<size_t>(i)] : nullptr;
}

uint8_t* CObjGroup::GetPartData(int i)
{
  // Index 0 gives null here, unlike GetPartAt; the head's bytes come from GetHeadData.
  return i > 0 && i < Count() ? m_parts[static_cast<size_t>(i)].GetData() : nullptr;
}

const uint8_t* CObjGroup::GetPartData(int i) const
{
  return i > 0 && i < Count() ? m_parts[static_cast<size_t>(i)].GetData() : nullptr;
}

int CObjGroup::SetMarkAll(int mode)
{
  if (m_parts.empty())
    return -1;
  int result = m_parts[0].SetMark(mode);
  for (size_t i = 1; i < m_parts.size(); ++i) m_parts[i].SetMark(mode);
  return result;
}

int CObjGroup::FindHeadAtPoint(int x, int y, uint32_t tag)
{
  if (m_parts.empty())
    return CScoreObj::kNone;
  POINT16 point;
  m_parts[0].ToStaffCoords(point, x, y);
  return m_parts[0].FindAtPoint(point.x, point.y, tag);
}

int CObjGroup::GetSelectedStemsRect(RECT& out)
{
  out = RECT{};
  if (m_parts.empty())
    return 0;
  // Covers the whole row, not the group's parts: the head cursor just supplies context and row.
  CScoreObj walker = m_parts[0];
  walker.SetOffset(CScoreObj::kNone);
  Rect16 all;
  all.SetInverted();
  int count = 0;
  while (walker.NextOfType(chord::kStemTag) >= 0) {
    std::span<uint8_t> stem = walker.GetRecordBytes();
    if (stem.size() < 16 || !(stem[chord::kFlagsOffset] & 1))
      continue;
    Rect16 r = Rect16::Load(stem.data() + chord::kRectOffset);
    r.Normalize();
    all.UnionShort(r);
    ++count;
  }
  if (count)
    all.ToRect(out);
  return count;
}

int CObjGroup::SortPartPositions()
{
  std::vector<uint16_t> distances;
  for (size_t i = 1; i < m_parts.size(); ++i) {
    std::span<uint8_t> part = m_parts[i].GetRecordBytes();
    distances.push_back(part.size() >= 10 ? uint16_t(ConstSpanContRecordView(part.data()).Distance()) : 0);
  }
  // Only the distances change places: 30, 10, 20 become 10, 20, 30 in part order. They compare as
  // unsigned, so -5 counts as 65531 and sorts behind the positive ones.
  std::sort(distances.begin(), distances.end());
  for (size_t i = 1; i < m_parts.size(); ++i) {
    std::span<uint8_t> part = m_parts[i].GetRecordBytes();
    if (part.size() >= 10)
      SpanContRecordView(part.data()).SetDistance(int16_t(distances[i - 1]));
  }
  return static_cast<int>(distances.size());
}
