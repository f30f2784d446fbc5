/*
 * Holds the score subsystem's shared state in one object, made on the first StoreGlobals() call,
 * and counts the holders of staff blocks. Retaining and releasing keep the map down to shared
 * blocks: a live block that is absent from it has exactly one holder.
 */
#include "score/store_globals.h"

#include <algorithm>

#include "score/measure_solver.h"
#include "score/text_style_table.h"

ScoreStoreGlobals& StoreGlobals()
{
  static ScoreStoreGlobals globals;
  return globals;
}

ScoreStoreGlobals::ScoreStoreGlobals() = default;
ScoreStoreGlobals::~ScoreStoreGlobals() = default;

void ScoreStoreGlobals::Reset()
{
  current = nullptr;
  SetResolution(kDefaultResolution);
  pageImage = PageImageInfo{};
  // Dropping the counts frees no block, and a block still shared would then be freed by its first
  // release.
  staffRefs.clear();
  midiFacade = nullptr;
  documentServices = nullptr;
  tempoList = nullptr;
  settings = nullptr;
  editServices = nullptr;
  editSyncSuspended = false;
  solverOptions = SolverOptions{};
  objectServices = nullptr;
  pointEditCallbacks = nullptr;
  clipboardStyles.reset();
  spareSolveTables.clear();
  staffStreamEdits = 0;
}

void ScoreStoreGlobals::SetResolution(int dpi)
{
  if (dpi <= 0)
    dpi = kDefaultResolution;
  dpi = std::min(dpi, kMaxResolution);
  resolution = static_cast<int16_t>(dpi);
  pageUnit = static_cast<int16_t>(dpi >> 6);
  largeUnit = static_cast<int16_t>(dpi / 6);
}

void RetainStaffBlock(kv::BlockId id)
{
  if (id == kv::kNoBlock || !kv::BlockTable::Global().IsLive(id))
    return;
  auto& refs = StoreGlobals().staffRefs;
  auto it = refs.find(id);
  // An absent live block already has one holder, so the first retain makes it 2.
  if (it == refs.end())
    refs[id] = 2;
  else
    ++it->second;
}

int ReleaseStaffBlock(kv::BlockId id)
{
  if (id == kv::kNoBlock)
    return 0;
  auto& refs = StoreGlobals().staffRefs;
  auto it = refs.find(id);
  if (it != refs.end() && it->second > 1) {
    int left = --it->second;
    // A count back at 1 leaves the map, and the next release frees the block.
    if (left == 1)
      refs.erase(it);
    return left;
  }
  if (it != refs.end())
    refs.erase(it);
  kv::BlockTable::Global().Free(id);
  return 0;
}

int StaffBlockHolders(kv::BlockId id)
{
  if (!kv::BlockTable::Global().IsLive(id))
    return 0;
  auto& refs = StoreGlobals().staffRefs;
  auto it = refs.find(id);
  return it == refs.end() ? 1 : it->second;
}

void NoteStaffStreamEdit()
{
  ++StoreGlobals().staffStreamEdits;
}
