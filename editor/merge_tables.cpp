// Merging instrument, staff-type and staff tables into the score's: an
// incoming entry maps to an existing one that matches, else to one appended
// while the table has room, else it is reported.
#include <strings.h>
#include <algorithm>
#include <cstring>

#include "editor/new_score_settings.h"
#include "editor/score_session.h"
#include "editor/staff_table.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

namespace {

constexpr size_t kMaxOverflowInstruments = 256;
constexpr size_t kMaxOverflowStaffTypes = 8;

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

int CScoreSession::MergeInstruments(const uint8_t* sourceTable, int* map,
                                    std::vector<MergeOverflowItem>* overflow)
{
  if (!m_pScore || !sourceTable || !map)
    return 0;
  InstrumentTable source(const_cast<uint8_t*>(sourceTable));
  InstrumentTable own(ScoreView(m_pScore).Instruments());
  int missing = 0;
  for (int i = 0; i < source.Count(); ++i) {
    const std::string name = source.Name(i);
    int found = -1;
    for (int k = 0; k < own.Count() && found < 0; ++k)
      if (SameNameIgnoringCase(own.Name(k), name))
        found = k;
    if (found < 0 && own.Count() < kMaxInstruments) {
      found = own.Append();
      uint8_t* to = own.Entry(found);
      const uint8_t* from = source.Entry(i);
      WriteFixedText(to + InstrumentTable::kName, InstrumentTable::kNameSize, name);
      WriteFixedText(to + InstrumentTable::kShortName, InstrumentTable::kShortNameSize, source.ShortName(i));
      for (int field : {InstrumentTable::kProgram, InstrumentTable::kTranspose, InstrumentTable::kFlag})
        std::memcpy(to + field, from + field, 2);
      // The colour is four bytes (0x00BBGGRR): its blue is in the high word.
      std::memcpy(to + InstrumentTable::kColour, from + InstrumentTable::kColour, 4);
    }
    map[i] = found;
    if (found >= 0)
      continue;
    ++missing;
    if (overflow && overflow->size() < kMaxOverflowInstruments) {
      MergeOverflowItem item{i, name, source.ShortName(i), {}};
      const uint8_t* from = source.Entry(i);
      int k = 0;
      for (int field : {InstrumentTable::kProgram, InstrumentTable::kTranspose, InstrumentTable::kColour,
                        InstrumentTable::kFlag})
        item.values[k++] = kv::LoadI16LE(from, size_t(field));
      overflow->push_back(item);
    }
  }
  return missing;
}

int CScoreSession::MergeStaffTypes(const uint8_t* sourceTypes, int* map,
                                   std::vector<MergeOverflowItem>* overflow)
{
  if (!m_pScore || !sourceTypes || !map)
    return 0;
  StaffTypeTable source(const_cast<uint8_t*>(sourceTypes));
  StaffTypeTable own(ScoreView(m_pScore).StaffTypes());
  std::vector<int> waiting;
  for (int i = 0; i < source.Count(); ++i) {
    int found = own.Find(source.Lines(i), source.Height(i), -1);
    if (found < 0 && own.Count() < kMaxStaffTypes) {
      found = own.Append();
      own.SetEntry(found, source.Lines(i), source.Height(i), source.Third(i));
    }
    map[i] = found;
    if (found < 0)
      waiting.push_back(i);
  }
  int largest = 0;
  for (int k = 0; k < own.Count(); ++k) largest = std::max(largest, own.Height(k));
  int missing = 0;
  for (int i : waiting) {
    // The nearest height among the types of the same line count (the first
    // of equal ones), when it is near enough.
    int best = -1;
    for (int k = 0; k < own.Count(); ++k) {
      if (own.Lines(k) != source.Lines(i))
        continue;
      if (best < 0 ||
          std::abs(own.Height(k) - source.Height(i)) < std::abs(own.Height(best) - source.Height(i)))
        best = k;
    }
    if (best >= 0 && std::abs(own.Height(best) - source.Height(i)) * 4 < largest) {
      map[i] = best;
      continue;
    }
    map[i] = -1;
    ++missing;
    if (overflow && overflow->size() < kMaxOverflowStaffTypes)
      overflow->push_back(MergeOverflowItem{
          i, {}, {}, {int16_t(source.Lines(i)), int16_t(source.Height(i)), int16_t(source.Third(i)), 0}});
  }
  return missing;
}

int CScoreSession::MergePartStaves(StaffList list, int* map)
{
  uint8_t* table = GetStaffTable(0);
  if (!table || !list || !map || !m_pScore)
    return 0;
  CStaffTable staves(table, ScoreView(m_pScore).Instruments());
  StaffList own(table);
  // A part's list and the incoming one carry slots in the same layout.
  uint8_t* source = list.Bytes();
  bool matched[kMaxStaffListEntries] = {};
  for (int i = 0; i < list.Count(); ++i) {
    map[i] = -1;
    for (int k = 0; k < own.Count(); ++k) {
      if (matched[k] ||
          std::memcmp(own.Entry(k).Bytes() + StaffListEntry::kVoices,
                      list.Entry(i).Bytes() + StaffListEntry::kVoices, 4) != 0 ||
          ConstStaffSlotView(table, k).Name() != ConstStaffSlotView(source, i).Name() ||
          ConstStaffSlotView(table, k).ShortName() != ConstStaffSlotView(source, i).ShortName())
        continue;
      matched[k] = true;
      map[i] = k;
      break;
    }
  }
  int lastMatched = -1;
  for (int i = 0; i < list.Count(); ++i)
    if (map[i] >= 0)
      lastMatched = i;
  int placed = -1;  // the entry after which the next unmatched one goes
  for (int i = 0; i < list.Count(); ++i) {
    if (map[i] >= 0) {
      placed = map[i];
      continue;
    }
    if (own.Count() >= kMaxStaffListEntries) {
      map[i] = 0;
      continue;
    }
    // Past the last matched entry, new staves go after all the part's own.
    int at = i > lastMatched ? own.Count() : placed + 1;
    // Every system of the part makes room for the new part number first.
    PartView part(CursorBlock(m_pScore, 0, kLevelPart));
    kv::BlockTable& blocks = kv::BlockTable::Global();
    for (int g = 0; g < part.PageCount(); ++g) {
      PageView page(blocks.Data(part.Page(g)));
      for (int s = 0; page && s < page.SystemCount(); ++s) {
        SystemView system(blocks.Data(page.System(s)));
        if (system && StaffList(system.StaffList()).IsSet())
          StaffList(system.StaffList()).ShiftPartNumbers(at, true);
      }
    }
    staves.InsertEntryFrom(at, source, i);
    for (int k = i + 1; k < list.Count(); ++k)
      if (map[k] >= at)
        ++map[k];
    for (int k = 0; k < i; ++k)
      if (map[k] >= at)
        ++map[k];
    map[i] = at;
    placed = at;
  }
  return 1;
}

namespace {

// Rewrites each entry's staff type and four voice instruments through the
// maps of a merge; an index the merge did not map, or mapped to no place,
// becomes 0 so that no entry names a type or instrument the score lacks.
void RemapStaffListEntries(StaffList list, const int* typeMap, int typeCount, const int* instrumentMap,
                           int instrumentCount)
{
  for (int i = 0; i < list.Count(); ++i) {
    StaffListEntry e = list.Entry(i);
    for (int v = 0; v < 4; ++v) {
      const int number = e.VoiceInstrument(v);
      const int mapped = number < instrumentCount ? instrumentMap[number] : -1;
      e.SetVoiceInstrument(v, uint8_t(mapped < 0 ? 0 : mapped));
    }
    const int type = e.StaffType() < typeCount ? typeMap[e.StaffType()] : -1;
    e.SetStaffType(uint8_t(type < 0 ? 0 : type));
  }
}

}  // namespace

int CScoreSession::MergeSetupTables(NewScoreSettings& settings)
{
  if (!m_pScore)
    return 0;
  uint8_t defaults[InstrumentTable::kSize] = {};
  LoadDefaultInstrumentTable(defaults);
  int instrumentMap[kMaxInstruments];
  int typeMap[kMaxStaffTypes];
  uint8_t types[StaffTypeTable::kSize] = {};
  BuildSetupStaffTypes(settings, types);
  int missing = MergeInstruments(defaults, instrumentMap, nullptr) + MergeStaffTypes(types, typeMap, nullptr);
  RemapStaffListEntries(StaffList(settings.staffList.data()), typeMap, StaffTypeTable(types).Count(),
                        instrumentMap, InstrumentTable(defaults).Count());
  return missing == 0 ? 1 : 0;
}

int RemapStaffPartNumbers(CScoreSession& context, const uint8_t* staffTypes, const uint8_t* instruments,
                          StaffList list, int* typeMap, int* instrumentMap, int* slotMap)
{
  if (!context.m_pScore || !staffTypes || !instruments || !list || !typeMap || !instrumentMap || !slotMap)
    return 0;
  context.MergeStaffTypes(staffTypes, typeMap, nullptr);
  context.MergeInstruments(instruments, instrumentMap, nullptr);
  RemapStaffListEntries(list, typeMap, StaffTypeTable(const_cast<uint8_t*>(staffTypes)).Count(), instrumentMap,
                        InstrumentTable(const_cast<uint8_t*>(instruments)).Count());
  context.MergePartStaves(list, slotMap);
  return 1;
}
