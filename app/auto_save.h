// Saves a score on its own by the rule of the Auto Save options: every so
// many minutes, every so many editing actions, whichever comes first, or
// never. A score with a file is saved beside it as NAME.AutoSave.vav, an
// untitled one to the AutoSaveFile setting. The copy is written to a
// temporary file in the same folder and renamed over the previous copy, so
// an interrupted save leaves the last good copy, and the score's own file
// is never written.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

class CEMFDoc;

class AutoSaver : public QObject {
  Q_OBJECT
 public:
  explicit AutoSaver(CEMFDoc& document);

  /// The file the copy goes to; empty when there is none to write.
  QString Target() const;
  /// Saves when the rule says so after elapsedMs since the last save (or
  /// since the score was opened) and the score changed since; true when a
  /// copy was written.
  bool Check(int64_t elapsedMs);
  /// Writes the copy now; false (the previous copy as it was) on failure.
  bool SaveNow();
  /// After the score was saved by the user (or read): nothing to copy.
  void Reset();

 private:
  CEMFDoc& m_document;
  QTimer m_timer;
  QElapsedTimer m_since;
  uint32_t m_savedEdits = 0;
};
