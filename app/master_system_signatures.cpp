// Master System leaves a staff it shows again without its opening clef,
// key and time: each such staff takes them from the same staff where
// another system of the part shows it with a clef, or a treble clef.
#include <algorithm>
#include <array>
#include <vector>

#include "app/score_doc.h"
#include "editor/master_system.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_records.h"

namespace {

// The part numbers each system of the cursor's part shows, as bits, pages
// and systems in order.
std::vector<uint32_t> ShownParts(ScoreBuffer* score, int part)
{
  std::vector<uint32_t> shown;
  RowPositionGuard keep(score, 3);
  if (SeekPart(score, 3, part) <= 0)
    return shown;
  const int pages = GetPageCount(score, 3);
  for (int g = 0; g < pages; ++g) {
    if (SeekPart(score, 3, part) <= 0 || SeekPage(score, 3, g) <= 0)
      continue;
    const int systems = GetSystemCount(score, 3);
    for (int s = 0; s < systems; ++s) {
      uint32_t bits = 0;
      if (SeekSystem(score, 3, s) > 0)
        if (uint8_t* list = GetEffectiveStaffList(score, 3))
          for (int i = 0; i < StaffList(list).Count(); ++i)
            if (const int p = StaffList(list).Entry(i).PartNumber(); p < 32)
              bits |= 1u << p;
      shown.push_back(bits);
    }
  }
  return shown;
}

}  // namespace

std::vector<uint32_t> CEMFDoc::ShownPartsBySystem(int part)
{
  ScoreBuffer* score = Score();
  if (!score)
    return {};
  ScopedCurrentScore current(m_pHeader.get());
  return ShownParts(score, part);
}

int CEMFDoc::GiveShownStavesTheirSignatures(const MasterSystemState& state, const std::vector<uint32_t>& before)
{
  ScoreBuffer* score = Score();
  if (!score)
    return 0;
  ScopedCurrentScore current(m_pHeader.get());
  // The staves each system showed, in the master's new numbering.
  std::vector<uint32_t> old(before.size(), 0);
  const int masterCount = StaffList(const_cast<uint8_t*>(state.master.data())).Count();
  for (size_t k = 0; k < before.size(); ++k)
    for (int i = 0; i < masterCount; ++i)
      if (const int o = state.loaded[size_t(i)]; o >= 0 && o < 32 && (before[k] >> o & 1))
        old[k] |= 1u << i;
  const std::vector<uint32_t> now = ShownParts(score, state.part);
  // Where a staff shows with a clef: (page, system, staff) of the first.
  struct Place {
    int page = -1, system = -1, staff = -1;
  };
  std::array<Place, 32> sources;
  if (SeekPart(score, 0, state.part) <= 0)
    return 0;
  const int pages = GetPageCount(score, 0);
  std::vector<std::pair<int, int>> systems;  // (page, system) in walk order
  for (int g = 0; g < pages; ++g) {
    if (SeekPart(score, 0, state.part) <= 0 || SeekPage(score, 0, g) <= 0)
      continue;
    const int count = GetSystemCount(score, 0);
    for (int s = 0; s < count; ++s) systems.emplace_back(g, s);
  }
  for (const auto& [g, s] : systems) {
    if (!GoToPosition(score, 0, state.part, g, s, 0, 0, false))
      continue;
    const uint8_t* list = GetEffectiveStaffList(score, 0);
    const int staves = std::min<int>(GetStaffCount(score, 0), list ? StaffList(const_cast<uint8_t*>(list)).Count() : 0);
    for (int t = 0; t < staves; ++t) {
      const int p = StaffList(const_cast<uint8_t*>(GetEffectiveStaffList(score, 0))).Entry(t).PartNumber();
      if (p >= 32 || sources[size_t(p)].staff >= 0)
        continue;
      if (GoToPosition(score, 0, state.part, g, s, t, 0, false) && GetLeadingClefCode(score, 0) != 0)
        sources[size_t(p)] = {g, s, t};
    }
  }
  int changed = 0;
  for (size_t k = 0; k < systems.size() && k < now.size(); ++k) {
    const uint32_t shownAgain = now[k] & ~(k < old.size() ? old[k] : 0);
    if (!shownAgain)
      continue;
    const int g = systems[k].first, s = systems[k].second;
    if (!GoToPosition(score, 0, state.part, g, s, 0, 0, false))
      continue;
    const int staves = GetStaffCount(score, 0);
    bool any = false;
    // Staves no other system shows with a clef: they take their opening
    // from a neighbour in this system (a treble clef with its key and time).
    std::array<int, 32> bare{}, opened{};
    std::vector<int> bareStaves;
    for (int t = 0; t < staves; ++t) {
      if (!GoToPosition(score, 0, state.part, g, s, t, 0, false))
        continue;
      const int p = StaffList(const_cast<uint8_t*>(GetEffectiveStaffList(score, 0))).Entry(t).PartNumber();
      if (p >= 32)
        continue;
      if (GetLeadingClefCode(score, 0) != 0) {
        opened[size_t(p)] = 1;
        continue;
      }
      if (!(shownAgain >> p & 1))
        continue;
      const Place from = sources[size_t(p)];
      int length = 0;
      if (from.staff >= 0 && GoToPosition(score, 3, state.part, from.page, from.system, from.staff, 0, false))
        length = GetLeadingSignaturesBytes(score, 3);
      GoToPosition(score, 0, state.part, g, s, t, 0, false);
      if (length > 0) {
        any = CopyStaffSignatures(length, 1) > 0 || any;
        opened[size_t(p)] = 1;
      } else {
        bare[size_t(p)] = 1;
        bareStaves.push_back(t);
      }
    }
    if (!bareStaves.empty() && GoToPosition(score, 0, state.part, g, s, 0, 0, false))
      any = PropagateSignatures(bare.data(), opened.data()) > 0 || any;
    // Left without a neighbour to copy from: the default clef.
    for (int t : bareStaves)
      if (GoToPosition(score, 0, state.part, g, s, t, 0, false) && GetLeadingClefCode(score, 0) == 0)
        any = InsertDefaultClef(1) != 0 || any;
    if (any && GoToPosition(score, 0, state.part, g, s, 0, 0, false)) {
      RealignBarlinesInScope(score, kLevelSystem);
      ++changed;
    }
  }
  GoToPosition(score, 0, state.part, state.page, state.system, 0, 0, false);
  return changed;
}
