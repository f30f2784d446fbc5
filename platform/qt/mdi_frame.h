// The main frame of the framework: an MDI area holding one child window per
// document window, menus built from menu resources and switched per kind of
// document, control bars by id and a status bar of indicator panes.
//
// The frame is a command target (after the active view and its document)
// and takes window messages.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/qt/command_routing.h"
#include "platform/qt/window_message.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

#include "platform/qt/doc_template.h"

namespace kv {

class Document;
class View;

class MdiFrame : public QMainWindow, public CommandTarget, public WindowMessageTarget {
  Q_OBJECT
 public:
  explicit MdiFrame(QWidget* parent = nullptr);
  ~MdiFrame() override;

  QMdiArea* MdiArea() const { return m_mdiArea; }
  MdiChild* ActiveChild() const;
  View* ActiveView() const;
  Document* ActiveDocument() const;
  /// Puts content (the views of document) into a new child window.
  /// maximized: the window opens maximised unless another is active.
  MdiChild* AddChild(Document& document, QWidget* content, bool maximized = false);
  /// A child window is being destroyed.
  void ForgetChild(MdiChild* child);

  /// Shows the menus of menu resource id in the menu bar (building them the
  /// first time). Only the shown menus' shortcuts are live. False when the
  /// resource does not exist.
  bool ShowMenuResource(uint32_t id);
  uint32_t CurrentMenuResource() const { return m_currentMenu; }
  /// The top-level menus of a built menu resource.
  const std::vector<QMenu*>& MenusOf(uint32_t id);

  /// A tool bar of tool-bar resource resourceId, registered as control bar
  /// barId; null when the resource does not exist. bar, when given, is the
  /// (empty) tool bar to fill; it is deleted on failure.
  QToolBar* CreateToolBar(int barId, uint32_t resourceId, const QString& title, QToolBar* bar = nullptr);
  /// Routes command id soon, from the event loop.
  void PostCommand(int id);
  /// Registers bar (a tool bar or dock widget) under id.
  void AddControlBar(int id, QWidget* bar);
  /// The control bar with id, or null.
  QWidget* ControlBar(int id) const;
  const std::map<int, QWidget*>& ControlBars() const { return m_bars; }

  /// The status bar's panes: index 0 is the message pane (id 0), then one
  /// pane per indicator id showing its placeholder string.
  void SetIndicators(const std::vector<int>& ids);
  QLabel* Pane(int id) const;
  void SetPaneText(int id, const QString& text);
  QString PaneText(int id) const;

  /// The update pass over menus, tool bars and indicator panes.
  void UpdateCommandUi(CommandRouter& router);

  intptr_t OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

 signals:
  /// The active child window changed (also to none).
  void activeChildChanged();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  /// Called when the active child window changed (also to none).
  virtual void OnActiveChildChanged(MdiChild* child);
  /// The document kind's menu resource for the active child, or the
  /// frame's own when none is active.
  virtual uint32_t MenuResourceFor(MdiChild* child) const;

 private:
  void OnSubWindowActivated(QMdiSubWindow* window);
  /// Moves (and shrinks) the child windows that are not maximised into the
  /// visible part of the area.
  void KeepChildrenInside();
  void FillWindowMenu(QMenu* menu);
  void SetShortcutsLive(uint32_t id, bool live);

  QMdiArea* m_mdiArea = nullptr;
  std::map<uint32_t, std::vector<QMenu*>> m_menus;
  uint32_t m_currentMenu = 0;
  std::map<int, QWidget*> m_bars;
  std::vector<std::pair<int, QLabel*>> m_panes;
  MdiChild* m_lastActive = nullptr;  // cleared by ForgetChild
};

}  // namespace kv
