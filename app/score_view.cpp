#include "app/score_view.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <algorithm>

#include "app/associate_images_dlg.h"
#include "app/graph_manager.h"
#include "app/main_frame.h"
#include "app/play_range_dlg.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_image_pane.h"
#include "app/score_paint_settings.h"
#include "app/settings_blocks.h"
#include "app/zoom_wnd.h"
#include "editor/pos_guard.h"
#include "editor/rect_selection.h"
#include "midi/midi_doc.h"
#include "midi/score_mirror_link.h"
#include "midi/timer_binding.h"
#include "midi_ui/console/playback_console.h"
#include "notation/chord_drawing.h"
#include "notation/glyph_painter.h"
#include "notation/staff_draw_context.h"
#include "platform/core/resources.h"
#include "platform/midi/midi_devices.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"
#include "platform/qt/qt_painter.h"
#include "platform/qt/row_splitter.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/score_location.h"
#include "score/staff_head_view.h"
#include "score_midi/score_midi_link.h"

int32_t g_nPlaybackPaneState = 0;

namespace {

const QColor kWorkspace(0x80, 0x80, 0x80);
constexpr int kScorePaneBackgroundEntry = 1;
const QColor kShadow(0x40, 0x40, 0x40);
constexpr int kQuarterNoteTool = 16403;

constexpr uint32_t kPlayText = 24614;
constexpr uint32_t kPauseText = 24615;
constexpr uint32_t kAddressMask = 0x1FFFFFFF;  // bits 29..31: a lyric's line

/// The object stream of the staff a cursor row is on; empty off a staff.
std::span<const uint8_t> StaffStream(ScoreBuffer* score, int row)
{
  const uint8_t* head = CursorBlock(score, row, kLevelStaff);
  if (!head)
    return {};
  const ConstStaffHeadView view(head);
  const int room = std::max(view.Size() - ConstStaffHeadView::kHeadSize, 0);
  return {view.Stream(), size_t(std::clamp<int>(view.Used(), 0, room))};
}

/// The "stem" record of the group a note record follows; -1 when the offset
/// is no note record of a group.
int StemOfNote(std::span<const uint8_t> stream, int noteOffset)
{
  int stem = -1;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length == 0)
      return -1;
    const uint32_t tag = chord::TagAt(stream, at);
    if (int(at) == noteOffset)
      return tag == chord::kNoteTag ? stem : -1;
    if (tag == chord::kStemTag)
      stem = int(at);
    else if (chord::IsChordTag(tag))
      stem = -1;
    at += size_t(length);
  }
  return -1;
}

/// Highlights are drawn staff by staff: a stem that reaches into another
/// staff is drawn up to its own, and the chord's marks keep the colour of
/// the page drawn beneath.
class NoNeighbourHooks : public ChordDrawHooks {
 public:
  const CStaffDrawContext* NeighbourContext(int) override { return nullptr; }
  void DrawArticulations(kv::Painter&, int, int, const CStaffDrawContext&, int, int) override {}
};

}  // namespace

void ScrollAxis::SetSize(int64_t newExtent, int64_t newClient)
{
  extent = std::max<int64_t>(newExtent, 0);
  client = std::max<int64_t>(newClient, 0);
  const int64_t range = Range();
  unit = range <= kMaxPositions ? 1 : (range + kMaxPositions - 1) / kMaxPositions;
  origin = std::clamp<int64_t>(origin, 0, range);
}

int ScrollAxis::MaxPosition() const
{
  return int((Range() + unit - 1) / unit);
}

int ScrollAxis::Position() const
{
  // The last position stands for the largest origin, which need not be a
  // whole number of units.
  return origin >= Range() ? MaxPosition() : int(origin / unit);
}

void ScrollAxis::SetPosition(int64_t position)
{
  origin = std::clamp<int64_t>(position * unit, 0, Range());
}

int64_t ScrollAxis::ScrollBy(int64_t delta)
{
  const int64_t before = origin;
  origin = std::clamp<int64_t>(origin + delta, 0, Range());
  return origin - before;
}

CEMFView::CEMFView(CEMFDoc& document, QWidget* parent)
    : QAbstractScrollArea(parent), kv::View(this, document), m_document(document)
{
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  m_nZoomIndex = std::clamp(int(app::Settings().ImageViewSettings[1]), 0, kZoomCount - 1);
  m_zoom = CRatio(kZoomPercents[m_nZoomIndex], 100);
  RegisterCommands();
  CreateScrollBarButtons();
  Relayout();
  if (CZoomWnd* zoom = ZoomWndCreate())
    zoom->AddSourceView(this);
}

CEMFView::~CEMFView()
{
  // The mirror must not post to a view that is gone. A view deleted after
  // its document closed (the window's deferred deletion) has none to ask.
  CMidDoc* mirror = GetDocument() ? Mirror() : nullptr;
  if (mirror && mirror->m_hHighlightWnd == static_cast<QObject*>(this))
    mirror->m_hHighlightWnd = nullptr;
  // The zoom window drops this view's scan and shows the next view's; it
  // goes with the last score window.
  if (CZoomWnd* zoom = ZoomWnd()) {
    const int left = zoom->RemoveSourceView(this);
    zoom->SetImageFile({}, 0);
    if (left == 0)
      zoom->hide();
    else
      zoom->Refresh(nullptr, 0, true);
  }
}

void CEMFView::RegisterCommands()
{
  // Without a mirror the score cannot play: the commands show disabled.
  // The mini console's jump, stop and play buttons work as the Playback
  // menu's Rewind, Stop and Play.
  const auto updatePlay = [this](kv::CommandUpdate& u) {
    CMidDoc* mirror = Mirror();
    u.Enable(mirror && mirror->Transport().CanPlay());
    const bool busy = mirror && (mirror->Transport().IsActivelyPlaying() || mirror->Transport().IsRecording());
    u.SetText(QString::fromUtf8(kv::LoadString(busy ? kPauseText : kPlayText)));
  };
  const auto updateStop = [this](kv::CommandUpdate& u) {
    CMidDoc* mirror = Mirror();
    u.Enable(mirror && (mirror->Transport().IsPlaying() || mirror->Transport().IsRecording()));
  };
  const auto updateRewind = [this](kv::CommandUpdate& u) { u.Enable(Mirror() != nullptr); };
  for (int id : {kPlayPauseCommand, kConsolePlayCommand})
    OnCommand(id, [this] { TogglePlayback(1); }, updatePlay);
  OnCommand(kSpaceCommand, [this] { TogglePlayback(1); },
            [this](kv::CommandUpdate& u) { u.Enable(Mirror() != nullptr); });
  for (int id : {kStopCommand, kConsoleStopCommand})
    OnCommand(id, [this] { OnStop(); }, updateStop);
  for (int id : {kRewindCommand, kConsoleJumpCommand})
    OnCommand(id, [this] { OnRewind(); }, updateRewind);
  OnCommand(kSetPlayRangeCommand, [this] { OnSetPlayRange(); },
            [this](kv::CommandUpdate& u) { u.Enable(Mirror() != nullptr); });

  OnCommand(kAssociateImagesCommand, [this] { OnAssociateImages(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_document.PageCount() > 0); });
  RegisterEditCommands();
  RegisterClipboardCommands();
  RegisterToolKeyCommands();
  RegisterMouseCommands();
  RegisterConsoleCommands();
  RegisterTextCommands();
  RegisterVoiceCommands();
  RegisterShapeCommands();
  RegisterGraphCommands();
  RegisterColourCommands();
  RegisterDisplayCommands();
  RegisterLayoutCommands();
  RegisterZoomWindowCommands();
  RegisterErrorCheckCommand();
  RegisterGoToCommand();
  OnCommand(kZoomInCommand, [this] { SetZoomIndex(m_nZoomIndex + 1); },
            [this](kv::CommandUpdate& u) { u.Enable(m_nZoomIndex + 1 < kZoomCount); });
  OnCommand(kZoomOutCommand, [this] { SetZoomIndex(m_nZoomIndex - 1); },
            [this](kv::CommandUpdate& u) { u.Enable(m_nZoomIndex > 0); });
  OnCommandRange(kFirstZoomCommand, kFirstZoomCommand + kZoomCount - 1,
                 [this](int id) { SetZoomIndex(id - kFirstZoomCommand); },
                 [this](kv::CommandUpdate& u) { u.SetCheck(m_nZoomIndex == u.id - kFirstZoomCommand); });
}

void CEMFView::OnAssociateImages()
{
  CAssociateImagesDlg dialog(this);
  dialog.m_nParts = m_document.ListImageAssociations(&dialog.m_assocList);
  if (dialog.exec() != QDialog::Accepted)
    return;
  for (int i = 0; i < dialog.m_assocList.Count(); ++i) {
    const ImageAssociation& record = dialog.m_assocList.At(i);
    if (record.pageCount > 0)
      m_document.SetPageImage(record.part, record.page, record.path, record.pageInFile);
  }
  m_document.CheckImageAssociations();
  // The image pane shows the new scans; an unsplit window opens it.
  auto* splitter = qobject_cast<kv::RowSplitter*>(parentWidget());
  if (!splitter)
    return;
  if (auto* pane = qobject_cast<ScoreImagePane*>(splitter->Pane(0)); pane && splitter->RowCount() == 2) {
    pane->ForgetScans();
    m_document.UpdateAllViews(nullptr, 0);
  } else {
    splitter->SplitRow(std::max(64, height() / 2));
  }
}

void CEMFView::OnInitialUpdate()
{
  // A window opened with no tool chosen places quarter notes.
  CToolPalette& palette = ToolPalette();
  if (!palette.GetCurrentTool())
    palette.SelectTool(kQuarterNoteTool, false);
  RefreshToolCursor();
  kv::View::OnInitialUpdate();
}

ScoreImagePane* CEMFView::ImagePane() const
{
  auto* splitter = qobject_cast<kv::RowSplitter*>(parentWidget());
  if (!splitter || splitter->RowCount() != 2)
    return nullptr;
  return qobject_cast<ScoreImagePane*>(splitter->Pane(0));
}

void CEMFView::OnUpdate(kv::View*, int, void*)
{
  // The score may have changed under the graph panes.
  if (CGrCtManager* manager = GraphManager())
    manager->ReloadAllPanes();
  // The page layout shows the edit cursor's page, from its top-left when
  // it turned.
  const bool turned = ShowCursorPage();
  Relayout();
  if (turned)
    ScrollToDocPoint(0, 0);
  // The Zoom Window fed by this view shows the change too.
  if (CZoomWnd* zoom = ZoomWnd(); zoom && zoom->isVisible() && zoom->FirstSourceView() == this)
    zoom->Refresh(nullptr, 0, true);
}

void CEMFView::SetDrawMode(int mode, bool repaint)
{
  m_nDrawMode = mode;
  if (repaint)
    viewport()->update();
}

void CEMFView::SetZoomIndex(int index)
{
  index = std::clamp(index, 0, kZoomCount - 1);
  app::Settings().ImageViewSettings[1] = uint8_t(index);
  if (index == m_nZoomIndex)
    return;
  m_nZoomIndex = index;
  m_zoom = CRatio(kZoomPercents[index], 100);
  // A band drawn at the old zoom no longer covers what it did.
  if (!m_tracker.Tracking())
    m_tracker.SetRect({});
  Relayout();
}

void CEMFView::Relayout()
{
  // The strip point in the window's middle keeps its place along the strip.
  const ScrollAxis oldX = m_x, oldY = m_y;

  m_cells.clear();
  const int count = m_document.PageCount();
  m_nShownPage = std::clamp(m_nShownPage, 0, std::max(count - 1, 0));
  const bool across = m_nLayout == kHorizontalLayout;
  int64_t breadth = 0;  // the strip's extent across its direction
  for (int i = 0; i < count; ++i) {
    PageCell cell;
    cell.ref = m_document.PageAt(i);
    if (m_nLayout == kPageLayout && i != m_nShownPage) {
      m_cells.push_back(cell);
      continue;
    }
    const kv::Size size = m_document.PageSize(cell.ref);
    cell.page.setSize(QSize(m_zoom.Scale(size.cx), m_zoom.Scale(size.cy)));
    cell.height = m_zoom.Scale((across ? size.cx : size.cy) + kPageGap);
    breadth = std::max<int64_t>(breadth, m_zoom.Scale((across ? size.cy : size.cx) + kPageGap));
    m_cells.push_back(cell);
  }
  // The strips fill the window across: narrower pages stand in its middle.
  if (m_nLayout != kPageLayout)
    breadth = std::max<int64_t>(breadth, across ? viewport()->height() : viewport()->width());
  int64_t along = 0;
  for (PageCell& cell : m_cells) {
    if (cell.height == 0)
      continue;
    cell.top = along;
    const int64_t gap = m_zoom.Scale(kPageGap / 2);
    if (across) {
      const int64_t y = std::max<int64_t>((breadth - cell.page.height()) / 2, kFrameWidth);
      cell.page.moveTopLeft(QPoint(int(along + gap), int(y)));
    } else {
      const int64_t x = std::max<int64_t>((breadth - cell.page.width()) / 2, kFrameWidth);
      cell.page.moveTopLeft(QPoint(int(x), int(along + gap)));
    }
    along += cell.height;
  }
  m_x.SetSize(across ? along : breadth, viewport()->width());
  m_y.SetSize(across ? breadth : along, viewport()->height());
  // In whole pixels: a relayout at the same size and zoom keeps the origin
  // exactly (a fraction of the strip would round it a pixel off now and
  // then).
  const auto keep = [](ScrollAxis& axis, const ScrollAxis& old) {
    if (axis.extent <= 0 || old.extent <= 0)
      return;
    const int64_t middle = (old.origin + old.client / 2) * axis.extent / old.extent;
    axis.origin = std::clamp<int64_t>(middle - axis.client / 2, 0, axis.Range());
  };
  keep(m_x, oldX);
  keep(m_y, oldY);
  UpdateScrollBars();
  viewport()->update();
  // The scans above follow a page turn or a new zoom.
  if (ScoreImagePane* pane = ImagePane())
    pane->update();
  PlaceGraphPanes();
  SyncScrollBarButtons();
}

void CEMFView::UpdateScrollBars()
{
  m_syncingScrollBars = true;
  const auto apply = [](QScrollBar* bar, const ScrollAxis& axis) {
    bar->setRange(0, axis.MaxPosition());
    bar->setPageStep(int(std::max<int64_t>(axis.client / axis.unit, 1)));
    bar->setSingleStep(int(std::max<int64_t>(16 / axis.unit, 1)));
    bar->setValue(axis.Position());
  };
  apply(horizontalScrollBar(), m_x);
  apply(verticalScrollBar(), m_y);
  m_syncingScrollBars = false;
}

void CEMFView::scrollContentsBy(int, int)
{
  if (m_syncingScrollBars)
    return;
  m_x.SetPosition(horizontalScrollBar()->value());
  m_y.SetPosition(verticalScrollBar()->value());
  viewport()->update();
  PlaceGraphPanes();
}

void CEMFView::ScrollByPixels(int dx, int dy)
{
  // Both axes scroll (no short cut past the second).
  const bool movedX = m_x.ScrollBy(dx) != 0;
  const bool movedY = m_y.ScrollBy(dy) != 0;
  if (!movedX && !movedY)
    return;
  UpdateScrollBars();
  viewport()->update();
  PlaceGraphPanes();
}

void CEMFView::ScrollToDocPoint(int x, int y)
{
  ScrollByPixels(int(std::clamp<int64_t>(x - m_x.origin, INT32_MIN, INT32_MAX)),
                 int(std::clamp<int64_t>(y - m_y.origin, INT32_MIN, INT32_MAX)));
}

void CEMFView::ScrollToPage(int index)
{
  if (index < 0 || index >= int(m_cells.size()))
    return;
  if (m_nLayout == kPageLayout) {
    // The edit cursor goes to the page shown, unless it is on it.
    ScoreBuffer* score = m_document.Score();
    if (index != CursorPageIndex() && score) {
      ScopedCurrentScore current(m_document.Header());
      const PageRef ref = m_cells[size_t(index)].ref;
      ClosePart(score, 0);
      if (SeekPart(score, 0, ref.part) && SeekPage(score, 0, ref.page) && SeekSystem(score, 0, 0))
        SeekStaff(score, 0, 0);
    }
    if (index != m_nShownPage) {
      m_nShownPage = index;
      Relayout();
    }
    ScrollToDocPoint(int(m_x.origin), 0);
  } else if (m_nLayout == kHorizontalLayout) {
    ScrollToDocPoint(int(m_cells[size_t(index)].top), int(m_y.origin));
  } else {
    ScrollToDocPoint(int(m_x.origin), int(m_cells[size_t(index)].top));
  }
}

void CEMFView::SetLayout(int layout)
{
  layout = std::clamp(layout, int(kPageLayout), int(kHorizontalLayout));
  if (layout == m_nLayout)
    return;
  // The page in the window's middle is the one to show.
  const int middle = PageAtPoint(QPoint(int(m_x.client / 2), int(m_y.client / 2)));
  if (middle >= 0)
    m_nShownPage = middle;
  m_nLayout = layout;
  m_x.origin = 0;
  m_y.origin = 0;
  Relayout();
  ScrollToPage(m_nShownPage);
}

int CEMFView::PageAtPoint(QPoint windowPoint) const
{
  const int64_t v = m_nLayout == kHorizontalLayout ? m_x.origin + windowPoint.x() : m_y.origin + windowPoint.y();
  if (v < 0)
    return -1;
  for (size_t i = 0; i < m_cells.size(); ++i) {
    const PageCell& cell = m_cells[i];
    if (cell.height > 0 && v >= cell.top && v < cell.top + cell.height)
      return int(i);
  }
  return -1;
}

QRect CEMFView::PageRect(int index) const
{
  return index >= 0 && index < int(m_cells.size()) ? m_cells[size_t(index)].page : QRect();
}

void CEMFView::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  if (m_nLayout != kPageLayout) {
    // The pages are centred anew across the strip; the origin stays.
    const int64_t x = m_x.origin, y = m_y.origin;
    Relayout();
    m_x.origin = std::clamp<int64_t>(x, 0, m_x.Range());
    m_y.origin = std::clamp<int64_t>(y, 0, m_y.Range());
    UpdateScrollBars();
    PlaceGraphPanes();
    return;
  }
  m_x.SetSize(m_x.extent, viewport()->width());
  m_y.SetSize(m_y.extent, viewport()->height());
  UpdateScrollBars();
  PlaceGraphPanes();
}

void CEMFView::paintEvent(QPaintEvent*)
{
  const QSize size = viewport()->size();
  if (size.isEmpty())
    return;
  if (m_offscreen.size() != size)
    m_offscreen = QImage(size, QImage::Format_RGB32);
  m_offscreen.fill(kWorkspace);
  // The hidden Settings dialog's "object by object" lasts for one painting:
  // the stepping runs outside painting, which cannot wait for the user.
  if (CScoreApp* app = CScoreApp::Get(); app && (app->m_nFlags & CScoreApp::DrawObjectByObject) && !m_steps) {
    app->m_nFlags &= ~CScoreApp::DrawObjectByObject;
    QMetaObject::invokeMethod(this, &CEMFView::StartStepDrawing, Qt::QueuedConnection);
  }
  if (m_steps)
    *m_steps = DrawStepLimit{m_steps->limit};
  const QRect visible(int(m_x.origin), int(m_y.origin), size.width(), size.height());
  for (const PageCell& cell : m_cells) {
    if (cell.height == 0)
      continue;
    if (cell.top >= (m_nLayout == kHorizontalLayout ? m_x.origin + size.width() : m_y.origin + size.height()))
      break;
    if (cell.page.adjusted(0, 0, kFrameWidth, kFrameWidth).intersects(visible))
      PaintPage(m_offscreen, cell);
  }
  PaintLedgerPreview(m_offscreen);
  PaintBand(m_offscreen);
  QPainter out(viewport());
  out.drawImage(0, 0, m_offscreen);
  PublishStatus();
}

void CEMFView::PublishStatus()
{
  kv::AppBase* app = kv::AppBase::Instance();
  kv::MdiFrame* frame = app ? app->MainFrame() : nullptr;
  if (!frame || frame->ActiveView() != this)
    return;
  frame->SetPaneText(CMainFrame::kZoomPane, QString("%1%").arg(ZoomPercent()));
  // The page in the window's middle, counted within its part.
  int index = PageAtPoint(QPoint(int(m_x.client / 2), int(m_y.client / 2)));
  if (index < 0)
    index = m_cells.empty() ? -1 : int(m_cells.size()) - 1;
  if (index < 0) {
    frame->SetPaneText(CMainFrame::kPagePane, QString());
    return;
  }
  const PageRef ref = m_cells[size_t(index)].ref;
  const auto pages = std::count_if(m_cells.begin(), m_cells.end(),
                                   [&](const PageCell& c) { return c.ref.part == ref.part; });
  frame->SetPaneText(CMainFrame::kPagePane, tr("Page %1 / %2").arg(ref.page + 1).arg(pages));
  // The size pane shows the band's size while one is dragged.
  if (!m_tracker.Tracking() || m_tracker.Rect().IsEmpty()) {
    const kv::Size size = m_document.PageSize(ref);
    frame->SetPaneText(CMainFrame::kSizePane, QString("%1×%2").arg(std::abs(size.cx)).arg(std::abs(size.cy)));
  }
}

void CEMFView::PaintPage(QImage& target, const PageCell& cell)
{
  QPainter painter(&target);
  painter.translate(-m_x.origin, -m_y.origin);
  const QRect& page = cell.page;
  // Shadow right and below, a black frame, the white sheet.
  painter.fillRect(page.translated(kFrameWidth, kFrameWidth), kShadow);
  painter.fillRect(page.adjusted(-1, -1, 1, 1), Qt::black);
  // The sheet in the score pane's background colour.
  painter.fillRect(page, ViewSettingsColour(kScorePaneBackgroundEntry));
  painter.resetTransform();
  ScopedCurrentScore current(m_document.Header());
  {
    kv::QtPainter dc(painter);
    // The painter's origin is the page's top-left in the window.
    dc.SetOrigin({int32_t(page.left() - m_x.origin), int32_t(page.top() - m_y.origin)});
    dc.SetClipRect({0, 0, page.width(), page.height()});
    // Stepping counts only the objects the window shows.
    if (m_steps)
      dc.IntersectClipRect({int32_t(m_x.origin - page.left()), int32_t(m_y.origin - page.top()),
                            int32_t(m_x.origin - page.left() + target.width()),
                            int32_t(m_y.origin - page.top() + target.height())});
    PagePaintSettings settings = app::ScorePaintSettings(ToolPalette().ModeWord());
    settings.lyricHighlights = m_lyrics;
    settings.lyricHighlightColour = kHighlightColour;
    settings.steps = m_steps ? &*m_steps : nullptr;
    if (CScoreEditor* editor = m_document.Editor())
      settings.editedText = editor->EditedTextMarks();
    settings.guitarChords = {app::Settings().VAVViewSettings[app::vav_view::kChordDisplayFlags],
                             app::Settings().VAVViewSettings[app::vav_view::kChordScale]};
    // Display mode 1 draws each staff's graph behind it while the page paints.
    const bool graphs = settings.colours.graphLayout == 1 && AttachGraphPanes();
    if (graphs)
      settings.graphBackground = GraphManager();
    if (CScoreEditor* editor = m_document.Editor())
      editor->PaintPageAt(cell.ref, dc, m_zoom, m_nDrawMode != 0, std::move(settings));
    if (graphs)
      m_document.Editor()->LayoutGraphPanes(viewport()->width(), viewport()->height());
    if (!m_document.Editor())
      PaintScorePage(m_document.Score(), cell.ref, dc, m_zoom, settings);
  }
  PaintErrorMarker(painter, cell);
  if (!m_document.PlayQueue().IsEmpty())
    PaintHighlights(painter, cell);
}

void CEMFView::PaintHighlights(QPainter& painter, const PageCell& cell)
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!editor || !score)
    return;
  const CPlayNoteQueue& queue = m_document.PlayQueue();
  ScopedCurrentScore current(m_document.Header());
  CScorePosGuard guard(editor, kHighlightPaintRow, false);
  kv::QtPainter dc(painter);
  dc.SetOrigin({int32_t(cell.page.left() - m_x.origin), int32_t(cell.page.top() - m_y.origin)});
  dc.SetClipRect({0, 0, cell.page.width(), cell.page.height()});
  NoNeighbourHooks hooks;
  queue.ForEach([&](const PlayNoteEntry& entry) {
    if (int(entry.value >> 24) != cell.ref.part || int(entry.value >> 16 & 0xFF) != cell.ref.page)
      return;
    if (editor->GotoPackedAddress(kHighlightPaintRow, entry.value) & kAddressMismatch)
      return;
    const std::span<const uint8_t> stream = StaffStream(score, kHighlightPaintRow);
    if (chord::TagAt(stream, size_t(uint16_t(entry.key))) != chord::kStemTag)
      return;
    CStaffDrawContext ctx;
    ctx.Init(*editor, kHighlightPaintRow, &m_zoom);
    dc.Save();
    SelectMusicFont(dc, ctx.m_bListFlag ? ctx.m_nViewFixedSpacing : ctx.m_nViewSpacing);
    dc.SetBackground(0xFFFFFF, false);
    StemDrawStyle style;
    style.colour = kHighlightColour;
    DrawStemRecords(dc, stream, uint16_t(entry.key), ctx, style, hooks, 0, 0);
    dc.Restore();
  });
}

CMidDoc* CEMFView::Mirror() const
{
  return FindScoreMirror(m_document.Header(), m_document.Score());
}

void CEMFView::Acknowledge(uint32_t)
{
  // Every highlight message is acknowledged, whatever its handling did,
  // so that the mirror's count of pending messages comes down again.
  if (CMidDoc* mirror = Mirror())
    mirror->DecPendingUpdates();
}

bool CEMFView::event(QEvent* event)
{
  if (kv::DispatchWindowMessage(this, event))
    return true;
  // While text is typed in place every key is the editor's: shortcuts and
  // Tab are not taken by the window.
  if (event->type() == QEvent::ShortcutOverride && TextEditActive()) {
    event->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress && OnTextEditKey(static_cast<QKeyEvent*>(event)))
    return true;
  return QAbstractScrollArea::event(event);
}

intptr_t CEMFView::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
  // A closing score clears its highlight with a message that can arrive
  // after the document is gone and before its window is deleted.
  if (!GetDocument())
    return 0;
  const uint32_t offset = uint32_t(wParam & 0xFFFF);
  const uint32_t address = uint32_t(lParam);
  switch (message) {
    case kNoteOnMessage:
      if (auto* splitter = qobject_cast<kv::RowSplitter*>(parentWidget()); splitter && splitter->RowCount() == 2) {
        g_nPlaybackPaneState = 2;
        splitter->JoinRows();
      } else if (g_nPlaybackPaneState == 0) {
        g_nPlaybackPaneState = 1;
      }
      HighlightNote(offset, address, 1);
      Acknowledge(message);
      // The output opens with the first note.
      ShowPlaybackStatus();
      break;
    case kNoteOffMessage:
    case kKeyZeroOffMessage:
      HighlightNote(offset, address, 0);
      Acknowledge(message);
      break;
    case kKeyZeroOnMessage:
    case kNoteOnAgainMessage:
      HighlightNote(offset, address, 1);
      Acknowledge(message);
      break;
    case kCatchUpMessage:
      OnPlayDrain();
      break;
    case kCommandMessage:
      if (wParam == uintptr_t(kSpaceCommand) && Mirror()) {
        // The score is converted again only when its window is the active one.
        QMdiSubWindow* child = nullptr;
        for (QWidget* w = parentWidget(); w && !child; w = w->parentWidget()) child = qobject_cast<QMdiSubWindow*>(w);
        const bool active = child && child->mdiArea() && child->mdiArea()->activeSubWindow() == child;
        TogglePlayback(active ? 1 : 0);
      }
      break;
    default:
      break;
  }
  return 0;
}

void CEMFView::keyPressEvent(QKeyEvent* event)
{
  // The space bar and the comma key of the score window.
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    if (Mirror())
      TogglePlayback(1);
    return;
  }
  if (event->key() == Qt::Key_Comma && event->modifiers() == Qt::NoModifier) {
    if (Mirror())
      OnRewind();
    return;
  }
  if (OnToolKey(event))
    return;
  QAbstractScrollArea::keyPressEvent(event);
}

void CEMFView::TogglePlayback(int flag)
{
  CMidDoc* mirror = Mirror();
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!mirror || !editor || !score)
    return;
  ScopedCurrentScore current(m_document.Header());
  editor->CloseToLevel(kPlayRow, kLevelPage);
  // Strokes still held by filled or line graphs go into the score first.
  if (GraphsCoverStaves())
    editor->UpdateGraphPanes(0, 0, 1);
  MidiTransport& transport = mirror->Transport();
  if (transport.IsActivelyPlaying() || transport.IsActivelyRecording()) {
    transport.OnPlay(static_cast<QObject*>(this));  // pauses
    return;
  }
  if (auto* splitter = qobject_cast<kv::RowSplitter*>(parentWidget()); splitter && splitter->RowCount() == 2) {
    // The page scan gives its room to the score while it plays.
    g_nPlaybackPaneState = 2;
    splitter->JoinRows();
  } else {
    g_nPlaybackPaneState = 1;
  }
  TakePlaybackHighlights(*mirror);
  // A staff added since the conversion may name a port not in use.
  mirror->RemapAllTrackPorts();
  transport.OnPlayPause(static_cast<QObject*>(this), flag);
  ShowPlaybackStatus();
}

void CEMFView::TakePlaybackHighlights(CMidDoc& mirror)
{
  mirror.m_hHighlightWnd = static_cast<QObject*>(this);
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!editor || !score)
    return;
  ScopedCurrentScore current(m_document.Header());
  int part = GetPartIndex(score, kPlayRow);
  if (part < 0) {
    part = std::max<int>(GetPartIndex(score, 0), 0);
    SeekPart(score, kPlayRow, part);
  }
  editor->m_nCurrentPart = part;
}

void CEMFView::OnActivateView(bool active)
{
  if (!active)
    return;
  PublishStatus();
  CMidDoc* mirror = Mirror();
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  // Another score that plays is paused: one score plays at a time, the one
  // whose window is active.
  if (kv::AppBase* app = kv::AppBase::Instance(); app && app->MainFrame())
    for (QMdiSubWindow* window : app->MainFrame()->MdiArea()->subWindowList())
      for (CEMFView* other : window->findChildren<CEMFView*>()) {
        if (&other->Document() == &m_document)
          continue;
        CMidDoc* playing = other->Mirror();
        if (playing &&
            (playing->Transport().IsActivelyPlaying() || playing->Transport().IsActivelyRecording())) {
          ScopedCurrentScore current(other->Document().Header());
          ScoreMidiPause(other->Document().Header(), other->Document().Score());
        }
      }
  if (!mirror || !editor || !score)
    return;
  // This window takes the score's highlights, and its part is the one
  // played.
  mirror->m_hHighlightWnd = static_cast<QObject*>(this);
  const int index = PageAtPoint(QPoint(int(m_x.client / 2), int(m_y.client / 2)));
  const int cursor = CursorPageIndex();
  const int shown = cursor >= 0 && m_nLayout == kPageLayout ? cursor : index;
  if (shown >= 0 && shown < int(m_cells.size()))
    editor->m_nCurrentPart = m_cells[size_t(shown)].ref.part;
  if (CPlaybackConsoleDlg* console = PlaybackConsole(); console && &console->Document() == mirror)
    console->LoadFromDocument();
}

void CEMFView::OnStop()
{
  CMidDoc* mirror = Mirror();
  if (!mirror)
    return;
  MidiTransport& transport = mirror->Transport();
  transport.OnStop();
  // The transport's stop only pauses a song that plays; the score window's
  // Stop ends playback (at the place reached), so Stop has nothing more to
  // do afterwards.
  if (transport.IsPlaying() && !transport.IsActivelyPlaying() && !transport.IsRecording())
    transport.OnStop();
}

void CEMFView::ShowPlaybackStatus()
{
  // A note about the output (the built-in synthesizer without an audio
  // device plays silently) goes to the status bar, as in a MIDI window.
  const kv::midi::MidiDevices* devices = TimerDevices();
  kv::AppBase* app = kv::AppBase::Instance();
  QMainWindow* frame = app ? app->MainFrame() : nullptr;
  if (!devices || !frame || devices->Status().empty())
    return;
  const QString text = QString::fromStdString(devices->Status());
  if (frame->statusBar()->currentMessage() != text)
    frame->statusBar()->showMessage(text);
}

void CEMFView::OnRewind()
{
  CMidDoc* mirror = Mirror();
  ScoreBuffer* score = m_document.Score();
  if (!mirror || !score)
    return;
  {
    ScopedCurrentScore current(m_document.Header());
    SeekPage(score, 0, 0);
    SeekSystem(score, 0, 0);
    SeekStaff(score, 0, 0);
  }
  OnUpdate(nullptr, 0, nullptr);
  mirror->StopAll();
  mirror->Locate(0);
}

void CEMFView::OnSetPlayRange()
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  ScoreHeaderBuffer* header = m_document.Header();
  if (!Mirror() || !editor || !score)
    return;
  int last = 1;
  {
    ScopedCurrentScore current(header);
    CScoreLocation location(editor, 0);
    last = std::max(location.SetPageLast(std::max<int>(GetPartIndex(score, 0), 0)), 1);
    // The measures selected are proposed; without a selection the range
    // of before stays.
    if (const uint32_t selected = GetSelectedMeasureRange(*editor, 0)) {
      m_nPlayFrom = int(selected & 0xFFFF);
      m_nPlayTo = int(selected >> 16);
    }
  }
  // A range of 0 (none set) opens the dialog on Play All.
  CPlayRangeDlg dialog(editor->ToDisplayIndex(1), editor->ToDisplayIndex(last),
                       m_nPlayFrom > 0 ? editor->ToDisplayIndex(m_nPlayFrom) : editor->ToDisplayIndex(1) - 1,
                       m_nPlayTo > 0 ? editor->ToDisplayIndex(m_nPlayTo) : 0, this);
  dialog.m_bLoop = GetScoreMidiLoop(header, score);
  if (dialog.exec() != QDialog::Accepted)
    return;
  if (dialog.m_nPlayAll == 1) {
    m_nPlayFrom = m_nPlayTo = 0;
  } else {
    m_nPlayFrom = editor->FromDisplayIndex(dialog.m_nFrom);
    m_nPlayTo = editor->FromDisplayIndex(dialog.m_nTo);
  }
  ApplyScorePlayRange(header, score, m_nPlayFrom, m_nPlayTo);
  SetScoreMidiLoop(header, score, dialog.m_bLoop);
}

const CEMFView::PageCell* CEMFView::CellOf(int part, int page) const
{
  for (const PageCell& cell : m_cells)
    if (cell.ref.part == part && cell.ref.page == page)
      return &cell;
  return nullptr;
}

void CEMFView::HighlightNote(uint32_t recordOffset, uint32_t lParam, int on)
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!editor || !score)
    return;
  ScopedCurrentScore current(m_document.Header());
  const int line = int(lParam >> 29);
  const uint32_t address = lParam & kAddressMask;
  const int compared = editor->ComparePackedAddress(kPlayRow, address);
  if (compared & kAddressMismatch)
    return;
  m_document.m_dwPlayAddress = address;
  CPlayNoteQueue& queue = m_document.PlayQueue();
  const int page = int(address >> 16 & 0xFF);
  if (!on && (compared & kLevelPage)) {
    // A note of a page the view's row is not on: that page's highlights go.
    queue.RemovePage(page);
    viewport()->update();
    return;
  }
  const int moved = editor->GotoPackedAddress(kPlayRow, address);
  if (moved & kAddressMismatch)
    return;
  const bool changed = (moved & 0xE0) != 0;
  const std::span<const uint8_t> stream = StaffStream(score, kPlayRow);
  const uint32_t tag = chord::TagAt(stream, recordOffset);
  int stem = -1;
  if (tag == chord::kNoteTag) {
    stem = StemOfNote(stream, int(recordOffset));
    if (stem < 0)
      return;
    const int pushed = queue.Push({int16_t(stem), address}, on);
    if (!pushed && !changed)
      return;
  } else if (tag == chord::kVrteTag) {
    // A lyric under the column: nothing is queued; its verse's syllable is
    // drawn highlighted until the next one of that verse, and the view
    // follows it.
    if (line < 1 || line > 4 || !chord::RecordLengthAt(stream, recordOffset))
      return;
    stem = int(recordOffset);
    const uint32_t staff = address & 0x1FFFFFFF;
    std::erase_if(m_lyrics, [&](const auto& h) { return h.staff == staff && h.verse == line - 1; });
    if (on)
      m_lyrics.push_back({staff, stem, line - 1});
  } else {
    return;
  }
  const PageCell* cell = CellOf(int(address >> 24), page);
  if (on && cell && cell->height == 0 && m_nLayout == kPageLayout) {
    // The page layout turns to the page that plays.
    m_nShownPage = int(cell - m_cells.data());
    Relayout();
    cell = CellOf(int(address >> 24), page);
  }
  if (!cell)
    return;
  CStaffDrawContext ctx;
  ctx.Init(*editor, kPlayRow, &m_zoom);
  RECT box{};
  Rect16::Load(stream.data() + stem + chord::kRectOffset).ToRect(box);
  box = ToViewRectWithOrigin(ctx, box);
  const QRect stemRect = QRect(QPoint(box.left, box.top), QPoint(box.right, box.bottom))
                             .translated(cell->page.topLeft())
                             .normalized();
  if (on)
    FollowNote(*cell, stemRect, changed);
  viewport()->update();
}

void CEMFView::FollowNote(const PageCell& cell, const QRect& stem, bool changed)
{
  const QRect visible(int(m_x.origin), int(m_y.origin), int(m_x.client), int(m_y.client));
  QPoint target(int(m_x.origin), int(m_y.origin));
  if (changed) {
    RECT system{};
    m_document.Editor()->GetSystemRect(kPlayRow, &system);
    const RECT zoomed = m_zoom.ScaleRect(system);
    const QRect systemRect = QRect(QPoint(zoomed.left, zoomed.top), QPoint(zoomed.right, zoomed.bottom))
                                 .translated(cell.page.topLeft());
    if (systemRect.top() < visible.top() || systemRect.bottom() > visible.bottom()) {
      CStaffDrawContext ctx;
      ctx.Init(*m_document.Editor(), kPlayRow, &m_zoom);
      target.setY(systemRect.top() - ctx.m_nViewHeight);
    }
  }
  if (stem.right() > visible.right() || stem.left() < visible.left())
    target.setX(changed ? cell.page.left() : stem.left());
  if (target != QPoint(int(m_x.origin), int(m_y.origin)))
    ScrollToDocPoint(target.x(), target.y());
}

void CEMFView::OnPlayDrain()
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  // Every queued group is drawn plainly by the next paint. Entries whose
  // staff is gone are dropped with the rest: the drain never stops short,
  // so the acknowledgement below always goes out.
  m_document.PlayQueue().Reset();
  m_lyrics.clear();
  Acknowledge(kCatchUpMessage);
  if (editor && score) {
    // The edit cursor goes to the note played last, each level it lacks
    // to that level's first.
    ScopedCurrentScore current(m_document.Header());
    editor->GotoPackedAddress(0, m_document.m_dwPlayAddress);
    if (GetPartIndex(score, 0) < 0)
      SeekPart(score, 0, 0);
    if (GetPageIndex(score, 0) < 0)
      SeekPage(score, 0, 0);
    if (GetSystemIndex(score, 0) < 0)
      SeekSystem(score, 0, 0);
    if (GetStaffIndex(score, 0) < 0)
      SeekStaff(score, 0, 0);
  }
  CMidDoc* mirror = Mirror();
  auto* splitter = qobject_cast<kv::RowSplitter*>(parentWidget());
  if (g_nPlaybackPaneState == 2 && splitter && splitter->RowCount() != 2 && mirror &&
      !mirror->Transport().IsActivelyPlaying()) {
    g_nPlaybackPaneState = 0;
    // The page scan comes back at the height the user gave it.
    const int height = splitter->LastTopHeight() > 0 ? splitter->LastTopHeight() : viewport()->height() >> 1;
    kv::PostWindowMessage(splitter, kv::RowSplitter::kSplitRowMessage, uintptr_t(height), 0);
  } else {
    viewport()->update();
  }
}
