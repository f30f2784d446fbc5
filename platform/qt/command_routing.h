// Commands by id: targets that handle them, the route a command takes, and
// the update pass that sets enable, check and text on the actions.
//
// A QAction carries its command id (BindCommand). Triggering it sends the id
// along the route: the active view, its document, the frame and the
// application, in that order; the first target with a handler takes it. The
// update pass asks the same route for each action's state: an id that no
// target handles is shown disabled.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace kv {

/// The state one update pass gives a command's actions.
struct CommandUpdate {
  int id = 0;
  bool enabled = false;
  std::optional<bool> checked;  // set: the action shows a check mark (or radio mark)
  std::optional<QString> text;  // set: the action's text is replaced
  std::optional<bool> visible;  // set: shows or hides the action

  void Enable(bool on = true) { enabled = on; }
  void SetCheck(bool on) { checked = on; }
  void SetText(const QString& newText) { text = newText; }
  void SetVisible(bool on) { visible = on; }
};

/// An object with command handlers: a view, a document, a frame, the
/// application.
class CommandTarget {
 public:
  using Updater = std::function<void(CommandUpdate&)>;

  virtual ~CommandTarget() = default;

  /// Handles id; without an updater the command is enabled whenever this
  /// target is on the route.
  void OnCommand(int id, std::function<void()> handler, Updater updater = {});
  /// Handles first..last; the handler gets the id.
  void OnCommandRange(int first, int last, std::function<void(int)> handler, Updater updater = {});
  /// Only decides the state of id (the command itself goes further along).
  void OnUpdateCommand(int id, Updater updater);

  /// Runs the handler of id; false when this target has none.
  virtual bool RouteCommand(int id);
  /// Fills the state of update.id; false when this target does not know it.
  virtual bool RouteUpdate(CommandUpdate& update);

 private:
  struct Entry {
    int first;
    int last;
    std::function<void(int)> run;  // empty for an update-only entry
    Updater update;
  };
  std::vector<Entry> m_entries;
};

/// The route commands take.
class CommandRouter {
 public:
  using Chain = std::function<std::vector<CommandTarget*>()>;

  /// The targets asked, first to last (null entries are skipped).
  void SetChain(Chain chain) { m_chain = std::move(chain); }
  /// Called after every routed command (the update pass follows commands).
  void SetAfterRoute(std::function<void()> after) { m_afterRoute = std::move(after); }

  /// Sends id along the route; false when nobody handled it. An exception
  /// thrown by a handler is reported to the user and the program goes on.
  bool Route(int id);
  /// The state of id along the route (disabled when nobody knows it).
  CommandUpdate Update(int id);

  /// Gives action the command id and routes its triggers through this router.
  void BindCommand(QAction* action, int id);
  /// Sets the state of every bound action among actions (menus recursively).
  void UpdateActions(const QList<QAction*>& actions);
  /// The same for every bound action that is a child of root.
  void UpdateChildren(QObject* root);

  /// Called when a handler throws: shows the critical-error message.
  static void ReportHandlerFailure();

 private:
  Chain m_chain;
  std::function<void()> m_afterRoute;
  int m_depth = 0;  // nested Route calls (a handler that triggers another)
};

/// The command id an action carries, 0 when it carries none.
int CommandIdOf(const QAction* action);
/// The action with command id among actions (menus searched depth first).
QAction* FindCommandAction(const QList<QAction*>& actions, int id);
/// The menu that directly holds command id, searched depth first in item
/// order; null when none does.
QMenu* FindMenuById(QMenu* menu, int id);

}  // namespace kv
