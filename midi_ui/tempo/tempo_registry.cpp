/*
 * Keeps a process-wide collection of tempo lists and routes score-level calls to the one whose
 * owner holds the given score. Lookups go through GetScoreTempoBuffer, which treats a disabled
 * list like a missing one, so the functions then answer 0 or null. The service class below
 * forwards to these free functions and turns the results into the entries its callers expect. A
 * list has to be registered before it can be found and unregistered before it is destroyed,
 * because only plain pointers are held.
 */
#include "midi_ui/tempo/tempo_registry.h"

#include <algorithm>
#include <vector>

#include "editor/score_session.h"
#include "midi_ui/tempo/tempo_buffer.h"
#include "score/cursors.h"
#include "score/structure_tables.h"

namespace {

std::vector<CGrCtTempoBuffer*>& LiveLists()
{
  static std::vector<CGrCtTempoBuffer*> lists;
  return lists;
}

// The list of the score's engine context, enabled or not.
CGrCtTempoBuffer* FindList(ScoreBuffer* score)
{
  if (!score)
    return nullptr;
  // Lists without an owner are passed over; the first match wins.
  for (CGrCtTempoBuffer* list : LiveLists())
    if (list->Owner() && list->Owner()->m_pScore == score)
      return list;
  return nullptr;
}

}  // namespace

void RegisterTempoBuffer(CGrCtTempoBuffer* list)
{
  LiveLists().push_back(list);
}

void UnregisterTempoBuffer(CGrCtTempoBuffer* list)
{
  std::erase(LiveLists(), list);
}

CGrCtTempoBuffer* GetScoreTempoBuffer(ScoreBuffer* score)
{
  CGrCtTempoBuffer* list = FindList(score);
  return list && list->m_bEnabled ? list : nullptr;
}

int HasTempoBuffer(ScoreBuffer* score)
{
  return GetScoreTempoBuffer(score) ? 1 : 0;
}

int GetTempoAt(ScoreBuffer* score, int part, int first, int end, int* index, uint32_t* offset, int* tempo,
               TempoRangeState* state)
{
  // The caller keeps index, offset and state between calls and repeats them until 0 comes back.
  CGrCtTempoBuffer* list = GetScoreTempoBuffer(score);
  return list ? list->NextTempoInRange(part, first, end, index, offset, tempo, state) : 0;
}

int UpdateTempoFromStave(ScoreBuffer* score, const uint8_t* staff, int part, int row, int first, int end,
                         int sign)
{
  CGrCtTempoBuffer* list = GetScoreTempoBuffer(score);
  if (!list)
    return 0;
  list->UpdateFromStave(staff, part, row, first, end, sign);
  return 1;
}

int RebuildTempoAt(ScoreBuffer* score, int partIndex, int phase)
{
  CGrCtTempoBuffer* list = GetScoreTempoBuffer(score);
  if (!list)
    return 0;
  // Meant to be called twice: with a nonzero phase while the old measure numbers stand, then with
  // phase 0 once the new ones are in the score.
  list->RenumberMeasures(partIndex, phase);
  return 1;
}

int ReloadTempoBuffer(ScoreBuffer* score)
{
  CGrCtTempoBuffer* list = GetScoreTempoBuffer(score);
  if (!list)
    return 0;
  list->ClearEntries();
  list->AttachScore(list->Owner(), 0);
  return 1;
}

int ScoreTempoListService::HasTempoBuffer(ScoreBuffer* score)
{
  // The leading :: picks the free function; without it the member would call itself forever.
  return ::HasTempoBuffer(score);
}

void ScoreTempoListService::RebuildTempoAt(ScoreBuffer* score, int partIndex, int phase)
{
  ::RebuildTempoAt(score, partIndex, phase);
}

std::vector<TempoListService::TempoEntry> ScoreTempoListService::UpdateTempoFromStave(ScoreBuffer* score, int row,
                                                                                     int firstMeasure,
                                                                                     int lastMeasure)
{
  std::vector<TempoEntry> entries;
  CGrCtTempoBuffer* list = GetScoreTempoBuffer(score);
  const uint8_t* staff = list ? CursorBlock(score, row, kLevelStaff) : nullptr;
  if (!staff)
    return entries;
  // Derived entries carry the part number of the staff-list entry that made
  // them; the staff asks for its own.
  const StaffList staves(GetEffectiveStaffList(score, row));
  const int index = GetStaffIndex(score, row);
  // Part 0 stands in when the row has no entry in the staff list, matching ScanStave's fallback.
  const int part = staves && index >= 0 && index < staves.Count() ? staves.Entry(index).PartNumber() : 0;
  ::UpdateTempoFromStave(score, staff, part, row, firstMeasure, lastMeasure, 0);
  // Offsets are in the ticks of the staff's measure lengths.
  constexpr int32_t kTenths = 10;
  TempoRangeState state;
  state.initial = firstMeasure == 1;
  int at = -1;
  uint32_t offset = 0;
  int tempo = 0;
  // Only the first answer can carry the start mark, and only from measure 1. The offset is capped
  // at 214748364 before the multiplication, so ten times it still fits an int32_t.
  for (bool start = state.initial; GetTempoAt(score, part, firstMeasure, lastMeasure, &at, &offset, &tempo, &state);
       start = false)
    entries.push_back({start, int32_t(std::min<uint32_t>(offset, INT32_MAX / kTenths)) * kTenths, tempo});
  return entries;
}

int ScoreTempoListService::ReloadTempoBuffer(ScoreBuffer* score)
{
  if (!::ReloadTempoBuffer(score))
    return 0;
  const CGrCtTempoBuffer* list = GetScoreTempoBuffer(score);
  return list ? list->EntryCount() : 0;
}

std::unique_ptr<ITempoBuffer> CreateScoreTempoBuffer(CScoreSession& owner)
{
  return std::make_unique<CGrCtTempoBuffer>(&owner);
}
