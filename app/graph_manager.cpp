#include "app/graph_manager.h"

#include "app/score_doc.h"
#include "app/score_view.h"
#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "score_midi/score_to_midi.h"
#include "midi_ui/tempo/tempo_buffer.h"
#include "score/score_header.h"

CGrCtManager::CGrCtManager(CScoreSession& owner) : m_owner(&owner) {}

CGrCtManager::~CGrCtManager()
{
  ResetPanes();
}

void CGrCtManager::SetHostView(CEMFView* host, CEMFDoc* document)
{
  m_host = host;
  m_document = document;
}

void CGrCtManager::SetLookColours(int index, uint32_t plotBackground, uint32_t curve)
{
  const int side = index ? 1 : 0;
  m_plot[side] = plotBackground;
  m_curve[side] = curve;
}

void CGrCtManager::SetPaneMode(int mode, int type)
{
  if (mode == m_mode && type == m_type)
    return;
  ResetPanes();
  m_mode = mode;
  m_type = type;
}

void CGrCtManager::SetMode(bool highlight)
{
  if (highlight == m_highlight)
    return;
  m_highlight = highlight;
  for (const auto& [id, pane] : m_panes)
    if (pane)
      pane->SetHighlight(highlight);
}

CGrCtStaveGraph* CGrCtManager::ShowGraph(uint32_t id, const QRect& rect, int width)
{
  if (!m_host || !m_document)
    return nullptr;
  bool wasActive = false;
  auto found = m_panes.find(id);
  if (found != m_panes.end() && found->second && found->second->size() != rect.size()) {
    // A pane of another size is built again rather than resized.
    CGrCtStaveGraph* old = found->second;
    if (old->IsModified() && m_owner)
      UpdateGraph(*old, false, *m_owner, true);
    wasActive = CGrCtGraph::ActiveGraph() == old;
    delete old;
    m_panes.erase(found);
    found = m_panes.end();
  }
  if (found == m_panes.end() || !found->second) {
    CGrCtStaveGraph* pane = nullptr;
    QWidget* parent = m_host->viewport();
    if (m_type == kVelocity) {
      auto* graph = new CGrCtVelocityGraph(m_host, m_document, id, parent);
      graph->SetDrawFlags(true, m_highlight, false, true);
      graph->SetCurveRange(0, width, 0, 127);
      graph->SetValueGrid(1, 100.0, 127.0);
      graph->SetXGrid(1, 100.0, 0.0);
      pane = graph;
    } else if (m_type == kTempo) {
      auto* graph = new CGrCtTempoGraph(m_host, m_document, id, parent);
      graph->SetDrawFlags(false, m_highlight, true, true);
      graph->SetCurveRange(0, width, 20, 300);
      graph->SetValueGrid(1, 100.0, 300.0);
      graph->SetXGrid(1, 100.0, 0.0);
      pane = graph;
    } else {
      return nullptr;
    }
    pane->SetManager(this);
    for (int look = 0; look < 2; ++look)
      pane->SetColours(look, {m_background, m_curve[look], m_grid, 0, m_background, 0, m_plot[look]});
    pane->setGeometry(rect);
    pane->setWindowTitle(QString::number(id, 16).toUpper());
    if (m_type == kVelocity) {
      for (const auto& [otherId, other] : m_panes)
        if (other && (otherId & 0x1FFFFFFF) == (id & 0x1FFFFFFF))
          pane->Link(other);
    }
    m_panes[id] = pane;
    RefreshGraph(*pane);
    if (m_type == kVelocity && !pane->Linked().empty())
      pane->CopyFromLinked();
    if (wasActive)
      pane->Activate(false);
    found = m_panes.find(id);
  }
  CGrCtStaveGraph* pane = found->second;
  if (pane->pos() != rect.topLeft())
    pane->move(rect.topLeft());
  pane->SetVisibleFlag(true);
  if (pane->isHidden())
    pane->show();
  m_placed[id] = true;
  return pane;
}

void CGrCtManager::HideUnplaced()
{
  for (const auto& [id, pane] : m_panes) {
    if (pane && !m_placed.count(id)) {
      pane->hide();
      pane->SetVisibleFlag(false);
    }
  }
  m_placed.clear();
}

void CGrCtManager::HideAll()
{
  for (const auto& [id, pane] : m_panes) {
    if (pane) {
      pane->hide();
      pane->SetVisibleFlag(false);
    }
  }
}

bool CGrCtManager::UpdateGraph(CGrCtStaveGraph& pane, bool midi, CScoreSession& context, bool clear)
{
  if (!pane.IsModified())
    return false;
  ScopedCurrentScore current(context.m_pEngine);
  const uint32_t address = pane.Address() & kVariantMask;
  if (context.GotoPackedAddress(CGrCtStaveGraph::kGraphRow, address) & kAddressMismatch)
    return false;
  if (pane.IsTempo())
    static_cast<CGrCtTempoGraph&>(pane).WriteToTempoList(context);
  else
    static_cast<CGrCtVelocityGraph&>(pane).WriteToStaff(context);
  (void)midi;  // the mirror is converted once after all panes (UpdateAll)
  m_written = true;
  if (clear)
    pane.ClearModified();
  return true;
}

bool CGrCtManager::UpdateAll(bool midi, CScoreSession* context, bool clear)
{
  CScoreSession* target = context ? context : m_owner;
  if (!target)
    return false;
  {
    CScorePosGuard guard(target, CGrCtStaveGraph::kGraphRow, false);
    for (const auto& [id, pane] : m_panes)
      if (pane)
        UpdateGraph(*pane, midi, *target, clear);
    // The whole score goes into the mirror again: a staff's own sync keeps
    // the velocities the mirror had.
    if (midi && m_written) {
      ScopedCurrentScore current(target->m_pEngine);
      ConvertScoreToMidiQuiet(target->m_pScore, CGrCtStaveGraph::kGraphRow);
    }
  }
  const bool written = m_written;
  m_written = false;
  return written;
}

void CGrCtManager::RefreshGraph(CGrCtStaveGraph& pane)
{
  if (pane.IsTempo()) {
    static_cast<CGrCtTempoGraph&>(pane).LoadFromTempoList();
  } else if (m_owner) {
    static_cast<CGrCtVelocityGraph&>(pane).LoadFromStaff(*m_owner);
  }
  pane.Redraw();
}

void CGrCtManager::ReloadAllPanes()
{
  for (const auto& [id, pane] : m_panes)
    if (pane)
      RefreshGraph(*pane);
}

bool CGrCtManager::ResetPanes()
{
  if (m_resetting)
    return false;
  m_resetting = true;
  m_written = false;
  auto panes = std::move(m_panes);
  m_panes.clear();
  for (auto& [id, pane] : panes) {
    if (!pane)
      continue;
    if (pane->IsModified() && m_owner)
      UpdateGraph(*pane, false, *m_owner, true);
    delete pane.data();
  }
  m_placed.clear();
  if (m_owner)
    if (auto* list = dynamic_cast<CGrCtTempoBuffer*>(m_owner->m_pTempoBuffer.get()))
      list->ReleaseStave();
  m_resetting = false;
  const bool written = m_written;
  m_written = false;
  return written;
}

CGrCtStaveGraph* CGrCtManager::Pane(uint32_t id) const
{
  const auto found = m_panes.find(id);
  return found == m_panes.end() ? nullptr : found->second.data();
}

GraphPane* CGrCtManager::FindPane(uint32_t rowPackedAddress)
{
  return reinterpret_cast<GraphPane*>(Pane(rowPackedAddress));
}
