/*
 * Puts articulation marks on the stems of a score row, or takes them off, over the staves of each
 * system on the page. Apply picks the palette tool and the side of the chord, then hands one
 * per-staff operation to Walk, which moves the cursor and wraps the whole run in one undo step. A
 * record takes part when its page or system is marked, or when bit 0 of its own flags is set. Most
 * marks are bit fields changed in place in the stem record, followed by a new layout of the chord.
 * Trills, slurs, dynamics and ties are records of their own, so adding or removing them shifts the
 * stream and makes offsets stale.
 */
#include "editor/articulation_placer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "editor/curve_tools.h"
#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "editor/tool_helpers.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/symbol_edits.h"

namespace {

constexpr uint8_t kToolAvailable = 0x40, kToolSelected = 0x20;
constexpr uint8_t kMarkBit = 0x80;
constexpr int kTrillTool = 16440;  // Legato: kLegatoTool of the curve tools
constexpr int kFirstTremolo = 16443, kLastTremolo = 16446;
// PickTool takes the first entry that is both available and selected, so this order decides when
// several tools are selected.
constexpr std::array<int, 13> kToolOrder = {16434, 16435, 16437, 16438, 16439, 16441, 16442,
                                            16443, 16444, 16445, 16446, kTrillTool, kLegatoTool};

bool IsTremolo(int tool) { return tool >= kFirstTremolo && tool <= kLastTremolo; }

// Where a tool's mark lives in the stem record: byte, bit mask, and the
// values for above and below (already shifted).
struct MarkField {
  size_t byte;
  uint8_t mask;
  uint8_t above, below;
};

// Gives no field for the trill and legato tools, whose marks are separate records. In the two-bit
// fields the upper bit is set for either side and the lower bit only for below: staccato is 0x80
// above and 0xC0 below.
std::optional<MarkField> FieldOf(int tool)
{
  switch (tool) {
    case 16434: return MarkField{21, 0xC0, 0x80, 0xC0};  // staccato
    case 16435: return MarkField{21, 0x30, 0x20, 0x30};  // tenuto
    case 16437: return MarkField{21, 0x0C, 0x08, 0x0C};  // accent
    case 16438: return MarkField{21, 0x03, 0x02, 0x03};  // soft accent
    case 16439: return MarkField{25, 0x03, 0x02, 0x03};  // fermata
    case 16441: return MarkField{22, 0xFF, 0x80, 0xC0};  // mordent
    case 16442: return MarkField{23, 0xFF, 0x80, 0xC0};  // inverted mordent
    default: break;
  }
  if (IsTremolo(tool)) {
    // Tools 16443 to 16446 give 1 to 4. Both sides share the value, so the placement has no effect
    // on a tremolo.
    const uint8_t v = uint8_t(tool - 16442);
    return MarkField{26, 0x07, v, v};
  }
  return std::nullopt;
}

bool IsTag(const uint8_t* r, const char* tag) { return std::equal(tag, tag + 4, r); }

// A marking's start or end record: its tag with any fourth character.
bool IsMarkingTag(const uint8_t* r, const char* tag) { return std::equal(tag, tag + 3, r); }

// Dynamic words are objects of their own, not markings with an end.
constexpr int kDynamicWord = -2;

}  // namespace

// Leaves the palette mode in m_mode, which AddTrillsToStaff tests later. A result of 0 means there
// is nothing to do: the mode bits are clear, no tool is both available and selected, or the tool
// is Legato and the caller does not count it.
int CArticulationPlacer::PickTool(bool legatoCounts)
{
  m_mode = CurrentEditorServices().PaletteModeWord() & 0x70;
  m_tool = 0;
  if (m_mode == 0)
    return 0;
  for (int tool : kToolOrder)
    if ((CurrentEditorServices().ToolFlags(tool) & (kToolAvailable | kToolSelected)) ==
        (kToolAvailable | kToolSelected)) {
      m_tool = tool;
      break;
    }
  if (m_tool == kLegatoTool && !legatoCounts)
    m_tool = 0;
  return m_tool;
}

// Without a point, everything is removed from the row whatever the palette shows. With one, mode
// 0x40 removes the chosen tool's marks and another non-zero mode adds them. The result is 0 when
// nothing was done.
int CArticulationPlacer::Apply(const kv::Point* point)
{
  if (!m_editor.m_pScore || m_row < 0)
    return 0;
  ScopedCurrentScore current(m_editor.m_pEngine);
  if (!point) {
    m_tool = 0;
    return Walk(&CArticulationPlacer::RemoveEverythingFromStaff);
  }
  const bool deleting = (CurrentEditorServices().PaletteModeWord() & 0x70) == 0x40;
  // Legato counts only when deleting, because slurs can be removed here but AddToStaff has no
  // field for them.
  if (!PickTool(deleting))
    return 0;
  m_placement = 0;
  if (deleting)
    return Walk(&CArticulationPlacer::RemoveToolFromStaff);
  // A trill goes above each chord, wherever the click was.
  if (m_tool == kTrillTool) {
    m_placement = 1;
    return Walk(&CArticulationPlacer::AddToStaff);
  }
  const POINT16 page{int16_t(point->x), int16_t(point->y)};
  const int stem = FindStaffStemAtPoint(m_editor.m_pScore, m_row, page);
  const StaffRecords records = StaffRecords::OfRow(m_editor.m_pScore, m_row);
  const uint8_t* s = stem >= 0 && records ? records.At(stem) : nullptr;
  // When adding, a click that finds no stem does nothing; deleting and trills have branched off
  // before this and need no stem.
  if (!s)
    return 0;
  if (!IsTremolo(m_tool)) {
    const Rect16 box = Rect16::Load(s + chord::kRectOffset);
    // The stem's box is relative to the staff, so the click is made relative too. With a box from
    // 10 to 50 the middle is 30: y = 29 gives 1 (above) and y = 30 gives 2 (below).
    const int y = point->y - m_editor.GetStaffTopLeft(m_row).y;
    m_placement = y >= (box.top + box.bottom) / 2 ? 2 : 1;
  }
  return Walk(&CArticulationPlacer::AddToStaff);
}

// Runs op once on each staff the cursor can reach and combines the results. The inner block
// destroys the position guard before EndUndoStep is called.
int CArticulationPlacer::Walk(int (CArticulationPlacer::*op)(bool))
{
  ScoreBuffer* score = m_editor.m_pScore;
  m_editor.BeginUndoStep(CScoreEditor::kScopeStaffData);
  int changed = 0;
  {
    CScorePosGuard guard(&m_editor, m_row, false);
    CloseStaff(score, m_row);
    CloseSystem(score, m_row);
    const uint8_t* page = CursorBlock(score, m_row, kLevelPage);
    // Kept as a value, not read again through the pointer, because the operations below edit the
    // score.
    const bool pageMarked = page && (page[0] & kMarkBit);
    const int systems = GetSystemCount(score, m_row);
    for (int system = 0; system < systems; ++system) {
      if (!SeekSystem(score, m_row, system))
        continue;
      const uint8_t* record = CursorBlock(score, m_row, kLevelSystem);
      const bool marked = pageMarked || (record && (record[0] & kMarkBit));
      const int staves = GetStaffCount(score, m_row);
      for (int staff = 0; staff < staves; ++staff)
        if (SeekStaff(score, m_row, staff))
          changed |= (this->*op)(marked);
      // The staff is closed before its system, so the next SeekSystem starts from the page level
      // again.
      CloseStaff(score, m_row);
      CloseSystem(score, m_row);
    }
  }
  m_editor.EndUndoStep(changed ? 1 : 0);
  return changed;
}

// Calls change on each stem that takes part and lays out the chords for which it returned true.
// The result is 1 if a stem qualified, even if none was altered; *changed tells whether one was.
// With withNotes, only stems whose kStemFlags byte is above 15 qualify, so 0x10 passes and 0x0F
// does not.
int CArticulationPlacer::ChangeStems(bool takingPart, bool withNotes, bool graceCounts,
                                     const std::function<bool(uint8_t*)>& change, bool* changed)
{
  int handled = 0;
  std::vector<int> relayout;
  StaffRecords records = StaffRecords::OfRow(m_editor.m_pScore, m_row);
  int chordOffset = -1;
  for (int off = records.Next(0); records && off >= 0; off = records.Next(off)) {
    uint8_t* r = records.At(off);
    // A grace chord that does not count sets the offset to -1, which skips its stems until the
    // next chord record.
    if (IsTag(r, "vrte") || IsTag(r, "grcn"))
      chordOffset = IsTag(r, "grcn") && !graceCounts ? -1 : off;
    if (!IsTag(r, "stem") || chordOffset < 0 || !(takingPart || (r[chord::kFlagsOffset] & 1)) ||
        (withNotes && r[chord::kStemFlags] <= 15))
      continue;
    handled = 1;
    // The stems of one chord follow each other, so comparing with the last entry is enough to lay
    // a chord out once only.
    if (change(r) && (relayout.empty() || relayout.back() != chordOffset))
      relayout.push_back(chordOffset);
  }
  // Later chords first: a layout may change the lengths before them.
  for (auto it = relayout.rbegin(); it != relayout.rend(); ++it)
    m_editor.LayoutNoteGroup(*it, 1);
  if (changed)
    *changed = !relayout.empty();
  return handled;
}

// kindOf returns 0 for a record to leave alone. After a removal the scan starts again from the
// first record with fresh StaffRecords. A removal that returns -1 does not restart it, so the loop
// ends once a full pass removes nothing.
int CArticulationPlacer::RemoveMarkings(bool takingPart, const std::function<int(const uint8_t*)>& kindOf)
{
  ScoreBuffer* score = m_editor.m_pScore;
  int removed = 0;
  // One at a time: each removal changes the stream.
  for (bool again = true; again;) {
    again = false;
    StaffRecords records = StaffRecords::OfRow(score, m_row);
    for (int off = records.Next(0); records && off >= 0; off = records.Next(off)) {
      const uint8_t* r = records.At(off);
      const int kind = kindOf(r);
      if (kind && (takingPart || (r[chord::kFlagsOffset] & 1)) &&
          (kind == kDynamicWord ? RemoveObjectAtOffset(score, kKindDyns, off)
                                : RemoveMarkingAtPoint(score, RECT{-1, -1, -1, off}, kind, 0)) != -1) {
        removed = 1;
        again = true;
        break;
      }
    }
  }
  return removed;
}

int CArticulationPlacer::AddTrillsToStaff(bool takingPart)
{
  if (m_mode != kInsertMode && m_mode != kChangeMode)
    return 0;
  ScoreBuffer* score = m_editor.m_pScore;
  StaffRecords records = StaffRecords::OfRow(score, m_row);
  const Rect16 staff = records.StaffRect();
  // A quarter of the staff height, rounded to the nearest whole: a height of 32 gives 34 / 4 = 8.
  const int spacing = (staff.bottom - staff.top + 2) / 4;
  // The places first: each trill inserted moves the records after it.
  std::vector<POINT16> places;
  const uint8_t* chordRecord = nullptr;
  for (int off = records.Next(0); records && off >= 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    // Grace chords clear the pointer, so their stems get no trill.
    if (IsTag(r, "vrte") || IsTag(r, "grcn"))
      chordRecord = IsTag(r, "vrte") ? r : nullptr;
    if (!IsTag(r, "stem") || !chordRecord || !(takingPart || (r[chord::kFlagsOffset] & 1)) ||
        r[chord::kStemFlags] <= 15)
      continue;
    const Rect16 stem = Rect16::Load(r + chord::kRectOffset);
    // Starts from the chord's top or one spacing above the staff, whichever is higher, and the
    // trill goes one spacing above that. With spacing 8, a chord top of 5 gives -8 and a trill at
    // -16; a top of -20 gives -28.
    const int top = std::min<int>(Rect16::Load(chordRecord + chord::kRectOffset).top, -spacing);
    // These are page positions, not record offsets, so they stay valid while trills are being
    // inserted.
    places.push_back(
        POINT16{int16_t(staff.left + (stem.left + stem.right) / 2), int16_t(staff.top + top - spacing)});
  }
  for (auto at = places.rbegin(); at != places.rend(); ++at)
    PlaceTrill(m_editor, Rect16{at->x, at->y, at->x, at->y}, 0);
  return places.empty() ? 0 : 1;
}

int CArticulationPlacer::AddToStaff(bool takingPart)
{
  if (m_tool == kTrillTool)
    return AddTrillsToStaff(takingPart);
  const std::optional<MarkField> field = FieldOf(m_tool);
  if (!field)
    return 0;
  const uint8_t value = m_placement == 2 ? field->below : field->above;
  const bool tremolo = IsTremolo(m_tool);
  // Grace chords get no new marks, although both removal methods do reach them.
  return ChangeStems(takingPart, true, false, [&](uint8_t* r) {
    if (tremolo && (r[chord::kStemNoteValue] == 1 || r[chord::kStemNoteValue] == 2))
      return false;
    // Clears the tool's own bits and sets the new value, leaving marks that share the byte.
    // Staccato below on a byte of 0x30 (tenuto below) gives 0xF0; on 0x80 (staccato above) it
    // gives 0xC0, which moves the mark.
    const uint8_t next = uint8_t((r[field->byte] & ~field->mask) | value);
    // An equal byte means the mark is already there, so the chord needs no layout.
    if (next == r[field->byte])
      return false;
    r[field->byte] = next;
    return true;
  });
}

int CArticulationPlacer::RemoveToolFromStaff(bool takingPart)
{
  if (m_tool == kTrillTool || m_tool == kLegatoTool) {
    const int kind = m_tool == kTrillTool ? kMarkingTrill : kMarkingSlur;
    const char* tag = m_tool == kTrillTool ? "tril" : "slur";
    return RemoveMarkings(takingPart, [&](const uint8_t* r) { return IsMarkingTag(r, tag) ? kind : 0; });
  }
  const std::optional<MarkField> field = FieldOf(m_tool);
  if (!field)
    return 0;
  const bool tremolo = IsTremolo(m_tool);
  bool changed = false;
  const int handled = ChangeStems(takingPart, true, true, [&](uint8_t* r) {
    if ((tremolo && (r[chord::kStemNoteValue] == 1 || r[chord::kStemNoteValue] == 2)) ||
        !(r[field->byte] & field->mask))
      return false;
    // Only the tool's bits go: taking staccato from 0xF0 leaves 0x30, the tenuto.
    r[field->byte] &= uint8_t(~field->mask);
    return true;
  }, &changed);
  // Stems that qualified but had no such mark do not count as a change for the undo step.
  return changed ? handled : 0;
}

int CArticulationPlacer::RemoveEverythingFromStaff(bool takingPart)
{
  // A band may hold only the end record of a marking: it takes the whole.
  int removed = RemoveMarkings(takingPart, [](const uint8_t* r) {
    return IsMarkingTag(r, "tril")                       ? kMarkingTrill
           : IsMarkingTag(r, "slur")                     ? kMarkingSlur
           : IsTag(r, "dyna") || IsTag(r, "dyn-")        ? kMarkingHairpin
           : IsTag(r, "dyns")                            ? kDynamicWord
                                                         : 0;
  });
  if (!(m_options & kKeepTies))
    removed |= RemoveTiesFromStaff(takingPart);
  bool changed = false;
  // withNotes is false here, so stems are cleared whatever their kStemFlags value. Bytes 21 to 26
  // include each byte that FieldOf names.
  ChangeStems(takingPart, false, true, [](uint8_t* r) {
    if (std::all_of(r + 21, r + 27, [](uint8_t b) { return b == 0; }))
      return false;
    std::fill(r + 21, r + 27, uint8_t(0));
    return true;
  }, &changed);
  return removed | (changed ? 1 : 0);
}

int CArticulationPlacer::RemoveTiesFromStaff(bool takingPart)
{
  // Ties are taken off the edit cursor's staff only.
  if (m_row != 0)
    return 0;
  std::vector<int> notes;
  const StaffRecords records = StaffRecords::OfRow(m_editor.m_pScore, m_row);
  int note = -1;
  for (int off = records.Next(0); records && off >= 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    // A note is remembered only across the "tie-" records that follow it. A "tieb" that takes part
    // lists the note; any other record forgets it, so a later "tieb" cannot be credited to the
    // wrong note.
    if (IsTag(r, "not~"))
      note = off;
    else if (IsTag(r, "tieb") && note >= 0 && (takingPart || (r[chord::kFlagsOffset] & 1)))
      notes.push_back(note);
    else if (!IsTag(r, "tie-"))
      note = -1;
  }
  // From the last back: a tie's records lie after its note.
  int removed = 0;
  for (auto it = notes.rbegin(); it != notes.rend(); ++it)
    if (RemoveTieOfNote(m_editor, *it) > 0)
      removed = 1;
  return removed;
}
