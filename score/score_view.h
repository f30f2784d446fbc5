// The view of one score block (ScoreBuffer). ScoreBuffer is opaque: a
// ScoreBuffer* is the address of a locked score block; use ScoreView to reach
// its fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/block_table.h"
#include "score/block_view.h"
#include "score/store_limits.h"

struct ScoreBuffer;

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
  std::string Subtitle() const;
  int16_t Tempo() const { return I16(kTempo); }
  int16_t TempoBeat() const { return I16(kTempoBeat); }
  /// Added to a measure's index to give the number shown.
  int16_t MeasureOffset() const { return I16(kMeasureOffset); }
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
  void SetSubtitle(std::string_view text) const;
  void SetTempo(int16_t bpm) const { SetI16(kTempo, bpm); }
  void SetTempoBeat(int16_t noteValue) const { SetI16(kTempoBeat, noteValue); }
  void SetTempoList(kv::BlockId id, int16_t size) const;
};
