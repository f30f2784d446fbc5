// The guitar chord and pedal tools: chord symbols placed above the staff
// through the Guitar Chord dialog, and pedal lines dragged under it, each in
// one undo step of the staff. The editor's chord template is the chord a new
// symbol starts from: a copy of the last chord inserted, changed or picked.
#include <algorithm>
#include <cstring>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "editor/tool_helpers.h"
#include "notation/guitar_chords.h"
#include "notation/row_layout.h"
#include "platform/core/bytes.h"
#include "score/edit_sync.h"
#include "score/guitar_chord_record.h"
#include "score/multi_part_kinds.h"
#include "score/object_kinds.h"
#include "score/row_walk.h"
#include "score/score_header.h"

namespace {

constexpr int kChordAt = 16;

// The chord at the page point of row 0's staff: its offset, or -1.
int FindChordAt(CScoreEditor& editor, int x, int y)
{
  CScoreObj probe(&editor, 0, 0);
  POINT16 local;
  probe.ToStaffCoords(local, x, y);
  const int offset = probe.FindAtPoint(local.x, local.y, kGuchTag);
  return offset >= 0 && probe.GetTyped(kGuchTag, CGuchObj::kSize) ? offset : -1;
}

uint8_t* ChordRecord(CScoreEditor& editor, int offset)
{
  const StaffRecords r = StaffRecords::OfRow(editor.m_pScore, 0);
  uint8_t* record = r && offset >= 0 ? r.At(offset) : nullptr;
  return record && kv::LoadU32LE(record, 0) == kGuchTag && record[4] == CGuchObj::kSize ? record : nullptr;
}

// The dialog on the chord part of a staff record, the record's head kept;
// true on OK.
bool EditChordRecord(uint8_t* record, int& flags, int& scale)
{
  std::array<uint8_t, CGuchObj::kSize> copy;
  std::memcpy(copy.data(), record, copy.size());
  if (!CurrentEditorServices().EditGuitarChord(copy.data(), flags, scale))
    return false;
  std::memcpy(record + kChordAt, copy.data() + kChordAt, guitar_chord::kSize);
  guitar_chord::Sanitize(record + kChordAt);
  return true;
}

}  // namespace

int CScoreEditor::RelayoutGuitarChord(int row, int offset, int x, bool relative)
{
  if (offset < 0 || !m_pScore)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  std::optional<RowStaff> staff = OpenRowStaff(*this, row);
  const StaffRecords r = StaffRecords::OfRow(m_pScore, row);
  uint8_t* record = r ? r.At(offset) : nullptr;
  if (staff && record && kv::LoadU32LE(record, 0) == kGuchTag && record[4] == CGuchObj::kSize)
    RelayoutGuitarChordRecord(record, staff->ctx, x, relative);
  return offset;
}

int CScoreEditor::InsertGuitarChord(int /*toolId*/, int x, int y)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  EditorServices& services = CurrentEditorServices();
  // Plain variables, not a structured binding: the lambdas below capture them.
  const std::pair<int, int> display = services.GuitarChordDisplay();
  int flags = display.first;
  int scale = display.second;
  if (kv::LoadU32LE(m_ChordTemplate.data(), 0) != kGuchTag) {
    // No chord inserted yet: the dialog opens on the library's first chord.
    m_ChordTemplate.fill(0);
    kv::StoreU32LE(m_ChordTemplate.data(), 0, kGuchTag);
    m_ChordTemplate[4] = CGuchObj::kSize;
  }
  auto editExisting = [&](int offset) {
    uint8_t* record = ChordRecord(*this, offset);
    if (!record || !EditChordRecord(record, flags, scale))
      return 0;
    std::memcpy(m_ChordTemplate.data(), record, m_ChordTemplate.size());
    SolveMeasureAt(m_pScore, 0, offset);
    return 3;
  };
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    if (const int offset = FindChordAt(*this, x, y); offset >= 0)
      return editExisting(offset);
    std::array<uint8_t, CGuchObj::kSize> chord = m_ChordTemplate;
    if (!services.EditGuitarChord(chord.data(), flags, scale))
      return 0;
    CScoreObj object(this, 0, 0);
    const int offset = object.InsertAt(RECT{x, y, x, y}, kGuchTag, CGuchObj::kSize);
    uint8_t* record = offset >= 0 ? ChordRecord(*this, offset) : nullptr;
    if (!record)
      return 0;
    std::memcpy(record + kChordAt, chord.data() + kChordAt, guitar_chord::kSize);
    guitar_chord::Sanitize(record + kChordAt);
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    RelayoutGuitarChord(0, offset, x, false);
    std::memcpy(m_ChordTemplate.data(), ChordRecord(*this, offset), m_ChordTemplate.size());
    SolveMeasureAt(m_pScore, 0, offset);
    return 3;
  };
  actions.change = [&](uint32_t) { return editExisting(FindChordAt(*this, x, y)); };
  actions.remove = [&](uint32_t) {
    const int offset = FindChordAt(*this, x, y);
    CScoreObj object(this, 0, offset);
    if (offset < 0 || object.Delete() <= 0)
      return 0;
    SolveMeasureAt(m_pScore, 0, std::min(offset, StaffRecords::OfRow(m_pScore, 0).Last()));
    return 3;
  };
  actions.editShapeResult = 3;
  const int result = RunToolByMode(*this, kScopeStaffSnapshot, actions);
  services.SetGuitarChordDisplay(flags, scale);
  return result;
}

int CScoreEditor::InsertPedalMark(int toolId, const RECT& area)
{
  const uint8_t style = toolId == 16535 ? kPedalWedgeStyle : kPedalBracketStyle;
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const POINT16 at = ToPoint16(area.left, area.top);
  auto split = [&]() {
    CPeddGroup group(this, 0);
    return group.SplitAt(at) < 0 ? 0 : 2;
  };
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    CPeddGroup probe(this, 0);
    if (probe.FindHeadAtPoint(area.left, area.top, CPeddGroup::kTag) >= 0)
      return split();
    CPeddGroup group(this, 0);
    const int offset = group.Create(area, style);
    if (offset < 0)
      return 0;
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    return 2;
  };
  actions.change = [&](uint32_t) { return split(); };
  actions.remove = [&](uint32_t) {
    CPeddGroup group(this, 0);
    return group.DeleteAtPoint(area.left, area.top) ? 2 : 0;
  };
  actions.editShape = [&](uint32_t) {
    // The split points keep their distances from the moved start.
    CPeddGroup group(this, 0, m_nDragOffset);
    if (group.Count() < 1 || group.MoveTo(area) < 0)
      return 0;
    return 3;
  };
  // The pedal is pressed at the line's start and let go at its end, in
  // whichever measures of the staff they stand (or stood).
  actions.syncStaff = true;
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}
