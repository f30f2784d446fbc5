// The per-document container of the store and the current score.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/block_table.h"
#include "score/store_limits.h"

struct ScoreBuffer;

/// The per-document container of the store: undo log, ring of eight score
/// snapshots, scratch score and swap-file paths. An ordinary object; the
/// score blocks it names live in the block table. The undo operations own
/// the log fields; the store only initialises them.
class ScoreHeaderBuffer {
 public:
  static constexpr int kUndoSteps = 150;
  static constexpr int kRingSlots = 8;
  static constexpr int kSwapPaths = 16;
  static constexpr int kCursorSets = 16;
  static constexpr int kStaffSnapshots = 128;
  static constexpr int kCursorSetSize = 4 * kScoreCursorSize;
  // Flag word bits.
  static constexpr uint16_t kDiscardingOldest = 1;
  static constexpr uint16_t kDiscardingRedo = 2;
  static constexpr uint16_t kKeepStaffBlocks = 0x10;
  static constexpr uint16_t kClosing = 0x200;

  ScoreHeaderBuffer();
  /// Frees every score of the ring and the scratch score with their trees.
  ~ScoreHeaderBuffer();
  ScoreHeaderBuffer(const ScoreHeaderBuffer&) = delete;
  ScoreHeaderBuffer& operator=(const ScoreHeaderBuffer&) = delete;

  int32_t m_undoEnabled = 0;
  int32_t m_undoRecording = 0;
  int16_t m_canUndo = 0;
  int16_t m_canRedo = 0;
  int16_t m_undoOldest = 0;
  int16_t m_undoNewest = 0;
  int16_t m_redoLimit = 0;
  // The last step of the first undo state (the document as opened): the log
  // has nothing to undo while it is the newest; -1 once it is discarded.
  int16_t m_undoBase = -1;
  std::array<int16_t, kUndoSteps> m_undoKinds{};

  int16_t m_ringFree = 0;
  int16_t m_ringOldest = 0;
  int16_t m_ringCurrent = 0;
  int16_t m_ringNewest = 0;
  std::array<kv::BlockId, kRingSlots> m_ring{};  // ScoreBuffer blocks, locked while held
  kv::BlockId m_scratch = kv::kNoBlock;
  std::array<std::string, kRingSlots> m_ringSwapPaths;
  // Staff data of each ring score as its structural edit left it, written
  // when the edit is undone and read when it is redone (the slot's swap file
  // above holds the data as the score was left for the next one).
  std::array<std::string, kRingSlots> m_ringRedoPaths;

  int16_t m_swapOldest = 0;
  int16_t m_swapCurrent = 0;
  int16_t m_swapNewest = 0;
  std::array<std::string, kSwapPaths> m_swapPaths;

  int16_t m_cursorSetOldest = 0;
  int16_t m_cursorSetCurrent = 0;
  int16_t m_cursorSetNewest = 0;
  std::vector<uint8_t> m_cursorSets;  // kCursorSets x kCursorSetSize

  int16_t m_snapshotOldest = 0;
  int16_t m_snapshotCurrent = 0;
  int16_t m_snapshotNewest = 0;
  std::array<kv::BlockId, kStaffSnapshots> m_snapshotBlocks{};
  std::array<int16_t, kStaffSnapshots> m_snapshotRingSlots{};
  std::vector<uint8_t> m_snapshotCursors;  // kStaffSnapshots x kScoreCursorSize

  int16_t m_freedWord = 0;
  int16_t m_reserved = 0;
  uint16_t m_flags = 0;
  // The open staff-data checkpoint: 0 none, 1 its first step is recorded,
  // -1 its first step could not be recorded (nor will the second be).
  int8_t m_staffDataPending = 0;

  /// The score at ring slot i (locked), or null.
  ScoreBuffer* RingScore(int slot) const;
};

/// Makes a header current for a scope and restores the previous one on every
/// exit path. The only way to call CurScoreSet.
class ScopedCurrentScore {
 public:
  explicit ScopedCurrentScore(ScoreHeaderBuffer* header);
  ~ScopedCurrentScore();
  ScopedCurrentScore(const ScopedCurrentScore&) = delete;
  ScopedCurrentScore& operator=(const ScopedCurrentScore&) = delete;

 private:
  ScoreHeaderBuffer* m_previous;
};

ScoreHeaderBuffer* CurScoreSet(ScoreHeaderBuffer* header);
ScoreHeaderBuffer* CurScoreGet();

ScoreBuffer* GetCurrentScore(ScoreHeaderBuffer* header);
ScoreBuffer* GetPreviousScore(ScoreHeaderBuffer* header);
ScoreBuffer* GetScratchScore(ScoreHeaderBuffer* header);
void SetUndoEnabled(ScoreHeaderBuffer* header, int32_t value);
void SetUndoRecording(ScoreHeaderBuffer* header, int32_t value);
int IsUndoReady(ScoreHeaderBuffer* header);
