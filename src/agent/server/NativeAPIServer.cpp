#include "agent/server/NativeAPIServer.h"

#include "agent/server/ActionReply.h"
#include "agent/server/LoopbackConnection.h"
#include "agent/server/NativeActionDispatcher.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/JsonRead.h"
#include "core/LoopbackProof.h"
#include "core/MainThreadCheck.h"

#include <QJsonObject>
#include <QThreadPool>

#include <httplib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

void serverLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"), message);
}

void serverReply(httplib::Response& response, int status, const QByteArray& body) {
  response.status = status;
  response.set_content(body.toStdString(), "application/json; charset=utf-8");
}

bool serverSameSecret(const std::string& given, const QByteArray& expected) {
  if (given.size() != static_cast<size_t>(expected.size())) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[static_cast<qsizetype>(i)]);
  return difference == 0;
}

// 32 random bytes, hex, as a nonce is made.
QByteArray serverNewToken() {
  return LoopbackProof::newNonce();
}

// Why a request is not served, or the empty text: the caller must name the loopback host and
// port (no rebound name), must not be a web page, must hold this launch's token and must post
// JSON.
QString serverRefusal(const httplib::Request& request, quint16 port, const QByteArray& token) {
  const QString host = QString::fromStdString(request.get_header_value("Host"));
  const QString portText = QLatin1Char(':') + QString::number(port);
  if (host != QLatin1String("127.0.0.1") + portText &&
      host != QLatin1String("localhost") + portText)
    return QStringLiteral("host not allowed");
  if (request.has_header("Origin")) return QStringLiteral("requests from web pages are refused");
  const std::string authorization = request.get_header_value("Authorization");
  const std::string bearer = "Bearer ";
  if (authorization.compare(0, bearer.size(), bearer) != 0 ||
      !serverSameSecret(authorization.substr(bearer.size()), token))
    return QStringLiteral("missing or wrong token");
  if (request.method == "OPTIONS") return {};
  const QString type = QString::fromStdString(request.get_header_value("Content-Type"));
  if (type.section(QLatin1Char(';'), 0, 0)
          .trimmed()
          .compare(QLatin1String("application/json"), Qt::CaseInsensitive) != 0)
    return QStringLiteral("content type must be application/json");
  return {};
}

}  // namespace

// The listening socket with its accept thread and workers. The accept loop is the server's
// own: each connection is read under a deadline from its accept (LoopbackConnection), and
// connections of other users are closed at once, since the app's clients all run as its user.
struct NativeAPIServer::Listener : httplib::Server {
  // SO_REUSEADDR only: httplib's default SO_REUSEPORT would let another program share the port.
  explicit Listener(qint64 maxBodyBytes)
      : workers(NativeActionLimits::serverWorkers), maxBody(maxBodyBytes) {
    if (::pipe2(wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) wakeUp[0] = wakeUp[1] = -1;
    set_socket_options([](socket_t socket) {
      int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    set_keep_alive_max_count(1);
    set_payload_max_length(static_cast<size_t>(maxBodyBytes));
  }

  // The library listens with a backlog of 5, so a burst of connections has the kernel drop the
  // next connection attempts, the app's own among them, for a second or more; listening again
  // on the bound socket widens the queue.
  void widenBacklog() {
    const socket_t socket = svr_sock_.load();
    if (socket != INVALID_SOCKET) ::listen(socket, NativeActionLimits::serverBacklog);
  }

  // One accepted connection whose request has not come whole yet.
  struct Gathering {
    socket_t socket;
    LoopbackConnection::Clock::time_point accepted;
    std::string bytes;
  };

  // The most bytes gathered for one request: its head and the largest body, with room for the
  // library to refuse what is larger.
  size_t gatherCap() const { return size_t(maxBody) + 64 * 1024; }

  // Accepts, and gathers each connection's request on this thread until it is whole; only then
  // does a worker take it. A connection that sends nothing within the idle limit, or not its
  // whole request within the read limit (both from its accept), is closed unserved, so clients
  // that trickle bytes hold no worker and delay no other request. Until the socket closes; then
  // the workers finish.
  void acceptLoop() {
    std::vector<Gathering> gathering;
    std::vector<pollfd> polled;
    for (;;) {
      const socket_t listening = svr_sock_.load();
      if (listening == INVALID_SOCKET) break;
      const auto now = LoopbackConnection::Clock::now();
      auto wake = now + std::chrono::seconds(1);
      for (auto it = gathering.begin(); it != gathering.end();) {
        const auto deadline =
            it->accepted + (it->bytes.empty() ? std::min(NativeActionLimits::serverIdleLimit,
                                                         NativeActionLimits::serverReadLimit)
                                              : NativeActionLimits::serverReadLimit);
        if (deadline <= now) {
          ::shutdown(it->socket, SHUT_RDWR);
          ::close(it->socket);
          it = gathering.erase(it);
          continue;
        }
        wake = std::min(wake, deadline);
        ++it;
      }
      waiting.store(int(gathering.size()));
      polled.clear();
      polled.push_back({listening, POLLIN, 0});
      polled.push_back({wakeUp[0], POLLIN, 0});
      for (const Gathering& connection : gathering)
        polled.push_back({connection.socket, POLLIN, 0});
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
      const int ready =
          ::poll(polled.data(), nfds_t(polled.size()), int(std::max<long long>(1, left)));
      if (ready < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      // Read each connection that has bytes; a whole request goes to a worker.
      std::vector<Gathering> still;
      still.reserve(gathering.size());
      for (size_t i = 0; i < gathering.size(); ++i) {
        Gathering& connection = gathering[i];
        const short events = polled[i + 2].revents;
        if (events == 0) {
          still.push_back(std::move(connection));
          continue;
        }
        char buffer[16384];
        ssize_t received;
        do {
          received = ::recv(connection.socket, buffer, sizeof buffer, MSG_DONTWAIT);
        } while (received < 0 && errno == EINTR);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          still.push_back(std::move(connection));
          continue;
        }
        if (received < 0 || (received == 0 && connection.bytes.empty())) {
          ::close(connection.socket);
          continue;
        }
        connection.bytes.append(buffer, size_t(received));
        // Whole, past the cap, or ended by the client: the library reads and answers it.
        if (received == 0 || connection.bytes.size() > gatherCap() ||
            LoopbackConnection::holdsWholeRequest(connection.bytes)) {
          handOver(std::move(connection));
          continue;
        }
        still.push_back(std::move(connection));
      }
      gathering = std::move(still);
      if ((polled[1].revents & POLLIN) != 0) {
        char drained[64];
        while (::read(wakeUp[0], drained, sizeof drained) > 0) {
        }
      }
      if ((polled[0].revents & POLLIN) == 0) continue;
      const socket_t socket = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket == INVALID_SOCKET) {
        if (errno == EMFILE || errno == ENFILE)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      const auto accepted = LoopbackConnection::Clock::now();
      if (!fromThisUser(socket) || gathering.size() >= NativeActionLimits::serverGatheringMax) {
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        continue;
      }
      gathering.push_back({socket, accepted, {}});
    }
    for (const Gathering& connection : gathering) ::close(connection.socket);
    waiting.store(0);
    workers.shutdown();
  }

  void handOver(Gathering&& connection) {
    workers.enqueue([this, socket = connection.socket, accepted = connection.accepted,
                     bytes = std::move(connection.bytes)]() mutable {
      serve(socket, accepted, std::move(bytes));
    });
  }

  // Reads the gathered request (and, should the library want more, the socket up to the same
  // deadlines), then answers it.
  void serve(socket_t socket, LoopbackConnection::Clock::time_point accepted, std::string bytes) {
    LoopbackConnection connection(socket, accepted + NativeActionLimits::serverIdleLimit,
                                  accepted + NativeActionLimits::serverReadLimit,
                                  NativeActionLimits::serverReadLimit, std::move(bytes));
    bool closed = false;
    process_request(connection, true, closed, [&connection](httplib::Request& request) {
      connection.get_remote_ip_and_port(request.remote_addr, request.remote_port);
      connection.get_local_ip_and_port(request.local_addr, request.local_port);
    });
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
  }

  bool fromThisUser(socket_t socket) {
    const std::optional<uid_t> peer = LoopbackConnection::peerUid(socket);
    // A peer the table does not show has gone already; its connection ends on its own.
    if (!peer || *peer == ::geteuid()) return true;
    bool first = false;
    {
      const std::lock_guard lock(refusedMutex);
      first = refusedUsers.insert(*peer).second;
    }
    if (first) serverLog(QStringLiteral("✗ 拒绝了别的用户的连接 uid=%1").arg(*peer));
    return false;
  }

  // Closing the socket ends the accept loop, also before it began.
  void closeSocket() {
    const socket_t socket = svr_sock_.exchange(INVALID_SOCKET);
    if (socket == INVALID_SOCKET) return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    if (wakeUp[1] >= 0) [[maybe_unused]]
      const ssize_t woken = ::write(wakeUp[1], "x", 1);
  }

  ~Listener() override {
    closeSocket();
    // The accept loop lets the workers finish as it ends; without one they are stopped here.
    if (acceptThread.joinable())
      acceptThread.join();
    else
      workers.shutdown();
    for (const int end : wakeUp)
      if (end >= 0) ::close(end);
  }

  httplib::ThreadPool workers;
  qint64 maxBody;
  int wakeUp[2] = {-1, -1};  // closeSocket wakes the accept loop's poll through this pipe
  std::atomic<int> waiting{0};
  std::mutex refusedMutex;
  std::set<uid_t> refusedUsers;
  std::thread acceptThread;
};

NativeAPIServer::NativeAPIServer(std::shared_ptr<NativeActionDispatcher> dispatcher,
                                 Options options)
    : dispatcher_(std::move(dispatcher)), options_(std::move(options)), token_(serverNewToken()) {}

NativeAPIServer::~NativeAPIServer() {
  stop();
}

bool NativeAPIServer::start() {
  VELTO_EXPECT_MAIN_THREAD();
  stop();
  auto listener = std::make_shared<Listener>(options_.maxBodyBytes);
  int port = options_.port == 0 ? listener->bind_to_any_port("127.0.0.1")
             : listener->bind_to_port("127.0.0.1", options_.port) ? options_.port
                                                                  : -1;
  // The system's reason (the port taken, no permission) is what the user can act on.
  const auto failure = [this](int error) {
    return QStringLiteral("✗ 启动失败: %1（端口 %2）")
        .arg(error != 0 ? qt_error_string(error) : QStringLiteral("无法监听"))
        .arg(options_.port);
  };
  if (port <= 0 && options_.port != 0) {
    // Another program (perhaps another user's) holds the port: the app's own clients are handed
    // the port, so a free one serves them as well, and nothing goes to the holder.
    const int error = errno;
    port = listener->bind_to_any_port("127.0.0.1");
    if (port > 0) serverLog(failure(error) + QStringLiteral("，改用空闲端口 %1").arg(port));
  }
  if (port <= 0) {
    serverLog(failure(errno));
    return false;
  }
  listener->widenBacklog();
  const QByteArray token = token_;
  const quint16 boundPort = static_cast<quint16>(port);
  listener->set_pre_routing_handler(
      [token, boundPort](const httplib::Request& request, httplib::Response& response) {
        const QString refusal = serverRefusal(request, boundPort, token);
        if (refusal.isEmpty()) return httplib::Server::HandlerResponse::Unhandled;
        serverLog(QStringLiteral("拒绝本机请求: ") + refusal);
        serverReply(response, 403, ActionReply::error(refusal));
        return httplib::Server::HandlerResponse::Handled;
      });
  listener->Options(".*", [](const httplib::Request&, httplib::Response& response) {
    serverReply(response, 200, QByteArrayLiteral("{}"));
  });
  // Runs on a worker thread: the dispatcher may block until its action ends.
  listener->Post(".*", [dispatcher = dispatcher_, served = options_.servedActions](
                           const httplib::Request& request, httplib::Response& response) {
    std::optional<QJsonObject> object =
        JsonRead::parseObject(QByteArray::fromStdString(request.body).trimmed());
    const std::optional<QString> action =
        object ? JsonRead::string(*object, QStringLiteral("action")) : std::nullopt;
    if (!action) {
      serverReply(response, 200,
                  ActionReply::error(QStringLiteral("invalid JSON or missing action")));
      return;
    }
    // An unknown name gets the dispatcher's own reply; a known one only when it is served here.
    if (!served.contains(*action) && NativeActionDispatcher::knowsAction(*action)) {
      serverReply(response, 200,
                  ActionReply::error(QStringLiteral("action not served over the local endpoint: ") +
                                     *action));
      return;
    }
    // A session is named only by the chat engine for its own tool calls, never by a request.
    object->remove(QStringLiteral("session_id"));
    serverReply(response, 200, dispatcher->dispatch(*action, *object, std::nullopt));
  });
  listener->set_post_routing_handler(
      [token](const httplib::Request& request, httplib::Response& response) {
        const std::string nonce = request.get_header_value(LoopbackProof::nonceHeader);
        if (nonce.empty() || nonce.size() > 256) return;
        response.set_header(
            LoopbackProof::proofHeader,
            LoopbackProof::proof(token, QByteArray::fromStdString(nonce)).toStdString());
      });
  listener->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    serverReply(
        response, response.status,
        ActionReply::error(response.status == 413 ? QStringLiteral("request body too large")
                                                  : QStringLiteral("invalid HTTP request")));
  });
  listener->acceptThread = std::thread([raw = listener.get()] { raw->acceptLoop(); });
  listener_ = std::move(listener);
  port_ = boundPort;
  serverLog(QStringLiteral("✓ Native API 服务已启动，端口 %1").arg(port_));
  return true;
}

void NativeAPIServer::stop() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!listener_) return;
  listener_->closeSocket();
  // A worker may still run an action; the join waits on a pool thread, never here.
  backgroundThreadPool(BackgroundPool::blocking).start([finished = std::move(listener_)]() mutable {
    finished.reset();
  });
  listener_.reset();
  port_ = 0;
  serverLog(QStringLiteral("服务已停止"));
}

bool NativeAPIServer::isListening() const {
  return listener_ != nullptr;
}

quint16 NativeAPIServer::port() const {
  return port_;
}

int NativeAPIServer::connectionsWaitingForTheirRequest() const {
  return listener_ ? listener_->waiting.load() : 0;
}
