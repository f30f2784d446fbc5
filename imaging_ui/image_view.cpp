/*
 * Shows the document's current page in a scrolling, zooming window and turns commands and mouse
 * drags into calls on the document. m_display converts between page pixels and window pixels. The
 * tracker lives in window pixels while the document's selection is in page pixels, so each zoom or
 * scroll has to bring the tracker along. OnUpdate puts the view back in step with the document:
 * first the page display, then the tracker from the selection, then the floating image, which is
 * placed by the tracker. Page structures are cached per page and count only while their revision
 * matches the document's.
 */
#include "imaging_ui/image_view.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "imaging_ui/image_dc.h"
#include "platform/qt/app_base.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/mdi_frame.h"
#include "platform/qt/qt_painter.h"

namespace {

// Status-bar panes the view writes.
constexpr int kMessagePane = 0;
constexpr int kPagePane = 22;
constexpr int kPositionPane = 17;
constexpr int kSizePane = 18;
constexpr int kZoomPane = 16;

// Gives null unless view is the frame's active view, so a view in the background cannot overwrite
// the status panes of the one in front.
kv::MdiFrame* ActiveFrameOf(const kv::View* view)
{
  kv::AppBase* app = kv::AppBase::Instance();
  kv::MdiFrame* frame = app ? app->MainFrame() : nullptr;
  return frame && frame->ActiveView() == view ? frame : nullptr;
}

}  // namespace

CImageView::CImageView(CImageDoc& document, QWidget* parent)
    : QAbstractScrollArea(parent), View(this, document), m_document(document)
{
  // The stored index is clamped because the next line uses it directly to index the zoom table.
  m_nZoomIndex = std::clamp(int(CurrentImageSettings().view[1]), 0, kZoomCount - 1);
  m_zoomPercent = kZoomPercents[m_nZoomIndex];
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  // Move events must arrive without a pressed button too, since the cursor shape and the position
  // pane follow the bare pointer.
  viewport()->setMouseTracking(true);
  RegisterCommands();
  PreparePage();
}

CImageView::~CImageView()
{
  QObject::disconnect(m_widthConnection);
}

void CImageView::RegisterCommands()
{
  // The zoom commands compare the percentage shown, not m_nZoomIndex: a fitted page can have a
  // zoom that is not in the table.
  OnCommand(kZoomInCommand, [this] { ZoomIn(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_zoomPercent < kZoomPercents[kZoomCount - 1]); });
  OnCommand(kZoomOutCommand, [this] { ZoomOut(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_zoomPercent > kZoomPercents[0]); });
  OnCommand(kFitCommand, [this] { FitToWindow(); }, [this](kv::CommandUpdate& u) {
    u.Enable();
    u.SetCheck(m_fit);
  });
  // The distance from the first command id is the index into the zoom table. While the page is
  // fitted no entry is checked, even if the percentages happen to agree.
  OnCommandRange(kFirstZoomCommand, kFirstZoomCommand + kZoomCount - 1,
                 [this](int id) { SetZoomIndex(id - kFirstZoomCommand); }, [this](kv::CommandUpdate& u) {
                   u.Enable();
                   u.SetCheck(!m_fit && m_zoomPercent == kZoomPercents[u.id - kFirstZoomCommand]);
                 });
  OnCommand(kPageStructureCommand, [this] { ShowPageStructure(!m_showStructure); },
            [this](kv::CommandUpdate& u) {
              u.Enable(PageCount() > 0);
              u.SetCheck(m_showStructure);
            });

  // Shared by copy, cut, delete and crop. The tool is tested as well because the line, brush and
  // deskew tools use the same tracker, so a filled tracker alone does not mean a selection.
  const auto selecting = [this](kv::CommandUpdate& u) {
    u.Enable(m_document.Current() && m_document.Tool() == CImageDoc::kSelectionTool && !m_tracker.Rect().IsEmpty());
  };
  OnCommand(kCopyCommand, [this] { m_document.CopySelection(ClippedSelection()); }, selecting);
  OnCommand(kCutCommand, [this] { m_document.CutSelection(ClippedSelection()); }, selecting);
  OnCommand(kDeleteCommand, [this] { m_document.DeleteSelection(ClippedSelection()); }, selecting);
  OnCommand(kCropCommand, [this] { m_document.CropToSelection(ClippedSelection()); }, selecting);
  OnCommand(kPasteCommand, [this] {
    if (!m_document.PasteFromClipboard() || !m_display)
      return;
    // The pasted image floats in a frame that only the Selection tool moves
    // and drops: the paste takes that tool.
    if (m_document.Tool() != CImageDoc::kSelectionTool)
      m_document.ChooseTool(CImageDoc::kSelectionTool);
    // The pasted image shows at the window's top-left corner.
    const kv::Image& pasted = *m_document.FloatImage().GetImage();
    // With the page scrolled so that pixel (300, 200) is at the window's corner, a 50 by 40 paste
    // gets the selection 300, 200, 350, 240. A negative coordinate is raised to 0, so the paste
    // never starts left of or above the page.
    QPoint corner(0, 0);
    m_display->PointToImage(corner);
    corner.setX(std::max(0, corner.x()));
    corner.setY(std::max(0, corner.y()));
    m_document.m_rcSelection = {corner.x(), corner.y(), corner.x() + pasted.Width(), corner.y() + pasted.Height()};
    // The selection must be set before this call, as OnUpdate derives the tracker and the floating
    // display from it.
    m_document.UpdateAllViews(nullptr, CImageDoc::kHintAll);
  }, [this](kv::CommandUpdate& u) { u.Enable(m_document.Current() && GearIsClipboardImage(nullptr)); });
  OnCommand(kPrintCommand, [this] { OnPrint(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_document.Current() != nullptr); });
}

// The old connection goes first in both cases: activating twice must not connect twice, and an
// inactive view must not react to the shared combo.
void CImageView::OnActivateView(bool active)
{
  QObject::disconnect(m_widthConnection);
  if (!active)
    return;
  PublishStatus();
  // The tool bar's width combo shows and sets the document's line width.
  kv::AppBase* app = kv::AppBase::Instance();
  QWidget* frame = app ? app->MainFrame() : nullptr;
  auto* combo = frame ? qobject_cast<QComboBox*>(kv::ControlById(frame, kWidthComboId)) : nullptr;
  if (!combo)
    return;
  // A width missing from the combo gives -1, which leaves the combo without a current entry.
  const int index = combo->findData(m_document.LineWidth());
  combo->setCurrentIndex(index);
  // The activated signal comes only from the user's choice, so setting the index above does not
  // write back to the document.
  m_widthConnection = connect(combo, &QComboBox::activated, this, [this, combo](int chosen) {
    m_document.SetLineWidth(combo->itemData(chosen).toInt());
  });
}

// With kHintRect, object points to a GearRect in page pixels and only that area is repainted. Any
// other hint, or a changed page, goes through the full refresh.
void CImageView::OnUpdate(kv::View* /*sender*/, int hint, void* object)
{
  if (!m_document.Current()) {
    // Both displays are dropped when there is no page; the other methods take a null m_display as
    // "nothing to show".
    m_display.reset();
    m_floatDisplay.reset();
    viewport()->update();
    return;
  }
  // The short way is open only if the display was made for this very page; otherwise the band
  // would be converted with another page's zoom and position.
  if (hint == CImageDoc::kHintRect && object && m_display && m_shownPage == m_document.Current()) {
    // Copied because RectToWindow converts in place and the sender's rectangle must stay in page
    // pixels.
    GearRect band = *static_cast<const GearRect*>(object);
    m_display->ImageChanged();
    m_display->RectToWindow(band);
    // Two window pixels are added on each side so that rounding in the conversion leaves no stale
    // edge.
    viewport()->update(QRect(QPoint(band.left, band.top), QPoint(band.right, band.bottom)).adjusted(-2, -2, 2, 2));
    return;
  }
  if (m_shownPage != m_document.Current() || !m_display) {
    PreparePage();
  } else {
    m_display->ImageChanged();
    UpdateScrollBars();
  }
  // The selection follows the document's.
  GearRect selection = m_document.m_rcSelection;
  if (selection.IsEmpty()) {
    m_tracker.SetRect({});
  } else {
    m_display->RectToWindow(selection);
    m_tracker.SetRect({selection.left, selection.top, selection.right, selection.bottom});
  }
  // Must follow the tracker update, because the floating image is placed at the tracker's
  // rectangle.
  PrepareFloating();
  // A page that is new or changed is searched here. If nothing is found the structure display goes
  // off, and it stays off on later pages until it is asked for again.
  if (m_showStructure && !EnsureStructure())
    m_showStructure = false;
  viewport()->update();
  PublishStatus();
}

// Writes the frame's panes while this is the active view.
void CImageView::PublishStatus()
{
  kv::MdiFrame* frame = ActiveFrameOf(this);
  if (!frame || PageCount() == 0)
    return;
  const kv::Image& page = Page(CurrentPage());
  frame->SetPaneText(kPagePane, tr("Page %1 / %2").arg(CurrentPage() + 1).arg(PageCount()));
  frame->SetPaneText(kZoomPane, QString("%1%").arg(int(std::lround(m_zoomPercent))));
  frame->SetPaneText(kSizePane, QString("%1×%2").arg(page.Width()).arg(page.Height()));
  // Cleared until the next mouse move, since the old position may belong to another page or zoom.
  frame->SetPaneText(kPositionPane, QString());
  const PageStructure* found = m_showStructure ? StructureOf(CurrentPage()) : nullptr;
  frame->SetPaneText(kMessagePane, found ? found->Summary() : QString());
}

// With a selection the panes show its corner and size in page pixels; otherwise only the pointer's
// page position is written.
void CImageView::PublishPosition(QPoint windowPoint)
{
  kv::MdiFrame* frame = ActiveFrameOf(this);
  if (!frame || !m_display)
    return;
  if (m_document.Tool() == CImageDoc::kSelectionTool && !m_tracker.Rect().IsEmpty()) {
    GearRect rect = TrackerRect();
    m_display->RectToImage(rect);
    frame->SetPaneText(kPositionPane, QString("%1,%2").arg(rect.left).arg(rect.top));
    // A rectangle dragged leftwards or upwards has a negative width or height, hence the absolute
    // values.
    frame->SetPaneText(kSizePane, QString("%1×%2").arg(std::abs(rect.Width())).arg(std::abs(rect.Height())));
    return;
  }
  const QPoint point = WindowToImage(windowPoint);
  frame->SetPaneText(kPositionPane, QString("%1,%2").arg(point.x()).arg(point.y()));
}

// Searches the current page only if its revision differs from the cached one. An unsuccessful
// search is cached as well, so it is not repeated until the revision changes. Needs at least one
// page and m_structures already sized by PreparePage.
bool CImageView::EnsureStructure()
{
  FoundStructure& structure = m_structures[size_t(CurrentPage())];
  const int revision = m_document.PageRevision(CurrentPage());
  if (structure.revision != revision) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    structure.found = FindPageStructure(Page(CurrentPage()));
    structure.revision = revision;
    QApplication::restoreOverrideCursor();
  }
  return structure.found.has_value();
}

// A request to show falls back to false without pages or when the search finds nothing. The window
// and status are refreshed only if the state really changes.
void CImageView::ShowPageStructure(bool show)
{
  if (PageCount() == 0)
    show = false;
  if (show && !EnsureStructure())
    show = false;
  const bool changed = show != m_showStructure;
  m_showStructure = show;
  if (changed) {
    viewport()->update();
    PublishStatus();
  }
}

// Never searches: it returns null for an index out of range, a page without a result, or a result
// from another revision. Painting can therefore call it without delay and cannot draw an outdated
// structure.
const PageStructure* CImageView::StructureOf(int index) const
{
  if (index < 0 || size_t(index) >= m_structures.size())
    return nullptr;
  const FoundStructure& structure = m_structures[size_t(index)];
  if (structure.revision != m_document.PageRevision(index) || !structure.found)
    return nullptr;
  return &*structure.found;
}

// Builds a new display for the current page at the fit or zoom in force. It leaves the tracker
// alone; OnUpdate sets that afterwards.
void CImageView::PreparePage()
{
  m_structures.resize(size_t(PageCount()));
  m_display.reset();
  m_shownPage = m_document.Current();
  if (!m_shownPage)
    return;
  m_display = std::make_unique<GearImageDisplay>(*m_shownPage);
  m_display->SetDefaultDisplayFlags();
  GearSetRenderMode(*m_display, kGearRenderView, 90, false);
  // The window area has to be known before the zoom is set, as fitting depends on it.
  SetDeviceRect();
  if (m_fit)
    m_display->SetDisplayValue8(1);
  else
    m_display->SetDisplayZoom(m_zoomPercent);
  // Read back because a fitted display works out its own zoom. Zoom() is a factor, so 0.42 becomes
  // 42 percent.
  m_zoomPercent = m_display->Zoom() * 100;
  UpdateScrollBars();
  viewport()->update();
}

// Rebuilds the display of the floating image at the page's zoom and the tracker's place. Without a
// floating image, a page display or a tracker rectangle there is none, and paintEvent skips it.
void CImageView::PrepareFloating()
{
  m_floatDisplay.reset();
  if (!m_document.HasFloating() || !m_display || m_tracker.Rect().IsEmpty())
    return;
  m_floatDisplay = std::make_unique<GearImageDisplay>(m_document.FloatImage());
  m_floatDisplay->SetDisplayColorsRGB(0, -1, -1, 0);
  m_floatDisplay->SetDisplayFlags(kGearDisplayOverlay);
  GearSetDisplayRop(*m_floatDisplay, m_document.TransparentSelection());
  GearSetRenderMode(*m_floatDisplay, kGearRenderView, 90, false);
  m_floatDisplay->SetDisplayZoom(m_zoomPercent);
  m_floatDisplay->SetDisplayDeviceRect(TrackerRect());
}

void CImageView::SetDeviceRect()
{
  const QRect area = viewport()->rect();
  // QRect's right and bottom are the last pixels inside: a window 800 wide gives 0 to 799.
  m_display->SetDisplayDeviceRect({area.left(), area.top(), area.right(), area.bottom()});
}

// Changes the zoom about the middle of the window. With fit set, percent serves only for the test
// whether anything changes, and the display chooses the zoom.
void CImageView::ApplyZoom(double percent, bool fit)
{
  if (!m_display || (percent == m_zoomPercent && fit == m_fit))
    return;
  // Keep the page point at the middle of the window where it is.
  QPoint middle = viewport()->rect().center();
  m_display->PointToImage(middle);
  m_fit = fit;
  if (fit)
    m_display->SetDisplayValue8(1);
  else
    m_display->SetDisplayZoom(percent);
  m_zoomPercent = m_display->Zoom() * 100;
  // If page pixel 1000 was in the middle of a window 800 wide, a new zoom of 200 percent scrolls
  // to 2000 - 400 = 1600, which puts it back in the middle.
  m_display->DisplayScrollTo(int(middle.x() * m_display->Zoom()) - viewport()->width() / 2,
                             int(middle.y() * m_display->Zoom()) - viewport()->height() / 2);
  UpdateScrollBars();
  // The tracker still has the old scale; the full update recomputes it from the selection in page
  // pixels and remakes the floating display.
  OnUpdate(nullptr, CImageDoc::kHintAll, nullptr);
}

void CImageView::SetZoomIndex(int index)
{
  index = std::clamp(index, 0, kZoomCount - 1);
  m_nZoomIndex = index;
  // Kept in the settings, where the constructor of the next view reads its starting zoom.
  CurrentImageSettings().view[1] = uint8_t(index);
  ApplyZoom(kZoomPercents[index], false);
}

// Zooms to a table entry while the page point under window point (x, y) stays there; ApplyZoom
// keeps the middle instead.
void CImageView::SetZoom(int index, int x, int y)
{
  if (!m_display)
    return;
  index = std::clamp(index, 0, kZoomCount - 1);
  // While fitted, the index is only the last one chosen and not the zoom shown, so the same index
  // still has to be applied.
  if (index == m_nZoomIndex && !m_fit)
    return;
  m_nZoomIndex = index;
  CurrentImageSettings().view[1] = uint8_t(index);
  QPoint clicked(x, y);
  m_display->PointToImage(clicked);
  m_fit = false;
  m_display->SetDisplayZoom(kZoomPercents[index]);
  m_zoomPercent = m_display->Zoom() * 100;
  // A click at window x 100 on page pixel 300 with a new zoom of 200 percent scrolls to 600 - 100
  // = 500, so pixel 300 stays under the pointer.
  m_display->DisplayScrollTo(int(clicked.x() * m_display->Zoom()) - x, int(clicked.y() * m_display->Zoom()) - y);
  UpdateScrollBars();
  OnUpdate(nullptr, CImageDoc::kHintAll, nullptr);
}

// Off the fit, this steps from the current index and stops at the table's ends. While fitted, it
// looks for the nearest entry strictly beyond the shown zoom: at 63 percent, between entries of 50
// and 75, a step up gives 75 and a step down 50.
std::optional<int> CImageView::SteppedZoomIndex(int step) const
{
  if (!m_fit)
    return std::clamp(m_nZoomIndex + step, 0, kZoomCount - 1);
  // A fitted zoom beyond either end of the table has no step that way.
  if (step > 0) {
    // The small tolerance keeps an entry that equals the fitted zoom, apart from rounding, from
    // counting as a step.
    for (int i = 0; i < kZoomCount; ++i)
      if (kZoomPercents[i] > m_zoomPercent + 1e-9)
        return i;
  } else {
    for (int i = kZoomCount - 1; i >= 0; --i)
      if (kZoomPercents[i] < m_zoomPercent - 1e-9)
        return i;
  }
  return std::nullopt;
}

void CImageView::ZoomIn()
{
  if (const auto index = SteppedZoomIndex(1))
    SetZoomIndex(*index);
}

void CImageView::ZoomOut()
{
  if (const auto index = SteppedZoomIndex(-1))
    SetZoomIndex(*index);
}

void CImageView::FitToWindow()
{
  // Passing the zoom already shown leaves the fit flag alone to decide whether ApplyZoom has work
  // to do.
  ApplyZoom(m_zoomPercent, true);
}

QPoint CImageView::ImageToWindow(QPoint imagePoint) const
{
  if (!m_display)
    return imagePoint;
  // A rectangle with both corners on the point lets RectToWindow convert a single point.
  GearRect rect{imagePoint.x(), imagePoint.y(), imagePoint.x(), imagePoint.y()};
  m_display->RectToWindow(rect);
  return {rect.left, rect.top};
}

QPoint CImageView::WindowToImage(QPoint windowPoint) const
{
  if (m_display)
    m_display->PointToImage(windowPoint);
  return windowPoint;
}

void CImageView::UpdateScrollBars()
{
  // Without a display, or when the query fails, the default values are used for the bars.
  GearScrollInfo info;
  if (!m_display || m_display->GetDisplayScrollInfo(&info) != 0)
    info = {};
  // Setting the bars must not scroll the display back.
  m_syncingScrollBars = true;
  // setRange can clamp the old value and so call scrollContentsBy before setValue has the new
  // position. With the flag set, that call only repaints.
  horizontalScrollBar()->setRange(info.hMin, info.hMax);
  verticalScrollBar()->setRange(info.vMin, info.vMax);
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
  horizontalScrollBar()->setValue(info.hPos);
  verticalScrollBar()->setValue(info.vPos);
  m_syncingScrollBars = false;
}

GearRect CImageView::TrackerRect() const
{
  const kv::Rect& rect = m_tracker.Rect();
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// Cuts the tracker itself down to the displayed part of the page, then returns it in page pixels.
// Callers thus get the selection as it will be used, and the outline on screen agrees with it.
GearRect CImageView::ClippedSelection()
{
  if (!m_display)
    return {};
  const kv::Rect band = m_tracker.Rect();
  if (!band.IsEmpty()) {
    GearRect shown;
    m_display->GetDisplayImageRect(&shown);
    // The displayed pixels, right and bottom outside.
    shown.right += 1;
    shown.bottom += 1;
    m_display->RectToWindow(shown);
    // With page pixels 0 to 99 displayed from the window's left edge at 200 percent, the limit is
    // 200: a band from 150 to 260 becomes 150 to 200, which is 75 to 100 on the page.
    m_tracker.SetRect({std::max(band.left, shown.left), std::max(band.top, shown.top),
                       std::min(band.right, shown.right), std::min(band.bottom, shown.bottom)});
  }
  GearRect rect = TrackerRect();
  m_display->RectToImage(rect);
  return rect;
}

// Moves the tracker back into the displayed image without changing its size, and tells whether it
// had to move.
bool CImageView::KeepInImage(CSelectionTracker& tracker) const
{
  if (!m_display || tracker.Rect().IsEmpty())
    return false;
  GearRect shown;
  m_display->GetDisplayImageRect(&shown);
  shown.right += 1;
  shown.bottom += 1;
  m_display->RectToWindow(shown);
  const kv::Rect rect = tracker.Rect();
  // With the image shown from 0 to 200, a rectangle from 180 to 230 moves by -30 to 150 to 200.
  // The left edge is tested first, and the top likewise below.
  const int dx = rect.left < shown.left     ? shown.left - rect.left
                 : rect.right > shown.right ? shown.right - rect.right
                                            : 0;
  const int dy = rect.top < shown.top         ? shown.top - rect.top
                 : rect.bottom > shown.bottom ? shown.bottom - rect.bottom
                                              : 0;
  tracker.Offset(dx, dy);
  return dx != 0 || dy != 0;
}

void CImageView::mousePressEvent(QMouseEvent* event)
{
  if (!m_display || !m_document.Current())
    return;
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    if (m_document.Tool() == CImageDoc::kZoomTool) {
      // The right button steps out about the pointer, as the left button steps in; with other
      // tools it does nothing.
      if (const auto index = SteppedZoomIndex(-1))
        SetZoom(*index, point.x(), point.y());
    }
    return;
  }
  if (event->button() != Qt::LeftButton)
    return;
  switch (m_document.Tool()) {
    case CImageDoc::kSelectionTool: {
      const int hit = m_tracker.HitTest(point.x(), point.y());
      if (hit == CSelectionTracker::kNone) {
        if (m_document.HasFloating()) {
          // A click outside drops the floating selection onto the page.
          GearRect at = TrackerRect();
          m_display->RectToImage(at);
          // The undo copy must come before the merge, or undo would bring back a page that already
          // has the floating image in it.
          m_document.TakeUndoCopy();
          m_document.MergeFloating(at.left, at.top);
          m_document.FloatImage().Release();
          m_document.m_rcSelection.SetEmpty();
          m_document.UpdateAllViews(nullptr, CImageDoc::kHintAll);
        }
        // The new band starts only now, because the update above resets the tracker.
        m_tracker.Begin(point.x(), point.y(), viewport(), CSelectionTracker::kNone, 0);
      } else if (hit == CSelectionTracker::kMove && !m_document.HasFloating()) {
        // The first drag of a plain selection lifts its pixels into the floating image. Later
        // drags find HasFloating true and take the last branch, so nothing is lifted twice.
        GearRect lifted = TrackerRect();
        m_display->RectToImage(lifted);
        m_document.LiftSelection(lifted);
        m_document.m_rcSelection = lifted;
        // Makes the lifted image visible at once, before the first move event.
        PrepareFloating();
        m_tracker.Begin(point.x(), point.y(), viewport(), CSelectionTracker::kMove, 0);
      } else {
        // Starts a resize by a handle or another move of the floating image. mouseMoveEvent
        // ignores a resize while an image floats.
        m_tracker.Begin(point.x(), point.y(), viewport(), hit, 0);
      }
      break;
    }
    case CImageDoc::kLineTool:
      m_document.TakeUndoCopy();
      m_tracker.Begin(point.x(), point.y(), viewport(), CSelectionTracker::kNewRect, 0);
      break;
    case CImageDoc::kBrushTool:
      // Taken once at the press, because the brush changes the page on each move; one undo copy
      // then covers the whole stroke.
      m_document.TakeUndoCopy();
      m_tracker.Begin(point.x(), point.y(), viewport(), CSelectionTracker::kSegment, 0);
      break;
    case CImageDoc::kDeskewTool:
      m_document.TakeUndoCopy();
      m_tracker.Begin(point.x(), point.y(), viewport(), CSelectionTracker::kNewRect, 255);
      break;
    case CImageDoc::kZoomTool:
      if (const auto index = SteppedZoomIndex(1))
        SetZoom(*index, point.x(), point.y());
      break;
    default:
      break;
  }
  viewport()->update();
}

void CImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
  // Qt sends a double click in place of the second press. Without this, every second one of
  // several quick clicks with the zoom tool would be lost.
  mousePressEvent(event);
}

void CImageView::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint point = event->position().toPoint();
  if (m_display && m_tracker.Tracking() && (event->buttons() & Qt::LeftButton)) {
    switch (m_document.Tool()) {
      case CImageDoc::kSelectionTool:
        if (!m_document.HasFloating()) {
          m_tracker.Track(point.x(), point.y());
        } else if (m_tracker.TrackingKind() == CSelectionTracker::kMove) {
          m_tracker.Track(point.x(), point.y());
          // The tracker is corrected first, so that the floating display gets the final place.
          KeepInImage(m_tracker);
          if (m_floatDisplay)
            m_floatDisplay->SetDisplayDeviceRect(TrackerRect());
        }
        break;
      case CImageDoc::kLineTool:
      case CImageDoc::kDeskewTool:
        m_tracker.Track(point.x(), point.y());
        break;
      case CImageDoc::kBrushTool: {
        m_tracker.Track(point.x(), point.y());
        const kv::Rect& segment = m_tracker.Rect();
        // The brush draws on the page during the drag: the ends of the tracker's segment are
        // converted to page pixels and drawn at each move.
        const QPoint from = WindowToImage({segment.left, segment.top});
        const QPoint to = WindowToImage({segment.right, segment.bottom});
        m_document.DrawStroke(from.x(), from.y(), to.x(), to.y());
        break;
      }
      default:
        break;
    }
    // No scrolling while an image floats, since KeepInImage holds it within the displayed part.
    if (!viewport()->rect().contains(point) && !m_document.HasFloating())
      AutoScroll(point);
    viewport()->update();
  }
  UpdateCursor(point);
  PublishPosition(point);
}

void CImageView::UpdateCursor(QPoint point)
{
  Qt::CursorShape shape = Qt::ArrowCursor;
  switch (m_document.Tool()) {
    case CImageDoc::kSelectionTool: {
      // Indexed by the tracker's hit code.
      static constexpr Qt::CursorShape kByHit[] = {Qt::ArrowCursor,    Qt::SizeAllCursor,  Qt::SizeHorCursor,
                                                   Qt::SizeHorCursor,  Qt::SizeVerCursor,  Qt::SizeVerCursor,
                                                   Qt::SizeFDiagCursor, Qt::SizeFDiagCursor, Qt::SizeBDiagCursor,
                                                   Qt::SizeBDiagCursor};
      const int hit = m_tracker.HitTest(point.x(), point.y());
      // With a floating image only code 1, the move, changes the cursor, because its handles do
      // nothing. Codes outside the table keep the arrow.
      if (hit >= 0 && hit < int(std::size(kByHit)) && (!m_document.HasFloating() || hit == 1))
        shape = kByHit[hit];
      break;
    }
    case CImageDoc::kLineTool:
    case CImageDoc::kBrushTool:
    case CImageDoc::kDeskewTool:
      shape = Qt::CrossCursor;
      break;
    case CImageDoc::kZoomTool:
      shape = Qt::PointingHandCursor;
      break;
    default:
      break;
  }
  viewport()->setCursor(shape);
}

// Scrolls towards a point held outside the window while tracking.
void CImageView::AutoScroll(QPoint point)
{
  // Needs m_display, which the caller has tested. It runs once per move event, so scrolling stops
  // when the pointer rests.
  GearScrollInfo info;
  if (m_display->GetDisplayScrollInfo(&info) != 0)
    return;
  const QRect area = viewport()->rect();
  int x = info.hPos, y = info.vPos;
  if (point.x() < area.left())
    x = std::max(info.hMin, x + point.x() - area.left());
  else if (point.x() > area.right())
    x = std::min(info.hMax, x + point.x() - area.right());
  if (point.y() < area.top())
    y = std::max(info.vMin, y + point.y() - area.top());
  else if (point.y() > area.bottom())
    y = std::min(info.vMax, y + point.y() - area.bottom());
  if (x == info.hPos && y == info.vPos)
    return;
  // The tracker is in window pixels and must move against the scroll to stay on the same page
  // pixels: 100 - 131 = -31.
  m_tracker.Offset(info.hPos - x, info.vPos - y);
  m_display->DisplayScrollTo(x, y);
  // Its guard flag keeps scrollContentsBy from moving the tracker a second time.
  UpdateScrollBars();
}

void CImageView::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton || !m_tracker.Tracking())
    return;
  if (!m_display) {
    // The page went while tracking: only let the mouse go.
    m_tracker.End();
    m_tracker.SetRect({});
    return;
  }
  const GearRect rect = ClippedSelection();
  switch (m_document.Tool()) {
    case CImageDoc::kSelectionTool:
      // Sorts the corners, as a drag may run towards the top left: from (200, 150) to (80, 60) is
      // stored as 80, 60, 200, 150.
      m_document.m_rcSelection = {std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                                  std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
      m_tracker.End();
      m_document.UpdateAllViews(nullptr, CImageDoc::kHintAll);
      // Returns without clearing the tracker, which OnUpdate has just set from the new selection.
      return;
    case CImageDoc::kDeskewTool:
      // The ends are passed unsorted: sorting them separately would turn a rising line into a
      // falling one.
      m_document.DeskewByLine(rect.left, rect.top, rect.right, rect.bottom);
      m_tracker.SetRect({});
      break;
    case CImageDoc::kLineTool:
    case CImageDoc::kBrushTool:
      m_document.DrawStroke(rect.left, rect.top, rect.right, rect.bottom);
      m_tracker.SetRect({});
      break;
    default:
      break;
  }
  m_tracker.End();
  m_tracker.SetRect({});
  viewport()->update();
}

void CImageView::paintEvent(QPaintEvent* event)
{
  if (!m_display || event->rect().isEmpty())
    return;
  // Drawn off screen so that the tracker can invert what lies under it.
  QImage canvas(viewport()->size(), QImage::Format_RGB32);
  canvas.fill(palette().color(QPalette::Dark));
  {
    // Order matters: the page, the floating image and the structure come first, so that the
    // tracker's outline inverts the finished picture. The block ends the painter before the canvas
    // is copied to the window.
    QPainter painter(&canvas);
    painter.setClipRect(event->rect());
    m_display->Draw(painter);
    if (m_floatDisplay)
      m_floatDisplay->Draw(painter);
    if (const PageStructure* structure = m_showStructure ? StructureOf(CurrentPage()) : nullptr)
      DrawPageStructure(painter, *structure, [this](QPoint point) { return ImageToWindow(point); });
    const int tool = m_document.Tool();
    kv::QtPainter dc(painter);
    if (tool == CImageDoc::kSelectionTool) {
      // White by exclusive or inverts what lies under the outline.
      dc.SetPen({kv::PenStyle::Solid, 1, 0xFFFFFF});
      m_tracker.DrawFrame(dc, nullptr);
    } else if (m_tracker.Tracking() && (tool == CImageDoc::kLineTool || tool == CImageDoc::kDeskewTool)) {
      // The document's width is in page pixels, so the preview line scales with the zoom: 6 at 50
      // percent is drawn 3 wide.
      m_tracker.DrawLine(dc, m_document.LineWidth() * int(m_zoomPercent) / 100);
    }
  }
  QPainter screen(viewport());
  screen.drawImage(event->rect(), canvas, event->rect());
}

void CImageView::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  if (!m_display)
    return;
  SetDeviceRect();
  // A new window size changes the zoom only when the page is fitted; at a fixed zoom the
  // percentage stays equal and the status is left alone.
  const double percent = m_display->Zoom() * 100;
  UpdateScrollBars();
  if (percent != m_zoomPercent) {
    m_zoomPercent = percent;
    PublishStatus();
  }
}

// The arguments are ignored because the display may limit the position. The movement is measured
// from its scroll position before and after.
void CImageView::scrollContentsBy(int /*dx*/, int /*dy*/)
{
  if (m_display && !m_syncingScrollBars) {
    GearScrollInfo before;
    m_display->GetDisplayScrollInfo(&before);
    m_display->DisplayScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->value());
    GearScrollInfo after;
    m_display->GetDisplayScrollInfo(&after);
    // From position 100 to 140 the tracker moves by -40, which keeps it on the same page pixels;
    // the floating image follows it.
    m_tracker.Offset(before.hPos - after.hPos, before.vPos - after.vPos);
    if (m_floatDisplay && !m_tracker.Rect().IsEmpty())
      m_floatDisplay->SetDisplayDeviceRect(TrackerRect());
  }
  viewport()->update();
}

// Prints pages first to last, counted from 1 with both ends included and cut to the pages there
// are. Returns false for an empty range or at the first step that fails.
bool CImageView::PrintPages(QPrinter& printer, int first, int last)
{
  first = std::max(first, 1);
  last = std::min(last, PageCount());
  QPainter painter;
  // The range is tested first, so an empty one does not start a print job.
  if (first > last || !painter.begin(&printer))
    return false;
  for (int page = first; page <= last; ++page) {
    // begin has already opened the first sheet; a new page there would leave a blank one in front.
    if (page > first && !printer.newPage())
      return false;
    // Each page gets a display of its own, so printing leaves the view's zoom and scroll position
    // alone.
    GearImageDisplay display(m_document.GearPage(page - 1));
    if (display.Print(painter, printer.resolution()) != 0)
      return false;
  }
  return painter.end();
}

QPrinter& CImageView::Printer()
{
  // Made once and kept to the end: a printer destroyed after the
  // application object may still reach the print system.
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

void CImageView::OnPrint()
{
  if (!m_document.Current())
    return;
  QPrinter& printer = Printer();
  QPrintDialog dialog(&printer, this);
  dialog.setMinMax(1, PageCount());
  dialog.setFromTo(1, PageCount());
  dialog.setOption(QAbstractPrintDialog::PrintPageRange);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // All pages are printed unless the dialog says otherwise. The printer counts pages from 1 while
  // CurrentPage() counts from 0, hence the + 1 below.
  int first = 1, last = PageCount();
  if (printer.printRange() == QPrinter::PageRange) {
    first = printer.fromPage();
    last = printer.toPage();
  } else if (printer.printRange() == QPrinter::CurrentPage) {
    first = last = CurrentPage() + 1;
  }
  PrintPages(printer, first, last);
}

// Gives the page, zoom, size and structure texts as one line, whether or not this is the active
// view; empty without pages.
QString CImageView::StatusText() const
{
  if (PageCount() == 0)
    return {};
  const kv::Image& page = Page(CurrentPage());
  QString structure;
  if (const PageStructure* found = m_showStructure ? StructureOf(CurrentPage()) : nullptr)
    structure = "    " + found->Summary();
  // The summary is appended after the arg calls, so a percent sign with a digit in it cannot be
  // taken for a placeholder.
  return tr("Page %1 / %2    %3%    %4×%5")
             .arg(CurrentPage() + 1)
             .arg(PageCount())
             .arg(int(std::lround(m_zoomPercent)))
             .arg(page.Width())
             .arg(page.Height()) +
         structure;
}
