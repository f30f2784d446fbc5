/*
 * Creates, removes and reshapes ties and slurs on the staff where the editor's row 0 stands. A tie
 * is a start and an end record that share an id, each behind its head, plus bits in both heads'
 * tie bytes. CreateTie finds the target head, inserts and lays out both halves and then solves the
 * measures. InsertTie and InsertSlur choose the action by the palette mode and wrap it in an undo
 * step. Inserts, deletes and solves can move records, so offsets are followed or found again after
 * them. The helpers share row 0 and move it to seek and edit.
 */
#include "editor/curve_tools.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "notation/curves.h"
#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_context.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"

namespace {

constexpr uint8_t kHidden = 0x02;
constexpr int kTieSearchSteps = 32;
constexpr int kTieRecordReach = 58;  // a head and its tie records
// A head's tie byte has two nibbles: the high one for a tie that leaves the head, the low one for
// a tie that arrives. A value of 16 or more therefore means that a tie leaves.
constexpr int kTieFlag = 0x8;

uint32_t ModeWord()
{
  return CurrentEditorServices().PaletteModeWord();
}

std::span<uint8_t> RowStream(ScoreBuffer* score, int row)
{
  // The span is cut at Last(), clamped to between 0 and the used bytes, and is empty when the row
  // has no staff.
  const StaffRecords r = StaffRecords::OfRow(score, row);
  return r ? r.Bytes().first(size_t(std::clamp(r.Last(), 0, r.Used()))) : std::span<uint8_t>{};
}

uint8_t* NoteAt(ScoreBuffer* score, int row, int offset)
{
  return StaffRecords::OfRow(score, row).AtKind(offset, kKindNote, chord::kNoteLength);
}

// A 40-byte tie record of the kind right after the head at noteOffset and
// its ties, with the id and the tie bit; its offset, -1 when it cannot grow.
int InsertTieRecord(ScoreBuffer* score, int noteOffset, int kind, uint16_t id)
{
  // SkipNote passes the ties the head already has, so the new record goes behind them. It is
  // created at the row's cursor, which is moved here and not put back; that is left to the caller.
  const int place = noteOffset + chord::SkipNote(RowStream(score, 0), size_t(noteOffset));
  CursorOf(score, 0).Position(GetStaffIndex(score, 0)).SetRecord(place);
  uint8_t* record = CreateRawObject(score, 0, chord::kTieLength, kind);
  if (!record)
    return -1;
  kv::StoreU16LE(record, chord::kTieId, id);
  record[18] |= 1;
  return place;
}

// The record's own length byte says how much goes. Later records move down by as much, so of two
// records the one further on has to be deleted first.
void DeleteRecord(ScoreBuffer* score, int offset)
{
  const uint8_t* record = StaffRecords::OfRow(score, 0).At(offset);
  if (!record)
    return;
  CursorOf(score, 0).Position(GetStaffIndex(score, 0)).SetRecord(offset);
  DeleteBytesAtObject(score, 0, record[RecordHeadView::kLength]);
}

// An offset of -1 for a or b means that this half of the tie lies on another staff. Callers take a
// result of 0 or less as a failure and remove the records again.
int LayoutTie(CScoreEditor& editor, int a, int b, int x1, int y1, int x2, bool below)
{
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  return LayoutTieCurveRecords(RowStream(editor.m_pScore, 0), a, b, x1, y1, x2, below, ctx);
}

bool TiedOn(ScoreBuffer* score, int noteOffset)
{
  const uint8_t* note = NoteAt(score, 0, noteOffset);
  return note && note[chord::kNoteTies] >= 16;
}

// Within the limits of a tie search: the measure at most one on.
bool PastNextMeasure(const CChordContext& from, const CChordContext& c)
{
  // From measure 4 a note in measure 5 is within reach and one in 6 is not. A negative measure
  // number on either side sets no limit.
  return from.m_nMeasure >= 0 && c.m_nMeasure >= 0 && c.m_nMeasure > from.m_nMeasure + 1;
}

}  // namespace

int SecondHalfStart(ScoreBuffer* score, int endOffset, const CStaffDrawContext& ctx)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  int clef = -1, key = -1, time = -1;
  // Only the first record of each kind counts, and time goes before key and key before clef. With
  // the staff at x 50, a line space of 10 and a key that ends at 40, the second half starts at
  // 100; with none of the three it starts at 50.
  for (int off = 0; off >= 0 && off < endOffset; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    int* slot = kind == kKindTmsg ? &time : kind == kKindKysg ? &key : kind == kKindClef ? &clef : nullptr;
    if (slot && *slot < 0)
      *slot = ConstRecordHeadView(r.At(off)).Rect().right;
  }
  const int right = time >= 0 ? time : key >= 0 ? key : clef;
  return right >= 0 ? ctx.m_nStaffX + ctx.m_nSpacing + right : ctx.m_nStaffX;
}

int FindTieRecordOfNote(CScoreEditor& editor, int row, int noteOffset, bool start)
{
  ScopedCurrentScore current(editor.m_pEngine);
  const StaffRecords r = StaffRecords::OfRow(editor.m_pScore, row);
  if (!r || r.KindAt(noteOffset) != kKindNote)
    return -1;
  const int wanted = start ? kKindTieb : kKindTieEnd;
  // The first record of the wanted kind is the only candidate. If it lies further from the head
  // than kTieRecordReach, it belongs to a later note and the answer is -1.
  for (int off = r.Next(noteOffset); off >= 0; off = r.Next(off))
    if (r.KindAt(off) == wanted)
      return off - noteOffset <= kTieRecordReach ? off : -1;
  return -1;
}

// A note matches by its staff step. Once a chord of from's voice has been passed without a match
// the search ends, so a tie does not jump over that voice's next chord. Without sameVoice the
// notes of other voices match too, but the same chord still ends the search. to is written only on
// a match.
bool FindTieTargetInStaff(CScoreEditor& editor, const CChordContext& from, CChordContext& to, bool sameVoice)
{
  if (from.m_nNote < 0)
    return false;
  CChordContext c = from;
  int lastChord = -1;
  bool ownVoiceSeen = false;
  for (int i = 0; i < kTieSearchSteps && c.Next(); ++i) {
    if (c.m_nChord == from.m_nChord)
      continue;
    if (c.m_nChord != lastChord) {
      // A chord of from's voice without the pitch ends the search.
      if (lastChord >= 0 && ownVoiceSeen)
        return false;
      lastChord = c.m_nChord;
      ownVoiceSeen = false;
    }
    if (PastNextMeasure(from, c))
      return false;
    if (c.m_nVoice == from.m_nVoice)
      ownVoiceSeen = true;
    if (sameVoice && c.m_nVoice != from.m_nVoice)
      continue;
    if (c.m_nNote >= 0 && c.m_nStep == from.m_nStep) {
      to = c;
      return true;
    }
  }
  (void)editor;
  return false;
}

// On success row 0 stays on the next system's staff, where the offsets in to hold, and the caller
// has to bring it back. On failure back() restores the old position.
bool FindTieTargetInNextSystem(CScoreEditor& editor, const CChordContext& from, CChordContext& to,
                               bool sameVoice)
{
  if (from.m_nNote < 0)
    return false;
  ScopedCurrentScore current(editor.m_pEngine);
  ScoreBuffer* score = editor.m_pScore;
  SavedCursorPosition saved;
  SaveCursorPosition(score, 0, &saved);
  const int part = editor.GetStaffPartNumber(0, GetStaffIndex(score, 0));
  const int page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0), staff = GetStaffIndex(score, 0);
  const int partIndex = GetPartIndex(score, 0);
  auto back = [&]() {
    GoToPosition(score, 0, partIndex, page, system, staff, 0, false);
    RestoreCursorPosition(score, 0, &saved);
    return false;
  };
  if (part < 0 || !StepToNeighbourSystem(score, 0, kNextIndex))
    return back();
  // The staff is looked up by its part number, since the part can have another staff index in the
  // next system.
  const int target = editor.FindStaffOfPart(0, part);
  if (target < 0 || SeekStaff(score, 0, target) <= 0)
    return back();
  CChordContext c(&editor, 0, 0);
  // The first context is tested before any step, because the staff can open with the target.
  // Unlike the search within a staff, this one does not end at a chord of from's voice.
  for (int i = 0; i < kTieSearchSteps && c.m_nChord >= 0; ++i, c.Next()) {
    if (PastNextMeasure(from, c))
      break;
    if (sameVoice && c.m_nVoice != from.m_nVoice)
      continue;
    if (c.m_nNote >= 0 && c.m_nStep == from.m_nStep) {
      to = c;
      return true;
    }
  }
  return back();
}

// A positive dir puts the tie below, a negative one above, and 0 decides by the staff step. If to
// already has a note there is no search, and it must lie on from's staff. The result is also 1
// when a tie already leaves the note; out then stays at -1. For a new tie out gets the offsets of
// the start and end records and, across a system break, the target's staff index.
int CreateTie(CScoreEditor& editor, const CChordContext& from, CChordContext& to, int dir, int16_t out[3])
{
  if (out)
    out[0] = out[1] = out[2] = -1;
  ScopedCurrentScore current(editor.m_pEngine);
  ScoreBuffer* score = editor.m_pScore;
  if (!score || from.m_nNote < 0 || !NoteAt(score, 0, from.m_nNote))
    return 0;
  // The edit cursor is put back on every exit, where the solves' beam
  // records leave its records.
  struct PutBack {
    ScoreBuffer* score;
    int part, page, system, staff;
    SavedCursorPosition saved;
    std::optional<FollowedOffsets> followed;
    ~PutBack()
    {
      // The saved offsets date from before the edits, so the followed ones replace them before the
      // position is restored. The order of these fields must match the list given to emplace
      // below.
      if (followed) {
        int16_t* fields[] = {&saved.prevObject, &saved.object,     &saved.stem,
                             &saved.note,       &saved.prevRecord, &saved.recordAgain};
        for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = int16_t((*followed)[i]);
      }
      GoToPosition(score, 0, part, page, system, staff, 0, false);
      RestoreCursorPosition(score, 0, &saved);
    }
  } putBack{score,
            GetPartIndex(score, 0),
            GetPageIndex(score, 0),
            GetSystemIndex(score, 0),
            GetStaffIndex(score, 0),
            {},
            {}};
  SaveCursorPosition(score, 0, &putBack.saved);
  {
    const SavedCursorPosition& s = putBack.saved;
    putBack.followed.emplace(
        score, 0, std::vector<int>{s.prevObject, s.object, s.stem, s.note, s.prevRecord, s.recordAgain});
  }
  bool across = false;
  if (to.m_nNote < 0) {
    // The same voice on this staff comes first, then another voice on this staff, and only then
    // the next system, again with the same voice first.
    if (!FindTieTargetInStaff(editor, from, to, true) && !FindTieTargetInStaff(editor, from, to, false)) {
      across = FindTieTargetInNextSystem(editor, from, to, true) || FindTieTargetInNextSystem(editor, from, to, false);
      if (!across)
        return 0;
    }
  }
  const bool below = dir > 0 || (dir == 0 && from.m_nStep < 132);
  // Both halves get this id; RemoveTieOfNote and the reshaping find a tie's partner by it.
  const uint16_t id = uint16_t(NextObjectGroupId(&editor));
  if (!across) {
    // A tie runs forward in the stream, so a target at or before from's own head is refused.
    if (to.m_nNote <= from.m_nNote || !NoteAt(score, 0, to.m_nNote))
      return 0;
    if (TiedOn(score, from.m_nNote))
      return 1;
    const int start = InsertTieRecord(score, from.m_nNote, kKindTieb, id);
    if (start < 0)
      return 0;
    // The start record just inserted lies before the target head and has moved it by its 40 bytes:
    // a head that was at 300 is now at 340.
    const int toNote = to.m_nNote + chord::kTieLength;
    const int end = InsertTieRecord(score, toNote, kKindTieEnd, id);
    if (end < 0) {
      DeleteRecord(score, start);
      return 0;
    }
    if (LayoutTie(editor, start, end, from.m_nX, from.m_nY, to.m_nX, below) <= 0) {
      // The end record goes first, since deleting the start would move it.
      DeleteRecord(score, end);
      DeleteRecord(score, start);
      return 0;
    }
    // A tie below sets 0xC0 at from and 0x0C at the target, one above 0x80 and 0x08. from's head
    // lies before both new records, so its offset still holds.
    NoteAt(score, 0, from.m_nNote)[chord::kNoteTies] |= uint8_t((below ? 0xC : kTieFlag) << 4);
    NoteAt(score, 0, toNote)[chord::kNoteTies] |= uint8_t(below ? 0xC : kTieFlag);
    // Beam records the solves insert or remove move both halves.
    const FollowedOffsets halves(score, 0, {start, end});
    SolveMeasureAt(score, 0, end);
    SolveMeasureAt(score, 0, halves[0]);
    if (out) {
      out[0] = int16_t(halves[0]);
      out[1] = int16_t(halves[1]);
    }
    return 1;
  }
  // Across a system break: the target's place, then the first half on
  // from's staff and the second on the target's. Neither half is kept, nor
  // a measure solved, until both are made.
  const int page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0), staff = GetStaffIndex(score, 0);
  const auto toFromStaff = [&] {
    return GoToPosition(score, 0, putBack.part, putBack.page, putBack.system, putBack.staff, 0, false);
  };
  toFromStaff();
  if (TiedOn(score, from.m_nNote))
    return 1;
  const int start = InsertTieRecord(score, from.m_nNote, kKindTieb, id);
  if (start < 0)
    return 0;
  // Each failure from here on has to come through this, because the first half already lies on
  // from's staff while row 0 may stand on the target's.
  const auto dropFirstHalf = [&] {
    if (toFromStaff())
      DeleteRecord(score, start);
    return 0;
  };
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  // With its end on another staff, the first half runs to the right edge of this one.
  if (LayoutTie(editor, start, -1, from.m_nX, from.m_nY, ctx.m_nStaffX + ctx.m_nWidth, below) <= 0)
    return dropFirstHalf();
  if (!GoToPosition(score, 0, putBack.part, page, system, staff, 0, false))
    return dropFirstHalf();
  // Here the target's offset needs no shift, because the first half went into another staff's
  // stream.
  const int end = InsertTieRecord(score, to.m_nNote, kKindTieEnd, id);
  if (end < 0)
    return dropFirstHalf();
  // Set up again because row 0 now stands on another staff, with its own place and width.
  ctx.Init(editor, 0, nullptr);
  const int x0 = SecondHalfStart(score, end, ctx);
  if (LayoutTie(editor, -1, end, x0, to.m_nY, to.m_nX, below) <= 0) {
    DeleteRecord(score, end);
    return dropFirstHalf();
  }
  // Halves across a break use other bits than a tie within one staff: 9 for below and A for above,
  // here in the low nibble and at from in the high one.
  NoteAt(score, 0, to.m_nNote)[chord::kNoteTies] |= uint8_t(below ? 0x09 : 0x0A);
  int endAt = end;
  {
    const FollowedOffsets secondHalf(score, 0, {end});
    SolveMeasureAt(score, 0, end);
    // Read while row 0 is still on the target's staff. The offset in out[1] counts in that staff's
    // stream, the one in out[0] in from's.
    endAt = secondHalf[0];
  }
  if (!toFromStaff())
    return 0;
  NoteAt(score, 0, from.m_nNote)[chord::kNoteTies] |= uint8_t(below ? 0x90 : 0xA0);
  const FollowedOffsets firstHalf(score, 0, {start});
  SolveMeasureAt(score, 0, start);
  if (out) {
    out[0] = int16_t(firstHalf[0]);
    out[1] = int16_t(endAt);
    out[2] = int16_t(staff);
  }
  return 1;
}

int RemoveTieOfNote(CScoreEditor& editor, int noteOffset)
{
  ScopedCurrentScore current(editor.m_pEngine);
  ScoreBuffer* score = editor.m_pScore;
  const uint8_t* note = score ? NoteAt(score, 0, noteOffset) : nullptr;
  if (!note || note[chord::kNoteTies] == 0)
    return 0;
  // A head tied on both sides loses the tie that leaves it; the one that arrives takes another
  // call. The removal goes by the id, so it does not matter which half was found.
  const bool leaving = note[chord::kNoteTies] >= 16;
  const int record = FindTieRecordOfNote(editor, 0, noteOffset, leaving);
  if (record < 0)
    return 0;
  const uint16_t id = kv::LoadU16LE(StaffRecords::OfRow(score, 0).At(record), chord::kTieId);
  SavedCursorPosition saved;
  SaveCursorPosition(score, 0, &saved);
  const int result = CurrentPointEditCallbacks().RemoveTie(score, id);
  RestoreCursorPosition(score, 0, &saved);
  return result;
}

namespace {

// The offsets of the heads of the stem, found again after each change.
std::vector<size_t> HeadsOf(ScoreBuffer* score, int stem)
{
  return chord::NoteOffsets(RowStream(score, 0), size_t(stem));
}

// Opens the tie tools' undo step: on the previous system's staff when a tie
// arrives at the note from there.
struct TieUndoStep {
  TieUndoStep(CScoreEditor& editor, bool fromPrevious) : m_editor(editor), m_previous(fromPrevious)
  {
    Run([&]() { m_editor.BeginUndoStep(CScoreEditor::kScopeTwoSystems); });
  }
  // There is no destructor to close the step, so each path has to call this. Row 0 must then be
  // where it was at construction, because Run steps to the previous system afresh.
  void End(bool commit)
  {
    Run([&]() { m_editor.EndUndoStep(commit ? 1 : 0); });
  }

 private:
  template <typename F>
  void Run(F f)
  {
    ScoreBuffer* score = m_editor.m_pScore;
    SavedCursorPosition saved;
    SaveCursorPosition(score, 0, &saved);
    const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0);
    const int system = GetSystemIndex(score, 0), staff = GetStaffIndex(score, 0);
    // If there is no previous system, the step fails and f runs on the current staff.
    const bool moved = m_previous && StepSystem(score, 0, -1);
    f();
    if (moved) {
      GoToPosition(score, 0, part, page, system, staff, 0, false);
      RestoreCursorPosition(score, 0, &saved);
    }
  }
  CScoreEditor& m_editor;
  bool m_previous;
};

// The partner of the curve being reshaped in Edit Shape mode: the first
// record of the end kind after it with its id; -1 when none.
int ReshapedPartner(const StaffRecords& records, int offset, int endKind)
{
  const uint8_t* curve = records.At(offset);
  const uint16_t id = kv::LoadU16LE(curve, chord::kTieId);
  for (int off = records.Next(offset); off >= 0; off = records.Next(off))
    if (records.AtKind(off, endKind, chord::kTieLength) &&
        kv::LoadU16LE(records.At(off), chord::kTieId) == id)
      return off;
  return -1;
}

// The partner takes the reshaped curve's 40 bytes, as its end record.
void CopyToEndRecord(const uint8_t* curve, uint8_t* partner)
{
  std::memcpy(partner, curve, size_t(chord::kTieLength));
  // The copy also brought the start record's tag; a '-' as its fourth byte makes it the end kind
  // again.
  partner[3] = '-';
}

// The first and last chords with heads among the chords of the row's staff
// that the staff-relative rectangle meets (a drag from head to head covers
// only parts of them); -1 for either when there are not two.
std::pair<int, int> HeadedChordsInRect(const StaffRecords& records, const Rect16& area)
{
  const std::span<const uint8_t> stream = records.Bytes().first(size_t(records.Last()));
  const uint32_t range = GetChordRangeInRect(records, area);
  if (range == 0xFFFFFFFFu)
    return {-1, -1};
  int first = -1, last = -1;
  for (int off = int(range & 0xFFFF); off >= 0 && off <= int(range >> 16); off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (kind != kKindVrte && kind != kKindGrcn)
      continue;
    // The range runs from the first to the last chord hit and may hold chords that the rectangle
    // misses, so each is tested again.
    if (!RectsIntersect16(ConstRecordHeadView(records.At(off)).Rect(), area))
      continue;
    bool heads = false;
    // The upper four bits of the stem flags are non-zero for a stem with heads. A chord needs just
    // one such stem to count.
    for (size_t stem : chord::StemOffsets(stream, size_t(off)))
      heads = heads || (stream[stem + chord::kStemFlags] >> 4) != 0;
    if (!heads)
      continue;
    if (first < 0)
      first = off;
    last = off;
  }
  return first >= 0 && first != last ? std::pair{first, last} : std::pair{-1, -1};
}

}  // namespace

uint32_t GetChordRangeInRect(const StaffRecords& records, const Rect16& area)
{
  int first = -1, last = -1;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if ((kind == kKindVrte || kind == kKindGrcn) &&
        RectsIntersect16(ConstRecordHeadView(records.At(off)).Rect(), area)) {
      if (first < 0)
        first = off;
      last = off;
    }
  }
  // Both offsets share one word, so they have to fit 16 bits each. Chords at 120 and 480 give
  // 0x01E00078.
  return first < 0 ? 0xFFFFFFFFu : uint32_t(last) << 16 | uint32_t(first);
}

// Answers 4 when ties were made or removed, 2 in Edit Shape mode and 0 when nothing was done.
int InsertTie(CScoreEditor& editor, int tool, int x, int y)
{
  if (tool != kTieTool && tool != kMultipleTieTool)
    return 0;
  ScopedCurrentScore current(editor.m_pEngine);
  ScoreBuffer* score = editor.m_pScore;
  const uint32_t mode = ModeWord() & kEditModeMask;
  // The right button puts the tie above, other clicks below, so CreateTie is not left to decide by
  // the staff step here.
  const int dir = CurrentPointEditCallbacks().IsRightButtonDown() ? -1 : 1;
  CChordContext from;
  if (mode == kInsertMode || mode == kChangeMode) {
    if (!from.CChordContextAt(&editor, 0, x, y) || from.m_nNote < 0)
      return 0;
    editor.BeginUndoStep(CScoreEditor::kScopeTwoSystems);
    auto tieFrom = [&](const CChordContext& note) {
      CChordContext to;
      int16_t out[3];
      if (!CreateTie(editor, note, to, dir, out))
        return false;
      // In hidden-insert mode the new tie is made hidden.
      if ((ModeWord() & kHiddenSymbolsBit) && out[0] > 0)
        if (uint8_t* start = StaffRecords::OfRow(score, 0).At(out[0]))
          start[RecordHeadView::kFlags] |= kHidden;
      return true;
    };
    int made = 0;
    if (tool == kTieTool) {
      made = tieFrom(from) ? 1 : 0;
    } else {
      // Each tie's solve may move the stem with the beam records it inserts
      // or removes.
      const FollowedOffsets stem(score, 0, {from.m_nStem});
      // The heads are collected again on each pass, since a new tie puts its records among them.
      // The index still holds because a tie adds no head.
      for (size_t i = 0; i < HeadsOf(score, stem[0]).size(); ++i) {
        CChordContext note(&editor, 0, int(HeadsOf(score, stem[0])[i]));
        made += tieFrom(note) ? 1 : 0;
      }
    }
    editor.EndUndoStep(made > 0 ? 1 : 0);
    return made > 0 ? 4 : 0;
  }
  if (mode == kDeleteMode) {
    if (!from.CChordContextAt(&editor, 0, x, y) || from.m_nNote < 0)
      return 0;
    const uint8_t* note = NoteAt(score, 0, from.m_nNote);
    // The low nibble is read before the removal, while it still tells whether a tie arrives at
    // this head.
    TieUndoStep step(editor, note && (note[chord::kNoteTies] & 0x0F) != 0);
    int removed = 0;
    if (tool == kTieTool) {
      removed = RemoveTieOfNote(editor, from.m_nNote);
    } else {
      // Each removal may move the heads: they are found again by index.
      for (size_t i = 0; i < HeadsOf(score, from.m_nStem).size(); ++i)
        removed += RemoveTieOfNote(editor, int(HeadsOf(score, from.m_nStem)[i]));
    }
    step.End(removed > 0);
    return removed > 0 ? 4 : 0;
  }
  if (mode == kEditShapeMode) {
    // A tie reshaped in one system: its end record takes the new curve.
    editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    const int offset = editor.m_nDragOffset;
    // Without an end record on this staff the tie goes on to another system, and then just the
    // dragged half has the new shape.
    if (offset != CScoreEditor::kNoDrag && records.AtKind(offset, kKindTieb, chord::kTieLength))
      if (const int partner = ReshapedPartner(records, offset, kKindTieEnd); partner >= 0)
        CopyToEndRecord(records.At(offset), records.At(partner));
    editor.EndUndoStep(1);
    return 2;
  }
  return 0;
}

int InsertSlur(CScoreEditor& editor, int tool, const RECT& area)
{
  if (tool != kLegatoTool)
    return 0;
  ScopedCurrentScore current(editor.m_pEngine);
  ScoreBuffer* score = editor.m_pScore;
  const uint32_t mode = ModeWord() & kEditModeMask;
  Rect16 box;
  box.FromRect(area);
  // The sorted corners no longer show which way the drag went, so dir below is taken from area
  // itself.
  box.Normalize();
  const POINT16 p1{box.left, box.top};
  const POINT16 p2{box.right, box.bottom};
  // A rectangle dragged downward asks for a slur above the notes.
  const int dir = area.top < area.bottom ? -1 : 1;
  editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
  int result = 0;
  if (mode == kInsertMode || mode == kChangeMode) {
    const int made = mode == kInsertMode ? InsertMarkingAtPoint(&editor, p1, p2, kMarkingSlur, 0)
                                         : ReplaceMarkingAtPoint(&editor, p1, p2, kMarkingSlur, 0);
    // The result of both calls holds the end record's offset in the upper 16 bits and the slur's
    // in the lower ones; -1 means that nothing was made.
    const int slur = made == -1 ? -1 : made & 0xFFFF;
    const int end = made == -1 ? -1 : int(uint32_t(made) >> 16);
    uint8_t* record = slur >= 0 ? StaffRecords::OfRow(score, 0).AtKind(slur, kKindSlur, chord::kTieLength) : nullptr;
    if (record) {
      RecordHeadView(record).SetAnchor(0);
      if (ModeWord() & kHiddenSymbolsBit)
        record[RecordHeadView::kFlags] |= kHidden;
      CStaffDrawContext ctx;
      ctx.Init(editor, 0, nullptr);
      // The slur joins the first and last chords with heads that the drag
      // touched, wherever its records fell in the stream.
      const StaffRecords records = StaffRecords::OfRow(score, 0);
      const POINT16 origin = editor.GetStaffTopLeft(0);
      Rect16 staffArea = box;
      // The records' rectangles count from the staff's corner and the drag from the page's, so the
      // box is moved before the two are compared.
      staffArea.Offset(-origin.x, -origin.y);
      const auto [first, last] = HeadedChordsInRect(records, staffArea);
      std::array<kv::Point, 2> ends{};
      if (first >= 0) {
        const Rect16 a = ConstRecordHeadView(records.At(first)).Rect();
        const Rect16 b = ConstRecordHeadView(records.At(last)).Rect();
        const int s = ctx.m_nSpacing;
        // The slur runs from the first chord's left edge to the last one's right edge, one line
        // space clear of them. With a spacing of 10, a chord top at -12 gives an end point at -22.
        ends = dir > 0 ? std::array{kv::Point{a.left, a.bottom + s}, kv::Point{b.right, b.bottom + s}}
                       : std::array{kv::Point{a.left, a.top - s}, kv::Point{b.right, b.top - s}};
      }
      // Without two such chords (a slur over selected chords elsewhere) it
      // joins the chords between its records.
      if (ShapeSlurRecords(RowStream(score, 0), slur, end, dir, first >= 0 ? &ends : nullptr, ctx) < 0) {
        // No place is given here; the slur's offset goes in the last field instead. result stays
        // 0, so the undo step is closed without a change.
        const RECT at{-1, -1, -1, slur};
        RemoveMarkingAtPoint(score, at, kMarkingSlur, 0);
      } else {
        result = 2;
      }
    }
  } else if (mode == kDeleteMode) {
    const RECT page{box.left, box.top, box.right, box.bottom};
    result = RemoveMarkingAtPoint(score, page, kMarkingSlur, 0) != -1 ? 2 : 0;
  } else if (mode == kEditShapeMode) {
    result = 2;
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    const int offset = editor.m_nDragOffset;
    uint8_t* reshaped =
        offset != CScoreEditor::kNoDrag ? records.AtKind(offset, kKindSlur, chord::kTieLength) : nullptr;
    if (reshaped) {
      const Rect16 pressed = editor.m_shapeDrag.press;
      // A top edge of 0 or less counts as a slur above the staff.
      const int shapeDir = RecordHeadView(reshaped).Rect().top < 1 ? -1 : 1;
      const int partner = ReshapedPartner(records, offset, kKindSlurEnd);
      if (partner < 0) {
        // An end record lost: the slur goes back as it was.
        RecordHeadView(reshaped).SetRect(pressed);
      } else {
        uint8_t* end = records.At(partner);
        // The copy comes before the anchors, because each record has its own. With the slur's left
        // at 100, a start at 104 and an end at 260 give anchors of 4 and 160.
        CopyToEndRecord(reshaped, end);
        CStaffDrawContext ctx;
        ctx.Init(editor, 0, nullptr);
        const std::span<const uint8_t> stream = records.Bytes();
        const int left = RecordHeadView(reshaped).Rect().left;
        RecordHeadView(reshaped).SetAnchor(int16_t(GetSlurStartX(stream, offset, ctx.m_nSpacing) - left));
        RecordHeadView(end).SetAnchor(int16_t(GetSlurEndX(stream, offset, ctx.m_nSpacing) - left));
        // The records are sorted again only if the slur stayed on its side of the staff's top.
        // Pressed with its top at -20 and dropped at 15, it gives 1 * -20 and both records keep
        // their places in the stream.
        if (shapeDir * pressed.top >= 0) {
          // Taken before the partner moves, since reshaped may point at other bytes after that.
          const uint16_t id = kv::LoadU16LE(reshaped, chord::kTieId);
          ObjectServices().MoveRecordToXOrder(editor, 0, partner);
          // The slur is found again: the partner's move may shift it.
          const StaffRecords now = StaffRecords::OfRow(score, 0);
          for (int off = now.Next(0); off >= 0; off = now.Next(off))
            if (now.AtKind(off, kKindSlur, chord::kTieLength) &&
                kv::LoadU16LE(now.At(off), chord::kTieId) == id) {
              ObjectServices().MoveRecordToXOrder(editor, 0, off);
              break;
            }
        }
      }
    }
  }
  editor.EndUndoStep(result != 0 ? 1 : 0);
  return result;
}
