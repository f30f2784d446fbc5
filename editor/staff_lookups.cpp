// Part and staff lookups of the engine context object.
#include "editor/score_session.h"

#include <cstring>

#include "score/cursors.h"
#include "score/instruments.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

// Looks the table up in the block of the part the row stands in. The pointer is for writing too,
// as SetPartStaffList does. Null without a score or a part.
uint8_t* CScoreSession::GetStaffTable(int row)
{
  uint8_t* part = m_pScore ? CursorBlock(m_pScore, row, kLevelPart) : nullptr;
  return part ? PartView(part).StaffTable() : nullptr;
}

int CScoreSession::SetPartStaffList(const uint8_t* list, int row)
{
  uint8_t* table = GetStaffTable(row);
  if (!table || !list)
    return 0;
  // memmove allows list to be the part's own table or to overlap it.
  std::memmove(table, list, StaffList::kSize);
  StaffList copied(table);
  uint8_t* instruments = ScoreView(m_pScore).Instruments();
  // After the copy, each staff's instrument is set from the one its voice 0 names.
  for (int i = 0; i < copied.Count(); ++i)
    SetSlotInstrumentIndex(table, instruments, i, copied.Entry(i).VoiceInstrument(0));
  return 1;
}

// Gives a place in the list in force at the row; -1 stands both for no list and for a list without
// the part.
int CScoreSession::FindStaffOfPart(int row, int part)
{
  StaffList list(m_pScore ? GetEffectiveStaffList(m_pScore, row) : nullptr);
  if (!list)
    return -1;
  for (int i = 0; i < list.Count(); ++i)
    if (list.Entry(i).PartNumber() == part)
      return i;
  return -1;
}

int CScoreSession::CountSystemsOfPart(int row)
{
  // Read from the blocks: the row does not move.
  ConstPartView part(m_pScore ? CursorBlock(m_pScore, row, kLevelPart) : nullptr);
  if (!part)
    return 0;
  int count = 0;
  for (int g = 0; g < part.PageCount(); ++g) {
    ConstPageView page(kv::BlockTable::Global().Data(part.Page(g)));
    if (page)
      count += page.SystemCount();
  }
  return count;
}

int CScoreSession::IsPartUsedInOtherSystems(int part, int skip)
{
  PartView partView(m_pScore ? CursorBlock(m_pScore, 0, kLevelPart) : nullptr);
  if (!partView)
    return 0;
  kv::BlockTable& table = kv::BlockTable::Global();
  int number = 0;
  for (int g = 0; g < partView.PageCount(); ++g) {
    PageView page(table.Data(partView.Page(g)));
    // number counts on across pages and past skipped systems, so skip is an index over the whole
    // part: after a first page of 3 systems the next page begins at 3.
    for (int s = 0; page && s < page.SystemCount(); ++s, ++number) {
      SystemView system(table.Data(page.System(s)));
      if (number == skip || !system)
        continue;
      StaffList own(system.StaffList());
      // A system without a list of its own is judged by the part's default list.
      StaffList list = own.IsSet() ? own : StaffList(partView.DefaultStaffList());
      for (int i = 0; i < list.Count(); ++i)
        if (list.Entry(i).PartNumber() == part)
          return 1;
    }
  }
  return 0;
}
