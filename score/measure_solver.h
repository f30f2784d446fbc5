// The measure rhythm solver: reads one staff measure, arranges its chords
// into time columns and voices, gives every chord its time and every voice
// its duration, writes times, voices and beam bytes back into the records and
// brings the MIDI mirror up to date for the measure.
//
// Times are in solver units: 1/(384 x 210) of a whole note, a mirror tick
// times 210, so that tuplets of 3, 5 and 7 divide exactly.
#pragma once

#include <cstdint>

#include "score/hooks.h"
#include "score/solver_options.h"

struct ScoreBuffer;

inline constexpr int kUnitsPerTick = 210;
inline constexpr int kTicksPerWhole = 384;
inline constexpr int kMaxTimeColumns = 64;
inline constexpr int kMaxVoiceSlots = 8;
inline constexpr int kMaxCellTuplets = 15;
inline constexpr int kMaxMeasureTuplets = 32;
inline constexpr int kSolveRetries = 5;

inline int32_t UnitsToTicks(int32_t units)
{
  return (units + kUnitsPerTick / 2) / kUnitsPerTick;
}

/// Flag word of a voice cell.
enum VoiceCellFlag : uint32_t {
  kCellMatched = 0x1,
  kCellLinkedRight = 0x2,
  kCellLinkedLeft = 0x4,
  kCellOnBeam = 0x8,
  kCellOnBeamCont = 0x10,
  kCellExplicitVoice = 0x200,
  kCellFixedVoice = 0x400,
  kCellStemUp = 0x800,
  kCellStemDown = 0x1000,
  kCellLongNote = 0x2000,  // breve or whole
  kCellRest = 0x4000,
  kCellMeasureRest = 0x8000,
  kCellEditedStem = 0x10000,
  kCellTied = 0x20000,
  kCellSideA = 0x40000,
  kCellSideB = 0x80000,
  kCellResolve = 1u << 20,
  kCellShortBeam = 1u << 21,
  kCellTremolo = 1u << 22,
};
inline constexpr uint32_t kCellSides = kCellSideA | kCellSideB;

/// Measure flags.
enum MeasureFlag : uint32_t {
  kMeasureOpensSystem = 0x1,
  kMeasureClosesSystem = 0x2,
  kMeasureWholeRest = 0x4,
  kMeasureMultiRest = 0x8,
  kMeasureRetry = 0x10,
  kMeasureTieOut = 0x20,
  kMeasureTieIn = 0x40,
  // Grace notes opening the measure are played by the measure before; set
  // when that changed with this solve, so that the measure before is solved
  // again.
  kMeasureLendChanged = 0x80,
  // The measure before plays grace notes of this one, now or before this
  // solve.
  kMeasureLends = 0x100,
  // The measure lasts exactly as long as its content: a cadenza, or a
  // section's upbeat printed without a barline of its own.
  kMeasureExactLength = 0x200,
};
inline constexpr uint32_t kLengthRestSpan = 1u << 29;   // a measure rest over several measures
inline constexpr uint32_t kLengthWholeRest = 1u << 30;  // a whole-measure rest

enum TupletMarkKind : uint8_t { kTupletMarkStart = 1, kTupletMarkNested = 2, kTupletMarkEnd = 3, kTupletMarkCont = 4 };

struct TupletMark {
  int16_t offset = 0;  // record offset from the stem
  uint8_t kind = 0;
  uint8_t actual = 0;
  uint8_t normal = 0;
  uint16_t id = 0;
};

struct VoiceCell {
  int16_t stem = 0;  // stream offset, 0 = empty
  uint32_t flags = 0;
  uint16_t beamGroup = 0;
  int16_t beamOffset = 0;  // beam record offset from the stem, 0 none
  uint8_t code = 0;
  int8_t flagCount = 0;
  uint8_t tupletCount = 0;
  TupletMark tuplets[kMaxCellTuplets];
  int32_t duration = 0;
  int32_t endTime = 0;  // the voice's end after this column
  // Beam grouping of the emit step.
  int16_t groupColumn = -1;  // column of the group's first cell
  int16_t groupIndex = 0;
  int16_t groupCount = 0;  // on the group's first cell
  int8_t leftFlags = 0;
  int8_t rightFlags = 0;
};

struct TimeColumn {
  int16_t chord = 0;
  bool grace = false;
  uint8_t graceOrder = 0;
  int voiceCount = 0;
  int clef = 1;
  int key = 0;
  int numerator = 4;
  int log2Denominator = 2;
  int16_t tempo = 0, symbol = 0, special = 0, pedal = 0, hairpinStart = 0, hairpinEnd = 0, trill = 0;
  int octave = 0;
  int slurDepth = 0;
  bool lent = false;  // grace notes the measure before plays
  int32_t time = 0;
  int32_t latestEnd = 0;
  int32_t earliestEnd = 0;
  int endingAtEarliest = 0;
  int ended = 0;
  VoiceCell cells[kMaxVoiceSlots];
};

// The measure's own state; the columns follow in MeasureWorkTable.
struct MeasureWorkHeader {
  int slots = 0;
  int columns = 0;
  int columnsRead = 0;
  int droppedGraces = 0;
  int16_t start = 0;
  int16_t end = 0;
  int16_t startId = 0;
  int16_t endId = 0;
  int32_t length = 0;
  uint32_t lengthFlags = 0;
  uint32_t flags = 0;
  uint32_t repeatFlags = 0;
  int tuplets = 0;
  int16_t tupletRecords[kMaxMeasureTuplets] = {};
  int voiceLimit = 4;
  int track = 0;
  int part = 0;
  int row = 0;       // the cursor row at the measure's staff
  int borrowed = 0;  // the last columns: grace notes of the next measure, played before its barline
  int lenderRow = -1;  // the cursor row at the measure that lent them (maybe on the next system)
  bool voiceOverflow = false;
  // A pedal or tempo mark after the last chord: it sounds at the measure's
  // end (stream offsets, 0 = none).
  int16_t trailingPedal = 0;
  int16_t trailingTempo = 0;
  // State in force at the measure's end (for a measure without columns).
  int clef = 1;
  int key = 0;
  int numerator = 4;
  int log2Denominator = 2;
};

struct MeasureWorkTable : MeasureWorkHeader {
  TimeColumn column[kMaxTimeColumns];
  // Columns written since the last reset: a reset clears only these, as the
  // table is 80 KB and a measure uses a few columns.
  int touched = 0;

  /// Back to a freshly made table.
  void Reset();
  /// Takes the next column, counting it as written.
  TimeColumn* AppendColumn();
};

/// Process-wide conversion options of the solver.
SolverOptions& CurrentSolverOptions();
/// Lays out again the note group of every stem of the row's staff whose
/// head flags carry 0x10 (numbered by the conversion), clears the flag and
/// counts the change off; the number of stems laid out. Row 0 is used for
/// the walk and put back.
int RelayoutMarkedStems(ScoreBuffer* score, int row);
/// Voices per staff of the row's part: the count of its voice-count byte
/// (1 to 4) when its kind byte has flag 8, else the options' default.
int PartVoiceLimit(ScoreBuffer* score, int row);

/// Solves the measure holding the stream offset on the row's staff (negative:
/// the measure that ends at or before |offset|). 1 when solved or nothing
/// needed solving, 0 on failure or while the MIDI sync is suspended. pairTable
/// and callerTable are for the solver's own recursive calls (null outside).
int SolveMeasure(ScoreBuffer* score, int row, int offset, MeasureWorkTable* pairTable = nullptr,
                 MeasureWorkTable* callerTable = nullptr);
/// A barline, system begin or system end: the records that bound measures.
bool IsMeasureBoundary(int kind);
/// The jump bits of a "repe" value 1..10 (0 for others).
uint32_t RepeatJumpBits(int value);
/// The MIDI track of the row's staff: its staff-list track number when 32 or
/// less and no other staff of the system has it, else the staff's index.
int StaffMidiTrackOfRow(ScoreBuffer* score, int row);
/// 0 when the mirror is in sync; else it is marked for a full rebuild: 1.
int InvalidateScoreMidi(ScoreBuffer* score);

// The steps, for the solver's own use and its tests.
/// Reads the measure at offset (as SolveMeasure takes it) into the table; the
/// records' re-solve marks are taken unless only looked at (takeMarks false).
int ReadMeasureIntoTable(ScoreBuffer* score, int row, uint8_t* staffBlock, MeasureWorkTable& table,
                         int& offset, bool takeMarks = true);
int32_t ComputeStemDuration(const uint8_t* stem, const TimeColumn& column, VoiceCell& cell, const MeasureWorkTable& table);
int SolveMeasureColumns(ScoreBuffer* score, int row, uint8_t* staffBlock, MeasureWorkTable& table);
/// Moves the cells of slots first..last count slots down (to higher slots)
/// in the first columns columns, emptying the slots left behind; count when
/// moved, 0 (nothing moved) when a cell would pass the voice limit or a
/// moving cell's flags have a protect bit.
int ShiftVoiceCells(MeasureWorkTable& table, int first, int last, int count, int columns, uint32_t protect);
/// The beam levels a chord keeps (stem kind-data byte 4: end level in the
/// low nibble, start level in the high one) from the levels the beaming
/// walk proposes: x the chord's own, y the previous chord's, z the next
/// chord's. An unbeamed chord keeps none; a chord left without levels whose
/// duration class is above 4 (shorter than a quarter) is drawn flagged.
struct BeamLevels {
  int start = 0;
  int end = 0;
  bool flagged = false;  ///< clear the beamed bit, set the flagged bit
  uint8_t Byte() const { return uint8_t((end & 0x0F) | (start & 0x0F) << 4); }
};
BeamLevels ChordBeamLevels(bool beamed, int x, int y, int z, uint8_t storedLevels, int durationClass);

int EmitMeasure(ScoreBuffer* score, int row, MeasureWorkTable& table, const MirrorMeasureRequest& base);
