// The four navigation cursors of a score and the level operations.
//
// Nothing in a score is reached from outside except through a cursor row
// (0 edit cursor, 1 and 2 extra positions, 3 whole-score scans). A row at
// level L has every block of level <= L on its path open and locked; it keeps
// for each staff index of its system an ObjectPosition in that staff's
// stream. Results are small integers: the new level, 1 or an index on
// success, 0 (or null) on failure, -1 for "none"; failures leave the row as
// it was unless said otherwise.
#pragma once

#include <cstdint>

#include "platform/core/block_table.h"
#include "score/rect16.h"
#include "score/store_blocks.h"

class ScoreHeaderBuffer;

/// Level codes of a cursor.
enum ScoreLevel : int16_t {
  kLevelNone = 0,
  kLevelScore = 16,
  kLevelPart = 32,
  kLevelPage = 64,
  kLevelSystem = 128,
  kLevelStaff = 256,
};

/// The index that means "the next one".
inline constexpr int kNextIndex = 0x7fff;

/// One staff's stream position inside a cursor row (16 bytes); offsets are
/// from the start of the staff's object stream. The address slot at 12 stays
/// zero: addresses are derived from the offset.
class ObjectPositionView : public BlockView {
 public:
  static constexpr int kPrevObject = 0;
  static constexpr int kObject = 2;  // for a chord: its "vrte" or "grcn"
  static constexpr int kStem = 4;    // 0 = none
  static constexpr int kNote = 6;    // 0 = none
  static constexpr int kPrevRecord = 8;
  static constexpr int kRecord = 10;
  static constexpr int kAddress = 12;
  static constexpr int kSize = 16;

  using BlockView::BlockView;
  int16_t PrevObject() const { return I16(kPrevObject); }
  int16_t Object() const { return I16(kObject); }
  int16_t Stem() const { return I16(kStem); }
  int16_t Note() const { return I16(kNote); }
  int16_t PrevRecord() const { return I16(kPrevRecord); }
  int16_t Record() const { return I16(kRecord); }
  void SetPrevObject(int v) const { SetI16(kPrevObject, int16_t(v)); }
  void SetObject(int v) const { SetI16(kObject, int16_t(v)); }
  void SetStem(int v) const { SetI16(kStem, int16_t(v)); }
  void SetNote(int v) const { SetI16(kNote, int16_t(v)); }
  void SetPrevRecord(int v) const { SetI16(kPrevRecord, int16_t(v)); }
  void SetRecord(int v) const { SetI16(kRecord, int16_t(v)); }
  void Clear() const;
};

/// A cursor row (554 bytes).
class ScoreCursorView : public BlockView {
 public:
  static constexpr int kLevel = 0;
  static constexpr int kPartIndex = 2;
  static constexpr int kPageIndex = 4;
  static constexpr int kSystemIndex = 6;
  static constexpr int kStaffIndex = 8;
  static constexpr int kPartBlock = 10;
  static constexpr int kPageBlock = 14;
  static constexpr int kSystemBlock = 18;
  static constexpr int kStaffBlock = 22;
  static constexpr int kPointers = 26;  // four zero pointer slots
  static constexpr int kPositions = 42;
  static_assert(kPositions + kMaxStaves * ObjectPositionView::kSize == kScoreCursorSize);

  using BlockView::BlockView;
  int16_t Level() const { return I16(kLevel); }
  void SetLevel(int v) const { SetI16(kLevel, int16_t(v)); }
  /// Index at a level (kLevelPart .. kLevelStaff).
  int16_t Index(int level) const { return I16(IndexOffset(level)); }
  void SetIndex(int level, int v) const { SetI16(IndexOffset(level), int16_t(v)); }
  kv::BlockId Block(int level) const { return U32(BlockOffset(level)); }
  void SetBlock(int level, kv::BlockId id) const { SetU32(BlockOffset(level), id); }
  ObjectPositionView Position(int staffIndex) const
  {
    return ObjectPositionView(Writable() + kPositions + (staffIndex & 31) * ObjectPositionView::kSize);
  }

  static int IndexOffset(int level);
  static int BlockOffset(int level);
};

ScoreCursorView CursorOf(ScoreBuffer* score, int row);
/// The bytes of the row's open block at a level, or null when not open.
uint8_t* CursorBlock(ScoreBuffer* score, int row, int level);

/// part << 24 | page << 16 | system << 8 | staff, each cut to 8 bits.
uint32_t PackedScoreAddress(int part, int page, int system, int staff);
uint32_t GetPackedCursorAddress(ScoreBuffer* score, int row);

int16_t SeekPart(ScoreBuffer* score, int row, int n);
int16_t SeekPage(ScoreBuffer* score, int row, int n);
int16_t SeekSystem(ScoreBuffer* score, int row, int n);
int16_t SeekStaff(ScoreBuffer* score, int row, int n);
int16_t ClosePart(ScoreBuffer* score, int row);
int16_t ClosePage(ScoreBuffer* score, int row);
int16_t CloseSystem(ScoreBuffer* score, int row);
int16_t CloseStaff(ScoreBuffer* score, int row);
int16_t ResetCursor(ScoreBuffer* score, int row);

int16_t GetCursorLevel(ScoreBuffer* score, int row);
int16_t GetPartIndex(ScoreBuffer* score, int row);
int16_t GetPageIndex(ScoreBuffer* score, int row);
int16_t GetSystemIndex(ScoreBuffer* score, int row);
int16_t GetStaffIndex(ScoreBuffer* score, int row);
int16_t GetPartCount(ScoreBuffer* score);
int16_t GetPageCount(ScoreBuffer* score, int row);
int16_t GetSystemCount(ScoreBuffer* score, int row);
int16_t GetStaffCount(ScoreBuffer* score, int row);
char* GetPartName(ScoreBuffer* score, int row);
char* GetPartShortName(ScoreBuffer* score, int row);
uint8_t* GetStaffPosition(ScoreBuffer* score, int row);
uint8_t* GetSystemPosition(ScoreBuffer* score, int row);

uint8_t* GetLevelDescriptor(ScoreBuffer* score, int row);
uint8_t* GetEffectiveDescriptor(ScoreBuffer* score, int row);
int16_t ApplyLevelDescriptor(ScoreBuffer* score, int row, const uint8_t* descriptor);
uint8_t* GetStaffList(ScoreBuffer* score, int row);
uint8_t* GetEffectiveStaffList(ScoreBuffer* score, int row);
int16_t ApplyStaffList(ScoreHeaderBuffer* header, ScoreBuffer* score, int row, const uint8_t* list);
int16_t MergeStaffList(ScoreHeaderBuffer* header, ScoreBuffer* score, uint8_t* currentList,
                       const uint8_t* newList);

int16_t InsertPart(ScoreHeaderBuffer* header, ScoreBuffer* score, int n, const char* name,
                   const char* shortName);
int16_t InsertPage(ScoreHeaderBuffer* header, ScoreBuffer* score, int n);
int16_t InsertSystem(ScoreHeaderBuffer* header, ScoreBuffer* score, int n, const Rect16& frame);
/// Refused (0, nothing changed) also when the page has no free identifier
/// block for the new staff or the staff cannot be allocated.
int16_t InsertStaff(ScoreBuffer* score, int n, const Rect16& rect);

/// Takes the staff under row 0 out of its system and releases its block;
/// row 0 is left at system level. 1, or 0 below staff level.
int16_t DetachCurrentStaff(ScoreBuffer* score);
