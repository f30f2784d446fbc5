/*
 * Edits a staff table in place as parallel arrays of staff list entries, slots and voice setting
 * blocks, matched by index. Adding a staff first checks for room, then opens a gap or goes to the
 * end, copies an existing entry with its slot, and adjusts what depends on the neighbours or the
 * index. The stored count bounds the live entries, so an insertion shifts by the old count before
 * raising it. The object owns neither buffer; without a staff table its public calls return 0, -1
 * or an empty string.
 */
#include "editor/staff_table.h"

#include <algorithm>
#include <cstring>

#include "score/instruments.h"
#include "score/structure_tables.h"

namespace {

using Layout = PartStaffTableLayout;

constexpr uint16_t kBracketBits = 0x0777;
constexpr int kVoiceBlock = kVoicesPerSlot * Layout::kVoiceSettingSize;

uint8_t* SlotBytes(uint8_t* table, int i)
{
  return table + Layout::kSlots + i * Layout::kSlotSize;
}

uint8_t* VoiceBytes(uint8_t* table, int i)
{
  return table + Layout::kVoiceSettings + i * kVoiceBlock;
}

}  // namespace

int CStaffTable::Count() const
{
  return m_table ? StaffList(m_table).Count() : 0;
}

std::string CStaffTable::GetPartName(int i) const
{
  std::string name;
  if (m_table && m_instruments)
    GetSlotInstrumentNames(m_table, m_instruments, i, &name, nullptr);
  return name;
}

std::string CStaffTable::GetPartShortName(int i) const
{
  std::string shortName;
  if (m_table && m_instruments)
    GetSlotInstrumentNames(m_table, m_instruments, i, nullptr, &shortName);
  return shortName;
}

int CStaffTable::SetPartNames(int i, const char* name, const char* shortName)
{
  return m_table ? SetSlotInstrument(m_table, m_instruments, i, name, shortName) : 0;
}

int CStaffTable::SetStaffName(int i, const char* name)
{
  if (!m_table)
    return 0;
  // The setter takes both names at once, so the slot's present short name is read first and handed
  // back with the new long one.
  std::string shortName = ConstStaffSlotView(m_table, i).ShortName();
  return SetSlotInstrument(m_table, m_instruments, i, name, shortName.c_str());
}

int CStaffTable::SetInstrument(int i, int index)
{
  return m_table ? SetSlotInstrumentIndex(m_table, m_instruments, i, index) : 0;
}

int CStaffTable::Refresh(int i)
{
  if (!m_table)
    return 0;
  return SetSlotInstrumentIndex(m_table, m_instruments, i, StaffList(m_table).Entry(i).VoiceInstrument(0));
}

int CStaffTable::ResetEntry(int i, int staffNumber)
{
  // The bound is the table's capacity, not its count, so a place past the live entries can be
  // prepared: AppendEntry resets entry 0 before it sets the count to 1.
  if (!m_table || i < 0 || i >= kMaxStaffListEntries)
    return 0;
  StaffListEntry e = StaffList(m_table).Entry(i);
  e.SetFlags(0);
  e.SetStaffNumber(uint8_t(staffNumber));
  e.SetStaffType(0);
  for (int v = 0; v < kVoicesPerSlot; ++v) e.SetVoiceInstrument(v, 0);
  e.SetDistance(100);
  e.SetJoins(e.Joins() & ~kBracketBits);
  // Has to follow the voice loop: the slot takes its instrument from voice 0, which would
  // otherwise still be the old one.
  Refresh(i);
  return 1;
}

int CStaffTable::FirstInstrumentOfKind(int kind) const
{
  if (!m_instruments)
    return 0;
  InstrumentTable instruments(m_instruments);
  for (int k = 0; k < instruments.Count(); ++k)
    if (instruments.Entry(k)[InstrumentTable::kFlag] == kind)
      return k;
  return instruments.Count();
}

void CStaffTable::SetStaffNumberAndKind(int entry, int staffNumber, int kind)
{
  StaffListEntry e = StaffList(m_table).Entry(entry);
  e.SetStaffNumber(uint8_t(staffNumber));
  // A staff of another kind than the one it was copied from takes the first
  // instrument of its kind for all four voices.
  const bool changed = e.Flags() != kind;
  // The comparison above must come before this write, which makes the two kinds equal.
  e.SetFlags(uint8_t(kind));
  if (!changed)
    return;
  int instrument = FirstInstrumentOfKind(kind);
  for (int v = 0; v < kVoicesPerSlot; ++v) e.SetVoiceInstrument(v, uint8_t(instrument));
}

int CStaffTable::AppendEntry(int staffNumber, int kind)
{
  if (!m_table)
    return -1;
  StaffList list(m_table);
  int count = list.Count();
  if (count >= kMaxStaffListEntries)
    return -1;
  if (count == 0) {
    ResetEntry(0, staffNumber);
    list.SetCount(1);
    return 0;
  }
  StaffListEntry last = list.Entry(count - 1);
  StaffListEntry added = list.Entry(count);
  // Copied before the old last entry is changed below, so the new one inherits its distance and
  // voices as they stood.
  std::memcpy(added.Bytes(), last.Bytes(), StaffListEntry::kSize);
  last.SetJoins(last.Joins() & ~StaffListEntry::kJoinsBelow);
  added.SetJoins(added.Joins() & ~StaffListEntry::kJoinsAbove);
  std::memcpy(SlotBytes(m_table, count), SlotBytes(m_table, count - 1), Layout::kSlotSize);
  SetStaffNumberAndKind(count, staffNumber, kind);
  // The old last entry takes the spacing of the one above it, and the new last entry keeps the
  // copied distance: 100, 100, 140 becomes 100, 100, 100, 140. A single entry has none above to
  // take from.
  if (count >= 2)
    last.SetDistance(list.Entry(count - 2).Distance());
  list.SetCount(count + 1);
  return count;
}

// Shifts the entries from position on by one place: with 5 entries and position 2, entries 2 to 4
// land at 3 to 5, and the bytes at 2 stay until the caller overwrites them. The caller must have
// checked the table, a position from 0 to the count and room for one more, and must raise the
// count only afterwards, since the shift is sized by it.
void CStaffTable::MoveUp(int position, bool voiceSettings)
{
  int count = Count();
  StaffList list(m_table);
  uint8_t* from = list.Entry(position).Bytes();
  std::memmove(from + StaffListEntry::kSize, from, size_t(count - position) * StaffListEntry::kSize);
  std::memmove(SlotBytes(m_table, position + 1), SlotBytes(m_table, position),
               size_t(count - position) * Layout::kSlotSize);
  if (voiceSettings)
    std::memmove(VoiceBytes(m_table, position + 1), VoiceBytes(m_table, position),
                 size_t(count - position) * kVoiceBlock);
}

int CStaffTable::InsertEntry(int position, int staffNumber, int sourceOffset, int kind)
{
  if (!m_table)
    return -1;
  StaffList list(m_table);
  int count = list.Count();
  if (count >= kMaxStaffListEntries)
    return -1;
  // At or past the end the last entry serves as the model and sourceOffset has no effect.
  if (position >= count)
    return AppendEntry(staffNumber, kind);
  position = std::max(position, 0);
  MoveUp(position, true);
  list.SetCount(count + 1);
  // The source counts in the moved table: offset 1 is the entry that stood
  // at the position.
  int source = std::clamp(position + sourceOffset, 0, count);
  StaffListEntry added = list.Entry(position);
  // The source may be the position itself, hence memmove. With 4 entries and position 2, offset 0
  // reads place 2, which still holds the old bytes, so it gives the same copy as offset 1; offset
  // 5 is held to place 4, the former last entry.
  std::memmove(added.Bytes(), list.Entry(source).Bytes(), StaffListEntry::kSize);
  std::memmove(SlotBytes(m_table, position), SlotBytes(m_table, source), Layout::kSlotSize);
  SetStaffNumberAndKind(position, staffNumber, kind);
  // Cut out of brackets.
  added.SetJoins(added.Joins() & ~(StaffListEntry::kJoinsBelow | StaffListEntry::kJoinsAbove));
  StaffListEntry below = list.Entry(position + 1);
  below.SetJoins(below.Joins() & ~StaffListEntry::kJoinsAbove);
  if (position > 0) {
    StaffListEntry above = list.Entry(position - 1);
    above.SetJoins(above.Joins() & ~StaffListEntry::kJoinsBelow);
    // At position 0 there is no staff above, and the distance copied from the source stays.
    added.SetDistance(above.Distance());
  }
  return position;
}

int CStaffTable::InsertEntryFrom(int position, const uint8_t* sourceTable, int sourceIndex)
{
  if (!m_table || !sourceTable || sourceIndex < 0 || sourceIndex >= kMaxStaffListEntries)
    return -1;
  StaffList list(m_table);
  int count = list.Count();
  if (count >= kMaxStaffListEntries)
    return -1;
  position = std::clamp(position, 0, count);
  MoveUp(position, true);
  // Part numbers follow the index here, so each shifted entry is renumbered.
  for (int k = position + 1; k <= count; ++k) list.Entry(k).SetPartNumber(uint8_t(k));
  uint8_t* source = const_cast<uint8_t*>(sourceTable);
  std::memmove(list.Entry(position).Bytes(), StaffList(source).Entry(sourceIndex).Bytes(),
               StaffListEntry::kSize);
  std::memmove(SlotBytes(m_table, position), SlotBytes(source, sourceIndex), Layout::kSlotSize);
  std::memmove(VoiceBytes(m_table, position), VoiceBytes(source, sourceIndex), kVoiceBlock);
  // Set after the copy, which brought the source table's part number along.
  list.Entry(position).SetPartNumber(uint8_t(position));
  list.SetCount(count + 1);
  return count;
}

int CStaffTable::RemoveEntry(int i)
{
  if (!m_table)
    return -1;
  StaffList list(m_table);
  int count = list.Count();
  if (i < 0 || i >= count)
    return -1;
  uint8_t* at = list.Entry(i).Bytes();
  // For the last entry the size is 0, so nothing moves and only the count drops.
  std::memmove(at, at + StaffListEntry::kSize, size_t(count - 1 - i) * StaffListEntry::kSize);
  std::memmove(SlotBytes(m_table, i), SlotBytes(m_table, i + 1), size_t(count - 1 - i) * Layout::kSlotSize);
  list.SetCount(count - 1);
  return i;
}
