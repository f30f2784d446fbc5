/*
 * Runs the main window, where the active MDI child decides which menus are shown and which view
 * counts as active. The area's signal, AddChild and the destruction of a child all lead to
 * OnSubWindowActivated, which compares against m_lastActive so that views hear only of real
 * changes. Menus are built once for each resource id, kept, and swapped in the menu bar. Control
 * bars and status panes are kept by id, and UpdateCommandUi refreshes them through the command
 * router.
 */
#include "platform/qt/mdi_frame.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "platform/core/resources.h"
#include "platform/qt/app_base.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/document.h"
#include "platform/qt/menu_resource.h"

namespace kv {
namespace {

// The window list added to a menu named "&Window".
constexpr char kWindowListProperty[] = "kvWindowList";

QString Text(uint32_t id)
{
  // The length is passed on because a string_view need not end in a null character.
  const std::string_view text = LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

MdiFrame::MdiFrame(QWidget* parent) : QMainWindow(parent)
{
  m_mdiArea = new QMdiArea(this);
  m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_mdiArea);
  connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &MdiFrame::OnSubWindowActivated);
  // Windows opened before the frame was laid out (files from the command
  // line) are brought inside once the area has its size.
  m_mdiArea->viewport()->installEventFilter(this);
}

MdiFrame::~MdiFrame()
{
  // The MDI area still reports activations while the base class deletes the
  // windows; by then this object's members are gone.
  disconnect(m_mdiArea, nullptr, this, nullptr);
}

MdiChild* MdiFrame::ActiveChild() const
{
  // Null when no window is active, and also for a subwindow that is not an MdiChild.
  return qobject_cast<MdiChild*>(m_mdiArea->activeSubWindow());
}

View* MdiFrame::ActiveView() const
{
  MdiChild* child = ActiveChild();
  return child ? child->ActiveView() : nullptr;
}

Document* MdiFrame::ActiveDocument() const
{
  View* view = ActiveView();
  return view ? view->GetDocument() : nullptr;
}

MdiChild* MdiFrame::AddChild(Document& document, QWidget* content, bool maximized)
{
  // Only the first window maximises itself; later ones follow the state
  // the area gives them.
  maximized = maximized && !m_mdiArea->activeSubWindow();
  auto* child = new MdiChild(document, content);
  m_mdiArea->addSubWindow(child);
  // Before the frame shows, its area has no size yet.
  child->resize((isVisible() ? m_mdiArea->viewport()->size() : size()) * 3 / 4);
  if (maximized)
    child->showMaximized();
  else
    child->show();
  // Follows the show call because a maximised window must be recognised as such and left alone.
  KeepChildrenInside();
  m_mdiArea->setActiveSubWindow(child);
  // The area does not always report the last window going.
  connect(child, &QObject::destroyed, this,
          [this] { QTimer::singleShot(0, this, [this] { OnSubWindowActivated(nullptr); }); });
  // If the area has already reported this window, m_lastActive matches and the view is not
  // activated twice.
  OnSubWindowActivated(child);
  return child;
}

void MdiFrame::KeepChildrenInside()
{
  // Before the frame shows, its area has only a placeholder size: the
  // windows are fitted when it shows and its area gets its size.
  const QSize area = m_mdiArea->viewport()->size();
  if (area.isEmpty() || !m_mdiArea->isVisible())
    return;
  for (QMdiSubWindow* child : m_mdiArea->subWindowList()) {
    if (child->isMaximized() || child->isMinimized())
      continue;
    QRect r = child->geometry();
    // The size is cut first so that the upper limits below cannot turn negative, which std::clamp
    // does not allow. In an area 800 wide, a window 1000 wide becomes 800 wide at 0, and one 400
    // wide at 600 moves to 400.
    r.setSize(r.size().boundedTo(area));
    r.moveLeft(std::clamp(r.left(), 0, area.width() - r.width()));
    r.moveTop(std::clamp(r.top(), 0, area.height() - r.height()));
    if (r != child->geometry())
      child->setGeometry(r);
  }
}

bool MdiFrame::eventFilter(QObject* watched, QEvent* event)
{
  // The filter sees the event before the viewport does, so the fitting is queued until the resize
  // has been handled.
  if (watched == m_mdiArea->viewport() && event->type() == QEvent::Resize)
    QTimer::singleShot(0, this, [this] { KeepChildrenInside(); });
  return QMainWindow::eventFilter(watched, event);
}

void MdiFrame::ForgetChild(MdiChild* child)
{
  // Called from the child's destructor; otherwise the next activation would ask a deleted window
  // for its view.
  if (m_lastActive == child)
    m_lastActive = nullptr;
}

const std::vector<QMenu*>& MdiFrame::MenusOf(uint32_t id)
{
  auto it = m_menus.find(id);
  if (it != m_menus.end())
    return it->second;
  // A resource that cannot be parsed is stored as an empty list, so its warning is given once and
  // not at each activation.
  std::vector<QMenu*> menus;
  std::string error;
  AppBase* app = AppBase::Instance();
  if (app) {
    if (auto items = ParseMenuResource(LoadMenuText(id), &error)) {
      menus = BuildMenus(*items, app->Router(), this);
    } else {
      qWarning("Menu resource %u: %s", unsigned(id), error.c_str());
    }
  }
  for (QMenu* menu : menus) {
    // Runs at each opening, so the window list and the command states are current. The actions are
    // fetched after the fill, which deletes the previous list's entries.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      if (menu->title() == QLatin1String("&Window"))
        FillWindowMenu(menu);
      if (AppBase* current = AppBase::Instance())
        current->Router().UpdateActions(menu->actions());
    });
  }
  return m_menus.emplace(id, std::move(menus)).first->second;
}

bool MdiFrame::ShowMenuResource(uint32_t id)
{
  // An id without text is refused before anything changes, so the present menus stay.
  if (LoadMenuText(id).empty())
    return false;
  if (id == m_currentMenu)
    return true;
  const std::vector<QMenu*>& menus = MenusOf(id);
  // The old menus live on in m_menus, and a key live in both sets would be ambiguous to Qt. Zero
  // means no menu has been shown yet.
  if (m_currentMenu)
    SetShortcutsLive(m_currentMenu, false);
  // This only takes the menus off the bar; they are kept for the next switch.
  menuBar()->clear();
  for (QMenu* menu : menus) menuBar()->addMenu(menu);
  m_currentMenu = id;
  SetShortcutsLive(id, true);
  return true;
}

void MdiFrame::SetShortcutsLive(uint32_t id, bool live)
{
  auto it = m_menus.find(id);
  if (it != m_menus.end())
    SetMenuShortcutsLive(it->second, live);
}

void MdiFrame::FillWindowMenu(QMenu* menu)
{
  // Only entries marked by an earlier fill go; deleting an action also removes it from the menu.
  // The menu's own commands stay.
  for (QAction* action : menu->actions())
    if (action->property(kWindowListProperty).toBool())
      delete action;
  const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
  if (windows.isEmpty())
    return;
  // The separator carries the mark too, or one more would pile up at each opening.
  menu->addSeparator()->setProperty(kWindowListProperty, true);
  int number = 1;
  for (QMdiSubWindow* window : windows) {
    // Only single digits become access keys: the third window reads "&3 Title", the tenth "10
    // Title".
    const QString text = number < 10 ? QString("&%1 %2").arg(number).arg(window->windowTitle())
                                     : QString("%1 %2").arg(number).arg(window->windowTitle());
    QAction* action = menu->addAction(text, this, [this, window] { m_mdiArea->setActiveSubWindow(window); });
    action->setProperty(kWindowListProperty, true);
    action->setCheckable(true);
    action->setChecked(window == m_mdiArea->activeSubWindow());
    ++number;
  }
}

QToolBar* MdiFrame::CreateToolBar(int barId, uint32_t resourceId, const QString& title, QToolBar* bar)
{
  AppBase* app = AppBase::Instance();
  std::string error;
  auto buttons = ParseToolBarResource(LoadToolBarText(resourceId), &error);
  // A resource without buttons also counts as a failure. A bar passed in is then deleted, so the
  // caller must not use it after a null result.
  if (!app || !buttons || buttons->empty()) {
    qWarning("Tool-bar resource %u: %s", unsigned(resourceId), error.c_str());
    delete bar;
    return nullptr;
  }
  if (!bar)
    bar = new QToolBar(this);
  bar->setWindowTitle(title);
  // Qt tells tool bars apart by object name when it saves and restores a main window's layout.
  bar->setObjectName(QString("ToolBar%1").arg(barId));
  FillToolBar(bar, *buttons, app->Router());
  addToolBar(Qt::TopToolBarArea, bar);
  AddControlBar(barId, bar);
  return bar;
}

void MdiFrame::PostCommand(int id)
{
  // Queued so that the current handler returns before the command runs; bound to this frame, it is
  // dropped if the frame is destroyed first.
  QTimer::singleShot(0, this, [id] {
    if (AppBase* app = AppBase::Instance())
      app->Router().Route(id);
  });
}

void MdiFrame::AddControlBar(int id, QWidget* bar)
{
  if (bar->objectName().isEmpty())
    bar->setObjectName(QString("ControlBar%1").arg(id));
  // A second bar with the same id takes over the entry; the earlier widget is not deleted.
  m_bars[id] = bar;
}

QWidget* MdiFrame::ControlBar(int id) const
{
  auto it = m_bars.find(id);
  return it == m_bars.end() ? nullptr : it->second;
}

void MdiFrame::SetIndicators(const std::vector<int>& ids)
{
  for (auto& [id, label] : m_panes) delete label;
  m_panes.clear();
  // The message label takes the free width and is listed under id 0, which UpdateCommandUi skips
  // because it is no command.
  auto* message = new QLabel(statusBar());
  statusBar()->addWidget(message, 1);
  m_panes.emplace_back(0, message);
  for (int id : ids) {
    auto* pane = new QLabel(Text(uint32_t(id)), statusBar());
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The resource text sets the least width, so the pane does not shrink when its text is
    // cleared.
    pane->setMinimumWidth(pane->sizeHint().width());
    // Permanent widgets are not covered by temporary status messages.
    statusBar()->addPermanentWidget(pane);
    m_panes.emplace_back(id, pane);
  }
}

QLabel* MdiFrame::Pane(int id) const
{
  for (const auto& [paneId, label] : m_panes)
    if (paneId == id)
      return label;
  return nullptr;
}

void MdiFrame::SetPaneText(int id, const QString& text)
{
  if (QLabel* pane = Pane(id))
    pane->setText(text);
}

QString MdiFrame::PaneText(int id) const
{
  QLabel* pane = Pane(id);
  return pane ? pane->text() : QString();
}

void MdiFrame::UpdateCommandUi(CommandRouter& router)
{
  router.UpdateActions(menuBar()->actions());
  // Bars that are not tool bars have no actions to refresh here and are passed over.
  for (const auto& [id, bar] : m_bars)
    if (auto* toolBar = qobject_cast<QToolBar*>(bar))
      router.UpdateActions(toolBar->actions());
  // An indicator pane without a handler enabling it shows no text.
  for (const auto& [id, pane] : m_panes) {
    if (id == 0)
      continue;
    const CommandUpdate update = router.Update(id);
    pane->setEnabled(update.enabled);
    // An enabled pane without a text from its handler keeps what SetPaneText wrote; a disabled one
    // is emptied even if a text was given.
    if (update.text)
      pane->setText(*update.text);
    if (!update.enabled)
      pane->setText(QString());
  }
}

intptr_t MdiFrame::OnWindowMessage(uint32_t /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/)
{
  return 0;
}

bool MdiFrame::event(QEvent* event)
{
  // A window message handled here goes no further; other events take Qt's normal path.
  if (DispatchWindowMessage(this, event))
    return true;
  return QMainWindow::event(event);
}

void MdiFrame::OnSubWindowActivated(QMdiSubWindow* /*window*/)
{
  // A window closing activates nothing: look at what is left.
  MdiChild* active = ActiveChild();
  // The old view is told first, then the panes are cleared, and only then is the new view told, so
  // that what it writes is not wiped.
  if (active != m_lastActive) {
    if (m_lastActive)
      if (View* view = m_lastActive->ActiveView())
        view->OnActivateView(false);
    m_lastActive = active;
    // The panes belong to the newly active view, which writes its own.
    for (auto& [id, pane] : m_panes) pane->clear();
    if (active)
      if (View* view = active->ActiveView())
        view->OnActivateView(true);
  }
  // Runs even when the active window is the same; ShowMenuResource returns early for the menu
  // already shown.
  ShowMenuResource(MenuResourceFor(active));
  OnActiveChildChanged(active);
  emit activeChildChanged();
  if (AppBase* app = AppBase::Instance())
    app->ScheduleUpdatePass();
}

void MdiFrame::OnActiveChildChanged(MdiChild* /*child*/) {}

uint32_t MdiFrame::MenuResourceFor(MdiChild* child) const
{
  if (child && child->GetDocument() && child->GetDocument()->Template())
    return child->GetDocument()->Template()->MenuId();
  // Without a window, or with one already dismissed from its document, the answer is the current
  // menu, so the menu bar stays as it is.
  return m_currentMenu;
}

}  // namespace kv
