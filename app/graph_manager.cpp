/*
 * Keeps the velocity or tempo graph panes drawn over a score's staves, keyed by packed address,
 * and carries their edits back into the score. ShowGraph builds, places and flags a pane, and
 * Layout then shows or hides it against the host's area, so a host must be set first. Edits go in
 * two stages: UpdateGraph writes a pane into the score, then UpdateAll or SyncModifiedPanes
 * converts the whole score into the MIDI mirror. m_written and m_unsynced record what was written
 * and what the mirror still lacks. DrawThumbnail uses the same graph classes without a parent to
 * make cached pictures.
 */
#include "app/graph_manager.h"

#include <QPainter>
#include <algorithm>
#include <memory>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "score_midi/score_to_midi.h"
#include "midi_ui/tempo/tempo_buffer.h"
#include "score/score_header.h"

CGrCtManager::CGrCtManager(CScoreSession& owner) : m_owner(&owner) {}

// ResetPanes writes unsaved edits into the owner session, so that session must still be alive
// here.
CGrCtManager::~CGrCtManager()
{
  ResetPanes();
}

void CGrCtManager::SetHostView(CEMFView* host, CEMFDoc* document)
{
  m_host = host;
  m_document = document;
  // Without a host the rectangle is empty and intersects no pane, so none gets flagged visible.
  m_hostRect = host ? QRect(QPoint(0, 0), host->viewport()->size()) : QRect();
}

void CGrCtManager::SetHost(void* host, void* document)
{
  // A void pointer carries no type, so callers must pass exactly a CEMFView and a CEMFDoc pointer,
  // not a pointer to one of their bases.
  SetHostView(static_cast<CEMFView*>(host), static_cast<CEMFDoc*>(document));
}

void CGrCtManager::SetLookColours(int index, uint32_t plotBackground, uint32_t curve)
{
  // Any nonzero index means the second look. The colours are read when ShowGraph builds a pane.
  const int side = index ? 1 : 0;
  m_plot[side] = plotBackground;
  m_curve[side] = curve;
}

void CGrCtManager::SetThumbnailColours(uint32_t plotBackground, uint32_t curve)
{
  // Cached pictures have their colours drawn in, so a real change drops them all, while a repeated
  // call with the same colours keeps the cache.
  if (plotBackground == m_thumbnailPlot && curve == m_thumbnailCurve)
    return;
  m_thumbnailPlot = plotBackground;
  m_thumbnailCurve = curve;
  m_thumbnails.clear();
}

void CGrCtManager::SetPaneMode(int mode, int type)
{
  if (mode == m_mode && type == m_type)
    return;
  // The old panes are written back and deleted before the type changes, because MakeGraph picks
  // the graph class from m_type.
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

// Returns null for a type other than velocity or tempo. With a null parent the caller owns the
// graph.
CGrCtStaveGraph* CGrCtManager::MakeGraph(uint32_t id, int curveWidth, QWidget* parent, const QRect& rect)
{
  CGrCtStaveGraph* graph = nullptr;
  if (m_type == kVelocity)
    graph = new CGrCtVelocityGraph(m_host, m_document, id, parent);
  else if (m_type == kTempo)
    graph = new CGrCtTempoGraph(m_host, m_document, id, parent);
  else
    return nullptr;
  // Sized first: the value scale is fitted to the plot's height.
  graph->setGeometry(rect);
  // Velocity curves run from 0 to 127, the range of a MIDI data byte; tempo curves run from 20 to
  // 300.
  if (m_type == kVelocity) {
    graph->SetDrawFlags(true, m_highlight, false, true);
    graph->SetCurveRange(0, curveWidth, 0, 127);
    graph->SetValueGrid(1, 100.0, 127.0);
  } else {
    graph->SetDrawFlags(false, m_highlight, true, true);
    graph->SetCurveRange(0, curveWidth, 20, 300);
    graph->SetValueGrid(1, 100.0, 300.0);
  }
  graph->SetXGrid(1, 100.0, 0.0);
  graph->SetManager(this);
  return graph;
}

// Returns the pane for this id, building it when there is none, when its widget was deleted
// elsewhere, or when its size no longer fits. A new pane stays hidden until Layout shows it.
// Returns null without a host or document.
CGrCtStaveGraph* CGrCtManager::ShowGraph(uint32_t id, const QRect& pageRect, int curveWidth, bool showStaff,
                                         int paintParameter)
{
  if (!m_host || !m_document)
    return nullptr;
  const QRect rect = pageRect.translated(m_offset);
  bool wasActive = false;
  auto found = m_panes.find(id);
  if (found != m_panes.end() && found->second && found->second->size() != rect.size()) {
    // A pane of another size is built again rather than resized.
    CGrCtStaveGraph* old = found->second;
    // The edits must reach the score before the delete, because the replacement pane loads its
    // curve from there. With no MIDI update asked for, UpdateGraph leaves m_unsynced set for a
    // later sync.
    if (old->IsModified() && m_owner)
      UpdateGraph(*old, false, *m_owner, true);
    // Has to be read while the old pane still exists; the new pane is activated from it further
    // down.
    wasActive = CGrCtGraph::ActiveGraph() == old;
    delete old;
    m_panes.erase(found);
    found = m_panes.end();
  }
  if (found == m_panes.end() || !found->second) {
    CGrCtStaveGraph* pane = MakeGraph(id, curveWidth, m_host->viewport(), rect);
    if (!pane)
      return nullptr;
    pane->hide();
    for (int look = 0; look < 2; ++look)
      pane->SetColours(look, {m_background, m_curve[look], m_grid, 0, m_background, 0, m_plot[look]});
    pane->setWindowTitle(QString::number(id, 16).toUpper());
    if (m_type == kVelocity) {
      // The mask drops the top three bits, so 0x40000012 and 0x00000012 both give 0x12 and are
      // linked. The new pane joins m_panes only after this loop, so it can't link to itself.
      for (const auto& [otherId, other] : m_panes)
        if (other && (otherId & 0x1FFFFFFF) == (id & 0x1FFFFFFF))
          pane->Link(other);
    }
    m_panes[id] = pane;
    RefreshGraph(*pane);
    // Comes after the load from the score, which would otherwise replace the values copied from
    // the linked panes.
    if (m_type == kVelocity && !pane->Linked().empty())
      pane->CopyFromLinked();
    if (wasActive)
      pane->Activate(false);
    found = m_panes.find(id);
  }
  CGrCtStaveGraph* pane = found->second;
  if (pane->pos() != rect.topLeft())
    pane->move(rect.topLeft());
  pane->SetStaffPainting(showStaff, paintParameter);
  // The flag is only ever set here; HideAll clears it.
  if (rect.intersects(m_hostRect))
    pane->SetVisibleFlag(true);
  return pane;
}

void CGrCtManager::Layout(int dx, int dy)
{
  if (!m_host)
    return;
  for (const auto& [id, pane] : m_panes) {
    if (!pane)
      continue;
    // Scrolling by dy moves the content the other way: a pane at y 300 with dy 40 goes to y 260.
    const QRect rect = pane->geometry().translated(-dx, -dy);
    if (pane->GetVisibleFlag() && rect.intersects(m_hostRect)) {
      if (dx || dy)
        pane->move(rect.topLeft());
      if (pane->isHidden()) {
        pane->show();
        pane->Redraw();
      }
    } else if (!pane->isHidden()) {
      // A pane outside the area is hidden where it stands; ShowGraph puts it in its place again.
      pane->hide();
    }
  }
}

void CGrCtManager::LayoutIn(int cx, int cy)
{
  if (m_host)
    m_hostRect = QRect(0, 0, cx, cy);
  // A zero scroll moves nothing and only rechecks which panes fall inside the new area.
  Layout(0, 0);
}

void CGrCtManager::HideAll()
{
  for (const auto& [id, pane] : m_panes) {
    if (pane) {
      pane->hide();
      // Without the flag, Layout keeps the pane hidden until ShowGraph sets it again.
      pane->SetVisibleFlag(false);
    }
  }
}

void CGrCtManager::DrawThumbnail(const GraphPanePlace& place, kv::Painter& dc)
{
  if (!m_document || place.rect.IsEmpty())
    return;
  auto found = m_thumbnails.find(place.address);
  if (found == m_thumbnails.end()) {
    // A quarter of the staff's size in page units, whatever the zoom: the
    // picture is kept and stretched into the pane at every zoom.
    const int width = std::max(place.curveWidth / 4, 16);
    // The height follows the shape of the target: a curve width of 800 in a 400 by 100 rectangle
    // gives a picture of 200 by 50. The minimums of 16 and 4 keep very small staves from giving an
    // empty image.
    const int height = std::max(width * place.rect.Height() / std::max(place.rect.Width(), 1), 4);
    std::unique_ptr<CGrCtStaveGraph> graph(
        MakeGraph(place.address, place.curveWidth, nullptr, QRect(0, 0, width, height)));
    if (!graph)
      return;
    // Both looks get the same colours, so the kept picture does not depend on the highlight state.
    for (int look = 0; look < 2; ++look)
      graph->SetColours(look, {m_thumbnailPlot, m_thumbnailCurve, 0, 0, 0, 0, m_thumbnailPlot});
    RefreshGraph(*graph);
    QImage picture(width, height, QImage::Format_RGB32);
    // When the image can't be allocated nothing is cached, so the next call tries again.
    if (picture.isNull())
      return;
    {
      // The inner block ends the painter before the image is moved into the cache, since an image
      // must not change hands while it is being painted on.
      QPainter painter(&picture);
      graph->PaintTo(painter);
    }
    found = m_thumbnails.emplace(place.address, std::move(picture)).first;
  }
  const QImage& picture = found->second;
  kv::ImageView view;
  // The view borrows the cached picture's pixels, so the cache entry must stay in place until
  // DrawImage returns.
  view.bits = picture.constBits();
  view.width = picture.width();
  view.height = picture.height();
  view.stride = int32_t(picture.bytesPerLine());
  view.format = kv::ImageView::Format::Rgb32;
  dc.DrawImage(place.rect, view, {0, 0, picture.width(), picture.height()}, kv::RasterOp::Copy, true);
}

// Writes one modified pane into the score and returns whether it did. An unmodified pane, or one
// whose address the session can't reach, returns false and changes no flags. With clear false the
// pane stays marked as modified.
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
  // The mirror is converted once after all panes (UpdateAll), or by the
  // next SyncModifiedPanes when no MIDI update was asked for.
  if (!midi)
    m_unsynced = true;
  m_written = true;
  if (clear)
    pane.ClearModified();
  return true;
}

// Writes all modified panes, then converts the score once rather than per pane. m_written may
// already be set by an earlier UpdateGraph, so such edits are converted and reported as well.
bool CGrCtManager::UpdateAll(bool midi, CScoreSession* context, bool clear)
{
  CScoreSession* target = context ? context : m_owner;
  if (!target)
    return false;
  {
    // UpdateGraph moves the session's position to each staff; the guard covers the loop and the
    // conversion and ends with this block.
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

// Replaces the pane's curve with what the score holds, so edits worth keeping have to be written
// first.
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
  // Velocity pictures follow the score at once; tempo pictures wait for
  // the update command (the score's tempo list is rebuilt from markings).
  if (m_type == kVelocity)
    m_thumbnails.clear();
  for (const auto& [id, pane] : m_panes)
    if (pane)
      RefreshGraph(*pane);
}

void CGrCtManager::SyncModifiedPanes(CScoreSession* context)
{
  CScoreSession* target = context ? context : m_owner;
  // A pane written into the score may have been reloaded since (the views'
  // update), clearing its modified flag: its edit still awaits the mirror.
  bool modified = m_unsynced;
  m_unsynced = false;
  for (const auto& [id, pane] : m_panes) {
    if (pane && pane->IsModified()) {
      pane->ClearModified();
      modified = true;
    }
  }
  // The whole score goes into the mirror: a staff's own conversion keeps
  // the velocities and the tempo the mirror had.
  if (modified && target && target->m_pScore) {
    ScopedCurrentScore current(target->m_pEngine);
    CScorePosGuard guard(target, CGrCtStaveGraph::kGraphRow, false);
    ConvertScoreToMidiQuiet(target->m_pScore, CGrCtStaveGraph::kGraphRow);
  }
}

// The same staff can have four ids that differ in bits 30 and 31: for 0x15 they are 0x15,
// 0x40000015, 0x80000015 and 0xC0000015. Each one loses its thumbnail, and those with a pane are
// reloaded.
void CGrCtManager::ReloadStaffPanes(uint32_t address)
{
  for (uint32_t variant = 0; variant < 4; ++variant) {
    const uint32_t id = (address & kVariantMask) | variant << 30;
    m_thumbnails.erase(id);
    if (CGrCtStaveGraph* pane = Pane(id))
      RefreshGraph(*pane);
  }
}

bool CGrCtManager::ResetPanes()
{
  // Stops a nested call, made while panes are being written or deleted, from starting a second
  // teardown.
  if (m_resetting)
    return false;
  m_resetting = true;
  m_written = false;
  m_thumbnails.clear();
  // The panes are moved to a local map first, so code that looks in m_panes during the teardown
  // finds it empty. A moved-from map has no guaranteed content, hence the clear.
  auto panes = std::move(m_panes);
  m_panes.clear();
  for (auto& [id, pane] : panes) {
    if (!pane)
      continue;
    if (pane->IsModified() && m_owner)
      UpdateGraph(*pane, false, *m_owner, true);
    delete pane.data();
  }
  // The tempo buffer releases its stave only after the loop, since tempo panes may still write
  // into the tempo list there.
  if (m_owner)
    if (auto* list = dynamic_cast<CGrCtTempoBuffer*>(m_owner->m_pTempoBuffer.get()))
      list->ReleaseStave();
  m_resetting = false;
  // m_written was cleared at the start, so the result covers only edits written by this call.
  // m_unsynced stays set for the next SyncModifiedPanes.
  const bool written = m_written;
  m_written = false;
  return written;
}

CGrCtStaveGraph* CGrCtManager::Pane(uint32_t id) const
{
  const auto found = m_panes.find(id);
  // Null both for an unknown id and for a pane whose widget has already been deleted.
  return found == m_panes.end() ? nullptr : found->second.data();
}

GraphPane* CGrCtManager::FindPane(uint32_t rowPackedAddress)
{
  // A lookup with a side effect: all variants of the staff are reloaded first, so the returned
  // pane shows the current score. The result is an opaque handle that must be cast back to
  // CGrCtStaveGraph before use.
  ReloadStaffPanes(rowPackedAddress);
  return reinterpret_cast<GraphPane*>(Pane(rowPackedAddress));
}
