// Copy of a score selection into clipboard data (layout: score_clip.h).
//
// Reads: the mark bits of part, page and system records, the selected bit
// of object records, system records, staff blocks, the score's staff types
// and instruments, the part's staff table, the session's text styles.
// Writes: nothing in the score; the program's clipboard style table.
#include <algorithm>
#include <array>
#include <cstring>

#include "editor/score_clip.h"
#include "editor/score_session.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/multi_part_kinds.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_obj.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/text_style_table.h"

namespace {

// Turns the selected part of a score into one clipboard byte stream. CopyScoreSelection reserves
// room for the text styles, tries marked systems through WriteSystems, and otherwise uses
// WriteRegions on the first system that yields selected objects. Both append to the same
// ClipWriter and flag the styles they meet in the shared clipboard style table, so the style
// images are filled in last. Cursor row 3 does the walking while row 0 keeps the caller's place,
// and marks are cleared in the copied bytes, not in the score. GetClipSelectionKind does a similar
// search without writing.
constexpr int kScanRow = 3;
constexpr uint8_t kMarkBit = 0x80;
constexpr uint8_t kSystemsMarked = 0x40;
constexpr uint8_t kSelectedBit = 0x01;

// Growing output buffer. A pointer from At holds only until the next append or resize, so callers
// keep offsets taken from Size and fetch the pointer again. Cutting Bytes back to an earlier Size
// drops a block already begun.
class ClipWriter {
 public:
  void Byte(uint8_t v) { m_bytes.push_back(v); }
  void U16(uint16_t v) { Append(&v, 2); }
  void I32(int32_t v)
  {
    uint8_t b[4];
    kv::StoreI32LE(b, 0, v);
    Append(b, 4);
  }
  void Append(const void* p, size_t n)
  {
    const auto* b = static_cast<const uint8_t*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
  }
  void Append(std::span<const uint8_t> s) { m_bytes.insert(m_bytes.end(), s.begin(), s.end()); }
  size_t Size() const { return m_bytes.size(); }
  uint8_t* At(size_t off) { return m_bytes.data() + off; }
  std::vector<uint8_t>& Bytes() { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

bool IsSpanHead(uint32_t tag)
{
  // The four letters are compared as a little-endian word, the same way the tag is loaded from a
  // record. A match makes PackSelectedRecords pack the record as a group instead of alone.
  for (const char* t : {"all8", "pedd", "sfzd", "ritt", "acct", "cres"})
    if (tag == kv::LoadU32LE(t, 0))
      return true;
  return false;
}

// Kinds that do not define where a region starts.
bool IsRegionNeutral(int kind)
{
  // A staff where only these kinds are selected yields no region. Selected ones that follow the
  // first ordinary object can still be packed: of these kinds, the packing loop skips only
  // kKindSbeg and stops at kKindSend.
  return kind == kKindBarl || kind == kKindRepe || kind == kKindKysg || kind == kKindRept ||
         kind == kKindReptEnd || kind == kKindSbeg || kind == kKindSend;
}

bool IsCurve(int kind)
{
  return kind == kKindTieb || kind == kKindTieEnd || kind == kKindSlur || kind == kKindSlurEnd;
}

/// Moves a packed record's x values left by origin.
void ShiftRecordX(uint8_t* record, int origin)
{
  const uint32_t tag = kv::LoadU32LE(record, 0);
  // A continuation record moves with its head; shifting it as well would displace it twice.
  if (chord::IsContinuationTag(tag))
    return;
  const int kind = GetObjectType(record);
  // With origin 40, a record reaching from 65 to 90 is stored as 25 to 50.
  for (int at : {8, 12}) kv::StoreI16LE(record, at, int16_t(kv::LoadI16LE(record, at) - origin));
  // Curves carry four more x values, the last in bytes 32 and 33. The length test keeps a shorter
  // record from having bytes beyond its end overwritten.
  if (IsCurve(kind) && record[4] >= 36)
    for (int at : {20, 24, 28, 32}) kv::StoreI16LE(record, at, int16_t(kv::LoadI16LE(record, at) - origin));
}

/// Whether a record of the staff is selected, or is a chord with a
/// selected stem or head (a chord is copied whole).
bool ChordIsSelected(std::span<const uint8_t> stream, int offset, int length)
{
  for (int at = offset; at < offset + length;) {
    const int n = chord::RecordLengthAt(stream, size_t(at));
    // A length of zero or less would keep the walk on the same spot for good, so it ends the
    // search.
    if (n <= 0)
      break;
    if (stream[size_t(at) + 5] & kSelectedBit)
      return true;
    at += n;
  }
  return false;
}

// A staff that has something to copy. The index is kept because the cursor moves on before the
// staff is packed; WriteRegions seeks back by it and starts packing at firstOffset.
struct RegionStaff {
  int index = 0;
  int firstOffset = -1;  // first selected object, -1 none
  int left = 0;          // its left x (staff-relative)
};

/// Clears the selected bit in every record of a packed chord or group.
void Deselect(uint8_t* at, size_t n)
{
  for (size_t i = 0; i + 8 <= n;) {
    at[i + 5] &= uint8_t(~kSelectedBit);
    // The bit of this record is already cleared here; a length below 8 cannot be a step to another
    // record, and zero would never advance.
    if (at[i + 4] < 8)
      break;
    i += at[i + 4];
  }
}

/// The packed objects of the selected records of the row's staff from
/// start, x made relative to origin; the number of bytes written.
size_t PackSelectedRecords(CScoreSession& session, int row, int start, int origin, ClipWriter& out)
{
  const StaffRecords records = StaffRecords::OfRow(session.m_pScore, row);
  if (!records)
    return 0;
  const std::span<const uint8_t> stream = records.Bytes();
  CTextStyleTable& styles = ClipboardTextStyles();
  const size_t before = out.Size();
  for (int off = std::max(start, 0); off >= 0 && off < records.Used();) {
    const uint8_t* record = records.At(off);
    if (!record)
      break;
    const uint32_t tag = kv::LoadU32LE(record, 0);
    const int kind = records.KindAt(off);
    if (kind == kKindSend)
      break;
    if (chord::IsChordTag(tag)) {
      // The chord's length covers all of its parts, and is never less than its own first record,
      // so the walk moves on even if SkipChord gives a smaller number.
      const int length = std::max<int>(chord::SkipChord(stream, size_t(off)), record[4]);
      if (ChordIsSelected(stream, off, length)) {
        const size_t at = out.Size();
        // The chord record with its syllable, then its parts as they are.
        std::unique_ptr<CScoreObj> object = CreateObjectForTag(tag);
        object->SetPosition(&session, row, off);
        // Packing into an empty span only asks for the size; the buffer is then grown and a second
        // call fills it.
        const int packed = object->Pack({});
        // A packed size smaller than the record itself cannot hold it, so the raw record is copied
        // instead, without what Pack would have added.
        if (packed >= record[4]) {
          out.Bytes().resize(at + size_t(packed));
          object->Pack({out.At(at), size_t(packed)});
        } else {
          out.Append(record, record[4]);
        }
        // The parts are walked from here and not from the chord record, because packed syllable
        // text may follow that record and its length byte would then not lead to the first part.
        const size_t parts = out.Size();
        for (int at = off + record[4]; at < off + length;) {
          const int n = chord::RecordLengthAt(stream, size_t(at));
          if (n <= 0)
            break;
          // A tuplet record the selection left out stays behind: copied, it
          // would name a group whose head or members are not in the copy.
          const uint32_t part = chord::TagAt(stream, size_t(at));
          const bool tuplet = part == chord::kTupletTag || part == chord::kTupletContTag;
          if (!tuplet || (stream[size_t(at) + 5] & kSelectedBit))
            out.Append(stream.subspan(size_t(at), size_t(n)));
          at += n;
        }
        // The pointer is fetched again because appending the parts may have moved the buffer.
        ShiftRecordX(out.At(at), origin);
        out.At(at)[5] &= uint8_t(~kSelectedBit);
        // Each step is at least 8 bytes, so a short length byte cannot stall the loop.
        for (size_t i = parts; i + 8 <= out.Size(); i += std::max<uint8_t>(out.At(i)[4], 8)) {
          ShiftRecordX(out.At(i), origin);
          out.At(i)[5] &= uint8_t(~kSelectedBit);
        }
      }
      // Skips the whole chord, selected or not, so its stems and heads are not met again as
      // objects of their own.
      off += length;
      continue;
    }
    const bool selected = (record[5] & kSelectedBit) != 0;
    // Continuation records are passed over because their head's group has packed them already, or
    // the head was not selected and they stay behind with it.
    if (selected && !chord::IsContinuationTag(tag) && kind != kKindSbeg) {
      const size_t at = out.Size();
      if (IsSpanHead(tag)) {
        std::unique_ptr<CObjGroup> group;
        if (tag == CPeddGroup::kTag)
          group = std::make_unique<CPeddGroup>(&session, row, off);
        else
          group = std::make_unique<CSpanGroup>(tag, &session, row, off);
        const int n = group->Pack({});
        if (n > 0) {
          out.Bytes().resize(at + size_t(n));
          group->Pack({out.At(at), size_t(n)});
        }
        ShiftRecordX(out.At(at), origin);  // '^' parts hold offsets from the head
        Deselect(out.At(at), out.Size() - at);
      } else {
        std::unique_ptr<CScoreObj> object = CreateObjectForTag(tag);
        object->SetPosition(&session, row, off);
        const int n = object->Pack({});
        if (n > 0) {
          out.Bytes().resize(at + size_t(n));
          object->Pack({out.At(at), size_t(n)});
        } else {
          out.Append(record, record[4]);
        }
        ShiftRecordX(out.At(at), origin);
        // The packed text has its style index right behind the record: for a record of 20 bytes,
        // in bytes 20 and 21. The size test makes sure those two bytes were written.
        if (kind == kKindText && out.Size() >= at + record[4] + 2) {
          TextStyleEntry* style = styles.At(kv::LoadU16LE(out.At(at), record[4]));
          // The flag goes into the clipboard's style table, not the session's; CopyScoreSelection
          // writes that table into the header at the end.
          if (style)
            style->SetFlags(style->Flags() | TextStyleEntry::kFlagUsedByCopy);
        }
        out.At(at)[5] &= uint8_t(~kSelectedBit);
      }
    }
    off += record[4];
  }
  return out.Size() - before;
}

/// The first selected object of the row's staff that may start a region.
RegionStaff FindFirstSelectedRecord(ScoreBuffer* score, int row, int index)
{
  RegionStaff found{index, -1, 0};
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return found;
  const std::span<const uint8_t> stream = records.Bytes();
  for (int off = 0; off >= 0 && off < records.Used();) {
    const uint8_t* record = records.At(off);
    if (!record)
      break;
    const uint32_t tag = kv::LoadU32LE(record, 0);
    int length = record[4];
    bool selected = (record[5] & kSelectedBit) != 0;
    if (chord::IsChordTag(tag)) {
      // A chord is judged and stepped over as a unit, as in PackSelectedRecords, so both loops
      // agree on what counts as selected.
      length = std::max<int>(chord::SkipChord(stream, size_t(off)), length);
      selected = ChordIsSelected(stream, off, length);
    }
    if (selected && !chord::IsContinuationTag(tag) && !IsRegionNeutral(records.KindAt(off))) {
      found.firstOffset = off;
      // Staff-relative, like the records; WriteRegions takes the smallest of these as the common
      // origin.
      found.left = ConstRecordHeadView(record).Rect().left;
      return found;
    }
    if (records.KindAt(off) == kKindSend)
      break;
    off += length;
  }
  return found;
}

/// The staves of the row's current system that hold a selection.
std::vector<RegionStaff> SelectedStaves(ScoreBuffer* score, int row)
{
  std::vector<RegionStaff> staves;
  const int count = GetStaffCount(score, row);
  for (int i = 0; i < count && i < kMaxStaves; ++i) {
    // This moves the row's cursor, so callers must seek again before they use a staff from the
    // list.
    if (SeekStaff(score, row, i) <= 0)
      continue;
    RegionStaff staff = FindFirstSelectedRecord(score, row, i);
    if (staff.firstOffset >= 0)
      staves.push_back(staff);
  }
  return staves;
}

// Clef and key in force at the start of a staff: its first clef code and
// its first key signature's count (flats negative).
void StartSignatures(ScoreBuffer* score, int row, int& clef, int& key)
{
  // These values stand when the staff opens without a clef or key signature, and match the
  // defaults of ClipRegion.
  clef = 1;
  key = 0;
  const StaffRecords records = StaffRecords::OfRow(score, row);
  bool haveClef = false, haveKey = false;
  for (int off = 0; records && off >= 0 && !(haveClef && haveKey); off = records.Next(off)) {
    if (const uint8_t* c = records.AtKind(off, kKindClef, 17); c && !haveClef) {
      clef = c[16];
      haveClef = true;
    } else if (const uint8_t* k = records.AtKind(off, kKindKysg, 22); k && !haveKey) {
      key = ConstKeySigRecordView(k).Key();
      // Only signatures ahead of the first barline count, since a later change is not in force at
      // the start. A barline at offset 0 does not end the search, as the staff may open with one.
      haveKey = true;
    } else if (records.KindAt(off) == kKindBarl && off > 0) {
      break;
    }
  }
}

/// Writes the region blocks of the row's current system.
bool WriteRegions(CScoreSession& session, int row, ClipWriter& out)
{
  ScoreBuffer* score = session.m_pScore;
  const std::vector<RegionStaff> staves = SelectedStaves(score, row);
  if (staves.empty())
    return false;
  int origin = INT32_MAX;
  // One origin serves all staves, which keeps them aligned: with left edges 40 and 65 the origin
  // is 40, and the second staff's first object is stored at 25.
  for (const RegionStaff& s : staves) origin = std::min(origin, s.left);
  bool wrote = false;
  for (const RegionStaff& s : staves) {
    if (SeekStaff(score, row, s.index) <= 0)
      continue;
    const Rect16 rect = ConstStaffHeadView(CursorBlock(score, row, kLevelStaff)).Rect();
    int clef = 1, key = 0;
    StartSignatures(score, row, clef, key);
    const size_t at = out.Size();
    out.Byte(clip::kRegionBlock);
    out.U16(uint16_t(rect.bottom - rect.top));
    out.I32(clef);
    out.I32(key);
    // Nothing packed means no region, so the tag and header just written are cut off again.
    if (PackSelectedRecords(session, row, s.firstOffset, origin, out) == 0) {
      out.Bytes().resize(at);
      continue;
    }
    out.Append(std::array<uint8_t, clip::kRegionEndSize>{});
    wrote = true;
  }
  return wrote;
}

/// The score context of a system copy: the tables of the score and part,
/// kept to what the copied systems use, and the maps from the score's
/// indices to the context's.
struct ContextMaps {
  // An entry of -1 stands for something the copied systems do not use. The maps hold no values
  // until WriteContext has filled them, so it must run before any system record is rewritten.
  std::array<int, kMaxStaffTypes> type;
  std::array<int, kMaxInstruments> instrument;
  std::array<int, kStaffSlots> slot;
};

void RemapEntry(StaffListEntry e, const ContextMaps& maps, bool slots)
{
  // An unmapped index becomes 0, because -1 stored in a byte would read as 255. The masks keep the
  // lookups of type and slot inside their 8 and 32 values.
  e.SetStaffType(uint8_t(std::max(0, maps.type[e.StaffType() & 7])));
  for (int v = 0; v < 4; ++v) e.SetVoiceInstrument(v, uint8_t(std::max(0, maps.instrument[e.VoiceInstrument(v)])));
  if (slots)
    e.SetPartNumber(uint8_t(std::max(0, maps.slot[e.PartNumber() & 31])));
}

void WriteContext(ScoreBuffer* score, const std::vector<StaffList>& lists, const uint8_t* partTable,
                  ClipWriter& out, ContextMaps& maps)
{
  std::vector<uint8_t> context(clip::kContextSize, 0);
  const ConstScoreView view(score);
  std::memcpy(context.data() + clip::kContextTypes, view.StaffTypes(), StaffTypeTable::kSize);
  std::memcpy(context.data() + clip::kContextInstruments, view.Instruments(), InstrumentTable::kSize);
  std::memcpy(context.data() + clip::kContextStaffTable, partTable, PartStaffTableLayout::kSize);
  // First pass: collect what the copied systems refer to, in the score's own numbering. The tables
  // are compacted only afterwards, so that the new numbers are dense.
  std::array<bool, kMaxStaffTypes> typeUsed{};
  std::array<bool, kMaxInstruments> instrumentUsed{};
  std::array<bool, kStaffSlots> slotUsed{};
  for (const StaffList& list : lists)
    for (int i = 0; i < list.Count(); ++i) {
      const StaffListEntry e = list.Entry(i);
      typeUsed[e.StaffType() & 7] = true;
      slotUsed[e.PartNumber() & 31] = true;
      for (int v = 0; v < 4; ++v) instrumentUsed[e.VoiceInstrument(v)] = true;
    }
  maps.type.fill(-1);
  maps.instrument.fill(-1);
  maps.slot.fill(-1);
  StaffTypeTable types(context.data() + clip::kContextTypes);
  int kept = 0;
  for (int i = 0; i < types.Count(); ++i)
    if (typeUsed[size_t(i)]) {
      // Entries slide down in place, which is sound because kept never exceeds i and no unread
      // entry is overwritten. With types 0 and 2 used out of three, type 2 moves to place 1, its
      // map entry becomes 1 and the count 2.
      std::memmove(types.Bytes() + StaffTypeTable::kEntries + kept * StaffTypeTable::kEntrySize,
                   types.Bytes() + StaffTypeTable::kEntries + i * StaffTypeTable::kEntrySize,
                   StaffTypeTable::kEntrySize);
      maps.type[size_t(i)] = kept++;
    }
  types.SetCount(kept);
  InstrumentTable instruments(context.data() + clip::kContextInstruments);
  kept = 0;
  for (int i = 0; i < instruments.Count(); ++i)
    if (instrumentUsed[size_t(i)]) {
      std::memmove(instruments.Entry(kept), instruments.Entry(i), InstrumentTable::kEntrySize);
      maps.instrument[size_t(i)] = kept++;
    }
  // Only the count's low 16 bits are the number kept.
  uint8_t* count = context.data() + clip::kContextInstruments;
  kv::StoreU16LE(count, 0, uint16_t(kept));
  uint8_t* table = context.data() + clip::kContextStaffTable;
  StaffList partList(table + PartStaffTableLayout::kStaffList);
  // Part numbers are left alone here, as the loop below gives every kept entry its new one.
  for (int i = 0; i < partList.Count(); ++i) RemapEntry(partList.Entry(i), maps, false);
  kept = 0;
  for (int k = 0; k < partList.Count(); ++k)
    if (slotUsed[size_t(k)]) {
      // A slot and its staff list entry move together, so entry and slot keep the same index after
      // the unused ones are dropped.
      std::memmove(table + PartStaffTableLayout::kSlots + kept * PartStaffTableLayout::kSlotSize,
                   table + PartStaffTableLayout::kSlots + k * PartStaffTableLayout::kSlotSize,
                   PartStaffTableLayout::kSlotSize);
      std::memmove(partList.Entry(kept).Bytes(), partList.Entry(k).Bytes(), StaffListEntry::kSize);
      partList.Entry(kept).SetPartNumber(uint8_t(kept));
      maps.slot[size_t(k)] = kept++;
    }
  partList.SetCount(kept);
  out.Append(context.data(), context.size());
}

/// The system record as copied: its own staff list, made explicit from the
/// part's default when unset, rewritten through the maps.
std::array<uint8_t, kSystemRecordSize> SystemImage(const uint8_t* system, const uint8_t* partList,
                                                   const ContextMaps* maps)
{
  std::array<uint8_t, kSystemRecordSize> image;
  std::memcpy(image.data(), system, image.size());
  image[0] &= uint8_t(~kMarkBit);
  // The list is a view into the copy, so filling it in and renumbering it leaves the score's
  // system record as it was.
  StaffList list(image.data() + ConstSystemView::kStaffList);
  if (!list.IsSet()) {
    std::memcpy(list.Bytes(), partList, StaffList::kSize);
    list.SetSetWord(1);
  }
  // Without maps the list keeps the score's own indices; WriteSystems needs that form to find out
  // what is in use.
  if (maps)
    for (int i = 0; i < list.Count(); ++i) RemapEntry(list.Entry(i), *maps, true);
  // Block ids of the source mean nothing in the target.
  std::memset(image.data() + ConstSystemView::kStaves, 0, image.size() - ConstSystemView::kStaves);
  return image;
}

/// The whole staff block, unmarked, barline numbering zeroed.
void WriteStaff(ScoreBuffer* score, int row, ClipWriter& out)
{
  uint8_t* block = CursorBlock(score, row, kLevelStaff);
  const kv::BlockId id = CursorOf(score, row).Block(kLevelStaff);
  const size_t size = kv::BlockTable::Global().Size(id);
  const ConstStaffHeadView head(block);
  // The smaller of the allocated size and the size the head states is copied, so a wrong head
  // cannot make the copy read past the block; a negative size counts as 0.
  const size_t n = std::min<size_t>(size, size_t(std::max<int>(head.Size(), 0)));
  out.Byte(clip::kStaffBlock);
  const size_t at = out.Size();
  out.Append(block, n);
  uint8_t* copy = out.At(at);
  copy[0] &= uint8_t(~kMarkBit);
  // The records are walked in the output buffer, so the changes below do not reach the score.
  // Nothing is appended during the walk, which keeps the pointer valid.
  StaffRecords records(copy, n);
  for (int off = 0; records && off >= 0; off = records.Next(off)) {
    uint8_t* record = records.At(off);
    // The two numbers end at byte 21, hence the minimum length of 22.
    if (records.KindAt(off) == kKindBarl && record[4] >= 22) {
      kv::StoreI16LE(record, 16, 0);
      kv::StoreI16LE(record, 20, 0);
    }
    record[5] &= uint8_t(~kSelectedBit);
    // In a staff block the style index sits inside the text record, at bytes 16 and 17, not behind
    // it as in packed records.
    if (records.KindAt(off) == kKindText && record[4] >= 18)
      if (TextStyleEntry* style = ClipboardTextStyles().At(kv::LoadI16LE(record, 16)))
        style->SetFlags(style->Flags() | TextStyleEntry::kFlagUsedByCopy);
  }
}

/// The system blocks of every marked system of the row's part (every
/// system when the part is marked); the number written.
int WriteSystems(ScoreBuffer* score, int row, ClipWriter& out)
{
  const int part = GetPartIndex(score, row);
  uint8_t* partBlock = CursorBlock(score, row, kLevelPart);
  if (!partBlock)
    return 0;
  const bool wholePart = (partBlock[0] & kMarkBit) != 0;
  struct Place {
    int page, system;
  };
  // Places are gathered before anything is written, because the first block states the number of
  // systems and its context depends on the staff lists of all of them.
  std::vector<Place> places;
  std::vector<StaffList> lists;
  std::vector<std::array<uint8_t, StaffList::kSize>> listCopies;
  const int pages = GetPageCount(score, row);
  for (int page = 0; page < pages; ++page) {
    // A page on which no system can be reached is still sought by itself; only a page that fails
    // both ways is skipped.
    if (!GoToPosition(score, row, part, page, 0, 0, 0, false) && SeekPage(score, row, page) <= 0)
      continue;
    CloseSystem(score, row);
    const uint8_t* pageBlock = CursorBlock(score, row, kLevelPage);
    // The page's bit spares a walk through pages without marked systems. A marked part ignores it
    // and takes every system.
    if (!wholePart && !(pageBlock[0] & kSystemsMarked))
      continue;
    for (int system = 0; system < GetSystemCount(score, row); ++system) {
      if (SeekSystem(score, row, system) <= 0)
        continue;
      const uint8_t* systemBlock = CursorBlock(score, row, kLevelSystem);
      if (wholePart || (systemBlock[0] & kMarkBit))
        places.push_back({page, system});
    }
  }
  if (places.empty())
    return 0;
  const uint8_t* partTable = ConstPartView(partBlock).StaffTable();
  // The lists point into the elements of listCopies. Reserving the full number up front keeps the
  // vector from moving them, which would leave the earlier lists pointing at freed memory.
  listCopies.reserve(places.size());
  for (const Place& p : places) {
    GoToPosition(score, row, part, p.page, p.system, 0, 0, false);
    CloseStaff(score, row);
    listCopies.emplace_back();
    const auto image = SystemImage(CursorBlock(score, row, kLevelSystem), partTable, nullptr);
    std::memcpy(listCopies.back().data(), image.data() + ConstSystemView::kStaffList, StaffList::kSize);
    lists.emplace_back(listCopies.back().data());
  }
  ContextMaps maps;
  bool first = true;
  for (const Place& p : places) {
    GoToPosition(score, row, part, p.page, p.system, 0, 0, false);
    CloseStaff(score, row);
    out.Byte(clip::kSystemBlock);
    // Only the first system block carries the count and context. Writing them here also fills the
    // maps that the system image below, and those of later systems, are renumbered with.
    if (first) {
      out.U16(uint16_t(places.size()));
      out.Byte(3);
      WriteContext(score, lists, partTable, out, maps);
      first = false;
    }
    const auto image = SystemImage(CursorBlock(score, row, kLevelSystem), partTable, &maps);
    out.Append(image.data(), image.size());
    for (int staff = 0; staff < GetStaffCount(score, row); ++staff)
      if (SeekStaff(score, row, staff) > 0)
        WriteStaff(score, row, out);
  }
  return int(places.size());
}

}  // namespace

int GetClipSelectionKind(CScoreSession& session, POINT16* origin)
{
  ScoreBuffer* score = session.m_pScore;
  if (origin)
    *origin = {-1, -1};
  // Only row 3 moves from here on. Below page level there is no page to search, so the answer is 0
  // with the origin left at -1, -1.
  if (!score || CopyCursorPosition(score, 0, kScanRow) <= 0 || GetCursorLevel(score, kScanRow) < kLevelPage)
    return 0;
  const int part = GetPartIndex(score, kScanRow), page = GetPageIndex(score, kScanRow);
  const uint8_t* partBlock = CursorBlock(score, kScanRow, kLevelPart);
  const bool wholePart = partBlock && (partBlock[0] & kMarkBit);
  // Systems: the first marked one gives the origin.
  for (int system = 0; GoToPosition(score, kScanRow, part, page, system, 0, 0, false); ++system) {
    CloseStaff(score, kScanRow);
    const uint8_t* block = CursorBlock(score, kScanRow, kLevelSystem);
    // The first system that qualifies settles the answer, so marked systems take precedence over
    // selected objects, as they do in CopyScoreSelection.
    if (wholePart || (block[0] & kMarkBit)) {
      const Rect16 frame = ConstSystemView(block).Frame();
      if (origin)
        *origin = {frame.left, frame.top};
      return clip::kSystemBlock;
    }
  }
  // Objects: the first system with a selection.
  for (int system = 0; GoToPosition(score, kScanRow, part, page, system, 0, 0, false); ++system) {
    CloseStaff(score, kScanRow);
    const std::vector<RegionStaff> staves = SelectedStaves(score, kScanRow);
    if (staves.empty())
      continue;
    int left = INT32_MAX;
    for (const RegionStaff& s : staves) {
      SeekStaff(score, kScanRow, s.index);
      const Rect16 rect = ConstStaffHeadView(CursorBlock(score, kScanRow, kLevelStaff)).Rect();
      // Adding the staff's left edge turns the staff-relative x into a page x, so staves can be
      // compared with each other.
      left = std::min(left, s.left + rect.left);
      // The -1 set at the start means no y yet, so the first staff with a selection supplies it. A
      // staff from 100 to 139 gives (100 + 139 + 1) / 2 = 120.
      if (origin && origin->y < 0)
        origin->y = int16_t((rect.top + rect.bottom + 1) / 2);
    }
    if (origin)
      origin->x = int16_t(left);
    // The loop has already ended on this staff; seeking it again makes the position promised to
    // the caller explicit.
    SeekStaff(score, kScanRow, staves.back().index);
    return clip::kRegionBlock;
  }
  return 0;
}

std::vector<uint8_t> CopyScoreSelection(CScoreSession& session)
{
  ScoreBuffer* score = session.m_pScore;
  if (!score || GetCursorLevel(score, 0) < kLevelPage)
    return {};
  // Both rows are saved before row 3 is taken over, and restored ahead of either return below.
  SavedCursorPosition saved0, saved3;
  SaveCursorPosition(score, 0, &saved0);
  SaveCursorPosition(score, kScanRow, &saved3);
  CopyCursorPosition(score, 0, kScanRow);
  ClipWriter out;
  // The header: the session's styles, none marked used yet.
  CTextStyleTable& styles = ClipboardTextStyles();
  // The clipboard's table is rebuilt even if nothing turns out to be selected. Its styles keep the
  // session's order, so an index in a copied text fits the header as long as the table is not
  // changed during the copy.
  styles.RemoveAll();
  for (int i = 0; i < session.m_Styles.Count() && i < clip::kMaxStyles; ++i) {
    TextStyleEntry e = *session.m_Styles.At(i);
    e.SetFlags(e.Flags() & ~TextStyleEntry::kFlagUsedByCopy);
    styles.Add(e);
  }
  out.U16(uint16_t(styles.Count()));
  const size_t header = out.Size();
  // Leaves a gap for the style images, whose flags are not known yet. With 3 styles the gap covers
  // bytes 2 to 397 and the first block starts at 398.
  out.Bytes().resize(header + size_t(styles.Count()) * clip::kStyleSize);
  bool wrote = WriteSystems(score, kScanRow, out) > 0;
  if (!wrote) {
    // Taken from row 0 because WriteSystems may have left row 3 on another page.
    const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0);
    // The loop ends with the first system that yields a region, so objects selected in later
    // systems are not copied. A failed GoToPosition marks the end of the page.
    for (int system = 0; !wrote && GoToPosition(score, kScanRow, part, page, system, 0, 0, false); ++system) {
      CloseStaff(score, kScanRow);
      wrote = WriteRegions(session, kScanRow, out);
    }
  }
  RestoreCursorPosition(score, kScanRow, &saved3);
  RestoreCursorPosition(score, 0, &saved0);
  if (!wrote)
    return {};
  // The styles with the used flags gathered during the copy.
  for (int i = 0; i < styles.Count(); ++i)
    std::memcpy(out.At(header + size_t(i) * clip::kStyleSize), styles.At(i)->Bytes().data(), clip::kStyleSize);
  out.Byte(clip::kEndBlock);
  // Bytes returns a reference to the writer's member, so without the move the whole vector would
  // be copied.
  return std::move(out.Bytes());
}
