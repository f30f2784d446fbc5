#include "app/shell_helpers.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QToolBar>
#include <QUrl>
#include <functional>

#include "app/main_frame.h"
#include "platform/core/paths.h"
#include "platform/core/resources.h"
#include "platform/qt/app_base.h"

std::string GetFileNameOfPath(std::string_view path)
{
  return std::string(kv::FileNamePart(path));
}

std::string GetFolderPartOfPath(std::string_view path, bool keepSeparator)
{
  return std::string(kv::FolderPart(path, keepSeparator));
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

FolderChoice BrowseForFolder(uint32_t titleId, QString* folder)
{
  kv::AppBase* app = kv::AppBase::Instance();
  QWidget* owner = app && app->MainFrame() ? static_cast<QWidget*>(app->MainFrame()) : QApplication::activeWindow();
  const std::string_view title = kv::LoadString(titleId);
  QFileDialog dialog(owner, QString::fromUtf8(title.data(), qsizetype(title.size())));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (folder && !folder->isEmpty())
    dialog.setDirectory(*folder);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return FolderChoice::Cancelled;
  const QString chosen = dialog.selectedFiles().front();
  if (!QFileInfo(chosen).isDir())
    return FolderChoice::Cancelled;
  if (folder)
    *folder = chosen;
  return FolderChoice::Chosen;
}

namespace {

// How long ShellOpen waits for the opener's verdict before it returns: some
// openers run the viewer in the foreground and end with it, others fail
// only after trying every program they know (several seconds).
constexpr int kOpenerVerdictMs = 1500;

QString DesktopOpener()
{
  return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

bool OpenerSucceeded(const QProcess& process)
{
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Runs the opener on target: false when it does not start or fails within
// the verdict time (no program for the file, no browser). One still running
// then calls lateFailure should it fail after all.
bool RunOpener(const QString& opener, const QString& target, QObject* context,
               const std::function<void()>& lateFailure)
{
  auto* process = new QProcess;
  process->setProgram(opener);
  process->setArguments({target});
  process->setStandardOutputFile(QProcess::nullDevice());
  process->start();
  if (!process->waitForStarted(kOpenerVerdictMs)) {
    delete process;
    return false;
  }
  if (process->waitForFinished(kOpenerVerdictMs)) {
    const bool opened = OpenerSucceeded(*process);
    delete process;
    return opened;
  }
  if (lateFailure)
    QObject::connect(process, &QProcess::finished, context, [process, lateFailure] {
      if (!OpenerSucceeded(*process))
        lateFailure();
    });
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  return true;
}

}  // namespace

bool DesktopOpenerPresent()
{
  return !DesktopOpener().isEmpty();
}

void ShellOpen(const QString& pathOrAddress, QObject* context, const std::function<void()>& failed)
{
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool file = QFileInfo::exists(pathOrAddress);
  const QUrl url = file ? QUrl::fromLocalFile(pathOrAddress) : QUrl(pathOrAddress);
  bool opened = false;
  if (url.isValid() && !pathOrAddress.isEmpty()) {
    // The desktop's opener reports a failure by its exit status, which
    // QDesktopServices does not wait for.
    const QString opener = DesktopOpener();
    opened = opener.isEmpty() ? QDesktopServices::openUrl(url)
                              : RunOpener(opener, file ? pathOrAddress : url.toString(QUrl::FullyEncoded),
                                          context ? context : QCoreApplication::instance(), failed);
  }
  QApplication::restoreOverrideCursor();
  if (!opened && failed)
    failed();
}

void RefreshMainFrameMenu(int viewKind)
{
  kv::AppBase* app = kv::AppBase::Instance();
  auto* frame = app ? dynamic_cast<CMainFrame*>(app->MainFrame()) : nullptr;
  if (!frame)
    return;
  frame->SwitchBarsToKind(viewKind == 1 ? 1 : viewKind == 2 ? 2 : viewKind == 4 ? 3 : 0);
}

QString DesktopExecProgram(const QString& program)
{
  QString quoted;
  for (const QChar c : program) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return {};
    // Inside a quoted argument these four are escaped with a backslash.
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  // A field code starts with '%'; a literal one is doubled. Then the value
  // is a string, whose own escape character is the backslash.
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  return quoted;
}

namespace {

// A string value of a desktop entry, on one line.
QString DesktopString(QString text)
{
  text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  return text;
}

// Writes text unless the file holds it already; false when it could not.
bool WriteIfChanged(const QString& path, const QByteArray& text, bool& changed)
{
  QFile existing(path);
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == text)
    return true;
  existing.close();
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    return false;
  changed = true;
  return true;
}

// Refreshes a desktop cache when its tool is installed; start-up does not
// wait for it.
void RefreshDesktopCache(const char* tool, const QString& folder)
{
  const QString found = QStandardPaths::findExecutable(QString::fromLatin1(tool));
  if (!found.isEmpty())
    QProcess::startDetached(found, {folder});
}

}  // namespace

ShellRegistration RegisterShellFileType(uint32_t templateId, const QString& program, const QString& dataHome)
{
  const std::string_view text = kv::LoadString(templateId);
  const QStringList lines = QString::fromUtf8(text.data(), qsizetype(text.size())).split(QLatin1Char('\n'));
  // Lines 5 to 7: extension, type id, type name (the id when missing).
  const QString extension = lines.value(4);
  const QString typeId = lines.value(5);
  const QString typeName = lines.value(6).isEmpty() ? typeId : lines.value(6);
  const QString exec = DesktopExecProgram(program);
  if (typeId.isEmpty() || dataHome.isEmpty() || exec.isEmpty() || !extension.startsWith(QLatin1Char('.')))
    return ShellRegistration::Failed;
  // The type id is a name of ours; only letters, digits and '-' go into
  // file and MIME type names.
  for (const QChar c : typeId)
    if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
      return ShellRegistration::Failed;
  const QString mimeType = QStringLiteral("application/x-korvandeli-") + typeId;
  const std::string_view programName = kv::LoadString(12);
  const QString name = QString::fromUtf8(programName.data(), qsizetype(programName.size()));

  const QString xml = QStringLiteral(
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                          "  <mime-type type=\"%1\">\n"
                          "    <comment>%2</comment>\n"
                          "    <glob pattern=\"*%3\"/>\n"
                          "  </mime-type>\n"
                          "</mime-info>\n")
                          .arg(mimeType, typeName.toHtmlEscaped(), extension.toLower().toHtmlEscaped());
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=%1\n"
                            "Comment=%2\n"
                            "Exec=%3 %F\n"
                            "MimeType=%4;\n"
                            "Terminal=false\n"
                            "Categories=AudioVideo;Audio;Music;\n")
                            .arg(DesktopString(name), DesktopString(typeName), exec, mimeType);
  bool mimeChanged = false, entryChanged = false;
  const QString mimeFolder = QDir(dataHome).filePath(QStringLiteral("mime"));
  const QString appFolder = QDir(dataHome).filePath(QStringLiteral("applications"));
  const bool ok =
      WriteIfChanged(QDir(mimeFolder).filePath(QStringLiteral("packages/korvandeli-%1.xml").arg(typeId)),
                     xml.toUtf8(), mimeChanged) &&
      WriteIfChanged(QDir(appFolder).filePath(QStringLiteral("korvandeli.desktop")), entry.toUtf8(),
                     entryChanged);
  if (mimeChanged)
    RefreshDesktopCache("update-mime-database", mimeFolder);
  if (entryChanged)
    RefreshDesktopCache("update-desktop-database", appFolder);
  if (!ok)
    return ShellRegistration::Failed;
  return mimeChanged || entryChanged ? ShellRegistration::Written : ShellRegistration::Unchanged;
}
