/*
 * Picks a starting folder and a cleaned file name for a save dialog, then sets both on the dialog.
 * Folder candidates are tested for existence in turn, ending at the home folder, which is taken
 * unchecked.
 */
#include "platform/qt/save_location.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kv {
namespace {

bool IsFolder(const QString& path)
{
  return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

QString SaveLocation::Path() const
{
  return QDir(folder).filePath(fileName);
}

SaveLocation SuggestSaveLocation(const QString& documentPath, const QString& title, const QString& suffix,
                                 const QString& fallbackFolder)
{
  SaveLocation location;
  // absolutePath() of an empty path would name the current folder, so a new document keeps an
  // empty string and falls through.
  const QString documentFolder = documentPath.isEmpty() ? QString() : QFileInfo(documentPath).absolutePath();
  if (IsFolder(documentFolder))
    location.folder = documentFolder;
  else if (IsFolder(fallbackFolder))
    location.folder = QFileInfo(fallbackFolder).absoluteFilePath();
  else
    location.folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!IsFolder(location.folder))
    location.folder = QDir::homePath();

  // The title's base name, without characters file systems refuse.
  QString base = QFileInfo(title).completeBaseName();
  // A title such as .mid has nothing before its last dot, so the whole title is used.
  if (base.isEmpty())
    base = title;
  // With the suffix .mid, the title "Song: 1.mid" ends up as "Song_ 1.mid".
  base.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])")), QStringLiteral("_"));
  base = base.trimmed();
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
    base = QStringLiteral("Untitled");
  location.fileName = base + suffix;
  return location;
}

void ApplySaveLocation(QFileDialog& dialog, const SaveLocation& location)
{
  dialog.setDirectory(location.folder);
  dialog.selectFile(location.fileName);
}

}  // namespace kv
