// The Text tool: text blocks created, edited in place, measured, restyled
// and deleted on the edit cursor's staff (row 0), and the end of any
// in-place edit (text blocks and lyrics).
#include <algorithm>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/pos_guard.h"
#include "editor/record_order.h"
#include "editor/score_editor.h"
#include "notation/text_blocks.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/string_pool.h"
#include "score/structure_tables.h"
#include "score/text_style_table.h"

namespace {

// Stands in when the page has no descriptor or its resolution is zero or negative.
constexpr int kDefaultResolution = 300;

uint32_t ModeWord()
{
  return CurrentEditorServices().PaletteModeWord();
}

// Calls f(marked) with cursor row 3 on each staff of the score; marked
// when the staff or a level above it is selected (bit 7 of its first byte).
template <typename F>
void ForEachStaffOfScore(CScoreEditor& editor, F&& f)
{
  // Row 3 is a walking cursor here, so the edit cursor's row 0 stays where it is while f works.
  ScoreBuffer* score = editor.m_pScore;
  CScorePosGuard keep(&editor, 3, false);
  // A level with no block under the cursor counts as not selected.
  auto marked = [score](int level) {
    const uint8_t* block = CursorBlock(score, 3, level);
    return block && (block[0] & 0x80);
  };
  for (int part = 0; part < GetPartCount(score); ++part) {
    if (SeekPart(score, 3, part) < 0)
      continue;
    for (int page = 0; page < GetPageCount(score, 3); ++page) {
      // The seeks start from the part again at each level, since the walk below and f both leave
      // row 3 deeper in the tree or elsewhere.
      if (SeekPart(score, 3, part) < 0 || SeekPage(score, 3, page) < 0)
        continue;
      for (int system = 0; system < GetSystemCount(score, 3); ++system) {
        if (SeekPart(score, 3, part) < 0 || SeekPage(score, 3, page) < 0 || SeekSystem(score, 3, system) < 0)
          continue;
        for (int staff = 0; staff < GetStaffCount(score, 3); ++staff) {
          if (SeekStaff(score, 3, staff) < 0)
            continue;
          const bool selected = marked(kLevelPart) || marked(kLevelPage) || marked(kLevelSystem) || marked(kLevelStaff);
          // A false from f ends the walk over the whole score, not just over this system.
          if (!f(selected))
            return;
          // Puts the row back on the system before the loop asks for its staff count and seeks the
          // next staff.
          SeekSystem(score, 3, system);
        }
      }
    }
  }
}

// Grows the rectangle by d on each side: 10, 10, 20, 20 with d = 1 becomes 9, 9, 21, 21.
RECT Inflated(const RECT& r, int d)
{
  return RECT{r.left - d, r.top - d, r.right + d, r.bottom + d};
}

}  // namespace

// Fills up a table of fewer than two styles from the defaults. Only the missing places are added:
// a table that holds one style keeps it as style 0 and gets the default styles from index 1 on.
void EnsureDefaultTextStyles(CTextStyleTable& styles)
{
  if (styles.Count() >= 2)
    return;
  const CTextStyleTable defaults;
  for (int i = styles.Count(); i < defaults.Count(); ++i)
    styles.Add(*defaults.At(i));
}

int CScoreEditor::PageResolution(int row)
{
  const uint8_t* bytes = m_pScore ? GetEffectiveDescriptor(m_pScore, row) : nullptr;
  // The cast only serves the view's constructor; the descriptor is read, not written.
  const int dpi = bytes ? LevelDescriptor(const_cast<uint8_t*>(bytes)).Word(LevelDescriptor::kResolution) : 0;
  return dpi > 0 ? dpi : kDefaultResolution;
}

std::optional<PagePaintSettings::EditedText> CScoreEditor::EditedTextMarks()
{
  const CScoreTextEdit& edit = m_TextEdit;
  if (!edit.IsActive())
    return std::nullopt;
  PagePaintSettings::EditedText marks;
  marks.staff = uint32_t(edit.m_nAddress);
  marks.record = edit.m_nRecordOffset;
  marks.lyric = edit.m_bLyric != 0;
  marks.verse = edit.m_nLine;
  marks.caretColumn = edit.m_nColumn;
  const int start = edit.GetLineStart();
  // The anchor counts from the start of the whole text while the marks want a column of the
  // caret's line: anchor 12 with the line starting at 8 gives column 4. A negative anchor means no
  // selection and stays -1.
  marks.anchorColumn = edit.m_nAnchor < 0 ? -1 : edit.m_nAnchor - start;
  return marks;
}

// Acts on the page box by the palettes' edit mode. Insert and Change leave their undo step open
// together with the edit, and CommitTextEdit closes both; Delete and Edit Shape close their step
// here. The result is 3 when the mode did its work and 0 otherwise, though a Change click that
// hits no text also gives 3.
int CScoreEditor::InsertTextBlock(int, const RECT& rect)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // An edit still open owns an undo step and m_TextEdit, so it has to end before another step or
  // edit begins.
  CommitTextEdit();
  // The new block takes style 0, which has to exist before anything is laid out.
  EnsureDefaultTextStyles(m_Styles);
  m_TextEdit.m_bLyric = 0;
  const uint32_t word = ModeWord();
  switch (word & kEditModeMask) {
    case kInsertMode: {
      BeginUndoStep(kScopeStaffSnapshot);
      CTextObj block(this, 0, 0);
      CFormattedText empty;
      const int offset = block.Create(Inflated(rect, 1), empty.Text());
      // Without a record there is nothing to edit, so the step is closed uncommitted at once.
      if (offset < 0) {
        EndUndoStep(0);
        return 0;
      }
      if (word & kHiddenSymbolsBit)
        SetObjectHidden(0, offset, 1);
      // The mode is remembered and the palettes go over to Change, so that the next click goes
      // through the Change case and does not insert a second block.
      m_nModeBeforeText = int32_t(word);
      CurrentEditorServices().SetEditMode((word & kEditModeMask & ~kInsertMode) | kChangeMode);
      CTextObj created(this, 0, offset);
      created.SetStyle(0);
      m_TextEdit.m_nColumn = 0;
      // The edit has to be active before the relayout: RelayoutTextBlock fills in the edit's box
      // and repaint area only for the block being edited.
      m_TextEdit.BeginEdit(GetPackedAddress(0), offset, created.GetString());
      RelayoutTextBlock(0, offset);
      // The edit goes on with the block where the solve's beam records leave it.
      const FollowedOffsets followed(m_pScore, 0, {offset});
      SolveMeasureAt(m_pScore, 0, offset);
      m_TextEdit.m_nRecordOffset = followed[0];
      return 3;
    }
    case kChangeMode: {
      CTextObj probe(this, 0, 0);
      POINT16 point;
      probe.ToStaffCoords(point, rect.left, rect.top);
      const int offset = probe.FindAtPoint(point.x, point.y, kTextTag);
      // A miss returns before BeginUndoStep, so no step is left open.
      if (offset < 0)
        return 3;
      BeginUndoStep(kScopeStaffSnapshot);
      CTextObj block(this, 0, offset);
      m_TextEdit.m_nColumn = 0;
      m_TextEdit.BeginEdit(GetPackedAddress(0), offset, block.GetString());
      RelayoutTextBlock(0, offset);
      // The painter gets the block's font at the page's resolution before the click is handed on,
      // because the edit works with this painter. If none can be made, the edit still begins, but
      // without the click.
      if (std::unique_ptr<kv::Painter> dc = CurrentEditorServices().CreateMeasuringPainter()) {
        if (const TextStyleEntry* style = block.GetStyleRecord())
          dc->SetFont(text_block::ScaleTextFont(*style, PageResolution(0), nullptr));
        m_TextEdit.TrackShift(rect.left, rect.top, true, false);
        m_TextEdit.OnClick(*dc);
      }
      return 3;
    }
    case kDeleteMode: {
      BeginUndoStep(kScopeStaffSnapshot);
      CTextObj block(this, 0, 0);
      const int result = block.DeleteAtPoint(rect.left, rect.top) > 0 ? 3 : 0;
      // The mirror events are made again only after a real deletion, while the step is still open.
      if (result == 3 && !IsScoreMidiSyncSuspended())
        CurrentScoreMidiFacade().SyncStaffOfSystem(m_pScore, 0);
      EndUndoStep(result == 3 ? 1 : 0);
      return result;
    }
    case kEditShapeMode: {
      BeginUndoStep(kScopeStaffSnapshot);
      int result = 0;
      // Nothing is committed unless a record is being dragged and the move succeeds.
      if (m_nDragOffset != kNoDrag && MoveRecordToXOrderOnRow(*this, 0, m_nDragOffset) >= 0)
        result = 3;
      EndUndoStep(result == 3 ? 1 : 0);
      return result;
    }
    default:
      return 0;
  }
}

// Lays a text block out again and returns its offset, or -1 when the record, a painter or a style
// is missing. For the block being edited the typed text is stored first, and the edit's box and
// repaint area are then brought up to date. The row may be any cursor row, as the edited block is
// recognised by its staff address and offset.
int CScoreEditor::RelayoutTextBlock(int row, int offset)
{
  if (offset == -1 || !m_pScore)
    return -1;
  std::unique_ptr<kv::Painter> dc = CurrentEditorServices().CreateMeasuringPainter();
  if (!dc)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  CTextObj block(this, row, offset);
  const StaffRecords records = StaffRecords::OfRow(m_pScore, row);
  // The offset must still lead to a text record of full size; a stale one is refused here.
  if (!records || !records.AtKind(offset, kKindText, ConstTextRecordView::kSize))
    return -1;
  // In a lyric edit the record offset is that of a chord, so such an edit must not match a text
  // block.
  const bool edited = m_TextEdit.IsActive() && !m_TextEdit.m_bLyric && m_TextEdit.m_nRecordOffset == offset &&
                      uint32_t(m_TextEdit.m_nAddress) == GetPackedAddress(row);
  if (edited)
    block.SetString(m_TextEdit.m_Text.Text());
  // A negative style counts as 0, and an index the table does not hold falls back to style 0 as
  // well.
  const int styleIndex = std::max(block.GetStyle(true), 0);
  TextStyleEntry* style = m_Styles.At(styleIndex);
  if (!style)
    style = m_Styles.At(0);
  if (!style)
    return -1;
  const std::optional<std::string_view> text = block.GetString();
  // The pool may have moved the block: take the record again.
  uint8_t* record = StaffRecords::OfRow(m_pScore, row).At(offset);
  if (!record)
    return -1;
  // The old box is read before the relayout overwrites it, since the repaint area needs both.
  const Rect16 before = ConstRecordHeadView(record).Rect();
  text_block::RelayoutRecord(*dc, record, text.value_or(std::string_view()), *style, PageResolution(row));
  if (edited) {
    const Rect16 after = ConstRecordHeadView(record).Rect();
    RECT staff{};
    GetStaffRect(row, &staff);
    CScoreTextEdit& edit = m_TextEdit;
    // Record boxes are relative to the staff, the edit's box is not: staff.left 100 and after.left
    // 20 give 120.
    edit.m_nLeft = staff.left + after.left;
    edit.m_nTop = staff.top + after.top;
    edit.m_nRight = staff.left + after.right;
    edit.m_nBottom = staff.top + after.bottom;
    // The repaint area covers the old and the new box with 10 units around, so a text that shrinks
    // leaves nothing behind. Below, a tenth of the old height is added: a box 50 high is repainted
    // 15 units under its old bottom.
    const int grow = (before.bottom - before.top) / 10;
    edit.m_nRepaintLeft = std::min<int>(edit.m_nLeft, staff.left + before.left) - 10;
    edit.m_nRepaintTop = std::min<int>(edit.m_nTop, staff.top + before.top) - 10;
    edit.m_nRepaintRight = std::max<int>(edit.m_nRight, staff.left + before.right) + 10;
    edit.m_nRepaintBottom = std::max<int>(edit.m_nBottom, staff.top + before.bottom + grow) + 10;
  }
  return offset;
}

int CScoreEditor::RelayoutAllTextBlocks()
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  int count = 0;
  ForEachStaffOfScore(*this, [&](bool) {
    // The records are taken anew for every step, because a relayout may move the staff's block in
    // the pool.
    for (int offset = 0; offset >= 0; offset = StaffRecords::OfRow(m_pScore, 3).Next(offset))
      if (StaffRecords::OfRow(m_pScore, 3).KindAt(offset) == kKindText && RelayoutTextBlock(3, offset) >= 0)
        ++count;
    return true;
  });
  return count;
}

// Ends the in-place edit, writes its text to the record and closes the undo step that began with
// it. Returns 1 when an edit was open and 0 when there was none.
int CScoreEditor::CommitTextEdit()
{
  CScoreTextEdit& edit = m_TextEdit;
  if (!edit.IsActive())
    return 0;
  ScopedCurrentScore current(m_pEngine);
  // Row 0 may have gone elsewhere since the edit began; it is brought back to the edited staff,
  // because the offset means nothing on another one.
  if (m_pScore && GetPackedAddress(0) != uint32_t(edit.m_nAddress))
    GotoPackedAddress(0, uint32_t(edit.m_nAddress));
  if (!m_pScore || GetPackedAddress(0) != uint32_t(edit.m_nAddress)) {
    // The staff is gone (or out of reach): what was typed so far stays.
    edit.Release();
    EndUndoStep(1);
    return 1;
  }
  const int offset = edit.m_nRecordOffset;
  edit.m_Text.TrimEmptyLines();
  // Nothing typed leaves no text behind.
  const bool empty = edit.m_Text.GetLineCount() == 0;
  if (edit.m_bLyric) {
    CVrteObj chord(this, 0, offset);
    // An empty syllable is taken off the chord altogether and not stored as an empty text.
    if (empty)
      chord.SetString(std::nullopt);
    else
      chord.SetString(edit.m_Text.Text());
    edit.Release();
    NormalizeLyricLines(0);
    EndUndoStep(1);
    // The syllables are sung: the staff's lyric events follow the chords' texts.
    if (!IsScoreMidiSyncSuspended())
      CurrentScoreMidiFacade().SyncStaffOfSystem(m_pScore, 0);
    return 1;
  }
  CTextObj block(this, 0, offset);
  if (empty) {
    block.Delete();
    edit.Release();
    EndUndoStep(0);
    return 1;
  }
  block.SetString(edit.m_Text.Text());
  // Released before the relayout, so that RelayoutTextBlock treats the block as an ordinary one
  // and reads the text just stored.
  edit.Release();
  RelayoutTextBlock(0, offset);
  EndUndoStep(1);
  return 1;
}

namespace {

// Calls f(offset) with cursor row 3 on each selected text block (its own
// mark or a mark of its staff or a level above) until f answers false.
template <typename F>
void ForEachSelectedTextBlock(CScoreEditor& editor, F&& f)
{
  ForEachStaffOfScore(editor, [&](bool marked) {
    const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 3);
    for (int offset = 0; records && offset >= 0; offset = records.Next(offset)) {
      const uint8_t* record = records.At(offset);
      if (record && records.KindAt(offset) == kKindText && (marked || (record[5] & 0x01)) && !f(offset))
        return false;
    }
    return true;
  });
}

}  // namespace

// Gives the style to every selected text block and returns whether there was one. With testOnly
// nothing is changed and the walk stops at the first block found.
bool CScoreEditor::ApplyStyleToSelectedTexts(int style, bool testOnly)
{
  if (!m_pScore)
    return false;
  ScopedCurrentScore current(m_pEngine);
  bool found = false;
  ForEachSelectedTextBlock(*this, [&](int offset) {
    found = true;
    if (!testOnly)
      CTextObj(this, 3, offset).SetStyle(style);
    return !testOnly;
  });
  return found;
}

// The style of the first selected block in score order, or -1 when none is selected; later blocks
// with other styles are not looked at.
int CScoreEditor::SelectedTextStyle()
{
  if (!m_pScore)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  int style = -1;
  ForEachSelectedTextBlock(*this, [&](int offset) {
    style = CTextObj(this, 3, offset).GetStyle(true);
    return false;
  });
  return style;
}
