/*
 * Views over fixed-layout byte blocks that read and write page geometry, staves, staff types and
 * instruments in place, plus loaders that fill such blocks from resources. Offsets are turned into
 * little-endian loads and stores, so a setter changes the caller's block at once. Insert and
 * append methods read the clipped count, refuse a full table, move or fill entries and store the
 * new count. A staff entry refers to a staff type by index, which ties the two tables together in
 * height sums and in the spacing change at the end. The text helpers keep names inside their fixed
 * fields.
 */
#include "score/structure_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/core/bytes.h"
#include "platform/core/resources.h"
#include "score/hooks.h"
#include "score/store_strings.h"

using kv::LoadI16LE;
using kv::LoadU16LE;
using kv::StoreI16LE;
using kv::StoreU16LE;

int16_t LevelDescriptor::Word(int i) const
{
  // Word i sits at byte 2 * i, so word 7 is read from bytes 14 and 15. The index is not checked;
  // it must stay in 0 to 11.
  return LoadI16LE(m_p, 2 * i);
}
void LevelDescriptor::SetWord(int i, int16_t value)
{
  StoreI16LE(m_p, 2 * i, value);
}

void LevelDescriptor::SetAll(const int16_t (&words)[kWords])
{
  for (int i = 0; i < kWords; ++i) SetWord(i, words[i]);
}

void LevelDescriptor::CopyFrom(const uint8_t* other)
{
  // A view may be handed its own bytes, in which case there is nothing to move. memmove also copes
  // with a source that partly overlaps the descriptor.
  if (other != m_p)
    std::memmove(m_p, other, kSize);
}

void InitPageDescriptor(uint8_t* descriptor)
{
  if (!descriptor)
    return;
  const NewPageSettings page = CurrentScoreSettingsService().NewPage();
  // The order must match the word numbers of LevelDescriptor: 1 marks the descriptor as set, and
  // the four values of 100 are the top, bottom, left and right margins.
  const int16_t words[LevelDescriptor::kWords] = {
      1, page.paperSize, page.format, page.unit, page.resolution, page.staffSize, page.width, page.height,
      100, 100, 100, 100};
  LevelDescriptor(descriptor).SetAll(words);
}

// Takes the margins off the page, in page coordinates. With width 2550, height 3300 and margins of
// 210 top, 0 bottom, 150 left and 150 right the result is left 150, top 210, right 2400, bottom
// 3300. A null argument leaves out untouched.
void GetPrintableRect(const uint8_t* descriptor, RECT* out)
{
  if (!out || !descriptor)
    return;
  // The view needs a mutable pointer, but only Word is called on it, so the const bytes are not
  // written.
  LevelDescriptor d(const_cast<uint8_t*>(descriptor));
  *out = RECT{d.Word(10), d.Word(8), d.Word(6) - d.Word(11), d.Word(7) - d.Word(9)};
}

void GetPageRect(const uint8_t* descriptor, RECT* out)
{
  if (!out || !descriptor)
    return;
  LevelDescriptor d(const_cast<uint8_t*>(descriptor));
  *out = RECT{0, 0, d.Word(6), d.Word(7)};
}

int16_t StaffListEntry::Distance() const
{
  return LoadI16LE(m_p, kDistance);
}
uint16_t StaffListEntry::Joins() const
{
  return LoadU16LE(m_p, kJoins);
}
void StaffListEntry::SetDistance(int16_t v)
{
  StoreI16LE(m_p, kDistance, v);
}
void StaffListEntry::SetJoins(uint16_t v)
{
  StoreU16LE(m_p, kJoins, v);
}

uint16_t StaffList::SetWord() const
{
  return LoadU16LE(m_p, kSetWord);
}
void StaffList::SetSetWord(uint16_t v)
{
  StoreU16LE(m_p, kSetWord, v);
}
uint16_t StaffList::LeftIndent() const
{
  return LoadU16LE(m_p, kLeftIndent);
}
uint16_t StaffList::RightIndent() const
{
  return LoadU16LE(m_p, kRightIndent);
}

void StaffList::SetLeftIndent(uint16_t v)
{
  kv::StoreU16LE(m_p, kLeftIndent, v);
}
uint16_t StaffList::StoredCount() const
{
  return LoadU16LE(m_p, kCount);
}
int StaffList::Count() const
{
  // Loops and capacity tests rely on this clipping: a stored count of 40 is used as 32, whereas
  // StoredCount still reports 40.
  return std::min<int>(StoredCount(), kMaxStaffListEntries);
}
void StaffList::SetCount(int count)
{
  // Only the low 16 bits are stored and nothing is clipped here; the callers in this class test
  // the capacity first.
  StoreU16LE(m_p, kCount, static_cast<uint16_t>(count));
}

// Resets one slot without touching the count or the part number, so a caller that needs a certain
// part number sets it itself. Returns i, or -1 when i is outside the table.
int StaffList::InitEntry(int i, int staffNumber)
{
  if (i < 0 || i >= kMaxStaffListEntries)
    return -1;
  StaffListEntry e = Entry(i);
  e.SetFlags(0);
  e.SetStaffNumber(static_cast<uint8_t>(staffNumber));
  e.SetStaffType(0);
  for (int v = 0; v < 4; ++v) e.SetVoiceInstrument(v, 0);
  e.SetDistance(100);
  // Clears the bits of 0x0777, which include the above and below groups, and keeps the rest of the
  // old value.
  e.SetJoins(e.Joins() & StaffListEntry::kJoinsKeptOnInit);
  return i;
}

// Adds a staff at the bottom and returns its index, or -1 when the list is full. A non-empty list
// passes on the last entry's type, voices, part number and distance.
int StaffList::Append(int staffNumber, bool keepDistance)
{
  int count = Count();
  // Entry masks its index with 31, so without this test a 33rd staff would overwrite entry 0.
  if (count >= kMaxStaffListEntries)
    return -1;
  if (count == 0) {
    InitEntry(0, staffNumber);
  } else {
    StaffListEntry last = Entry(count - 1);
    StaffListEntry added = Entry(count);
    std::memcpy(added.Bytes(), last.Bytes(), StaffListEntry::kSize);
    added.SetJoins(added.Joins() & ~StaffListEntry::kJoinsAbove);
    added.SetStaffNumber(static_cast<uint8_t>(staffNumber));
    last.SetJoins(last.Joins() & ~StaffListEntry::kJoinsBelow);
    // The former last staff now has a neighbour below, so it takes the spacing used above it while
    // the added staff keeps the old bottom distance. Distances 80, 80, 200 become 80, 80, 80, 200.
    if (keepDistance && count >= 2)
      last.SetDistance(Entry(count - 2).Distance());
  }
  SetCount(count + 1);
  return count;
}

// Puts a staff before pos; a negative pos means the top, and a pos at or past the end becomes an
// append. Staff numbers of the entries moved down are left alone.
int StaffList::InsertEntry(int pos, int staffNumber)
{
  int count = Count();
  if (count >= kMaxStaffListEntries)
    return -1;
  if (pos < 0)
    pos = 0;
  if (pos >= count)
    return Append(staffNumber, true);
  uint8_t* at = Entry(pos).Bytes();
  std::memmove(at + StaffListEntry::kSize, at, size_t(count - pos) * StaffListEntry::kSize);
  SetCount(count + 1);
  // The move left the old bytes in this slot, so the new staff starts with the type, voices and
  // flags of the staff it pushed down.
  StaffListEntry e = Entry(pos);
  e.SetStaffNumber(static_cast<uint8_t>(staffNumber));
  // Join bits are cleared on the new staff and on the facing sides of both neighbours, so the
  // three entries agree about the gaps between them.
  e.SetJoins(e.Joins() & ~(StaffListEntry::kJoinsAbove | StaffListEntry::kJoinsBelow));
  if (pos > 0) {
    StaffListEntry prev = Entry(pos - 1);
    e.SetDistance(prev.Distance());
    e.SetPartNumber(prev.PartNumber());
    prev.SetJoins(prev.Joins() & ~StaffListEntry::kJoinsBelow);
  }
  StaffListEntry next = Entry(pos + 1);
  next.SetJoins(next.Joins() & ~StaffListEntry::kJoinsAbove);
  return pos;
}

// Inserts an entry of this or another list unchanged, including its staff number and joins.
// srcIndex is checked against the capacity, not against the source's count.
int StaffList::InsertCopy(int pos, int srcIndex, StaffList srcList)
{
  int count = Count();
  if (count >= kMaxStaffListEntries || !srcList || srcIndex < 0 || srcIndex >= kMaxStaffListEntries)
    return -1;
  uint8_t copy[StaffListEntry::kSize];
  // The entry is copied out first because srcList may view this same list, and the move below
  // would then shift the source.
  std::memcpy(copy, srcList.Entry(srcIndex).Bytes(), sizeof copy);
  if (pos < 0)
    pos = 0;
  if (pos > count)
    pos = count;
  uint8_t* at = Entry(pos).Bytes();
  std::memmove(at + StaffListEntry::kSize, at, size_t(count - pos) * StaffListEntry::kSize);
  std::memcpy(at, copy, sizeof copy);
  SetCount(count + 1);
  return pos;
}

// Closes the gap, clears the slot that fell free at the end and renumbers the staves to match
// their positions. Part numbers stay as they were; ShiftPartNumbers is the separate step for
// those.
int StaffList::RemoveEntry(int pos)
{
  int count = Count();
  if (pos < 0 || pos >= count)
    return -1;
  uint8_t* at = Entry(pos).Bytes();
  std::memmove(at, at + StaffListEntry::kSize, size_t(count - pos - 1) * StaffListEntry::kSize);
  std::memset(Entry(count - 1).Bytes(), 0, StaffListEntry::kSize);
  SetCount(count - 1);
  for (int i = 0; i < count - 1; ++i) Entry(i).SetStaffNumber(static_cast<uint8_t>(i));
  return pos;
}

// Adds each staff's height and the distance below it. Two staves of height 100 with distances 150
// and 200 give 550, or 350 with dropLast, which leaves out the space under the bottom staff. A
// type index that is not an entry adds no height.
int StaffList::TotalHeight(const StaffTypeTable* staffTypes, bool dropLast) const
{
  if (!staffTypes || !*staffTypes)
    return 0;
  int count = Count();
  int total = 0;
  for (int i = 0; i < count; ++i) {
    StaffListEntry e = Entry(i);
    total += staffTypes->Height(e.StaffType());
    if (!(dropLast && i == count - 1))
      total += e.Distance();
  }
  return total;
}

// Opens or closes a gap in the part numbering. For n = 2, inserting turns 1, 2, 3 into 1, 3, 4,
// and removing turns 1, 2, 3 into 1, 2, 2.
void StaffList::ShiftPartNumbers(int n, bool inserting)
{
  for (int i = 0; i < Count(); ++i) {
    StaffListEntry e = Entry(i);
    if (inserting && e.PartNumber() >= n)
      e.SetPartNumber(static_cast<uint8_t>(e.PartNumber() + 1));
    else if (!inserting && e.PartNumber() > n)
      e.SetPartNumber(static_cast<uint8_t>(e.PartNumber() - 1));
  }
}

// Differs from ShiftPartNumbers in that staves numbered n keep their number: for n = 2, 1, 2, 3
// become 1, 2, 4.
void StaffList::IncPartNumbersAbove(int n)
{
  for (int i = 0; i < Count(); ++i) {
    StaffListEntry e = Entry(i);
    if (e.PartNumber() > n)
      e.SetPartNumber(static_cast<uint8_t>(e.PartNumber() + 1));
  }
}

int StaffTypeTable::Count() const
{
  return std::min<int>(LoadU16LE(m_p, 0), kMaxStaffTypes);
}
void StaffTypeTable::SetCount(int count)
{
  StoreU16LE(m_p, 0, static_cast<uint16_t>(count));
}
int StaffTypeTable::Lines(int i) const
{
  // The limit is the capacity, not the count as in Height, so a slot past the count can still
  // report its lines while its height reads 0.
  return i >= 0 && i < kMaxStaffTypes ? LoadU16LE(m_p, kEntries + i * kEntrySize) : 0;
}
int StaffTypeTable::Height(int i) const
{
  return i >= 0 && i < Count() ? LoadU16LE(m_p, kEntries + i * kEntrySize + 2) : 0;
}
int StaffTypeTable::Third(int i) const
{
  return i >= 0 && i < kMaxStaffTypes ? LoadU16LE(m_p, kEntries + i * kEntrySize + 4) : 0;
}

void StaffTypeTable::SetEntry(int i, int lines, int height, int third)
{
  if (i < 0 || i >= kMaxStaffTypes)
    return;
  uint8_t* e = m_p + kEntries + i * kEntrySize;
  StoreU16LE(e, 0, static_cast<uint16_t>(lines));
  StoreU16LE(e, 2, static_cast<uint16_t>(height));
  StoreU16LE(e, 4, static_cast<uint16_t>(third));
}

int StaffTypeTable::InitEntry(int i)
{
  SetEntry(i, 5, 100, 25);
  return i;
}

int StaffTypeTable::Append()
{
  int count = Count();
  if (count >= kMaxStaffTypes)
    return -1;
  InitEntry(count);
  SetCount(count + 1);
  return count;
}

// A negative argument matches anything, and the lowest matching index wins.
int StaffTypeTable::Find(int lines, int height, int third) const
{
  for (int i = 0; i < Count(); ++i) {
    if ((lines < 0 || Lines(i) == lines) && (height < 0 || Height(i) == height) &&
        (third < 0 || Third(i) == third))
      return i;
  }
  return -1;
}

int StaffTypeTable::FindOrAdd(int lines, int height, int third)
{
  // Find would take negative lines or height as a wildcard, so such values are turned away before
  // the search.
  if (lines <= 0 || height <= 0)
    return -1;
  int found = Find(lines, height, third);
  if (found >= 0)
    return found;
  int count = Count();
  if (count >= kMaxStaffTypes)
    return -1;
  SetEntry(count, lines, height, third);
  SetCount(count + 1);
  return count;
}

// Only types with exactly this line count compete; -1 means there is none. On a tie the lower
// index stays: heights 90 and 110 at indexes 0 and 1 give 0 for a wanted 100.
int FindNearestStaffType(const StaffTypeTable& table, int height, int lines)
{
  int best = -1;
  int bestDistance = 0;
  for (int i = 0; i < table.Count(); ++i) {
    if (table.Lines(i) != lines)
      continue;
    int distance = std::abs(table.Height(i) - height);
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

uint32_t InstrumentTable::Colour(int i) const
{
  return kv::LoadU32LE(Entry(i), kColour) & 0xFFFFFF;
}

int InstrumentTable::Count() const
{
  return std::min<int>(LoadU16LE(m_p, 0), kMaxInstruments);
}
void InstrumentTable::SetCount(int count)
{
  StoreU16LE(m_p, 0, static_cast<uint16_t>(count));
}
std::string InstrumentTable::Name(int i) const
{
  return ReadFixedText(Entry(i) + kName, kNameSize);
}
std::string InstrumentTable::ShortName(int i) const
{
  return ReadFixedText(Entry(i) + kShortName, kShortNameSize);
}
int InstrumentTable::Program(int i) const
{
  return LoadU16LE(Entry(i), kProgram);
}
int InstrumentTable::Transpose(int i) const
{
  return LoadI16LE(Entry(i), kTranspose);
}

int InstrumentTable::Append()
{
  int count = Count();
  if (count >= kMaxInstruments)
    return -1;
  SetCount(count + 1);
  // The count was below the capacity, so AddEntry accepts this index and the raised count covers a
  // filled entry.
  return AddEntry(count);
}

// Fills a slot with the default short name, program 0 and no transposition. The colour bytes keep
// their old value, and the count is the caller's business.
int InstrumentTable::AddEntry(int i)
{
  if (i < 0 || i >= kMaxInstruments)
    return -1;
  uint8_t* e = Entry(i);
  StoreU16LE(e, kNumber, static_cast<uint16_t>(i));
  std::string_view piano = kv::LoadString(kStringDefaultInstrumentShortName);
  WriteFixedText(e + kShortName, kShortNameSize, piano);
  // The long name is read back from the short field, so it carries the same cut of at most 11
  // characters.
  WriteFixedText(e + kName, kNameSize, ReadFixedText(e + kShortName, kShortNameSize));
  StoreU16LE(e, kProgram, 0);
  StoreI16LE(e, kTranspose, 0);
  e[kFlag] = 0;
  return i;
}

std::string ReadFixedText(const uint8_t* field, int size)
{
  // The search stops at the field's end: a 12-byte field without a NUL gives all 12 characters.
  const void* end = std::memchr(field, 0, size_t(size));
  size_t length = end ? size_t(static_cast<const uint8_t*>(end) - field) : size_t(size);
  return std::string(reinterpret_cast<const char*>(field), length);
}

void WriteFixedText(uint8_t* field, int size, std::string_view text)
{
  // One byte is held back for the NUL, so a 12-byte field takes 11 characters; size must be at
  // least 1. The text must not lie inside the field, because the field is cleared before the copy.
  size_t length = std::min(text.size(), size_t(size - 1));
  std::memset(field, 0, size_t(size));
  std::memcpy(field, text.data(), length);
}

namespace {

int LoadInto(uint8_t* table, size_t size, uint32_t id)
{
  std::span<const uint8_t> data = kv::LoadRcData(id);
  // The smaller of the two sizes bounds the copy, so a longer resource cannot run past the table.
  std::memcpy(table, data.data(), std::min(size, data.size()));
  return 1;
}

}  // namespace

int LoadDefaultInstrumentTable(uint8_t* table)
{
  return LoadInto(table, InstrumentTable::kSize, 140);
}

int LoadDefaultInstrumentTableChecked(uint8_t* table)
{
  return table ? LoadDefaultInstrumentTable(table) : 0;
}

int LoadDefaultStaffTypeTable(uint8_t* table, int n, int mode)
{
  // The resource number is a base plus n: n = 3 gives 183 in mode 2 and 163 in any other mode.
  return LoadInto(table, StaffTypeTable::kSize, uint32_t((mode == 2 ? 180 : 160) + n));
}

int LoadDefaultStaffList(uint8_t* list, int n, int mode)
{
  return LoadInto(list, StaffList::kSize, uint32_t((mode == 2 ? 220 : 200) + n));
}

void ApplyStaffTypeSpacing(StaffTypeTable& types, StaffList list, int plainType, int height, int distance,
                           int lastDistance)
{
  if (!types || !list)
    return;
  int count = list.Count();
  for (int i = 0; i < count; ++i) {
    StaffListEntry e = list.Entry(i);
    int type = e.StaffType();
    // The last test keeps a slot beyond the count from passing as a real type, since Lines and
    // Third also answer for those.
    if (types.Lines(type) == 5 && types.Third(type) == 0 && type < types.Count()) {
      e.SetStaffType(uint8_t(plainType));
    } else if (type < types.Count()) {
      // The old type entry is not edited, because other staves may use it. If the table is full
      // and has no match, the staff keeps its type and only its distance changes.
      int found = types.FindOrAdd(types.Lines(type), height, types.Third(type));
      if (found >= 0)
        e.SetStaffType(uint8_t(found));
    }
    e.SetDistance(int16_t(i == count - 1 ? lastDistance : distance));
  }
}

namespace {

std::string NumberedName(int value)
{
  char text[32];
  // Values count from 0 but are shown from 1, so 0 gives "- 1 -".
  std::snprintf(text, sizeof text, "- %d -", value + 1);
  return text;
}

}  // namespace

std::string FormatProgramName(int program, int bank)
{
  std::string name;
  CurrentScoreMidiFacade().GetInstrumentNameText(bank, program, name);
  if (name.size() > 64)
    name.resize(64);
  // A program for which the MIDI service supplies no text is shown by number instead.
  return name.empty() ? NumberedName(program) : name;
}

std::string FormatDrumNoteName(int note, int kit)
{
  std::string name;
  // The drum names start at set 7; set 6 (none) names its keys from it.
  CurrentScoreMidiFacade().GetDrumNameText(std::max(kit, 7), note, name);
  if (name.size() > 64)
    name.resize(64);
  return name.empty() ? NumberedName(note) : name;
}
