#include "app/shell_helpers.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QToolBar>
#include <QUrl>

#include "app/main_frame.h"
#include "platform/core/paths.h"
#include "platform/qt/app_base.h"

std::string GetFileNameOfPath(std::string_view path)
{
  return std::string(kv::FileNamePart(path));
}

std::string GetFolderPartOfPath(std::string_view path, bool keepSeparator)
{
  return std::string(kv::FolderPart(path, keepSeparator));
}

FontFace ParseFontFaceName(std::string_view name)
{
  FontFace font;
  std::string face(name);
  const size_t bold = face.find(" Bold");
  const size_t italic = face.find(" Italic");
  size_t cut = std::string::npos;
  if (bold != std::string::npos) {
    font.weight = 700;
    cut = bold;
  }
  if (italic != std::string::npos) {
    font.italic = true;
    if (italic < cut)
      cut = italic;
  }
  if (cut != std::string::npos)
    face.resize(cut);
  font.face = face.substr(0, 31);
  return font;
}

void RemoveToolbarSeparators(QToolBar* bar)
{
  const QList<QAction*> actions = bar->actions();
  // From the last button to the first: a separator goes when the visible
  // item after it was a separator (or the end); the first visible item
  // counts as following a separator too.
  int firstVisible = -1;
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->isVisible()) {
      firstVisible = i;
      break;
    }
  bool mark = true;
  for (int i = int(actions.size()) - 1; i >= 0; --i) {
    QAction* action = actions[i];
    if (!action->isVisible())
      continue;
    if (i == firstVisible)
      mark = true;
    if (action->isSeparator()) {
      if (mark)
        bar->removeAction(action);
      else
        mark = true;
    } else {
      mark = false;
    }
  }
}

bool ShellOpen(const QString& pathOrAddress)
{
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QUrl url = QFileInfo::exists(pathOrAddress) ? QUrl::fromLocalFile(pathOrAddress) : QUrl(pathOrAddress);
  const bool opened = url.isValid() && QDesktopServices::openUrl(url);
  QApplication::restoreOverrideCursor();
  return opened;
}

void RefreshMainFrameMenu(int viewKind)
{
  kv::AppBase* app = kv::AppBase::Instance();
  auto* frame = app ? dynamic_cast<CMainFrame*>(app->MainFrame()) : nullptr;
  if (!frame)
    return;
  frame->SwitchBarsToKind(viewKind == 1 ? 1 : viewKind == 2 ? 2 : viewKind == 4 ? 3 : 0);
}
