// The blocks of the score store and the per-document header.
//
// A score is a tree of blocks in the block table: one ScoreBuffer holds up to
// 32 parts, a PartRecord up to 64 pages, a PageRecord up to 32 systems, a
// SystemRecord up to 32 staves, and a StaffRecord holds one staff's object
// stream (staff_stream.h). The blocks are byte images: they are copied whole
// into snapshots, swap files and clipboard data, so fields are reached only
// through the views below, at the offsets written once here.
//
// Handle slots ("HGLOBAL" in the layouts) hold 32-bit block ids (0 = none).
// Pointer slots are kept as four zero bytes and never read: addresses come
// from the block table when needed. All values are little-endian.
//
// ScoreBuffer is opaque: a ScoreBuffer* is the address of a locked score
// block; use ScoreView to reach its fields.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/rect16.h"

struct ScoreBuffer;

inline constexpr int kMaxParts = 32;
inline constexpr int kMaxPages = 64;
inline constexpr int kMaxSystems = 32;
inline constexpr int kMaxStaves = 32;
inline constexpr int kCursorRows = 4;

inline constexpr int kScoreBufferSize = 16404;
inline constexpr int kPartRecordSize = 6778;
inline constexpr int kPageRecordSize = 414;
inline constexpr int kSystemRecordSize = 532;
inline constexpr int kStaffRecordStartSize = 1024;
inline constexpr int kScoreCursorSize = 554;

/// Common access for the views: little-endian fields at named offsets. A
/// Const...View only reads; the matching ...View derives from it and adds
/// the writes, so a signature shows whether it writes.
class ConstBlockView {
 public:
  explicit ConstBlockView(const uint8_t* bytes) : m_p(bytes) {}
  explicit operator bool() const { return m_p != nullptr; }
  const uint8_t* Bytes() const { return m_p; }

 protected:
  int16_t I16(int off) const { return kv::LoadI16LE(m_p, size_t(off)); }
  uint16_t U16(int off) const { return kv::LoadU16LE(m_p, size_t(off)); }
  uint32_t U32(int off) const { return kv::LoadU32LE(m_p, size_t(off)); }
  // For the mutable views, which are only made over writable bytes.
  uint8_t* Writable() const { return const_cast<uint8_t*>(m_p); }
  void SetI16(int off, int16_t v) const { kv::StoreI16LE(Writable(), size_t(off), v); }
  void SetU16(int off, uint16_t v) const { kv::StoreU16LE(Writable(), size_t(off), v); }
  void SetU32(int off, uint32_t v) const { kv::StoreU32LE(Writable(), size_t(off), v); }

  const uint8_t* m_p;
};

/// A view that reads and writes, for records without a separate const view.
class BlockView : public ConstBlockView {
 public:
  explicit BlockView(uint8_t* bytes) : ConstBlockView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
};

/// One score (16404 bytes).
class ConstScoreView : public ConstBlockView {
 public:
  static constexpr int kStaffTypes = 0;      // StaffTypeTable, 50 bytes
  static constexpr int kInstruments = 50;    // InstrumentTable, 13320 bytes
  static constexpr int kCursors = 13370;     // 4 ScoreCursors of 554 bytes
  static constexpr int kDescriptor = 15586;  // score-level LevelDescriptor
  static constexpr int kPartCount = 15610;   // u16
  static constexpr int kParts = 15612;       // 32 block ids
  static constexpr int kTitle = 15740;       // char[48]
  static constexpr int kSubtitle = 15788;    // char[48]
  static constexpr int kTempo = 15836;       // i16, recognition stores -120
  static constexpr int kMeasureOffset = 15838;
  static constexpr int kTempoBeat = 15840;      // 4 = quarter note
  static constexpr int kTempoListSize = 15842;  // bytes, 0 = none
  static constexpr int kTempoList = 15844;      // block id of 10-byte entries
  static constexpr int kTempoListPointer = 15848;
  static constexpr int kMidiNextPort = 15852;
  static constexpr int kMidiNextChannel = 15853;
  static constexpr int kMidiDirection = 15854;  // i16: 1 up, -1 down, 0 not started
  static constexpr int kSoloPort = 15856;       // 255 = none
  static constexpr int kSoloChannel = 15857;
  static constexpr int kChannelTable = 15858;  // use count per port * 16 + channel
  static constexpr int kPortTable = 16370;     // 32 bytes, 80 after reset
  static constexpr int kMidiFlag = 16402;
  static constexpr int kSize = 16404;
  static_assert(kCursors + kCursorRows * kScoreCursorSize == kDescriptor);
  static_assert(kParts + kMaxParts * 4 == kTitle);
  static_assert(kChannelTable + 512 == kPortTable);
  static_assert(kSize == kScoreBufferSize);

  explicit ConstScoreView(const ScoreBuffer* score) : ConstBlockView(reinterpret_cast<const uint8_t*>(score))
  {
  }

  /// The number of parts, clipped to 32.
  int PartCount() const;
  kv::BlockId Part(int i) const { return U32(kParts + 4 * (i & 31)); }
  const uint8_t* StaffTypes() const { return m_p + kStaffTypes; }
  const uint8_t* Instruments() const { return m_p + kInstruments; }
  const uint8_t* Cursor(int row) const { return m_p + kCursors + (row & 3) * kScoreCursorSize; }
  const uint8_t* Descriptor() const { return m_p + kDescriptor; }
  std::string Title() const;
  kv::BlockId TempoList() const { return U32(kTempoList); }
  int16_t TempoListSize() const { return I16(kTempoListSize); }
};

class ScoreView : public ConstScoreView {
 public:
  explicit ScoreView(ScoreBuffer* score) : ConstScoreView(score) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetPartCount(int n) const { SetU16(kPartCount, uint16_t(n)); }
  void SetPart(int i, kv::BlockId id) const { SetU32(kParts + 4 * (i & 31), id); }
  uint8_t* StaffTypes() const { return Writable() + kStaffTypes; }
  uint8_t* Instruments() const { return Writable() + kInstruments; }
  uint8_t* Cursor(int row) const { return Writable() + kCursors + (row & 3) * kScoreCursorSize; }
  uint8_t* Descriptor() const { return Writable() + kDescriptor; }
  void SetTitle(std::string_view text) const;
  void SetTempoList(kv::BlockId id, int16_t size) const;
};

/// One part (level 32, 6778 bytes).
class ConstPartView : public ConstBlockView {
 public:
  static constexpr int kFlags = 0;  // 4 bytes; 0x80 of the first: selected
  static constexpr int kDescriptor = 4;
  static constexpr int kStaffTable = 28;  // PartStaffTable, 6344 bytes
  static constexpr int kTitleWord = 6372;
  static constexpr int kTitleFlags = 6374;
  static constexpr int kRecognitionFlags = 6375;
  static constexpr int kName = 6376;  // char[128]
  static constexpr int kNameSize = 128;
  static constexpr int kShortName = 6504;  // char[16]
  static constexpr int kShortNameSize = 16;
  static constexpr int kPageCount = 6520;
  static constexpr int kPages = 6522;  // 64 block ids
  static_assert(kStaffTable + 6344 == kTitleWord);
  static_assert(kPages + kMaxPages * 4 == kPartRecordSize);

  using ConstBlockView::ConstBlockView;
  uint8_t Flags(int i) const { return m_p[kFlags + (i & 3)]; }
  /// The number of pages, clipped to 64.
  int PageCount() const;
  kv::BlockId Page(int i) const { return U32(kPages + 4 * (i & 63)); }
  const uint8_t* Descriptor() const { return m_p + kDescriptor; }
  const uint8_t* StaffTable() const { return m_p + kStaffTable; }
  const uint8_t* DefaultStaffList() const { return m_p + kStaffTable; }
  const char* Name() const { return reinterpret_cast<const char*>(m_p + kName); }
  const char* ShortName() const { return reinterpret_cast<const char*>(m_p + kShortName); }
};

class PartView : public ConstPartView {
 public:
  explicit PartView(uint8_t* bytes) : ConstPartView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetPageCount(int n) const { SetU16(kPageCount, uint16_t(n)); }
  void SetPage(int i, kv::BlockId id) const { SetU32(kPages + 4 * (i & 63), id); }
  uint8_t* Descriptor() const { return Writable() + kDescriptor; }
  uint8_t* StaffTable() const { return Writable() + kStaffTable; }
  uint8_t* DefaultStaffList() const { return Writable() + kStaffTable; }
  char* Name() const { return reinterpret_cast<char*>(Writable() + kName); }
  char* ShortName() const { return reinterpret_cast<char*>(Writable() + kShortName); }
};

/// One page (level 64, 414 bytes).
class ConstPageView : public ConstBlockView {
 public:
  static constexpr int kFlags = 0;
  static constexpr int kFlags2 = 1;
  static constexpr int kDescriptor = 2;
  static constexpr int kImageFile = 26;  // char[256]
  static constexpr int kImagePage = 282;
  static constexpr int kSystemCount = 284;
  static constexpr int kSystems = 286;  // 32 block ids
  static_assert(kSystems + kMaxSystems * 4 == kPageRecordSize);

  using ConstBlockView::ConstBlockView;
  /// The number of systems, clipped to 32.
  int SystemCount() const;
  kv::BlockId System(int i) const { return U32(kSystems + 4 * (i & 31)); }
  const uint8_t* Descriptor() const { return m_p + kDescriptor; }
};

class PageView : public ConstPageView {
 public:
  explicit PageView(uint8_t* bytes) : ConstPageView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetSystemCount(int n) const { SetU16(kSystemCount, uint16_t(n)); }
  void SetSystem(int i, kv::BlockId id) const { SetU32(kSystems + 4 * (i & 31), id); }
  uint8_t* Descriptor() const { return Writable() + kDescriptor; }
};

/// One system (level 128, 532 bytes).
class ConstSystemView : public ConstBlockView {
 public:
  static constexpr int kFlags = 0;
  static constexpr int kFlags2 = 1;
  static constexpr int kStaffList = 2;  // StaffList, 392 bytes
  static constexpr int kFrame = 394;    // Rect16
  static constexpr int kStaffCount = 402;
  static constexpr int kStaves = 404;  // 32 block ids
  static_assert(kStaves + kMaxStaves * 4 == kSystemRecordSize);

  using ConstBlockView::ConstBlockView;
  /// The number of staves, clipped to 32.
  int StaffCount() const;
  kv::BlockId Staff(int i) const { return U32(kStaves + 4 * (i & 31)); }
  const uint8_t* StaffList() const { return m_p + kStaffList; }
  Rect16 Frame() const { return Rect16::Load(m_p + kFrame); }
};

class SystemView : public ConstSystemView {
 public:
  explicit SystemView(uint8_t* bytes) : ConstSystemView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetStaffCount(int n) const { SetU16(kStaffCount, uint16_t(n)); }
  void SetStaff(int i, kv::BlockId id) const { SetU32(kStaves + 4 * (i & 31), id); }
  uint8_t* StaffList() const { return Writable() + kStaffList; }
  void SetFrame(const Rect16& r) const { r.Store(Writable() + kFrame); }
};

/// The 44-byte head of a staff block; the object stream follows it.
/// Invariant: Size() == 44 + Used() + Free() + PoolSize() == the block's size.
class ConstStaffHeadView : public ConstBlockView {
 public:
  static constexpr int kFlags = 0;  // 0x80: selected
  static constexpr int kFlags2 = 1;
  static constexpr int kReserved = 2;
  static constexpr int kLeftIndent = 4;   // pixels, added to the left margin
  static constexpr int kRightIndent = 6;  // pixels, taken from the right margin
  static constexpr int kRect = 8;         // staff Rect16 on the page
  static constexpr int kLyricLine = 16;
  static constexpr int kNextIdentifier = 18;  // next object identifier to hand out
  static constexpr int kIdentifierBase = 20;  // block number * 1024
  static constexpr int kVoiceStems = 22;      // 4 x i16 per-voice stem counters
  static constexpr int kNeighbourAbove = 30;
  static constexpr int kNeighbourBelow = 32;
  static constexpr int kSize = 34;      // block size in bytes, at most 32767
  static constexpr int kFree = 36;      // bytes between stream and pool
  static constexpr int kUsed = 38;      // stream bytes
  static constexpr int kLast = 40;      // stream offset of the closing "send"
  static constexpr int kPoolSize = 42;  // string pool bytes at the block's end
  static constexpr int kHeadSize = 44;

  using ConstBlockView::ConstBlockView;
  Rect16 Rect() const { return Rect16::Load(m_p + kRect); }
  /// Bottom minus top of the staff rectangle, in pixels.
  int Height() const { return Rect().bottom - Rect().top; }
  int16_t Size() const { return I16(kSize); }
  int16_t Free() const { return I16(kFree); }
  int16_t Used() const { return I16(kUsed); }
  int16_t Last() const { return I16(kLast); }
  int16_t PoolSize() const { return I16(kPoolSize); }
  int16_t NextIdentifier() const { return I16(kNextIdentifier); }
  int16_t IdentifierBase() const { return I16(kIdentifierBase); }
  int16_t VoiceStems(int v) const { return I16(kVoiceStems + 2 * (v & 3)); }
  const uint8_t* Stream() const { return m_p + kHeadSize; }
};

class StaffHeadView : public ConstStaffHeadView {
 public:
  explicit StaffHeadView(uint8_t* bytes) : ConstStaffHeadView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetRect(const Rect16& r) const { r.Store(Writable() + kRect); }
  void SetSize(int v) const { SetI16(kSize, int16_t(v)); }
  void SetFree(int v) const { SetI16(kFree, int16_t(v)); }
  void SetUsed(int v) const { SetI16(kUsed, int16_t(v)); }
  void SetLast(int v) const { SetI16(kLast, int16_t(v)); }
  void SetPoolSize(int v) const { SetI16(kPoolSize, int16_t(v)); }
  void SetNextIdentifier(int v) const { SetI16(kNextIdentifier, int16_t(v)); }
  void SetIdentifierBase(int v) const { SetI16(kIdentifierBase, int16_t(v)); }
  void SetVoiceStems(int v, int16_t n) const { SetI16(kVoiceStems + 2 * (v & 3), n); }
  void SetNeighbours(int16_t above, int16_t below) const
  {
    SetI16(kNeighbourAbove, above);
    SetI16(kNeighbourBelow, below);
  }
  uint8_t* Stream() const { return Writable() + kHeadSize; }
};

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
  std::array<int16_t, kUndoSteps> m_undoKinds{};

  int16_t m_ringFree = 0;
  int16_t m_ringOldest = 0;
  int16_t m_ringCurrent = 0;
  int16_t m_ringNewest = 0;
  std::array<kv::BlockId, kRingSlots> m_ring{};  // ScoreBuffer blocks, locked while held
  kv::BlockId m_scratch = kv::kNoBlock;
  std::array<std::string, kRingSlots> m_ringSwapPaths;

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

/// Shows the allocation failure message (string 24578, caption 24579).
void ShowScoreAllocFailure();

std::unique_ptr<ScoreHeaderBuffer> AllocScoreHeader();
/// Block ids of new zero-filled blocks (not locked); kNoBlock after showing
/// the allocation message.
kv::BlockId AllocScoreBuffer();
kv::BlockId AllocPartRecord();
kv::BlockId AllocPageRecord();
kv::BlockId AllocSystemRecord();
kv::BlockId AllocStaffRecord();
/// Locks a score block and returns its address; null after the message.
ScoreBuffer* LockScoreBuffer(kv::BlockId id);
/// Address of a block without locking (null for an unknown id).
uint8_t* BlockBytes(kv::BlockId id);

ScoreBuffer* InitScore(ScoreHeaderBuffer* header);
ScoreBuffer* GetCurrentScore(ScoreHeaderBuffer* header);
ScoreBuffer* GetPreviousScore(ScoreHeaderBuffer* header);
ScoreBuffer* GetScratchScore(ScoreHeaderBuffer* header);
uint8_t* GetScoreHead(ScoreBuffer* score);
uint8_t* GetInstrumentTable(ScoreBuffer* score);
int ClearCount(uint32_t* words, int n);
void SetUndoEnabled(ScoreHeaderBuffer* header, int32_t value);
void SetUndoRecording(ScoreHeaderBuffer* header, int32_t value);
int IsUndoReady(ScoreHeaderBuffer* header);

int BuildStavesFromStaffList(ScoreBuffer* score);
/// The default spacing: five-line staves of height 90, 200 pixels apart and
/// 300 below the last, for every part's list and every system's effective
/// list. Nothing when no staff type of height 90 can be had.
void ApplyDefaultStaffSpacing(ScoreBuffer* score);
int RenumberStaffInstruments(ScoreBuffer* score);

/// Frees a score block and its whole tree; staff blocks shared with other
/// snapshots are only released. The cursors must not stand in the tree.
void FreeScoreTreeBlocks(kv::BlockId score);
