// Checking and pasting clipboard data (layout: score_clip.h).
//
// Reads: the data, the target staves' streams and frames, the system and
// part records. Writes: the target staves' streams (regions), new systems
// and staves with the merged staff types, instruments and part staves
// (systems), the session's text styles.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "editor/score_clip.h"
#include "editor/pitch_spelling.h"
#include "editor/score_session.h"
#include "editor/staff_height.h"
#include "notation/engine_callbacks.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/multi_part_kinds.h"
#include "score/note_edits.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_obj.h"
#include "score/staff_head_view.h"
#include "score/staff_neighbours.h"
#include "score/staff_purge.h"
#include "score/staff_scanner.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/text_style_table.h"

namespace {

constexpr uint8_t kSelectedBit = 0x01;
constexpr uint8_t kMarkBit = 0x80;
constexpr int kMaxStaffBlock = 32767;
// The shortest record: a continuation of tag, length, flags and a group id.
constexpr int kMinRecord = 8;

int KindOfTag(uint32_t tag)
{
  for (int kind = 0; kind < kObjectKinds; ++kind)
    if (kv::LoadU32LE(ObjectTagTable[kind].tag, 0) == tag)
      return kind;
  return -1;
}

bool IsSpanHeadKind(int kind)
{
  return kind == kKindAll8 || kind == kKindPedd || kind == kKindSfzd || kind == kKindRitt || kind == kKindAcct ||
         kind == kKindCres;
}

bool IsPairStart(int kind)
{
  return kind == kKindSlur || kind == kKindTril || kind == kKindDyna;
}

bool IsPairEnd(int kind)
{
  return kind == kKindSlurEnd || kind == kKindTrilEnd || kind == kKindDynaEnd;
}

// Kinds that are written into a copy but never pasted: the staff's frame,
// barlines, signatures and repeats belong to the target.
bool IsNeverPasted(int kind)
{
  return kind == kKindArpg || kind == kKindBarl || kind == kKindKysg || kind == kKindSbeg || kind == kKindSend ||
         kind == kKindStdr || kind == kKindTmsg || kind == kKindRepe || kind == kKindRept || kind == kKindReptEnd;
}

// Kinds whose right end may reach past the staff's end.
bool MayOverhang(int kind)
{
  return kind == kKindDyna || kind == kKindDynaEnd || kind == kKindTril || kind == kKindTrilEnd ||
         IsSpanHeadKind(kind) || kind == kKindText;
}

/// A record at the start of bytes: its length when it lies whole inside
/// them and is at least its kind's default length (a record that is not a
/// continuation at least a whole head).
int RecordAt(std::span<const uint8_t> bytes, int* kind)
{
  if (bytes.size() < size_t(kMinRecord))
    return 0;
  const int length = bytes[ConstRecordHeadView::kLength];
  const uint32_t tag = kv::LoadU32LE(bytes.data(), 0);
  *kind = KindOfTag(tag);
  const int least = chord::IsContinuationTag(tag) ? kMinRecord : ConstRecordHeadView::kHeadSize;
  if (*kind < 0 || length < least || size_t(length) > bytes.size() || length < ObjectTagTable[*kind].defaultLength)
    return 0;
  return length;
}

bool AllZero(std::span<const uint8_t> bytes)
{
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

/// One packed object of a region: its whole bytes and its first record's
/// kind; the length of the record part of the first record.
struct PackedObject {
  std::span<const uint8_t> bytes;
  int kind = -1;
  int headLength = 0;  // the first record; a chord's tail follows it
  int partsAt = 0;     // where a chord's part records start
};

/// The packed object at the start of bytes, or nothing when it does not
/// fit or is not an object that stands on its own.
std::optional<PackedObject> ReadPackedObject(std::span<const uint8_t> bytes)
{
  PackedObject object;
  const int length = RecordAt(bytes, &object.kind);
  if (length == 0)
    return std::nullopt;
  const uint32_t tag = kv::LoadU32LE(bytes.data(), 0);
  if (chord::IsContinuationTag(tag) || chord::IsChordPartTag(tag) || object.kind == kKindSbeg ||
      object.kind == kKindSend)
    return std::nullopt;
  object.headLength = length;
  size_t used = 0;
  if (IsSpanHeadKind(object.kind)) {
    // The head, then its '^' records.
    used = size_t(length);
    uint8_t contTag[4];
    std::memcpy(contTag, bytes.data(), 4);
    contTag[3] = '^';
    while (used + 4 <= bytes.size() && std::memcmp(bytes.data() + used, contTag, 4) == 0) {
      int kind = 0;
      const int n = RecordAt(bytes.subspan(used), &kind);
      if (n == 0)
        return std::nullopt;
      used += size_t(n);
    }
  } else {
    // A kind without an object class of its own packs as its record alone.
    std::unique_ptr<CScoreObj> shape = CreateObjectForTag(tag);
    const int packed = shape && shape->GetSize() > 0 ? shape->GetPackedSize(bytes) : length;
    if (packed < length || size_t(packed) > bytes.size())
      return std::nullopt;
    used = size_t(packed);
    object.partsAt = packed;
    if (chord::IsChordTag(tag)) {
      while (used < bytes.size()) {
        if (bytes.size() - used < 4 || !chord::IsChordPartTag(kv::LoadU32LE(bytes.data(), used)))
          break;
        int kind = 0;
        const int n = RecordAt(bytes.subspan(used), &kind);
        if (n == 0)
          return std::nullopt;
        used += size_t(n);
      }
    }
  }
  object.bytes = bytes.first(used);
  return object;
}

/// The packed records of a region, up to (not including) its 16 zero
/// bytes; nothing when an object does not fit.
std::optional<size_t> CheckRegionRecords(std::span<const uint8_t> bytes)
{
  size_t at = 0;
  while (true) {
    if (bytes.size() - at < size_t(clip::kRegionEndSize))
      return std::nullopt;
    if (AllZero(bytes.subspan(at, clip::kRegionEndSize)))
      return at;
    std::optional<PackedObject> object = ReadPackedObject(bytes.subspan(at));
    if (!object)
      return std::nullopt;
    at += object->bytes.size();
  }
}

bool CheckStaffList(const uint8_t* bytes)
{
  StaffList list(const_cast<uint8_t*>(bytes));
  if (list.StoredCount() > kMaxStaffListEntries)
    return false;
  for (int i = 0; i < list.Count(); ++i) {
    const StaffListEntry e = list.Entry(i);
    if (e.StaffType() >= kMaxStaffTypes || e.PartNumber() >= kStaffSlots)
      return false;
  }
  return true;
}

bool CheckContext(std::span<const uint8_t> context)
{
  const uint16_t types = kv::LoadU16LE(context.data(), clip::kContextTypes);
  const uint16_t instruments = kv::LoadU16LE(context.data(), clip::kContextInstruments);
  return types <= kMaxStaffTypes && instruments <= kMaxInstruments &&
         CheckStaffList(context.data() + clip::kContextStaffTable);
}

/// A whole staff block: its size words agree with its bytes, its stream
/// runs from "sbeg" to "send" through known records that fit.
bool CheckStaffBlock(std::span<const uint8_t> block)
{
  const ConstStaffHeadView head(block.data());
  const int used = head.Used(), free = head.Free(), pool = head.PoolSize(), last = head.Last();
  if (used < 2 * ConstRecordHeadView::kHeadSize || free < 0 || pool < 0 ||
      size_t(ConstStaffHeadView::kHeadSize) + size_t(used) + size_t(free) + size_t(pool) != block.size() ||
      last < 0 || last >= used)
    return false;
  const std::span<const uint8_t> stream = block.subspan(ConstStaffHeadView::kHeadSize, size_t(used));
  int at = 0, kind = -1;
  bool first = true;
  while (true) {
    const int n = RecordAt(stream.subspan(size_t(at)), &kind);
    if (n == 0 || (first && kind != kKindSbeg))
      return false;
    first = false;
    if (at == last)
      return kind == kKindSend && at + n == used;
    if (kind == kKindSend)
      return false;
    at += n;
    if (at > last)
      return false;
  }
}

/// Maps group ids of the pasted records to new ids of the session, one
/// map per family of records that share ids; every new id lies above the
/// ids already on the target staff.
class GroupIds {
 public:
  GroupIds(CScoreSession& session, uint8_t* staffBlock) : m_session(session), m_floor(FreeStaffGroupId(staffBlock)) {}
  uint16_t Map(int family, uint16_t id)
  {
    if (id == 0)
      return 0;
    auto [it, added] = m_ids.try_emplace({family, id}, 0);
    if (added) {
      int next = NextObjectGroupId(&m_session);
      if (next < m_floor)
        next = m_floor;
      m_floor = next + 1;
      if (m_floor > m_session.m_nNextGroupId && m_floor < 0xFFFF)
        m_session.m_nNextGroupId = uint16_t(m_floor);
      it->second = uint16_t(next);
    }
    return it->second;
  }
  /// The new ids given to a family's groups.
  std::vector<uint16_t> Assigned(int family) const
  {
    std::vector<uint16_t> ids;
    for (const auto& [from, to] : m_ids)
      if (from.first == family)
        ids.push_back(to);
    return ids;
  }

 private:
  CScoreSession& m_session;
  int m_floor;
  std::map<std::pair<int, uint16_t>, uint16_t> m_ids;
};

/// What of a region goes onto one staff: heads drawn on the staff above
/// have none to go to on a system's first staff (below: its last), and a
/// tie is made only when both its ends come, in two chords.
struct PasteRules {
  bool firstStaff = false;
  bool lastStaff = false;
  std::set<uint16_t> ties;  // ids (as in the data) whose two ends are pasted

  bool KeepsHead(const uint8_t* note) const
  {
    const uint8_t placement = note[chord::kNotePlacement];
    return !((placement & chord::kOnStaffAbove) && firstStaff) && !((placement & chord::kOnStaffBelow) && lastStaff);
  }
};

/// A chord's records (its chord record first) without the heads the rules
/// drop, their ties, and the ties whose other end is not pasted; the head's
/// tie bits follow. A stem that loses all its heads goes with its records
/// and the chord with its last stem (empty result). changed: anything went.
std::vector<uint8_t> TrimChord(std::span<const uint8_t> in, const PasteRules& rules, bool* changed)
{
  const size_t chordLength = in.size() > chord::kLengthOffset ? in[chord::kLengthOffset] : 0;
  if (chordLength < size_t(chord::kChordLength) || chordLength > in.size())
    return {in.begin(), in.end()};
  std::vector<uint8_t> out(in.begin(), in.begin() + long(chordLength));
  int stems = 0;
  size_t stemAt = 0;      // the current stem in out
  int heads = 0, had = 0;
  bool noteKept = false;
  size_t noteAt = 0;      // the last head kept, in out
  const auto closeStem = [&] {
    if (stemAt == 0)
      return;
    if (had > 0 && heads == 0) {
      out.resize(stemAt);
      *changed = true;
    } else {
      ++stems;
      uint8_t& flags = out[stemAt + chord::kStemFlags];
      flags = uint8_t((flags & 0x0F) | (heads << 4));
    }
    stemAt = 0;
  };
  for (size_t at = chordLength; at + kMinRecord <= in.size();) {
    const uint8_t* record = in.data() + at;
    const int length = std::max<int>(record[ConstRecordHeadView::kLength], kMinRecord);
    if (at + size_t(length) > in.size())
      break;
    const uint32_t tag = kv::LoadU32LE(record, 0);
    bool keep = true;
    if (tag == chord::kStemTag) {
      closeStem();
      stemAt = out.size();
      heads = 0;
      had = length > int(chord::kStemFlags) ? record[chord::kStemFlags] >> 4 : 0;
      noteKept = false;
    } else if (tag == chord::kNoteTag) {
      keep = length > int(chord::kNotePlacement) && rules.KeepsHead(record);
      noteKept = keep;
      if (keep) {
        ++heads;
        noteAt = out.size();
      }
    } else if (tag == chord::kTieStartTag || tag == chord::kTieEndTag) {
      const bool paired = length >= int(chord::kTieId) + 2 && rules.ties.count(kv::LoadU16LE(record, chord::kTieId));
      keep = noteKept && paired;
      if (noteKept && !paired && out.size() > noteAt + chord::kNoteTies)
        out[noteAt + chord::kNoteTies] &= tag == chord::kTieStartTag ? 0x0F : 0xF0;
    }
    if (keep)
      out.insert(out.end(), record, record + length);
    else
      *changed = true;
    at += size_t(length);
  }
  closeStem();
  if (stems == 0 && in[chord::kChordStemCount] > 0)
    return {};
  out[chord::kChordStemCount] = uint8_t(stems);
  return out;
}

/// The record bytes of a packed object as they go into the stream: x moved
/// by dx, group ids renumbered, syllables and selection left out, a chord
/// trimmed by the rules (nothing when none of it goes).
std::vector<uint8_t> StreamBytes(const PackedObject& object, int dx, GroupIds& ids, const PasteRules& rules,
                                 bool* trimmed)
{
  std::vector<uint8_t> out(object.bytes.begin(), object.bytes.begin() + object.headLength);
  if (chord::IsChordTag(kv::LoadU32LE(object.bytes.data(), 0))) {
    out.insert(out.end(), object.bytes.begin() + object.partsAt, object.bytes.end());
    out = TrimChord(out, rules, trimmed);
    if (out.empty())
      return out;
    // The syllable lives in the source's string pool.
    if (out.size() >= chord::kChordTextHandle + 2)
      kv::StoreI16LE(out.data(), chord::kChordTextHandle, 0);
  }
  for (size_t at = 0; at + kMinRecord <= out.size();) {
    uint8_t* record = out.data() + at;
    const int length = record[ConstRecordHeadView::kLength];
    const uint32_t tag = kv::LoadU32LE(record, 0);
    const int kind = KindOfTag(tag);
    record[ConstRecordHeadView::kFlags] &= uint8_t(~kSelectedBit);
    if (!chord::IsContinuationTag(tag)) {
      for (int field : {8, 12}) kv::StoreI16LE(record, field, int16_t(kv::LoadI16LE(record, field) + dx));
      if ((kind == kKindTieb || kind == kKindTieEnd || kind == kKindSlur || kind == kKindSlurEnd) && length >= 36)
        for (int field : {20, 24, 28, 32}) kv::StoreI16LE(record, field, int16_t(kv::LoadI16LE(record, field) + dx));
    }
    switch (kind) {
      case kKindBeam:
      case kKindTupl:
        kv::StoreU16LE(record, chord::kGroupHeadId, ids.Map(kind == kKindBeam ? 0 : 1, kv::LoadU16LE(record, 16)));
        break;
      case kKindBeamCont:
      case kKindTuplCont:
        kv::StoreU16LE(record, chord::kGroupContId,
                       ids.Map(kind == kKindBeamCont ? 0 : 1, kv::LoadU16LE(record, chord::kGroupContId)));
        break;
      case kKindTieb:
      case kKindTieEnd:
      case kKindSlur:
      case kKindSlurEnd:
      case kKindTril:
      case kKindTrilEnd:
      case kKindDyna:
      case kKindDynaEnd:
        // A start and its end share one family (and so one new id).
        if (length >= 18)
          kv::StoreU16LE(record, 16, ids.Map(2 + (kind + 1) / 2, kv::LoadU16LE(record, 16)));
        break;
      default:
        break;
    }
    at += size_t(std::max(length, kMinRecord));
  }
  return out;
}

/// Where an object whose left edge is x goes in the staff: before the first
/// object (a chord as a whole) that starts right of it, at the latest
/// before the closing record.
int InsertionOffset(const StaffRecords& records, int x)
{
  const std::span<const uint8_t> stream = records.Bytes();
  for (int off = 0; off >= 0 && off < records.Used();) {
    const uint8_t* record = records.At(off);
    if (!record)
      return -1;
    const int kind = records.KindAt(off);
    if (kind == kKindSend)
      return off;
    if (off > 0 && !ConstRecordHeadView(record).IsContinuation() &&
        ConstRecordHeadView(record).Rect().left > x)
      return off;
    int length = record[ConstRecordHeadView::kLength];
    if (chord::IsChordTag(kv::LoadU32LE(record, 0)))
      length = std::max<int>(chord::SkipChord(stream, size_t(off)), length);
    off += length;
  }
  return -1;
}

/// Writes bytes into the row's staff at offset; false when the staff
/// cannot grow.
bool InsertBytes(ScoreBuffer* score, int row, int offset, std::span<const uint8_t> bytes)
{
  if (SeekObjectOffset(score, row, offset) < 0)
    return false;
  uint8_t* at = AllocStaffBytes(score, row, int(bytes.size()));
  if (!at)
    return false;
  std::memcpy(at, bytes.data(), bytes.size());
  return true;
}

/// The key that a line mark's start and its end share.
int PairKey(int kind)
{
  return IsPairStart(kind) ? kind : kind - 1;
}

/// The objects of one region that go onto a staff of the given width, in
/// data order, with the start and end of each line mark kept only when
/// both are there. Clefs go only as clef changes: the staff has its own
/// opening clef. rules->ties receives the ties both of whose ends go.
std::vector<PackedObject> PastedObjects(const ClipRegion& region, int dx, int width, bool markings,
                                        PasteRules* rules)
{
  std::vector<PackedObject> objects;
  for (size_t at = 0; at < region.records.size();) {
    std::optional<PackedObject> object = ReadPackedObject(region.records.subspan(at));
    if (!object)
      break;  // checked data always reads whole
    at += object->bytes.size();
    const int kind = object->kind;
    const bool chordKind = kind == kKindVrte || kind == kKindGrcn;
    if (IsNeverPasted(kind) || (!markings && !chordKind && !IsPairStart(kind) && !IsPairEnd(kind)))
      continue;
    if (kind == kKindClef && !(object->bytes[ConstClefRecordView::kType] & 0x80))
      continue;
    const Rect16 r = ConstRecordHeadView(object->bytes.data()).Rect();
    if (r.left + dx > width || r.left + dx < 0 || (r.right + dx > width && !MayOverhang(kind)))
      continue;
    // A line mark is cut at the staff's end; one left with no length goes.
    if ((IsPairStart(kind) || IsPairEnd(kind)) && r.right + dx > width && r.left + dx >= width)
      continue;
    objects.push_back(*object);
  }
  // Line marks need both their ends.
  std::map<std::pair<int, uint16_t>, int> ends;
  for (const PackedObject& o : objects)
    if ((IsPairStart(o.kind) || IsPairEnd(o.kind)) && o.bytes.size() >= 18)
      ends[{PairKey(o.kind), kv::LoadU16LE(o.bytes.data(), 16)}] += IsPairStart(o.kind) ? 1 : 2;
  std::erase_if(objects, [&](const PackedObject& o) {
    return (IsPairStart(o.kind) || IsPairEnd(o.kind)) &&
           (o.bytes.size() < 18 || ends[{PairKey(o.kind), kv::LoadU16LE(o.bytes.data(), 16)}] != 3);
  });
  // Ties: the chord of each kept head's start and end.
  std::map<uint16_t, size_t> starts, arrivals;
  for (size_t i = 0; i < objects.size(); ++i) {
    const PackedObject& o = objects[i];
    if (!chord::IsChordTag(kv::LoadU32LE(o.bytes.data(), 0)))
      continue;
    bool headKept = false;
    for (size_t at = size_t(o.partsAt); at + kMinRecord <= o.bytes.size();) {
      const uint8_t* record = o.bytes.data() + at;
      const int length = std::max<int>(record[ConstRecordHeadView::kLength], kMinRecord);
      if (at + size_t(length) > o.bytes.size())
        break;
      const uint32_t tag = kv::LoadU32LE(record, 0);
      if (tag == chord::kStemTag)
        headKept = false;
      else if (tag == chord::kNoteTag)
        headKept = length > int(chord::kNotePlacement) && rules->KeepsHead(record);
      else if ((tag == chord::kTieStartTag || tag == chord::kTieEndTag) && headKept &&
               length >= int(chord::kTieId) + 2)
        (tag == chord::kTieStartTag ? starts : arrivals)[kv::LoadU16LE(record, chord::kTieId)] = i;
      at += size_t(length);
    }
  }
  rules->ties.clear();
  for (const auto& [id, chordIndex] : starts)
    if (auto end = arrivals.find(id); end != arrivals.end() && end->second != chordIndex)
      rules->ties.insert(id);
  return objects;
}

int StaffLeft(ScoreBuffer* score, int row)
{
  return ConstStaffHeadView(CursorBlock(score, row, kLevelStaff)).Rect().left;
}

int StaffWidth(ScoreBuffer* score, int row)
{
  const Rect16 r = ConstStaffHeadView(CursorBlock(score, row, kLevelStaff)).Rect();
  return r.right - r.left;
}

/// A pasted line mark's record (its start or its end: both hold the
/// mark's whole box) that reaches past the staff's right end stops there.
void EndAtStaff(std::vector<uint8_t>& bytes, int width)
{
  const RecordHeadView head(bytes.data());
  Rect16 r = head.Rect();
  if (r.right <= width)
    return;
  r.right = int16_t(width);
  head.SetRect(r);
}

/// Scales the y values of the stream bytes of one object (a chord's stems
/// against its chord record) for a staff of another height.
void ScaleObjectHeight(std::vector<uint8_t>& bytes, double ratio, int staffWidth)
{
  const uint8_t* chordRecord = nullptr;
  for (size_t at = 0; at + kMinRecord <= bytes.size();) {
    uint8_t* record = bytes.data() + at;
    const int length = record[ConstRecordHeadView::kLength];
    if (length < kMinRecord || at + size_t(length) > bytes.size())
      break;
    if (chord::IsChordTag(kv::LoadU32LE(record, 0)))
      chordRecord = record;
    ScaleRecordHeight(record, chordRecord, ratio, staffWidth);
    at += size_t(length);
  }
}

/// Treble clefs pasted onto a bass or C clef staff (and the octave clefs of
/// each family onto the other) keep their notes' pitches: the steps move by
/// the clefs' difference. 0 for every other pair, whose notes keep their
/// places on the staff.
int ClefRespellSteps(int targetClef, int storedClef)
{
  const auto pair = [&](int a, int b) {
    return (targetClef == a && storedClef == b) || (targetClef == b && storedClef == a);
  };
  const auto treble = [](int c) { return c == 1 || c == 6 || c == 7; };
  const auto alto = [](int c) { return c == 3 || c == 4 || c == 5; };
  const bool respell = pair(1, 2) || pair(6, 8) || pair(7, 9) || (treble(targetClef) && alto(storedClef)) ||
                       (alto(targetClef) && treble(storedClef));
  return respell ? pitch::ClefStepDifference(targetClef, storedClef) : 0;
}

/// Note steps summed for a stem's direction.
struct StepAverage {
  int sum = 0, count = 0;
  void Add(const StepAverage& other)
  {
    sum += other.sum;
    count += other.count;
  }
};

/// A stem points up when its heads lie below the middle line on average,
/// else down; only a stem pointing the other way changes.
void PointStemAt(uint8_t* stem, const StepAverage& heads)
{
  if (heads.count == 0)
    return;
  const bool up = heads.sum / heads.count < 132;
  uint8_t& flags = stem[chord::kStemFlags];
  const uint8_t wanted = up ? chord::kStemUp : chord::kStemDown;
  const uint8_t other = up ? chord::kStemDown : chord::kStemUp;
  if (flags & other)
    flags = uint8_t((flags & ~other) | wanted);
}

/// The clef and key in force at a staff x of the current staff: those of
/// the last clef and key signature left of it, else the staff's first.
std::pair<int, int> ClefAndKeyAt(CScoreSession& session, int x)
{
  CStaffScanner scanner(&session, 0);
  int clef = scanner.GetStaffClef(), key = scanner.GetStaffKeySig();
  const StaffRecords r = StaffRecords::OfRow(session.m_pScore, 0);
  for (int off = 0; r && off >= 0; off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    const int length = record[ConstRecordHeadView::kLength];
    if (ConstRecordHeadView(record).Rect().left > x)
      continue;
    if (r.KindAt(off) == kKindClef && length >= ConstClefRecordView::kSize)
      clef = ConstClefRecordView(record).Type();
    else if (r.KindAt(off) == kKindKysg && length >= ConstKeySigRecordView::kSize)
      key = ConstKeySigRecordView(record).Key();
  }
  return {clef, key};
}

/// The heads of a chord's stream bytes spelled again: each note's pitch read
/// under the clipboard's clef and key is written for the staff's clef and
/// key. An accidental written once holds for the later notes on its step
/// (table, one entry per step). Each stem then points up when its heads lie
/// below the middle line on average, else down; a beamed stem's heads count
/// for its beam group (beams), whose stems are set when the staff's paste
/// is done. False, bytes unchanged, when a note would leave the staff's
/// range.
bool RespellHeads(std::vector<uint8_t>& bytes, const pitch::PitchContext& from, pitch::PitchContext to,
                  std::array<uint8_t, 256>& table, std::map<uint16_t, StepAverage>& beams)
{
  std::vector<uint8_t> out = bytes;
  uint8_t* stem = nullptr;
  uint16_t beam = 0;
  StepAverage heads;
  std::map<uint16_t, StepAverage> beamed;
  const auto setStem = [&] {
    if (!stem || heads.count == 0)
      return;
    if (stem[chord::kStemFlags] & chord::kStemBeamed) {
      if (beam)
        beamed[beam].Add(heads);
      return;
    }
    PointStemAt(stem, heads);
  };
  for (size_t at = 0; at + kMinRecord <= out.size();) {
    uint8_t* record = out.data() + at;
    const int length = record[ConstRecordHeadView::kLength];
    if (length < kMinRecord || at + size_t(length) > out.size())
      break;
    const int kind = GetObjectType(record);
    if (kind == kKindStem && length > int(chord::kStemFlags)) {
      setStem();
      stem = record;
      beam = 0;
      heads = {};
    } else if ((kind == kKindBeam || kind == kKindBeamCont) && stem && !beam) {
      beam = GroupIdOf(record);
    } else if (kind == kKindNote && length > int(chord::kNoteAccidental)) {
      const int step = record[chord::kNoteStep];
      const uint8_t written = record[chord::kNoteAccidental];
      uint8_t accidental = written & pitch::kAccidentalBits & ~pitch::kKeepMarker;
      if (accidental != pitch::kNone)
        table[size_t(step)] = accidental;
      else
        accidental = table[size_t(step)];
      const uint16_t code = to.SpellSemitone(from.PitchToSemitone(pitch::MakePitchCode(step, accidental)));
      if (to.clamped)
        return false;
      const uint8_t spelled = pitch::AccidentalOf(code);
      record[chord::kNoteStep] = uint8_t(pitch::StepOf(code));
      record[chord::kNoteAccidental] = uint8_t(
          (written & 0x03) | spelled | (spelled != pitch::kNone ? (written & pitch::kKeepMarker) : 0));
      heads.sum += record[chord::kNoteStep];
      ++heads.count;
    }
    at += size_t(length);
  }
  setStem();
  bytes = std::move(out);
  for (const auto& [id, average] : beamed) beams[id].Add(average);
  return true;
}

/// Points the beamed stems of the current staff whose groups are in beams
/// by their group's average step.
void PointBeamedStems(ScoreBuffer* score, const std::map<uint16_t, StepAverage>& beams)
{
  if (beams.empty())
    return;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = 0; r && off >= 0; off = r.Next(off)) {
    uint8_t* stem = r.At(off);
    const int next = r.Next(off);
    if (r.KindAt(off) != kKindStem || stem[ConstRecordHeadView::kLength] <= int(chord::kStemFlags) ||
        !(stem[chord::kStemFlags] & chord::kStemBeamed) || next < 0)
      continue;
    const auto group = beams.find(GroupIdOf(r.At(next)));
    if (group != beams.end() && group->first != 0)
      PointStemAt(stem, group->second);
  }
}

/// Closes the pasted beam or tuplet groups over the members that came along
/// (a copy may take only some chords of a beamed run or a tuplet): the
/// counts and indices follow those members; a group without its head, or a
/// beam left with one stem, goes, and its stems show their flags again. The
/// chords changed are laid out again.
void CloseCutGroups(CScoreSession& session, int row, const std::vector<uint16_t>& ids, int headKind)
{
  ScoreBuffer* score = session.m_pScore;
  const int contKind = headKind + 1;
  for (const uint16_t id : ids) {
    struct Member {
      int stem, record, length;
    };
    std::vector<Member> members;
    bool headFirst = false;
    int stem = -1;
    const StaffRecords records = StaffRecords::OfRow(score, row);
    for (int off = 0; records && off >= 0; off = records.Next(off)) {
      const int kind = records.KindAt(off);
      const uint8_t* record = records.At(off);
      if (kind == kKindStem) {
        stem = off;
      } else if ((kind == headKind && kv::LoadU16LE(record, chord::kGroupHeadId) == id) ||
                 (kind == contKind && kv::LoadU16LE(record, chord::kGroupContId) == id)) {
        if (members.empty())
          headFirst = kind == headKind;
        else if (kind == headKind)
          headFirst = false;  // a second head: not one group
        members.push_back({stem, off, record[ConstRecordHeadView::kLength]});
      }
    }
    if (members.empty())
      continue;
    const size_t least = headKind == kKindBeam ? 2 : 1;
    if (headFirst && members.size() >= least) {
      uint8_t& count = records.At(members.front().record)[chord::kGroupHeadCount];
      if (count == members.size())
        continue;
      count = uint8_t(members.size());
      for (size_t i = 1; i < members.size(); ++i) {
        uint8_t* cont = records.At(members[i].record);
        if (cont[ConstRecordHeadView::kLength] > chord::kGroupContIndex) {
          cont[chord::kGroupContCount] = uint8_t(members.size());
          cont[chord::kGroupContIndex] = uint8_t(i);
        }
      }
    } else {
      for (auto m = members.rbegin(); m != members.rend(); ++m)
        if (m->stem >= 0)
          RemoveBeamOrTupletRecord(score, row, m->stem, m->record);
      // Each stem moved by the records taken out before it.
      for (Member& m : members)
        for (const Member& removed : members)
          if (removed.record < m.stem)
            m.stem -= removed.length;
      if (headKind == kKindBeam) {
        const StaffRecords after = StaffRecords::OfRow(score, row);
        for (const Member& m : members)
          if (uint8_t* stemRecord = m.stem >= 0 ? after.At(m.stem) : nullptr)
            stemRecord[chord::kStemFlags] =
                uint8_t((stemRecord[chord::kStemFlags] & ~chord::kStemBeamed) | chord::kStemNotBeamed);
      }
    }
    std::vector<int> chords;
    for (const Member& m : members)
      if (m.stem >= 0)
        chords.push_back(FindChordOfStem(score, row, m.stem));
    std::sort(chords.begin(), chords.end(), std::greater<>());
    chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
    for (int chordAt : chords)
      if (chordAt >= 0)
        EngineCallbackLayoutNoteGroup(session, chordAt);
  }
}

/// The syllable a packed chord carries, empty when none.
std::string_view PackedSyllable(const PackedObject& object)
{
  if (!chord::IsChordTag(kv::LoadU32LE(object.bytes.data(), 0)) || object.partsAt <= object.headLength + 1)
    return {};
  return {reinterpret_cast<const char*>(object.bytes.data()) + object.headLength,
          size_t(object.partsAt - object.headLength - 1)};
}

// Chord marks (chord byte 17) while a region is pasted: the chords the
// staff had before, and those to lay out at the end.
constexpr uint8_t kLayOut = 0x01;
constexpr uint8_t kExisting = 0x02;
constexpr uint8_t kChordMarks = kLayOut | kExisting;

void MarkChords(ScoreBuffer* score, uint8_t mark)
{
  const StaffRecords records = StaffRecords::OfRow(score, 0);
  for (int off = 0; records && off >= 0; off = records.Next(off))
    if (records.KindAt(off) == kKindVrte || records.KindAt(off) == kKindGrcn)
      records.At(off)[chord::kChordByte] = uint8_t((records.At(off)[chord::kChordByte] & ~kChordMarks) | mark);
}

/// Lays out the chords marked kLayOut, from the last (a layout that changes
/// a chord's length leaves those before it in place), and clears the marks.
void LayOutMarkedChords(CScoreSession& session)
{
  ScoreBuffer* score = session.m_pScore;
  std::vector<int> marked;
  const StaffRecords records = StaffRecords::OfRow(score, 0);
  for (int off = 0; records && off >= 0; off = records.Next(off))
    if ((records.KindAt(off) == kKindVrte || records.KindAt(off) == kKindGrcn) &&
        (records.At(off)[chord::kChordByte] & kLayOut))
      marked.push_back(off);
  MarkChords(score, 0);
  for (auto at = marked.rbegin(); at != marked.rend(); ++at) EngineCallbackLayoutNoteGroup(session, *at);
}

/// The staff's per-voice stem counters take the stems of length bytes
/// written at offset.
void CountStemVoices(ScoreBuffer* score, int offset, int length)
{
  const StaffRecords records = StaffRecords::OfRow(score, 0);
  uint8_t* head = CursorBlock(score, 0, kLevelStaff);
  for (int off = offset; records && off >= 0 && off < offset + length; off = records.Next(off))
    if (records.KindAt(off) == kKindStem)
      chord::AssignRecordVoice(head, records.At(off), records.At(off)[chord::kStemVoice]);
}

/// A pasted chord (its stream bytes, x on the staff) whose first stem
/// stands on the heads of a chord the staff had before the paste (as a note
/// placed there by hand would) gives that chord its stems, in voices the
/// chord has free, and its syllable when it has none. 1 joined; 0 no such
/// chord; -1 the chord has no room for the stems (nothing is pasted).
int JoinExistingChord(CScoreSession& session, const std::vector<uint8_t>& bytes, std::string_view syllable)
{
  ScoreBuffer* score = session.m_pScore;
  const int chordLength = bytes[ConstRecordHeadView::kLength];
  if (bytes.size() <= size_t(chordLength) || chord::TagAt(bytes, size_t(chordLength)) != chord::kStemTag)
    return 0;
  const Rect16 stem = ConstRecordHeadView(bytes.data() + chordLength).Rect();
  const int x = (stem.left + stem.right + 1) / 2;
  const Rect16 staffRect = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
  const int h = staffRect.bottom - staffRect.top;
  const int reach = ((h + 8) >> 4) + ((h + 16) >> 5);
  const uint32_t tag = kv::LoadU32LE(bytes.data(), 0);
  StaffRecords records = StaffRecords::OfRow(score, 0);
  int target = -1;
  for (int off = 0; records && off >= 0 && target < 0; off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    int left = 0, right = 0;
    if (kv::LoadU32LE(record, 0) == tag && (record[chord::kChordByte] & kExisting) &&
        chord::ChordHeadExtent(records.Bytes(), size_t(off), h, left, right) && x - reach <= right &&
        left <= x + reach)
      target = off;
  }
  if (target < 0)
    return 0;
  const int added = bytes[chord::kChordStemCount];
  if (records.At(target)[chord::kChordStemCount] + added > kMaxChordStems)
    return -1;
  const int end = target + chord::SkipChord(records.Bytes(), size_t(target));
  const std::span<const uint8_t> stems(bytes.data() + chordLength, bytes.size() - size_t(chordLength));
  unsigned used = 0;
  for (size_t s : chord::StemOffsets(records.Bytes(), size_t(target)))
    used |= 1u << (records.At(int(s))[chord::kStemVoice] & 3);
  if (!InsertBytes(score, 0, end, stems))
    return -1;
  records = StaffRecords::OfRow(score, 0);
  uint8_t* head = CursorBlock(score, 0, kLevelStaff);
  for (int off = end; off >= 0 && off < end + int(stems.size()); off = records.Next(off)) {
    if (records.KindAt(off) != kKindStem)
      continue;
    uint8_t* newStem = records.At(off);
    int voice = newStem[chord::kStemVoice] & 3;
    for (int v = 0; (used >> voice) & 1 && v < 4; ++v)
      if (!((used >> v) & 1))
        voice = v;
    used |= 1u << voice;
    chord::AssignRecordVoice(head, newStem, uint8_t((newStem[chord::kStemVoice] & ~3) | voice));
  }
  uint8_t* chordRecord = records.At(target);
  chordRecord[chord::kChordStemCount] = uint8_t(chordRecord[chord::kChordStemCount] + added);
  chordRecord[chord::kChordByte] |= kLayOut;
  CVrteObj chordObject;
  if (!syllable.empty() && chordObject.SetPosition(&session, 0, target) >= 0 &&
      (!chordObject.GetString() || chordObject.GetString()->empty()))
    chordObject.SetString(syllable);
  return 1;
}

}  // namespace

std::optional<ClipLayout> CheckScoreClip(std::span<const uint8_t> data)
{
  ClipLayout layout;
  if (data.size() < 3)
    return std::nullopt;
  const size_t styles = kv::LoadU16LE(data.data(), 0);
  if (styles > size_t(clip::kMaxStyles) || 2 + styles * clip::kStyleSize + 1 > data.size())
    return std::nullopt;
  layout.styles = data.subspan(2, styles * clip::kStyleSize);
  size_t at = 2 + styles * clip::kStyleSize;
  layout.firstTag = data[at++];
  auto rest = [&] { return data.size() - at; };
  if (layout.firstTag == clip::kRegionBlock) {
    for (uint8_t tag = clip::kRegionBlock; tag == clip::kRegionBlock;) {
      if (rest() < size_t(clip::kRegionHeaderSize))
        return std::nullopt;
      ClipRegion region;
      region.staffHeight = kv::LoadU16LE(data.data(), at);
      region.clef = kv::LoadI32LE(data.data(), at + 2);
      region.key = kv::LoadI32LE(data.data(), at + 6);
      at += clip::kRegionHeaderSize;
      const std::optional<size_t> records = CheckRegionRecords(data.subspan(at));
      if (!records)
        return std::nullopt;
      region.records = data.subspan(at, *records);
      at += *records + clip::kRegionEndSize;
      layout.regions.push_back(region);
      if (rest() < 1)
        return std::nullopt;
      tag = data[at++];
      if (tag != clip::kRegionBlock && tag != clip::kEndBlock)
        return std::nullopt;
    }
  } else if (layout.firstTag == clip::kSystemBlock) {
    if (rest() < 3 + size_t(clip::kContextSize))
      return std::nullopt;
    const int count = kv::LoadU16LE(data.data(), at);
    at += 3;
    layout.context = data.subspan(at, clip::kContextSize);
    if (count < 1 || count > kMaxSystems || !CheckContext(layout.context))
      return std::nullopt;
    at += clip::kContextSize;
    for (uint8_t tag = clip::kSystemBlock; tag == clip::kSystemBlock;) {
      if (rest() < size_t(kSystemRecordSize) || int(layout.systems.size()) >= count)
        return std::nullopt;
      ClipSystem system;
      system.record = data.subspan(at, kSystemRecordSize);
      if (!CheckStaffList(system.record.data() + ConstSystemView::kStaffList))
        return std::nullopt;
      at += kSystemRecordSize;
      while (rest() >= 1 && data[at] == clip::kStaffBlock) {
        ++at;
        if (rest() < size_t(ConstStaffHeadView::kHeadSize) || system.staves.size() >= size_t(kMaxStaves))
          return std::nullopt;
        const int size = kv::LoadI16LE(data.data(), at + ConstStaffHeadView::kSize);
        if (size < ConstStaffHeadView::kHeadSize || size_t(size) > rest() ||
            !CheckStaffBlock(data.subspan(at, size_t(size))))
          return std::nullopt;
        system.staves.push_back(data.subspan(at, size_t(size)));
        at += size_t(size);
      }
      if (system.staves.empty() || rest() < 1)
        return std::nullopt;
      layout.systems.push_back(system);
      tag = data[at++];
      if (tag != clip::kSystemBlock && tag != clip::kEndBlock)
        return std::nullopt;
    }
  }
  return layout;
}

ClipStyleMap ReadClipHeader(CScoreSession& session, const ClipLayout& clip)
{
  const size_t count = clip.styles.size() / clip::kStyleSize;
  ClipStyleMap map(count, -1);
  CTextStyleTable& program = ClipboardTextStyles();
  program.LoadRaw(clip.styles, count);
  for (size_t i = 0; i < count; ++i) {
    TextStyleEntry style = TextStyleEntry::FromBytes(clip.styles.subspan(i * clip::kStyleSize));
    if (!(style.Flags() & TextStyleEntry::kFlagUsedByCopy))
      continue;
    style.SetFlags(style.Flags() & ~TextStyleEntry::kFlagUsedByCopy);
    // Equal: the same name (whatever follows its end), font, colour and flags.
    const auto equal = [&](const TextStyleEntry& other) {
      const std::span<const uint8_t> a = style.Bytes(), b = other.Bytes();
      return other.Name() == style.Name() &&
             std::equal(a.begin() + TextStyleEntry::kFontOffset, a.end(), b.begin() + TextStyleEntry::kFontOffset);
    };
    for (int j = 0; j < session.m_Styles.Count() && map[i] < 0; ++j)
      if (equal(*session.m_Styles.At(j)))
        map[i] = j;
    if (map[i] < 0)
      map[i] = session.m_Styles.Add(style);
  }
  return map;
}

int SeekStaffAtPoint(ScoreBuffer* score, POINT16 point)
{
  if (!score || GetCursorLevel(score, 0) < kLevelPage)
    return 0;
  const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0);
  // A point inside a system's frame takes a staff of that system.
  int within = -1;
  for (int system = 0; within < 0 && GoToPosition(score, 0, part, page, system, 0, 0, false); ++system) {
    CloseStaff(score, 0);
    const Rect16 frame = ConstSystemView(CursorBlock(score, 0, kLevelSystem)).Frame();
    if (point.y >= frame.top && point.y <= frame.bottom && GetStaffCount(score, 0) > 0)
      within = system;
  }
  int bestSystem = -1, bestStaff = -1, bestDistance = INT32_MAX;
  for (int system = within < 0 ? 0 : within;
       (within < 0 || system == within) && GoToPosition(score, 0, part, page, system, 0, 0, false); ++system)
    for (int staff = 0; GoToPosition(score, 0, part, page, system, staff, 0, false); ++staff) {
      const Rect16 r = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
      const int distance = point.y < r.top ? r.top - point.y : point.y > r.bottom ? point.y - r.bottom : 0;
      // Halfway between two staves the lower one is taken.
      if (distance < bestDistance || (distance == bestDistance && distance > 0)) {
        bestDistance = distance;
        bestSystem = system;
        bestStaff = staff;
      }
    }
  if (bestSystem < 0) {
    SeekPage(score, 0, page);
    return 0;
  }
  return GoToPosition(score, 0, part, page, bestSystem, bestStaff, 0, false) ? 1 : 0;
}

void MeasureClipRegions(const ClipLayout& clip, int* count, int* width)
{
  int right = 0;
  for (const ClipRegion& region : clip.regions)
    for (size_t at = 0; at < region.records.size();) {
      std::optional<PackedObject> object = ReadPackedObject(region.records.subspan(at));
      if (!object)
        break;
      right = std::max<int>(right, ConstRecordHeadView(object->bytes.data()).Rect().right);
      at += object->bytes.size();
    }
  if (count)
    *count = int(clip.regions.size());
  if (width)
    *width = right;
}

bool ClearPasteArea(ScoreBuffer* score, int count, int x, int width)
{
  if (!score || GetCursorLevel(score, 0) < kLevelStaff)
    return false;
  const int first = GetStaffIndex(score, 0);
  bool deleted = false;
  for (int i = 0; i < count && SeekStaff(score, 0, first + i) > 0; ++i) {
    StaffRecords records = StaffRecords::OfRow(score, 0);
    const int from = x - StaffLeft(score, 0), to = from + width;
    const std::span<const uint8_t> stream = records.Bytes();
    bool any = false;
    for (int off = 0; records && off >= 0; off = records.Next(off)) {
      uint8_t* record = records.At(off);
      record[ConstRecordHeadView::kFlags] &= uint8_t(~kSelectedBit);
    }
    for (int off = 0; records && off >= 0 && off < records.Used();) {
      uint8_t* record = records.At(off);
      if (!record)
        break;
      const uint32_t tag = kv::LoadU32LE(record, 0);
      int length = record[ConstRecordHeadView::kLength];
      const bool isChord = chord::IsChordTag(tag);
      if (isChord)
        length = std::max<int>(chord::SkipChord(stream, size_t(off)), length);
      const Rect16 r = ConstRecordHeadView(record).Rect();
      if (!ConstRecordHeadView(record).IsContinuation() && r.right >= from && r.left < to) {
        record[ConstRecordHeadView::kFlags] |= kSelectedBit;
        if (isChord)
          for (size_t stem : chord::StemOffsets(stream, size_t(off))) records.At(int(stem))[5] |= kSelectedBit;
        any = true;
      }
      if (records.KindAt(off) == kKindSend)
        break;
      off += length;
    }
    int out = 0;
    if (any && DeleteMarkedStaffObjects(score, 0, &out) > 0)
      deleted = true;
  }
  SeekStaff(score, 0, first);
  return deleted;
}

int PasteClipRegions(CScoreSession& session, const ClipLayout& clip, int x, bool markings,
                     const ClipStyleMap& styles)
{
  ScoreBuffer* score = session.m_pScore;
  if (!score || GetCursorLevel(score, 0) < kLevelStaff)
    return -1;
  const int first = GetStaffIndex(score, 0);
  const int staves = GetStaffCount(score, 0);
  // Everything is measured before the first change: a staff that cannot
  // take its records refuses the whole paste.
  std::vector<std::vector<PackedObject>> plan;
  std::vector<PasteRules> rules;
  for (size_t i = 0; i < clip.regions.size() && first + int(i) < staves; ++i) {
    if (SeekStaff(score, 0, first + int(i)) <= 0)
      break;
    const int dx = x - StaffLeft(score, 0);
    PasteRules& rule = rules.emplace_back();
    rule.firstStaff = first + int(i) == 0;
    rule.lastStaff = first + int(i) == staves - 1;
    plan.push_back(PastedObjects(clip.regions[i], dx, StaffWidth(score, 0), markings, &rule));
    size_t growth = 0;
    for (const PackedObject& o : plan.back()) growth += o.bytes.size();
    const int size = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Size();
    if (size_t(size) + growth + 1024 > size_t(kMaxStaffBlock)) {
      SeekStaff(score, 0, first);
      return -1;
    }
  }
  bool pasted = false;
  for (size_t i = 0; i < plan.size(); ++i) {
    SeekStaff(score, 0, first + int(i));
    GroupIds ids(session, CursorBlock(score, 0, kLevelStaff));
    bool pastedHere = false;
    const int dx = x - StaffLeft(score, 0);
    const ClipRegion& region = clip.regions[i];
    const Rect16 staffRect = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
    const int height = staffRect.bottom - staffRect.top;
    // Objects from a staff of another height are scaled to this one.
    const double ratio =
        region.staffHeight > 0 && height > 0 && height != region.staffHeight ? double(height) / region.staffHeight : 1;
    // Notes pasted across clef families keep their pitches: spelled again
    // from the clipboard's clef and key for those in force where they land.
    pitch::PitchContext from;
    from.clef = region.clef;
    from.key = pitch::NormalizeKey(std::clamp(region.key, -7, 7));
    std::array<uint8_t, 256> accidentals{};
    std::map<uint16_t, StepAverage> respelledBeams;
    MarkChords(score, kExisting);
    for (const PackedObject& o : plan[i]) {
      const Rect16 r = ConstRecordHeadView(o.bytes.data()).Rect();
      if (IsSpanHeadKind(o.kind) || o.kind == kKindText || o.kind == kKindGuch || o.kind == kKindPedl ||
          o.kind == kKindFing || o.kind == kKindTemk) {
        // Objects with texts or parts of their own paste through their kind.
        std::vector<uint8_t> moved(o.bytes.begin(), o.bytes.end());
        for (int field : {8, 12}) kv::StoreI16LE(moved.data(), field, int16_t(kv::LoadI16LE(moved.data(), field) + dx));
        if (o.kind == kKindText && moved.size() >= size_t(o.headLength) + 2) {
          const int stored = kv::LoadU16LE(moved.data(), size_t(o.headLength));
          const int mapped = stored < int(styles.size()) && styles[size_t(stored)] >= 0 ? styles[size_t(stored)] : 0;
          kv::StoreU16LE(moved.data(), size_t(o.headLength), uint16_t(mapped));
        }
        int used = 0;
        if (o.kind == kKindPedd) {
          CPeddGroup group(&session, 0);
          used = group.Unpack(moved);
        } else if (IsSpanHeadKind(o.kind)) {
          CSpanGroup group(&session, 0);
          used = group.Unpack(moved);
        } else {
          std::unique_ptr<CScoreObj> object = CreateObjectForTag(kv::LoadU32LE(moved.data(), 0));
          object->SetPosition(&session, 0, -1);
          int offset = -1;
          used = object->PasteRecord(moved, offset);
        }
        pasted |= used > 0;
        pastedHere |= used > 0;
        continue;
      }
      bool trimmed = false;
      std::vector<uint8_t> bytes = StreamBytes(o, dx, ids, rules[i], &trimmed);
      if (bytes.empty())
        continue;
      if (IsPairStart(o.kind) || IsPairEnd(o.kind))
        EndAtStaff(bytes, StaffWidth(score, 0));
      if (ratio != 1)
        ScaleObjectHeight(bytes, ratio, StaffWidth(score, 0));
      bool moved = false;
      if (chord::IsChordTag(kv::LoadU32LE(bytes.data(), 0))) {
        pitch::PitchContext to;
        std::tie(to.clef, to.key) = ClefAndKeyAt(session, r.left + dx);
        to.key = pitch::NormalizeKey(to.key);
        moved = ClefRespellSteps(to.clef, region.clef) != 0 && RespellHeads(bytes, from, to, accidentals, respelledBeams);
      }
      const bool isChord = chord::IsChordTag(kv::LoadU32LE(bytes.data(), 0));
      if (isChord)
        bytes[chord::kChordByte] =
            uint8_t((bytes[chord::kChordByte] & ~kChordMarks) | (moved || trimmed ? kLayOut : 0));
      const std::string_view syllable = PackedSyllable(o);
      if (isChord) {
        // Notes pasted where a chord stands join it.
        const int joined = JoinExistingChord(session, bytes, syllable);
        if (joined > 0)
          pasted = pastedHere = true;
        if (joined != 0)
          continue;
      }
      const StaffRecords records = StaffRecords::OfRow(score, 0);
      const int offset = InsertionOffset(records, r.left + dx);
      if (offset < 0 || !InsertBytes(score, 0, offset, bytes))
        continue;
      pasted = pastedHere = true;
      CountStemVoices(score, offset, int(bytes.size()));
      if (!syllable.empty()) {
        CVrteObj chordObject;
        if (chordObject.SetPosition(&session, 0, offset) >= 0)
          chordObject.SetString(syllable);
      }
    }
    PointBeamedStems(score, respelledBeams);
    LayOutMarkedChords(session);
    CloseCutGroups(session, 0, ids.Assigned(0), kKindBeam);
    CloseCutGroups(session, 0, ids.Assigned(1), kKindTupl);
    if (pastedHere) {
      // Heads drawn on a neighbouring staff count there; the staff's
      // syllables line up with those already on it.
      RecountCrossStaffLinks(score, 0);
      ObjectServices().RefreshLyricsLine(session, 0);
    }
  }
  SeekStaff(score, 0, first);
  return pasted ? 1 : 0;
}

int PasteClipSystems(CScoreSession& context, const ClipLayout& clip, POINT16 point, const ClipStyleMap& styles,
                     bool withSyllables)
{
  ScoreBuffer* score = context.m_pScore;
  if (!score || clip.systems.empty() || clip.context.size() != size_t(clip::kContextSize) ||
      GetCursorLevel(score, 0) < kLevelSystem)
    return -1;
  // Copies of the data's tables: the merge rewrites them.
  std::vector<uint8_t> tables(clip.context.begin(), clip.context.end());
  uint8_t* partTable = tables.data() + clip::kContextStaffTable;
  StaffList clipList(partTable + PartStaffTableLayout::kStaffList);
  uint8_t* targetPart = CursorBlock(score, 0, kLevelPart);
  if (GetPartCount(score) > 1) {
    const uint8_t* targetTable = ConstPartView(targetPart).StaffTable();
    StaffList targetList(const_cast<uint8_t*>(targetTable));
    if (targetList.Count() != clipList.Count())
      return 0;
    for (int slot = 0; slot < clipList.Count(); ++slot) {
      const ConstStaffSlotView a(partTable, slot), b(targetTable, slot);
      if (a.Name() != b.Name() || a.ShortName() != b.ShortName())
        return 0;
    }
  }
  std::array<int, kMaxStaffTypes> typeMap{};
  std::array<int, kMaxInstruments> instrumentMap{};
  std::array<int, kMaxStaffListEntries> slotMap{};
  if (!RemapStaffPartNumbers(context, tables.data() + clip::kContextTypes, tables.data() + clip::kContextInstruments,
                             clipList, typeMap.data(), instrumentMap.data(), slotMap.data()))
    return -1;
  const int typeCount = StaffTypeTable(tables.data() + clip::kContextTypes).Count();
  const int instrumentCount = std::min<int>(kv::LoadU16LE(tables.data(), clip::kContextInstruments), kMaxInstruments);

  CloseStaff(score, 0);
  const Rect16 frame = ConstSystemView(CursorBlock(score, 0, kLevelSystem)).Frame();
  // The store inserts before (-1) or after (1) the row's current system.
  int where = point.y < (frame.top + frame.bottom) / 2 ? -1 : 1;
  kv::BlockTable& blocks = kv::BlockTable::Global();
  for (const ClipSystem& system : clip.systems) {
    CloseStaff(score, 0);
    const Rect16 clipFrame = ConstSystemView(system.record.data()).Frame();
    if (InsertSystem(context.m_pEngine, score, where, clipFrame) <= 0)
      return -1;
    where = 1;
    // The new system's own staves give way to the data's.
    while (GetStaffCount(score, 0) > 0 && SeekStaff(score, 0, 0) > 0 && DetachCurrentStaff(score) > 0) {
    }
    CloseStaff(score, 0);
    bool firstStaff = true;
    for (std::span<const uint8_t> stored : system.staves) {
      const Rect16 rect = ConstStaffHeadView(stored.data()).Rect();
      if (InsertStaff(score, firstStaff ? 0 : 1, rect) <= 0)
        return -1;
      firstStaff = false;
      const kv::BlockId id = CursorOf(score, 0).Block(kLevelStaff);
      const ConstStaffHeadView fresh(blocks.Data(id));
      const int base = fresh.IdentifierBase(), next = fresh.NextIdentifier();
      if (!blocks.Realloc(id, stored.size()))
        return -1;
      uint8_t* block = blocks.Data(id);
      std::memcpy(block, stored.data(), stored.size());
      const StaffHeadView head(block);
      head.SetIdentifierBase(base);
      head.SetNextIdentifier(next);
      block[0] &= uint8_t(~kMarkBit);
      StaffRecords records(block, stored.size());
      std::vector<int> syllables;
      for (int off = 0; records && off >= 0; off = records.Next(off)) {
        uint8_t* record = records.At(off);
        record[ConstRecordHeadView::kFlags] &= uint8_t(~kSelectedBit);
        if ((records.KindAt(off) == kKindVrte || records.KindAt(off) == kKindGrcn) &&
            kv::LoadI16LE(record, chord::kChordTextHandle) > 0)
          syllables.push_back(off);
        if (records.KindAt(off) == kKindText && record[ConstRecordHeadView::kLength] >= 18) {
          const int style = kv::LoadI16LE(record, 16);
          kv::StoreI16LE(record, 16,
                         int16_t(style >= 0 && style < int(styles.size()) && styles[size_t(style)] >= 0
                                     ? styles[size_t(style)]
                                     : 0));
        }
      }
      if (!withSyllables)
        for (const int off : syllables) {
          CVrteObj chordObject;
          if (chordObject.SetPosition(&context, 0, off) >= 0)
            chordObject.SetString(std::nullopt);
        }
    }
    CloseStaff(score, 0);
    // The system's flags, staff list and frame, the list through the maps.
    uint8_t* target = CursorBlock(score, 0, kLevelSystem);
    std::memcpy(target, system.record.data(), ConstSystemView::kStaffCount);
    target[0] &= uint8_t(~kMarkBit);
    StaffList list(target + ConstSystemView::kStaffList);
    for (int i = 0; i < list.Count(); ++i) {
      StaffListEntry e = list.Entry(i);
      if (e.StaffType() < typeCount)
        e.SetStaffType(uint8_t(std::max(0, typeMap[e.StaffType()])));
      for (int v = 0; v < 4; ++v)
        if (e.VoiceInstrument(v) < instrumentCount)
          e.SetVoiceInstrument(v, uint8_t(std::max(0, instrumentMap[e.VoiceInstrument(v)])));
      if (e.PartNumber() < clipList.Count())
        e.SetPartNumber(uint8_t(std::max(0, slotMap[e.PartNumber()])));
    }
    list.SetCount(std::min(list.Count(), int(system.staves.size())));
  }
  return 1;
}
