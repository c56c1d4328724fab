#include "bridge/BrowserBridgeService.h"

#include "bridge/BridgeIOQueue.h"
#include "core/AppLogger.h"
#include "platform/SocketPeer.h"
#include "platform/bridgewire/FrameIO.h"
#include "platform/bridgewire/SocketPath.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QMetaObject>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// A socket, closed when the last of its holders lets go of it.
struct BridgeSocket {
  explicit BridgeSocket(int descriptor) : fd(descriptor) {}
  ~BridgeSocket() { ::close(fd); }
  BridgeSocket(const BridgeSocket&) = delete;
  BridgeSocket& operator=(const BridgeSocket&) = delete;
  // Ends the socket both ways; the thread blocked on it wakes up.
  void shutDown() const { ::shutdown(fd, SHUT_RDWR); }
  const int fd;
};

// A peer's socket, held by its reader and its queued writes; shut down, its reader ends.
struct BridgeConnection : BridgeSocket {
  using BridgeSocket::BridgeSocket;
};

// A listening socket, held by the service and its accept thread; shut down, the accept thread
// sees that it is no longer the service's listener.
struct BridgeListener : BridgeSocket {
  using BridgeSocket::BridgeSocket;
};

namespace {

// The reader's limit for one frame body.
constexpr std::uint32_t kMaxReadBytes = 64 * 1024 * 1024;

BrowserBridgeFailure posixFailure(const QString& operation, int error) {
  return {0, operation + QStringLiteral(" 失败: ") + QString::fromLocal8Bit(std::strerror(error))};
}

}  // namespace

BrowserBridgeService::BrowserBridgeService(BrowserBridgeOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      ioQueue_(std::make_unique<BridgeIOQueue>("bridge.io")) {
  if (options_.socketPath.isEmpty())
    options_.socketPath = QString::fromStdString(defaultSocketPath());
  if (!options_.peerUid) options_.peerUid = SocketPeer::uid;
  extensionIDs_ = configuredExtensionIDs();
}

BrowserBridgeService::~BrowserBridgeService() {
  stopping_ = true;
  // First the io queue, whose health probe may still start a listener or a thread.
  ioQueue_->stop();
  std::vector<Worker> workers;
  {
    std::lock_guard lock(stateLock_);
    if (listener_) listener_->shutDown();
    listener_.reset();
    if (client_) client_->shutDown();
    client_.reset();
    workers.swap(workers_);
  }
  for (Worker& worker : workers) worker.thread.join();
  failAllPending(BridgeError{BridgeError::Kind::notConnected, {}, {}});
}

void BrowserBridgeService::log(const QString& message) const {
  if (options_.log) {
    options_.log(message);
    return;
  }
  AppLogger::shared().log(QStringLiteral("BrowserBridge"), message, AppLogger::Level::info);
}

void BrowserBridgeService::onMain(std::function<void()> step) {
  QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void BrowserBridgeService::spawn(const char* name, std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([name, body = std::move(body), done] {
    pthread_setname_np(pthread_self(), name);
    body();
    *done = true;
  });
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(stateLock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (*it->done) {
        finished.push_back(std::move(it->thread));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    workers_.push_back({std::move(thread), done});
  }
  for (std::thread& thread : finished) thread.join();
}

// ---- Start and listening ------------------------------------------------------------------

void BrowserBridgeService::start() {
  const auto fail = [this](const BrowserBridgeFailure& failure) {
    const QString text = QStringLiteral("浏览器桥启动失败：") + failure.description;
    onMain([this, text] { setLastError(text); });
    log(QStringLiteral("✗ ") + text);
    startHealthTimer();
  };
  const QString folder = QFileInfo(options_.socketPath).absolutePath();
  if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
    fail({0, QStringLiteral("无法建立目录 ") + folder});
    return;
  }
  if (const auto failure = installManifests()) return fail(*failure);
  if (const auto failure = listen()) return fail(*failure);
  startHealthTimer();
}

void BrowserBridgeService::startHealthTimer() {
  std::lock_guard lock(stateLock_);
  if (healthTimer_) ioQueue_->cancel(healthTimer_);
  armHealthTimerLocked();
}

void BrowserBridgeService::armHealthTimerLocked() {
  // Each probe arms the next one, on the io queue.
  healthTimer_ = ioQueue_->postAfter(options_.healthInterval, [this] {
    ensureListening();
    std::lock_guard lock(stateLock_);
    armHealthTimerLocked();
  });
}

std::optional<BrowserBridgeFailure> BrowserBridgeService::listen() {
  const QByteArray path = QFile::encodeName(options_.socketPath);
  ::unlink(path.constData());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return posixFailure(QStringLiteral("socket"), errno);
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (static_cast<std::size_t>(path.size()) > kMaxSocketPathBytes || path.isEmpty()) {
    ::close(fd);
    return BrowserBridgeFailure{2, QStringLiteral("socket 路径过长：") + options_.socketPath};
  }
  std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    const int error = errno;
    ::close(fd);
    return posixFailure(QStringLiteral("bind/listen"), error);
  }
  ::chmod(path.constData(), 0600);
  auto listener = std::make_shared<BridgeListener>(fd);
  {
    std::lock_guard lock(stateLock_);
    listener_ = listener;
    struct stat status {};
    if (::stat(path.constData(), &status) == 0)
      boundSocketIdentity_ = SocketIdentity{options_.socketPath, status.st_dev, status.st_ino};
    else
      boundSocketIdentity_.reset();
  }
  log(QStringLiteral("✓ 浏览器桥监听 ") + options_.socketPath);
  startAcceptThread(listener);
  return std::nullopt;
}

void BrowserBridgeService::startAcceptThread(const std::shared_ptr<BridgeListener>& listener) {
  {
    std::lock_guard lock(stateLock_);
    lockedAcceptLoop_ = AcceptLoopState::waitingForConnection;
  }
  spawn("bridge.accept", [this, listener] { acceptLoop(listener); });
}

void BrowserBridgeService::acceptLoop(const std::shared_ptr<BridgeListener>& listener) {
  const auto current = [&] {
    std::lock_guard lock(stateLock_);
    return listener_ == listener && !stopping_;
  };
  while (current()) {
    {
      std::lock_guard lock(stateLock_);
      lockedAcceptLoop_ = AcceptLoopState::waitingForConnection;
    }
    const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error == EBADF || error == EINVAL || error == ENOTSOCK) break;
      log(QStringLiteral("⚠️ accept 失败（") + QString::fromLocal8Bit(std::strerror(error)) +
          QStringLiteral("），200ms 后重试 —— 这里退出的话就再也没人收连接了"));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    // Only this user's programs may drive the browser through us.
    const std::optional<uid_t> uid = options_.peerUid(fd);
    if (!uid || *uid != ::geteuid()) {
      ::close(fd);
      log(SocketPeer::otherUserText(uid));
      continue;
    }
    // Nor a command in the app's own sandbox, which would take the extension's place and get
    // the agent's browser commands and the session's headers.
    const SocketPeer::Process process = SocketPeer::process(fd);
    if (!SocketPeer::isServed(process.lineage)) {
      ::close(fd);
      log(SocketPeer::refusalText(process));
      continue;
    }
    auto connection = std::make_shared<BridgeConnection>(fd);
    std::shared_ptr<BridgeConnection> previous;
    {
      std::lock_guard lock(stateLock_);
      lockedAcceptLoop_ = AcceptLoopState::handlingConnection;
      previous = std::exchange(client_, connection);
    }
    if (previous) previous->shutDown();
    onMain([this] { setExtensionConnected(true); });
    spawn("bridge.read", [this, connection] { readLoop(connection); });
  }
  std::lock_guard lock(stateLock_);
  if (listener_ == listener) lockedAcceptLoop_ = AcceptLoopState::exited;
}

void BrowserBridgeService::readLoop(const std::shared_ptr<BridgeConnection>& connection) {
  for (;;) {
    const FrameRead frame = readFrame(connection->fd, kMaxReadBytes);
    if (frame.status != FrameRead::Status::frame) break;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(frame.body.data(), static_cast<qsizetype>(frame.body.size())));
    if (!document.isObject()) continue;
    handleMessage(document.object(), connection);
  }
  bool wasCurrent = false;
  {
    std::lock_guard lock(stateLock_);
    if (client_ == connection) {
      client_.reset();
      wasCurrent = true;
    }
  }
  connection->shutDown();
  // A peer replaced by a newer one leaves the binding and the waiting commands alone.
  if (!wasCurrent || stopping_) return;
  onMain([this] {
    setExtensionConnected(false);
    setEffectiveActions({});
    failAllPending(BridgeError{BridgeError::Kind::notConnected, {}, {}});
  });
  unbind(QStringLiteral("extension_disconnected"));
}

std::shared_ptr<BridgeConnection> BrowserBridgeService::currentConnection() const {
  std::lock_guard lock(stateLock_);
  return client_;
}

void BrowserBridgeService::shutDownConnection(const std::shared_ptr<BridgeConnection>& connection) {
  if (connection) connection->shutDown();
}

void BrowserBridgeService::sendJSON(const QJsonObject& message) {
  sendTo(currentConnection(), message);
}

void BrowserBridgeService::sendTo(std::shared_ptr<BridgeConnection> connection,
                                  const QJsonObject& message) {
  if (!connection) return;
  const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
  // The write goes to the peer current now, even when another has replaced it by then.
  ioQueue_->post([connection = std::move(connection),
                  bytes = frameBytes(
                      std::string_view(body.constData(), static_cast<std::size_t>(body.size())))] {
    writeAll(connection->fd, bytes);
  });
}

// ---- Health ------------------------------------------------------------------------------

QString BrowserBridgeService::socketStateName(SocketState state) {
  return QString::fromLatin1(QMetaEnum::fromType<SocketState>().valueToKey(int(state)));
}

BrowserBridgeService::SocketState BrowserBridgeService::probeSocketState() const {
  std::optional<SocketIdentity> identity;
  {
    std::lock_guard lock(stateLock_);
    identity = boundSocketIdentity_;
  }
  if (!identity) return SocketState::neverStarted;
  if (identity->path != options_.socketPath) return SocketState::pathChanged;
  struct stat status {};
  if (::stat(QFile::encodeName(identity->path).constData(), &status) != 0)
    return SocketState::fileMissing;
  if (status.st_dev == identity->dev && status.st_ino == identity->ino)
    return SocketState::listening;
  return SocketState::takenOver;
}

bool BrowserBridgeService::acceptLoopStuck(AcceptLoopState probed) {
  std::lock_guard lock(stateLock_);
  const bool stuck = probed == AcceptLoopState::handlingConnection &&
                     lastProbedAcceptState_ == AcceptLoopState::handlingConnection;
  lastProbedAcceptState_ = probed;
  return stuck;
}

void BrowserBridgeService::ensureListening() {
  if (stopping_) return;
  const SocketState state = probeSocketState();
  switch (state) {
    case SocketState::listening: {
      AcceptLoopState loop;
      {
        std::lock_guard lock(stateLock_);
        loop = lockedAcceptLoop_;
      }
      const bool stuck = acceptLoopStuck(loop);
      if (loop == AcceptLoopState::handlingConnection && stuck) {
        log(
            QStringLiteral("⚠️ accept 线程连着两轮停在 handlingConnection —— "
                           "线程还在但卡住了，没人收得下新连接，且这个状态自愈不了。"));
        onMain(
            [this] { setLastError(QStringLiteral("浏览器桥的 accept 线程卡住了，请重启 Velto")); });
      } else if (loop == AcceptLoopState::exited || loop == AcceptLoopState::neverStarted) {
        log(QStringLiteral(
            "⚠️ socket 好好的，但 accept 线程已经退出 —— 谁也连不上，而 "
            "socketState 照旧是 listening。重新起一条。"));
        std::shared_ptr<BridgeListener> listener;
        {
          std::lock_guard lock(stateLock_);
          listener = listener_;
        }
        if (listener) startAcceptThread(listener);
      }
      return;
    }
    case SocketState::fileMissing: {
      log(
          QStringLiteral("⚠️ socket 文件不见了 —— fd 还开着、accept "
                         "还在跑，但任何新连接都到不了。"
                         "重建监听。"));
      std::shared_ptr<BridgeListener> old;
      {
        std::lock_guard lock(stateLock_);
        old = std::exchange(listener_, nullptr);
      }
      if (old) old->shutDown();
      if (const auto failure = listen()) {
        const QString text = QStringLiteral("浏览器桥重建监听失败：") + failure->description;
        onMain([this, text] { setLastError(text); });
        log(QStringLiteral("✗ ") + text);
      }
      return;
    }
    case SocketState::neverStarted:
    case SocketState::takenOver:
    case SocketState::pathChanged:
      log(QStringLiteral("socket 状态=") + socketStateName(state) +
          QStringLiteral("，不自愈（见 ensureListening 注释）"));
      return;
  }
}
