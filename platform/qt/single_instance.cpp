/*
 * Decides by a lock file which process of a session is first, and passes file paths to it over a
 * local socket. Claim() takes the lock and starts listening; when it returns false, HandOver() can
 * connect to the same SocketPath() and send one serialised list. OnConnection() gathers the bytes
 * and emits filesReceived once the sender disconnects. Lock and socket names derive from the
 * folder and session, so both processes must use equal ones.
 */
#include "platform/qt/single_instance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <memory>

namespace kv {
namespace {

constexpr char kBaseName[] = "korvandeli-";
// A hand-over larger than this is not from our program.
constexpr qint64 kMaxHandOverBytes = 1 << 20;

}  // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& session, QObject* parent)
    : QObject(parent), m_folder(folder), m_session(session.isEmpty() ? SessionKey() : session)
{
  if (m_folder.isEmpty())
    m_folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (m_folder.isEmpty())
    m_folder = QDir::tempPath();
}

SingleInstance::~SingleInstance()
{
  // The server closes before m_lock is destroyed and releases the lock, so the next owner does not
  // meet this listener.
  if (m_server)
    m_server->close();
}

QString SingleInstance::SessionKey()
{
  // The platform plug-in and the display it reaches name the display; an
  // unset variable and an empty one are the same.
  const QByteArray home = QDir(qEnvironmentVariable("HOME")).canonicalPath().toUtf8();
  QByteArray session;
  for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
    session += name + QByteArray("=") + qgetenv(name) + '\n';
  // canonicalPath() resolves symbolic links, so two spellings of one home agree; it is empty for a
  // folder that does not exist, and then HOME counts as written.
  session += "HOME=" + (home.isEmpty() ? qgetenv("HOME") : home);
  return QString::fromLatin1(QCryptographicHash::hash(session, QCryptographicHash::Sha1).toHex().left(16));
}

QString SingleInstance::SocketPath() const
{
  return QDir(m_folder).filePath(kBaseName + m_session + QStringLiteral(".socket"));
}

QString SingleInstance::LockPath() const
{
  return QDir(m_folder).filePath(kBaseName + m_session + QStringLiteral(".lock"));
}

bool SingleInstance::Claim()
{
  QDir().mkpath(m_folder);
  m_lock = std::make_unique<QLockFile>(LockPath());
  // Only a lock whose process is gone counts as stale, however old.
  m_lock->setStaleLockTime(0);
  if (!m_lock->tryLock(0)) {
    m_lock.reset();
    return false;
  }
  // The lock is ours: a socket left by a crashed instance can go.
  QLocalServer::removeServer(SocketPath());
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
  // The lock alone decides who is first: without a listener this instance still runs, but
  // hand-overs cannot reach it.
  if (!m_server->listen(SocketPath()))
    qWarning("Cannot listen for other instances: %s", qPrintable(m_server->errorString()));
  return true;
}

void SingleInstance::OnConnection()
{
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    // Both handlers below share this buffer, so it has to outlive this loop pass.
    auto received = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, received] {
      received->append(socket->readAll());
      if (received->size() > kMaxHandOverBytes)
        socket->abort();
    });
    // No length is sent, so the disconnect marks the end of the message. It also fires after
    // abort(), hence the second size check.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, received] {
      socket->deleteLater();
      received->append(socket->readAll());
      if (received->size() > kMaxHandOverBytes)
        return;
      QDataStream in(*received);
      QStringList paths;
      in >> paths;
      // An empty list arrives as a four-byte count of 0 and is emitted; a connection that sent
      // nothing fails to decode and is dropped.
      if (in.status() != QDataStream::Ok)
        return;
      emit filesReceived(paths);
    });
  }
}

// Blocks in up to three waits, each with the full timeout: about 15 seconds at worst with the
// default of 5000.
bool SingleInstance::HandOver(const QStringList& paths, int timeoutMs)
{
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(timeoutMs))
    return false;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << paths;
  socket.write(bytes);
  if (!socket.waitForBytesWritten(timeoutMs))
    return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(timeoutMs);
  return true;
}

}  // namespace kv
