/*
 * Turns mouse drags on the score into edits of single notes and rests, whole selections, symbols,
 * lyric lines and the title. A press finds its target and sets m_editor, which marks a drag in
 * progress; moves and releases return early without it. Moves write the preview straight into the
 * score's records, measured from the values stored at the press. On release a single head gets its
 * old step back and the caller's tool makes the change, while a selection is moved here through
 * the editor's own note edits. Selection, symbol and lyric drags open an undo step at the press
 * and close it at the release.
 */
#include "editor/drag_trackers.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "notation/staff_draw_context.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/string_pool.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/edit_sync.h"
#include "score/note_edits.h"
#include "score/hooks.h"
#include "notation/record_helpers.h"

namespace {
constexpr uint8_t kSelectedObjectBit = 0x01;  // record flags byte
// A second cursor row for visiting other staves during the press and the preview, so that row 0
// stays on the pressed staff.
constexpr int kScanRow = 3;

// +1 for a head drawn on the staff below, -1 above, 0 on its own.
int CrossDirection(const uint8_t* note)
{
  const uint8_t placement = note[chord::kNotePlacement];
  return (placement & chord::kOnStaffBelow) ? 1 : (placement & chord::kOnStaffAbove) ? -1 : 0;
}

struct StaffGeometry {
  int top = 0, height = 0;
};

// The staff next to row 0's in its system (direction -1 above, +1 below).
std::optional<StaffGeometry> NeighbourStaff(CScoreEditor& editor, int direction)
{
  ScoreBuffer* score = editor.m_pScore;
  const int staff = GetStaffIndex(score, 0) + direction;
  // A negative index is refused here; an index past the last staff is left to GoToPosition, whose
  // failure also gives nullopt.
  if (staff < 0 || !GoToPosition(score, kScanRow, GetPartIndex(score, 0), GetPageIndex(score, 0),
                                 GetSystemIndex(score, 0), staff, 0, false))
    return std::nullopt;
  CStaffDrawContext ctx;
  ctx.Init(editor, kScanRow, nullptr);
  return StaffGeometry{editor.GetStaffTopLeft(kScanRow).y, ctx.m_nHeight};
}
}  // namespace

// Accepts a press in one of two ways: Shift on a selected stem drags the whole selection,
// otherwise one head or rest is dragged. m_editor is set just on the accepting paths, so a refused
// press leaves no drag behind.
bool CNoteDragTracker::OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord, int tool)
{
  if (!leftDown || !(modeWord & kChangeMode) || !editor.m_pScore)
    return false;
  const bool shift = (modeWord & kShiftChangeBit) != 0;
  ScopedCurrentScore current(editor.m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  if (!records)
    return false;
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  if (ctx.m_bListFlag)
    return false;  // a hidden staff
  const POINT16 origin = editor.GetStaffTopLeft(0);
  const int note = EditChordNearPoint(0, POINT16{int16_t(x), int16_t(y)});
  int stem = -1;
  // Records run in order and a stem stands before its heads, so the last stem passed before the
  // hit note is the one that owns it.
  if (note > 0) {
    for (int off = records.Next(0); off >= 0 && off < note; off = records.Next(off))
      if (kv::LoadU32LE(records.At(off), 0) == chord::kStemTag)
        stem = off;
  } else {
    // With no head hit, a stem record is looked for by its rectangle, which is how a rest is
    // caught. Rectangles are relative to the staff, so the page point is shifted by the staff's
    // origin first.
    for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
      const uint8_t* r = records.At(off);
      if (kv::LoadU32LE(r, 0) != chord::kStemTag)
        continue;
      const Rect16 box = Rect16::Load(r + chord::kRectOffset);
      const int sx = x - origin.x, sy = y - origin.y;
      if (sx >= box.left && sx <= box.right && sy >= box.top && sy <= box.bottom) {
        stem = off;
        break;
      }
    }
  }
  if (stem < 0)
    return false;
  const uint8_t* s = records.At(stem);
  // The high four bits of the stem flags are zero for a stem without heads, that is, a rest.
  const bool hasNotes = (s[chord::kStemFlags] >> 4) != 0;
  m_pressX = x;
  m_pressY = y;
  if (s[chord::kFlagsOffset] & kSelectedObjectBit) {
    if (!shift)
      return false;
    m_start = Rect16::Load(s + chord::kRectOffset).top;
    m_staffHeight = ctx.m_nHeight;
    // Collecting comes before the undo step is opened, so that a refusal here leaves no open step.
    if (!CollectSelection(editor))
      return false;
    // The preview changes records on several staves of the system, so the step must be open before
    // the first move. ApplySelectionDrag closes it.
    editor.BeginUndoStep(CScoreEditor::kScopeSystem);
    m_editor = &editor;
    m_stem = stem;
    m_note = note;
    m_selection = true;
    return true;
  }
  if (hasNotes) {
    if (!(shift || tool == kClusterTool) || note <= 0)
      return false;
    // m_start has two meanings: the head's step for a note, the rectangle's top for a rest. m_note
    // tells them apart afterwards, being -1 for a rest.
    m_start = records.At(note)[chord::kNoteStep];
  } else {
    if (!shift)
      return false;
    m_start = Rect16::Load(s + chord::kRectOffset).top;
  }
  m_editor = &editor;
  m_stem = stem;
  m_note = hasNotes ? note : -1;
  m_staffTop = origin.y;
  m_staffLeft = origin.x;
  m_staffHeight = ctx.m_nHeight;
  m_spacing = ctx.m_nSpacing;
  m_headTop = origin.y;
  m_headHeight = ctx.m_nHeight;
  // A head drawn on the neighbouring staff follows the mouse on that staff.
  if (m_note > 0)
    if (const int direction = CrossDirection(records.At(m_note)); direction != 0)
      if (const std::optional<StaffGeometry> on = NeighbourStaff(editor, direction)) {
        m_headTop = on->top;
        m_headHeight = on->height;
      }
  return true;
}

bool CNoteDragTracker::OnMouseMove(int x, int y, RECT* area)
{
  (void)x;
  if (!m_editor)
    return false;
  if (m_selection) {
    MoveSelection(y, area);
    return true;
  }
  ScopedCurrentScore current(m_editor->m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(m_editor->m_pScore, 0);
  if (!records)
    return false;
  uint8_t* stem = records.At(m_stem);
  if (!stem)
    return false;
  Rect16 box = Rect16::Load(stem + chord::kRectOffset);
  if (m_note > 0) {
    uint8_t* note = records.At(m_note);
    // The step is read from the staff the head is drawn on, which a cross-staff head has in
    // m_headTop and m_headHeight. An unchanged step asks for no redraw, and one outside 0 to 255
    // would not fit the record's byte.
    const int step = StepFromY(m_headHeight, y - m_headTop);
    if (!note || step == note[chord::kNoteStep] || step < 0 || step > 255)
      return false;
    note[chord::kNoteStep] = uint8_t(step);
  } else {
    if (y == m_pressY)
      return false;
    // The new top is counted from the press, not from the last move, so steps don't add up. With a
    // start top of 40 and a press at y 300, the mouse at 312 gives 52 wherever the box stood
    // before.
    const int top = m_start + (y - m_pressY);
    box.Offset(0, top - box.top);
    box.Store(stem + chord::kRectOffset);
  }
  if (area) {
    // The stem's column, a few spaces up and down: the head may leave it.
    const int reach = 4 * m_spacing + m_staffHeight;
    *area = {box.left + m_staffLeft - 2 * m_spacing, box.top + m_staffTop - reach,
             box.right + m_staffLeft + 2 * m_spacing, box.bottom + m_staffTop + reach};
  }
  return true;
}

// Answers -1 without a drag, 0 when a selection was moved here and nothing is left to do, and 1
// when the caller still has to run the tool for the single note or rest.
int CNoteDragTracker::OnLButtonUp()
{
  if (!m_editor)
    return -1;
  if (m_selection) {
    // This must come before the resets below: it still needs m_editor, m_stem, the collected
    // staves and m_delta.
    ApplySelectionDrag();
    m_editor = nullptr;
    m_stem = m_note = -1;
    m_start = 0;
    ClearSelection();
    return 0;
  }
  {
    ScopedCurrentScore current(m_editor->m_pEngine);
    const StaffRecords records = StaffRecords::OfRow(m_editor->m_pScore, 0);
    // The preview goes: the tool makes the real change.
    if (uint8_t* note = m_note > 0 && records ? records.At(m_note) : nullptr)
      note[chord::kNoteStep] = uint8_t(m_start);
    SeekNoteGroup(m_editor->m_pScore, 0, m_stem);
  }
  m_editor = nullptr;
  m_stem = m_note = -1;
  m_start = 0;
  return 1;
}

namespace {

// The array reference takes four-letter literals with their terminator and nothing shorter or
// longer. A null record, as from an offset out of range, is no match.
bool IsTag(const uint8_t* record, const char (&tag)[5])
{
  return record && std::memcmp(record, tag, 4) == 0;
}

// The page centre of a head: x by its stem on its own staff, y by its step
// on the staff it is drawn on.
kv::Point HeadCentreOnPage(const uint8_t* note, const uint8_t* stem, const CStaffDrawContext& own, int left,
                           const CStaffDrawContext& on, int top)
{
  return {left + GetNoteHeadCentre(note, stem, own).x, top + on.StepYProportional(note[chord::kNoteStep])};
}

RECT Around(kv::Point c, int reach)
{
  return {c.x - reach, c.y - reach, c.x + reach, c.y + reach};
}

// Grows area to cover r. An empty area is replaced instead of joined, since a zeroed rectangle
// would otherwise stretch the result to the page's corner at 0, 0. A null area means the caller
// wants no redraw region.
void Join(RECT* area, const RECT& r)
{
  if (!area)
    return;
  if (area->right <= area->left || area->bottom <= area->top) {
    *area = r;
    return;
  }
  area->left = std::min(area->left, r.left);
  area->top = std::min(area->top, r.top);
  area->right = std::max(area->right, r.right);
  area->bottom = std::max(area->bottom, r.bottom);
}

}  // namespace

// Relies on the index in m_staves being the staff's index in the system, so that s - 1 and s + 1
// are the neighbours. The reference points into m_staves and ends with ClearSelection.
const CNoteDragTracker::StaffSelection& CNoteDragTracker::HeadStaff(size_t s, const uint8_t* note) const
{
  const int direction = CrossDirection(note);
  const long on = long(s) + direction;
  // Without such a staff the head is measured on its own.
  return on >= 0 && size_t(on) < m_staves.size() ? m_staves[size_t(on)] : m_staves[s];
}

void CNoteDragTracker::ClearSelection()
{
  m_selection = false;
  m_staves.clear();
  m_delta = 0;
}

// Walks the system's staves on the scan row and notes the offsets of selected rests and heads with
// each staff's geometry. The offsets hold as long as no record is inserted or removed, which the
// preview keeps to.
bool CNoteDragTracker::CollectSelection(CScoreEditor& editor)
{
  ScoreBuffer* score = editor.m_pScore;
  ClearSelection();
  m_part = GetPartIndex(score, 0);
  m_page = GetPageIndex(score, 0);
  m_system = GetSystemIndex(score, 0);
  m_pressedStaff = GetStaffIndex(score, 0);
  bool collected = false;
  for (int staff = 0; GoToPosition(score, kScanRow, m_part, m_page, m_system, staff, 0, false); ++staff) {
    // An entry is added even for a staff with nothing selected, because HeadStaff, MoveSelection
    // and ApplySelectionDrag use the index as the staff number.
    StaffSelection& sel = m_staves.emplace_back();
    CStaffDrawContext ctx;
    ctx.Init(editor, kScanRow, nullptr);
    const POINT16 origin = editor.GetStaffTopLeft(kScanRow);
    sel.left = origin.x;
    sel.top = origin.y;
    sel.height = ctx.m_nHeight;
    sel.spacing = ctx.m_nSpacing;
    sel.ctx = ctx;
    const StaffRecords records = StaffRecords::OfRow(score, kScanRow);
    int chordOffset = -1, stem = -1;
    for (int off = records ? records.Next(0) : -1; off >= 0; off = records.Next(off)) {
      const uint8_t* r = records.At(off);
      const uint32_t tag = kv::LoadU32LE(r, 0);
      if (chord::IsChordTag(tag)) {
        chordOffset = off;
        // A new chord drops the stem of the one before, so that a head can't be paired with a stem
        // of another chord.
        stem = -1;
      } else if (tag == chord::kStemTag) {
        // An unselected stem sets -1, which makes the heads after it be passed over: selection is
        // judged by the stem, not by the single head.
        stem = (r[chord::kFlagsOffset] & kSelectedObjectBit) ? off : -1;
        if (stem >= 0 && (r[chord::kStemFlags] >> 4) == 0)
          sel.rests.push_back(off);
      } else if (IsTag(r, "not~") && stem >= 0 && chordOffset >= 0 && r[chord::kLengthOffset] >= chord::kNoteLength) {
        sel.heads.push_back({chordOffset, stem, off});
      }
    }
    collected = collected || !sel.rests.empty() || !sel.heads.empty();
  }
  if (!collected)
    ClearSelection();
  return collected;
}

// Previews the drag: rests move by pixels, heads by whole steps. Both are compared with what is
// already applied, so a small mouse move that changes neither costs no redraw.
void CNoteDragTracker::MoveSelection(int y, RECT* area)
{
  ScoreBuffer* score = m_editor->m_pScore;
  ScopedCurrentScore current(m_editor->m_pEngine);
  if (area)
    *area = {};
  // StepFromY counts from a staff's top, so the step of the top line is taken off to turn a
  // distance into a difference of steps. A distance of 0 then gives 0.
  const int delta = StepFromY(m_staffHeight, y - m_pressY) - chord::kStaffTopStep;
  // This is a divisor below, so it is kept at 1 or more.
  const int pressedHeight = std::max(1, m_staves[size_t(m_pressedStaff)].height);
  for (size_t s = 0; s < m_staves.size(); ++s) {
    StaffSelection& sel = m_staves[s];
    if (sel.rests.empty() && sel.heads.empty())
      continue;
    if (!GoToPosition(score, kScanRow, m_part, m_page, m_system, int(s), 0, false))
      continue;
    const StaffRecords records = StaffRecords::OfRow(score, kScanRow);
    // Rests on staves of another size move in proportion. A drag of 30 on a pressed staff 40 high
    // becomes 30 * 20 / 40 = 15 on a staff 20 high.
    const int shift = int(double(y - m_pressY) * sel.height / pressedHeight + 0.5);
    if (shift != sel.restShift) {
      for (int off : sel.rests) {
        uint8_t* r = records.At(off);
        if (!r)
          continue;
        Rect16 box = Rect16::Load(r + chord::kRectOffset);
        // The part of the shift already applied is taken off: with restShift 10 and a new shift of
        // 15 the box moves by 5.
        box.Offset(0, shift - sel.restShift);
        box.Store(r + chord::kRectOffset);
        Join(area, {box.left + sel.left - sel.spacing, box.top + sel.top - sel.spacing,
                    box.right + sel.left + sel.spacing, box.bottom + sel.top + sel.spacing});
      }
      sel.restShift = shift;
    }
    if (delta != m_delta) {
      for (const StaffSelection::Head& h : sel.heads) {
        uint8_t* note = records.At(h.note);
        const uint8_t* stem = records.At(h.stem);
        if (!note || !stem)
          continue;
        const StaffSelection& on = HeadStaff(s, note);
        const int reach = 2 * on.spacing;
        // The head's surroundings are joined before and after the step changes, so that the redraw
        // wipes the old head as well as drawing the new one.
        Join(area, Around(HeadCentreOnPage(note, stem, sel.ctx, sel.left, on.ctx, on.top), reach));
        // The old delta is replaced, not added to. A head at step 20 shown at 22 under delta 2
        // goes to 22 - 2 + 5 = 25 under delta 5. Byte arithmetic wraps, so taking the delta off
        // later gives back the same original step.
        note[chord::kNoteStep] = uint8_t(note[chord::kNoteStep] - m_delta + delta);
        Join(area, Around(HeadCentreOnPage(note, stem, sel.ctx, sel.left, on.ctx, on.top), reach));
      }
    }
  }
  // Updated after the loop, since the heads of all staves still carry the old delta until then.
  m_delta = delta;
}

// Makes the previewed move real. Staff by staff it takes the preview off the heads, moves them one
// at a time with MoveNoteToPoint, lays out the touched chords and syncs MIDI. Row 0 itself walks
// the staves here, so its position is saved first and restored at the end.
void CNoteDragTracker::ApplySelectionDrag()
{
  CScoreEditor& editor = *m_editor;
  ScoreBuffer* score = editor.m_pScore;
  ScopedCurrentScore current(editor.m_pEngine);
  SavedCursorPosition saved{};
  SaveCursorPosition(score, 0, &saved);
  // The pressed stem, followed through the moves, is the chord the edit
  // cursor is left on.
  const FollowedOffsets pressed(score, 0, {m_stem});
  const int delta = m_delta;
  for (size_t s = 0; s < m_staves.size(); ++s) {
    StaffSelection& sel = m_staves[s];
    if (sel.heads.empty() && sel.rests.empty())
      continue;
    if (!GoToPosition(score, 0, m_part, m_page, m_system, int(s), 0, false))
      continue;
    std::vector<int> chords;
    // Heads were collected in record order, so those of one chord are neighbours and comparing
    // with the last entry is enough: 64, 64, 200 gives 64, 200.
    for (const StaffSelection::Head& h : sel.heads)
      if (chords.empty() || chords.back() != h.chord)
        chords.push_back(h.chord);
    if (delta != 0 && !sel.heads.empty()) {
      // MIDI sync is off during the single moves, and the staff is synced once after its layout.
      // The former state is kept and put back.
      const int wasOn = EnableScoreMidiSync(0);
      // Stems from the last back: a tie that goes with a moved head is
      // removed after it and leaves the earlier offsets as they were. On a
      // stem the head furthest in the direction of the move goes first, so
      // that no head lands on one that has still to move. A head drawn on
      // the neighbouring staff is moved there: its steps count on that staff.
      std::vector<int> stems;
      for (const StaffSelection::Head& h : sel.heads)
        if (stems.empty() || stems.back() != h.stem)
          stems.push_back(h.stem);
      // Heads are remembered by step and placement rather than by offset, because a move can
      // change the records that follow the stem.
      struct Placed {
        uint8_t step, placement;
      };
      const auto isNote = [](const StaffRecords& r, int off) { return IsTag(r.At(off), "not~"); };
      for (auto it = stems.rbegin(); it != stems.rend(); ++it) {
        const StaffRecords records = StaffRecords::OfRow(score, 0);
        std::vector<Placed> heads;
        for (int off = records.Next(*it); off >= 0 && isNote(records, off); off = records.Next(off)) {
          uint8_t* note = records.At(off);
          // The preview comes off all heads of the stem before the first is moved, so that each
          // move starts from the chord as it was at the press.
          note[chord::kNoteStep] = uint8_t(note[chord::kNoteStep] - delta);
          heads.push_back({note[chord::kNoteStep], uint8_t(note[chord::kNotePlacement] & 0x30)});
        }
        // For delta 2 and heads at effective steps 10 and 12, the head at 12 goes first to 14,
        // then 10 goes to the free 12. In the other order the first would land on the second.
        std::sort(heads.begin(), heads.end(), [&](Placed a, Placed b) {
          const uint8_t ea = chord::EffectiveStep(a.step, a.placement), eb = chord::EffectiveStep(b.step, b.placement);
          return delta > 0 ? ea > eb : ea < eb;
        });
        for (const Placed& head : heads) {
          const StaffRecords now = StaffRecords::OfRow(score, 0);
          const uint8_t* stem = now.At(*it);
          uint8_t* note = nullptr;
          for (int off = now.Next(*it); off >= 0 && isNote(now, off); off = now.Next(off))
            if (now.At(off)[chord::kNoteStep] == head.step &&
                (now.At(off)[chord::kNotePlacement] & 0x30) == head.placement)
              note = now.At(off);
          if (!stem || !note)
            continue;
          const StaffSelection& on = HeadStaff(s, note);
          const kv::Point from = HeadCentreOnPage(note, stem, sel.ctx, sel.left, on.ctx, on.top);
          // The target step is set just long enough to measure the target point, then put back,
          // because MoveNoteToPoint is given the head's old point and has to find it there.
          note[chord::kNoteStep] = uint8_t(head.step + delta);
          const kv::Point to = HeadCentreOnPage(note, stem, sel.ctx, sel.left, on.ctx, on.top);
          note[chord::kNoteStep] = head.step;
          MoveNoteToPoint(score, POINT16{int16_t(from.x), int16_t(from.y)}, POINT16{int16_t(to.x), int16_t(to.y)});
          // Row 0 is set on this staff again before the next head, whose records are read through
          // it.
          GoToPosition(score, 0, m_part, m_page, m_system, int(s), 0, false);
        }
      }
      EnableScoreMidiSync(wasOn);
    }
    // Beams, ties and slurs of the chords follow their heads; the rests'
    // chords are laid out as they stand.
    for (int off : sel.rests) {
      const int chordOffset = FindChordOfStem(score, 0, off);
      if (chordOffset >= 0)
        chords.push_back(chordOffset);
    }
    // Sorting is needed because the rests' chords were added after the heads' ones, and unique
    // drops just neighbouring duplicates. A chord holding both a moved head and a rest is then
    // laid out once.
    std::sort(chords.begin(), chords.end());
    chords.erase(std::unique(chords.begin(), chords.end()), chords.end());
    for (auto it = chords.rbegin(); it != chords.rend(); ++it) {
      GoToPosition(score, 0, m_part, m_page, m_system, int(s), 0, false);
      editor.LayoutNoteGroup(*it, 1);
    }
    GoToPosition(score, 0, m_part, m_page, m_system, int(s), 0, false);
    CurrentScoreMidiFacade().SyncStaffOfSystem(score, 0);
  }
  RestoreCursorPosition(score, 0, &saved);
  // The cursor's staff must be restored first, since the offset of the pressed stem counts in that
  // staff.
  SeekNoteGroup(score, 0, pressed[0]);
  editor.EndUndoStep(delta != 0 ? 1 : 0);
}

bool CSymbolDragTracker::OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord)
{
  // Both bits of 0x28 must be set; one alone is not enough.
  if (!leftDown || (modeWord & 0x28) != 0x28 || !editor.m_pScore)
    return false;
  ScopedCurrentScore current(editor.m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  if (!records)
    return false;
  const POINT16 origin = editor.GetStaffTopLeft(0);
  const int sx = x - origin.x, sy = y - origin.y;
  for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    // Records too short are passed over before their rectangle is read. Among overlapping symbols
    // the first in record order is taken.
    if (kv::LoadU32LE(r, 0) != m_tag || r[chord::kLengthOffset] < 16)
      continue;
    const Rect16 box = Rect16::Load(r + chord::kRectOffset);
    if (sx < box.left || sx >= box.right || sy < box.top || sy >= box.bottom)
      continue;
    CStaffDrawContext ctx;
    ctx.Init(editor, 0, nullptr);
    // The move is an edit of its own: Undo takes it back.
    editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
    m_editor = &editor;
    m_record = off;
    m_startTop = box.top;
    m_pressY = y;
    m_staffLeft = origin.x;
    m_staffTop = origin.y;
    m_spacing = ctx.m_nSpacing;
    m_moved = false;
    return true;
  }
  return false;
}

bool CSymbolDragTracker::OnMouseMove(int, int y, RECT* area)
{
  if (!m_editor || y == m_pressY)
    return false;
  ScopedCurrentScore current(m_editor->m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(m_editor->m_pScore, 0);
  uint8_t* r = records ? records.At(m_record) : nullptr;
  if (!r)
    return false;
  Rect16 box = Rect16::Load(r + chord::kRectOffset);
  const Rect16 before = box;
  // Moves to an absolute top counted from the press, so repeated moves don't add up. The left and
  // right edges stay: the drag is vertical.
  box.Offset(0, m_startTop + (y - m_pressY) - box.top);
  box.Store(r + chord::kRectOffset);
  m_moved = true;
  if (area)
    *area = {std::min(before.left, box.left) + m_staffLeft - m_spacing,
             std::min(before.top, box.top) + m_staffTop - m_spacing,
             std::max(before.right, box.right) + m_staffLeft + m_spacing,
             std::max(before.bottom, box.bottom) + m_staffTop + m_spacing};
  return true;
}

int CSymbolDragTracker::OnLButtonUp()
{
  if (!m_editor)
    return 0;
  // The step closes with 1 after a move, and with 0 for a press and release that changed nothing.
  m_editor->EndUndoStep(m_moved ? 1 : 0);
  m_editor = nullptr;
  m_record = -1;
  return 1;
}

namespace {

constexpr uint32_t kLineDragModes = 0x8008;  // Edit Shape or the Shift bit
// Byte offset of a 16-bit handle into the staff's string pool, where the chord's lyric text is
// looked up.
constexpr int kVrteLyricHandle = 22;
// Height of the strip below the title's top that takes the press: a top of 100 accepts y from 100
// to 299.
constexpr int kTitleBand = 200;

uint8_t* StaffHead(CScoreEditor& editor)
{
  return editor.m_pScore ? CursorBlock(editor.m_pScore, 0, kLevelStaff) : nullptr;
}

}  // namespace

// The distance from the staff's top to its lyric line. A stored 0 means the staff has none of its
// own, and one is worked out from the staff below, or as 20 under the staff when there is no
// usable one.
int CLyricLineDragTracker::GetLyricOffset(CScoreEditor& editor)
{
  const uint8_t* head = StaffHead(editor);
  if (!head)
    return 0;
  if (const int16_t stored = kv::LoadI16LE(head, ConstStaffHeadView::kLyricLine); stored != 0)
    return stored;
  const Rect16 own = ConstStaffHeadView(head).Rect();
  const int h = own.bottom - own.top;
  const ConstSystemView system(CursorBlock(editor.m_pScore, 0, kLevelSystem));
  const int staff = GetStaffIndex(editor.m_pScore, 0);
  if (system && staff + 1 < system.StaffCount()) {
    const uint8_t* next = kv::BlockTable::Global().Data(system.Staff(staff + 1));
    const int d = next ? ConstStaffHeadView(next).Rect().top - own.top : 0;
    // Centres a band as high as the staff in the gap below it. With h 40 and the next staff at d
    // 120 the result is 40 + 20 = 60: the band from 60 to 100 sits midway between 40 and 120.
    if (next && d != h)
      return h + ((d - 2 * h) >> 1);
  }
  return h + 20;
}

bool CLyricLineDragTracker::OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown,
                                          uint32_t modeWord)
{
  if (!leftDown || !(modeWord & kLineDragModes) || !editor.m_pScore)
    return false;
  ScopedCurrentScore current(editor.m_pEngine);
  uint8_t* head = StaffHead(editor);
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  if (!head || !records)
    return false;
  const ConstStaffHeadView staff(head);
  const std::span<const uint8_t> block(head, size_t(std::max<int16_t>(staff.Size(), 0)));
  bool lyrics = false;
  for (int off = records.Next(0); off >= 0 && !lyrics; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    // The record must be at least 24 bytes long to hold the two-byte handle at 22.
    if (records.KindAt(off) != kKindVrte || r[chord::kLengthOffset] < kVrteLyricHandle + 2)
      continue;
    const int handle = kv::LoadI16LE(r, kVrteLyricHandle);
    const std::optional<std::string_view> text = handle > 0 ? string_pool::Text(block, handle) : std::nullopt;
    lyrics = text && !text->empty();
  }
  if (!lyrics)
    return false;
  const int offset = GetLyricOffset(editor);
  const Rect16 frame = staff.Rect();
  const int top = frame.top + offset;
  // The press must fall in a band as high as the staff itself, starting at the lyric line.
  if (x < frame.left || x >= frame.right || y < top || y >= top + (frame.bottom - frame.top))
    return false;
  // The distance becomes the staff's own, undone with the drag.
  editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
  // A worked-out distance is stored at once, so that OnMouseMove has a real value to compare with.
  // The head is fetched anew instead of using the pointer taken before the undo step began.
  kv::StoreI16LE(StaffHead(editor), ConstStaffHeadView::kLyricLine, int16_t(offset));
  m_editor = &editor;
  m_startOffset = offset;
  m_pressX = x;
  m_pressY = y;
  m_moved = false;
  return true;
}

bool CLyricLineDragTracker::OnMouseMove(int, int y)
{
  if (!m_editor || y == m_pressY)
    return false;
  ScopedCurrentScore current(m_editor->m_pEngine);
  uint8_t* head = StaffHead(*m_editor);
  RECT own{}, bounds{};
  if (!head || !m_editor->GetStaffBounds(0, &own, &bounds))
    return false;
  // Between the staff and whatever comes below it.
  const int highest = std::max(1, int(bounds.bottom) - int(own.top));
  // The lower limit is 1 since a stored 0 would read as no distance of its own in GetLyricOffset.
  // With a start of 60 and highest 110, dragging down by 80 gives 140, held at 110.
  const int offset = std::clamp(m_startOffset + (y - m_pressY), 1, highest);
  if (offset == kv::LoadI16LE(head, ConstStaffHeadView::kLyricLine))
    return false;
  kv::StoreI16LE(head, ConstStaffHeadView::kLyricLine, int16_t(offset));
  m_moved = true;
  return true;
}

int CLyricLineDragTracker::OnLButtonUp()
{
  if (!m_editor)
    return 0;
  m_editor->EndUndoStep(m_moved ? 1 : 0);
  m_editor = nullptr;
  m_startOffset = 0;
  return 1;
}

// Takes a press on the first page when a title or subtitle is both switched on for the part and
// not empty, and the point lies between the page margins in the title's strip.
bool CTitleDragTracker::OnLButtonDown(CScoreEditor& editor, int x, int y, bool leftDown, uint32_t modeWord)
{
  ScoreBuffer* score = editor.m_pScore;
  if (!leftDown || !(modeWord & kLineDragModes) || !score || GetPageIndex(score, 0) != 0)
    return false;
  ScopedCurrentScore current(editor.m_pEngine);
  const uint8_t* partRecord = CursorBlock(score, 0, kLevelPart);
  if (!partRecord)
    return false;
  const ConstPartView part(partRecord);
  const ConstScoreView header(score);
  const bool shown = ((part.TitleFlags() & 1) && !header.Title().empty()) ||
                     ((part.TitleFlags() & 2) && !header.Subtitle().empty());
  if (!shown)
    return false;
  LevelDescriptor page(GetEffectiveDescriptor(score, 0));
  if (!page)
    return false;
  const int top = kv::LoadI16LE(partRecord, ConstPartView::kTitleWord);
  const int left = page.Word(LevelDescriptor::kLeftMargin);
  const int right = page.Word(LevelDescriptor::kWidth) - page.Word(LevelDescriptor::kRightMargin);
  if (x < left || x >= right || y < top || y >= top + kTitleBand)
    return false;
  m_editor = &editor;
  m_startOffset = top;
  m_pressX = x;
  m_pressY = y;
  return true;
}

bool CTitleDragTracker::OnMouseMove(int, int y)
{
  if (!m_editor || y == m_pressY)
    return false;
  ScopedCurrentScore current(m_editor->m_pEngine);
  uint8_t* partRecord = m_editor->m_pScore ? CursorBlock(m_editor->m_pScore, 0, kLevelPart) : nullptr;
  if (!partRecord)
    return false;
  // Counted from the top at the press: a start of 100 with a press at y 150 gives 120 when the
  // mouse is at 170.
  kv::StoreI16LE(partRecord, ConstPartView::kTitleWord, int16_t(m_startOffset + (y - m_pressY)));
  return true;
}

int CTitleDragTracker::OnLButtonUp()
{
  if (!m_editor)
    return 0;
  // The new top is already in the part record from the last move, so the release just ends the
  // drag.
  m_startOffset = kNoDrag;
  m_editor = nullptr;
  return 1;
}
