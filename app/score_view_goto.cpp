// View > Go To: a score part, a page or a measure of the score, in this
// window or in a new one, scrolled into sight with the edit cursor there.
// The status bar's part, page and position fields open it on their kind.
#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "dialogs/score_navigation_dlgs.h"
#include "editor/rect_selection.h"
#include "editor/score_editor.h"
#include "platform/core/bytes.h"
#include "platform/qt/doc_template.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_location.h"
#include "score/staff_stream.h"

// Asks for a part, page or measure in a dialog and takes the edit cursor and the scroll position
// there. OnGoTo works out the dialog's ranges, chooses this window or a newly opened one, and
// hands the kind and number to GoTo. GoTo turns the number into a position, moves the cursor, lays
// the page out again if the shown page changed, and only then scrolls, because the scroll target
// is read from the page's cell. ScrollToCursorSystem keeps the same order for a cursor that is
// already in place. Row 0 is the edit cursor; row 3 does the searching, under a RowPositionGuard
// where it is moved.
void CEMFView::RegisterGoToCommand()
{
  OnCommand(kGoToCommand, [this] { OnGoTo(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_document.Score() != nullptr); });
}

void CEMFView::OnGoTo()
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!editor || !score)
    return;
  CloseTextEdit();
  // The status bar's request (1 part, 2 page, 3 measure) is used once.
  int preset = -1;
  if (CScoreApp* app = CScoreApp::Get()) {
    // The request sits above bit 7 of the flags: 3 (measure) becomes preset 2, and no request
    // becomes -1. Clearing the bits keeps the next call from the menu free of it.
    const uint32_t asked = (app->m_nFlags & CScoreApp::GoToLevelPreset) >> 8;
    preset = asked > 0 ? int(asked) - 1 : -1;
    app->m_nFlags &= ~CScoreApp::GoToLevelPreset;
  }
  CGoToDlg dialog(preset, this);
  {
    ScopedCurrentScore current(m_document.Header());
    const int part = std::max<int>(0, GetPartIndex(score, 0));
    dialog.m_anMax[CGoToDlg::kPart] = std::max<int>(1, GetPartCount(score));
    dialog.m_anValue[CGoToDlg::kPart] = part + 1;
    RowPositionGuard keep(score, 3);
    // The page count is taken through row 3, so that row is first put on the cursor's part. Row 0
    // still supplies the current page below.
    SeekPart(score, 3, part);
    dialog.m_anMax[CGoToDlg::kPage] = std::max<int>(1, GetPageCount(score, 3));
    dialog.m_anValue[CGoToDlg::kPage] = std::max<int>(0, GetPageIndex(score, 0)) + 1;
    CScoreLocation location(editor, 3);
    const int first = std::max(1, location.Set(part, 0, 0));
    // Last is never below first, which std::clamp needs for the current measure further down.
    const int last = std::max(first, location.SetPageLast(part));
    CScoreLocation here(editor, 0);
    const int measure = here.Set(-1, -1, -1);
    // The dialog works in display numbers; GoTo turns the chosen one back with FromDisplayIndex.
    dialog.m_anMin[CGoToDlg::kMeasure] = editor->ToDisplayIndex(first);
    dialog.m_anMax[CGoToDlg::kMeasure] = editor->ToDisplayIndex(last);
    dialog.m_anValue[CGoToDlg::kMeasure] = editor->ToDisplayIndex(std::clamp(measure, first, last));
  }
  // A new window is proposed only while the document has a single one.
  dialog.m_bNewView = m_document.CountViews() < 2 ? 1 : 0;
  if (dialog.exec() != QDialog::Accepted)
    return;
  // The selection of the part stays behind.
  {
    ScopedCurrentScore current(m_document.Header());
    MarkStavesOfSystem(*editor, 0, nullptr);
  }
  CEMFView* target = this;
  if (dialog.m_bNewView && m_document.Template()) {
    m_document.Template()->CreateNewFrame(m_document);
    // Lets the new frame's pending events run before it is asked to scroll.
    QApplication::processEvents();
    // The last other score view in the list becomes the target; if no frame came about, this
    // window may remain it.
    for (kv::View* view : m_document.Views())
      if (auto* other = dynamic_cast<CEMFView*>(view); other && other != this)
        target = other;
  }
  const int kind = CGoToDlg::LastKind();
  target->GoTo(kind, dialog.m_anValue[kind]);
}

// Parts and pages are counted from 1, measures by display number. False means that the position
// was refused or its page has no cell; in the second case the cursor has already moved.
bool CEMFView::GoTo(int kind, int number)
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!editor || !score)
    return false;
  // Pages and measures are looked up in the cursor's part; only the part kind changes it.
  int part = std::max<int>(0, GetPartIndex(score, 0)), page = 0, system = 0, measure = -1;
  {
    ScopedCurrentScore current(m_document.Header());
    if (kind == CGoToDlg::kPart) {
      // A part out of range goes to the nearest end: 9 in a score of four parts gives index 3. A
      // page number is bounded below only, and GoToPosition decides about the rest.
      part = std::clamp(number - 1, 0, std::max(0, GetPartCount(score) - 1));
    } else if (kind == CGoToDlg::kPage) {
      page = std::max(0, number - 1);
    } else {
      CScoreLocation location(editor, 3);
      RowPositionGuard keep(score, 3);
      // A measure that is not found leads to the end of the part instead of failing.
      if (location.FindMeasure(editor->FromDisplayIndex(number), part, 0, 0) < 0)
        location.SetPageLast(part);
      page = location.m_nPage;
      system = location.m_nSystem;
      measure = location.m_nMeasure;
    }
    if (!GoToPosition(score, 0, part, page, system, 0, 0, false))
      return false;
  }
  // The page layout turns to the page.
  if (ShowCursorPage())
    Relayout();
  // Asked for after the layout, so that the cell belongs to the pages now shown.
  const PageCell* cell = CellOf(part, page);
  if (!cell)
    return false;
  // A measure's barline on staff 0 comes to the window's top-left, a staff
  // height in from both edges; without it the page's top-left.
  int left = 0, top = 0;
  if (kind == CGoToDlg::kMeasure && measure > 0) {
    ScopedCurrentScore current(m_document.Header());
    RowPositionGuard keep(score, 3);
    if (GoToPosition(score, 3, part, page, system, 0, 0, false)) {
      const StaffRecords records = StaffRecords::OfRow(score, 3);
      const Rect16 staff = records.StaffRect();
      for (int off = records ? records.Next(0) : -1; off >= 0; off = records.Next(off)) {
        const uint8_t* r = records.At(off);
        // Byte 4 must be at least 22 before the number in bytes 20 and 21 is read. The number's
        // sign is ignored in the comparison.
        if (std::memcmp(r, "barl", 4) != 0 || r[4] < 22 || std::abs(kv::LoadI16LE(r, 20)) != measure)
          continue;
        const Rect16 box = Rect16::Load(r + 8);
        const int height = staff.bottom - staff.top;
        // The barline's box is relative to the staff, so the staff's corner is added. With the
        // staff at 500 to 580 and a box top of 0, top becomes 420; near the page's edge it stops
        // at 0.
        left = std::max(0, staff.left + box.left - height);
        top = std::max(0, staff.top + box.top - height);
        break;
      }
    }
  }
  ScrollToDocPoint(cell->page.left() + m_zoom.Scale(left), cell->page.top() + m_zoom.Scale(top));
  viewport()->update();
  return true;
}

// Scrolls to the page's left edge and the cursor's system without moving the cursor. With no
// system under the cursor nothing is scrolled, though the page may have been laid out again.
void CEMFView::ScrollToCursorSystem()
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!editor || !score)
    return;
  if (ShowCursorPage())
    Relayout();
  int y = 0;
  PageRef ref;
  {
    ScopedCurrentScore current(m_document.Header());
    ref = {GetPartIndex(score, 0), GetPageIndex(score, 0)};
    RECT system{}, staff{};
    if (GetSystemIndex(score, 0) < 0 || !editor->GetSystemRect(0, &system))
      return;
    // The system's top one staff height below the window's top.
    y = system.top;
    // Adds a negative height: a system top of 300 and a staff from 320 to 400 give 220. Without a
    // staff the system's own top is used.
    if (GetStaffIndex(score, 0) >= 0 && editor->GetStaffRect(0, &staff))
      y += staff.top - staff.bottom;
    y = std::max(y, 0);
  }
  const PageCell* cell = CellOf(ref.part, ref.page);
  if (!cell || cell->height == 0)
    return;
  ScrollToDocPoint(cell->page.left(), cell->page.top() + m_zoom.Scale(y));
  viewport()->update();
}
