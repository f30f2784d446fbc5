// One running instance per user, display and home folder. The first
// instance takes a lock file in the runtime folder and listens on a local
// socket beside it; a later instance of the same session finds the lock
// taken, sends its file names over the socket and ends. A start on another
// display or with another home folder is a session of its own. A lock left
// by a crashed instance is stale (its process is gone) and is taken over.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;

namespace kv {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  /// folder: where the lock and the socket live (the user's runtime folder
  /// when empty); session: what tells sessions apart (SessionKey() when
  /// empty).
  explicit SingleInstance(const QString& folder = {}, const QString& session = {}, QObject* parent = nullptr);

  /// The display the program shows on and the home folder, as a short
  /// name part: two starts share an instance only when these agree.
  static QString SessionKey();
  ~SingleInstance() override;

  /// True when this process is the first instance: it then holds the lock
  /// and takes hand-overs until destroyed.
  bool Claim();
  /// Sends paths (none: only bring the first instance to the front) to the
  /// first instance; false when it could not be reached.
  bool HandOver(const QStringList& paths, int timeoutMs = 5000);

  QString SocketPath() const;
  QString LockPath() const;

 signals:
  /// Another instance handed these paths over (possibly none).
  void filesReceived(const QStringList& paths);

 private:
  void OnConnection();

  QString m_folder;
  QString m_session;
  std::unique_ptr<QLockFile> m_lock;
  QLocalServer* m_server = nullptr;
};

}  // namespace kv
