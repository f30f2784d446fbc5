// Menu and tool-bar resources: text files compiled into the program.
//
// A menu resource holds one line per item, nested by indentation (two
// spaces a level):
//   POPUP "&File"
//     ITEM 57601 "&Open...\tCtrl+O"
//     SEPARATOR
// The text after "\t" is the item's shortcut. A tool-bar resource holds
//   BUTTON <command id> "<label>" "<tip>"   or   SEPARATOR
// one per line. '#' starts a comment line.
#pragma once

#include <QKeySequence>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QToolBar;
class QWidget;

namespace kv {

class CommandRouter;

struct MenuItemSpec {
  enum class Kind { Popup, Item, Separator };
  Kind kind = Kind::Item;
  int id = 0;
  QString text;           // without the shortcut
  QKeySequence shortcut;  // empty when none
  QKeySequence alternate;  // a second key for the same item (after a second "\t"), not shown
  std::vector<MenuItemSpec> children;
};

struct ToolButtonSpec {
  int id = 0;  // 0 for a separator
  QString label;
  QString tip;
};

/// The items of a menu resource; nothing (with the line at fault in error)
/// when the text is malformed.
std::optional<std::vector<MenuItemSpec>> ParseMenuResource(std::string_view text, std::string* error = nullptr);
std::optional<std::vector<ToolButtonSpec>> ParseToolBarResource(std::string_view text,
                                                                std::string* error = nullptr);

/// Builds the top-level menus (children of parent) with every item bound to
/// router. An item's shortcut is kept in the action and made live by
/// SetMenuShortcutsLive.
std::vector<QMenu*> BuildMenus(const std::vector<MenuItemSpec>& items, CommandRouter& router, QWidget* parent);
/// Turns the shortcuts of the menus' actions on or off.
void SetMenuShortcutsLive(const std::vector<QMenu*>& menus, bool live);
/// Adds the buttons to bar, bound to router.
void FillToolBar(QToolBar* bar, const std::vector<ToolButtonSpec>& buttons, CommandRouter& router);

}  // namespace kv
