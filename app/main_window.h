// The program's main window: an MDI area holding one window per open file,
// the File and Window menus, and a View menu that shows the commands of the
// active window (the actions it carries).
//
// A document window may publish a status line through a property
// "statusText" with a notify signal "statusChanged()"; the frame shows it
// while that window is active.
#pragma once

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  QMdiArea* MdiArea() const { return m_mdiArea; }

  /// Opens path in a new window, or activates the window that already shows
  /// it. Null when the file could not be opened (the user was told why).
  QMdiSubWindow* OpenDocumentFile(const QString& path);

  /// The File Open command: a file dialog, then every chosen file in turn.
  void FileOpen();
  /// Saves the document in front under a name the user picks (documents
  /// that offer SaveAs and SaveFilter).
  void FileSaveAs();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private slots:
  void UpdateStatus();

 private:
  void CreateMenus();
  void OnSubWindowActivated(QMdiSubWindow* window);
  void RebuildViewMenu();
  void RebuildWindowMenu();
  QMdiSubWindow* FindWindowFor(const QString& canonicalPath) const;

  QMdiArea* m_mdiArea = nullptr;
  QMenu* m_viewMenu = nullptr;
  QMenu* m_windowMenu = nullptr;
  QAction* m_closeAction = nullptr;
  QAction* m_saveAsAction = nullptr;
  QLabel* m_statusPane = nullptr;
  QPointer<QWidget> m_statusSource;
};
