/*
 * Reads the pages of an image file and shows one at a time in a scrolling window with zoom, page
 * and structure actions. LoadPages decodes the file, and the constructor wraps the pages and
 * builds the actions. PreparePage then makes a new display for the current page. The display holds
 * the zoom and scroll position; m_zoomPercent and the scroll bars are copies refreshed from it
 * after a change. Page structures are searched for on request and kept per page, and painting
 * draws them over the image.
 */
#include "imaging/image_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"

namespace {

std::string DescribeErrors(const kv::ImagingErrorList& errors)
{
  // Falls back to the general failure text, so that a failed step with no recorded entry still
  // gives a message.
  if (errors.Empty())
    return std::string(kv::ImagingErrorText(kv::imaging_error::kFailure));
  const kv::ImagingErrorEntry& first = errors.Entry(0);
  std::string text(kv::ImagingErrorText(first.code));
  if (!first.detail.empty())
    text += " (" + first.detail + ")";
  return text;
}

}  // namespace

ImageWindow::LoadResult ImageWindow::LoadPages(const std::filesystem::path& path)
{
  LoadResult result;
  kv::ImagingErrorList errors;
  const auto data = kv::ReadWholeFile(path, errors);
  if (!data) {
    result.error = DescribeErrors(errors);
    return result;
  }
  const auto count = kv::CountImagePages(*data, errors);
  if (!count || *count < 1) {
    // Two cases meet here: no count means that reading the file failed and errors says why, while
    // a count below 1 gets the "no image" text.
    result.error =
        count ? std::string(kv::ImagingErrorText(kv::imaging_error::kNoImage)) : DescribeErrors(errors);
    return result;
  }
  // Further pages are left out without an error: a 40-page file gives 32 pages and an empty error
  // text.
  const int pages = std::min(*count, kMaxPages);
  for (int page = 1; page <= pages; ++page) {
    auto image = kv::DecodeImagePage(*data, page, errors);
    if (!image) {
      result.error = DescribeErrors(errors);
      // The pages decoded so far stay in the result, so it can hold both pages and an error.
      break;
    }
    result.pages.push_back(std::move(*image));
  }
  return result;
}

ImageWindow::ImageWindow(std::vector<kv::Image> pages, const QString& path, QWidget* parent)
    : QAbstractScrollArea(parent), m_path(path)
{
  for (kv::Image& page : pages) {
    if (PageCount() == kMaxPages)
      break;
    auto gear = std::make_unique<CGearImage>();
    gear->Attach(std::move(page));
    m_pages.push_back(std::move(gear));
  }
  // One slot per page, sized once. The two vectors share their index, and since neither is resized
  // later, pointers returned by StructureOf stay valid while the window lives, as long as the slot
  // is not reassigned.
  m_structures.resize(m_pages.size());
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  // The order matters: UpdateActions dereferences the actions made here and reads the zoom that
  // PreparePage takes from the display.
  CreateActions();
  PreparePage();
  UpdateActions();
}

// Members are destroyed in reverse order of declaration, so m_display goes before the pages it was
// built on.
ImageWindow::~ImageWindow() = default;

void ImageWindow::CreateActions()
{
  auto makeAction = [this](const QString& text, const QKeySequence& key, auto slot) {
    auto* action = new QAction(text, this);
    action->setShortcut(key);
    // Only the active window's keys count, when several images are open.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
  };
  m_zoomIn = makeAction(tr("Zoom &In"), QKeySequence::ZoomIn, &ImageWindow::ZoomIn);
  m_zoomOut = makeAction(tr("Zoom &Out"), QKeySequence::ZoomOut, &ImageWindow::ZoomOut);
  m_fitAction =
      makeAction(tr("&Fit in Window"), QKeySequence(Qt::CTRL | Qt::Key_0), &ImageWindow::FitToWindow);
  m_fitAction->setCheckable(true);

  auto* zoomMenu = new QMenu(tr("&Zoom"), this);
  m_zoomGroup = new QActionGroup(this);
  for (int i = 0; i < kZoomCount; ++i) {
    QAction* action = zoomMenu->addAction(QString("%1%").arg(kZoomPercents[i]));
    action->setCheckable(true);
    m_zoomGroup->addAction(action);
    connect(action, &QAction::triggered, this, [this, i] { SetZoomIndex(i); });
    // Kept in the order of kZoomPercents, because UpdateActions matches action i with percentage
    // i.
    m_zoomActions.push_back(action);
  }
  addAction(zoomMenu->menuAction());

  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  m_nextPage = makeAction(tr("&Next Page"), QKeySequence(Qt::Key_PageDown),
                          [this] { SetCurrentPage(m_currentPage + 1); });
  m_previousPage = makeAction(tr("&Previous Page"), QKeySequence(Qt::Key_PageUp),
                              [this] { SetCurrentPage(m_currentPage - 1); });

  auto* structureSeparator = new QAction(this);
  structureSeparator->setSeparator(true);
  addAction(structureSeparator);
  m_structureAction = new QAction(tr("Show page structure"), this);
  m_structureAction->setCheckable(true);
  // Connected to toggled, which also fires when code changes the check mark; ShowPageStructure
  // blocks the signal for that reason.
  connect(m_structureAction, &QAction::toggled, this, &ImageWindow::ShowPageStructure);
  addAction(m_structureAction);
}

void ImageWindow::UpdateActions()
{
  m_nextPage->setEnabled(m_currentPage + 1 < PageCount());
  m_previousPage->setEnabled(m_currentPage > 0);
  m_zoomIn->setEnabled(m_zoomPercent < kZoomPercents[kZoomCount - 1]);
  m_zoomOut->setEnabled(m_zoomPercent > kZoomPercents[0]);
  m_fitAction->setChecked(m_fit);
  // No percentage is checked while fitting, even if the fitted zoom equals a table value.
  for (int i = 0; i < kZoomCount; ++i)
    m_zoomActions[size_t(i)]->setChecked(!m_fit && m_zoomPercent == kZoomPercents[i]);
}

void ImageWindow::SetCurrentPage(int n)
{
  if (m_pages.empty())
    return;
  // Out-of-range requests go to the nearest end: with 5 pages, 9 becomes 4 and -1 becomes 0.
  n = std::clamp(n, 0, PageCount() - 1);
  if (n == m_currentPage)
    return;
  // Must be set before EnsureStructure, which looks at the current page. If nothing is found
  // there, the overlay is switched off and stays off on later pages until it is asked for again.
  m_currentPage = n;
  if (m_showStructure && !EnsureStructure())
    ShowPageStructure(false);
  PreparePage();
  UpdateActions();
  emit statusChanged();
}

bool ImageWindow::EnsureStructure()
{
  std::optional<PageStructure>& structure = m_structures[size_t(m_currentPage)];
  // A found structure is reused. A search that yields nothing leaves the slot empty, so the next
  // request searches again.
  if (!structure) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    structure = FindPageStructure(Page(m_currentPage));
    QApplication::restoreOverrideCursor();
  }
  return structure.has_value();
}

void ImageWindow::ShowPageStructure(bool show)
{
  if (m_pages.empty())
    show = false;
  if (show && !EnsureStructure())
    show = false;
  const bool changed = show != m_showStructure;
  m_showStructure = show;
  {
    // The check mark is set even when the state has not changed: if the user ticks the action and
    // nothing is found, m_showStructure was false all along but the tick has to go. Without the
    // blocker, setChecked would call this method again.
    const QSignalBlocker blocker(m_structureAction);
    m_structureAction->setChecked(show);
  }
  if (changed) {
    viewport()->update();
    emit statusChanged();
  }
}

const PageStructure* ImageWindow::StructureOf(int index) const
{
  // Never starts a search, so painting and the status text can call it freely.
  if (index < 0 || index >= PageCount() || !m_structures[size_t(index)])
    return nullptr;
  return &*m_structures[size_t(index)];
}

void ImageWindow::PreparePage()
{
  m_display.reset();
  if (m_pages.empty())
    return;
  m_display = std::make_unique<GearImageDisplay>(*m_pages[size_t(m_currentPage)]);
  m_display->SetDefaultDisplayFlags();
  GearSetRenderMode(*m_display, kGearRenderView, 90, false);
  SetDeviceRect();
  if (m_fit)
    m_display->SetDisplayValue8(1);
  else
    m_display->SetDisplayZoom(m_zoomPercent);
  // Read back from the display because fitting works out its own percentage.
  m_zoomPercent = m_display->Zoom() * 100;
  UpdateScrollBars();
  viewport()->update();
}

void ImageWindow::SetDeviceRect()
{
  const QRect area = viewport()->rect();
  m_display->SetDisplayDeviceRect({area.left(), area.top(), area.right(), area.bottom()});
}

void ImageWindow::ApplyZoom(double percent, bool fit)
{
  if (!m_display || (percent == m_zoomPercent && fit == m_fit))
    return;
  // Keep the page point at the middle of the window where it is.
  QPoint middle = viewport()->rect().center();
  // Converts the point in place to image coordinates, so it must run while the old zoom is still
  // set.
  m_display->PointToImage(middle);
  m_fit = fit;
  if (fit)
    m_display->SetDisplayValue8(1);
  else
    m_display->SetDisplayZoom(percent);
  m_zoomPercent = m_display->Zoom() * 100;
  // Scrolls so that the same image point is in the middle again: point x 1000 at zoom 0.5 lies at
  // 500, and a viewport 600 wide needs a scroll position of 200.
  m_display->DisplayScrollTo(int(middle.x() * m_display->Zoom()) - viewport()->width() / 2,
                             int(middle.y() * m_display->Zoom()) - viewport()->height() / 2);
  UpdateScrollBars();
  viewport()->update();
  UpdateActions();
  emit statusChanged();
}

void ImageWindow::SetZoomIndex(int index)
{
  index = std::clamp(index, 0, kZoomCount - 1);
  ApplyZoom(kZoomPercents[index], false);
}

void ImageWindow::ZoomIn()
{
  for (int percent : kZoomPercents) {
    // Takes the first larger table entry, so a fitted 37.5 goes to 50. The small margin stops a
    // zoom that rounding left just below an entry from stepping to that same entry. At 400 nothing
    // happens.
    if (percent > m_zoomPercent + 1e-9) {
      ApplyZoom(percent, false);
      return;
    }
  }
}

void ImageWindow::ZoomOut()
{
  // Searches from the top for the first smaller entry, so a fitted 37.5 goes to 33.
  for (int i = kZoomCount - 1; i >= 0; --i) {
    if (kZoomPercents[i] < m_zoomPercent - 1e-9) {
      ApplyZoom(kZoomPercents[i], false);
      return;
    }
  }
}

void ImageWindow::FitToWindow()
{
  // The percentage is not applied when fitting; passing the current one leaves the fit flag to
  // decide whether there is anything to do.
  ApplyZoom(m_zoomPercent, true);
}

QPoint ImageWindow::ImageToWindow(QPoint imagePoint) const
{
  if (!m_display)
    return imagePoint;
  // A rectangle with both corners on the point lets RectToWindow convert it in place.
  GearRect rect{imagePoint.x(), imagePoint.y(), imagePoint.x(), imagePoint.y()};
  m_display->RectToWindow(rect);
  return {rect.left, rect.top};
}

void ImageWindow::UpdateScrollBars()
{
  GearScrollInfo info;
  if (!m_display || m_display->GetDisplayScrollInfo(&info) != 0)
    info = {};
  // Setting the bars must not scroll the display back.
  m_syncingScrollBars = true;
  horizontalScrollBar()->setRange(info.hMin, info.hMax);
  verticalScrollBar()->setRange(info.vMin, info.vMax);
  horizontalScrollBar()->setPageStep(viewport()->width());
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setSingleStep(16);
  verticalScrollBar()->setSingleStep(16);
  // The values follow the ranges because a scroll bar clamps its value to the range it has at that
  // moment.
  horizontalScrollBar()->setValue(info.hPos);
  verticalScrollBar()->setValue(info.vPos);
  m_syncingScrollBars = false;
}

void ImageWindow::paintEvent(QPaintEvent* /*event*/)
{
  if (!m_display)
    return;
  QPainter painter(viewport());
  m_display->Draw(painter);
  // Drawn after the page so that it lies on top. Points are converted during painting, so the
  // overlay follows the current zoom and scroll position.
  if (const PageStructure* structure = m_showStructure ? StructureOf(m_currentPage) : nullptr)
    DrawPageStructure(painter, *structure, [this](QPoint point) { return ImageToWindow(point); });
}

void ImageWindow::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  if (!m_display)
    return;
  SetDeviceRect();
  const double percent = m_display->Zoom() * 100;
  UpdateScrollBars();
  // A new window size can change a fitted zoom; when the percentage stays the same, no signal is
  // sent.
  if (percent != m_zoomPercent) {
    m_zoomPercent = percent;
    emit statusChanged();
  }
}

void ImageWindow::scrollContentsBy(int /*dx*/, int /*dy*/)
{
  // The bars' absolute values are used, so dx and dy are not needed. While UpdateScrollBars is
  // setting the bars, this only asks for a repaint.
  if (m_display && !m_syncingScrollBars)
    m_display->DisplayScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->value());
  viewport()->update();
}

QString ImageWindow::StatusText() const
{
  if (m_pages.empty())
    return {};
  const kv::Image& page = Page(m_currentPage);
  QString structure;
  if (const PageStructure* found = m_showStructure ? StructureOf(m_currentPage) : nullptr)
    structure = "    " + found->Summary();
  // Pages are shown from 1 and the zoom as a whole number, so 37.5 reads 38%. The structure
  // summary is added after the arg calls, so a percent sign in it cannot be taken for a
  // placeholder.
  return tr("Page %1 / %2    %3%    %4×%5")
             .arg(m_currentPage + 1)
             .arg(PageCount())
             .arg(int(std::lround(m_zoomPercent)))
             .arg(page.Width())
             .arg(page.Height()) +
         structure;
}
