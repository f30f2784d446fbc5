// A window over one MIDI document: the song's format and division, a list
// of its tracks (number, name, channels, event count), and the transport:
// Play (Pause while playing), Stop, Rewind, Loop and the MIDI devices. The
// song can be saved under another name, in the form it was read in.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

class CInvisView;
class CMidDoc;
class MidiTransport;
class QAction;
class QLabel;
class QTreeWidget;

class MidiSongWindow : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString statusText READ StatusText NOTIFY statusChanged)

 public:
  /// Columns of the track list.
  enum Column { kNumber, kName, kChannel, kEvents, kColumnCount };

  /// Reads a Standard MIDI File (plain or RMID). Null when it cannot be
  /// read; the user has been told why.
  static MidiSongWindow* Open(const std::filesystem::path& path, QWidget* parent = nullptr);
  /// A window over a new empty song (File > New MIDI).
  static MidiSongWindow* CreateNew(QWidget* parent = nullptr);
  ~MidiSongWindow() override;

  const CMidDoc& Document() const { return *m_doc; }
  CMidDoc& Document() { return *m_doc; }
  /// Writes the song to a file; false when it could not be written (the
  /// user has been told why).
  Q_INVOKABLE bool SaveAs(const QString& path);
  /// The file-dialog filter of the files SaveAs writes.
  Q_INVOKABLE QString SaveFilter() const;
  QTreeWidget* TrackList() const { return m_tracks; }
  MidiTransport& Transport();
  CInvisView* View() const { return m_view; }
  /// The action of a command id (22439 Play, 22440 Stop, 22441 Rewind,
  /// 22456 Loop, 22433 MIDI devices, 22421 to 22426 the transport steps,
  /// 32924 shuttle, 22468 instrument settings, 32881 play range), null
  /// for others.
  QAction* CommandAction(int id) const;
  /// "Format 1, 3 tracks, 96 ticks per quarter note", then the state of
  /// the transport and any note about the outputs.
  QString StatusText() const;

  /// Runs the MIDI devices dialog and applies the choice.
  void OnMidiDevices();
  /// INSTRUMENT SETTINGS for every port and bank.
  void OnInstrumentSettings();
  /// Runs a command of the window (the ids of CommandAction and the
  /// transport commands 22421 to 22426, 32924 shuttle, 22468).
  void RunCommand(int id);

  /// Edit > Undo and Redo: the newest undo (redo) group of the song's
  /// edits, as one step.
  bool CanUndo() const;
  bool CanRedo() const;
  void Undo();
  void Redo();

  /// Opens the play range dialog: first and last bar (from 1), the range
  /// shown (0 and 0: none) and the loop flag; false when cancelled. The
  /// program installs it; without one Set Play Range does nothing.
  using PlayRangeDialog = std::function<bool(int last, int& from, int& to, bool& loop, bool& all)>;
  void SetPlayRangeDialog(PlayRangeDialog dialog) { m_playRangeDialog = std::move(dialog); }
  void OnSetPlayRange();

  /// Fills the track list again once the events in hand are handled (a
  /// console edit added or changed events); several calls make one refill.
  void RefreshTrackList();

 signals:
  void statusChanged();

 private:
  MidiSongWindow(std::unique_ptr<CMidDoc> doc, QWidget* parent);
  void FillTrackList();
  void CreateActions();
  void UpdateActions();
  void UndoStep(bool redo);

  std::unique_ptr<CMidDoc> m_doc;
  CInvisView* m_view = nullptr;
  QLabel* m_summary = nullptr;
  QTreeWidget* m_tracks = nullptr;
  PlayRangeDialog m_playRangeDialog;
  bool m_refillQueued = false;
};
