/*
 * Runs the floating zoom window: which view paints it, which modes apply, which page image is
 * loaded and where the window sits. Source views stand in a list, most recently added first, and
 * paintEvent hands the painting to the one in front. The modes share m_flags, one bit group each,
 * which the context menu and SetMode change through the kModes table. Refresh records the point
 * and repaints at once, after returning the keyboard to the main window. Flags and rectangle are
 * read in the constructor and written by SavePlacement.
 */
#include "app/zoom_wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/score_view.h"
#include "app/window_placement.h"
#include "imaging_ui/image_display.h"
#include "platform/core/resources.h"
#include "platform/core/setting_access.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"

namespace {

constexpr uint32_t kTitleText = 111;
constexpr uint32_t kShowHideCommand = 288;
constexpr uint32_t kFlagsSetting = 296;
constexpr uint32_t kRectSetting = 297;
constexpr int kDefaultSide = 256;
constexpr int kSmallestSide = 32;

// Turns null when the main frame deletes the window, so ZoomWnd and SaveZoomWndPlacement need no
// notice of it.
QPointer<CZoomWnd> g_zoomWnd;

// Flags from the settings keep one choice per group; anything else there
// falls back to that group's default.
uint32_t SaneFlags(uint32_t flags)
{
  uint32_t sane = 0;
  const uint32_t zoom = flags & 0xFF;
  sane |= zoom == 1 || zoom == 2 || zoom == 4 ? zoom : 1;
  // The mask 0x7F00 leaves out kSkipRefresh, so a pending skip never comes in from the settings.
  // As an example, 0x20203 has no valid zoom 3 and becomes 0x20201, and 0 becomes 0x10101.
  const uint32_t source = flags & 0x7F00;
  sane |=
      source == CZoomWnd::kImageSource || source == CZoomWnd::kScoreSource ? source : CZoomWnd::kImageSource;
  const uint32_t mouse = flags & 0xFF0000;
  sane |= mouse == CZoomWnd::kMouseTrack || mouse == CZoomWnd::kMouseClick ? mouse : CZoomWnd::kMouseTrack;
  return sane;
}

// The stored rectangle moved (never resized) into the work area; a stored
// size larger than the work area is cut to it.
QRect PlaceInside(QRect rect, const QRect& area)
{
  // The inner max keeps the upper bound from falling below kSmallestSide, since std::clamp is
  // undefined when its bounds are reversed.
  rect.setWidth(std::clamp(rect.width(), kSmallestSide, std::max(area.width(), kSmallestSide)));
  rect.setHeight(std::clamp(rect.height(), kSmallestSide, std::max(area.height(), kSmallestSide)));
  return MovedInside(rect, area);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// Each row clears its group with mask and then sets bits; rows of zeros are menu separators. The
// row number is the index that SetMode, IsModeSet and FindModeByCommand use, so the order of rows
// matters to callers as well as to the menu.
const std::array<ZOOMWNDMODE, CZoomWnd::kModeCount> CZoomWnd::kModes = {{
    {0xFF00, 0x100, 256, 289, 283},
    {0xFF00, 0x200, 512, 290, 284},
    {0, 0, 0, 0, 0},
    {0xFF, 0x1, 768, 291, 285},
    {0xFF, 0x2, 1024, 292, 286},
    {0xFF, 0x4, 1280, 293, 287},
    {0, 0, 0, 0, 0},
    {0xFF0000, 0x10000, 1536, 294, 0},
    {0xFF0000, 0x20000, 1792, 295, 0},
    {0, 0, 0, 0, 0},
}};

CZoomWnd::CZoomWnd(QWidget* owner) : QWidget(owner, Qt::Tool)
{
  setWindowTitle(QString::fromUtf8(kv::LoadString(kTitleText)));
  if (windowTitle().isEmpty())
    setWindowTitle(tr("Zoom Window"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // 256 x 256 at the top-right corner of the work area, or where it was
  // last time.
  const QRect area = GetDesktopWorkArea();
  // right() is the last pixel inside, hence the + 1: with a right edge of 1919 the window starts
  // at 1664 and ends at 1919.
  QRect rect(area.right() - kDefaultSide + 1, area.top(), kDefaultSide, kDefaultSide);
  kv::SettingRect stored{};
  if (kv::GetSettingRect(kRectSetting, stored) && stored[2] > stored[0] && stored[3] > stored[1])
    rect = QRect(QPoint(stored[0], stored[1]), QPoint(stored[2] - 1, stored[3] - 1));
  setGeometry(PlaceInside(rect, area));
  m_flags = SaneFlags(uint32_t(kv::GetSettingInt(kFlagsSetting)));
}

void CZoomWnd::SavePlacement()
{
  // The skip bit concerns just the next refresh of this run, so it is not stored.
  kv::WriteSettingInt(kFlagsSetting, int32_t(m_flags & ~kSkipRefresh));
  SaveWindowRect(kRectSetting, this);
}

CZoomWnd::~CZoomWnd() = default;

// Counts from the front to the first empty slot, which relies on the list having no gaps;
// RemoveSourceView closes the one it makes.
int CZoomWnd::CountSourceViews() const
{
  int n = 0;
  while (n < kSourceSlots && m_views[size_t(n)])
    ++n;
  return n;
}

QWidget* CZoomWnd::FirstSourceView() const
{
  return m_views[0].data();
}

int CZoomWnd::AddSourceView(QWidget* view)
{
  if (view && m_views[0] != view) {
    // The view moves to the front; an eighth one falls out.
    auto end = std::find(m_views.begin(), m_views.end(), view);
    // A new view shifts the whole list and the last slot is overwritten, so with eight slots full
    // the oldest drops out. A view already listed shifts just those before it: adding C to A, B, C
    // gives C, A, B.
    if (end == m_views.end())
      end = m_views.end() - 1;
    std::move_backward(m_views.begin(), end, end + 1);
    m_views[0] = view;
  }
  return CountSourceViews();
}

int CZoomWnd::RemoveSourceView(QWidget* view)
{
  const auto found = std::find(m_views.begin(), m_views.end(), view);
  if (found != m_views.end()) {
    std::move(found + 1, m_views.end(), found);
    m_views.back() = nullptr;
  }
  return CountSourceViews();
}

// Brings a listed view to the front by swapping, so A, B, C with C chosen becomes C, B, A. Returns
// the slot it came from, or kSourceSlots when it is not listed; null needs its own test because it
// would match an empty slot.
int CZoomWnd::SetSourceView(QWidget* view)
{
  const auto found = std::find(m_views.begin(), m_views.end(), view);
  if (found == m_views.end() || !view)
    return kSourceSlots;
  const int slot = int(found - m_views.begin());
  if (slot > 0)
    std::swap(m_views[0], *found);
  return slot;
}

int CZoomWnd::FindModeByCommand(int command)
{
  for (int i = 0; i < kModeCount; ++i)
    if (kModes[size_t(i)].bits && kModes[size_t(i)].menuCommand == command)
      return i;
  return -1;
}

int CZoomWnd::SetMode(int index)
{
  if (index < 0 || index >= kModeCount)
    return -1;
  const ZOOMWNDMODE& mode = kModes[size_t(index)];
  // Only the row's own group changes: 0x10101 with the row {0xFF, 0x4} becomes 0x10104. A source
  // row's mask also covers kSkipRefresh and so drops a pending skip.
  m_flags = (m_flags & ~mode.mask) | mode.bits;
  if (isVisible()) {
    Refresh(nullptr, 0, true);
    // Refresh may do no more than use up a pending skip, and this still gets the new mode painted.
    update();
  }
  return index;
}

uint32_t CZoomWnd::IsModeSet(int index) const
{
  return index >= 0 && index < kModeCount ? m_flags & kModes[size_t(index)].bits : 0;
}

int CZoomWnd::GetZoomFactor() const
{
  switch (m_flags & 0xFF) {
    case 2:
      return 2;
    case 4:
      return 3;
    default:
      return 1;
  }
}

int CZoomWnd::SetImageFile(const std::string& name, int page)
{
  if (name.empty()) {
    m_imageName.clear();
    m_imagePage = 0;
    m_image.Release();
    m_picture = QImage();
    return 0;
  }
  // A return of 0 also means that the wanted image is already loaded, so it is no sign of failure.
  // After a failed load m_image is invalid, and the same name is tried again on the next call.
  if (SameNameIgnoringCase(name, m_imageName) && page == m_imagePage && m_image.IsValid())
    return 0;
  m_imageName = name.substr(0, 259);
  m_imagePage = page;
  m_image.Release();
  // The picture must go together with the image, because PagePicture converts again only when
  // m_picture is null.
  m_picture = QImage();
  std::error_code error;
  if (!std::filesystem::exists(m_imageName, error))
    return 0;
  return m_image.LoadFile(m_imageName.c_str(), page) == 0 && m_image.IsValid() ? 1 : 0;
}

const QImage& CZoomWnd::PagePicture()
{
  if (m_picture.isNull() && m_image.IsValid())
    m_picture = GearImageToQImage(*m_image.GetImage());
  return m_picture;
}

int CZoomWnd::Refresh(const QPoint* point, int value, bool erase)
{
  // The skip is used up by the first call, even while the window is hidden. A skipped or hidden
  // refresh also leaves the point and value as they were.
  if (m_flags & kSkipRefresh) {
    m_flags &= ~kSkipRefresh;
    return 0;
  }
  if (!isVisible())
    return 0;
  GiveFocusBack();
  if (point)
    m_point = *point;
  m_refreshValue = value;
  (void)erase;  // the painting view fills the whole window
  // repaint() paints before it returns, unlike update(), so the point and value must be set by
  // now.
  repaint();
  return 1;
}

void CZoomWnd::GiveFocusBack()
{
  const QWidget* focused = QApplication::focusWidget();
  // Goes on only if this window is active or holds the focus, so a refresh never takes the
  // keyboard from another window.
  if (QApplication::activeWindow() != this && (!focused || (focused != this && !isAncestorOf(focused))))
    return;
  kv::AppBase* app = kv::AppBase::Instance();
  QWidget* main = app ? app->MainFrame() : nullptr;
  if (!main)
    return;
  main->activateWindow();
  // The main window's keys are those of its active document's view.
  if (auto* view = app ? dynamic_cast<QWidget*>(app->GetActiveView()) : nullptr)
    view->setFocus(Qt::OtherFocusReason);
  else
    main->setFocus(Qt::OtherFocusReason);
}

void CZoomWnd::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  auto* view = qobject_cast<CEMFView*>(FirstSourceView());
  // WA_OpaquePaintEvent stops Qt from clearing the background, so the window must be filled here
  // when no view has painted it.
  if (!view || !view->PaintZoomWindow(painter, *this))
    painter.fillRect(rect(), palette().window());
}

void CZoomWnd::closeEvent(QCloseEvent* event)
{
  // The window is hidden, never destroyed, by its close button: the view's
  // Show/Hide command brings back what hiding it took away.
  event->ignore();
  if (auto* view = qobject_cast<CEMFView*>(FirstSourceView()))
    view->OnZoomWindowCommand(kShowHideCommand);
  else
    hide();
}

void CZoomWnd::contextMenuEvent(QContextMenuEvent* event)
{
  QMenu menu(this);
  for (int i = 0; i < kModeCount; ++i) {
    const ZOOMWNDMODE& mode = kModes[size_t(i)];
    if (!mode.bits) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromUtf8(kv::LoadString(mode.textId)));
    action->setCheckable(true);
    // The menu is rebuilt from m_flags each time it opens, so the check marks need no updating
    // when SetMode changes a group.
    action->setChecked(IsModeSet(i) != 0);
    connect(action, &QAction::triggered, this, [this, i] { SetMode(i); });
  }
  menu.exec(event->globalPos());
}

CZoomWnd* ZoomWndCreate()
{
  if (g_zoomWnd)
    return g_zoomWnd;
  kv::AppBase* app = kv::AppBase::Instance();
  kv::MdiFrame* frame = app ? app->MainFrame() : nullptr;
  if (!frame)
    return nullptr;
  g_zoomWnd = new CZoomWnd(frame);
  return g_zoomWnd;
}

CZoomWnd* ZoomWnd()
{
  return g_zoomWnd;
}

// Has to run while the main frame still exists, because the zoom window is deleted with it and
// nothing would then be stored.
void SaveZoomWndPlacement()
{
  if (g_zoomWnd)
    g_zoomWnd->SavePlacement();
}
