/*
 * Keeps a score's undo history as a circular log of step kinds, beside further rings that hold
 * what the steps refer to: staff block copies, cursor sets, swap files and whole scores. Undo
 * moves the log's newest index and the matching ring's current index back, and redo moves them
 * forward again over records that are still in place. Recording a new step therefore drops the
 * redo steps first, and when a ring is full the oldest steps are discarded. The kinds alone
 * describe how steps group into one edit, so the log and the rings must move together.
 */
#include "score/undo_log.h"

#include <cstring>
#include <string>

#include "platform/core/questions.h"
#include "platform/core/temp_files.h"
#include "score/cursors.h"
#include "score/hooks.h"
#include "score/row_walk.h"
#include "score/score_tree.h"
#include "score/staff_neighbours.h"
#include "score/store_blocks.h"
#include "score/store_globals.h"
#include "score/system_records.h"

using kv::BlockId;
using kv::BlockTable;
using H = ScoreHeaderBuffer;

namespace {

constexpr int kSteps = H::kUndoSteps;

// The remainder of a negative number is negative in C++, hence the second step: Mod(-1, 8) is (-1
// + 8) % 8 = 7. Callers can thus pass indexes that have run past either end of a ring.
int Mod(int i, int n)
{
  return ((i % n) + n) % n;
}

int16_t Step(int i)
{
  return int16_t(Mod(i, kSteps));
}

// Steps from a to b going forward (0 when equal).
int Distance(int a, int b, int n)
{
  // With 8 entries, going from 6 to 1 gives Mod(-5, 8) = 3.
  return Mod(b - a, n);
}

// Returns a reference, so the same call reads, sets and clears a step. The index is wrapped here,
// which lets callers pass c + 1 or i - n as they are.
int16_t& KindAt(H* h, int i)
{
  return h->m_undoKinds[size_t(Mod(i, kSteps))];
}

bool IsSnapshotKind(int kind)
{
  return kind == kUndoSystemGroup || kind == kUndoTwoSystemGroup || kind == kUndoStaffSnapshot;
}

void Recompute(H* h)
{
  // The slot at m_undoOldest holds no step; the first one follows it. When the newest step is that
  // first one there is no earlier state to go back to, and m_undoBase marks the initial snapshot,
  // which undo does not cross.
  h->m_canUndo = h->m_undoNewest != Step(h->m_undoOldest + 1) && h->m_undoNewest != h->m_undoBase;
  h->m_canRedo = h->m_undoNewest != h->m_redoLimit;
}

void TellSwapFailure(bool writing)
{
  kv::ShowMessage(writing ? "Undo data could not be written to a temporary file; this change cannot be undone."
                          : "Undo data could not be read back from its temporary file; nothing was undone.",
                  "MESSAGE", kv::MessageIcon::Warning);
}

// Clears the path as well, so that an empty path means no file and a second call does nothing.
void DeleteSwapFile(std::string& path)
{
  if (!path.empty())
    kv::RemoveTempFile(path);
  path.clear();
}

// Writes the current score's staff data to a new file named in path (an
// older file there is deleted first).
bool WriteSwap(H* h, std::string& path)
{
  DeleteSwapFile(path);
  // A call that reports success but names no file counts as a failure too, because ReadSwap would
  // later refuse the empty path.
  if (!CurrentScoreDocumentServices().SwapOutStaffDataForScore(h, path) || path.empty()) {
    DeleteSwapFile(path);
    return false;
  }
  return true;
}

bool ReadSwap(H* h, const std::string& path)
{
  return !path.empty() && CurrentScoreDocumentServices().SwapInStaffDataForScore(h, path) != 0;
}

uint8_t* CursorSet(H* h, int i)
{
  return h->m_cursorSets.data() + size_t(Mod(i, H::kCursorSets)) * H::kCursorSetSize;
}

uint8_t* SnapshotCursor(H* h, int i)
{
  return h->m_snapshotCursors.data() + size_t(Mod(i, H::kStaffSnapshots)) * kScoreCursorSize;
}

// Clears the slot after freeing its block, so freeing an empty or already freed slot is harmless.
void FreeSnapshot(H* h, int i)
{
  size_t k = size_t(Mod(i, H::kStaffSnapshots));
  if (h->m_snapshotBlocks[k] != kv::kNoBlock)
    BlockTable::Global().Free(h->m_snapshotBlocks[k]);
  h->m_snapshotBlocks[k] = kv::kNoBlock;
  h->m_snapshotRingSlots[k] = -1;
}

void FreeRingSlot(H* h, int slot)
{
  // FreeRingScore takes no slot argument; the slot is named through m_ringFree, which must be set
  // before the call. The two swap files belong to the same slot and go with it.
  h->m_ringFree = int16_t(Mod(slot, H::kRingSlots));
  FreeRingScore(h);
  DeleteSwapFile(h->m_ringSwapPaths[size_t(h->m_ringFree)]);
  DeleteSwapFile(h->m_ringRedoPaths[size_t(h->m_ringFree)]);
}

// Appends a step; the oldest is discarded when the log is full.
bool AppendStep(H* h, int kind)
{
  if (Step(h->m_undoNewest + 1) == h->m_undoOldest)
    DiscardOldestUndoStep(h);
  // The discard refuses while redo steps exist, so room is checked again. One slot always stays
  // unused, because a completely full ring would look like an empty one.
  if (Step(h->m_undoNewest + 1) == h->m_undoOldest)
    return false;
  // Moving the redo limit along makes earlier redo steps unreachable. Callers drop those steps
  // beforehand, so that their blocks and files are released.
  h->m_undoNewest = h->m_redoLimit = Step(h->m_undoNewest + 1);
  KindAt(h, h->m_undoNewest) = int16_t(kind);
  Recompute(h);
  return true;
}

// Discards oldest steps while a ring has no free entry after its current.
template <typename Full>
bool MakeRoom(H* h, Full full)
{
  // The oldest step may belong to another ring, so several discards can be needed before the
  // wanted ring gains an entry. The loop gives up when a discard no longer moves the oldest index.
  while (full()) {
    int before = h->m_undoOldest;
    DiscardOldestUndoStep(h);
    if (h->m_undoOldest == before)
      return false;
  }
  return true;
}

bool SnapshotRingFull(H* h)
{
  return Mod(h->m_snapshotCurrent + 1, H::kStaffSnapshots) == h->m_snapshotOldest;
}

// Copies snapshot i into the staff at its saved position, the block taking
// the snapshot's size.
bool ApplySnapshot(H* h, ScoreBuffer* score, int i)
{
  size_t k = size_t(Mod(i, H::kStaffSnapshots));
  BlockTable& table = BlockTable::Global();
  BlockId snapshot = h->m_snapshotBlocks[k];
  // The saved position is sought first, because the target staff is whichever block row 0 then
  // stands on.
  if (snapshot == kv::kNoBlock || !SeekSavedPosition(score, 0, SnapshotCursor(h, i)))
    return false;
  BlockId staff = CursorOf(score, 0).Block(kLevelStaff);
  size_t size = table.Size(snapshot);
  // The staff may have grown or shrunk since the copy was made. Its index is read before row 0
  // closes it, the block is resized while closed, and the staff is then sought again by that
  // index.
  if (table.Size(staff) != size) {
    int index = GetStaffIndex(score, 0);
    CloseStaff(score, 0);
    if (!table.Realloc(staff, size))
      return false;
    SeekStaff(score, 0, index);
  }
  // Both data pointers are fetched here, after any resizing, so neither can be left over from
  // before it.
  std::memcpy(table.Data(staff), table.Data(snapshot), size);
  return true;
}

void RestoreRows(H* h, ScoreBuffer* score, int set)
{
  // A cursor set holds rows 0 to 2 one after another, so row 2 starts at 2 * kScoreCursorSize.
  for (int row = 0; row < 3; ++row) SeekSavedPosition(score, row, CursorSet(h, set) + row * kScoreCursorSize);
}

// Shape of a run of staff snapshots: one single snapshot, or marker groups.
struct Run {
  int steps = 0;      // log steps in the run
  int snapshots = 0;  // kind-512 steps among them
  int groups = 0;     // 0 for a single snapshot
};

// The run that ends at log index end (walking back); for groups, at most
// maxGroups groups (0: all).
bool RunBack(H* h, int end, int maxGroups, Run& run)
{
  run = {};
  int i = end;
  // A single snapshot counts as a run only when no group count is asked for; with maxGroups above
  // 0 the same step makes the call fail.
  if (KindAt(h, i) == kUndoStaffSnapshot && maxGroups <= 0) {
    run.steps = run.snapshots = 1;
    return true;
  }
  // A group is a marker, its staff snapshots and the same marker again. For marker, three
  // snapshots, marker, the inner loop stops with n = 4, the opening marker is found at i - 4, and
  // the run grows by 5 steps and 3 snapshots. A group without staves is two adjacent markers and
  // counts 2 steps.
  while (IsSnapshotKind(KindAt(h, i)) && KindAt(h, i) != kUndoStaffSnapshot) {
    int marker = KindAt(h, i);
    int n = 1;
    int snapshots = 0;
    while (KindAt(h, i - n) == kUndoStaffSnapshot) {
      ++snapshots;
      ++n;
    }
    if (KindAt(h, i - n) != marker)
      return false;
    run.steps += n + 1;
    run.snapshots += snapshots;
    ++run.groups;
    i -= n + 1;
    // The limit matters because the group before this one may belong to the preceding edit, with
    // nothing in the log to separate them.
    if (maxGroups > 0 && run.groups == maxGroups)
      break;
  }
  return run.steps > 0;
}

// The run that starts at log index start, with the given number of groups
// (0: a single snapshot).
bool RunForward(H* h, int start, int groups, Run& run)
{
  run = {};
  if (groups == 0) {
    if (KindAt(h, start) != kUndoStaffSnapshot)
      return false;
    run.steps = run.snapshots = 1;
    return true;
  }
  int i = start;
  while (run.groups < groups) {
    int marker = KindAt(h, i);
    if (marker != kUndoSystemGroup && marker != kUndoTwoSystemGroup)
      return false;
    // Here n ends as the distance to the closing marker, so the group has n + 1 steps and n - 1
    // snapshots.
    int n = 1;
    while (KindAt(h, i + n) == kUndoStaffSnapshot) ++n;
    if (KindAt(h, i + n) != marker)
      return false;
    run.steps += n + 1;
    run.snapshots += n - 1;
    ++run.groups;
    i += n + 1;
  }
  return true;
}

// Staves a group step brought back hold the selection they had when it was
// recorded: nothing stays selected. The barlines are not re-derived from the
// staff joins: every staff of the system came back from its snapshot, so the
// columns are as they were. (The caller numbers the measures again.)
void AfterSystemGroupsRestored(ScoreBuffer* score)
{
  SetSubtreeSelection(score, kLevelScore, 0);
}

// Takes back one staff edit, which the log holds as the snapshots before it, a cursor set, and the
// snapshots after it. Both runs must have the same number of groups. The shape and the space in
// every ring are checked before any staff is changed, and the indexes move only after all the
// copies have been applied.
int UndoStaffTransaction(H* h, ScoreBuffer* score)
{
  int c = h->m_undoNewest;
  Run after;
  if (!RunBack(h, c, 0, after))
    return 0;
  int cursorStep = c - after.steps;
  if (KindAt(h, cursorStep) != kUndoCursorSet)
    return 0;
  Run before;
  // Passing the group count found after the edit keeps this walk from running into the run that
  // ended the edit before.
  if (!RunBack(h, cursorStep - 1, after.groups, before) || before.groups != after.groups)
    return 0;
  int start = cursorStep - before.steps;
  int total = after.steps + 1 + before.steps;
  // The state before the transaction must still be in the log.
  if (Distance(h->m_undoOldest, start - 1, kSteps) < 1 || Distance(h->m_undoOldest, c, kSteps) < total + 1)
    return 0;
  if (Distance(h->m_snapshotOldest, h->m_snapshotCurrent, H::kStaffSnapshots) < after.snapshots + before.snapshots ||
      Distance(h->m_cursorSetOldest, h->m_cursorSetCurrent, H::kCursorSets) < 1)
    return 0;
  // The earlier snapshots lie below the later ones in the ring. With the current index at 8 and
  // three snapshots on each side, 8 - 3 - 3 + 1 = 3, so 3 to 5 are applied, 6 to 8 are skipped and
  // the index ends at 2.
  int firstBefore = h->m_snapshotCurrent - after.snapshots - before.snapshots + 1;
  for (int i = 0; i < before.snapshots; ++i)
    if (!ApplySnapshot(h, score, firstBefore + i))
      return 0;
  // The current cursor set belongs to this edit, so it is used before the index steps back. It
  // also replaces the position that ApplySnapshot left in row 0.
  RestoreRows(h, score, h->m_cursorSetCurrent);
  h->m_snapshotCurrent = int16_t(Mod(h->m_snapshotCurrent - after.snapshots - before.snapshots, H::kStaffSnapshots));
  h->m_cursorSetCurrent = int16_t(Mod(h->m_cursorSetCurrent - 1, H::kCursorSets));
  h->m_undoNewest = Step(c - total);
  if (after.groups > 0)
    AfterSystemGroupsRestored(score);
  // Undone steps keep their kinds for the redo, so the edit's last kind can still be read at its
  // old index.
  return KindAt(h, c);
}

// Mirrors UndoStaffTransaction: skips the snapshots from before the edit and applies those from
// after it. The group count is not stored, so it is found by trying one group and then two until a
// cursor set follows directly.
int RedoStaffTransaction(H* h, ScoreBuffer* score)
{
  int c = h->m_undoNewest;
  // The number of steps that can be redone; the edit found below must fit into it as a whole.
  int limit = Distance(c, h->m_redoLimit, kSteps);
  Run before;
  int groups = KindAt(h, c + 1) == kUndoStaffSnapshot ? 0 : -1;
  if (groups == 0) {
    if (!RunForward(h, c + 1, 0, before))
      return 0;
  } else {
    // Groups up to the cursor set.
    for (int g = 1; g <= 2 && groups < 0; ++g) {
      Run probe;
      if (RunForward(h, c + 1, g, probe) && KindAt(h, c + 1 + probe.steps) == kUndoCursorSet) {
        before = probe;
        groups = g;
      }
    }
    if (groups < 0)
      return 0;
  }
  int cursorStep = c + 1 + before.steps;
  Run after;
  if (KindAt(h, cursorStep) != kUndoCursorSet || !RunForward(h, cursorStep + 1, groups, after))
    return 0;
  int total = before.steps + 1 + after.steps;
  if (total > limit)
    return 0;
  // With the current index at 2 and three snapshots on each side, 2 + 3 + 1 = 6, so 6 to 8 are
  // applied and the index ends at 8.
  int firstAfter = h->m_snapshotCurrent + before.snapshots + 1;
  for (int i = 0; i < after.snapshots; ++i)
    if (!ApplySnapshot(h, score, firstAfter + i))
      return 0;
  // The index steps forward before the rows are restored, the reverse of the undo, because after
  // an undo it stands one set short of this edit's.
  h->m_cursorSetCurrent = int16_t(Mod(h->m_cursorSetCurrent + 1, H::kCursorSets));
  RestoreRows(h, score, h->m_cursorSetCurrent);
  h->m_snapshotCurrent = int16_t(Mod(h->m_snapshotCurrent + before.snapshots + after.snapshots, H::kStaffSnapshots));
  h->m_undoNewest = Step(c + total);
  return KindAt(h, h->m_undoNewest);
}

// Goes back to the previous score in the ring. Each slot can have two files: the swap path holds
// the score as the next score edit found it, and the redo path, written here, holds it as it was
// when undone.
int UndoScore(H* h)
{
  int c = h->m_undoNewest;
  if (Distance(h->m_undoOldest, c, kSteps) < 2 || Mod(h->m_ringCurrent - 1, H::kRingSlots) == h->m_ringOldest)
    return 0;
  int slot = h->m_ringCurrent;
  // The score as its edit left it, for the redo: the slot's own file holds
  // it as the next edit found it, with the staff edits made in between.
  if (!WriteSwap(h, h->m_ringRedoPaths[size_t(slot)])) {
    TellSwapFailure(true);
    return 0;
  }
  // The index moves before the file is read, since the data goes into the current score, and it is
  // put back if reading fails.
  h->m_ringCurrent = int16_t(Mod(slot - 1, H::kRingSlots));
  if (!ReadSwap(h, h->m_ringSwapPaths[size_t(h->m_ringCurrent)])) {
    h->m_ringCurrent = int16_t(slot);
    TellSwapFailure(false);
    return 0;
  }
  MatchCursorPosition(GetCurrentScore(h), h->RingScore(slot));
  SetSubtreeSelection(GetCurrentScore(h), kLevelScore, 0);
  h->m_undoNewest = Step(c - 1);
  return kUndoScore;
}

int RedoScore(H* h)
{
  int slot = Mod(h->m_ringCurrent + 1, H::kRingSlots);
  // The slot may already have been emptied, so its score is checked as well as the index.
  if (h->m_ringCurrent == h->m_ringNewest || !h->RingScore(slot))
    return 0;
  int from = h->m_ringCurrent;
  h->m_ringCurrent = int16_t(slot);
  if (!ReadSwap(h, h->m_ringRedoPaths[size_t(slot)])) {
    h->m_ringCurrent = int16_t(from);
    TellSwapFailure(false);
    return 0;
  }
  // The barlines are not re-derived from the staff joins: the staves come
  // back from the file as the edit left them, aligned by it.
  MatchCursorPosition(GetCurrentScore(h), h->RingScore(from));
  h->m_undoNewest = Step(h->m_undoNewest + 1);
  return kUndoScore;
}

// Staff data steps are undone in pairs, the file from before a change and the file from after it.
// With the current file at 5, file 4 is loaded and the index drops to 3, the end of the pair
// before.
int UndoStaffData(H* h)
{
  int c = h->m_undoNewest;
  if (KindAt(h, c - 1) != kUndoStaffData || Distance(h->m_undoOldest, c, kSteps) < 3 ||
      Distance(h->m_swapOldest, h->m_swapCurrent, H::kSwapPaths) < 2)
    return 0;
  int before = Mod(h->m_swapCurrent - 1, H::kSwapPaths);
  if (!ReadSwap(h, h->m_swapPaths[size_t(before)])) {
    TellSwapFailure(false);
    return 0;
  }
  h->m_swapCurrent = int16_t(Mod(h->m_swapCurrent - 2, H::kSwapPaths));
  h->m_undoNewest = Step(c - 2);
  return kUndoStaffData;
}

// Skips the earlier file of the next pair and loads the later one: from index 3 it reads file 5
// and stays there.
int RedoStaffData(H* h)
{
  int c = h->m_undoNewest;
  if (Distance(c, h->m_redoLimit, kSteps) < 2 || KindAt(h, c + 2) != kUndoStaffData ||
      Distance(h->m_swapCurrent, h->m_swapNewest, H::kSwapPaths) < 2)
    return 0;
  int after = Mod(h->m_swapCurrent + 2, H::kSwapPaths);
  if (!ReadSwap(h, h->m_swapPaths[size_t(after)])) {
    TellSwapFailure(false);
    return 0;
  }
  h->m_swapCurrent = int16_t(after);
  h->m_undoNewest = Step(c + 2);
  return kUndoStaffData;
}

}  // namespace

// Starts the log with a floor for each kind of staff undo: two staff data files, a snapshot of the
// first staff and a cursor set. Row 0 is moved to that first staff, so the score needs at least
// one part, page, system and staff. Recording is switched on only when all of this has succeeded.
int MakeInitialSnapshot(ScoreHeaderBuffer* h)
{
  ScoreBuffer* score = GetCurrentScore(h);
  if (!score)
    return 0;
  ClosePart(score, 0);
  if (SeekPart(score, 0, 0) <= 0 || SeekPage(score, 0, 0) <= 0 || SeekSystem(score, 0, 0) <= 0 ||
      SeekStaff(score, 0, 0) <= 0)
    return 0;
  // This file goes into the current slot, without advancing first as the push functions do; the
  // second file takes the slot after it.
  std::string& first = h->m_swapPaths[size_t(h->m_swapCurrent)];
  if (!WriteSwap(h, first)) {
    TellSwapFailure(true);
    return 0;
  }
  AppendStep(h, kUndoStaffData);
  h->m_swapCurrent = h->m_swapNewest = int16_t(Mod(h->m_swapCurrent + 1, H::kSwapPaths));
  if (!WriteSwap(h, h->m_swapPaths[size_t(h->m_swapCurrent)])) {
    TellSwapFailure(true);
    return 0;
  }
  AppendStep(h, kUndoStaffData);
  // AppendStep has just recomputed both flags, so they are cleared again; the steps recorded here
  // are not for the user to undo.
  h->m_canUndo = h->m_canRedo = 0;
  BlockId copy = BlockTable::Global().Duplicate(CursorOf(score, 0).Block(kLevelStaff));
  if (copy == kv::kNoBlock) {
    ShowScoreAllocFailure();
    return 0;
  }
  FreeSnapshot(h, h->m_snapshotCurrent);
  h->m_snapshotBlocks[size_t(h->m_snapshotCurrent)] = copy;
  h->m_snapshotRingSlots[size_t(h->m_snapshotCurrent)] = h->m_ringCurrent;
  std::memcpy(SnapshotCursor(h, h->m_snapshotCurrent), ScoreView(score).Cursor(0), kScoreCursorSize);
  AppendStep(h, kUndoStaffSnapshot);
  std::memcpy(CursorSet(h, h->m_cursorSetCurrent), ScoreView(score).Cursor(0), 3 * kScoreCursorSize);
  AppendStep(h, kUndoCursorSet);
  // With the base at the last initial step, later recomputations also find nothing to undo until a
  // new step is appended.
  h->m_undoBase = h->m_undoNewest;
  h->m_canUndo = h->m_canRedo = 0;
  SetUndoEnabled(h, 1);
  SetUndoRecording(h, 1);
  return 1;
}

// Opens a score step: saves the current score to its slot's swap file, then makes a newly
// allocated score current in the next slot and returns it. Null means that no step was recorded.
ScoreBuffer* PushScoreSnapshot(ScoreHeaderBuffer* h)
{
  ScoreBuffer* current = GetCurrentScore(h);
  if (!current || GetCursorLevel(current, 0) < kLevelScore || !DropRedoSteps(h) ||
      h->m_ringCurrent != h->m_ringNewest)
    return nullptr;
  if (!MakeRoom(h, [h] { return Mod(h->m_ringCurrent + 1, H::kRingSlots) == h->m_ringOldest; }))
    return nullptr;
  // Must come before the ring moves, because the file takes its data from the current score.
  if (!WriteSwap(h, h->m_ringSwapPaths[size_t(h->m_ringCurrent)])) {
    TellSwapFailure(true);
    return nullptr;
  }
  int slot = Mod(h->m_ringCurrent + 1, H::kRingSlots);
  BlockId id = AllocScoreBuffer();
  ScoreBuffer* score = id == kv::kNoBlock ? nullptr : LockScoreBuffer(id);
  if (!score) {
    if (id != kv::kNoBlock)
      BlockTable::Global().Free(id);
    h->m_flags &= uint16_t(~(H::kDiscardingOldest | H::kDiscardingRedo));
    h->m_canUndo = h->m_canRedo = 0;
    return nullptr;
  }
  // A score left in this slot is freed with its files before its id is overwritten.
  if (h->m_ring[size_t(slot)] != kv::kNoBlock)
    FreeRingSlot(h, slot);
  h->m_ring[size_t(slot)] = id;
  h->m_ringCurrent = h->m_ringNewest = int16_t(slot);
  AppendStep(h, kUndoScore);
  return score;
}

// Records one file per call. An undoable change needs two calls, one before and one after it, as
// UndoStaffData takes the steps in pairs.
int PushStaffDataUndoStep(ScoreHeaderBuffer* h)
{
  if (!IsUndoReady(h) || !DropRedoSteps(h) || h->m_swapCurrent != h->m_swapNewest)
    return 0;
  if (!MakeRoom(h, [h] { return Mod(h->m_swapCurrent + 1, H::kSwapPaths) == h->m_swapOldest; }))
    return 0;
  int next = Mod(h->m_swapCurrent + 1, H::kSwapPaths);
  if (!WriteSwap(h, h->m_swapPaths[size_t(next)])) {
    TellSwapFailure(true);
    return 0;
  }
  h->m_swapCurrent = h->m_swapNewest = int16_t(next);
  AppendStep(h, kUndoStaffData);
  return 1;
}

// Row 0 must stand on the given staff, since its cursor is saved with the copy and ApplySnapshot
// later finds the target staff through that cursor.
int PushStaffSnapshot(ScoreHeaderBuffer* h, BlockId staff)
{
  ScoreBuffer* score = GetCurrentScore(h);
  if (!score || !IsUndoReady(h) || !DropRedoSteps(h) || h->m_snapshotCurrent != h->m_snapshotNewest)
    return 0;
  if (!MakeRoom(h, [h] { return SnapshotRingFull(h); }))
    return 0;
  // The copy is made before the slot is touched, so running out of memory leaves the snapshot ring
  // as it was.
  BlockId copy = BlockTable::Global().Duplicate(staff);
  if (copy == kv::kNoBlock) {
    ShowScoreAllocFailure();
    return 0;
  }
  int next = Mod(h->m_snapshotCurrent + 1, H::kStaffSnapshots);
  FreeSnapshot(h, next);
  h->m_snapshotBlocks[size_t(next)] = copy;
  h->m_snapshotRingSlots[size_t(next)] = h->m_ringCurrent;
  std::memcpy(SnapshotCursor(h, next), ScoreView(score).Cursor(0), kScoreCursorSize);
  h->m_snapshotCurrent = h->m_snapshotNewest = int16_t(next);
  AppendStep(h, kUndoStaffSnapshot);
  return 1;
}

int PushCurrentStaffSnapshot(ScoreHeaderBuffer* h)
{
  ScoreBuffer* score = GetCurrentScore(h);
  if (!score || !IsUndoReady(h) || GetCursorLevel(score, 0) < kLevelStaff)
    return 0;
  return PushStaffSnapshot(h, CursorOf(score, 0).Block(kLevelStaff));
}

// Records every staff of row 0's system between two equal markers, which the run walks later use
// to find the group. A result of -1 means a staff could not be sought and the group has no closing
// marker.
int PushSystemStaffSnapshots(ScoreHeaderBuffer* h, int marker)
{
  ScoreBuffer* score = GetCurrentScore(h);
  if (!score || !IsUndoReady(h) || GetCursorLevel(score, 0) < kLevelSystem)
    return 0;
  int staff = GetCursorLevel(score, 0) >= kLevelStaff ? GetStaffIndex(score, 0) : 0;
  if (!DropRedoSteps(h) || !AppendStep(h, marker))
    return 0;
  int count = GetStaffCount(score, 0);
  for (int i = 0; i < count; ++i) {
    // Row 0 has to visit each staff, because PushStaffSnapshot saves its position along with the
    // copy.
    if (SeekStaff(score, 0, i) <= 0)
      return -1;
    PushStaffSnapshot(h, CursorOf(score, 0).Block(kLevelStaff));
  }
  // Puts row 0 back on the staff it came from; a row that stood at system level ends on staff 0.
  if (count > 0 && SeekStaff(score, 0, staff) <= 0)
    return -1;
  AppendStep(h, marker);
  return 1;
}

// The same scope must be used before and after an edit, as undo and redo compare the group counts:
// none for a single staff, one for a system, two for a system and its follower.
int PushScopeSnapshots(ScoreHeaderBuffer* h, int scope)
{
  ScoreBuffer* score = GetCurrentScore(h);
  if (!score || !IsUndoReady(h))
    return 0;
  if (scope == kUndoStaffSnapshot)
    return PushCurrentStaffSnapshot(h);
  if (scope != kUndoTwoSystemGroup)
    return PushSystemStaffSnapshots(h, kUndoSystemGroup);
  uint8_t saved[kScoreCursorSize];
  std::memcpy(saved, ScoreView(score).Cursor(0), sizeof saved);
  int result = PushSystemStaffSnapshots(h, kUndoTwoSystemGroup);
  // The next system, or the first of the next page; a group with no staves
  // when there is none, so that the transaction keeps its two groups.
  int system = GetSystemIndex(score, 0);
  bool moved = false;
  if (system + 1 < GetSystemCount(score, 0)) {
    moved = SeekSystem(score, 0, system + 1) > 0;
  } else if (GetPageIndex(score, 0) + 1 < GetPageCount(score, 0)) {
    moved = SeekPage(score, 0, GetPageIndex(score, 0) + 1) > 0 && GetSystemCount(score, 0) > 0 &&
            SeekSystem(score, 0, 0) > 0;
  }
  if (moved && GetStaffCount(score, 0) > 0)
    SeekStaff(score, 0, 0);
  if (moved && result > 0) {
    PushSystemStaffSnapshots(h, kUndoTwoSystemGroup);
  } else if (result > 0) {
    AppendStep(h, kUndoTwoSystemGroup);
    AppendStep(h, kUndoTwoSystemGroup);
  }
  // Row 0 may have gone on to the next system or page; the saved cursor brings it back in either
  // case.
  SeekSavedPosition(score, 0, saved);
  return result;
}

// A cursor set is the divider between the snapshots before an edit and those after it, and gives
// the rows their positions on undo and redo.
int PushCursorSet(ScoreHeaderBuffer* h)
{
  ScoreBuffer* score = GetCurrentScore(h);
  if (!score || !IsUndoReady(h) || !DropRedoSteps(h) || h->m_cursorSetCurrent != h->m_cursorSetNewest)
    return 0;
  if (!MakeRoom(h, [h] { return Mod(h->m_cursorSetCurrent + 1, H::kCursorSets) == h->m_cursorSetOldest; }))
    return 0;
  int next = Mod(h->m_cursorSetCurrent + 1, H::kCursorSets);
  std::memcpy(CursorSet(h, next), ScoreView(score).Cursor(0), 3 * kScoreCursorSize);
  h->m_cursorSetCurrent = h->m_cursorSetNewest = int16_t(next);
  AppendStep(h, kUndoCursorSet);
  return 1;
}

// Opens a staff edit: the snapshots must come first and the cursor set second. Once the edit is
// made, PushScopeSnapshots with the same scope completes the steps that undo expects.
int PushCursorSetStep(ScoreHeaderBuffer* h, int scope)
{
  if (!IsUndoReady(h))
    return 0;
  if (scope == kUndoStaffSnapshot)
    PushCurrentStaffSnapshot(h);
  else
    PushScopeSnapshots(h, scope);
  return PushCursorSet(h);
}

int DropRedoSteps(ScoreHeaderBuffer* h)
{
  if (!h)
    return 0;
  // Works from the far end inwards, because every ring gives up its newest entry first.
  while (h->m_redoLimit != h->m_undoNewest)
    if (!DiscardNewestRedoStep(h))
      return 0;
  return 1;
}

int DiscardNewestRedoStep(ScoreHeaderBuffer* h)
{
  if (!h || h->m_redoLimit == h->m_undoNewest)
    return 0;
  h->m_flags |= H::kDiscardingRedo;
  // Group markers own nothing outside the log, so they fall to the default case and only their
  // kind is cleared. For the others the newest entry is released before the index steps back.
  switch (KindAt(h, h->m_redoLimit)) {
    case kUndoScore:
      FreeRingSlot(h, h->m_ringNewest);
      h->m_ringNewest = int16_t(Mod(h->m_ringNewest - 1, H::kRingSlots));
      break;
    case kUndoStaffData:
      DeleteSwapFile(h->m_swapPaths[size_t(h->m_swapNewest)]);
      h->m_swapNewest = int16_t(Mod(h->m_swapNewest - 1, H::kSwapPaths));
      break;
    case kUndoCursorSet:
      std::memset(CursorSet(h, h->m_cursorSetNewest), 0, H::kCursorSetSize);
      h->m_cursorSetNewest = int16_t(Mod(h->m_cursorSetNewest - 1, H::kCursorSets));
      break;
    case kUndoStaffSnapshot:
      FreeSnapshot(h, h->m_snapshotNewest);
      h->m_snapshotNewest = int16_t(Mod(h->m_snapshotNewest - 1, H::kStaffSnapshots));
      break;
    default:
      break;
  }
  KindAt(h, h->m_redoLimit) = 0;
  h->m_redoLimit = Step(h->m_redoLimit - 1);
  h->m_flags &= uint16_t(~H::kDiscardingRedo);
  Recompute(h);
  return 1;
}

// Returns the kind it discarded, or 0 when the log is empty or still has redo steps. At this end
// the ring index advances first and the entry it reaches is then released.
int DiscardOldestUndoStep(ScoreHeaderBuffer* h)
{
  if (!h || h->m_undoNewest != h->m_redoLimit || h->m_undoNewest == h->m_undoOldest)
    return 0;
  int first = Step(h->m_undoOldest + 1);
  int kind = KindAt(h, first);
  h->m_flags |= H::kDiscardingOldest;
  switch (kind) {
    case kUndoScore: {
      // The score of the step is freed unless it is the current one, which
      // the later steps still edit; it then goes with the next score step.
      int b = Mod(h->m_ringOldest + 1, H::kRingSlots);
      if (b != h->m_ringCurrent && h->m_ring[size_t(b)] != kv::kNoBlock) {
        FreeRingSlot(h, b);
        h->m_ringOldest = int16_t(b);
      }
      break;
    }
    case kUndoStaffData:
      h->m_swapOldest = int16_t(Mod(h->m_swapOldest + 1, H::kSwapPaths));
      DeleteSwapFile(h->m_swapPaths[size_t(h->m_swapOldest)]);
      break;
    case kUndoCursorSet:
      h->m_cursorSetOldest = int16_t(Mod(h->m_cursorSetOldest + 1, H::kCursorSets));
      std::memset(CursorSet(h, h->m_cursorSetOldest), 0, H::kCursorSetSize);
      break;
    case kUndoStaffSnapshot:
      h->m_snapshotOldest = int16_t(Mod(h->m_snapshotOldest + 1, H::kStaffSnapshots));
      FreeSnapshot(h, h->m_snapshotOldest);
      break;
    default:
      break;
  }
  h->m_undoOldest = int16_t(first);
  // Step indexes are never negative, so -1 matches none of them and the base check no longer stops
  // an undo.
  if (first == h->m_undoBase)
    h->m_undoBase = -1;
  KindAt(h, first) = 0;
  h->m_flags &= uint16_t(~H::kDiscardingOldest);
  Recompute(h);
  return kind;
}

// Takes back what was recorded before an edit that is then not made: a single staff data file, or
// a cursor set with the snapshots below it. The score itself is left alone. Newest and current
// indexes move together, as there is nothing to redo.
int DropPendingStep(ScoreHeaderBuffer* h)
{
  if (!h || h->m_redoLimit != h->m_undoNewest || h->m_undoNewest == h->m_undoOldest)
    return 0;
  auto pop = [h] {
    KindAt(h, h->m_undoNewest) = 0;
    h->m_undoNewest = h->m_redoLimit = Step(h->m_undoNewest - 1);
  };
  auto popSnapshot = [h, &pop] {
    FreeSnapshot(h, h->m_snapshotNewest);
    h->m_snapshotNewest = h->m_snapshotCurrent = int16_t(Mod(h->m_snapshotNewest - 1, H::kStaffSnapshots));
    pop();
  };
  int kind = KindAt(h, h->m_undoNewest);
  if (kind == kUndoStaffData) {
    DeleteSwapFile(h->m_swapPaths[size_t(h->m_swapNewest)]);
    h->m_swapNewest = h->m_swapCurrent = int16_t(Mod(h->m_swapNewest - 1, H::kSwapPaths));
    pop();
  } else if (kind == kUndoCursorSet) {
    std::memset(CursorSet(h, h->m_cursorSetNewest), 0, H::kCursorSetSize);
    h->m_cursorSetNewest = h->m_cursorSetCurrent = int16_t(Mod(h->m_cursorSetNewest - 1, H::kCursorSets));
    pop();
    int marker = KindAt(h, h->m_undoNewest);
    if (marker == kUndoStaffSnapshot) {
      popSnapshot();
    } else {
      // The marker kind tells how many groups belong to this record. Without the limit the loop
      // could go on into the snapshots that ended the edit before.
      int groups = marker == kUndoTwoSystemGroup ? 2 : 1;
      for (int g = 0; g < groups && KindAt(h, h->m_undoNewest) == marker; ++g) {
        // Removes the closing marker, then the snapshots, then the opening marker; for a group of
        // two staves that is four steps.
        pop();
        while (KindAt(h, h->m_undoNewest) == kUndoStaffSnapshot) popSnapshot();
        if (KindAt(h, h->m_undoNewest) == marker)
          pop();
      }
    }
  } else if (kind != kUndoStaffSnapshot && kind != 1024 && kind != 2048) {
    return 0;
  }
  Recompute(h);
  return 1;
}

int CanUndo(ScoreHeaderBuffer* h)
{
  return h ? h->m_canUndo : 0;
}

int CanRedo(ScoreHeaderBuffer* h)
{
  return h ? h->m_canRedo : 0;
}

// Undoes one whole edit, however many log steps it takes, and returns its kind or 0. The caller
// must go on with the score handed back, as undoing a score step makes another buffer current.
int ScoreUndo(ScoreHeaderBuffer* h, ScoreBuffer** score)
{
  if (!h)
    return 0;
  int result = 0;
  if (h->m_undoNewest != Step(h->m_undoOldest + 1) && h->m_undoNewest != h->m_undoBase) {
    switch (KindAt(h, h->m_undoNewest)) {
      case kUndoScore:
        result = UndoScore(h);
        break;
      case kUndoStaffData:
        result = UndoStaffData(h);
        break;
      // A cursor set on top means that nothing was recorded after the edit; RunBack finds no run
      // there and the result is 0.
      case kUndoCursorSet:
      case kUndoSystemGroup:
      case kUndoTwoSystemGroup:
      case kUndoStaffSnapshot:
        result = UndoStaffTransaction(h, GetCurrentScore(h));
        break;
      default:
        break;
    }
  }
  if (score)
    *score = GetCurrentScore(h);
  Recompute(h);
  // Overrides the value just recomputed, so a failed undo is not offered again until the flags are
  // next recomputed.
  if (!result)
    h->m_canUndo = 0;
  return result;
}

int ScoreRedo(ScoreHeaderBuffer* h, ScoreBuffer** score)
{
  if (!h)
    return 0;
  int result = 0;
  if (h->m_undoNewest != h->m_redoLimit) {
    // The kind is that of the first step after the newest. A staff edit begins with a snapshot or
    // a marker, which is why a cursor set has no case here.
    switch (KindAt(h, h->m_undoNewest + 1)) {
      case kUndoScore:
        result = RedoScore(h);
        break;
      case kUndoStaffData:
        result = RedoStaffData(h);
        break;
      case kUndoSystemGroup:
      case kUndoTwoSystemGroup:
      case kUndoStaffSnapshot:
        result = RedoStaffTransaction(h, GetCurrentScore(h));
        break;
      default:
        break;
    }
  }
  if (score)
    *score = GetCurrentScore(h);
  Recompute(h);
  return result;
}

// Releases what the history owns, files first and then blocks; the header itself is not freed. The
// ring indexes are not reset, so the history cannot be used afterwards.
int CloseScoreHeader(ScoreHeaderBuffer* h)
{
  if (!h)
    return 0;
  h->m_flags = H::kClosing;
  for (std::string& path : h->m_swapPaths) DeleteSwapFile(path);
  for (std::string& path : h->m_ringSwapPaths) DeleteSwapFile(path);
  for (std::string& path : h->m_ringRedoPaths) DeleteSwapFile(path);
  for (int i = 0; i < H::kStaffSnapshots; ++i) FreeSnapshot(h, i);
  for (int slot = 0; slot < H::kRingSlots; ++slot)
    if (h->m_ring[size_t(slot)] != kv::kNoBlock)
      FreeRingSlot(h, slot);
  if (h->m_scratch != kv::kNoBlock)
    FreeScratchScore(h);
  // Keeps the program-wide current header from pointing at one that has been closed.
  if (CurScoreGet() == h)
    CurScoreSet(nullptr);
  return 1;
}
