#include "app/file_open.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <string>

#include "imaging/image_window.h"
#include "midi_ui/midi_song_window.h"
#include "platform/core/questions.h"

namespace file_open {

namespace {

const QString kImageFilter = QStringLiteral("Image Files (*.tif *.tiff *.pcx *.dcx *.bmp)");
const QString kMidiFilter = QStringLiteral("MIDI Files (*.mid *.rmi)");
const QString kAllFilter = QStringLiteral("All files (*)");

std::string Utf8(const QString& text)
{
  return text.toUtf8().toStdString();
}

std::filesystem::path LocalPath(const QString& path)
{
  return QFile::encodeName(path).toStdString();
}

void ReportOpenFailure(const QString& path, const std::string& reason)
{
  kv::ShowMessage(Utf8(QFileInfo(path).fileName()) + "\n\n" + reason, {}, kv::MessageIcon::Error);
}

QWidget* OpenImage(const QString& path)
{
  ImageWindow::LoadResult loaded = ImageWindow::LoadPages(LocalPath(path));
  if (loaded.pages.empty()) {
    ReportOpenFailure(path, loaded.error);
    return nullptr;
  }
  if (!loaded.error.empty()) {
    // The pages before a damaged one are still worth showing.
    kv::ShowMessage(Utf8(QFileInfo(path).fileName()) + "\n\nOnly the first " +
                        std::to_string(loaded.pages.size()) + " pages could be read: " + loaded.error,
                    {}, kv::MessageIcon::Warning);
  }
  auto* window = new ImageWindow(std::move(loaded.pages), path);
  window->setWindowTitle(QFileInfo(path).fileName());
  return window;
}

QWidget* OpenMidi(const QString& path)
{
  MidiSongWindow* window = MidiSongWindow::Open(LocalPath(path));
  if (window)
    window->setWindowTitle(QFileInfo(path).fileName());
  return window;
}

}  // namespace

DocumentKind DocumentKindForPath(const std::filesystem::path& path)
{
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0)
    return DocumentKind::Image;
  const QString extension = QString::fromStdString(name.substr(dot + 1)).toLower();
  if (extension == "vav")
    return DocumentKind::Score;
  if (extension == "mid" || extension == "rmi")
    return DocumentKind::Midi;
  return DocumentKind::Image;
}

QString OpenDialogFilters()
{
  return QStringList{kImageFilter, kMidiFilter, kAllFilter}.join(";;");
}

QString OpenDialogFilterFor(DocumentKind kind)
{
  return kind == DocumentKind::Midi ? kMidiFilter : kImageFilter;
}

QWidget* CreateDocumentWindow(const QString& path)
{
  switch (DocumentKindForPath(LocalPath(path))) {
    case DocumentKind::Score:
      ReportOpenFailure(path, "Score files cannot be opened in this version.");
      return nullptr;
    case DocumentKind::Midi:
      return OpenMidi(path);
    case DocumentKind::Image:
      return OpenImage(path);
  }
  return nullptr;
}

}  // namespace file_open
