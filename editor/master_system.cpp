/*
 * Carries a part's master staves and the current system's staff list from the score into a
 * dialog's working copy and back. LoadMasterSystem fills the state, the editing functions change
 * that copy alone, and WriteMasterSystem stores it. Staves are identified by their index in the
 * master, so adding or removing one must renumber the system list and shift the per-staff arrays
 * with it. The loaded array remembers which score staff each one came from. The view list is
 * derived from master and system and must be composed again after either changes. Loading and
 * writing depend on row 0's cursor.
 */
#include "editor/master_system.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "editor/score_session.h"
#include "editor/staff_bracketing.h"
#include "editor/staff_table.h"
#include "platform/core/block_table.h"
#include "score/cursors.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_records.h"
#include "score/score_tree.h"
#include "score/system_view.h"

namespace {

using namespace master_system;
using Layout = PartStaffTableLayout;
// Lies outside the staff slots, so a number already marked as removed fails the p < kStaffSlots
// tests and stays removed when a list is renumbered again.
constexpr uint8_t kRemoved = 255;
// Bytes of one staff's voice settings. The blocks lie one after another in the table, in master
// order, so they have to be moved by hand when a staff is added or removed.
constexpr int kVoiceBlock = kVoicesPerSlot * Layout::kVoiceSettingSize;
constexpr int kShortNameChars = 15;

// The cast to unsigned char matters: tolower is undefined for negative values, which letters above
// 127 would give where char is signed.
std::string Lower(std::string_view text)
{
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

std::string_view Trim(std::string_view text)
{
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The entry of list whose part number is part, or -1.
int FindPart(StaffList list, int part)
{
  // With duplicate part numbers the first entry wins.
  for (int i = 0; i < list.Count(); ++i)
    if (list.Entry(i).PartNumber() == part)
      return i;
  return -1;
}

// An entry is a handle on bytes inside its list, so passing it by value still writes to the list
// itself.
void CopyVoices(StaffListEntry to, const StaffListEntry& from)
{
  for (int v = 0; v < kVoicesPerSlot; ++v) to.SetVoiceInstrument(v, from.VoiceInstrument(v));
}

void CopySpacing(StaffListEntry to, const StaffListEntry& from)
{
  to.SetStaffType(from.StaffType());
  to.SetDistance(from.Distance());
}

// Every system of the part at row 0: fn(system view) with the page and
// system indexes.
template <typename Fn>
void ForEachSystem(ScoreBuffer* score, Fn fn)
{
  // Walks the part's blocks through the block table without moving the cursor, which must already
  // be in the part. Pages or systems without data are skipped, and a return inside fn ends the
  // work on that one system.
  PartView part(CursorBlock(score, 0, kLevelPart));
  kv::BlockTable& table = kv::BlockTable::Global();
  for (int g = 0; part && g < part.PageCount(); ++g) {
    PageView page(table.Data(part.Page(g)));
    for (int s = 0; page && s < page.SystemCount(); ++s)
      if (SystemView system(table.Data(page.System(s))); system)
        fn(system, g, s);
  }
}

bool SeekPlace(ScoreBuffer* score, int part, int page, int system)
{
  // The order is fixed: a page is sought within the current part and a system within the current
  // page. The first failure stops the search and leaves the cursor where the earlier steps put it.
  return SeekPart(score, 0, part) >= 0 && SeekPage(score, 0, page) >= 0 && SeekSystem(score, 0, system) >= 0;
}

// The staves of row 0's system stacked again from the top one down by the
// list's heights and distances, each as wide as the top one; the frame
// keeps its room below the last staff. Staff blocks shared with the undo
// steps are copied before they move.
void RestackSystemStaves(CScoreSession& context)
{
  ScoreBuffer* score = context.m_pScore;
  StaffList list(GetEffectiveStaffList(score, 0));
  SystemView system(CursorBlock(score, 0, kLevelSystem));
  // List entries and staff blocks are matched by position, so the shorter of the two sets the
  // limit.
  const int count = std::min(GetStaffCount(score, 0), int16_t(list.Count()));
  if (!system || count <= 0)
    return;
  const StaffTypeTable types(ScoreView(score).StaffTypes());
  Rect16 first, oldLast;
  int bottom = 0;
  for (int t = 0; t < count; ++t) {
    if (SeekStaff(score, 0, t) < 0)
      return;
    // Read before the staff is moved, so that oldLast ends up as the old place of the lowest
    // staff, which the frame's room is measured from.
    const Rect16 rect = ConstStaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
    oldLast = rect;
    if (t == 0) {
      first = rect;
      bottom = rect.bottom;
      continue;
    }
    // A staff type without a positive height leaves the staff as tall as it is now.
    const int height = types.Height(list.Entry(t).StaffType()) > 0 ? types.Height(list.Entry(t).StaffType())
                                                                     : rect.bottom - rect.top;
    // The distance belongs to the staff above. If that one ends at 140 with a distance of 60, this
    // one starts at 200, and with a height of 32 it ends at 232.
    const int top = bottom + list.Entry(t - 1).Distance();
    // Staves already in place are left alone, which also spares them the copy of a shared block.
    if (rect.top != top || rect.left != first.left || rect.right != first.right ||
        rect.bottom - rect.top != height) {
      OwnStaffBlock(score, 0);
      context.SetStaffOrigin(0, RECT{first.left, top, first.right, top + height});
    }
    bottom = top + height;
  }
  Rect16 frame = system.Frame();
  // With the frame at 500 and the old last staff ending at 480, 20 units are kept: a new last
  // bottom of 460 puts the frame at 480. A frame that ended above the last staff gets no extra
  // room.
  frame.bottom = int16_t(bottom + std::max(0, frame.bottom - oldLast.bottom));
  system.SetFrame(frame);
  CloseStaff(score, 0);
}

// The master staves of row 0's part that the dialog's system list does not
// show leave the part's table with their voice settings; every system of
// the part is renumbered (a staff no longer in the master gets kRemoved).
void PurgeUnusedMasterStaves(CScoreSession& context, const MasterSystemState& state)
{
  ScoreBuffer* score = context.m_pScore;
  uint8_t* table = context.GetStaffTable(0);
  if (!table)
    return;
  const int count = StaffList(table).Count();
  // Indexed by part number, which in the master equals the entry's index.
  std::array<bool, kStaffSlots> shown{};
  const StaffList dialogSystem(const_cast<uint8_t*>(state.systemList.data()));
  for (int i = 0; i < dialogSystem.Count(); ++i)
    if (const int part = dialogSystem.Entry(i).PartNumber(); part < kStaffSlots)
      shown[size_t(part)] = true;
  std::array<uint8_t, kStaffSlots> renumber;
  renumber.fill(kRemoved);
  int kept = 0;
  // With four staves of which 0, 2 and 3 are shown, the new numbers are 0, 1 and 2, and staff 1
  // stays kRemoved.
  for (int i = 0; i < count; ++i)
    if (shown[size_t(i)])
      renumber[size_t(i)] = uint8_t(kept++);
  // Nothing to do when all staves are shown. When none is, the table is left whole instead of
  // being emptied.
  if (kept == count || kept == 0)
    return;
  CStaffTable staves(table, ScoreView(score).Instruments());
  uint8_t* voices = table + Layout::kVoiceSettings;
  // From the last down, so that removing a staff does not shift the ones still to be looked at.
  for (int i = count - 1; i >= 0; --i) {
    if (shown[size_t(i)])
      continue;
    staves.RemoveEntry(i);
    // RemoveEntry is followed by closing the gap in the voice settings, so that block i belongs to
    // staff i again.
    std::memmove(voices + i * kVoiceBlock, voices + (i + 1) * kVoiceBlock, size_t(kStaffSlots - 1 - i) * kVoiceBlock);
  }
  StaffList master(table);
  for (int i = 0; i < master.Count(); ++i) master.Entry(i).SetPartNumber(uint8_t(i));
  ForEachSystem(score, [&](SystemView system, int, int) {
    StaffList own(system.StaffList());
    for (int i = 0; i < own.Count(); ++i) {
      const uint8_t p = own.Entry(i).PartNumber();
      own.Entry(i).SetPartNumber(p < kStaffSlots ? renumber[p] : kRemoved);
    }
  });
}

}  // namespace

// Builds the list of all master staves as the current system sees them: the system's entry where
// it shows the staff, the master's where it does not. With four master staves and a system showing
// 0 and 2, entries 1 and 3 come from the master. With equal counts the system list is taken whole.
void ComposeViewList(MasterSystemState& state)
{
  StaffList master = state.Master(), system = state.System(), view = state.View();
  if (system.Count() == master.Count()) {
    state.viewList = state.systemList;
    return;
  }
  std::memcpy(view.Bytes(), master.Bytes(), StaffList::kSize);
  for (int i = 0; i < system.Count(); ++i) {
    const int part = system.Entry(i).PartNumber();
    // A part number past the master would write outside the entries in use, so it is passed over.
    if (part < master.Count())
      std::memcpy(view.Entry(part).Bytes(), system.Entry(i).Bytes(), StaffListEntry::kSize);
  }
}

namespace {

// The master staves of every other score part, in score order around the
// current one.
void LoadOtherPartRows(ScoreBuffer* score, MasterSystemState& state)
{
  state.rowsBefore.clear();
  state.rowsAfter.clear();
  const ConstScoreView view(score);
  const StaffTypeTable types(ScoreView(score).StaffTypes());
  for (int p = 0; p < view.PartCount(); ++p) {
    if (p == state.part)
      continue;
    const uint8_t* partBytes = kv::BlockTable::Global().Data(view.Part(p));
    uint8_t* table = partBytes ? const_cast<uint8_t*>(ConstPartView(partBytes).StaffTable()) : nullptr;
    if (!table)
      continue;
    const CStaffTable names(table, ScoreView(score).Instruments());
    const StaffList master(table);
    std::vector<OtherPartRow>& rows = p < state.part ? state.rowsBefore : state.rowsAfter;
    for (int i = 0; i < master.Count(); ++i) {
      const StaffListEntry entry = master.Entry(i);
      OtherPartRow row;
      row.name = names.GetPartName(i);
      row.abbreviation = names.GetPartShortName(i);
      // A staff type outside the score's table gives a line spacing of 0 instead of a read past
      // its end.
      row.lineSpacing = entry.StaffType() < types.Count() ? types.Height(entry.StaffType()) : 0;
      row.staffSpacing = entry.Distance();
      row.hidden = entry.Flags() != 0;
      rows.push_back(std::move(row));
    }
  }
}

}  // namespace

// Fills the state from row 0's cursor, which must stand in a system or deeper. Returns 0 without a
// score, such a cursor or a staff table. With reloadMaster false, the master in the state is kept
// and just the groups whose flag is set are taken from the score again.
int LoadMasterSystem(CScoreSession& session, MasterSystemState& state, bool reloadMaster, bool reloadInstruments)
{
  ScoreBuffer* score = session.m_pScore;
  if (!score || GetCursorLevel(score, 0) < kLevelSystem)
    return 0;
  ScopedCurrentScore current(session.m_pEngine);
  state.part = std::max(0, int(GetPartIndex(score, 0)));
  state.page = std::max(0, int(GetPageIndex(score, 0)));
  state.system = std::max(0, int(GetSystemIndex(score, 0)));
  uint8_t* table = session.GetStaffTable(0);
  if (!table)
    return 0;
  if (reloadMaster) {
    std::memcpy(state.master.data(), table, Layout::kSize);
  } else {
    StaffList source(table);
    // Staves are paired by index, so just the ones both tables have are refreshed.
    for (int i = 0; i < std::min(source.Count(), state.MasterCount()); ++i) {
      if (state.partNames)
        std::memcpy(state.master.data() + Layout::kSlots + i * Layout::kSlotSize,
                    table + Layout::kSlots + i * Layout::kSlotSize, Layout::kSlotSize);
      if (state.voices)
        CopyVoices(state.Master().Entry(i), source.Entry(i));
      if (state.spacing)
        CopySpacing(state.Master().Entry(i), source.Entry(i));
    }
  }
  const ConstScoreView view(score);
  if (reloadInstruments)
    std::memcpy(state.instruments.data(), ScoreView(score).Instruments(), InstrumentTable::kSize);
  std::memcpy(state.staffTypes.data(), ScoreView(score).StaffTypes(), StaffTypeTable::kSize);
  // Cleared first, so the list is empty rather than left from an earlier load when the system has
  // no effective list.
  state.systemList.fill(0);
  if (const uint8_t* list = GetEffectiveStaffList(score, 0))
    std::memcpy(state.systemList.data(), list, StaffList::kSize);
  // Entries that name no master staff (a corrupt file) are dropped here.
  StaffList system = state.System();
  // Must come before the inSystem loop below, which uses the part number as an array index without
  // a test. It runs backwards because removal moves the later entries up.
  for (int i = system.Count() - 1; i >= 0; --i)
    if (system.Entry(i).PartNumber() >= state.MasterCount())
      system.RemoveEntry(i);
  ComposeViewList(state);
  // The score-wide number of the current system.
  state.systemNumber = 0;
  // Counts from zero over the whole score. With 5 and 3 systems in two earlier parts, 4 on the
  // part's first page, and the cursor in the third system of its second page, the number is 5 + 3
  // + 4 + 2 = 14.
  for (int p = 0; p < state.part; ++p)
    if (const uint8_t* partBytes = kv::BlockTable::Global().Data(view.Part(p)))
      for (int g = 0; g < ConstPartView(partBytes).PageCount(); ++g)
        if (const uint8_t* page = kv::BlockTable::Global().Data(ConstPartView(partBytes).Page(g)))
          state.systemNumber += ConstPageView(page).SystemCount();
  const ConstPartView part(CursorBlock(score, 0, kLevelPart));
  for (int g = 0; g < state.page; ++g)
    if (const uint8_t* page = kv::BlockTable::Global().Data(part.Page(g)))
      state.systemNumber += ConstPageView(page).SystemCount();
  state.systemNumber += state.system;
  state.inSystem.fill(0);
  state.used.fill(0);
  state.loaded.fill(kNotLoaded);
  for (int i = 0; i < state.MasterCount(); ++i) {
    // Needs the finished system number, which tells the search which system to leave out. Staves
    // of the current system are marked as used in the next loop.
    state.used[size_t(i)] = session.IsPartUsedInOtherSystems(i, state.systemNumber);
    // At load each staff is its own origin. Later edits shift this array with the staves, and
    // WriteMasterSystem reads the renumbering from it.
    state.loaded[size_t(i)] = i;
  }
  for (int i = 0; i < system.Count(); ++i) {
    const int p = system.Entry(i).PartNumber();
    state.inSystem[size_t(p)] = state.used[size_t(p)] = 1;
  }
  for (auto& voices : state.keepVoice) voices.fill(1);
  state.modified = state.removal = false;
  std::memset(state.partVoiceUse, 0, sizeof state.partVoiceUse);
  std::memset(state.systemVoiceUse, 0, sizeof state.systemVoiceUse);
  GetPartVoicesInUse(score, 0, state.part, state.partVoiceUse);
  GetSystemVoicesInUse(score, 0, state.part, state.page, state.system, state.systemVoiceUse);
  LoadOtherPartRows(score, state);
  return 1;
}

// Shows or hides one master staff in the dialog's system. Asking for the state it already has
// changes no entry and still returns 1; a part outside the master returns 0.
int SetStaffInSystem(MasterSystemState& state, int part, bool shown)
{
  if (part < 0 || part >= state.MasterCount())
    return 0;
  StaffList system = state.System();
  const int at = FindPart(system, part);
  if (shown && at < 0) {
    // Keeps the system list in master order: with parts 0, 2 and 3 shown, part 1 goes in at
    // position 1.
    int position = 0;
    while (position < system.Count() && system.Entry(position).PartNumber() < part) ++position;
    if (system.InsertCopy(position, part, state.Master()) < 0)
      return 0;
    system.Entry(position).SetPartNumber(uint8_t(part));
    // Marks the list as the system's own; an unset list stands for the part's default.
    if (!system.IsSet())
      system.SetSetWord(1);
    state.inSystem[size_t(part)] = state.used[size_t(part)] = 1;
  } else if (!shown && at >= 0) {
    system.RemoveEntry(at);
    state.inSystem[size_t(part)] = 0;
    // A staff that came from the score still counts as used after it is hidden here, so
    // RemoveUnusedMasterStaff refuses it. One added in the dialog becomes unused and can be
    // removed.
    state.used[size_t(part)] = state.loaded[size_t(part)] != kNotLoaded;
    state.removal = true;
  }
  ComposeViewList(state);
  return 1;
}

// Adds a master staff, moves whatever is indexed by staff number up by one from there, and shows
// the new staff in the system. Returns its index, or -1 when the slots are full or the table
// refuses. A position out of range is clamped to the nearest end.
int InsertMasterStaff(MasterSystemState& state, int position)
{
  const int count = state.MasterCount();
  if (count >= kStaffSlots)
    return -1;
  position = std::clamp(position, 0, count);
  CStaffTable table(state.master.data(), state.instruments.data());
  const int at = table.InsertEntry(position, position, position < count ? 1 : -1, 0);
  if (at < 0)
    return -1;
  StaffList master = state.Master();
  for (int i = 0; i < master.Count(); ++i) master.Entry(i).SetPartNumber(uint8_t(i));
  // Voice settings move with their staves; the new staff copies its
  // neighbour's.
  uint8_t* voices = state.master.data() + Layout::kVoiceSettings;
  // Moves the blocks from at to the old last one. There is room, since count was below
  // kStaffSlots.
  std::memmove(voices + (at + 1) * kVoiceBlock, voices + at * kVoiceBlock, size_t(count - at) * kVoiceBlock);
  // The staff above is the model. At the top there is none, so the old first staff is used, whose
  // block has just moved to at + 1.
  if (at > 0 || count > 0)
    std::memcpy(voices + at * kVoiceBlock, voices + (at > 0 ? at - 1 : at + 1) * kVoiceBlock, kVoiceBlock);
  // Has to happen before SetStaffInSystem below, which would otherwise take the old staff with
  // this number for the new one and insert nothing.
  state.System().ShiftPartNumbers(at, true);
  auto shift = [at](auto& array, auto fill) {
    // Moves backwards because the ranges overlap; the last slot's value drops out.
    std::move_backward(array.begin() + at, array.end() - 1, array.end());
    array[size_t(at)] = fill;
  };
  shift(state.inSystem, 0);
  shift(state.used, 0);
  // Without an origin the new staff takes no part in the old-to-new numbering when the state is
  // written.
  shift(state.loaded, kNotLoaded);
  shift(state.keepVoice, std::array<int, kVoicesPerSlot>{1, 1, 1, 1});
  std::memmove(state.partVoiceUse[at + 1], state.partVoiceUse[at], size_t(kStaffSlots - 1 - at) * kVoicesPerSlot);
  std::memmove(state.systemVoiceUse[at + 1], state.systemVoiceUse[at], size_t(kStaffSlots - 1 - at) * kVoicesPerSlot);
  std::memset(state.partVoiceUse[at], 0, kVoicesPerSlot);
  std::memset(state.systemVoiceUse[at], 0, kVoicesPerSlot);
  state.voices = state.visibility = state.modified = true;
  SetStaffInSystem(state, at, true);
  return at;
}

// The reverse of InsertMasterStaff. Refuses a staff that is still used and the last remaining one,
// so the master does not become empty through this call.
int RemoveUnusedMasterStaff(MasterSystemState& state, int part)
{
  const int count = state.MasterCount();
  if (part < 0 || part >= count || count <= 1 || state.used[size_t(part)])
    return 0;
  CStaffTable table(state.master.data(), state.instruments.data());
  if (table.RemoveEntry(part) < 0)
    return 0;
  StaffList master = state.Master();
  for (int i = 0; i < master.Count(); ++i) master.Entry(i).SetPartNumber(uint8_t(i));
  uint8_t* voices = state.master.data() + Layout::kVoiceSettings;
  // For the last slot the length is zero, so nothing past the table is read.
  std::memmove(voices + part * kVoiceBlock, voices + (part + 1) * kVoiceBlock,
               size_t(kStaffSlots - 1 - part) * kVoiceBlock);
  StaffList system = state.System();
  // The entry has to go before the numbers are shifted, or the next staff would end up sharing its
  // number.
  if (const int at = FindPart(system, part); at >= 0)
    system.RemoveEntry(at);
  system.ShiftPartNumbers(part, false);
  auto close = [part](auto& array, auto fill) {
    std::move(array.begin() + part + 1, array.end(), array.begin() + part);
    array.back() = fill;
  };
  close(state.inSystem, 0);
  close(state.used, 0);
  close(state.loaded, kNotLoaded);
  close(state.keepVoice, std::array<int, kVoicesPerSlot>{1, 1, 1, 1});
  std::memmove(state.partVoiceUse[part], state.partVoiceUse[part + 1], size_t(kStaffSlots - 1 - part) * kVoicesPerSlot);
  std::memmove(state.systemVoiceUse[part], state.systemVoiceUse[part + 1],
               size_t(kStaffSlots - 1 - part) * kVoicesPerSlot);
  std::memset(state.partVoiceUse[kStaffSlots - 1], 0, kVoicesPerSlot);
  std::memset(state.systemVoiceUse[kStaffSlots - 1], 0, kVoicesPerSlot);
  state.removal = state.modified = true;
  ComposeViewList(state);
  return 1;
}

// Offers the names of the master staves first, then the instruments.
std::vector<std::string> PartNameChoices(MasterSystemState& state)
{
  std::vector<std::string> choices;
  CStaffTable table(state.master.data(), state.instruments.data());
  StaffList master = state.Master();
  const auto sameVoices = [&master](int a, int b) {
    for (int v = 0; v < kVoicesPerSlot; ++v)
      if (master.Entry(a).VoiceInstrument(v) != master.Entry(b).VoiceInstrument(v))
        return false;
    return true;
  };
  for (int i = 0; i < master.Count(); ++i) {
    const std::string name = table.GetPartName(i);
    bool first = true;
    // A staff is left out just when an earlier one has the same name, ignoring case, and the same
    // four voice instruments. Two staves named Flute with different instruments are both listed.
    for (int k = 0; k < i && first; ++k)
      first = !(Lower(table.GetPartName(k)) == Lower(name) && sameVoices(k, i));
    if (first)
      choices.push_back(name);
  }
  const InstrumentTable instruments(state.instruments.data());
  for (int i = 0; i < instruments.Count(); ++i) choices.push_back(std::string(instruments.Name(i)));
  return choices;
}

// Gives a staff the typed name and what goes with it. The text is tried, ignoring case, first
// against the staves and then against the instruments; other text becomes a plain name with
// unchanged voices.
int CommitPartName(MasterSystemState& state, int part, std::string_view text)
{
  if (part < 0 || part >= state.MasterCount())
    return 0;
  text = Trim(text);
  // Sixteen letters or more are cut to 14 and a full stop, which fills the 15 allowed:
  // "Violoncello Solo" becomes "Violoncello So.". The full name is not shortened here.
  std::string shortName = text.size() > kShortNameChars ? std::string(text.substr(0, 14)) + "." : std::string(text);
  CStaffTable table(state.master.data(), state.instruments.data());
  StaffList master = state.Master();
  const std::string wanted = Lower(text);
  int other = -1;
  for (int i = 0; i < master.Count() && other < 0; ++i)
    if (Lower(table.GetPartName(i)) == wanted)
      other = i;
  const InstrumentTable instruments(state.instruments.data());
  int instrument = -1;
  for (int i = 0; i < instruments.Count() && instrument < 0; ++i)
    if (Lower(instruments.Name(i)) == wanted)
      instrument = i;
  // The staff's own name was typed again, so nothing is written and no flag is set.
  if (other == part)
    return 1;
  if (other >= 0) {
    // Another staff's name: its names, voices and programs.
    table.SetPartNames(part, table.GetPartName(other).c_str(), table.GetPartShortName(other).c_str());
    CopyVoices(master.Entry(part), master.Entry(other));
    CopySlotProgram(other, part, state.master.data());
  } else if (instrument >= 0) {
    table.SetInstrument(part, instrument);
    for (int v = 0; v < kVoicesPerSlot; ++v) {
      master.Entry(part).SetVoiceInstrument(v, uint8_t(instrument));
      UseInstrumentDefaults(part, v, state.master.data());
    }
  } else {
    table.SetPartNames(part, std::string(text).c_str(), shortName.c_str());
  }
  // The system and view lists hold their own copies of the voice instruments, so the new ones are
  // carried over to both where they show the staff.
  for (StaffList list : {state.System(), state.View()})
    if (const int at = FindPart(list, part); at >= 0)
      CopyVoices(list.Entry(at), master.Entry(part));
  state.partNames = state.voices = state.modified = true;
  return 1;
}

int SetMasterVoiceProgram(MasterSystemState& state, int part, int voice, int program)
{
  if (part < 0 || part >= state.MasterCount() || voice < 0 || voice >= kVoicesPerSlot)
    return 0;
  // Compared with the program in effect, so choosing the one already heard stores no setting and
  // does not mark the state as modified.
  if (GetEffectiveProgram(part, voice, state.instruments.data(), state.master.data()) == program)
    return 1;
  if (!SetSlotVoiceProgram(part, voice, program, state.master.data()))
    return 0;
  state.voices = state.modified = true;
  return 1;
}

// Drops the master staves whose keep entry is zero, from the system list as well, and returns how
// many are left. The keep array uses the numbering at entry.
int KeepMasterStaves(MasterSystemState& state, const std::array<int, kStaffSlots>& keep)
{
  CStaffTable table(state.master.data(), state.instruments.data());
  uint8_t* voices = state.master.data() + Layout::kVoiceSettings;
  // Working from the last staff down keeps the indexes of keep valid, since a removal shifts just
  // the staves already dealt with.
  for (int i = state.MasterCount() - 1; i >= 0; --i) {
    if (keep[size_t(i)])
      continue;
    if (const int at = FindPart(state.System(), i); at >= 0)
      state.System().RemoveEntry(at);
    table.RemoveEntry(i);
    std::memmove(voices + i * kVoiceBlock, voices + (i + 1) * kVoiceBlock, size_t(kStaffSlots - 1 - i) * kVoiceBlock);
    std::move(state.loaded.begin() + i + 1, state.loaded.end(), state.loaded.begin() + i);
    std::move(state.keepVoice.begin() + i + 1, state.keepVoice.end(), state.keepVoice.begin() + i);
    std::move(state.inSystem.begin() + i + 1, state.inSystem.end(), state.inSystem.begin() + i);
    state.loaded.back() = kNotLoaded;
    state.inSystem.back() = 0;
    // The system's later staves move down one number.
    StaffList system = state.System();
    // Removing staff 1 turns the system's 2 and 3 into 1 and 2. Staff 1's own entry is gone by
    // now, so no two entries share a number.
    for (int k = 0; k < system.Count(); ++k)
      if (system.Entry(k).PartNumber() > i)
        system.Entry(k).SetPartNumber(uint8_t(system.Entry(k).PartNumber() - 1));
  }
  StaffList master = state.Master();
  for (int i = 0; i < master.Count(); ++i) master.Entry(i).SetPartNumber(uint8_t(i));
  ComposeViewList(state);
  return master.Count();
}

// Settles which copy of the voices and spacing counts when the view and the master differ, before
// anything is stored. The voices and spacing flags limit what is copied.
void SyncVoicesAndSpacing(MasterSystemState& state)
{
  StaffList master = state.Master();
  // The view has an entry for each master staff in master order, so the two are matched by index
  // here. The system list below is matched by part number instead.
  if ((state.applyTo == kApplyAll || state.applyTo == kApplySuperSystem) && state.controlling == kActive) {
    StaffList view = state.View();
    for (int i = 0; i < std::min(master.Count(), view.Count()); ++i) {
      if (state.voices)
        CopyVoices(master.Entry(i), view.Entry(i));
      if (state.spacing)
        CopySpacing(master.Entry(i), view.Entry(i));
    }
  }
  if (state.controlling == kSuper) {
    StaffList system = state.System();
    for (int i = 0; i < system.Count(); ++i) {
      const int part = system.Entry(i).PartNumber();
      if (part >= master.Count())
        continue;
      if (state.voices)
        CopyVoices(system.Entry(i), master.Entry(part));
      if (state.spacing)
        CopySpacing(system.Entry(i), master.Entry(part));
    }
    ComposeViewList(state);
  }
}

// Stores the state in the score. The master goes in first, with all systems of the part brought to
// its numbering, and then the systems in scope take the dialog's staves, voices and spacing.
// Returns 0 when the place or the table is not found, or when no system in scope was reached.
int WriteMasterSystem(CScoreSession& context, const MasterSystemState& constState)
{
  // Works on a copy, because the sync below changes the lists and the caller's state must stay as
  // it is.
  MasterSystemState state = constState;
  SyncVoicesAndSpacing(state);
  ScoreBuffer* score = context.m_pScore;
  if (!score)
    return 0;
  ScopedCurrentScore current(context.m_pEngine);
  if (!SeekPlace(score, state.part, state.page, state.system))
    return 0;
  ScoreView view(score);
  std::memcpy(view.StaffTypes(), state.staffTypes.data(), StaffTypeTable::kSize);
  std::memcpy(view.Instruments(), state.instruments.data(), InstrumentTable::kSize);

  // Old part number -> new; staves the dialog removed map to kRemoved.
  std::array<uint8_t, kStaffSlots> renumber;
  renumber.fill(kRemoved);
  // Staves without an origin are left out. If 0, 1 and 2 were loaded and 1 was removed, loaded
  // starts with 0, 2, so old 0 maps to 0, old 2 to 1, and old 1 stays kRemoved.
  for (int i = 0; i < state.MasterCount(); ++i)
    if (const int o = state.loaded[size_t(i)]; o >= 0 && o < kStaffSlots)
      renumber[size_t(o)] = uint8_t(i);

  uint8_t* table = context.GetStaffTable(0);
  if (!table)
    return 0;
  std::array<uint8_t, Layout::kSize> kept;
  // The old table is needed after the overwrite below: for the default lists, and for the fields
  // whose flags are not set.
  std::memcpy(kept.data(), table, Layout::kSize);
  // Systems showing the part's default list get their own copy first: the
  // default is about to change under them.
  ForEachSystem(score, [&](SystemView system, int, int) {
    StaffList own(system.StaffList());
    if (!own.IsSet()) {
      std::memcpy(own.Bytes(), kept.data(), StaffList::kSize);
      own.SetSetWord(1);
    }
  });
  // A staff that left the master goes from every system with its staff
  // block, in the old numbering (ascending, as the merge needs), so that no
  // entry is left naming a staff past the master.
  std::vector<std::pair<int, int>> orphaned;
  ForEachSystem(score, [&](SystemView system, int g, int s) {
    StaffList own(system.StaffList());
    for (int i = 0; i < own.Count(); ++i) {
      const uint8_t p = own.Entry(i).PartNumber();
      if (p >= kStaffSlots || renumber[p] == kRemoved) {
        // Just the place is noted here. ApplyStaffList changes the system's blocks, so it runs
        // after the walk is over.
        orphaned.emplace_back(g, s);
        return;
      }
    }
  });
  for (const auto& place : orphaned) {
    if (!SeekPlace(score, state.part, place.first, place.second))
      continue;
    std::array<uint8_t, StaffList::kSize> wanted;
    std::memcpy(wanted.data(), GetEffectiveStaffList(score, 0), StaffList::kSize);
    StaffList list(wanted.data());
    // Backwards, since removing an entry moves the later ones up.
    for (int i = list.Count() - 1; i >= 0; --i)
      if (const uint8_t p = list.Entry(i).PartNumber(); p >= kStaffSlots || renumber[p] == kRemoved)
        list.RemoveEntry(i);
    ApplyStaffList(context.m_pEngine, score, 0, wanted.data());
  }
  // From here the master has the new numbering while the systems still have the old one, until the
  // loop further down renumbers them. A use of part numbers between the two would mix them.
  std::memcpy(table, state.master.data(), Layout::kSize);
  StaffList keptList(kept.data()), master(table);
  for (int k = 0; k < keptList.Count(); ++k) {
    const int c = renumber[size_t(k)];
    if (c == kRemoved || c >= master.Count())
      continue;
    // The whole table was replaced, so what the user did not mark as changed is put back from the
    // old one, moved from old slot k to its new slot c. New staves have no old slot and keep the
    // dialog's values.
    if (!state.partNames)
      std::memcpy(table + Layout::kSlots + c * Layout::kSlotSize, kept.data() + Layout::kSlots + k * Layout::kSlotSize,
                  Layout::kSlotSize);
    if (!state.voices) {
      CopyVoices(master.Entry(c), keptList.Entry(k));
      std::memcpy(table + Layout::kVoiceSettings + c * kVoiceBlock,
                  kept.data() + Layout::kVoiceSettings + k * kVoiceBlock, kVoiceBlock);
    }
    // The master's spacing changes only when it is the scope's (Super
    // System or All); a system's spacing edit leaves it.
    if (!state.spacing || (state.applyTo != kApplyAll && state.applyTo != kApplySuperSystem))
      CopySpacing(master.Entry(c), keptList.Entry(k));
  }
  // Part numbers of every system in the new numbering.
  ForEachSystem(score, [&](SystemView system, int, int) {
    StaffList own(system.StaffList());
    for (int i = 0; i < own.Count(); ++i) {
      const uint8_t p = own.Entry(i).PartNumber();
      own.Entry(i).SetPartNumber(p < kStaffSlots ? renumber[p] : kRemoved);
    }
  });

  // With the super system as the scope, or none of the three groups changed, the master was all
  // there was to store. The systems keep their own lists, now renumbered.
  if (state.applyTo == kApplySuperSystem || !(state.visibility || state.voices || state.spacing))
    return SeekPlace(score, state.part, state.page, state.system) ? 1 : 0;

  // The systems of the scope take the dialog's staves, voices and spacing.
  StaffList dialogSystem = state.System();
  StaffList source = state.Source();
  int systemsDone = 0;
  PartView part(CursorBlock(score, 0, kLevelPart));
  // Read once before the loop, because the edits inside it may replace the part's block.
  const int pages = part.PageCount();
  for (int g = 0; g < pages; ++g) {
    if (!SeekPlace(score, state.part, g, 0))
      continue;
    const int systems = GetSystemCount(score, 0);
    for (int s = 0; s < systems; ++s) {
      // Places are compared by page and then by system. With the dialog on page 2, system 1,
      // system 3 of page 1 comes before it and system 0 of page 3 does not.
      const bool before = g < state.page || (g == state.page && s < state.system);
      const bool current = g == state.page && s == state.system;
      if ((state.applyTo == kApplySystem && !current) || (state.applyTo == kApplySystemPlus && before))
        continue;
      if (!SeekPlace(score, state.part, g, s))
        continue;
      StaffList own(GetStaffList(score, 0));
      if (state.visibility) {
        std::array<uint8_t, StaffList::kSize> wanted;
        std::memcpy(wanted.data(), state.systemList.data(), StaffList::kSize);
        StaffList list(wanted.data());
        // The list must count as set, so at least 1 is written, but a larger word the system
        // already had is kept. Its left indent is kept as well.
        list.SetSetWord(std::max<uint16_t>(1, own.SetWord()));
        list.SetLeftIndent(own.LeftIndent());
        for (int i = 0; i < list.Count(); ++i) {
          const int at = FindPart(own, list.Entry(i).PartNumber());
          if (at < 0)
            continue;
          // A staff that the system already showed keeps its own voices and spacing unless those
          // are being applied too. A staff new to this system takes both from the dialog.
          if (!state.voices)
            CopyVoices(list.Entry(i), own.Entry(at));
          if (!state.spacing)
            CopySpacing(list.Entry(i), own.Entry(at));
        }
        ApplyStaffList(context.m_pEngine, score, 0, wanted.data());
        RestackSystemStaves(context);
      } else {
        for (int i = 0; i < own.Count(); ++i) {
          const int part = own.Entry(i).PartNumber();
          const int inDialog = FindPart(dialogSystem, part);
          // A staff that the dialog's system does not show takes its values from the source list.
          // The index is capped because a part number of 255 would lie far outside the entries.
          const StaffListEntry from =
              inDialog >= 0 ? dialogSystem.Entry(inDialog) : source.Entry(std::min(part, kStaffSlots - 1));
          if (state.voices)
            CopyVoices(own.Entry(i), from);
          if (state.spacing)
            CopySpacing(own.Entry(i), from);
        }
        // Voices do not affect the layout, so the staves are stacked again just for a change in
        // spacing.
        if (state.spacing)
          RestackSystemStaves(context);
      }
      ++systemsDone;
    }
  }
  // "All" with Visibility: the master keeps only the staves the systems
  // now show.
  if (state.visibility && state.applyTo == kApplyAll && SeekPlace(score, state.part, state.page, state.system))
    PurgeUnusedMasterStaves(context, state);
  if (state.visibility || state.spacing)
    RealignBarlinesInScope(score, state.applyTo == kApplySystem ? kLevelSystem : kLevelPart);
  // Groups that lost a staff are closed again, in the part's list and in
  // every system.
  if (SeekPlace(score, state.part, state.page, state.system)) {
    if (uint8_t* partTable = context.GetStaffTable(0))
      bracketing::RepairStaffBracketFlags(StaffList(partTable));
    bracketing::ApplyBracketFlagsToScore(context, 0);
  }
  // The bracket pass may move the cursor too, so the caller gets it back at the dialog's system.
  SeekPlace(score, state.part, state.page, state.system);
  return systemsDone > 0 ? 1 : 0;
}
