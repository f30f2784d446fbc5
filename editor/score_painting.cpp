// The editor's layout and painting operations, over the notation functions.
#include "editor/score_editor.h"
#include "notation/row_layout.h"
#include "score/cursors.h"
#include "score/score_header.h"

#include <utility>

// Row 0 is the row PaintPageAt reads the edit position from, so these layouts act where the
// editing is.
int CScoreEditor::LayoutNoteGroup(int chordOffset, int mode)
{
  return LayoutNoteGroupOnRow(*this, 0, chordOffset, mode);
}

int CScoreEditor::LayoutBeamGroup(int stemOffset, int mode)
{
  return LayoutBeamGroupOnRow(*this, 0, stemOffset, mode);
}

// Resolves the row to a part and page index and leaves the painting to PaintPageAt. The settings
// come by value, so the fields filled in here never reach the caller's copy.
int CScoreEditor::PaintPage(int row, kv::Painter& dc, const CRatio& ratio, bool fillInactive, PagePaintSettings view)
{
  ScoreBuffer* score = m_pScore;
  if (!score)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  view.row = row;
  return PaintPageAt({GetPartIndex(score, row), GetPageIndex(score, row)}, dc, ratio, fillInactive, std::move(view));
}

int CScoreEditor::PaintPageAt(PageRef page, kv::Painter& dc, const CRatio& ratio, bool fillInactive,
                              PagePaintSettings view)
{
  ScopedCurrentScore current(m_pEngine);
  ScoreBuffer* score = m_pScore;
  if (!score)
    return 0;
  view.fillInactiveSystems = fillInactive;
  view.textStyles = &m_Styles;
  view.dragging = m_nEditState > 1;
  // -1 stands for no edit position. With row 0 in part 2 and a page of part 1 to paint, all three
  // stay -1.
  view.editPage = view.editSystem = view.editStaff = -1;
  if (GetPartIndex(score, 0) == page.part) {
    view.editPage = GetPageIndex(score, 0);
    view.editSystem = GetSystemIndex(score, 0);
    view.editStaff = GetStaffIndex(score, 0);
  }
  return PaintScorePage(score, page, dc, ratio, view) ? 1 : 0;
}

int CScoreEditor::PaintStaffInGraphPane(kv::Painter& dc, const kv::Rect& rect, uint32_t address,
                                        const CRatio& ratio, PagePaintSettings view)
{
  ScopedCurrentScore current(m_pEngine);
  if (!m_pScore) {
    dc.FillRect(rect, view.paneBackground);
    return 0;
  }
  view.textStyles = &m_Styles;
  view.editPage = view.editSystem = view.editStaff = -1;
  // The flag is up just for the extent of the paint call. The leading :: picks the free function;
  // without it the name would resolve to this method.
  m_bPaintingPane = 1;
  const bool painted = ::PaintStaffInGraphPane(m_pScore, address, dc, rect, ratio, view);
  m_bPaintingPane = 0;
  // A failed paint still fills the rectangle, as a missing score does above.
  if (!painted)
    dc.FillRect(rect, view.paneBackground);
  return painted ? 1 : 0;
}
