// The tempo word and dynamics tools and their layout on the edit staff.
#include <algorithm>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/point_edit_services.h"
#include "editor/score_editor.h"
#include "notation/dynamics.h"
#include "notation/glyph_painter.h"
#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "notation/symbol_catalogue.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/object_services.h"
#include "score/row_walk.h"
#include "score/score_header.h"

namespace {

POINT16 Point16(int x, int y)
{
  return POINT16{int16_t(std::clamp(x, -32768, 32767)), int16_t(std::clamp(y, -32768, 32767))};
}

uint8_t* RecordOfTag(ScoreBuffer* score, int offset, uint32_t tag)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  uint8_t* record = r && offset >= 0 ? r.At(offset) : nullptr;
  return record && kv::LoadU32LE(record, 0) == tag && record[4] >= words::kLength ? record : nullptr;
}

}  // namespace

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
  const uint32_t word = CurrentEditorServices().PaletteModeWord();
  PointEditServices& edits = CurrentPointEditServices();
  BeginUndoStep(kScopeStaffSnapshot);
  int result = 0;
  switch (word & kEditModeMask) {
    case kInsertMode: {
      const int offset = edits.InsertWordAtX(m_pScore, kKindTemp, Point16(x, y), *value);
      if (uint8_t* record = RecordOfTag(m_pScore, offset, words::kTempoTag)) {
        CStaffDrawContext ctx;
        ctx.Init(*this, 0, nullptr);
        const CGlyphPainter glyphs(ctx);
        const int code = words::TempoWordCode(*value);
        const int w = glyphs.GlyphWidth(code);
        const int h = glyphs.GlyphHeight(code, 0);
        SetRecordPoint(record, x - w / 2, y - h / 2, ctx.m_nStaffX, ctx.m_nStaffY, w / 2);
        if (word & kHiddenSymbolsBit)
          SetObjectHidden(0, offset, 1);
        RelayoutTempoWord(offset);
        result = 1;
      }
      break;
    }
    case kChangeMode: {
      const int offset = edits.SetWordAtPoint(m_pScore, kKindTemp, Point16(x, y), *value);
      if (offset >= 0) {
        RelayoutTempoWord(offset);
        result = 2;
      }
      break;
    }
    case kDeleteMode:
      result = edits.RemoveWordAtPoint(m_pScore, kKindTemp, Point16(x, y)) < 0 ? 0 : 2;
      break;
    case kEditShapeMode:
      if (m_nDragOffset != kNoDrag) {
        ObjectServices().MoveRecordToXOrder(*this, 0, m_nDragOffset);
        result = 2;
      }
      break;
    default:
      break;
  }
  if (result != 0)
    NoteTempoGraphStale();
  EndUndoStep(result != 0);
  return result;
}

int CScoreEditor::InsertDynamicsMark(int toolId, int x, int y)
{
  const int index = g_DynamicsCatalogue.FindTool(toolId);
  const SymbolCatalogueEntry* entry = index >= 0 ? g_DynamicsCatalogue.GetEntry(index) : nullptr;
  if (!entry || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const uint32_t word = CurrentEditorServices().PaletteModeWord();
  PointEditServices& edits = CurrentPointEditServices();
  BeginUndoStep(kScopeStaffSnapshot);
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  int result = 0;
  switch (word & kEditModeMask) {
    case kInsertMode: {
      int d = 0;
      bool placed = true;
      if (entry->subtype == words::kSf || entry->subtype == words::kSfz) {
        // An accent needs the stem it marks; it is timed just before the chord.
        const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
        const POINT16 at = Point16(x - ctx.m_nStaffX, y - ctx.m_nStaffY);
        placed = r && FindRecordOfKindAtPoint(m_pScore, 0, at, kKindStem);
        if (placed) {
          const int stem = GetCurrentObjectOffset(m_pScore, 0);
          int head = -1;
          for (int off = 0; off >= 0 && off < stem; off = r.Next(off))
            if (r.KindAt(off) == kKindVrte)
              head = off;
          d = head >= 0 ? Rect16::Load(r.At(head) + 8).left - ctx.m_nLineUnit - (x - ctx.m_nStaffX)
                        : -3 * ctx.m_nSpacing / 2;
          d = std::min(d, -1);
        }
      }
      const int offset =
          placed ? edits.InsertWordAtX(m_pScore, kKindDyns, Point16(x + d, y), entry->subtype) : -1;
      if (uint8_t* record = RecordOfTag(m_pScore, offset, words::kDynamicsTag)) {
        const CGlyphPainter glyphs(ctx);
        const int w = glyphs.GlyphWidth(entry->code);
        const int h = glyphs.GlyphHeight(entry->code, 0);
        SetRecordPoint(record, x - w / 2, y - h / 2, ctx.m_nStaffX, ctx.m_nStaffY, d + w / 2);
        if (word & kHiddenSymbolsBit)
          SetObjectHidden(0, offset, 1);
        RelayoutDynamicsMark(offset);
        result = 1;
      }
      break;
    }
    case kChangeMode: {
      const int offset = edits.SetWordAtPoint(m_pScore, kKindDyns, Point16(x, y), entry->subtype);
      if (offset >= 0) {
        RelayoutDynamicsMark(offset);
        result = 1;
      }
      break;
    }
    case kDeleteMode:
      result = edits.RemoveWordAtPoint(m_pScore, kKindDyns, Point16(x, y)) < 0 ? 0 : 4;
      break;
    case kEditShapeMode:
      if (m_nDragOffset != kNoDrag) {
        ObjectServices().MoveRecordToXOrder(*this, 0, m_nDragOffset);
        result = 2;
      }
      break;
    default:
      break;
  }
  if (result != 0)
    FindGraphPaneOfStaff(0, 1);
  EndUndoStep(result != 0);
  return result;
}
