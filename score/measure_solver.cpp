/*
 * Turns the records of one measure on a staff into timed columns of voice cells, then writes
 * onsets, voices, beam data and the measure length back to the records and sends the events to the
 * MIDI mirror. SolveMeasure drives this: ReadMeasureIntoTable fills a MeasureWorkTable,
 * SolveMeasureColumns works on it, KeepWrittenLength settles the length flags and EmitMeasure
 * writes the result. The table refers to records by byte offset, so a beam record inserted or
 * removed makes EmitMeasure shift the offsets and ask for another pass. After a successful solve,
 * neighbouring measures that depend on this one are solved by recursion, and a non-null caller
 * table stops those solves from spreading further. Options, counters and spare tables are shared
 * through StoreGlobals().
 */
#include "score/measure_solver.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/core/bytes.h"
#include "score/barline_columns.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/structure_tables.h"
#include "score/written_lengths.h"

namespace {

constexpr uint8_t kResolveBit = 0x08;  // record flag: marked for re-solving
constexpr uint8_t kRelayoutBit = 0x10;  // stem flag: lay out again
constexpr uint8_t kPartVoiceLimitFlag = 0x08;  // part kind byte: its voice count applies

// Gives the base-2 logarithm rounded down by counting halvings: 8 goes 4, 2, 1 and gives 3, while
// 6 gives 2. A value of 1 or less gives 0.
int Log2(int value)
{
  int n = 0;
  while (value > 1) {
    value >>= 1;
    ++n;
  }
  return n;
}

// What the record scan carries from one record to the next. Signature values hold until replaced,
// the int16_t members are offsets of marks waiting for the next chord, and resolve waits for the
// next stem. The defaults apply when the staff has no such record before the measure.
struct ReadState {
  int clef = 1;
  int key = 0;
  int numerator = 4;
  int log2Denominator = 2;
  int octave = 0;
  int slurDepth = 0;
  bool tremolo = false;
  bool resolve = false;
  int16_t tempo = 0, symbol = 0, special = 0, pedal = 0, hairpinStart = 0, hairpinEnd = 0, trill = 0;
};

// Clef, key, meter and octave line: what holds from one measure into the next.
void ApplySignature(ReadState& state, const uint8_t* record, int kind)
{
  switch (kind) {
    case kKindClef:
      // The top bit is masked off, so the clef type kept here lies in 0..127.
      state.clef = record[ConstClefRecordView::kType] & 0x7f;
      break;
    case kKindKysg: {
      const int count = record[ConstKeySigRecordView::kCount];
      // The key is a signed count: three flats give -3, and a count of 3 without the flats marker
      // gives 3.
      state.key = record[ConstKeySigRecordView::kFlats] == 1 ? -count : count;
      break;
    }
    case kKindTmsg: {
      const ConstTimeSigRecordView meter(record);
      state.numerator = meter.Numerator();
      // The denominator is kept as a power of two so that it can serve as a shift: 8 is stored as
      // 3.
      state.log2Denominator = Log2(meter.Denominator());
      break;
    }
    // An octave line begun in an earlier measure still holds.
    case kKindAll8:
      state.octave = OctaveLineShift(record);
      break;
    case kKindAll8End:
      state.octave = 0;
      break;
    default:
      break;
  }
}

// Stem side: an upward stem with bit 0x08 of byte 27, or a downward stem
// without it, stands on side B.
uint32_t StemSide(const uint8_t* stem)
{
  const uint8_t flags = stem[ConstStemRecordView::kFlags];
  const bool flip = stem[chord::kStemFlipByte] & 0x08;
  // The down bit is tested first, so a stem carrying both direction bits is treated as pointing
  // down.
  if (flags & ConstStemRecordView::kDown)
    return flip ? kCellSideA : kCellSideB;
  if (flags & ConstStemRecordView::kUp)
    return flip ? kCellSideB : kCellSideA;
  // A stem without a direction has no side. As a note it also clears the side that
  // PropagateRestSides is carrying, so the rests after it get none from further back.
  return 0;
}

// Direction sides of stemmed voices carried to the rest cells next to them,
// forwards and backwards along each cell; both arriving cancel out.
void PropagateRestSides(MeasureWorkTable& t)
{
  // Each voice slot is followed on its own through all columns, so a side cannot pass from one
  // voice to another.
  for (int s = 0; s < kMaxVoiceSlots; ++s) {
    uint32_t forward[kMaxTimeColumns] = {};
    uint32_t side = 0;
    for (int c = 0; c < t.columns; ++c) {
      VoiceCell& cell = t.column[c].cells[s];
      // A column where this voice has no stem is skipped without clearing the side, so the side
      // reaches a rest across the gap.
      if (!cell.stem)
        continue;
      // The forward pass only notes what reaches each rest. Writing it to the cell has to wait
      // until the backward pass knows the other side.
      if (cell.flags & kCellRest)
        forward[c] = side;
      else
        side = cell.flags & kCellSides;
    }
    side = 0;
    for (int c = t.columns - 1; c >= 0; --c) {
      VoiceCell& cell = t.column[c].cells[s];
      if (!cell.stem)
        continue;
      if (!(cell.flags & kCellRest)) {
        side = cell.flags & kCellSides;
        continue;
      }
      uint32_t both = forward[c] | side;
      if (both == kCellSides)
        both = 0;
      // The sides a rest got from its own stem bits are replaced, not added to. A rest with side A
      // before it and no note after it becomes A; between A and B it ends with none.
      cell.flags = (cell.flags & ~kCellSides) | both;
    }
  }
}

}  // namespace

// The system end counts as a boundary too, but it can only close a measure: ReadMeasureIntoTable
// gives up when the opening it finds is a kKindSend.
bool IsMeasureBoundary(int kind)
{
  return kind == kKindBarl || kind == kKindSbeg || kind == kKindSend;
}

// The value counts from 1: 1 gives 0xc0, 5 gives 1 and 10 gives 8. Anything outside 1..10 gives 0,
// so the reader can OR the result into repeatFlags without a check.
uint32_t RepeatJumpBits(int value)
{
  static constexpr uint32_t kFlags[10] = {0xc0, 0x140, 0x90, 0xa0, 1, 2, 0x110, 4, 0x200, 8};
  return value >= 1 && value <= 10 ? kFlags[value - 1] : 0;
}

// Returns a reference to the shared options, so the counters raised during one solve carry on into
// the next.
SolverOptions& CurrentSolverOptions()
{
  return StoreGlobals().solverOptions;
}

// Marks a stem for a new layout and counts it. The result is the new count for a fresh mark, the
// flags byte for a stem marked before, and 0 for a null record, another kind of record or when
// numbering is off. The mark is the same bit as kRelayoutBit, which RelayoutMarkedStems looks for.
int NumberConvertedObject(uint8_t* record)
{
  constexpr uint8_t kNumbered = 0x10;  // the solver lays the chord out again
  SolverOptions& solver = CurrentSolverOptions();
  if (!record || !solver.objectNumbering || GetObjectType(record) != kKindStem)
    return 0;
  uint8_t& flags = record[RecordHeadView::kFlags];
  // A stem already marked is not counted again, because RelayoutMarkedStems takes one off the
  // counter for each mark it clears.
  if (flags & kNumbered)
    return flags;
  flags |= kNumbered;
  return ++solver.numberedChanges;
}

// Lays out each marked stem of the staff at `row` and returns how many marks it cleared. The work
// is done through row 0, which is moved to that staff first when `row` is another row; if the move
// fails the result is 0 and the marks stay.
int RelayoutMarkedStems(ScoreBuffer* score, int row)
{
  RowPositionGuard edit(score, 0);
  if (row != 0 && !GoToPosition(score, 0, GetPartIndex(score, row), GetPageIndex(score, row),
                                GetSystemIndex(score, row), GetStaffIndex(score, row), 0, false))
    return 0;
  ScoreSessionCore session(StoreGlobals().current, score);
  SolverOptions& options = CurrentSolverOptions();
  int laidOut = 0;
  int chord = -1;
  // The record view is fetched anew on each round, and the end test uses the current last offset,
  // because a layout can change both.
  for (int off = 0;;) {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    if (!r || off < 0 || off >= r.Last())
      break;
    const int kind = r.KindAt(off);
    // The layout takes the offset of the chord, not of the stem, so the latest main or grace chord
    // is remembered on the way.
    if (kind == kKindVrte || kind == kKindGrcn)
      chord = off;
    uint8_t* record = r.At(off);
    if (kind == kKindStem && (record[RecordHeadView::kFlags] & kRelayoutBit)) {
      // The mark is cleared before the layout call, since `record` may no longer point at this
      // stem once records have moved.
      record[RecordHeadView::kFlags] &= uint8_t(~kRelayoutBit);
      if (chord >= 0)
        ObjectServices().LayoutNoteGroup(session, 0, chord, 0);
      // The floor at 0 keeps the counter from going negative when more marks are found than were
      // counted.
      options.numberedChanges = std::max(0, options.numberedChanges - 1);
      ++laidOut;
    }
    off = StaffRecords::OfRow(score, 0).Next(off);  // the layout may have moved records
  }
  return laidOut;
}

// Returns a voice count in 1..4. The part's own count is used when its flag is set and the count
// is in range; otherwise the default from the options applies, itself clamped to 1..4.
int PartVoiceLimit(ScoreBuffer* score, int row)
{
  const uint8_t* part = CursorBlock(score, row, kLevelPart);
  const int fallback = std::clamp(CurrentSolverOptions().voiceLimitDefault, 1, 4);
  if (!part || !(ConstPartView(part).Flags(0) & kPartVoiceLimitFlag))
    return fallback;
  // A recognised part keeps the limit it was recognised with in its
  // recognition flags.
  int count = ConstPartView(part).Flags(1) & 0x7f;
  if (count == 0)
    count = ConstPartView(part).RecognitionFlags() & 0x7f;
  // An out-of-range count is not clamped but replaced by the default: a stored 6 gives the
  // default, not 4.
  return count >= 1 && count <= 4 ? count : fallback;
}

// The track is the staff's index unless its staff list entry has a part number of at most 32 that
// no other entry shares. With part numbers 5, 5 and 7 the first two staves get tracks 0 and 1, and
// the third gets 7.
int StaffMidiTrackOfRow(ScoreBuffer* score, int row)
{
  const int staff = std::max<int>(GetStaffIndex(score, row), 0);
  StaffList list(GetEffectiveStaffList(score, row));
  if (!list || staff >= list.Count())
    return staff;
  const int byte = list.Entry(staff).PartNumber();
  if (byte > 32)
    return staff;
  // Staves that share a track number keep their own tracks.
  for (int other = 0; other < list.Count(); ++other)
    if (other != staff && list.Entry(other).PartNumber() == byte)
      return staff;
  return byte;
}

// A non-zero answer makes SolveMeasure return 1 at once, without reading the measure.
int InvalidateScoreMidi(ScoreBuffer* score)
{
  return CurrentScoreMidiFacade().InvalidateScoreMidi(score);
}

// Returns the stem's length in units, kUnitsPerTick to a tick: first the written or whole-measure
// length, then the tuplet ratios. It also writes to the cell, setting kCellMeasureRest when the
// length was counted in measures.
int32_t ComputeStemDuration(const uint8_t* stem, const TimeColumn& column, VoiceCell& cell, const MeasureWorkTable&)
{
  const uint8_t code = stem[ConstStemRecordView::kNoteValue];
  // One beat is a whole shifted down by the denominator's power, times the numerator: 3/4 gives
  // three times a whole shifted by 2. The shift is capped at 8, so an odd denominator cannot shift
  // too far.
  const int64_t measure =
      int64_t(kTicksPerWhole >> std::min(column.log2Denominator, 8)) * column.numerator * kUnitsPerTick;
  int count = 0;
  // With this flag the low seven bits are a number of measures. If they are 0, the code below
  // falls back to the note value.
  if (code & ConstStemRecordView::kMeasureRest) {
    count = code & 0x7f;
  } else if (cell.flags & kCellRest) {
    // A rest of class 1 fills two measures when two fit in a whole, and one of class 2 fills one
    // measure no longer than a whole. In 2/4 class 1 counts two measures; in 3/4 class 2 lasts
    // three quarters, but class 1 keeps its written value.
    if ((code & 0x0f) == 1 && measure * 2 <= int64_t(kTicksPerWhole) * kUnitsPerTick)
      count = 2;
    else if ((code & 0x0f) == 2 && measure <= int64_t(kTicksPerWhole) * kUnitsPerTick)
      count = 1;
  }
  int64_t duration = 0;
  if (count > 0) {
    cell.flags |= kCellMeasureRest;
    duration = measure * count;
  } else {
    // Class 0 is timed as class 1 and anything above 9 as class 9, which is 1536 >> 9, or 3 ticks.
    const int value = std::clamp(code & 0x0f, 1, 9);
    const int64_t base = int64_t(1536 >> value) * kUnitsPerTick;
    const int dots = stem[ConstStemRecordView::kDots] & 0x0f;
    // Each dot adds half of the part before it: class 4 with two dots gives 96 + 48 + 24 = 168
    // ticks.
    for (int i = 0; i <= dots; ++i) duration += base >> i;
  }
  // Ratios are applied one after the other, rounded to the nearest unit: 100 units in a 3:2 tuplet
  // give (200 + 1) / 3 = 67. The division relies on the reader, which refuses a tuplet whose
  // actual count is 0.
  for (int i = 0; i < cell.tupletCount; ++i) {
    const TupletMark& mark = cell.tuplets[i];
    duration = (int64_t(mark.normal) * duration + mark.actual / 2) / mark.actual;
  }
  // With this cap two durations can still be added in an int32_t without overflow.
  return int32_t(std::min<int64_t>(duration, INT32_MAX / 2));
}

void MeasureWorkTable::Reset()
{
  // Trailing graces and borrowed columns stand past |columns| for a while.
  const int used = std::min(kMaxTimeColumns, std::max({touched, columns + droppedGraces, columnsRead}));
  // `used` has to be worked out before this line, which clears the column count it depends on.
  // Assigning through the base class leaves the large column array alone.
  static_cast<MeasureWorkHeader&>(*this) = MeasureWorkHeader{};
  std::fill_n(column, used, TimeColumn{});
  touched = 0;
}

// Hands out the next column, or null when the table is full, which makes the read fail. The
// high-water mark in `touched` tells Reset how much to clear even if `columns` drops later.
TimeColumn* MeasureWorkTable::AppendColumn()
{
  if (columns >= kMaxTimeColumns)
    return nullptr;
  touched = std::max(touched, columns + 1);
  return &column[columns++];
}

// Fills the table from one measure and returns 1, or 0 when the measure cannot be read. An offset
// at a boundary record opens the measure there; a negative offset, or one that is not a boundary,
// selects the last boundary before its absolute value. With barlines at 200 and 500, 500 opens at
// 500 and -500 opens at 200. `offset` is set to the opening found, and takeMarks decides whether
// the re-solve marks are cleared.
int ReadMeasureIntoTable(ScoreBuffer* score, int row, uint8_t* staffBlock, MeasureWorkTable& t, int& offset,
                         bool takeMarks)
{
  // These three are set by the caller and would be lost in Reset, so they are saved and put back
  // around it.
  const int voiceLimit = t.voiceLimit;
  const int track = t.track;
  const int part = t.part;
  t.Reset();
  t.voiceLimit = voiceLimit;
  t.track = track;
  t.part = part;
  t.row = row;
  const StaffRecords records = StaffRecordsOfBlock(staffBlock);
  if (!records)
    return 0;

  // 1. The opening record.
  const int target = std::abs(offset);
  int start = -1;
  ReadState state;
  if (offset >= 0 && IsMeasureBoundary(records.KindAt(offset)) && records.At(offset)) {
    start = offset;
  }
  int first = start;
  // The walk starts at the head of the staff even when the opening is known, because clef, key,
  // meter and octave line have to be gathered from the records before the measure.
  for (int off = 0; off >= 0 && (start < 0 ? off < target : off < start); off = records.Next(off)) {
    const int kind = records.KindAt(off);
    ApplySignature(state, records.At(off), kind);
    if (start < 0 && IsMeasureBoundary(kind))
      first = off;
  }
  start = first;
  if (start < 0 || records.KindAt(start) == kKindSend)
    return 0;
  // The caller gets the true opening back, so a retry can start from it instead of from a negative
  // or inexact offset.
  offset = start;
  t.start = int16_t(start);
  t.startId = ConstRecordHeadView(records.At(start)).Identifier();
  if (records.KindAt(start) == kKindSbeg)
    t.flags |= kMeasureOpensSystem;

  // 2. The mirror's stored state wins over the records'.
  MirrorMeasureRequest attributes;
  attributes.openingOffset = t.start;
  attributes.openingId = t.startId;
  attributes.part = GetPartIndex(score, row);
  attributes.page = GetPageIndex(score, row);
  attributes.system = GetSystemIndex(score, row);
  attributes.staff = GetStaffIndex(score, row);
  attributes.track = t.track;
  attributes.row = row;
  if (CurrentScoreMidiFacade().GetMeasureAttributes(score, attributes)) {
    state.clef = attributes.clef;
    state.key = attributes.key;
    // A numerator of 0 takes the denominator's value, so 0 over 4 is read as 4/4. The octave shift
    // is not among these attributes and stays as the records gave it.
    state.numerator = attributes.numerator ? attributes.numerator : attributes.denominator;
    state.log2Denominator = Log2(std::max(attributes.denominator, 1));
  }

  // 3. The records of the measure.
  int16_t resolveMarks[256];
  // The marks are collected here and cleared only after a complete read, so a measure that fails
  // to read keeps them for a later solve.
  int resolveCount = 0;
  TimeColumn* col = nullptr;
  VoiceCell* cell = nullptr;
  int end = -1;
  for (int off = records.Next(start); off >= 0; off = records.Next(off)) {
    uint8_t* record = records.At(off);
    const int kind = GetObjectType(record);
    if (kind == kKindBarl || kind == kKindSend) {
      end = off;
      break;
    }
    if (record[RecordHeadView::kFlags] & kResolveBit) {
      // A mark on any record of the measure is passed on to the next stem, where it becomes
      // kCellResolve.
      state.resolve = true;
      if (resolveCount < 256)
        resolveMarks[resolveCount++] = int16_t(off);
    }
    switch (kind) {
      case kKindClef:
      case kKindKysg:
      case kKindTmsg:
      case kKindAll8:
      case kKindAll8End:
        ApplySignature(state, record, kind);
        break;
      case kKindVrte:
      case kKindGrcn: {
        // A chord that got no stem leaves its column empty, and the next chord takes that column
        // over, so stemless chords use no place in the table.
        const bool reuse = col && col->voiceCount == 0;
        if (!reuse) {
          col = t.AppendColumn();
          if (!col)
            return 0;
        }
        col->chord = int16_t(off);
        col->grace = kind == kKindGrcn;
        col->clef = state.clef;
        col->key = state.key;
        col->numerator = state.numerator;
        col->log2Denominator = state.log2Denominator;
        col->octave = state.octave;
        col->slurDepth = state.slurDepth;
        col->tempo = state.tempo;
        col->symbol = state.symbol;
        col->special = state.special;
        col->pedal = state.pedal;
        col->hairpinStart = state.hairpinStart;
        col->hairpinEnd = state.hairpinEnd;
        col->trill = state.trill;
        // Pending marks belong to the first chord after them and are cleared once handed over. Of
        // those still waiting at the closing record, the pedal and tempo marks are kept as
        // trailing marks.
        state.tempo = state.symbol = state.special = state.pedal = state.hairpinStart = state.hairpinEnd =
            state.trill = 0;
        // Without this, a note or beam record read before the new chord's first stem would be
        // added to a cell of the previous chord.
        cell = nullptr;
        break;
      }
      case kKindStem: {
        if (!col || record[RecordHeadView::kLength] < ConstStemRecordView::kSize)
          break;
        const uint8_t voice = record[ConstStemRecordView::kVoice];
        int slot = -1;
        // An explicit voice number below kMaxVoiceSlots is the slot itself; other stems take the
        // first free slot.
        if ((voice & chord::kVoiceExplicit) && (voice & 0x3f) < kMaxVoiceSlots) {
          slot = voice & 0x3f;
          if (col->cells[slot].stem) {
            if (col->cells[kMaxVoiceSlots - 1].stem)
              return 0;
            // A taken slot is freed by moving it and the cells above it up by one. With slots 1
            // and 2 in use, a second explicit 1 moves them to 2 and 3. The read has already failed
            // if the last slot was in use, so no cell is pushed out.
            for (int s = kMaxVoiceSlots - 1; s > slot; --s) col->cells[s] = col->cells[s - 1];
            col->cells[slot] = VoiceCell();
          }
        } else {
          for (int s = 0; s < kMaxVoiceSlots && slot < 0; ++s)
            if (!col->cells[s].stem)
              slot = s;
          if (slot < 0)
            return 0;
        }
        cell = &col->cells[slot];
        // The count is the highest used slot plus one, gaps included: slots 0 and 2 give 3. The
        // new slot is tested by number because its stem offset is not set yet.
        col->voiceCount = 0;
        for (int s = 0; s < kMaxVoiceSlots; ++s)
          if (col->cells[s].stem || s == slot)
            col->voiceCount = s + 1;
        const uint8_t code = record[ConstStemRecordView::kNoteValue];
        const uint8_t flags = record[ConstStemRecordView::kFlags];
        const uint8_t levels = record[chord::kStemBeamLevels];
        cell->stem = int16_t(off);
        cell->code = code & 0x0f;
        // Classes up to 4 have no flags; class 6 has two.
        cell->flagCount = int8_t(cell->code > 4 ? cell->code - 4 : 0);
        // A stem starts as a rest and stops being one when its first note is read, so a stem with
        // no notes stays a rest.
        cell->flags = kCellRest | StemSide(record);
        if (voice & chord::kVoiceExplicit)
          cell->flags |= kCellExplicitVoice;
        if (flags & ConstStemRecordView::kUp)
          cell->flags |= kCellStemUp;
        if (flags & ConstStemRecordView::kDown)
          cell->flags |= kCellStemDown;
        if (cell->code && cell->code <= 2)
          cell->flags |= kCellLongNote;
        if (record[RecordHeadView::kFlags] & kRelayoutBit)
          cell->flags |= kCellEditedStem;
        // The low half of the byte counts beams to the right and the high half beams to the left:
        // 0x21 links left with two and right with one. Without the beamed flag both are ignored.
        if ((flags & ConstStemRecordView::kBeamed) && (levels & 0x0f))
          cell->flags |= kCellLinkedRight;
        if ((flags & ConstStemRecordView::kBeamed) && (levels >> 4))
          cell->flags |= kCellLinkedLeft;
        if (state.resolve)
          cell->flags |= kCellResolve;
        if (state.tremolo)
          cell->flags |= kCellTremolo;
        // A re-solve mark serves one stem, while the tremolo state stays on for the remaining
        // stems of the measure.
        state.resolve = false;
        break;
      }
      case kKindNote:
        if (cell) {
          cell->flags &= ~kCellRest;
          if (record[chord::kNoteTies] & 0x80)
            cell->flags |= kCellTied;
          // Only the first column that is not a grace column can bring a tie in from the measure
          // before, so every column ahead of this one must be a grace column.
          if ((record[chord::kNoteTies] & 0x08) && !col->grace &&
              std::all_of(t.column, col, [](const TimeColumn& c) { return c.grace; }))
            t.flags |= kMeasureTieIn;
        }
        break;
      case kKindBeam:
      case kKindBeamCont:
        if (cell) {
          const bool head = kind == kKindBeam;
          cell->flags |= head ? kCellOnBeam : kCellOnBeamCont;
          // The offset is kept relative to the stem, so it stays valid when the stem and its beam
          // record move together.
          cell->beamOffset = int16_t(off - cell->stem);
          cell->beamGroup = uint16_t(GetBeamOrTupletId(staffBlock, off, kind));
          const int countByte = record[head ? ConstGroupHeadRecordView::kCount : ConstGroupContRecordView::kCount];
          // A beam with a count below 2 is noted so that GroupBeams can give an unlinked stem a
          // group of its own.
          if (countByte < 2)
            cell->flags |= kCellShortBeam;
        }
        break;
      case kKindTupl:
      case kKindTuplCont:
        if (cell) {
          const bool head = kind == kKindTupl;
          if (record[RecordHeadView::kLength] <
              (head ? ConstGroupHeadRecordView::kTupletSize : ConstGroupContRecordView::kTupletSize))
            break;
          TupletMark mark;
          mark.offset = int16_t(off - cell->stem);
          mark.actual = record[head ? ConstGroupHeadRecordView::kActual : ConstGroupContRecordView::kActual];
          mark.normal = record[head ? ConstGroupHeadRecordView::kNormal : ConstGroupContRecordView::kNormal];
          mark.id = uint16_t(GetBeamOrTupletId(staffBlock, off, kind));
          // A tuplet of no notes, or a stem under more tuplets than a cell
          // holds, cannot be timed: the measure is left as it is.
          if (mark.actual == 0 || mark.normal == 0 || cell->tupletCount >= kMaxCellTuplets)
            return 0;
          if (head) {
            // A tuplet head read when the cell already has a tuplet is marked as nested rather
            // than as a start.
            mark.kind = cell->tupletCount ? kTupletMarkNested : kTupletMarkStart;
          } else {
            const int count = record[ConstGroupContRecordView::kCount];
            const int index = record[ConstGroupContRecordView::kIndex];
            // The index counts from 0, so in a tuplet of 3 index 1 continues it and index 2 ends
            // it.
            mark.kind = index + 1 >= count ? kTupletMarkEnd : kTupletMarkCont;
          }
          cell->tuplets[cell->tupletCount++] = mark;
          // Once this list is full further tuplets still scale their stems; only their record
          // offsets are left out.
          if (t.tuplets < kMaxMeasureTuplets)
            t.tupletRecords[t.tuplets++] = int16_t(off);
        }
        break;
      case kKindRepe:
        t.repeatFlags |= RepeatJumpBits(record[16]);
        break;
      case kKindDyns: {
        // Codes 1 and 2 wait for the next chord as special marks and other codes as symbols. Codes
        // 11 and 12 leave no mark: they change the stems after them, whose events are then sent
        // with fixedVelocity.
        const int code = record[16];
        if (code == 1 || code == 2)
          state.special = int16_t(off);
        else if (code == 11 || code == 12)
          state.tremolo = true;
        else
          state.symbol = int16_t(off);
        break;
      }
      case kKindTemp:
      case kKindTemk:
        state.tempo = int16_t(off);
        break;
      case kKindTril:
      case kKindTrilEnd:
        state.trill = int16_t(off);
        break;
      case kKindSlur:
        ++state.slurDepth;
        break;
      case kKindSlurEnd:
        // The depth starts at 0 in each measure, so the end of a slur begun earlier would take it
        // below 0 without this floor.
        state.slurDepth = std::max(0, state.slurDepth - 1);
        break;
      case kKindDyna:
      case kKindCres:
        state.hairpinStart = int16_t(off);
        break;
      case kKindDynaEnd:
      case kKindCresEnd:
        state.hairpinEnd = int16_t(off);
        break;
      case kKindPedl:
      case kKindPedd:
      case kKindPeddEnd:
        state.pedal = int16_t(off);
        break;
      default:
        break;
    }
  }
  // 4. A measure must be closed by a barline or the system end.
  if (end < 0 || end <= start)
    return 0;
  t.end = int16_t(end);
  t.endId = ConstRecordHeadView(records.At(end)).Identifier();
  t.trailingPedal = state.pedal;
  t.trailingTempo = state.tempo;
  if (records.KindAt(end) == kKindSend)
    t.flags |= kMeasureClosesSystem;
  t.columnsRead = t.columns;
  // These are the values in force at the closing record. EmitMeasure sends them as the measure's
  // end state and takes the opening state from the first column.
  t.clef = state.clef;
  t.key = state.key;
  t.numerator = state.numerator;
  t.log2Denominator = state.log2Denominator;
  // The read succeeded: the re-solve marks are taken.
  for (int i = 0; i < resolveCount && takeMarks; ++i)
    records.At(resolveMarks[i])[RecordHeadView::kFlags] &= ~kResolveBit;

  // 6, 7. Rest sides and durations.
  PropagateRestSides(t);
  // Durations wait until all records are read, because ComputeStemDuration depends on kCellRest,
  // which a later note record can still clear.
  for (int c = 0; c < t.columns; ++c) {
    TimeColumn& column = t.column[c];
    for (auto& voiceCell : column.cells) {
      if (!voiceCell.stem)
        continue;
      voiceCell.duration = ComputeStemDuration(records.At(voiceCell.stem), column, voiceCell, t);
      // A grace note gets a quarter of its written length, but at least one unit, so 48 ticks
      // become 12.
      if (column.grace)
        voiceCell.duration = std::max(1, voiceCell.duration / 4);
    }
  }
  return 1;
}

namespace {

// The beam record a stem has and the one it should have, so that EmitMeasure can compare the two.
enum BeamRecord { kNoBeam, kBeamStart, kBeamContinue };

// Finds an id above all beam and tuplet ids of the whole staff: ids 3 and 7 give 8, and a staff
// with none gives 1. Past 0xffff it starts again at 1, since ids are stored in 16 bits.
int FreeGroupId(const StaffRecords& records)
{
  int top = 0;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (kind == kKindBeam || kind == kKindBeamCont || kind == kKindTupl || kind == kKindTuplCont)
      top = std::max(top, GetBeamOrTupletId(records.Block(), off, kind));
  }
  return top + 1 > 0xffff ? 1 : top + 1;
}

// Keeps the table in step after a record is inserted or removed behind the stem at `at`. That stem
// itself does not move: with `at` 300 and a change of 12, 300 stays and 340 becomes 352. The
// opening lies before every stem and needs no shift.
void ShiftOffsetsAfter(MeasureWorkTable& t, int at, int delta)
{
  auto shift = [&](int16_t& off) {
    if (off > at)
      off = int16_t(off + delta);
  };
  for (int c = 0; c < t.columns; ++c) {
    shift(t.column[c].chord);
    for (auto& cell : t.column[c].cells)
      if (cell.stem)
        shift(cell.stem);
  }
  shift(t.end);
}

// Beam groups per voice slot over the columns of one kind.
void GroupBeams(MeasureWorkTable& t, bool grace, int& nextId, const StaffRecords& records)
{
  for (int s = 0; s < kMaxVoiceSlots; ++s) {
    VoiceCell* head = nullptr;
    VoiceCell* left = nullptr;
    int headColumn = -1;
    // Borrowed columns at the end of the table belong to the next measure, so they join no group
    // here.
    for (int c = 0; c < t.columns - t.borrowed; ++c) {
      // Columns of the other kind are passed over without closing the group, so grace notes do not
      // split the beam of the main notes around them.
      if (t.column[c].grace != grace)
        continue;
      VoiceCell& cell = t.column[c].cells[s];
      if (!cell.stem)
        continue;
      const bool rest = cell.flags & kCellRest;
      const bool linked = cell.flags & (kCellLinkedLeft | kCellLinkedRight);
      // A note not linked to the left closes the open group. A rest does not, so a beam can run
      // across rests, and an unlinked rest is not counted as a member.
      if (!rest && !(cell.flags & kCellLinkedLeft))
        head = left = nullptr;
      // An unlinked stem that has a beam record and is marked for re-solving, or whose beam is
      // short, forms a group of one.
      const bool own = !linked && (cell.flags & (kCellResolve | kCellShortBeam)) && cell.beamOffset;
      if (linked || own) {
        if (!head || own) {
          head = &cell;
          headColumn = c;
          left = nullptr;
          // A head keeps the id from its record. Otherwise the staff is scanned once for a free
          // id, and later groups just count on from it.
          if (!cell.beamGroup)
            cell.beamGroup = uint16_t(nextId < 0 ? (nextId = FreeGroupId(records)) : ++nextId);
        }
        cell.beamGroup = head->beamGroup;
        cell.groupColumn = int16_t(headColumn);
        // The head counts the members while each takes its index: three linked cells get 0, 1 and
        // 2, and the head ends with a count of 3.
        cell.groupIndex = int16_t(head->groupCount++);
        if (left) {
          // Each neighbour learns the other's flag count, which ChordBeamLevels uses to decide on
          // which side the beams are cut down.
          cell.leftFlags = left->flagCount;
          left->rightFlags = cell.flagCount;
        }
        left = &cell;
        if (own)
          head = left = nullptr;
      }
      if (!rest && !(cell.flags & kCellLinkedRight))
        head = left = nullptr;
    }
  }
}

// The note events of a voice cell: its duration in units, clipped by the caller.
MirrorVoiceRequest VoiceRequest(const TimeColumn& col, int slot, int32_t ticks, int32_t duration)
{
  const VoiceCell& cell = col.cells[slot];
  MirrorVoiceRequest request;
  request.stemOffset = cell.stem;
  request.chordOffset = col.chord;
  request.voice = slot;
  request.timeTicks = ticks;
  request.durationTicks = UnitsToTicks(duration);
  request.clef = col.clef;
  request.key = col.key;
  request.octaveShift = col.octave;
  request.tied = cell.flags & kCellTied;
  request.rest = cell.flags & kCellRest;
  request.fixedVelocity = cell.flags & kCellTremolo;
  return request;
}

}  // namespace

// Works out the beams on each side of a stem from its own flag count x and those of its left (y)
// and right (z) neighbours. The side facing the neighbour with more flags is limited to what both
// share only when it is the lower one; the other side keeps x. With x 2, y 1 and z 0 the start is
// 2 and the end 0; with y 0 and z 1 the start is 0 and the end 2.
BeamLevels ChordBeamLevels(bool beamed, int x, int y, int z, uint8_t storedLevels, int durationClass)
{
  BeamLevels levels;
  if (beamed) {
    const int storedEnd = storedLevels & 0x0F;
    const int storedStart = storedLevels >> 4;
    // When both neighbours have equal counts the stored levels decide, so a short beam keeps its
    // side: with x 2, y 1, z 1 and stored levels 2 at the start and 1 at the end, the result is
    // again 2 and 1.
    if (z < y || (z == y && storedEnd < storedStart)) {
      levels.start = x;
      levels.end = std::min(x, z);
    } else {
      levels.start = std::min(x, y);
      levels.end = x;
    }
  }
  levels.flagged = levels.start == 0 && levels.end == 0 && durationClass > 4;
  return levels;
}

// Writes a solved table to the mirror and the staff records. It returns 0 only when the row has no
// staff records; a beam repair that stops early still returns 1. It sets kMeasureRetry when beam
// records changed, and kMeasureTieOut when a tied note ends with the measure.
int EmitMeasure(ScoreBuffer* score, int row, MeasureWorkTable& t, const MirrorMeasureRequest& base)
{
  ScoreMidiFacade& mirror = CurrentScoreMidiFacade();
  StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return 0;
  MirrorMeasureRequest measure = base;
  measure.openingOffset = t.start;
  measure.closingOffset = t.end;
  measure.openingId = t.startId;
  measure.closingId = t.endId;
  const TimeColumn* first = t.columns ? &t.column[0] : nullptr;
  // The opening state comes from the first column. A measure without columns has just the end
  // state, which then serves for both.
  measure.numerator = first ? first->numerator : t.numerator;
  measure.denominator = 1 << (first ? first->log2Denominator : t.log2Denominator);
  measure.clef = first ? first->clef : t.clef;
  measure.key = first ? first->key : t.key;
  measure.endClef = t.clef;
  measure.endKey = t.key;
  measure.endNumerator = t.numerator;
  measure.endDenominator = 1 << t.log2Denominator;
  measure.repeatFlags = t.repeatFlags;
  measure.exactLength = t.flags & kMeasureExactLength;

  // 1, 2. The measure's length as the mirror holds it.
  mirror.DeleteMeasureEvents(score, measure);
  measure.lengthTicks = uint32_t(UnitsToTicks(t.length)) | t.lengthFlags;
  const uint32_t held = mirror.MirrorStaffEvents(score, measure);
  measure.lengthTicks = held;
  // The mirror's answer replaces the solved length, and all events below are clipped to it. The
  // limit is applied before the multiplication so that the product fits an int32_t.
  t.length = int32_t(std::min<uint32_t>(held, INT32_MAX / kUnitsPerTick)) * kUnitsPerTick;
  // A measure that opens with the system begin has no barline to hold these values.
  // OpeningBarLength reads the length back to find out whether a solve changed it.
  if (uint8_t* opening = records.AtKind(t.start, kKindBarl, ConstBarlineRecordView::kSize)) {
    kv::StoreU32LE(opening, 26, held);
    opening[30] = uint8_t(measure.denominator);
    opening[31] = uint8_t(measure.numerator);
  }

  // 3. Option 2: the mirror orders the chords' notes.
  if (CurrentSolverOptions().pairNeighbourStaff)
    mirror.SortChordNotesForMidi(score, t);

  // 4. Beam groups.
  int nextId = -1;
  // Both calls share nextId, so main and grace groups get different new ids. Its start value of -1
  // means that the staff has not been scanned for a free id yet.
  GroupBeams(t, false, nextId, records);
  GroupBeams(t, true, nextId, records);

  // 5. Option 3: the mirror's voice slots.
  if (CurrentSolverOptions().mirrorVoiceSlots)
    mirror.AssignVoiceSlots(score, t);

  // 6. Times, voices and beam bytes into the records; the events to the mirror.
  uint8_t* staffHead = records.Block();
  for (int c = 0; c < t.columns; ++c) {
    const TimeColumn& col = t.column[c];
    // A column past the end is moved to the end. Its records still get a time, but the tests for
    // time < t.length keep its notes from sounding.
    const int32_t time = std::min(col.time, t.length);
    const int32_t ticks = UnitsToTicks(time);
    // Grace notes borrowed from the next measure are only played here: their
    // records belong to that measure.
    const bool borrowed = c >= t.columns - t.borrowed;
    if (borrowed) {
      for (int s = 0; s < kMaxVoiceSlots; ++s)
        if (col.cells[s].stem && time < t.length && !(col.cells[s].flags & kCellRest)) {
          // The duration is cut at the measure's end: with a length of 400 units, a note of 60 at
          // 380 lasts 20.
          MirrorVoiceRequest request = VoiceRequest(col, s, ticks, std::min(col.cells[s].duration, t.length - time));
          request.row = t.lenderRow;
          mirror.EmitStaffObjectsToMidi(score, measure, request);
        }
      continue;
    }
    if (uint8_t* chordRecord = records.At(col.chord); chordRecord && chordRecord[4] >= ConstChordRecordView::kSize) {
      kv::StoreU32LE(chordRecord, ConstChordRecordView::kOnset, uint32_t(ticks));
      const int16_t text = kv::LoadI16LE(chordRecord, ConstChordRecordView::kTextHandle);
      if (text > 0)
        mirror.MirrorAddLyric(score, measure, text, ticks);
    }
    if (col.symbol || col.special || col.pedal || col.hairpinStart || col.hairpinEnd || col.tempo || col.trill) {
      MirrorColumnMarks marks;
      marks.chordOffset = col.chord;
      marks.timeTicks = ticks;
      marks.symbol = col.symbol;
      marks.special = col.special;
      marks.pedal = col.pedal;
      marks.hairpinStart = col.hairpinStart;
      marks.hairpinEnd = col.hairpinEnd;
      marks.tempo = col.tempo;
      marks.trill = col.trill;
      // The marks take the duration of the first voice that sounds here. It stays 0 when the
      // column has only rests or lies at the measure's end.
      for (int s = 0; s < kMaxVoiceSlots && !marks.durationTicks; ++s)
        if (col.cells[s].stem && !(col.cells[s].flags & kCellRest) && time < t.length)
          marks.durationTicks = UnitsToTicks(std::min(col.cells[s].duration, t.length - time));
      mirror.MirrorColumnMarks(score, measure, marks);
    }
    for (int s = 0; s < kMaxVoiceSlots; ++s) {
      const VoiceCell& cell = col.cells[s];
      uint8_t* stem = cell.stem ? records.At(cell.stem) : nullptr;
      if (!stem)
        continue;
      const uint8_t voice = uint8_t(s | ((cell.flags & kCellExplicitVoice) ? chord::kVoiceExplicit : 0));
      // The slot may differ from the stem's stored voice, as when it was moved up for an explicit
      // voice, so the record is changed where the two disagree.
      if (stem[ConstStemRecordView::kVoice] != voice)
        chord::ChangeStemVoice(staffHead, stem, voice);
      uint8_t& flags = stem[ConstStemRecordView::kFlags];
      uint8_t& levels = stem[chord::kStemBeamLevels];
      // A chord out of any beam group, or left without beams in one, is
      // drawn with flags when it is shorter than a quarter.
      const bool grouped = cell.groupColumn >= 0;
      if (!grouped || (flags & ConstStemRecordView::kBeamed)) {
        const BeamLevels beams =
            ChordBeamLevels(grouped, cell.flagCount, cell.leftFlags, cell.rightFlags, levels, cell.code);
        // Stems whose beams change are marked and counted here, before the old value is
        // overwritten, so that SolveMeasure can have them laid out again.
        if (levels != beams.Byte())
          NumberConvertedObject(stem);
        levels = beams.Byte();
        if (beams.flagged && (flags & (ConstStemRecordView::kUp | ConstStemRecordView::kDown)))
          flags = uint8_t((flags & ~ConstStemRecordView::kBeamed) | chord::kStemNotBeamed);
      }
      // A lent column has its records updated above but sends no note events from this measure.
      if (time < t.length && !col.lent) {
        const MirrorVoiceRequest request = VoiceRequest(col, s, ticks, std::min(cell.duration, t.length - time));
        mirror.EmitStaffObjectsToMidi(score, measure, request);
        // The unclipped duration is compared, so the tie leaves the measure when the note ends
        // exactly at its end.
        if (request.tied && time + cell.duration == t.length)
          t.flags |= kMeasureTieOut;
      }
    }
  }
  if (t.trailingPedal || t.trailingTempo) {
    MirrorColumnMarks marks;
    marks.timeTicks = UnitsToTicks(t.length);
    marks.pedal = t.trailingPedal;
    marks.tempo = t.trailingTempo;
    mirror.MirrorColumnMarks(score, measure, marks);
  }
  mirror.FinishMeasureEvents(score, measure);

  // 7. Beam records that do not match the groups are mended, last first.
  // The closing barline moves with the records inserted or removed before
  // it: its marker (and the later ones of the system) keep its offset.
  const int16_t closingBefore = t.end;
  // This runs on each way out of the repair loop, because an early return can follow repairs that
  // already moved the closing barline.
  const auto followClosing = [&] {
    if (t.end != closingBefore)
      mirror.ShiftClosingMarker(score, measure, t.end);
  };
  for (int c = t.columns - t.borrowed - 1; c >= 0; --c) {
    for (int s = kMaxVoiceSlots - 1; s >= 0; --s) {
      VoiceCell& cell = t.column[c].cells[s];
      if (!cell.stem)
        continue;
      const BeamRecord has = (cell.flags & kCellOnBeam) ? kBeamStart : (cell.flags & kCellOnBeamCont) ? kBeamContinue : kNoBeam;
      BeamRecord want = kNoBeam;
      if (cell.groupColumn >= 0)
        want = cell.groupIndex > 0 ? kBeamContinue : kBeamStart;
      else if (has != kNoBeam && (cell.flags & kCellResolve))
        want = kBeamStart;
      if (has == want)
        continue;
      const int stem = cell.stem;
      if (has != kNoBeam) {
        const int at = stem + cell.beamOffset;
        // The length is read before the removal, because the shift needs it when the record is
        // gone.
        const int length = records.At(at) ? records.At(at)[4] : 0;
        if (!length || !RemoveBeamOrTupletRecord(score, row, stem, at)) {
          followClosing();
          return 1;
        }
        ShiftOffsetsAfter(t, stem, -length);
      }
      if (want != kNoBeam) {
        // The group's full count is held by its head cell, so it is looked up there and not in the
        // member.
        const VoiceCell& head = t.column[cell.groupColumn].cells[s];
        const int kind = want == kBeamStart ? kKindBeam : kKindBeamCont;
        const int at = InsertBeamOrTupletRecord(score, row, stem, kind, cell.beamGroup, head.groupCount,
                                                cell.groupIndex, 3);
        if (at < 0) {
          followClosing();
          return 1;
        }
        // The view is fetched again after the insertion, since the length of the new record has to
        // be read from the changed block.
        records = StaffRecords::OfRow(score, row);
        ShiftOffsetsAfter(t, stem, records.At(at) ? records.At(at)[4] : 0);
      }
      records = StaffRecords::OfRow(score, row);
      // The shifts cover chords, stems and the closing record but not the other offsets in the
      // table, so SolveMeasure reads the measure again.
      t.flags |= kMeasureRetry;
    }
  }
  followClosing();
  return 1;
}

namespace {

void UpdateMeasureTempo(ScoreBuffer* score, int row, const MeasureWorkTable& t, const MirrorMeasureRequest& measure)
{
  TempoListService& tempo = CurrentTempoListService();
  if (!tempo.HasTempoBuffer(score))
    return;
  const StaffRecords records = StaffRecords::OfRow(score, row);
  if (!records)
    return;
  // Gives -1 for anything but a complete barline record, such as the system begin or end.
  auto number = [&](int off) {
    const uint8_t* barline = records.AtKind(off, kKindBarl, ConstBarlineRecordView::kSize);
    return barline ? int(kv::LoadI16LE(barline, ConstBarlineRecordView::kMeasureNumber)) : -1;
  };
  int from = number(t.start);
  int to = number(t.end);
  if (from < 0 && to < 0)
    return;
  // A missing number is taken from the other end: a measure opened by the system begin and closed
  // by barline 13 runs from 12 to 13.
  if (from < 0)
    from = to - 1;
  if (to < 0)
    to = from + 1;
  if (records.KindAt(t.start) == kKindSbeg && records.KindAt(t.end) == kKindBarl) {
    // A first barline closer to the left than a quarter of the staff height leaves no real measure
    // before it: at a height of 400, an x of 99 is skipped and 100 is not.
    const int height = records.StaffRect().bottom - records.StaffRect().top;
    if (GetObjectX(records.At(t.end)) < height / 4)
      return;
  }
  // The length is taken as at least a whole, so that short measures keep a usable range; entries
  // at ten times this length or more are dropped.
  const int32_t length = std::max<int32_t>(int32_t(measure.lengthTicks), kTicksPerWhole);
  for (const auto& entry : tempo.UpdateTempoFromStave(score, row, from, to)) {
    if (entry.scoreStart)
      CurrentScoreMidiFacade().SetInitialTempo(score, entry.bpm);
    else if (entry.position >= 0 && entry.position < 10 * length)
      CurrentScoreMidiFacade().MirrorSetTempo(score, measure, entry.position, entry.bpm);
  }
}

// The length the opening barline holds (bytes 26..29; 0 before the measure's
// first solve); -1 when the measure opens with the system begin.
int64_t OpeningBarLength(ScoreBuffer* score, int row, int start)
{
  const uint8_t* opening = StaffRecords::OfRow(score, row).AtKind(start, kKindBarl, ConstBarlineRecordView::kSize);
  // The wider signed type keeps every stored 32-bit length apart from the -1 that means no
  // barline.
  return opening ? int64_t(kv::LoadU32LE(opening, 26)) : -1;
}

// A solve table, taken from the spares and given back: making one writes
// all of its 80 KB, while a reset clears only the columns used.
class TableLease {
 public:
  TableLease()
  {
    auto& spare = StoreGlobals().spareSolveTables;
    if (spare.empty()) {
      // A failed allocation leaves the lease empty instead of throwing, so users have to test
      // get() for null.
      m_table.reset(new (std::nothrow) MeasureWorkTable());
    } else {
      m_table = std::move(spare.back());
      spare.pop_back();
      // A spare is reset when it is taken, not when it is given back, so the spares may still hold
      // old measures.
      m_table->Reset();
    }
  }
  ~TableLease()
  {
    auto& spare = StoreGlobals().spareSolveTables;
    if (m_table && spare.size() < kKeptTables) {
      try {
        spare.push_back(std::move(m_table));
      } catch (const std::bad_alloc&) {
        // The table is freed instead.
      }
    }
  }
  TableLease(const TableLease&) = delete;
  TableLease& operator=(const TableLease&) = delete;
  MeasureWorkTable* get() const { return m_table.get(); }

 private:
  static constexpr size_t kKeptTables = 4;
  std::unique_ptr<MeasureWorkTable> m_table;
};

// Locked to its meter a measure is padded to it, unless it completes an
// upbeat and keeps its written length. One that overruns its meter keeps
// its notes; a cadenza (two measures and a half or more) and a section's
// upbeat printed after the repeat sign with no barline of its own (up to
// half a measure more) last exactly as long as their notes.
void KeepWrittenLength(ScoreBuffer* score, int row, MeasureWorkTable& table)
{
  const int32_t meter = MeterLength(table);
  // Nothing is decided for a measure that is not locked to its meter, is a whole rest, has no
  // length, or fits the meter exactly.
  if (!(table.lengthFlags & kLengthWholeRest) || (table.flags & kMeasureWholeRest) || table.length <= 0 ||
      meter <= 0 || table.length == meter)
    return;
  if (table.length > meter) {
    const StaffRecords records = StaffRecords::OfRow(score, row);
    const uint8_t* opening = records.AtKind(table.start, kKindBarl, ConstBarlineRecordView::kSize);
    const int code = opening ? ConstBarlineRecordView(opening).KindCode() : 0;
    const bool atRepeat = BarlineKindFlagA(code) || BarlineKindFlagB(code);
    const int64_t twice = 2 * int64_t(table.length);
    // Doubling both sides keeps the halves exact. With a meter of 4 quarters, 10 or more count as
    // a cadenza, since 20 >= 20, and after a repeat sign anything up to 6 qualifies, since 12 <=
    // 12.
    if (twice >= 5 * int64_t(meter) || (atRepeat && twice <= 3 * int64_t(meter)))
      table.flags |= kMeasureExactLength;
    return;
  }
  // From here on the measure is shorter than its meter. Without a scratch table the flag stays
  // set.
  TableLease scratch;
  if (scratch.get() && KeepsWrittenLength(score, row, table, *scratch.get()))
    table.lengthFlags &= ~kLengthWholeRest;
}

// The measure after a closing system end (next) or before an opening system
// begin, where the mirror finds it, solved with the caller's table; the row
// is put back.
void SolveAcrossSystems(ScoreBuffer* score, int row, const MirrorMeasureRequest& measure, bool next,
                        MeasureWorkTable& caller)
{
  MirrorBoundary at;
  if (!CurrentScoreMidiFacade().FindMeasureAcrossSystems(score, measure, next, at) || at.offset < 0)
    return;
  // The guard has to be made before GoToPosition moves the row, as it keeps the position to return
  // to.
  RowPositionGuard back(score, row);
  // A positive offset opens the measure after it, while the negated one makes the read look for
  // the measure that ends there. Passing the caller's table keeps this solve from going on to its
  // own neighbours.
  if (GoToPosition(score, row, at.part, at.page, at.system, at.staff, 0, false))
    SolveMeasure(score, row, next ? at.offset : -at.offset, nullptr, &caller);
}

// A measure keeps its written length while it and its neighbour across a
// section barline or a line break make up the meter: each such neighbour
// short of its meter whose played length no longer agrees (kept short
// without making up the meter with the solved measure's content `written`,
// or filled out while it does) is solved again; one whose played length is
// not known, when it makes up the meter or the solved measure's length
// changed. A neighbour on the next system is solved only once the mirror
// holds that system.
void SolveSplitNeighbours(ScoreBuffer* score, int row, MeasureWorkTable& table, int32_t written,
                          bool lengthChanged, const MirrorMeasureRequest& measure)
{
  const int32_t meter = MeterLength(table);
  TableLease scratch;
  if (!scratch.get())
    return;
  // The reader keeps these three values across its Reset, so they must be set before the scratch
  // table is used for a read.
  scratch.get()->voiceLimit = table.voiceLimit;
  scratch.get()->track = table.track;
  scratch.get()->part = table.part;
  const WrittenMeasure solved = WrittenMeasureOf(score, row, table);
  for (const bool next : {false, true}) {
    const std::optional<SplitNeighbour> neighbour =
        FindNeighbourWithNotes(score, row, solved, next, *scratch.get());
    if (!neighbour || !neighbour->split || neighbour->measure.length >= neighbour->measure.meter)
      continue;
    const WrittenMeasure& other = neighbour->measure;
    // With a meter of 4 quarters, 1 written here and 3 in the neighbour make a pair; 2 and 3 do
    // not.
    const bool pairs = neighbour->sameMeter && written < meter && written + other.length == meter;
    // A played length below the meter means the neighbour was kept short. It is stale when that
    // disagrees with `pairs`: one that plays 3 of 4 quarters is solved again once the two no
    // longer add up.
    const bool stale =
        other.played >= 0 ? (other.played * kUnitsPerTick < meter) != pairs : pairs || lengthChanged;
    if (!stale)
      continue;
    const bool sameSystem = other.page == solved.page && other.system == solved.system;
    if (next && !sameSystem) {
      // The mirror's next measure across the system end must be this one.
      const StaffRecords records = StaffRecords::OfRow(score, row);
      MirrorMeasureRequest last = measure;
      // The search starts from the last record of this system, which need not be the record that
      // closes the solved measure.
      last.closingOffset = int16_t(records.Last());
      last.closingId = ConstRecordHeadView(records.At(records.Last())).Identifier();
      MirrorBoundary at;
      if (!CurrentScoreMidiFacade().FindMeasureAcrossSystems(score, last, true, at) ||
          at.page != other.page || at.system != other.system)
        continue;
    }
    RowPositionGuard back(score, row);
    // On the same system the row already stands on the right staff, so only a neighbour elsewhere
    // needs a move.
    if (sameSystem ||
        GoToPosition(score, row, measure.part, other.page, other.system, measure.staff, 0, false))
      SolveMeasure(score, row, other.start, nullptr, &table);
  }
}

}  // namespace

// Solves the measure opening at `offset`, or with a negative offset the one before it, and returns
// 1 on success. The work is done in a leased table; the two pointers are only tested for null
// here. A pairTable turns off pairing with the neighbour staff, and either one turns off the
// follow-up solves of other measures.
int SolveMeasure(ScoreBuffer* score, int row, int offset, MeasureWorkTable* pairTable, MeasureWorkTable* callerTable)
{
  if (IsScoreMidiSyncSuspended())
    return 0;
  ++StoreGlobals().measuresSolved;
  if (InvalidateScoreMidi(score))
    return 1;
  if (!StaffRecords::OfRow(score, row))
    return 0;
  TableLease tableLease;
  MeasureWorkTable* const table = tableLease.get();
  if (!table)
    return 0;
  RowPositionGuard guard(score, row);
  MirrorMeasureRequest base;
  base.part = GetPartIndex(score, row);
  base.page = GetPageIndex(score, row);
  base.system = GetSystemIndex(score, row);
  base.staff = GetStaffIndex(score, row);
  table->voiceLimit = PartVoiceLimit(score, row);
  table->track = StaffMidiTrackOfRow(score, row);
  table->part = base.part;
  base.track = table->track;
  base.row = row;
  // No return lies between this call and the one with 0 near the end, so the two stay balanced
  // even when the solve fails.
  if (CurrentSolverOptions().partControllers)
    CurrentScoreMidiFacade().SyncPartControllers(score, row, 1);

  int result = 0;
  int start = offset;
  // Option 2: the neighbour staff's measure, solved along with this one.
  const int pairRow = row < 3 ? row + 1 : row - 1;
  // The pair is the next row for rows 0 to 2 and row 2 for row 3. Lease and guard are made only
  // for a linked measure, and they outlive the loop because the relayout below still needs that
  // row in place.
  std::optional<TableLease> pairLease;
  MeasureWorkTable* pair = nullptr;
  std::optional<RowPositionGuard> pairGuard;
  int64_t lengthBefore = -1;
  int32_t written = 0;  // the measure's content before the mirror gave it its length
  // The first pass and up to kSolveRetries repeats are made. If a later read fails, the result of
  // the earlier pass stands.
  for (int attempt = 0; attempt <= kSolveRetries; ++attempt) {
    start = offset;
    uint8_t* block = CursorBlock(score, row, kLevelStaff);
    if (!ReadMeasureIntoTable(score, row, block, *table, start))
      break;
    // The old length has to be read in the first pass, before EmitMeasure overwrites it in the
    // opening barline.
    if (attempt == 0)
      lengthBefore = OpeningBarLength(score, row, table->start);
    if (CurrentSolverOptions().pairNeighbourStaff && table->columns > 0 && !pairTable) {
      MirrorMeasureRequest linked = base;
      linked.openingOffset = table->start;
      linked.closingOffset = table->end;
      linked.openingId = table->startId;
      linked.closingId = table->endId;
      if (pair || CurrentScoreMidiFacade().IsMeasureEndLinked(score, linked)) {
        if (!pair) {
          pair = pairLease.emplace().get();
          if (!pair)
            break;
          pairGuard.emplace(score, pairRow);  // the mirror side positions the row
        }
        // The last argument is the number of passes still left, down to 0 in the final one.
        if (!CurrentScoreMidiFacade().SyncChordSymbolToMidi(score, row, pairRow, *table, *pair,
                                                            kSolveRetries - attempt))
          break;
      }
    }
    if (!SolveMeasureColumns(score, row, block, *table)) {
      result = 0;
      break;
    }
    written = table->length;
    KeepWrittenLength(score, row, *table);
    if (!EmitMeasure(score, row, *table, base)) {
      result = 0;
      break;
    }
    result = 1;
    ++CurrentSolverOptions().solvedMeasures;
    if (table->voiceOverflow)
      ++CurrentSolverOptions().voiceOverflows;
    if (!(table->flags & kMeasureRetry))
      break;
    // A repeat starts from the opening that was found. The beam repairs come after that record, so
    // its offset is still right, while a negative offset would have to be searched for again.
    offset = start;
  }
  // 5. Stems the conversion numbered are laid out again, on the paired
  // staff too.
  if (result && CurrentSolverOptions().objectNumbering && CurrentSolverOptions().numberedChanges > 0) {
    RelayoutMarkedStems(score, row);
    if (pair)
      RelayoutMarkedStems(score, pairRow);
  }
  MirrorMeasureRequest measure = base;
  // EmitMeasure has put the length held by the mirror into the table, so this is the final length
  // and not the written one.
  measure.lengthTicks = uint32_t(UnitsToTicks(table->length));
  // The measure's tempo events belong to its opening marker.
  measure.openingOffset = table->start;
  measure.closingOffset = table->end;
  measure.openingId = table->startId;
  measure.closingId = table->endId;
  // A tie that ends with the measure carries into the next one, also on the
  // next system.
  if (result && !callerTable && !pairTable && (table->flags & kMeasureTieOut)) {
    // The kind of the closing record tells whether the next measure follows on this system or has
    // to be found on another. Because the table is passed on, a chain of ties is followed for one
    // measure only.
    const int closing = StaffRecords::OfRow(score, row).KindAt(table->end);
    if (closing == kKindBarl)
      SolveMeasure(score, row, table->end, nullptr, table);
    else if (closing == kKindSend)
      SolveAcrossSystems(score, row, measure, true, *table);
  }
  // Option 2: the measure before is solved again when what it plays hangs on
  // this one: the grace notes it plays for this measure, a tie into this
  // measure, or where this measure ends. Once: that solve spills no further.
  const bool lengthChanged = lengthBefore > 0 && OpeningBarLength(score, row, table->start) != lengthBefore;
  // lengthChanged needs a stored length above 0 from before, so neither a first solve nor a
  // measure opened by the system begin counts as a change.
  const bool previousDepends =
      (table->flags & kMeasureLendChanged) ||
      (CurrentSolverOptions().pairNeighbourStaff && ((table->flags & (kMeasureLends | kMeasureTieIn)) || lengthChanged));
  if (result && !callerTable && !pairTable && previousDepends) {
    const int opening = StaffRecords::OfRow(score, row).KindAt(table->start);
    // The negated opening offset selects the measure that this barline closes.
    if (opening == kKindBarl)
      SolveMeasure(score, row, -table->start, nullptr, table);
    else if (opening == kKindSbeg)
      SolveAcrossSystems(score, row, measure, false, *table);
  }
  // A measure that opens its system has no barline to show a changed length, so its neighbours are
  // checked after each solve that may spread.
  if (result && !callerTable && !pairTable && (lengthChanged || (table->flags & kMeasureOpensSystem)))
    SolveSplitNeighbours(score, row, *table, written, lengthChanged, measure);
  if (CurrentSolverOptions().partControllers)
    CurrentScoreMidiFacade().SyncPartControllers(score, row, 0);
  // Tempo events are renewed only after a successful solve, whereas the document update below is
  // finished in either case.
  if (result)
    UpdateMeasureTempo(score, row, *table, measure);
  CurrentScoreMidiFacade().FinishScoreMidDocUpdate(score);
  return result;
}
