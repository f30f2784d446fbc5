/*
 * Reads menu and tool-bar resource text into specs and turns the specs into Qt menus and buttons.
 * Lines first drops blanks and comments and notes each line's indent; ParseItems then walks that
 * list recursively, while the tool-bar parser takes it line by line. Parsing touches no widgets,
 * so malformed text is refused before anything is built. BuildMenus and FillToolBar bind their
 * actions to the router. Menu shortcuts are only stored at that point and need a later
 * SetMenuShortcutsLive call to work.
 */
#include "platform/qt/menu_resource.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QVariant>

#include "platform/qt/command_routing.h"

namespace kv {
namespace {

// Name of the dynamic property in which AddItems leaves an action's keys for SetShortcutsLive to
// find. Both sides must use the same name.
constexpr char kShortcutProperty[] = "kvShortcut";

// One significant line. rest is a view into the resource text, so that text must outlive the list;
// number starts at 1 and is used in error messages.
struct Line {
  int indent = 0;
  std::string_view rest;
  int number = 0;
};

// Splits text into lines without comments or blanks.
std::vector<Line> Lines(std::string_view text)
{
  std::vector<Line> lines;
  int number = 0;
  while (!text.empty()) {
    // Counted before blanks and comments are skipped, so that error messages give the position in
    // the whole text.
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    // Only spaces count as indentation. A leading tab becomes part of the keyword, which is then
    // refused as unknown.
    size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos || line[first] == '#')
      continue;
    lines.push_back({int(first), line.substr(first), number});
  }
  return lines;
}

// Returns false in every case, so that a parser can report and leave in one statement. A null
// error drops the message.
bool Fail(std::string* error, int line, const std::string& what)
{
  if (error)
    *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// Reads a keyword, a number or a quoted text from the front of rest.
std::string_view Word(std::string_view& rest)
{
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest = rest.substr(start);
  // A word ends only at a space or the end of the line. The space stays in rest, and the next
  // reader skips it.
  size_t end = rest.find(' ');
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return word;
}

// Reads a quoted text and moves rest past the closing quote; on failure rest stays as it was. \t
// and \n become a tab and a newline, and any other escaped character stands for itself, which is
// how a quote or a backslash gets into the text.
std::optional<std::string> Quoted(std::string_view& rest)
{
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos || rest[start] != '"')
    return std::nullopt;
  std::string text;
  for (size_t i = start + 1; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '"') {
      rest = rest.substr(i + 1);
      return text;
    }
    if (c == '\\' && i + 1 < rest.size()) {
      char e = rest[++i];
      text += e == 't' ? '\t' : e == 'n' ? '\n' : e;
      continue;
    }
    text += c;
  }
  return std::nullopt;
}

// Accepts plain digits only, without a sign. The limit of nine digits keeps the result at or below
// 999999999, so the multiplication cannot overflow a 32-bit int.
std::optional<int> Number(std::string_view word)
{
  if (word.empty() || word.size() > 9)
    return std::nullopt;
  int value = 0;
  for (char c : word) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Reads the items at exactly this indent and stops at the first shallower line, which belongs to a
// caller. The index at is shared by all levels. With indents 0, 2, 2, 0 the outer call reads the
// first POPUP, the inner call takes the two lines at 2, and the outer call goes on with the last.
bool ParseItems(const std::vector<Line>& lines, size_t& at, int indent, std::vector<MenuItemSpec>& out,
                std::string* error)
{
  while (at < lines.size() && lines[at].indent >= indent) {
    const Line& line = lines[at];
    // The line is deeper than this level allows, for example a popup's first child at four spaces
    // where two are expected.
    if (line.indent != indent)
      return Fail(error, line.number, "unexpected indentation");
    std::string_view rest = line.rest;
    std::string_view keyword = Word(rest);
    MenuItemSpec item;
    if (keyword == "SEPARATOR") {
      item.kind = MenuItemSpec::Kind::Separator;
    } else if (keyword == "POPUP" || keyword == "ITEM") {
      if (keyword == "ITEM") {
        auto id = Number(Word(rest));
        if (!id || *id == 0)
          return Fail(error, line.number, "expected a command id");
        item.id = *id;
      }
      auto text = Quoted(rest);
      if (!text)
        return Fail(error, line.number, "expected a quoted text");
      QString full = QString::fromUtf8(text->data(), qsizetype(text->size()));
      // Without a tab the index is -1 and left() gives the whole text. "&Open...\tCtrl+O" splits
      // into the text "&Open..." and one key, "Ctrl+O".
      const qsizetype tab = full.indexOf(QLatin1Char('\t'));
      item.text = full.left(tab);
      const QStringList keys = tab >= 0 ? full.mid(tab + 1).split(QLatin1Char('\t')) : QStringList();
      if (!keys.isEmpty())
        item.shortcut = QKeySequence::fromString(keys[0], QKeySequence::PortableText);
      if (keys.size() > 1)
        item.alternate = QKeySequence::fromString(keys[1], QKeySequence::PortableText);
      item.kind = keyword == "POPUP" ? MenuItemSpec::Kind::Popup : MenuItemSpec::Kind::Item;
    } else {
      return Fail(error, line.number, "unknown item '" + std::string(keyword) + "'");
    }
    // Steps past this line before the recursion, so that the nested call starts at the first
    // child.
    ++at;
    if (item.kind == MenuItemSpec::Kind::Popup) {
      if (!ParseItems(lines, at, indent + 2, item.children, error))
        return false;
    } else if (at < lines.size() && lines[at].indent > indent) {
      return Fail(error, lines[at].number, "only a POPUP holds items");
    }
    out.push_back(std::move(item));
  }
  return true;
}

// Adds the items to menu, going down into popups; each submenu belongs to the menu it was added
// to.
void AddItems(QMenu* menu, const std::vector<MenuItemSpec>& items, CommandRouter& router)
{
  for (const MenuItemSpec& item : items) {
    switch (item.kind) {
      case MenuItemSpec::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuItemSpec::Kind::Popup:
        AddItems(menu->addMenu(item.text), item.children, router);
        break;
      case MenuItemSpec::Kind::Item: {
        QAction* action = menu->addAction(item.text);
        router.BindCommand(action, item.id);
        // The keys are stored, not set, because the same key may occur in several menu resources
        // and Qt triggers no action when a shortcut is ambiguous. An alternate is kept only
        // together with a first key.
        if (!item.shortcut.isEmpty()) {
          QList<QKeySequence> keys{item.shortcut};
          if (!item.alternate.isEmpty())
            keys.append(item.alternate);
          action->setProperty(kShortcutProperty, QVariant::fromValue(keys));
        }
        break;
      }
    }
  }
}

// Sets or clears the keys through all submenus. Clearing leaves the stored property alone, so the
// keys can be turned on again; actions without the property are not touched.
void SetShortcutsLive(QMenu* menu, bool live)
{
  for (QAction* action : menu->actions()) {
    if (QMenu* sub = action->menu()) {
      SetShortcutsLive(sub, live);
      continue;
    }
    const QVariant keys = action->property(kShortcutProperty);
    if (keys.isValid())
      action->setShortcuts(live ? keys.value<QList<QKeySequence>>() : QList<QKeySequence>());
  }
}

}  // namespace

// Text without any items gives an empty list, which is a success and differs from no value.
std::optional<std::vector<MenuItemSpec>> ParseMenuResource(std::string_view text, std::string* error)
{
  const std::vector<Line> lines = Lines(text);
  std::vector<MenuItemSpec> items;
  size_t at = 0;
  if (!ParseItems(lines, at, 0, items, error))
    return std::nullopt;
  if (at != lines.size()) {
    Fail(error, lines[at].number, "unexpected indentation");
    return std::nullopt;
  }
  for (const MenuItemSpec& item : items)
    if (item.kind != MenuItemSpec::Kind::Popup) {
      Fail(error, 0, "the top level holds only POPUP items");
      return std::nullopt;
    }
  return items;
}

// Tool bars have no nesting, so the indent of a line is ignored here.
std::optional<std::vector<ToolButtonSpec>> ParseToolBarResource(std::string_view text, std::string* error)
{
  std::vector<ToolButtonSpec> buttons;
  for (const Line& line : Lines(text)) {
    std::string_view rest = line.rest;
    std::string_view keyword = Word(rest);
    if (keyword == "SEPARATOR") {
      // A default spec has id 0, which FillToolBar reads as a separator. That is why a BUTTON with
      // id 0 is refused below.
      buttons.push_back({});
      continue;
    }
    if (keyword != "BUTTON") {
      Fail(error, line.number, "expected BUTTON or SEPARATOR");
      return std::nullopt;
    }
    // The three reads must keep this order, as each takes its part off the front of rest.
    auto id = Number(Word(rest));
    auto label = Quoted(rest);
    auto tip = Quoted(rest);
    if (!id || *id == 0 || !label || !tip) {
      Fail(error, line.number, "expected: BUTTON <id> \"<label>\" \"<tip>\"");
      return std::nullopt;
    }
    buttons.push_back({*id, QString::fromUtf8(label->c_str()), QString::fromUtf8(tip->c_str())});
  }
  return buttons;
}

// Does not look at the kind of the top-level items: ParseMenuResource lets only popups through,
// and a list made elsewhere must keep to that.
std::vector<QMenu*> BuildMenus(const std::vector<MenuItemSpec>& items, CommandRouter& router, QWidget* parent)
{
  std::vector<QMenu*> menus;
  for (const MenuItemSpec& item : items) {
    auto* menu = new QMenu(item.text, parent);
    AddItems(menu, item.children, router);
    menus.push_back(menu);
  }
  return menus;
}

void SetMenuShortcutsLive(const std::vector<QMenu*>& menus, bool live)
{
  for (QMenu* menu : menus) SetShortcutsLive(menu, live);
}

void FillToolBar(QToolBar* bar, const std::vector<ToolButtonSpec>& buttons, CommandRouter& router)
{
  for (const ToolButtonSpec& button : buttons) {
    if (button.id == 0) {
      bar->addSeparator();
      continue;
    }
    QAction* action = bar->addAction(button.label);
    action->setToolTip(button.tip);
    // The status tip is what a main window shows in its status bar while the pointer is over the
    // button.
    action->setStatusTip(button.tip);
    router.BindCommand(action, button.id);
  }
}

}  // namespace kv
