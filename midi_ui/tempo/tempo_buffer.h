// The score's tempo list: stored entries kept in a block of the score (10
// bytes each) and entries derived on demand from the tempo markings of the
// staves. The engine context (CScoreSession) owns one through its tempo
// buffer seam; the score-to-MIDI conversion reads it measure by measure, the
// MIDI-to-score conversion and the tempo graph write it.
//
// Member mapping: m_hBuffer is the score block's id in the block table and
// m_pBuffer its bytes; m_lpStave is the staff block set for projection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/editor_hooks.h"
#include "midi_ui/tempo/tempo_entry.h"
#include "midi_ui/tempo/value_curve.h"
#include "platform/core/block_table.h"

class CScoreSession;
struct ScoreBuffer;

/// A movable block coupled with a value curve and a value range.
class CGrCtValueBuffer {
 public:
  CGrCtValueBuffer() = default;
  virtual ~CGrCtValueBuffer();
  CGrCtValueBuffer(const CGrCtValueBuffer&) = delete;
  CGrCtValueBuffer& operator=(const CGrCtValueBuffer&) = delete;

  virtual void AttachBlock(kv::BlockId handle, uint32_t size);
  virtual void DetachBlock();
  /// Empties or creates the curve over the x and value ranges; 0 when it
  /// cannot be made.
  virtual int BuildCurve();
  virtual int CreateBlock() { return 0; }
  virtual bool ResizeBlock(uint32_t bytes);
  virtual void UpdateCurrentValue(int x);

  CGrCtCurve* Curve() const { return m_pCurve.get(); }

  int32_t m_bTrack = 0;
  kv::BlockId m_hBuffer = kv::kNoBlock;
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_dwSize = 0;
  int32_t m_bOwnsBlock = 0;
  int16_t m_nOrigin = 0;
  int16_t m_nWidth = 0;
  int16_t m_nDefault = 120;
  int16_t m_nMin = 20;
  int16_t m_nMax = 300;
  int16_t m_nCurrent = 19;

 protected:
  std::unique_ptr<CGrCtCurve> m_pCurve;
};

/// State of one walk of NextTempoInRange.
struct TempoRangeState {
  int32_t initial = 1;  // set: the first call answers the tempo at the start
};

class CGrCtTempoBuffer : public CGrCtValueBuffer, public ITempoBuffer {
 public:
  static constexpr int kMaxStoredEntries = 6553;  // the block size is a 16-bit field

  explicit CGrCtTempoBuffer(CScoreSession* owner);
  ~CGrCtTempoBuffer() override;

  // The list itself.
  int AttachScore(CScoreSession* owner, int withMarkings);
  void DetachScore();
  void ClearEntries() override;
  int SetEntry(int measure, uint32_t offset, int tempo);
  /// Writes the stored entries into the score's block; the number of stored
  /// entries left out (beyond kMaxStoredEntries), or -1 without a score or
  /// when the block could not be made.
  int StoreEntries();
  void StoreToScore() override { StoreEntries(); }
  int Smooth(double factor) override;
  int GetValueAt(int measure, uint32_t offset) const;
  int InsertEntry(const TEMPOENTRY& entry, bool adjust);
  void IndexMeasures();
  int RemoveEntries(int first, int end, bool derivedOnly, int part, int sign);
  int NextTempoInRange(int part, int first, int end, int* index, uint32_t* offset, int* tempo,
                       TempoRangeState* state);
  void RenumberMeasures(int partIndex, int phase);
  bool ResizeBlock(uint32_t bytes) override;

  // Staff walks.
  static constexpr int kBuildMode = 1;
  static constexpr int kCurveMode = 0;
  struct MeasureRange {
    int first = -1;
    int last = -1;
    bool hasLines = false;
  };
  static MeasureRange GetStaveMeasureRange(const uint8_t* staff);
  void ScanStave(const uint8_t* staff, int row, int mode, int first, int end);
  void UpdateFromStave(const uint8_t* staff, int part, int row, int first, int end, int sign);
  int AddMarkingEntry(int part, int measure, uint32_t offset, int tempo, int sign, int* index);
  int AddTempoRamp(int part, int measure, uint32_t start, const uint8_t* startRecord, int endMeasure,
                   uint32_t endOffset, const uint8_t* endRecord);

  // Projection onto one staff for the tempo graph. A staff is the staff
  // block's bytes; the packed address names it (part, page, system, staff).
  void SetStave(const uint8_t* staff, uint32_t packedAddress);
  void SetStaveOnCursor(const uint8_t* staff, int row, uint32_t packedAddress);
  void ReleaseStave();
  int BuildCurve() override;
  /// Writes the curve's user points back as stored entries of the staff's
  /// measures, stores the list and releases the staff.
  void ApplyCurve(const CGrCtCurve& curve);
  void CopyFrom(const CGrCtTempoBuffer& other);
  void CopyCurveTo(CGrCtCurve& curve) const;
  const uint8_t* Stave() const { return m_lpStave; }

  // The seam the engine context holds.
  int EntryCount() const override { return static_cast<int>(m_aEntries.size()); }
  void AttachToScore(ScoreBuffer* score, bool reload) override;
  void SetEnabled(int flag) override { m_bEnabled = flag; }
  std::string Dump() const override;

  const std::vector<TEMPOENTRY>& Entries() const { return m_aEntries; }
  CScoreSession* Owner() const { return m_pScore; }
  ScoreBuffer* AttachedScore() const { return m_pScoreBuffer; }
  /// Irregularities found in the score's block at the last load (entries out
  /// of order or duplicated, values out of range, a size not a multiple of 10).
  int LoadIrregularities() const { return m_loadIrregularities; }

  int32_t m_bEnabled = 1;
  uint32_t m_dwScorePos = 0xFFFFFFFF;
  int m_nCursor = 0;
  int m_nFirstBarLn = -1;
  int m_nLastBarLn = -1;
  int m_nStartEntry = -1;
  int m_nTolerance = 0;

 private:
  bool AtOrBefore(int measureA, uint32_t offsetA, int measureB, uint32_t offsetB) const;
  bool SamePosition(const TEMPOENTRY& a, const TEMPOENTRY& b) const;
  void LoadEntries();
  int StaffPartNumber(int row) const;
  /// The quarter-note tempo of a "temk" record within the value range.
  int MarkTempo(const uint8_t* record) const;
  void FindStartEntry();
  /// The first measure of a staff without barlines or chords: the numbering
  /// of the same staff in the systems before it continued.
  int FirstMeasureFromPreviousSystems(uint32_t packedAddress);
  void ScanStaveCurve(const uint8_t* staff);

  CScoreSession* m_pScore = nullptr;
  ScoreBuffer* m_pScoreBuffer = nullptr;
  std::vector<TEMPOENTRY> m_aEntries;
  std::unordered_map<int, int> m_mapFirstEntry;
  std::unordered_map<int, uint32_t> m_mapBarlines;
  std::unordered_map<int, int64_t> m_mapMeasureLen;
  const uint8_t* m_lpStave = nullptr;
  int m_loadIrregularities = 0;
};

/// The tempo value of a tempo word (code x 30, within 20..300).
int TempoWordBpm(int code);
/// True for the half-beat meters (x/2 symbol form, 2/2 and 2/4 codes).
bool IsHalfBeatMeter(int code);
