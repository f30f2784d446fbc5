#include "score_midi/score_to_midi.h"
#include "score_midi/measure_closing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "midi/device_masks.h"
#include "midi/midi_doc.h"
#include "midi/name_sets.h"
#include "notation/lyric_drawing.h"
#include "platform/core/bytes.h"
#include "score/barline_columns.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/hooks.h"
#include "score/instruments.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/progress.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "score/string_pool.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/symbol_edits.h"
#include "score_midi/mirror_events.h"
#include "score_midi/mirror_link_state.h"
#include "score_midi/mirror_ops.h"
#include "score_midi/note_expansion.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/stem_expansion.h"

namespace {

struct ConversionState {
  bool batchEnd = true;  // a sync call ends with FinishScoreMidDocUpdate
  bool converting = false;
};

ConversionState& Conversion()
{
  static ConversionState state;
  return state;
}

// The running state of the second pass over a staff.
struct StaffState {
  MirrorBarState bar;
  uint16_t jumps = 0;

  void Apply(const uint8_t* r, int kind, int length)
  {
    switch (kind) {
      case kKindClef:
        bar.clef = r[16] & 0x0F;
        break;
      case kKindKysg:
        if (length >= 22)
          bar.key = r[20] == 1 ? -r[21] : r[21];
        break;
      case kKindTmsg:
        if (length >= 20) {
          const ConstTimeSigRecordView meter(r);
          bar.numerator = meter.Numerator();
          bar.denominatorPower = std::bit_width(unsigned(meter.Denominator())) - 1;
        }
        break;
      case kKindDyns:
        if (r[16] == 1 || r[16] == 2)
          bar.dynamics = 1;
        break;
      case kKindRepe:
        jumps |= uint16_t(RepeatJumpBits(r[16]));
        break;
      case kKindSlur:
        bar.slur = std::min(bar.slur + 1, 7);
        break;
      case kKindSlurEnd:
        bar.slur = std::max(bar.slur - 1, 0);
        break;
      case kKindDyna:
      case kKindCres:
        bar.hairpin = 1;
        break;
      case kKindDynaEnd:
      case kKindCresEnd:
        bar.hairpin = 0;
        break;
      case kKindAll8:
        bar.octave = length >= 22 && kv::LoadI16LE(r, 20) == 0x1000 ? 1 : -1;
        break;
      case kKindAll8End:
        bar.octave = 0;
        break;
      default:
        break;
    }
  }
};

// The offsets of the measure boundaries of the row's staff, in stream order.
std::vector<int> Boundaries(const StaffRecords& records)
{
  std::vector<int> offsets;
  for (int off = 0; off >= 0; off = records.Next(off))
    if (IsMeasureBoundary(records.KindAt(off)))
      offsets.push_back(off);
  const int last = records.Last();
  if (records.At(last) && records.KindAt(last) == kKindSend && (offsets.empty() || offsets.back() != last))
    offsets.push_back(last);
  return offsets;
}

// Moves the row to a staff; false when a level cannot be reached.
bool SeekTo(ScoreBuffer* data, int row, int part, int page, int system, int staff)
{
  return SeekPart(data, row, part) > 0 && (page < 0 || SeekPage(data, row, page) > 0) &&
         (system < 0 || SeekSystem(data, row, system) > 0) && (staff < 0 || SeekStaff(data, row, staff) > 0);
}

// A sync call that is the outermost ends the batch.
class BatchScope {
 public:
  BatchScope() : m_saved(Conversion().batchEnd) { Conversion().batchEnd = false; }
  ~BatchScope() { Conversion().batchEnd = m_saved; }
  bool Outermost() const { return m_saved; }

 private:
  bool m_saved;
};

// 1 after a stale mirror was brought up to date by a full conversion.
int RefreshIfStale(ScoreBuffer* data)
{
  return Conversion().converting ? 0 : InvalidateScoreMidi(data);
}

// The frame of every synchronisation walk: 0 while mirroring is off, 1
// after a stale mirror was converted whole; otherwise the row is placed at
// the level (0 when it cannot be; a negative index stops above its level)
// and put back afterwards, and the batch the body makes is finished at the
// outermost walk.
template <typename Body>
int SyncWalk(ScoreBuffer* data, int row, int part, int page, int system, int staff, Body body)
{
  if (IsMidiSyncOff())
    return 0;
  if (RefreshIfStale(data))
    return 1;
  RowPositionGuard guard(data, row);
  if (!SeekTo(data, row, part, page, system, staff))
    return 0;
  BatchScope batch;
  const int result = body();
  if (batch.Outermost())
    FinishScoreMidDocUpdate(CurScoreGet(), data);
  return result;
}

}  // namespace

// ---- options ----

MidiConvOptions& CurrentMidiConvOptions()
{
  static MidiConvOptions options;
  return options;
}

namespace {

// The options the rhythm solver reads while it converts a measure.
void PushSolverOptions()
{
  const MidiConvOptions& o = CurrentMidiConvOptions();
  SolverOptions& solver = CurrentSolverOptions();
  solver.lengthFlag = o.option1 != 0;
  solver.pairNeighbourStaff = o.option2 != 0;
  solver.mirrorVoiceSlots = o.option3 != 0;
}

}  // namespace

void InitMidiConvOptions(uint8_t settingsByte)
{
  MidiConvOptions& o = CurrentMidiConvOptions();
  // Each solve brings its staff's voice controllers up to date; a full
  // conversion sets every staff's itself and switches this off meanwhile.
  CurrentSolverOptions().partControllers = true;
  o.option1 = (settingsByte >> 1) & 1;
  o.option2 = (settingsByte >> 2) & 1;
  o.option3 = (settingsByte >> 6) & 1;
  o.option4 = settingsByte & 1;
  PushSolverOptions();
}

int GetMidiConvOption1() { return CurrentMidiConvOptions().option1; }
int GetMidiConvOption2() { return CurrentMidiConvOptions().option2; }
int GetMidiConvOption3() { return CurrentMidiConvOptions().option3; }
int GetMidiConvOption4() { return CurrentMidiConvOptions().option4; }

namespace {

int SetOption(int& option, int value, ScoreBuffer* data, int row, int message)
{
  value = value ? 1 : 0;
  if (option == value)
    return 0;
  option = value;
  PushSolverOptions();
  return data ? ConvertScoreToMidi(data, row, message) : 0;
}

}  // namespace

int SetMidiConvOption1(int value, ScoreBuffer* data, int row, int message)
{
  return SetOption(CurrentMidiConvOptions().option1, value, data, row, message);
}
int SetMidiConvOption2(int value, ScoreBuffer* data, int row, int message)
{
  return SetOption(CurrentMidiConvOptions().option2, value, data, row, message);
}
int SetMidiConvOption3(int value, ScoreBuffer* data, int row, int message)
{
  return SetOption(CurrentMidiConvOptions().option3, value, data, row, message);
}
int SetMidiConvOption4(int value, ScoreBuffer* data, int row, int message)
{
  return SetOption(CurrentMidiConvOptions().option4, value, data, row, message);
}

int GetStaffMidiTrack(ScoreBuffer* data, int row)
{
  return StaffMidiTrackOfRow(data, row);
}

int GetStaffTrackByte(ScoreBuffer* data, int row, int entry)
{
  const StaffList list(GetEffectiveStaffList(data, row));
  return list && entry >= 0 && entry < list.Count() ? list.Entry(entry).PartNumber() : -1;
}

int FindStaffByMidiTrack(ScoreBuffer* data, int row, int track)
{
  const StaffList list(GetEffectiveStaffList(data, row));
  for (int i = 0; list && i < list.Count(); ++i)
    if (list.Entry(i).PartNumber() == track)
      return i;
  return -1;
}

int SetPartNameText(ScoreBuffer* data, int row, int part, int staff, std::string_view name)
{
  RowPositionGuard guard(data, row);
  if (!data || staff < 0 || staff >= kStaffSlots || SeekPart(data, row, part) <= 0)
    return 0;
  const std::string text(name.substr(0, std::min(name.size(), size_t(ConstStaffSlotView::kNameSize))));
  return SetStaffInstrument(data, row, staff, text.c_str(), nullptr);
}

int MoveChordToVoice(ScoreBuffer* data, POINT16 point, int voice)
{
  constexpr int kNone = 0xFFFF;
  constexpr int kRow = 0;
  if (!data || voice < 1 || voice > 4 || !edit_rows::OnStaff(data, kRow))
    return kNone;
  // The stem under the point, else the first stem of the chord whose
  // record the point is on.
  int chordOffset = -1;
  int stemOffset = FindStaffStemAtPoint(data, kRow, point);
  if (stemOffset >= 0) {
    chordOffset = edit_rows::Position(data, kRow).Object();
  } else if (const uint8_t* r = FindRecordAtPoint(data, kRow, edit_rows::ToStaff(data, kRow, point));
             r && edit_rows::IsChord(r)) {
    chordOffset = edit_rows::Position(data, kRow).Object();
  }
  const std::span<uint8_t> stream = edit_rows::Stream(data, kRow);
  if (chordOffset <= 0 || size_t(chordOffset) >= stream.size() || !edit_rows::IsChord(stream.data() + chordOffset))
    return kNone;
  const std::vector<size_t> stems = chord::StemOffsets(stream, size_t(chordOffset));
  if (stems.empty())
    return kNone;
  if (stemOffset < 0 || std::find(stems.begin(), stems.end(), size_t(stemOffset)) == stems.end())
    stemOffset = int(stems.front());
  uint8_t* head = edit_rows::StaffBlock(data, kRow);
  const uint8_t target = uint8_t(voice - 1);
  const uint8_t old = stream[size_t(stemOffset) + chord::kStemVoice] & uint8_t(~chord::kVoiceExplicit);
  for (size_t stem : stems)
    if (int(stem) != stemOffset && (stream[stem + chord::kStemVoice] & ~chord::kVoiceExplicit) == target)
      chord::ChangeStemVoice(head, stream.data() + stem, old);
  chord::ChangeStemVoice(head, stream.data() + stemOffset, uint8_t(target | chord::kVoiceExplicit));
  SolveMeasure(data, kRow, chordOffset);
  return chordOffset;
}

void BeginMidiConvStats()
{
  SolverOptions& solver = CurrentSolverOptions();
  solver.collectStatistics = true;
  solver.shortVoices = solver.longVoices = 0;
}

void EndMidiConvStats(uint8_t* shortMask, uint8_t* longMask)
{
  SolverOptions& solver = CurrentSolverOptions();
  if (shortMask)
    *shortMask = solver.shortVoices;
  if (longMask)
    *longMask = solver.longVoices;
  solver.collectStatistics = false;
}

int GetMidiConvCounter()
{
  return CurrentSolverOptions().solvedMeasures > 0 ? 1 : 0;
}

void ResetMidiConvCounter()
{
  CurrentSolverOptions().solvedMeasures = 0;
}

int GetVoiceOverflowCount()
{
  return CurrentSolverOptions().voiceOverflows;
}

void ResetVoiceOverflowCount()
{
  CurrentSolverOptions().voiceOverflows = 0;
}

void EnableObjectNumbering()
{
  CurrentSolverOptions().objectNumbering = true;
}

void DisableObjectNumbering()
{
  CurrentSolverOptions().objectNumbering = false;
}

// ---- walks ----

namespace {

// The measures of the staff the row is on, each opened by a boundary other
// than the system end, once its markers are made. The openings are found
// afresh after a solve that added or removed records.
int MirrorMeasuresOfStaff(ScoreBuffer* data, int row)
{
  CMidDoc* doc = FindScoreMidDoc(CurScoreGet(), data);
  MirrorLinkState::TrillScan* trills = doc ? &LinkState(*doc).trillScan : nullptr;
  if (trills) {
    *trills = MirrorLinkState::TrillScan{};
    trills->active = true;
  }
  std::vector<int> now;
  uint32_t edits = 0;
  for (size_t k = 0;; ++k) {
    if (k == 0 || StoreGlobals().staffStreamEdits != edits) {
      now = Boundaries(StaffRecords::OfRow(data, row));
      edits = StoreGlobals().staffStreamEdits;
    }
    if (k + 1 >= now.size())
      break;
    SolveMeasure(data, row, now[k]);
  }
  if (trills)
    *trills = MirrorLinkState::TrillScan{};
  ReadScoreRepeatMarks(CurScoreGet(), data);
  return 1;
}

// What a walk over one staff of a system makes: its bar markers with the
// state in force at each, the notes of its measures, or both.
enum class StaffPass { Markers, Measures, Both };

// The markers and measures of the staff the row is on, in one system.
int MirrorStaffOfSystem(ScoreBuffer* data, int row, int staff, int system, int page, int part,
                        StaffPass pass = StaffPass::Both)
{
  ScoreHeaderBuffer* context = CurScoreGet();
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 1;
  if (pass == StaffPass::Measures)
    return MirrorMeasuresOfStaff(data, row);
  const int track = GetStaffMidiTrack(data, row);
  int32_t time = 0;
  uint16_t after = 0;
  if (!MirrorClearSystemMarkers(context, data, track, system, page, part, &time, staff == 0, &after))
    return 0;

  // The state in force where the system begins: that of the marker before.
  // The system begins where the part's system before ended, also for a
  // staff that had none there.
  StaffState state;
  state.bar = MirrorBarState{1, 0, 4, 2, 0, 0, 0, 0};
  const uint32_t key = uint32_t(part) << 24 | uint32_t(page) << 16 | uint32_t(system) << 8;
  CMirrorNoteEvent* link = nullptr;
  if (CMidiTrack* slotTrack = GetSlotTrack(*doc, part))
    MirrorFirstAtOrAfterKey(*slotTrack, key, &link);
  int32_t previous = link ? link->EventTime() : 0;
  if (CMidiTrack* voice = GetVoiceTrack(*doc, part, track)) {
    CMirrorNoteEvent* before = nullptr;
    MirrorFirstAtOrAfterKey(*voice, key, &before);
    if (before)
      MirrorQueryEvent(context, data, part, track, before->m_wIndex, state.bar);
    if (before && !link)
      previous = before->EventTime();
    if (state.bar.clef == 0)
      state.bar.clef = 1;
    // Every system states its own key signature: one without any is in C.
    state.bar.key = 0;
  }
  // The meter goes on from the part's system before, also for a staff that
  // was not in it or was last seen before a meter change.
  if (link && link->m_byNumerator) {
    state.bar.numerator = link->m_byNumerator;
    state.bar.denominatorPower = link->m_byDenomPower;
  }

  // First pass: a marker for each boundary, its id kept in the record.
  StaffRecords records = StaffRecords::OfRow(data, row);
  if (!records)
    return 0;
  const std::vector<int> boundaries = Boundaries(records);
  std::vector<uint16_t> ids;
  for (int off : boundaries) {
    uint8_t* r = records.At(off);
    MirrorRepeat repeat;
    if (records.KindAt(off) == kKindBarl && r[chord::kLengthOffset] >= ConstBarlineRecordView::kSize) {
      const int code = r[ConstBarlineRecordView::kKindCode];
      // Dots after the lines open a repeat (‖:), dots before them close it.
      repeat.repeatStart = BarlineKindFlagA(code);
      repeat.repeatEnd = BarlineKindFlagB(code);
      repeat.ending = r[ConstBarlineRecordView::kEnding] & 0x0F;
      repeat.secondEnding = r[ConstBarlineRecordView::kEnding] >> 4;
      repeat.repeatCount = r[ConstBarlineRecordView::kEndingCount];
    }
    MirrorBarPlace place{part, page, system, staff, track, off, time, after};
    const uint16_t id = MirrorBarline(context, data, repeat, place);
    if (!id)
      return 0;
    kv::StoreU16LE(r, ConstBarlineRecordView::kMirrorId, id);
    ids.push_back(id);
  }
  if (!ids.empty())
    MirrorSetBarTime(context, data, previous, part, track, ids.front(), staff == 0);

  // Second pass: the state at each boundary, with the instruments of the
  // staff's voices.
  uint8_t voiceInstruments[4] = {};
  GetStaffEntryBytes(data, row, voiceInstruments, 4);
  size_t next = 0;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (next < boundaries.size() && off == boundaries[next]) {
      MirrorSetBarState(context, data, part, track, ids[next], state.bar);
      MirrorSetEventData(context, data, part, track, ids[next], voiceInstruments);
      MirrorAddJumpMarks(context, data, part, track, ids[next], state.jumps);
      state.jumps = 0;
      ++next;
      continue;
    }
    const uint8_t* r = records.At(off);
    if (r)
      state.Apply(r, kind, r[chord::kLengthOffset]);
  }

  return pass == StaffPass::Markers ? 1 : MirrorMeasuresOfStaff(data, row);
}

}  // namespace

int SyncObjectToMidi(ScoreBuffer* data, int row, int staff, int system, int page, int part)
{
  return SyncWalk(data, row, part, page, system, staff,
                  [&] { return MirrorStaffOfSystem(data, row, staff, system, page, part); });
}

int SyncSystemStavesToMidi(ScoreBuffer* data, int row, int system, int page, int part)
{
  return SyncWalk(data, row, part, page, system, -1, [&] {
    ScoreHeaderBuffer* context = CurScoreGet();
    const int staves = GetStaffCount(data, row);
    for (int s = 0; s < staves; ++s) {
      if (SeekStaff(data, row, s) <= 0)
        return 0;
      MirrorClearSystemMarkers(context, data, GetStaffMidiTrack(data, row), system, page, part, nullptr, s == 0);
    }
    // Every staff's markers before any notes: a head drawn on the staff
    // below reads the clef and key in force there.
    int result = 1;
    for (int s = 0; s < staves && result; ++s)
      result = SyncWalk(data, row, part, page, system, s,
                        [&] { return MirrorStaffOfSystem(data, row, s, system, page, part, StaffPass::Markers); });
    for (int s = 0; s < staves && result; ++s) {
      StepProgress();
      result = SyncWalk(data, row, part, page, system, s,
                        [&] { return MirrorStaffOfSystem(data, row, s, system, page, part, StaffPass::Measures); });
    }
    return result;
  });
}

int SyncBarRangeToMidi(ScoreBuffer* data, int row, int staff, int startOffset, int startSystem, int startPage,
                       int part, int endOffset, int endSystem, int endPage, int endPart)
{
  (void)startOffset;  // whole systems are mirrored: a marker's state depends on all before it
  if (endPart != part)
    return 0;
  const bool open = endOffset < 0 || (endOffset & 0x8000) != 0;
  if (open)
    endSystem = endPage = 0x7FFF;
  return SyncWalk(data, row, part, startPage, startSystem, staff, [&] {
    const StaffList list(GetEffectiveStaffList(data, row));
    const int line = list && staff < list.Count() ? list.Entry(staff).PartNumber() : -1;
    int result = 1;
    for (int page = startPage, pages = GetPageCount(data, row); result && page < pages && page <= endPage; ++page) {
      if (SeekPage(data, row, page) <= 0)
        return 0;
      const int systems = GetSystemCount(data, row);
      for (int system = page == startPage ? startSystem : 0;
           result && system < systems && (page < endPage || system <= endSystem); ++system) {
        if (SeekPage(data, row, page) <= 0 || SeekSystem(data, row, system) <= 0)
          return 0;
        // The same staff line in every system; a system without it is passed.
        const int s = page == startPage && system == startSystem ? staff
                      : line >= 0                               ? FindStaffByPartNumber(data, row, line)
                                                                : staff;
        if (s < 0 || s >= GetStaffCount(data, row))
          continue;
        result = SyncObjectToMidi(data, row, s, system, page, part);
      }
    }
    return result;
  });
}

namespace {

// The walk of one level: each child synced in turn while they succeed.
template <typename Child>
int SyncChildren(ScoreBuffer* data, int row, int part, int page, int (*count)(ScoreBuffer*, int), Child child)
{
  return SyncWalk(data, row, part, page, -1, -1, [&] {
    const int children = count(data, row);
    int result = 1;
    for (int i = 0; i < children && result; ++i) result = child(i);
    return result;
  });
}

int SystemCount(ScoreBuffer* data, int row)
{
  return GetSystemCount(data, row);
}

int PageCount(ScoreBuffer* data, int row)
{
  return GetPageCount(data, row);
}

}  // namespace

int SyncPageSystemsToMidi(ScoreBuffer* data, int row, int page, int part)
{
  return SyncChildren(data, row, part, page, SystemCount,
                      [&](int system) { return SyncSystemStavesToMidi(data, row, system, page, part); });
}

int SyncPartPagesToMidi(ScoreBuffer* data, int row, int part)
{
  return SyncChildren(data, row, part, -1, PageCount,
                      [&](int page) { return SyncPageSystemsToMidi(data, row, page, part); });
}

namespace {

// A system with its own staff list shows only the staves whose entry is not
// flagged hidden; under the part's default list every staff is shown.
bool StaffShownInSystem(ScoreBuffer* data, int row, int staff)
{
  uint8_t* frame = GetSystemPosition(data, row);
  if (!frame)
    return true;
  const StaffList own(frame - ConstSystemView::kFrame + ConstSystemView::kStaffList);
  return !own.IsSet() || staff >= own.Count() || own.Entry(staff).Flags() == 0;
}

}  // namespace

int SetScoreTrackNames(ScoreBuffer* data, int row, int withVolume)
{
  ScoreHeaderBuffer* context = CurScoreGet();
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  // The score's port volumes and transposition first.
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  ApplyScorePlaybackSettings(context, data, bytes + ScoreView::kPortTable, int8_t(bytes[ScoreView::kMidiFlag]));
  RowPositionGuard guard(data, row);
  const int parts = GetPartCount(data);
  for (int part = 0; part < parts; ++part) {
    if (SeekPart(data, row, part) <= 0)
      continue;
    for (int page = 0, pages = GetPageCount(data, row); page < pages; ++page) {
      if (SeekPage(data, row, page) <= 0)
        continue;
      for (int system = 0, systems = GetSystemCount(data, row); system < systems; ++system) {
        if (SeekSystem(data, row, system) <= 0)
          continue;
        for (int staff = 0, staves = GetStaffCount(data, row); staff < staves; ++staff) {
          if (SeekStaff(data, row, staff) <= 0 || !StaffShownInSystem(data, row, staff))
            continue;
          const int track = GetStaffMidiTrack(data, row);
          if (!PrepareScoreTrack(context, data, part, track))
            return 0;
          std::string name;
          GetStaffInstrumentNames(data, row, staff, &name, nullptr);
          if (!name.empty())
            MirrorSetTrackName(context, data, part, track, name);
          SyncPartControllers(data, row, withVolume);
        }
      }
    }
    // The part's first track even when no staff of it is shown.
    if (!PrepareScoreTrack(context, data, part, 0))
      return 0;
  }
  return 1;
}

namespace {

// Empties the mirror and converts every part. Quiet: the refresh of a
// mirror, which keeps a tempo list's tempo at tick 0.
int ConvertWholeScore(ScoreBuffer* data, int row, int message, bool quiet)
{
  if (IsMidiSyncOff() || Conversion().converting)
    return 0;
  ScoreHeaderBuffer* context = CurScoreGet();
  if (!FindScoreMidDoc(context, data))
    return 0;
  RowPositionGuard guard(data, row);
  ConversionState saved = Conversion();
  Conversion().converting = true;
  Conversion().batchEnd = false;
  const bool partControllers = std::exchange(CurrentSolverOptions().partControllers, false);
  SetScoreMidiInSync(context, data, 1);
  PushSolverOptions();

  int staves = 0;
  const int parts = GetPartCount(data);
  for (int part = 0; part < parts; ++part) {
    if (SeekPart(data, row, part) <= 0)
      continue;
    for (int page = 0, pages = GetPageCount(data, row); page < pages; ++page)
      if (SeekPage(data, row, page) > 0)
        for (int system = 0, systems = GetSystemCount(data, row); system < systems; ++system)
          if (SeekSystem(data, row, system) > 0)
            staves += GetStaffCount(data, row);
  }
  const bool progress = staves >= 20;
  if (progress) {
    BeginProgress(uint32_t(message ? message : 256), false);
    SetProgressRange(0, staves);
    SetProgressStep(1);
  }
  ClearScoreMidDoc(context, data);
  SetScoreMidiLiveUpdates(context, data, 0);
  SetScoreTrackNames(data, row, 1);
  // The list loses the entries derived from the markings; the measures'
  // solves derive them again, staff by staff.
  const int tempoEntries = CurrentTempoListService().ReloadTempoBuffer(data);
  if (!quiet || tempoEntries == 0) {
    const int tempo = ConstScoreView(data).Tempo();
    MirrorSetTempo(context, data, 0, -1, 0, tempo ? tempo : 120, -1);
  }

  int result = 1;
  for (int part = 0; part < parts && result; ++part) result = SyncPartPagesToMidi(data, row, part);
  // The solves may have handed voices free channels: name and set up the
  // tracks again; the volumes set above stay.
  SetScoreTrackNames(data, row, 0);

  Conversion() = saved;
  CurrentSolverOptions().partControllers = partControllers;
  if (progress)
    EndProgress();
  RemapScoreMidiPorts(context, data);
  SetScoreMidiLiveUpdates(context, data, 1);
  FinishScoreMidDocUpdate(context, data);
  return result;
}

}  // namespace

int ConvertScoreToMidi(ScoreBuffer* data, int row, int message)
{
  return ConvertWholeScore(data, row, message, false);
}

int ConvertScoreToMidiQuiet(ScoreBuffer* data, int row)
{
  return ConvertWholeScore(data, row, 256, true);
}

int ReconvertScoreKeepingStaffData(ScoreBuffer* data, int row)
{
  // The row's staff list comes back as it was, whatever the conversion set
  // in it (voice channels handed out).
  std::array<uint8_t, StaffList::kSize> saved{};
  const uint8_t* list = GetEffectiveStaffList(data, row);
  if (list)
    std::copy_n(list, saved.size(), saved.begin());
  const int result = ConvertScoreToMidiQuiet(data, row);
  if (uint8_t* after = list ? GetEffectiveStaffList(data, row) : nullptr)
    std::copy(saved.begin(), saved.end(), after);
  return result;
}

int SaveScoreMidiFile(ScoreHeaderBuffer* context, ScoreBuffer* data, const std::filesystem::path& path)
{
  CMidDoc* doc = FindScoreMidDoc(context, data);
  if (!doc)
    return 0;
  if (!doc->m_bInSync) {
    ScopedCurrentScore current(context);
    ConvertScoreToMidi(data, 3, 0);
    doc = FindScoreMidDoc(context, data);
  }
  return doc && doc->m_song.SaveFile(path, kSaveFormat1) ? 1 : 0;
}

// ---- the store's hook ----

namespace {

struct HookMirror {
  ScoreHeaderBuffer* context = nullptr;
  CMidDoc* doc = nullptr;
};

HookMirror MirrorOf(ScoreBuffer* score)
{
  HookMirror m;
  m.context = ContextOfScore(score);
  m.doc = FindScoreMidDoc(m.context, score);
  return m;
}

constexpr int kNoteAudition = 17;  // "not~": bit 0 set on a head a note tool placed

int32_t StartTime(const HookMirror& m, const MirrorMeasureRequest& measure)
{
  CMidiTrack* voice = GetVoiceTrack(*m.doc, measure.part, measure.track);
  CMirrorNoteEvent* start = voice ? MirrorMarkerAt(*voice, uint16_t(measure.openingId)) : nullptr;
  return start ? start->EventTime() : 0;
}

// Hairpin level of a start or end record: 50, 105 or 0 (from the partner).
int HairpinLevel(const uint8_t* r, int kind)
{
  unsigned flags = 0;
  const int length = r[chord::kLengthOffset];
  if (kind == kKindDyna || kind == kKindDynaEnd)
    flags = length > 18 ? r[18] : 0;
  else if (kind == kKindCres)
    flags = length >= 22 ? kv::LoadU16LE(r, 20) : 0;
  else
    flags = length >= 16 ? kv::LoadU16LE(r, 14) : 0;
  const note_expansion::HairpinTag tag = kind == kKindDyna      ? note_expansion::HairpinTag::Dyna
                                         : kind == kKindCres    ? note_expansion::HairpinTag::Cres
                                         : kind == kKindDynaEnd ? note_expansion::HairpinTag::DynEnd
                                                                : note_expansion::HairpinTag::CresEnd;
  return note_expansion::HairpinLevel(tag, flags).level;
}

// The trill line over a stream offset: the accidental code of its
// auxiliary note (0 none), or nothing when no line is open there. A line
// runs from its "tril" record to the "tri-" of the same id. Within a
// TrillScanScope, a walk over later offsets of the same unchanged stream
// goes on from where the last one stopped.
std::optional<uint8_t> TrillLineOver(const StaffRecords& records, int offset,
                                     MirrorLinkState::TrillScan& kept)
{
  MirrorLinkState::TrillScan fresh;
  MirrorLinkState::TrillScan& scan = kept.active ? kept : fresh;
  const uint8_t* stream = records.Bytes().data();
  const uint32_t edits = StoreGlobals().staffStreamEdits;
  if (scan.stream != stream || scan.edits != edits || scan.reached > offset) {
    scan.stream = stream;
    scan.edits = edits;
    scan.reached = 0;
    scan.open.clear();
  }
  std::vector<std::pair<int16_t, uint8_t>>& open = scan.open;
  int off = scan.reached;
  for (; off >= 0 && off < offset; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    const uint8_t* r = records.At(off);
    if ((kind != kKindTril && kind != kKindTrilEnd) || !r || r[chord::kLengthOffset] < 20)
      continue;
    const int16_t id = kv::LoadI16LE(r, 16);
    if (kind == kKindTril) {
      // Trill kinds 2, 4 and 6 carry a sharp, a flat or a natural.
      const uint8_t code = r[18] & 0x07;
      open.emplace_back(id, code == 2   ? note_expansion::kAccidentalSharp
                            : code == 4 ? note_expansion::kAccidentalFlat
                            : code == 6 ? note_expansion::kAccidentalNatural
                                        : note_expansion::kAccidentalNone);
    } else {
      std::erase_if(open, [&](const auto& line) { return line.first == id; });
    }
  }
  scan.reached = off;
  if (open.empty())
    return std::nullopt;
  return open.back().second;
}

int16_t HairpinPairId(const uint8_t* r, int kind)
{
  const int length = r[chord::kLengthOffset];
  if (kind == kKindCresEnd)
    return length >= 12 ? kv::LoadI16LE(r, 10) : 0;
  return length >= 18 ? kv::LoadI16LE(r, 16) : 0;
}

}  // namespace

int ScoreMidiLinkFacade::PrepareScoreTrack(ScoreHeaderBuffer* header, ScoreBuffer* score, int partIndex, int track)
{
  return ::PrepareScoreTrack(header, score, partIndex, track) ? 1 : 0;
}

int16_t ScoreMidiLinkFacade::MirrorNote(ScoreHeaderBuffer* header, ScoreBuffer* score, const MirrorNoteRequest& request)
{
  // A changed barline keeps its marker and takes the new repeat flags.
  if (request.time < 0 && request.identifier != 0) {
    MirrorRepeat repeat;
    repeat.repeatStart = request.flagA != 0;  // dots after the lines
    repeat.repeatEnd = request.flagB != 0;
    repeat.ending = request.ending & 0x0F;
    repeat.secondEnding = request.ending >> 4;
    repeat.repeatCount = request.endingCount;
    MirrorSetBarRepeat(header, score, repeat, request.part, request.track, uint16_t(request.identifier));
    return request.identifier;
  }
  // A new boundary: where it goes in time is known once its staff is
  // converted again; the next look at the mirror does that.
  MarkScoreMidiDirty(header, score);
  return 0;
}

void ScoreMidiLinkFacade::MirrorMoveEvent(ScoreHeaderBuffer* header, ScoreBuffer* score, int part, int track,
                                          int identifier, int staff)
{
  if (identifier == 0 || Conversion().converting)
    return;
  // The first staff's marker carries the part's link event too.
  MirrorDeleteBarline(header, score, part, track, uint16_t(identifier), staff > 0);
}

int ScoreMidiLinkFacade::RebuildScoreTrackList(ScoreHeaderBuffer* header, ScoreBuffer* score)
{
  CMidDoc* doc = FindScoreMidDoc(header, score);
  if (!doc)
    return 0;
  // A playing song keeps its bars; the next stop or look rebuilds them.
  if (doc->Transport().IsPlaying() || Conversion().converting)
    return 1;
  return ::FinishScoreMidDocUpdate(header, score);
}

int ScoreMidiLinkFacade::SyncStaffOfSystem(ScoreBuffer* score, int row)
{
  HookMirror m = MirrorOf(score);
  if (!m.doc || Conversion().converting || GetCursorLevel(score, row) != kLevelStaff)
    return 0;
  ScopedCurrentScore current(m.context);
  SyncObjectToMidi(score, row, GetStaffIndex(score, row), GetSystemIndex(score, row),
                   GetPageIndex(score, row), GetPartIndex(score, row));
  return 1;
}

int ScoreMidiLinkFacade::SyncBarRangeToMidi(ScoreBuffer* score, int row, int staff, int startOffset,
                                            int startSystem, int startPage, int part, int endOffset, int endSystem,
                                            int endPage, int endPart)
{
  HookMirror m = MirrorOf(score);
  if (!m.doc || Conversion().converting)
    return 0;
  ScopedCurrentScore current(m.context);
  return ::SyncBarRangeToMidi(score, row, staff, startOffset, startSystem, startPage, part, endOffset, endSystem,
                              endPage, endPart);
}

int ScoreMidiLinkFacade::SetChordVoiceAtPoint(ScoreBuffer* score, int x, int y, int voice)
{
  const int offset = MoveChordToVoice(score, POINT16{int16_t(x), int16_t(y)}, voice);
  return offset == 0xFFFF ? -1 : offset;
}

int ScoreMidiLinkFacade::EnabledOutputPortCount()
{
  return std::max(1, std::popcount(unsigned(OutputPortMaskByte)));
}

int ScoreMidiLinkFacade::PortOrdinalToDevice(int ordinal)
{
  return MaskOrdinalToDevice(ordinal, 0);
}

int ScoreMidiLinkFacade::DeviceToPortOrdinal(int device)
{
  return MaskDeviceToOrdinal(device, 0);
}

int ScoreMidiLinkFacade::GetInstrumentNameText(int bank, int program, std::string& out)
{
  char buffer[64] = {};
  const size_t n = GetInstrumentName(program, buffer, sizeof buffer, bank);
  out.assign(buffer, std::min(n, sizeof buffer - 1));
  return int(out.size());
}

int ScoreMidiLinkFacade::GetDrumNameText(int kit, int note, std::string& out)
{
  char buffer[64] = {};
  const size_t n = GetDrumName(note, buffer, sizeof buffer, kit);
  out.assign(buffer, std::min(n, sizeof buffer - 1));
  return int(out.size());
}

int ScoreMidiLinkFacade::InvalidateScoreMidi(ScoreBuffer* score)
{
  if (Conversion().converting)
    return 0;
  HookMirror m = MirrorOf(score);
  if (!m.doc || m.doc->m_bInSync)
    return 0;
  ScopedCurrentScore current(m.context);
  ConvertScoreToMidi(score, 3, 0);
  return 1;
}

void ScoreMidiLinkFacade::MarkScoreMidiChanged(ScoreBuffer* score)
{
  if (Conversion().converting)
    return;
  if (HookMirror m = MirrorOf(score); m.doc)
    ::MarkScoreMidiDirty(m.context, score);
}

int ScoreMidiLinkFacade::GetMeasureAttributes(ScoreBuffer* score, MirrorMeasureRequest& request)
{
  HookMirror m = MirrorOf(score);
  if (!m.doc || request.openingId == 0)
    return 0;
  MirrorBarState state;
  if (!MirrorQueryEvent(m.context, score, request.part, request.track, uint16_t(request.openingId), state) ||
      state.clef == 0)
    return 0;
  request.clef = state.clef;
  request.key = state.key;
  request.numerator = state.numerator;
  request.denominator = 1 << state.denominatorPower;
  return 1;
}

void ScoreMidiLinkFacade::DeleteMeasureEvents(ScoreBuffer* score, const MirrorMeasureRequest& request)
{
  HookMirror m = MirrorOf(score);
  if (!m.doc)
    return;
  LinkState(*m.doc).running.Clear();
  CMidiTrack* voice = GetVoiceTrack(*m.doc, request.part, request.track);
  CMirrorNoteEvent* start = voice ? MirrorMarkerAt(*voice, uint16_t(request.openingId)) : nullptr;
  if (!start)
    return;
  BusyScope busy(*m.doc);
  MirrorDeleteRange(m.context, score, request.part, request.track, uint16_t(request.openingId),
                    uint16_t(request.closingId), false);
  // Its legato notes tell the closing barline again when they sound over it.
  if (request.closingId)
    MirrorClearTieOver(m.context, score, request.part, request.track, uint16_t(request.closingId));
}

uint32_t ScoreMidiLinkFacade::MirrorStaffEvents(ScoreBuffer* score, const MirrorMeasureRequest& request)
{
  const uint32_t plain = request.lengthTicks & ~(3u << 29);
  HookMirror m = MirrorOf(score);
  if (!m.doc || request.openingId == 0 || request.closingId == 0)
    return plain;
  const int beats = ::MirrorStaffEvents(
      m.context, score, request.part, request.track, uint16_t(request.openingId), uint16_t(request.closingId),
      request.lengthTicks, request.staff, nullptr, nullptr, request.exactLength);
  if (beats < 0)
    return plain;
  const int32_t from = GetMirrorEventTime(m.context, score, request.part, request.track, uint16_t(request.openingId));
  const int32_t to = GetMirrorEventTime(m.context, score, request.part, request.track, uint16_t(request.closingId));
  return from >= 0 && to >= from ? uint32_t(to - from) : plain;
}

void ScoreMidiLinkFacade::MirrorColumnMarks(ScoreBuffer* score, const MirrorMeasureRequest& measure,
                                            const ::MirrorColumnMarks& marks)
{
  HookMirror m = MirrorOf(score);
  const StaffRecords records = StaffRecords::OfRow(score, measure.row);
  if (!m.doc || !records || measure.openingId == 0)
    return;
  const uint16_t marker = uint16_t(measure.openingId);
  const int slot = measure.part, track = measure.track;
  auto record = [&](int16_t off) { return off > 0 ? records.At(off) : nullptr; };
  if (const uint8_t* r = record(marks.symbol); r && records.KindAt(marks.symbol) == kKindDyns) {
    if (const auto level = note_expansion::DynamicsLevel(r[16]))
      for (int channel = 0; channel < 4; ++channel)
        MirrorAddVolumeEvent(m.context, score, slot, track, marks.symbol, marker, channel, *level, marks.timeTicks);
  }
  if (const uint8_t* r = record(marks.special); r && records.KindAt(marks.special) == kKindDyns) {
    // Over the chord it stands at; a quarter where it stands at none.
    const int32_t beat = int32_t(m.doc->m_song.m_curTimeBase ? m.doc->m_song.m_curTimeBase : 384) >> 2;
    const int32_t length = marks.durationTicks > 0 ? marks.durationTicks : beat;
    if (const auto levels = note_expansion::TwoLevelDynamic(r[16]))
      MirrorAddTwoLevelDynamic(m.context, score, slot, track, marks.special, marker, (*levels)[0],
                               (*levels)[1], length, marks.timeTicks);
  }
  if (const uint8_t* r = record(marks.pedal)) {
    using note_expansion::PedalTag;
    const int kind = records.KindAt(marks.pedal);
    const std::optional<PedalTag> tag = kind == kKindPedl       ? std::optional(PedalTag::Pedl)
                                        : kind == kKindPedd     ? std::optional(PedalTag::Pedd)
                                        : kind == kKindPeddEnd  ? std::optional(PedalTag::PedUp)
                                                                : std::nullopt;
    const int32_t time = marks.timeTicks * note_expansion::kUnitsPerTick;
    // A "ped^" before the last of its line is a change: its index among the
    // line's parts and their count come from it and from its head.
    int index = 0, parts = 0;
    if (kind == kKindPeddEnd && r[chord::kLengthOffset] >= ConstSpanContRecordView::kSize) {
      const ConstSpanContRecordView cont(r);
      for (int off = 0; off >= 0 && off < marks.pedal; off = records.Next(off))
        if (records.KindAt(off) == kKindPedd && records.At(off)[chord::kLengthOffset] >= ConstSpanHeadRecordView::kSize &&
            ConstSpanHeadRecordView(records.At(off)).Id() == cont.Id()) {
          index = cont.Index();
          parts = ConstSpanHeadRecordView(records.At(off)).Count();
        }
    }
    if (tag)
      for (const note_expansion::PedalEvent& e : note_expansion::PedalEvents(*tag, time, r[16], index, parts))
        for (int channel = 0; channel < 4; ++channel)
          MirrorAddPedalEvent(m.context, score, slot, track, marks.pedal, marker, channel, e.value != 0,
                              note_expansion::ScoreUnitsToTicks(e.time));
  }
  for (int16_t off : {marks.hairpinEnd, marks.hairpinStart}) {
    const uint8_t* r = record(off);
    if (!r)
      continue;
    const int kind = records.KindAt(off);
    const bool start = kind == kKindDyna || kind == kKindCres;
    if (start || kind == kKindDynaEnd || kind == kKindCresEnd)
      MirrorAddHairpin(m.context, score, slot, track, off, marker, start, HairpinPairId(r, kind), HairpinLevel(r, kind),
                       marks.timeTicks);
  }
  // With a tempo list the mark sounds through the list's entries.
  if (const uint8_t* r = record(marks.tempo);
      r && slot == 0 && r[chord::kLengthOffset] >= ConstTempoMarkRecordView::kSize &&
      !CurrentTempoListService().HasTempoBuffer(score)) {
    const int bpm = kv::LoadU16LE(r, ConstTempoMarkRecordView::kBpm);
    if (bpm > 0)
      ::MirrorSetTempo(m.context, score, slot, marks.tempo, marker, bpm, StartTime(m, measure) + marks.timeTicks);
  }
}

void ScoreMidiLinkFacade::EmitStaffObjectsToMidi(ScoreBuffer* score, const MirrorMeasureRequest& measure,
                                                 const MirrorVoiceRequest& voice)
{
  if (voice.rest)
    return;
  HookMirror m = MirrorOf(score);
  const StaffRecords records = StaffRecords::OfRow(score, voice.row >= 0 ? voice.row : measure.row);
  if (!m.doc || !records || measure.openingId == 0)
    return;
  StemToMidi stem;
  stem.score = score;
  stem.stream = records.Bytes().data();
  stem.used = records.Used();
  stem.stemOffset = voice.stemOffset;
  stem.time = voice.timeTicks;
  stem.duration = voice.durationTicks;
  stem.clef = voice.clef;
  stem.key = voice.key;
  stem.octaveShift = voice.octaveShift;
  stem.noArticulationTiming = voice.tied;
  stem.fixedVelocity = voice.fixedVelocity;
  if (const std::optional<uint8_t> trill =
          TrillLineOver(records, voice.stemOffset, LinkState(*m.doc).trillScan)) {
    stem.underTrillLine = true;
    stem.trillAccidental = *trill;
  }
  stem.heldTrills = &LinkState(*m.doc).heldTrills;
  stem.voice = voice.voice & 3;
  stem.running = &LinkState(*m.doc).running;
  stem.context = m.context;
  stem.part = measure.part;
  stem.track = measure.track;
  stem.markerId = uint16_t(measure.openingId);
  stem.markerTime = StartTime(m, measure);
  std::vector<ExpandedNote> notes;
  CurrentNoteExpansion().ExpandStem(stem, notes);
  // The channel entry of the voice: the index of its voice key.
  int entry = voice.voice & 3;
  if (CMidiTrack* track = GetVoiceTrack(*m.doc, measure.part, measure.track))
    for (int i = 0; i < track->GetVoiceKeyCount(); ++i)
      if ((track->GetVoiceKey(i) & 0xFF) == (voice.voice & 3)) {
        entry = i;
        break;
      }
  // A grace note lent across a line break stands in another stream than the
  // one the measure's marker names: no link leads back to its record.
  const bool lentAcrossBreak =
      voice.row >= 0 && records.Bytes().data() != StaffRecords::OfRow(score, measure.row).Bytes().data();
  for (const ExpandedNote& n : notes) {
    ::MirrorNote note;
    note.objectOffset = lentAcrossBreak ? -1 : n.noteOffset;
    note.channel = entry;
    note.key = n.key;
    note.time = n.time;
    note.duration = n.duration;
    note.tieStart = n.tieStart;
    note.tieEnd = n.tieEnd;
    note.boost = n.boost;
    note.fixedVelocity = n.fixedVelocity;
    note.legato = n.legato;
    note.velocity = n.velocity;
    uint8_t* head = records.At(n.noteOffset);
    // The head keeps the velocity it was last sent with.
    if (head && head[chord::kLengthOffset] > chord::kNoteVelocity)
      head[chord::kNoteVelocity] = uint8_t(std::clamp(n.velocity, 0, 127));
    // A drum note keeps the key it plays (byte 8).
    if (head && n.percussion && head[chord::kLengthOffset] > chord::kNoteVariant)
      head[chord::kNoteVariant] = uint8_t(std::clamp(n.key, 0, 127));
    // A head a note tool just placed is heard once (byte 17 bit 0, cleared).
    if (head && head[chord::kLengthOffset] > kNoteAudition && (head[kNoteAudition] & 1)) {
      head[kNoteAudition] &= uint8_t(~1u);
      note.audition = true;
    }
    MirrorChordNote(m.context, score, measure.part, measure.track, uint16_t(measure.openingId), note);
  }
}

void ScoreMidiLinkFacade::MirrorAddLyric(ScoreBuffer* score, const MirrorMeasureRequest& measure, int16_t textHandle,
                                         int32_t timeTicks)
{
  HookMirror m = MirrorOf(score);
  const StaffRecords records = StaffRecords::OfRow(score, measure.row);
  if (!m.doc || !records)
    return;
  const int size = kv::LoadU16LE(records.Block(), 34);
  const auto text = string_pool::Text({records.Block(), size_t(size)}, textHandle);
  if (!text)
    return;
  // The chord of the text, whose record the view highlights.
  int chordOffset = measure.openingOffset;
  for (int off = records.Next(measure.openingOffset); off > 0 && off < measure.closingOffset; off = records.Next(off))
    if (const uint8_t* r = records.AtKind(off, kKindVrte, ConstChordRecordView::kSize);
        r && kv::LoadI16LE(r, ConstChordRecordView::kTextHandle) == textHandle) {
      chordOffset = off;
      break;
    }
  // One lyric event per verse, in verse order.
  for (const LyricLine& verse : SplitLyricLines(*text))
    ::MirrorAddLyric(m.context, score, measure.part, measure.track, chordOffset, uint16_t(measure.openingId),
                     timeTicks, verse.text);
}

void ScoreMidiLinkFacade::FinishMeasureEvents(ScoreBuffer* score, const MirrorMeasureRequest& measure)
{
  // Notes emitted again inside a hairpin take its shape again.
  HookMirror m = MirrorOf(score);
  if (m.doc && measure.openingId != 0)
    MirrorApplyHairpins(m.context, score, measure.part, measure.track, uint16_t(measure.openingId),
                        uint16_t(measure.closingId));
  // The next measure starts from what this one hands on; a jump mark put
  // in or taken out changes the song's bars.
  if (m.doc && !Conversion().converting && MirrorMeasureClosing(m.context, score, measure))
    RebuildScoreTrackList(m.context, score);
}

void ScoreMidiLinkFacade::ShiftClosingMarker(ScoreBuffer* score, const MirrorMeasureRequest& measure,
                                             int objectOffset)
{
  HookMirror m = MirrorOf(score);
  if (m.doc && measure.closingId != 0)
    MirrorShiftEvent(m.context, score, objectOffset, measure.part, measure.track,
                     uint16_t(measure.closingId));
}

void ScoreMidiLinkFacade::MirrorSetTempo(ScoreBuffer* score, const MirrorMeasureRequest& measure, int32_t position,
                                         int bpm)
{
  HookMirror m = MirrorOf(score);
  if (!m.doc || measure.part != 0)
    return;
  // Owned by the opening barline: an object offset of -1 would mark a
  // relative factor, which the song's tempo search passes over.
  ::MirrorSetTempo(m.context, score, 0, std::max<int>(measure.openingOffset, 0), uint16_t(measure.openingId), bpm,
                   StartTime(m, measure) + position / 10);
}

void ScoreMidiLinkFacade::SetInitialTempo(ScoreBuffer* score, int bpm)
{
  HookMirror m = MirrorOf(score);
  if (m.doc)
    ::MirrorSetTempo(m.context, score, 0, -1, 0, bpm, -1);
}

void ScoreMidiLinkFacade::FinishScoreMidDocUpdate(ScoreBuffer* score)
{
  if (!Conversion().batchEnd)
    return;
  HookMirror m = MirrorOf(score);
  if (m.doc)
    ::FinishScoreMidDocUpdate(m.context, score);
}
