// Helpers of the staff walkers: the engine context made current for a scope,
// a row's position kept and put back on every exit path, and a bounded walk
// over the records of the staff open in a row.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "score/cursors.h"
#include "score/score_session_core.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

/// Makes the context's store current for one operation.
class SessionScope {
 public:
  explicit SessionScope(const ScoreSessionCore* context)
  {
    if (context && context->m_pEngine)
      m_scope.emplace(context->m_pEngine);
  }

 private:
  std::optional<ScopedCurrentScore> m_scope;
};

/// Saves a row's level, indices and its staves' stream positions, and puts
/// them back when it goes out of scope. Records inserted or removed in the
/// meantime (ShiftStaffPositions) move the saved positions with them.
class RowPositionGuard {
 public:
  RowPositionGuard(ScoreBuffer* score, int row);
  ~RowPositionGuard();
  RowPositionGuard(const RowPositionGuard&) = delete;
  RowPositionGuard& operator=(const RowPositionGuard&) = delete;
  /// Puts the row back now; false when a level could not be sought again.
  bool Restore();

 private:
  friend void ShiftStaffPositions(ScoreBuffer*, kv::BlockId, int, int, int, int);
  ScoreBuffer* m_score;
  int m_row;
  int m_level = kLevelNone;
  kv::BlockId m_system = 0;  // the system the saved positions belong to
  std::array<int16_t, 4> m_indices{};
  std::array<uint8_t, kMaxStaves * ObjectPositionView::kSize> m_positions{};
};

/// Stream offsets on the staff open in a row that move with the records
/// inserted and removed while it lives (ShiftStaffPositions): what an edit
/// holds of its records across a measure solve. Negative offsets stay.
class FollowedOffsets {
 public:
  FollowedOffsets(ScoreBuffer* score, int row, std::vector<int> offsets);
  ~FollowedOffsets();
  FollowedOffsets(const FollowedOffsets&) = delete;
  FollowedOffsets& operator=(const FollowedOffsets&) = delete;
  int operator[](size_t i) const { return m_offsets.at(i); }

 private:
  friend void ShiftFollowedOffsets(ScoreBuffer*, kv::BlockId, int, int, int, int);
  ScoreBuffer* m_score;
  kv::BlockId m_system = 0;
  int m_staff = -1;
  std::vector<int> m_offsets;
};

/// Moves the stream offsets held for one staff of a system, by every cursor
/// row and by every live RowPositionGuard, over bytes inserted at place
/// (inserted > 0) or removed from it (removed > 0): offsets at or beyond an
/// insertion grow, offsets behind a removed stretch fall by its length, and
/// those inside it come to rest at place, where the next record now stands.
void ShiftStaffPositions(ScoreBuffer* score, kv::BlockId system, int staffIndex, int place, int inserted,
                         int removed);
/// The same for the FollowedOffsets alone, where the caller keeps the rows'
/// positions itself.
void ShiftFollowedOffsets(ScoreBuffer* score, kv::BlockId system, int staffIndex, int place, int inserted,
                          int removed);

/// The stream of a staff block, bounded by its used bytes and its block.
/// Records are walked from offset 0 up to the closing record (Last()).
class StaffRecords {
 public:
  explicit StaffRecords(uint8_t* staffBlock, size_t blockSize);
  /// The staff open in the row; empty when the row is not at staff level.
  static StaffRecords OfRow(ScoreBuffer* score, int row);

  explicit operator bool() const { return m_block != nullptr; }
  uint8_t* Block() const { return m_block; }
  int Used() const { return m_used; }
  int Last() const { return m_last; }
  Rect16 StaffRect() const { return m_rect; }
  /// The record at off when its head lies inside the stream and its length
  /// is at least a head and inside the stream; else null.
  uint8_t* At(int off) const;
  /// The record at off when it is of the kind and at least `size` long.
  uint8_t* AtKind(int off, int kind, int size) const;
  int KindAt(int off) const;
  /// The offset after the record at off, or -1 at the closing record or
  /// where the stream is broken.
  int Next(int off) const;
  std::span<uint8_t> Bytes() const { return {m_stream, size_t(m_used)}; }

 private:
  uint8_t* m_block = nullptr;
  uint8_t* m_stream = nullptr;
  int m_used = 0;
  int m_last = 0;
  Rect16 m_rect;
};

/// The records of a staff block reached by address: its size word bounds it.
StaffRecords StaffRecordsOfBlock(uint8_t* staffBlock);

/// The chord group that holds the record at offset becomes the row's
/// current one: the last chord record ("vrte", "grcn") up to it, the last
/// stem after that chord and the last head after that stem (0 for none).
/// The chord's offset, or -1 when no chord comes before the record.
int SeekNoteGroup(ScoreBuffer* score, int row, int offset);
