#include "account/OAuthCallbackServer.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/MainThreadCheck.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QThreadPool>

#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// A browser may open a spare connection that never sends; more workers keep it from holding up
// the real callback.
constexpr size_t kCallbackWorkers = 4;

const QString kCallbackTag = QStringLiteral("CallbackServer");

const std::string kSuccessPage =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>授权成功</title></head>"
    "<body style=\"text-align:center;padding:50px;font-family:-apple-system\">"
    "<div style=\"color:#4CAF50;font-size:36px\">✓ 授权成功</div>"
    "<div style=\"color:#666\">您可以关闭此页面</div>"
    "<script>setTimeout(()=>window.close(),3000)</script></body></html>";

const std::string kFailurePage =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>授权失败</title></head>"
    "<body style=\"text-align:center;padding:50px;font-family:-apple-system\">"
    "<div style=\"color:#F44336;font-size:36px\">✗ 授权失败</div>"
    "<div style=\"color:#666\">请重试或联系管理员</div></body></html>";

void answer(httplib::Response& response, int status, const std::string& page) {
  response.status = status;
  response.set_content(page, "text/html; charset=utf-8");
}

// Compares without stopping at the first difference, so that the time an answer takes tells a
// caller guessing the state nothing about how much of it was right.
bool constantTimeEquals(const std::string& given, const std::string& expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

void logCallback(const QString& message) {
  AppLogger::shared().log(kCallbackTag, message);
}

bool hasIPv6Loopback() {
  return QNetworkInterface::allAddresses().contains(QHostAddress(QHostAddress::LocalHostIPv6));
}

}  // namespace

// One listening socket with its accept thread and workers.
struct OAuthCallbackServer::Listener : httplib::Server {
  // Only this address's socket: httplib's default also sets SO_REUSEPORT, which would let
  // another program share the port and take callbacks.
  Listener() {
    set_socket_options([](socket_t socket) {
      int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    set_keep_alive_max_count(1);
    new_task_queue = [] { return new httplib::ThreadPool(kCallbackWorkers); };
  }

  // Closes the listening socket, which ends the accept loop whether or not it has begun
  // (httplib's own stop() does nothing before the loop runs).
  void close() {
    const socket_t socket = svr_sock_.exchange(INVALID_SOCKET);
    if (socket == INVALID_SOCKET) return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
  }

  // Waits for the accept loop and the workers' connections to end.
  ~Listener() override {
    close();
    if (thread.joinable()) thread.join();
  }

  std::thread thread;
};

OAuthCallbackServer::OAuthCallbackServer(quint16 port, QObject* parent)
    : QObject(parent), requestedPort_(port), port_(port) {}

OAuthCallbackServer::~OAuthCallbackServer() {
  stop();
}

bool OAuthCallbackServer::start(const QString& expectedState, CodeHandler onCodeReceived) {
  VELTO_EXPECT_MAIN_THREAD();
  stop();
  const quint64 run = ++run_;
  const std::string state = expectedState.toStdString();
  const QPointer<OAuthCallbackServer> self(this);
  const auto makeListener = [&] {
    auto listener = std::make_shared<Listener>();
    // Runs on a worker: it decides the page from the expected state alone and sends the code
    // to the main thread.
    listener->Get(
        ".*", [state, self, run](const httplib::Request& request, httplib::Response& response) {
          const bool accepted = request.path == callbackPath.toStdString() &&
                                request.has_param("code") && request.has_param("state") &&
                                constantTimeEquals(request.get_param_value("state"), state);
          if (!accepted) {
            answer(response, 400, kFailurePage);
            return;
          }
          answer(response, 200, kSuccessPage);
          const QString code = QString::fromStdString(request.get_param_value("code"));
          postToMain(self, [self, run, code] { self->deliver(run, code); });
        });
    // Other methods and requests that do not parse get the failure page too.
    listener->set_error_handler([](const httplib::Request&, httplib::Response& response) {
      answer(response, 400, kFailurePage);
    });
    return listener;
  };

  std::vector<std::shared_ptr<Listener>> bound{makeListener()};
  const int port = requestedPort_ == 0 ? bound.front()->bind_to_any_port("127.0.0.1")
                   : bound.front()->bind_to_port("127.0.0.1", requestedPort_) ? requestedPort_
                                                                              : -1;
  if (port <= 0) {
    logCallback(QStringLiteral("启动失败: 无法在 127.0.0.1:%1 上监听").arg(requestedPort_));
    return false;
  }
  bound.push_back(makeListener());
  if (!bound.back()->bind_to_port("::1", port)) {
    bound.pop_back();
    if (hasIPv6Loopback()) {
      logCallback(QStringLiteral("启动失败: 无法在 [::1]:%1 上监听").arg(port));
      return false;
    }
  }
  for (const std::shared_ptr<Listener>& listener : bound)
    listener->thread = std::thread([listener = listener.get()] { listener->listen_after_bind(); });
  listeners_ = std::move(bound);
  port_ = static_cast<quint16>(port);
  onCodeReceived_ = std::move(onCodeReceived);
  logCallback(QStringLiteral("已启动在端口 %1").arg(port_));
  return true;
}

void OAuthCallbackServer::stop() {
  VELTO_EXPECT_MAIN_THREAD();
  onCodeReceived_ = nullptr;
  if (listeners_.empty()) return;
  for (const std::shared_ptr<Listener>& listener : listeners_) listener->close();
  // A worker may still be reading a connection that sends nothing until its read times out;
  // the join waits on a pool thread, never here. The app's exit waits for the pool.
  backgroundThreadPool(BackgroundPool::blocking)
      .start([finished = std::move(listeners_)]() mutable { finished.clear(); });
  listeners_.clear();
  port_ = requestedPort_;
  logCallback(QStringLiteral("已停止"));
}

void OAuthCallbackServer::deliver(quint64 run, const QString& code) {
  VELTO_EXPECT_MAIN_THREAD();
  if (run != run_ || !onCodeReceived_) return;
  // The code itself never reaches the log.
  logCallback(QStringLiteral("✓ 提取到授权码"));
  const CodeHandler handler = onCodeReceived_;
  handler(code);
}
