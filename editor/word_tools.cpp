// The tempo word and dynamics tools and their layout on the edit staff.
#include <algorithm>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/point_edit_services.h"
#include "editor/score_editor.h"
#include "editor/tool_helpers.h"
#include "notation/dynamics.h"
#include "notation/glyph_painter.h"
#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "notation/symbol_catalogue.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/object_services.h"
#include "score/row_walk.h"
#include "score/score_obj.h"
#include "score/score_header.h"

namespace {

// Tempo words and dynamics marks are put on row 0's staff and laid out again. Each insert tool
// looks up its tool id, fills a ToolActions with lambdas for insert, change and remove, and passes
// it to RunToolByMode. An insert adds the record, finds it by offset with RecordOfTag, places it
// with PlaceWordAt and lays it out again. Steps hand on offsets, and a negative offset means
// failure.
uint8_t* RecordOfTag(ScoreBuffer* score, int offset, uint32_t tag)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  uint8_t* record = r && offset >= 0 ? r.At(offset) : nullptr;
  // Byte 4 is the record's length; a record shorter than a word is refused because callers write
  // word fields into it.
  return record && kv::LoadU32LE(record, 0) == tag && record[4] >= words::kLength ? record : nullptr;
}

// A new word centred on the page point, its anchor d + half its width from
// its left; hidden in hidden-symbol mode.
void PlaceWordAt(CScoreEditor& editor, uint8_t* record, int offset, int code, int x, int y, int d,
                 uint32_t word)
{
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  const CGlyphPainter glyphs(ctx);
  const int w = glyphs.GlyphWidth(code);
  const int h = glyphs.GlyphHeight(code, 0);
  // The anchor lands on x + d, the x the record was inserted by. With x 200, width 30 and d -12,
  // the left edge is 185 and the anchor 3 further, at 188.
  SetRecordPoint(record, x - w / 2, y - h / 2, ctx.m_nStaffX, ctx.m_nStaffY, d + w / 2);
  if (word & kHiddenSymbolsBit)
    editor.SetObjectHidden(0, offset, 1);
}

}  // namespace

// Gives back the offset, or -1 when nothing was laid out. A negative offset is accepted, so a
// failed SetWordAtPoint can be passed straight in.
int CScoreEditor::RelayoutTempoWord(int offset)
{
  if (!m_pScore || offset < 0)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  std::optional<RowStaff> staff = OpenRowStaff(*this, 0);
  uint8_t* record = RecordOfTag(m_pScore, offset, words::kTempoTag);
  if (!staff || !record)
    return -1;
  RelayoutTempoWordRecord(record, staff->ctx);
  return offset;
}

// Unlike the tempo version this checks no tag, so the caller must pass the offset of a dynamics
// record.
int CScoreEditor::RelayoutDynamicsMark(int offset)
{
  if (!m_pScore || offset < 0)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  std::optional<RowStaff> staff = OpenRowStaff(*this, 0);
  if (!staff)
    return -1;
  RelayoutDynamicsRecord(staff->stream, offset, staff->ctx);
  return offset;
}

int CScoreEditor::InsertTempoWord(int toolId, int x, int y)
{
  const std::optional<int> value = words::TempoValueOfTool(toolId);
  if (!value || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  PointEditServices& edits = CurrentPointEditServices();
  // The lambdas capture locals by reference, so they may run only before this method returns.
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    const int offset = edits.InsertWordAtX(m_pScore, kKindTemp, ToPoint16(x, y), *value);
    uint8_t* record = RecordOfTag(m_pScore, offset, words::kTempoTag);
    // Covers a failed insert too, since RecordOfTag gives null for a negative offset.
    if (!record)
      return 0;
    PlaceWordAt(*this, record, offset, words::TempoWordCode(*value), x, y, 0, word);
    RelayoutTempoWord(offset);
    return 1;
  };
  actions.change = [&](uint32_t) {
    return RelayoutTempoWord(edits.SetWordAtPoint(m_pScore, kKindTemp, ToPoint16(x, y), *value)) >= 0 ? 2 : 0;
  };
  actions.remove = [&](uint32_t) {
    return edits.RemoveWordAtPoint(m_pScore, kKindTemp, ToPoint16(x, y)) < 0 ? 0 : 2;
  };
  actions.editShapeResult = 2;
  // Any nonzero result means the tempo words may have changed, so the tempo graph is marked stale;
  // the result passes through.
  actions.after = [&](int result) {
    if (result != 0)
      NoteTempoGraphStale();
    return result;
  };
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}

// Works like InsertTempoWord, but a change returns 1 and a removal 4, where the tempo tool returns
// 2 for both.
int CScoreEditor::InsertDynamicsMark(int toolId, int x, int y)
{
  const int index = g_DynamicsCatalogue.FindTool(toolId);
  const SymbolCatalogueEntry* entry = index >= 0 ? g_DynamicsCatalogue.GetEntry(index) : nullptr;
  if (!entry || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  PointEditServices& edits = CurrentPointEditServices();
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    int d = 0;
    if (entry->subtype == words::kSf || entry->subtype == words::kSfz) {
      // An accent needs the stem it marks; it is timed just before the chord.
      const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
      // Stem records are searched in staff coordinates, hence the subtraction. The head search
      // below starts from the row's current object, which must be the stem found here.
      if (!r ||
          !FindRecordOfKindAtPoint(m_pScore, 0, ToPoint16(x - ctx.m_nStaffX, y - ctx.m_nStaffY), kKindStem))
        return 0;
      // The stem's own chord head, a grace chord's included.
      const int head = CScoreObj(this, 0, GetCurrentObjectOffset(m_pScore, 0)).FindPrevVrte();
      // Makes x + d fall one line unit left of the chord head. With the staff at 150, head left
      // 300, unit 4 and x 460, d is 300 - 4 - 310 = -14, giving 446. Without a head it is one and
      // a half spacings.
      d = head >= 0 ? Rect16::Load(r.At(head) + 8).left - ctx.m_nLineUnit - (x - ctx.m_nStaffX)
                    : -3 * ctx.m_nSpacing / 2;
      // A point already left of the head would give a positive d; at x 440 above it is 6, and
      // becomes -1.
      d = std::min(d, -1);
    }
    const int offset = edits.InsertWordAtX(m_pScore, kKindDyns, ToPoint16(x + d, y), entry->subtype);
    uint8_t* record = RecordOfTag(m_pScore, offset, words::kDynamicsTag);
    if (!record)
      return 0;
    PlaceWordAt(*this, record, offset, entry->code, x, y, d, word);
    RelayoutDynamicsMark(offset);
    return 1;
  };
  actions.change = [&](uint32_t) {
    return RelayoutDynamicsMark(edits.SetWordAtPoint(m_pScore, kKindDyns, ToPoint16(x, y), entry->subtype)) >=
                   0
               ? 1
               : 0;
  };
  actions.remove = [&](uint32_t) {
    return edits.RemoveWordAtPoint(m_pScore, kKindDyns, ToPoint16(x, y)) < 0 ? 0 : 4;
  };
  actions.editShapeResult = 2;
  actions.refreshPane = true;
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}
