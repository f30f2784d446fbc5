/*
 * Opens, shows and saves MIDI songs as framework documents, and sorts file names into score, MIDI
 * or image documents. A song window is made while its document opens or is created. The content
 * factory then moves it into a view, which becomes its Qt parent, while the document keeps only a
 * weak pointer to it. Edits travel back through the song's onModified callback, which marks the
 * document as modified. The view forwards menu and transport commands to that window and checks
 * its pointer each time, because the window can be deleted first.
 */
#include "app/file_open.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>
#include <string>

#include "app/play_range_dlg.h"
#include "app/settings_blocks.h"
#include "imaging_ui/image_doc.h"
#include "imaging_ui/image_view.h"
#include "midi_ui/console/playback_console.h"
#include "midi_ui/invis_view.h"
#include "midi_ui/midi_song_window.h"
#include "platform/qt/app_base.h"
#include "platform/qt/document.h"
#include "platform/qt/mdi_frame.h"
#include "platform/qt/save_location.h"

namespace file_open {

namespace {

// A MIDI file read into the song window, which the view then holds.
class MidiFileDocument : public kv::Document {
 public:
  // A file that can't be read leaves m_window null, so Attach returns false and the open fails.
  // The remembered folder then stays as it was.
  bool OnOpenDocument(const QString& path) override
  {
    m_window = MidiSongWindow::Open(QFile::encodeName(path).toStdString());
    // MIDI files are looked for and saved next in the folder this one came
    // from.
    if (m_window)
      app::Settings().dirSaveMidi = QFileInfo(path).absolutePath().toStdString();
    return Attach();
  }
  // File > New MIDI: an empty song.
  bool OnNewDocument() override
  {
    kv::Document::OnNewDocument();
    m_window = MidiSongWindow::CreateNew();
    // The counter is shared by the whole run, so new songs are titled Mid1, Mid2, Mid3 and a
    // number is not used again after its song is closed.
    static int made = 0;
    SetTitle(QStringLiteral("Mid%1").arg(++made));
    return Attach();
  }
  bool OnSaveDocument(const QString& path) override
  {
    MidiSongWindow* window = Window();
    return window && window->SaveAs(path);
  }
  /// The window read at open, once.
  MidiSongWindow* TakeWindow()
  {
    // m_shown is set before m_window is cleared, so Window() finds the same window before and
    // after the hand-over. A second call would return null and clear m_shown too, so call it once
    // per document.
    m_shown = m_window;
    return std::exchange(m_window, nullptr);
  }
  /// The song's window, wherever it is.
  MidiSongWindow* Window() const { return m_window ? m_window : m_shown.data(); }
  // The callback set in Attach captures this document, and the window may outlive it inside the
  // view, so the callback is removed first. The delete frees only a window that no view took;
  // after TakeWindow the pointer is null and nothing happens.
  ~MidiFileDocument() override
  {
    if (MidiSongWindow* window = Window())
      window->Document().onModified = nullptr;
    delete m_window;
  }

 private:
  // Changes made to the song (by its console) make the document modified.
  bool Attach()
  {
    if (!m_window)
      return false;
    // The flag is set only on the first change since it was last clear, but the track list is
    // refreshed on each change. Window() is looked up inside the callback because the window
    // changes from m_window to m_shown after this runs.
    m_window->Document().onModified = [this] {
      if (!IsModified())
        SetModifiedFlag(true);
      // The track list shows the events the change left.
      if (MidiSongWindow* window = Window())
        window->RefreshTrackList();
    };
    return true;
  }

  // Owned by the document until TakeWindow passes it on, null afterwards.
  MidiSongWindow* m_window = nullptr;
  // Does not own the window, and turns null by itself when the view deletes it.
  QPointer<MidiSongWindow> m_shown;
};

// Hosts the song window and binds each command id to two lambdas, one that runs it and one that
// sets its enabled, checked or text state. The lambdas test m_window on every call, so a command
// does nothing once the window is gone.
class MidiFileView : public QWidget, public kv::View {
 public:
  MidiFileView(MidiFileDocument& document, MidiSongWindow* window) : View(this, document), m_window(window)
  {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (window)
      layout->addWidget(window);
    // File > Save As writes the song in the form it was read in; Save
    // writes a changed song back to its file.
    OnCommand(
        kSaveAsCommand, [this] { SaveAs(); }, [this](kv::CommandUpdate& u) { u.Enable(m_window != nullptr); });
    OnCommand(
        kSaveCommand, [this] { Save(); },
        [this](kv::CommandUpdate& u) { u.Enable(m_window && GetDocument() && GetDocument()->IsModified()); });
    // Playback: the song window's transport, devices, instruments and play
    // range, and the console of its song.
    for (const int id : {int(kCmdPlay), int(kCmdStop), int(kCmdRewind), int(kCmdStartPlayback),
                         int(kCmdResume), int(kCmdPauseOrPlay), int(kCmdStopPlayback), int(kCmdAutoShuttle),
                         int(kCmdFollow), int(kCmdShuttle), int(kCmdLoop), int(kCmdSetPlayRange),
                         int(kCmdInstrumentSettings), int(kCmdMidiDevices)})
      OnCommand(
          id,
          [this, id] {
            if (QAction* action = m_window ? m_window->CommandAction(id) : nullptr)
              action->trigger();
          },
          [this, id](kv::CommandUpdate& u) {
            // The action inside the song window holds the real state, and the menu entry copies it
            // at each update. A command for which the window has no action stays disabled.
            QAction* action = m_window ? m_window->CommandAction(id) : nullptr;
            u.Enable(action && action->isEnabled());
            if (action && action->isCheckable())
              u.SetCheck(action->isChecked());
            // Play reads Pause while the song plays.
            if (action && id == kCmdPlay)
              u.SetText(action->text());
          });
    // Edit > Undo and Redo: the song's edits, a group as one step.
    OnCommand(
        kUndoCommand,
        [this] {
          if (m_window)
            m_window->Undo();
        },
        [this](kv::CommandUpdate& u) { u.Enable(m_window && m_window->CanUndo()); });
    OnCommand(
        kRedoCommand,
        [this] {
          if (m_window)
            m_window->Redo();
        },
        [this](kv::CommandUpdate& u) { u.Enable(m_window && m_window->CanRedo()); });
    // from, to, loop and all are both input and output. They are written only after the dialog is
    // accepted, so a cancel returns false and leaves the caller's range unchanged. A from of 5
    // opens the dialog at 5, while 0 or -1 both open it at 0.
    if (window)
      window->SetPlayRangeDialog([this](int last, int& from, int& to, bool& loop, bool& all) {
        // A range starting before bar 1 (none set) opens on Play All.
        CPlayRangeDlg dialog(1, last, from > 0 ? from : 0, to, this);
        dialog.m_bLoop = loop ? 1 : 0;
        if (dialog.exec() != QDialog::Accepted)
          return false;
        all = dialog.m_nPlayAll == 1;
        from = dialog.m_nFrom;
        to = dialog.m_nTo;
        loop = dialog.m_bLoop != 0;
        return true;
      });
    // The mini console's buttons act on the song as the console's do.
    const auto song = [this]() -> CMidDoc* { return m_window ? &m_window->Document() : nullptr; };
    OnCommand(
        kMiniRewind,
        [song] {
          if (CMidDoc* doc = song())
            ConsoleRewind(*doc);
        },
        [song](kv::CommandUpdate& u) { u.Enable(song() != nullptr); });
    OnCommand(
        kMiniStop,
        [song] {
          if (CMidDoc* doc = song())
            ConsoleStop(*doc);
        },
        [song](kv::CommandUpdate& u) { u.Enable(song() && song()->Transport().IsPlaying()); });
    OnCommand(
        kMiniPlay,
        [song] {
          if (CMidDoc* doc = song())
            ConsolePlay(*doc);
        },
        [song](kv::CommandUpdate& u) { u.Enable(song() && song()->Transport().CanPlay()); });
    // A toggle: it asks for the opposite of what ConsoleShown reports. If the console is open on
    // another song, that counts as not shown, so the command brings up this one.
    OnCommand(
        kConsoleCommand,
        [this] {
          if (m_window)
            MidiShowConsole(m_window->Document(), !ConsoleShown());
        },
        [this](kv::CommandUpdate& u) {
          u.Enable(m_window != nullptr);
          u.SetCheck(ConsoleShown());
        });
  }

  int ViewKind() const override { return 2; }
  // The status text is written on activation only; deactivation leaves it for the next active view
  // to replace.
  void OnActivateView(bool active) override
  {
    kv::AppBase* app = kv::AppBase::Instance();
    if (active && app && app->MainFrame() && m_window)
      app->MainFrame()->SetPaneText(0, m_window->StatusText());
  }

 private:
  static constexpr int kSaveCommand = 57603;
  static constexpr int kUndoCommand = 57643;
  static constexpr int kRedoCommand = 57644;
  static constexpr int kSaveAsCommand = 57604;
  static constexpr int kConsoleCommand = 32872;
  static constexpr int kMiniRewind = 1171;
  static constexpr int kMiniStop = 1172;
  static constexpr int kMiniPlay = 1173;

  bool ConsoleShown() const
  {
    // Compares the addresses of the two documents, because a console may exist for a different
    // song.
    return m_window && PlaybackConsole() && &PlaybackConsole()->Document() == &m_window->Document();
  }

  void SaveAs()
  {
    if (!m_window)
      return;
    QFileDialog dialog(this, tr("Save As"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(m_window->SaveFilter());
    const QString read = GetDocument()->PathName();
    // The suffix comes without its dot, which is added below. A path ending in "tune.rmi" suggests
    // ".rmi", and a path with no suffix, or an empty one, suggests ".mid".
    const QString suffix = QFileInfo(read).suffix().isEmpty() ? QStringLiteral("mid") : QFileInfo(read).suffix();
    kv::ApplySaveLocation(dialog, kv::SuggestSaveLocation(read, GetDocument()->Title(), "." + suffix,
                                                          QString::fromStdString(app::Settings().dirSaveMidi)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return;
    const QString path = dialog.selectedFiles().front();
    // Stored before the write, so the chosen folder is remembered even when saving fails.
    app::Settings().dirSaveMidi = QFileInfo(path).absolutePath().toStdString();
    // A failed write returns before the rename below, so the document keeps its old path and its
    // modified flag.
    if (!m_window->SaveAs(path) || !GetDocument())
      return;
    // The window's title, the next Save and the File menu's recent list
    // follow the new name.
    const QString saved = QFileInfo(path).absoluteFilePath();
    GetDocument()->SetPathName(saved);
    // With the flag clear, Save is disabled until onModified reports the next change.
    GetDocument()->SetModifiedFlag(false);
    if (kv::AppBase* app = kv::AppBase::Instance())
      app->AddRecentFile(saved);
  }

  // A song without a writable file of its own asks for a name first.
  void Save()
  {
    if (!m_window || !GetDocument())
      return;
    const QString path = GetDocument()->PathName();
    const QFileInfo file(path);
    // An empty path, a file deleted since it was opened and a read-only file all go to SaveAs,
    // which does its own renaming.
    if (path.isEmpty() || !file.exists() || !file.isWritable()) {
      SaveAs();
      return;
    }
    GetDocument()->DoFileSave();
  }

  QPointer<MidiSongWindow> m_window;
};

}  // namespace

DocumentKind DocumentKindForPath(const std::filesystem::path& path)
{
  const std::string name = path.filename().string();
  // The last dot counts: "take.mid.vav" is a score and "Song.MID" is MIDI. For ".vav" the dot is
  // at 0, so it is an image, and "song." has an empty extension and is an image too.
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

QStringList OpenDialogFilters()
{
  return {QStringLiteral("Korvandeli Files (*.vav)"), QStringLiteral("MIDI Files (*.rmi *.mid)"),
          QStringLiteral("Image Files (*.tif *.tiff *.pcx *.dcx *.bmp)"), QStringLiteral("All files (*)")};
}

kv::DocTemplate::DocumentFactory MidiDocumentFactory()
{
  return [] { return std::make_unique<MidiFileDocument>(); };
}

// The cast is unchecked, so this factory must be paired with MidiDocumentFactory in one template.
// Making the view takes the window out of the document.
kv::DocTemplate::ContentFactory MidiContentFactory()
{
  return [](kv::Document& document) -> QWidget* {
    auto& midi = static_cast<MidiFileDocument&>(document);
    return new MidiFileView(midi, midi.TakeWindow());
  };
}

// The cast is checked at run time, so a null pointer or a document of another kind gives null.
MidiSongWindow* SongWindowOf(kv::Document* document)
{
  auto* midi = dynamic_cast<MidiFileDocument*>(document);
  return midi ? midi->Window() : nullptr;
}

kv::DocTemplate::DocumentFactory ImageDocumentFactory()
{
  return [] { return std::make_unique<CImageDoc>(); };
}

// As with MIDI, the unchecked cast relies on the document coming from ImageDocumentFactory.
kv::DocTemplate::ContentFactory ImageContentFactory()
{
  return [](kv::Document& document) -> QWidget* { return new CImageView(static_cast<CImageDoc&>(document)); };
}

}  // namespace file_open
