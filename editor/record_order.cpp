#include "editor/record_order.h"

#include <vector>

#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "notation/signatures.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/score_session_core.h"

namespace record_order {

namespace {

constexpr uint32_t kStaffBegin = kv::FourCC("sbeg");
constexpr uint32_t kStaffEnd = kv::FourCC("send");
constexpr uint32_t kClef = kv::FourCC("clef");
constexpr uint32_t kKey = kv::FourCC("kysg");
constexpr uint32_t kTime = kv::FourCC("tmsg");
constexpr uint32_t kBarline = kv::FourCC("barl");
constexpr uint32_t kSlur = kv::FourCC("slur");
constexpr uint32_t kSlurEnd = kv::FourCC("slu-");
constexpr uint32_t kPedalEnd = kv::FourCC("ped^");
constexpr size_t kPedalHeadId = 16;
constexpr size_t kContDistance = 8;
constexpr size_t kContId = 10;

char LastLetter(uint32_t tag)
{
  return char(tag >> 24);
}

bool InChordGroup(uint32_t tag)
{
  using namespace chord;
  return tag == kTieEndTag || tag == kTieStartTag || tag == kTupletTag || tag == kBeamTag || tag == kStemTag ||
         tag == kBeamContTag || tag == kTupletContTag || tag == kNoteTag;
}

// 1 clef, 2 key, 3 time: the order of the signatures that open a staff. A
// clef change never opens one, even where it stands first.
int SignatureLevel(std::span<const uint8_t> stream, int at, uint32_t tag)
{
  if (tag == kClef)
    return chord::RecordLengthAt(stream, size_t(at)) > signature::kClefCode &&
                   (stream[size_t(at) + signature::kClefCode] & signature::kClefChangeBit)
               ? 0
               : 1;
  return tag == kKey ? 2 : tag == kTime ? 3 : 0;
}

struct Record {
  int at = 0;
  int length = 0;
  uint32_t tag = 0;
  int count = 1;  // records in its unit: a chord with its group
  int end = 0;    // the unit's end offset
};

// The stream's records as units; nothing when the stream does not parse.
std::optional<std::vector<Record>> Units(std::span<const uint8_t> stream)
{
  std::vector<Record> units;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      return std::nullopt;
    const uint32_t tag = chord::TagAt(stream, at);
    if (!units.empty() && InChordGroup(tag) && chord::IsChordTag(units.back().tag)) {
      ++units.back().count;
      units.back().end = int(at) + length;
    } else {
      units.push_back({int(at), length, tag, 1, int(at) + length});
    }
    at += size_t(length);
  }
  return units;
}

// The left edge of the head of a '^' continuation: the record of its group
// id whose tag shares the continuation's first three letters ("pedd" for
// "ped^", "all8" for "all^").
std::optional<int> GroupHeadLeft(std::span<const uint8_t> stream, int endOffset)
{
  const uint32_t endTag = chord::TagAt(stream, size_t(endOffset));
  const uint16_t id = kv::LoadU16LE(stream.data(), size_t(endOffset) + kContId);
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    const char last = LastLetter(tag);
    if ((tag & 0x00FFFFFFu) == (endTag & 0x00FFFFFFu) && last != '^' && last != '~' && last != '-' &&
        size_t(length) >= kPedalHeadId + 2 && kv::LoadU16LE(stream.data(), at + kPedalHeadId) == id)
      return RecordRect(stream.data() + at).left;
    at += size_t(length);
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> AnchorX(std::span<const uint8_t> stream, int offset, uint32_t placedTag)
{
  const int length = chord::RecordLengthAt(stream, size_t(offset));
  if (offset < 0 || length <= 0)
    return std::nullopt;
  const uint8_t* record = stream.data() + offset;
  const uint32_t tag = kv::LoadU32LE(record, 0);
  const char last = LastLetter(tag);
  // The second part of a multi-part mark stands its distance right of its
  // group's head.
  if (last == '^') {
    if (length < int(kContId) + 2)
      return std::nullopt;
    const std::optional<int> head = GroupHeadLeft(stream, offset);
    if (!head)
      return std::nullopt;
    return *head + int(kv::LoadU16LE(record, kContDistance));
  }
  if (last == '~')
    return std::nullopt;
  if (placedTag == kSlur && chord::IsChordTag(tag))
    return RecordRect(record).right;
  if (last == '-' && tag != kSlurEnd)
    return RecordRect(record).right;
  return RecordRect(record).left + RecordAnchorOffset(record);
}

bool MoveRecords(std::span<uint8_t> stream, int first, int target, int count)
{
  if (count <= 0 || first <= 0 || target <= 0)
    return false;
  bool firstFound = false, targetFound = false;
  int runEnd = -1;
  int counted = 0;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    if (int(at) == first)
      firstFound = true;
    if (int(at) == target)
      targetFound = true;
    if (firstFound && counted < count && ++counted == count)
      runEnd = int(at) + length;
    at += size_t(length);
  }
  if (stream.size() > 0 && size_t(target) == stream.size())
    targetFound = true;  // the end of the stream: after the last record
  if (!firstFound || !targetFound || runEnd < 0)
    return false;
  if (target > first && target <= runEnd)
    return false;  // already there, or inside the run
  uint8_t* p = stream.data();
  if (target > runEnd)
    return SwapAdjacentBlocks(p + first, runEnd - first, target - runEnd);
  return SwapAdjacentBlocks(p + target, first - target, runEnd - first);
}

int MoveRecordToXOrder(std::span<uint8_t> stream, int offset)
{
  if (offset <= 0)
    return offset == 0 ? 0 : -1;
  const std::optional<std::vector<Record>> units = Units(stream);
  if (!units)
    return -1;
  const Record* placed = nullptr;
  for (const Record& u : *units)
    if (u.at == offset)
      placed = &u;
  if (!placed)
    return -1;  // not a record, or a record inside a chord group
  // A continuation moves with its head; only a pedal change stands alone.
  if (LastLetter(placed->tag) == '^' && placed->tag != kPedalEnd)
    return -1;
  const std::optional<int> x = AnchorX(stream, offset, placed->tag);
  if (!x)
    return -1;

  int level = 0;
  int target = -1;
  for (size_t i = 0; i < units->size(); ++i) {
    const Record& d = (*units)[i];
    if (d.tag == kStaffBegin || d.tag == kStaffEnd)
      continue;
    const int signature = SignatureLevel(stream, d.at, d.tag);
    if ((signature > level) || (d.tag == kBarline && level == 0)) {
      level = std::max(level, signature);
      // A signature or barline that opens the staff stays in front.
      if (&d == placed)
        return 0;
      continue;
    }
    if (&d == placed)
      continue;
    level = 10;
    if (LastLetter(d.tag) == '~')
      continue;
    const std::optional<int> f = AnchorX(stream, d.at, placed->tag);
    if (!f)
      continue;
    if (*x < *f) {
      target = d.at;
      break;
    }
    if (d.at > placed->at && *f < *x)
      target = d.end;  // after this record (and its group)
  }
  if (target < 0 || !MoveRecords(stream, placed->at, target, placed->count))
    return 0;
  const int size = placed->end - placed->at;
  return target > placed->at ? target : target + size;
}

}  // namespace record_order

int MoveRecordToXOrderOnRow(ScoreSessionCore& context, int row, int offset)
{
  ScopedCurrentScore current(context.m_pEngine);
  std::optional<RowStaff> staff = OpenRowStaff(context, row);
  if (!staff)
    return -1;
  return record_order::MoveRecordToXOrder(staff->stream, offset);
}
