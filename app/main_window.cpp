/*
 * Runs the program's outer window, in which each open file sits in its own subwindow tagged with
 * its canonical path. Menu, dialog and drop requests all reach OpenDocumentFile, which uses that
 * tag to find a file already open. Each activation change passes through OnSubWindowActivated,
 * which moves m_statusSource to the document in front and refreshes what depends on it: the Close
 * and Save As actions, the View menu and the status text. Documents are handled as plain widgets,
 * and their optional abilities are looked up by name through Qt's meta-object system.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QString>
#include <QUrl>

#include "app/file_open.h"
#include "platform/core/resources.h"

namespace {

// The subwindow property that holds the canonical path of the file shown.
constexpr char kDocumentPath[] = "documentPath";

// Gives one spelling per file, so that links and relative paths to it compare equal.
// canonicalFilePath is empty for a file that does not exist; the absolute path then stands in.
QString CanonicalPath(const QString& path)
{
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

}  // namespace

// The order matters: CreateMenus connects to m_mdiArea and lists its windows, and
// OnSubWindowActivated uses the menus, the actions and the status pane.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
  const std::string_view title = kv::LoadString(12);
  setWindowTitle(QString::fromUtf8(title.data(), qsizetype(title.size())));
  resize(1024, 768);

  m_mdiArea = new QMdiArea(this);
  m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_mdiArea);
  connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::OnSubWindowActivated);

  m_statusPane = new QLabel(this);
  statusBar()->addPermanentWidget(m_statusPane);

  CreateMenus();
  // Sets the state for no window: Close and Save As disabled, View empty and disabled, status text
  // blank.
  OnSubWindowActivated(nullptr);
  setAcceptDrops(true);
}

MainWindow::~MainWindow()
{
  // The MDI area still reports activations while the base class deletes the
  // windows; by then this object's members are gone.
  disconnect(m_mdiArea, nullptr, this, nullptr);
  // m_statusSource is a QPointer, so it is already null if the document widget went first.
  if (m_statusSource)
    disconnect(m_statusSource, nullptr, this, nullptr);
}

void MainWindow::CreateMenus()
{
  QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
  QAction* open = fileMenu->addAction(tr("&Open...\tCtrl+O"));
  open->setShortcut(QKeySequence::Open);
  connect(open, &QAction::triggered, this, &MainWindow::FileOpen);
  m_closeAction = fileMenu->addAction(tr("&Close"));
  m_closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
  connect(m_closeAction, &QAction::triggered, m_mdiArea, &QMdiArea::closeActiveSubWindow);
  m_saveAsAction = fileMenu->addAction(tr("Save &As..."));
  m_saveAsAction->setEnabled(false);
  connect(m_saveAsAction, &QAction::triggered, this, &MainWindow::FileSaveAs);
  fileMenu->addSeparator();
  QAction* exit = fileMenu->addAction(tr("E&xit"));
  connect(exit, &QAction::triggered, this, &QWidget::close);

  m_viewMenu = menuBar()->addMenu(tr("&View"));
  m_windowMenu = menuBar()->addMenu(tr("&Window"));
  connect(m_windowMenu, &QMenu::aboutToShow, this, &MainWindow::RebuildWindowMenu);
  // Fills the menu once now; after that aboutToShow rebuilds it each time it opens.
  RebuildWindowMenu();
}

void MainWindow::FileOpen()
{
  QFileDialog dialog(this, tr("Open"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters(file_open::OpenDialogFilters().split(";;"));
  // Start with the filter of the kind of window in front.
  QString preset = file_open::OpenDialogFilterFor(file_open::DocumentKind::Image);
  if (QMdiSubWindow* active = m_mdiArea->activeSubWindow()) {
    preset = file_open::OpenDialogFilterFor(
        file_open::DocumentKindForPath(active->property(kDocumentPath).toString().toStdString()));
    dialog.setDirectory(QFileInfo(active->property(kDocumentPath).toString()).absolutePath());
  }
  dialog.selectNameFilter(preset);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // Each file is opened on its own, so one that yields no window does not stop the rest.
  for (const QString& path : dialog.selectedFiles()) OpenDocumentFile(path);
}

namespace {

// The document widget of a subwindow when it can save itself.
QWidget* SavableDocument(QMdiSubWindow* window)
{
  // indexOfMethod sees only slots and invokable methods, and gives -1 when no SaveAs taking one
  // QString is among them.
  QWidget* document = window ? window->widget() : nullptr;
  if (!document || document->metaObject()->indexOfMethod("SaveAs(QString)") < 0)
    return nullptr;
  return document;
}

}  // namespace

void MainWindow::FileSaveAs()
{
  QMdiSubWindow* active = m_mdiArea->activeSubWindow();
  QWidget* document = SavableDocument(active);
  if (!document)
    return;
  // Stays empty if the document has no SaveFilter to invoke.
  QString filter;
  QMetaObject::invokeMethod(document, "SaveFilter", Q_RETURN_ARG(QString, filter));
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Save As"), active->property(kDocumentPath).toString(), filter);
  if (path.isEmpty())
    return;
  // Starts false so that a call that cannot be made counts as not saved, and the window keeps its
  // old path and title.
  bool saved = false;
  QMetaObject::invokeMethod(document, "SaveAs", Q_RETURN_ARG(bool, saved), Q_ARG(QString, path));
  if (!saved)
    return;
  // The window now stands for the new file: opening that path activates it, while the old path
  // opens a window of its own. The path is resolved after saving, when the file exists.
  active->setProperty(kDocumentPath, CanonicalPath(path));
  document->setWindowTitle(QFileInfo(path).fileName());
}

// Compares the strings exactly, so the argument must have come through CanonicalPath, as the
// stored property did.
QMdiSubWindow* MainWindow::FindWindowFor(const QString& canonicalPath) const
{
  for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
    if (window->property(kDocumentPath).toString() == canonicalPath)
      return window;
  }
  return nullptr;
}

QMdiSubWindow* MainWindow::OpenDocumentFile(const QString& path)
{
  const QString canonical = CanonicalPath(path);
  if (QMdiSubWindow* open = FindWindowFor(canonical)) {
    m_mdiArea->setActiveSubWindow(open);
    return open;
  }
  QWidget* document = file_open::CreateDocumentWindow(canonical);
  if (!document)
    return nullptr;
  QMdiSubWindow* window = m_mdiArea->addSubWindow(document);
  // Closing destroys the subwindow with its document, so the file can be opened afresh later.
  window->setAttribute(Qt::WA_DeleteOnClose);
  // Set before the window is shown and activated, since FileOpen, FileSaveAs and FindWindowFor all
  // rely on it.
  window->setProperty(kDocumentPath, canonical);
  window->resize(m_mdiArea->size() * 3 / 4);
  window->show();
  m_mdiArea->setActiveSubWindow(window);
  return window;
}

void MainWindow::OnSubWindowActivated(QMdiSubWindow* /*window*/)
{
  // A window closing activates nothing: look at what is left.
  QMdiSubWindow* active = m_mdiArea->activeSubWindow();
  m_closeAction->setEnabled(active != nullptr);
  m_saveAsAction->setEnabled(SavableDocument(active) != nullptr);
  // Drops the previous document's connection first. Otherwise a background window would still
  // trigger UpdateStatus, and one activated twice would be connected twice.
  if (m_statusSource)
    disconnect(m_statusSource, nullptr, this, nullptr);
  m_statusSource = active ? active->widget() : nullptr;
  // The signal is optional and the widget's class unknown here, hence the lookup and the
  // string-based connect.
  if (m_statusSource && m_statusSource->metaObject()->indexOfSignal("statusChanged()") >= 0)
    connect(m_statusSource, SIGNAL(statusChanged()), this, SLOT(UpdateStatus()));
  // This and UpdateStatus read m_statusSource, so they must follow its change.
  RebuildViewMenu();
  UpdateStatus();
}

void MainWindow::RebuildViewMenu()
{
  // clear deletes only actions the menu itself owns; those of a document belong to it and survive
  // for its next activation.
  m_viewMenu->clear();
  if (m_statusSource)
    m_viewMenu->addActions(m_statusSource->actions());
  m_viewMenu->menuAction()->setEnabled(!m_viewMenu->isEmpty());
}

void MainWindow::RebuildWindowMenu()
{
  m_windowMenu->clear();
  const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
  const bool any = !windows.isEmpty();
  QAction* cascade = m_windowMenu->addAction(tr("&Cascade"), m_mdiArea, &QMdiArea::cascadeSubWindows);
  QAction* tile = m_windowMenu->addAction(tr("&Tile"), m_mdiArea, &QMdiArea::tileSubWindows);
  QAction* next = m_windowMenu->addAction(tr("Ne&xt"), m_mdiArea, &QMdiArea::activateNextSubWindow);
  QAction* previous =
      m_windowMenu->addAction(tr("Pre&vious"), m_mdiArea, &QMdiArea::activatePreviousSubWindow);
  QAction* closeAll = m_windowMenu->addAction(tr("Close &All"), m_mdiArea, &QMdiArea::closeAllSubWindows);
  for (QAction* action : {cascade, tile, next, previous, closeAll}) action->setEnabled(any);
  if (any)
    m_windowMenu->addSeparator();
  int number = 1;
  for (QMdiSubWindow* window : windows) {
    // The first nine windows get a digit as access key, such as "&3 Title"; from the tenth on the
    // number is plain text. The title is put in last, so a "%1" within it is left alone.
    const QString text = number < 10 ? QString("&%1 %2").arg(number).arg(window->windowTitle())
                                     : QString("%1 %2").arg(number).arg(window->windowTitle());
    // The captured pointer is good for this showing of the menu; the next one builds new entries
    // from the current list.
    QAction* action =
        m_windowMenu->addAction(text, this, [this, window] { m_mdiArea->setActiveSubWindow(window); });
    action->setCheckable(true);
    action->setChecked(window == m_mdiArea->activeSubWindow());
    ++number;
  }
}

void MainWindow::UpdateStatus()
{
  // A document without a statusText property gives an invalid variant, which becomes an empty
  // string.
  m_statusPane->setText(m_statusSource ? m_statusSource->property("statusText").toString() : QString());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
  // Takes any URLs at this stage; dropEvent sorts out which are local files.
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

// Files dropped from a file manager open as if chosen in File Open.
void MainWindow::dropEvent(QDropEvent* event)
{
  bool any = false;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile())
      continue;
    OpenDocumentFile(url.toLocalFile());
    any = true;
  }
  if (any)
    event->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
  // Asks every document to close. One that refuses stays in the list and keeps the main window
  // open, though those already closed stay closed.
  m_mdiArea->closeAllSubWindows();
  if (!m_mdiArea->subWindowList().isEmpty()) {
    event->ignore();
    return;
  }
  event->accept();
}
