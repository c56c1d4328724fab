#include "app/launch/SingleInstanceGuard.h"

#include "core/AppLogger.h"
#include "platform/SocketPeer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A request is one line: "handover " and the base64 of {"arguments": [...], "folder": "..."}.
const QByteArray kHandOverPrefix = "handover ";
const QByteArray kHandedOverAnswer = "ok\n";
// Far more than a command line of files and links; a peer sending more is no launch of ours.
constexpr qint64 kLongestRequest = 256 * 1024;
constexpr qint64 kLongestAnswer = 16;
// How long a launch waits before it tries again to reach an instance that is still starting.
constexpr std::chrono::milliseconds kConnectRetryInterval{50};

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& folder, QObject* parent)
    : QObject(parent), folder_(folder), log_([](const QString& message) {
        AppLogger::shared().log(QStringLiteral("App"), message, AppLogger::Level::warn);
      }) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
}

QString SingleInstanceGuard::lockFilePath() const {
  return QDir(folder_).filePath(QStringLiteral("instance.lock"));
}

QString SingleInstanceGuard::socketPath() const {
  return QDir(folder_).filePath(QStringLiteral("instance.sock"));
}

void SingleInstanceGuard::setLog(std::function<void(const QString& message)> log) {
  log_ = std::move(log);
}

bool SingleInstanceGuard::claim() {
  if (lockDescriptor_ >= 0) return true;
  if (!QDir().mkpath(folder_)) return false;
  // Held by the kernel, not by the file's contents: nothing is written or flushed to disk on the
  // way to the first window, and the lock ends with its process however that ends.
  const int descriptor =
      ::open(QFile::encodeName(lockFilePath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    ::close(descriptor);
    return false;
  }
  lockDescriptor_ = descriptor;
  // Holding the lock, a socket file still there is one a dead instance left.
  QLocalServer::removeServer(socketPath());
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath())) {
    // The lock alone still keeps a second instance out; it just cannot bring this one forward.
    qWarning("SingleInstanceGuard: cannot listen on %s: %s", qPrintable(socketPath()),
             qPrintable(server_->errorString()));
    return true;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) serve(peer);
  });
  return true;
}

std::optional<QString> SingleInstanceGuard::refusal(QLocalSocket& socket) {
  const auto fd = static_cast<int>(socket.socketDescriptor());
  // The socket file is the user's only, but a folder opened up must not let others in.
  const std::optional<uid_t> uid = SocketPeer::uid(fd);
  if (!uid || *uid != ::geteuid()) return SocketPeer::otherUserText(uid);
  // A command in the app's own sandbox could otherwise have the app read and send files that
  // the sandbox hides.
  const SocketPeer::Process process = SocketPeer::process(fd);
  if (!SocketPeer::isServed(process.lineage)) return SocketPeer::refusalText(process);
  return std::nullopt;
}

void SingleInstanceGuard::serve(QLocalSocket* peer) {
  connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
  // Checked before a byte is read: the peer must still be there to be checked.
  if (const auto refused = refusal(*peer)) {
    if (log_) log_(*refused);
    peer->abort();
    peer->deleteLater();
    return;
  }
  connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
    if (!peer->canReadLine()) {
      if (peer->bytesAvailable() > kLongestRequest) peer->abort();
      return;
    }
    const QByteArray line = peer->readLine(kLongestRequest + 1).trimmed();
    std::optional<QJsonObject> request;
    if (line.startsWith(kHandOverPrefix)) {
      const QJsonDocument document =
          QJsonDocument::fromJson(QByteArray::fromBase64(line.mid(kHandOverPrefix.size())));
      if (document.isObject()) request = document.object();
    }
    if (request) {
      peer->write(kHandedOverAnswer);
      // The answer must leave even when this instance quits in the same turn.
      peer->flush();
    }
    peer->disconnectFromServer();
    if (!request) return;
    QStringList arguments;
    for (const QJsonValue& argument : request->value(QStringLiteral("arguments")).toArray())
      if (argument.isString()) arguments << argument.toString();
    Q_EMIT handOverReceived(arguments, request->value(QStringLiteral("folder")).toString());
  });
}

bool SingleInstanceGuard::handOverToRunningInstance(const QStringList& arguments,
                                                    const QString& workingFolder,
                                                    std::chrono::milliseconds timeout) {
  const QByteArray request = kHandOverPrefix +
                             QJsonDocument(QJsonObject{{QStringLiteral("arguments"),
                                                        QJsonArray::fromStringList(arguments)},
                                                       {QStringLiteral("folder"), workingFolder}})
                                 .toJson(QJsonDocument::Compact)
                                 .toBase64() +
                             '\n';
  QLocalSocket socket;
  QEventLoop loop;
  bool sent = false;
  bool confirmed = false;
  QByteArray answer;
  connect(&socket, &QLocalSocket::connected, &loop, [&] {
    sent = true;
    socket.write(request);
  });
  connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
    answer += socket.read(kLongestAnswer);
    if (!answer.contains('\n') && answer.size() < kLongestAnswer) return;
    confirmed = answer == kHandedOverAnswer;
    loop.quit();
  });
  connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] {
    // Once the request went out, a closed connection is the answer; before, the running
    // instance may not be listening yet.
    if (sent) return loop.quit();
    QTimer::singleShot(kConnectRetryInterval, &loop, [&] {
      socket.abort();
      socket.connectToServer(socketPath());
    });
  });
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  socket.connectToServer(socketPath());
  loop.exec();
  return confirmed;
}
