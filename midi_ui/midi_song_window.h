// A window over one MIDI document: the song's format and division, and a
// list of its tracks (number, name, channels, event count). The song can be
// saved under another name, in the form it was read in.
#pragma once

#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>

class CMidDoc;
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
  ~MidiSongWindow() override;

  const CMidDoc& Document() const { return *m_doc; }
  /// Writes the song to a file; false when it could not be written (the
  /// user has been told why).
  Q_INVOKABLE bool SaveAs(const QString& path);
  /// The file-dialog filter of the files SaveAs writes.
  Q_INVOKABLE QString SaveFilter() const;
  QTreeWidget* TrackList() const { return m_tracks; }
  /// "Format 1, 3 tracks, 96 ticks per quarter note".
  QString StatusText() const;

 signals:
  void statusChanged();

 private:
  MidiSongWindow(std::unique_ptr<CMidDoc> doc, QWidget* parent);
  void FillTrackList();

  std::unique_ptr<CMidDoc> m_doc;
  QLabel* m_summary = nullptr;
  QTreeWidget* m_tracks = nullptr;
};
