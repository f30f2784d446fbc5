/*
 * Moves velocity and tempo curves between the score and the graph panes laid over it. A graph
 * holds its staff's packed address, not a pointer, and seeks cursor row kGraphRow to it when
 * loading. Velocities load straight from the staff's note stream, tempo from the session's tempo
 * list. Edited curves go back through the manager given to SetManager, whose UpdateAll runs on the
 * live editor for velocities and on a scratch session for tempo. Without a manager or a modified
 * curve, nothing is written to the score.
 */
#include "app/stave_graphs.h"

#include <QApplication>
#include <QMdiArea>
#include <cmath>
#include <map>
#include <string>

#include "app/graph_manager.h"
#include "app/main_frame.h"
#include "app/score_doc.h"
#include "app/score_paint_settings.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "midi_ui/tempo/tempo_buffer.h"
#include "midi_ui/tempo/velocity_curve.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"
#include "platform/qt/qt_painter.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score_midi/score_to_midi.h"

namespace {

/// Clipboard format numbers handed out by name, the same number for a name
/// on every call.
int RegisterClipboardFormat(const std::string& name)
{
  static std::map<std::string, int> formats;
  const auto found = formats.find(name);
  if (found != formats.end())
    return found->second;
  // Names are never removed, so the map's size gives an unused number: the first name gets 0xC000,
  // the second 0xC001. The numbers follow the order of first use, so they hold for this run only.
  const int number = 0xC000 + int(formats.size());
  formats.emplace(name, number);
  return number;
}

/// The staff block under the graph row after seeking address; null when
/// the address cannot be reached.
uint8_t* SeekStaff(CScoreSession& context, uint32_t address)
{
  // The graph row stays where the seek left it; a caller that must keep that row's place needs a
  // position guard around the call.
  if (!context.m_pScore ||
      (context.GotoPackedAddress(CGrCtStaveGraph::kGraphRow, address & CGrCtManager::kVariantMask) &
       kAddressMismatch))
    return nullptr;
  return CursorBlock(context.m_pScore, CGrCtStaveGraph::kGraphRow, kLevelStaff);
}

std::span<uint8_t> WritableStream(uint8_t* head)
{
  const StaffHeadView view(head);
  // The used length comes from the staff head, so it is held within the block: with room for 40
  // bytes and 55 claimed as used, the span covers 40. A block smaller than its head gives an empty
  // span.
  const int room = std::max(view.Size() - ConstStaffHeadView::kHeadSize, 0);
  return {view.Stream(), size_t(std::clamp<int>(view.Used(), 0, room))};
}

}  // namespace

CGrCtViewGraph::CGrCtViewGraph(CEMFView* view, CEMFDoc* document, QWidget* parent)
    : CGrCtGraph(parent), m_pView(view), m_pDoc(document)
{
}

bool CGrCtViewGraph::OnPosition(bool withinWidth, double x, bool withinHeight, int value)
{
  if (!CGrCtGraph::OnPosition(withinWidth, x, withinHeight, value) || !m_pView)
    return false;
  kv::AppBase* app = kv::AppBase::Instance();
  kv::MdiFrame* frame = app ? app->MainFrame() : nullptr;
  // Outside the plot in either direction the pane is emptied; inside, x 12.6 with value 80 shows
  // as "13, 80".
  if (frame)
    frame->SetPaneText(CMainFrame::kPositionPane, withinWidth && withinHeight
                                                      ? QString("%1, %2").arg(std::lround(x)).arg(value)
                                                      : QString());
  return true;
}

CGrCtStaveGraph::CGrCtStaveGraph(CEMFView* view, CEMFDoc* document, uint32_t address, QWidget* parent)
    : CGrCtViewGraph(view, document, parent), m_address(address)
{
}

void CGrCtStaveGraph::SetStaffPainting(bool on, int parameter)
{
  if (on == m_paintStaff && parameter == m_paintParameter)
    return;
  m_paintStaff = on;
  m_paintParameter = parameter;
  update();
}

void CGrCtStaveGraph::DrawBackground(QPainter& painter)
{
  CScoreEditor* editor = m_pDoc ? m_pDoc->Editor() : nullptr;
  // A zoom of zero or less counts as no staff painting and falls back to the plain background.
  if (!m_paintStaff || !editor || m_paintParameter <= 0) {
    CGrCtGraph::DrawBackground(painter);
    return;
  }
  painter.fillRect(rect(), Colour(kWindowBackground));
  const QRect plot = PlotRect();
  kv::QtPainter dc(painter);
  editor->PaintStaffInGraphPane(dc, {plot.left(), plot.top(), width(), height()}, m_address,
                                CRatio(m_paintParameter, 100),
                                app::ScorePaintSettings(ToolPalette().ModeWord()));
}

void CGrCtStaveGraph::Activate(bool repaint)
{
  CGrCtGraph::Activate(repaint);
  // Cursor row 0 follows the activated graph, not only the graph row used for loading.
  if (CScoreEditor* editor = m_pDoc ? m_pDoc->Editor() : nullptr) {
    ScopedCurrentScore current(m_pDoc->Header());
    editor->GotoPackedAddress(0, m_address & CGrCtManager::kVariantMask);
  }
}

int CGrCtVelocityGraph::GetClipboardFormat()
{
  return RegisterClipboardFormat("GCEV");
}

bool CGrCtVelocityGraph::LoadFromStaff(CScoreSession& context)
{
  ScopedCurrentScore current(context.m_pEngine);
  // Declared after the current-score scope, so the guard ends first, while this score is still
  // current.
  CScorePosGuard guard(&context, kGraphRow, false);
  uint8_t* head = SeekStaff(context, m_address);
  if (!head)
    return false;
  velocity_curve::LoadFromStream(WritableStream(head), ConstStaffHeadView(head).Rect().right, Curve());
  update();
  return true;
}

int CGrCtVelocityGraph::WriteToStaff(CScoreSession& context)
{
  // Does no seek of its own: the caller must already have this score current and the graph row on
  // the staff to be written.
  uint8_t* head = CursorBlock(context.m_pScore, kGraphRow, kLevelStaff);
  if (!head)
    return 0;
  return velocity_curve::WriteToStream(WritableStream(head), ConstStaffHeadView(head).Rect().right, Curve());
}

void CGrCtVelocityGraph::ApplyEdits()
{
  CGrCtGraph::ApplyEdits();
  CScoreEditor* editor = m_pDoc ? m_pDoc->Editor() : nullptr;
  if (!editor || !m_manager || !IsModified())
    return;
  {
    ScopedCurrentScore current(m_pDoc->Header());
    // Row 0 must reach the staff before the undo step opens. On a mismatch the method leaves with
    // no step begun and the curve still marked as modified.
    if (editor->GotoPackedAddress(0, m_address & CGrCtManager::kVariantMask) & kAddressMismatch)
      return;
    editor->BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
    m_manager->UpdateAll(true, editor, true);
    editor->EndUndoStep(1);
  }
  m_pDoc->SetModifiedFlag();
  ClearModified();
  m_pDoc->UpdateAllViews(nullptr, 0);
}

int CGrCtTempoGraph::GetClipboardFormat()
{
  return RegisterClipboardFormat("GCET");
}

bool CGrCtTempoGraph::BindStaff(CScoreSession& context)
{
  // A missing tempo buffer, or one of another type, makes the cast null and ends in false before
  // any cursor moves.
  auto* list = dynamic_cast<CGrCtTempoBuffer*>(context.m_pTempoBuffer.get());
  uint8_t* head = list ? SeekStaff(context, m_address) : nullptr;
  if (!head)
    return false;
  list->SetStaveOnCursor(head, kGraphRow, m_address & CGrCtManager::kVariantMask);
  return true;
}

bool CGrCtTempoGraph::LoadFromTempoList()
{
  CScoreEditor* editor = m_pDoc ? m_pDoc->Editor() : nullptr;
  if (!editor)
    return false;
  ScopedCurrentScore current(m_pDoc->Header());
  CScorePosGuard guard(editor, kGraphRow, false);
  if (!BindStaff(*editor))
    return false;
  // The static cast relies on BindStaff having just checked the buffer's type.
  static_cast<CGrCtTempoBuffer*>(editor->m_pTempoBuffer.get())->CopyCurveTo(Curve());
  ClearModified();
  update();
  return true;
}

bool CGrCtTempoGraph::WriteToTempoList(CScoreSession& context)
{
  // Works on the list of the context passed in, which may be a scratch session's, and leaves that
  // context's graph row on the staff.
  if (!BindStaff(context))
    return false;
  static_cast<CGrCtTempoBuffer*>(context.m_pTempoBuffer.get())->ApplyCurve(Curve());
  return true;
}

void CGrCtTempoGraph::ApplyEdits()
{
  CScoreEditor* editor = m_pDoc ? m_pDoc->Editor() : nullptr;
  if (!editor || !m_manager || !IsModified())
    return;
  // Override cursors stack, so each exit from here on must reach the restore below; an early
  // return would leave the wait cursor showing.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    // The edit runs on a scratch copy of the score, which becomes the
    // current score as one undo step.
    CScoreSession scratch(m_pDoc->Header(), nullptr);
    if (m_pDoc->BeginEdit(&scratch)) {
      if (auto* list = dynamic_cast<CGrCtTempoBuffer*>(scratch.m_pTempoBuffer.get()))
        list->AttachScore(&scratch, 1);
      m_manager->UpdateAll(false, &scratch, false);
      m_pDoc->CommitEdit(&scratch, 1, nullptr);
    }
  }
  {
    ScopedCurrentScore current(m_pDoc->Header());
    // The commit has changed the current score, so the editor's own list is attached anew before
    // the panes are refreshed from it.
    if (auto* list = dynamic_cast<CGrCtTempoBuffer*>(editor->m_pTempoBuffer.get()))
      list->AttachScore(editor, 1);
    // The mirror takes the edit, then every pane shows the score's tempo.
    editor->RefreshGraphPanes();
    editor->ApplyToGraphPanes(0);
  }
  m_pDoc->SetModifiedFlag();
  // Runs last, and only when there was an edit to apply; the velocity graph calls it first, on
  // every path.
  CGrCtGraph::ApplyEdits();
  QApplication::restoreOverrideCursor();
  m_pDoc->UpdateAllViews(nullptr, 0);
}
