#include "score/written_lengths.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/measure_solver.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"

namespace {

// Measures walked back at most to find the upbeat of a section.
constexpr int kMaxSectionMeasures = 64;
// Empty stretches passed over between two measures with notes: the one
// after a system's last barline and the one before the next system's first.
constexpr int kMaxEmptyStretches = 2;

uint8_t BarlineCode(const StaffRecords& records, int offset)
{
  const uint8_t* barline = records.AtKind(offset, kKindBarl, ConstBarlineRecordView::kSize);
  return barline ? ConstBarlineRecordView(barline).KindCode() : 0;
}

// Reads measures of one staff of one part, system by system, into a scratch
// table. Moves the row; the caller puts it back.
class MeasureReader {
 public:
  MeasureReader(ScoreBuffer* score, int row, MeasureWorkTable& scratch)
      : m_score(score),
        m_row(row),
        m_part(GetPartIndex(score, row)),
        m_staff(GetStaffIndex(score, row)),
        m_scratch(scratch)
  {
  }

  // The measure that the boundary at offset opens (negative: that closes
  // at |offset|) on the staff of the page's system.
  std::optional<WrittenMeasure> Read(int page, int system, int offset)
  {
    if (page < 0 || system < 0 || !GoToPosition(m_score, m_row, m_part, page, system, m_staff, 0, false))
      return std::nullopt;
    uint8_t* block = CursorBlock(m_score, m_row, kLevelStaff);
    int at = offset;
    if (!block || !ReadMeasureIntoTable(m_score, m_row, block, m_scratch, at, false))
      return std::nullopt;
    // Only the length is wanted: the statistics stay those of real solves.
    SolverOptions& options = CurrentSolverOptions();
    const bool statistics = options.collectStatistics;
    options.collectStatistics = false;
    const int solved = SolveMeasureColumns(m_score, m_row, block, m_scratch);
    options.collectStatistics = statistics;
    if (!solved)
      return std::nullopt;
    WrittenMeasure measure = WrittenMeasureOf(m_score, m_row, m_scratch);
    measure.page = page;
    measure.system = system;
    return measure;
  }

  // The measure after one that closes its system: the next system's first.
  std::optional<WrittenMeasure> FirstOfNextSystem(const WrittenMeasure& m)
  {
    if (auto first = Read(m.page, m.system + 1, 0))
      return first;
    return Read(m.page + 1, 0, 0);
  }

  // The measure before one that opens its system: the last of the system
  // before, on this page or the last system of the page before.
  std::optional<WrittenMeasure> LastOfSystemBefore(const WrittenMeasure& m)
  {
    int page = m.page, system = m.system - 1;
    if (system < 0) {
      if (--page < 0 || !GoToPosition(m_score, m_row, m_part, page, 0, m_staff, 0, false))
        return std::nullopt;
      system = GetSystemCount(m_score, m_row) - 1;
    }
    if (!GoToPosition(m_score, m_row, m_part, page, system, m_staff, 0, false))
      return std::nullopt;
    const StaffRecords records = StaffRecords::OfRow(m_score, m_row);
    if (!records || records.Last() <= 0)
      return std::nullopt;
    return Read(page, system, -records.Last());
  }

  std::optional<WrittenMeasure> Next(const WrittenMeasure& m)
  {
    return m.closesSystem ? FirstOfNextSystem(m) : Read(m.page, m.system, m.end);
  }

  std::optional<WrittenMeasure> Previous(const WrittenMeasure& m)
  {
    return m.opensSystem ? LastOfSystemBefore(m) : Read(m.page, m.system, -m.start);
  }

 private:
  ScoreBuffer* m_score;
  int m_row;
  int m_part;
  int m_staff;
  MeasureWorkTable& m_scratch;
};

// Whether the boundary a walk crosses leaving m (forward: at its end)
// splits a measure in two: a section barline or a line break.
bool SplitsAt(const WrittenMeasure& m, bool next)
{
  return next ? m.closesSystem || IsSectionBarline(m.closingCode)
              : m.opensSystem || IsSectionBarline(m.openingCode);
}

std::optional<SplitNeighbour> NeighbourWithNotes(MeasureReader& reader, const WrittenMeasure& from, bool next)
{
  SplitNeighbour found;
  WrittenMeasure at = from;
  // Time signatures between the two, and in the later one.
  std::vector<int32_t> signatures;
  if (!next && from.signature)
    signatures.push_back(from.signature);
  for (int step = 0; step <= kMaxEmptyStretches; ++step) {
    found.split = found.split || SplitsAt(at, next);
    const std::optional<WrittenMeasure> neighbour = next ? reader.Next(at) : reader.Previous(at);
    if (!neighbour)
      return std::nullopt;
    if (neighbour->length > 0) {
      found.measure = *neighbour;
      if (next && neighbour->signature)
        signatures.push_back(neighbour->signature);
      // The later measure's own meter is read from the records alone where
      // the mirror has not reached it yet: the earlier one's is trusted.
      const int32_t meter = next ? from.meter : neighbour->meter;
      found.sameMeter = (next || from.meter == meter) && std::all_of(signatures.begin(), signatures.end(),
                                                                     [&](int32_t s) { return s == meter; });
      return found;
    }
    // A measure whose notes are all missing takes its time: only the
    // signatures' stretch at a system's start or end is passed over.
    if (!neighbour->opensSystem && !neighbour->closesSystem)
      return std::nullopt;
    if (neighbour->signature)
      signatures.push_back(neighbour->signature);
    at = *neighbour;
  }
  return std::nullopt;
}

// Whether m and a neighbour across a split make up one measure of the meter.
bool CompletesAcrossSplit(MeasureReader& reader, const WrittenMeasure& m, int32_t meter, bool next)
{
  const std::optional<SplitNeighbour> other = NeighbourWithNotes(reader, m, next);
  return other && other->split && other->sameMeter && other->measure.length < meter &&
         m.length + other->measure.length == meter;
}

bool IsScoreStart(const WrittenMeasure& m)
{
  return m.opensSystem && m.page == 0 && m.system == 0;
}

// Whether m, closing at repeat dots, makes up the meter with the upbeat that
// opened its section: the first measure with notes after the section barline
// before m (or the score's first), itself short as written.
bool CompletesSectionUpbeat(MeasureReader& reader, const WrittenMeasure& m, int32_t meter)
{
  std::optional<WrittenMeasure> upbeat;
  WrittenMeasure at = m;
  bool sectionStart = false;
  for (int step = 0; step < kMaxSectionMeasures && !sectionStart; ++step) {
    sectionStart = IsScoreStart(at) || (!at.opensSystem && IsSectionBarline(at.openingCode));
    if (sectionStart)
      break;
    const std::optional<WrittenMeasure> before = reader.Previous(at);
    if (!before)
      return false;
    at = *before;
    if (at.length > 0)
      upbeat = at;
  }
  if (!sectionStart || !upbeat || upbeat->length >= meter || upbeat->length + m.length != meter)
    return false;
  // The section's upbeat is short as written: the score's opening upbeat,
  // or the second part of a measure split at the section barline.
  WrittenMeasure first = *upbeat;
  for (int step = 0; step < kMaxSectionMeasures && !IsScoreStart(first); ++step) {
    const std::optional<WrittenMeasure> before = reader.Previous(first);
    if (!before || before->length > 0)
      break;
    first = *before;
  }
  if (IsScoreStart(first))
    return true;
  return CompletesAcrossSplit(reader, *upbeat, meter, false);
}

}  // namespace

bool IsSectionBarline(int kindCode)
{
  constexpr int kDouble = 131;
  constexpr int kFinal = 132;
  return kindCode == kDouble || kindCode == kFinal || BarlineKindFlagA(kindCode) ||
         BarlineKindFlagB(kindCode);
}

bool ClosesRepeat(int kindCode)
{
  return BarlineKindFlagB(kindCode);
}

int32_t MeterLength(const MeasureWorkTable& table)
{
  const int numerator = table.columns ? table.column[0].numerator : table.numerator;
  const int power = table.columns ? table.column[0].log2Denominator : table.log2Denominator;
  return int32_t(kTicksPerWhole >> std::clamp(power, 0, 8)) * numerator * kUnitsPerTick;
}

WrittenMeasure WrittenMeasureOf(ScoreBuffer* score, int row, const MeasureWorkTable& table)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  WrittenMeasure m;
  m.page = GetPageIndex(score, row);
  m.system = GetSystemIndex(score, row);
  m.start = table.start;
  m.end = table.end;
  m.opensSystem = records.KindAt(table.start) == kKindSbeg;
  m.closesSystem = records.KindAt(table.end) == kKindSend;
  m.openingCode = BarlineCode(records, table.start);
  m.closingCode = BarlineCode(records, table.end);
  if (const uint8_t* opening = records.AtKind(table.start, kKindBarl, ConstBarlineRecordView::kSize))
    if (const uint32_t played = ConstBarlineRecordView(opening).PlayedLength(); played > 0)
      m.played = played;
  m.length = table.columns ? table.length : 0;
  m.meter = MeterLength(table);
  for (int off = table.start; off >= 0 && off < table.end; off = records.Next(off))
    if (const uint8_t* r = records.AtKind(off, kKindTmsg, ConstTimeSigRecordView::kMinSize)) {
      const ConstTimeSigRecordView signature(r);
      const int power = std::bit_width(unsigned(signature.Denominator())) - 1;
      m.signature =
          int32_t(kTicksPerWhole >> std::clamp(power, 0, 8)) * signature.Numerator() * kUnitsPerTick;
    }
  return m;
}

std::optional<SplitNeighbour> FindNeighbourWithNotes(ScoreBuffer* score, int row,
                                                     const WrittenMeasure& measure, bool next,
                                                     MeasureWorkTable& scratch)
{
  RowPositionGuard back(score, row);
  MeasureReader reader(score, row, scratch);
  return NeighbourWithNotes(reader, measure, next);
}

bool KeepsWrittenLength(ScoreBuffer* score, int row, const MeasureWorkTable& table, MeasureWorkTable& scratch)
{
  const int32_t meter = MeterLength(table);
  if (table.columns == 0 || table.length <= 0 || table.length >= meter)
    return false;
  const WrittenMeasure m = WrittenMeasureOf(score, row, table);
  RowPositionGuard back(score, row);
  scratch.voiceLimit = table.voiceLimit;
  scratch.track = table.track;
  scratch.part = table.part;
  MeasureReader reader(score, row, scratch);
  if (CompletesAcrossSplit(reader, m, meter, true) || CompletesAcrossSplit(reader, m, meter, false))
    return true;
  return !m.closesSystem && ClosesRepeat(m.closingCode) && CompletesSectionUpbeat(reader, m, meter);
}
