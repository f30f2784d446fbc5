/*
 * Keeps handlers as id ranges in each target and finds one by walking the router's chain.
 * Triggering a bound action calls Route, which stops at the first target that runs a handler;
 * UpdateActions calls Update over the same chain and copies the answer to the action. Within a
 * target, entries are searched in the order of registration, so the earliest match wins. An
 * exception ends in the outermost Route or in Update.
 */
#include "platform/qt/command_routing.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace kv {
namespace {

constexpr char kCommandIdProperty[] = "kvCommandId";
// The critical-error message of a failed command or idle step.
constexpr uint32_t kCriticalErrorText = 1176;

}  // namespace

void CommandTarget::OnCommand(int id, std::function<void()> handler, Updater updater)
{
  m_entries.push_back({id, id, [handler = std::move(handler)](int) { handler(); }, std::move(updater)});
}

void CommandTarget::OnCommandRange(int first, int last, std::function<void(int)> handler, Updater updater)
{
  m_entries.push_back({first, last, std::move(handler), std::move(updater)});
}

void CommandTarget::OnUpdateCommand(int id, Updater updater)
{
  m_entries.push_back({id, id, {}, std::move(updater)});
}

bool CommandTarget::RouteCommand(int id)
{
  for (const Entry& entry : m_entries) {
    // An update-only entry has an empty run and is passed over, so a later entry or target can
    // still take the command.
    if (id < entry.first || id > entry.last || !entry.run)
      continue;
    entry.run(id);
    return true;
  }
  return false;
}

bool CommandTarget::RouteUpdate(CommandUpdate& update)
{
  for (const Entry& entry : m_entries) {
    if (update.id < entry.first || update.id > entry.last)
      continue;
    // A match alone enables the command; the updater may then turn it off. Either way the search
    // ends here.
    update.enabled = true;
    if (entry.update)
      entry.update(update);
    return true;
  }
  return false;
}

bool CommandRouter::Route(int id)
{
  if (!m_chain)
    return false;
  ++m_depth;
  bool handled = false;
  try {
    for (CommandTarget* target : m_chain()) {
      if (target && target->RouteCommand(id)) {
        handled = true;
        break;
      }
    }
  } catch (...) {
    // Only the outermost route reports, once.
    if (m_depth > 1) {
      // A handler that triggers another command raises the depth to 2; the inner route undoes its
      // own count and rethrows, skipping the after-route call.
      --m_depth;
      throw;
    }
    ReportHandlerFailure();
    handled = true;
  }
  --m_depth;
  if (m_afterRoute)
    m_afterRoute();
  return handled;
}

CommandUpdate CommandRouter::Update(int id)
{
  CommandUpdate update;
  update.id = id;
  if (!m_chain)
    return update;
  try {
    for (CommandTarget* target : m_chain()) {
      if (target && target->RouteUpdate(update))
        return update;
    }
  } catch (...) {
    // The updater may have filled part of the state before it threw; starting over leaves the
    // command disabled.
    update = CommandUpdate{};
    update.id = id;
  }
  return update;
}

void CommandRouter::ReportHandlerFailure()
{
  ShowMessage(LoadString(kCriticalErrorText), LoadString(12), MessageIcon::Error);
}

void CommandRouter::BindCommand(QAction* action, int id)
{
  action->setProperty(kCommandIdProperty, id);
  // The action is the connection's context, so the connection ends with it; the router is held by
  // plain pointer and must outlive it.
  QObject::connect(action, &QAction::triggered, action, [this, id] { Route(id); });
}

void CommandRouter::UpdateActions(const QList<QAction*>& actions)
{
  for (QAction* action : actions) {
    if (QMenu* menu = action->menu()) {
      UpdateActions(menu->actions());
      continue;
    }
    const int id = CommandIdOf(action);
    if (id == 0)
      continue;
    const CommandUpdate update = Update(id);
    action->setEnabled(update.enabled);
    if (update.visible)
      action->setVisible(*update.visible);
    if (update.checked) {
      // setChecked has no effect on an action that is not checkable, so this comes first.
      action->setCheckable(true);
      action->setChecked(*update.checked);
    } else if (action->isCheckable()) {
      action->setChecked(false);
    }
    if (update.text)
      action->setText(*update.text);
  }
}

void CommandRouter::UpdateChildren(QObject* root)
{
  UpdateActions(root->findChildren<QAction*>());
}

int CommandIdOf(const QAction* action)
{
  return action ? action->property(kCommandIdProperty).toInt() : 0;
}

QAction* FindCommandAction(const QList<QAction*>& actions, int id)
{
  for (QAction* action : actions) {
    if (CommandIdOf(action) == id)
      return action;
    if (QMenu* menu = action->menu())
      if (QAction* found = FindCommandAction(menu->actions(), id))
        return found;
  }
  return nullptr;
}

QMenu* FindMenuById(QMenu* menu, int id)
{
  if (!menu)
    return nullptr;
  for (QAction* action : menu->actions()) {
    if (CommandIdOf(action) == id)
      return menu;
    // An action without a submenu passes null here, which the check at the top answers.
    if (QMenu* found = FindMenuById(action->menu(), id))
      return found;
  }
  return nullptr;
}

}  // namespace kv
