#include "support/FakeService.h"
#include "support/BuildPaths.h"

#include "support/StreamGate.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Enough workers for several paused streams and the requests that run beside them.
constexpr size_t kHttpThreads = 16;

// The headers as the client sent them, taken before the routing step changes them; the
// pre-routing step and the handler of one request run on the same worker thread.
thread_local httplib::Headers receivedHeaders;

struct Route {
  QByteArray method;
  QString path;
  bool prefix = false;
  QList<std::pair<QString, QString>> queryItems;
  FakeService::Responder responder;
  qsizetype answered = 0;  // requests this route took, under the service's mutex

  bool matches(const RecordedRequest& request) const {
    if (request.method != method) return false;
    if (prefix ? !request.path.startsWith(path) : request.path != path) return false;
    return std::all_of(queryItems.begin(), queryItems.end(), [&](const auto& item) {
      return request.query.hasQueryItem(item.first) &&
             (item.second == QLatin1String("*") ||
              request.query.queryItemValue(item.first, QUrl::FullyDecoded) == item.second);
    });
  }
};

Route routeFor(const QByteArray& method, const QString& target) {
  Route route;
  route.method = method.toUpper();
  const qsizetype mark = target.indexOf(u'?');
  route.path = target.left(mark);
  if (route.path.endsWith(u'*')) {
    route.prefix = true;
    route.path.chop(1);
  }
  if (mark >= 0) route.queryItems = QUrlQuery(target.mid(mark + 1)).queryItems(QUrl::FullyDecoded);
  return route;
}

std::chrono::milliseconds chunkPause(const FakeReply& reply) {
  if (reply.chunkIntervalMax <= reply.chunkInterval) return reply.chunkInterval;
  return std::chrono::milliseconds(QRandomGenerator::global()->bounded(
      qint64(reply.chunkInterval.count()), qint64(reply.chunkIntervalMax.count()) + 1));
}

FakeReply notFound(const RecordedRequest& request) {
  return FakeReply::json(QJsonObject{{QStringLiteral("code"), 404},
                                     {QStringLiteral("msg"),
                                      QStringLiteral("no route for %1 %2")
                                          .arg(QString::fromLatin1(request.method), request.path)}},
                         404);
}

FakeService::Responder sequence(const QList<FakeReply>& replies) {
  return [replies](const RecordedRequest& request) {
    if (replies.isEmpty()) return notFound(request);
    return replies.at(std::min(request.turn, replies.size() - 1));
  };
}

FakeService::Responder constant(const FakeReply& reply) {
  return [reply](const RecordedRequest&) { return reply; };
}

QString actionTarget(const QString& name) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("action"), name);
  return QStringLiteral("/?") + query.toString(QUrl::FullyEncoded);
}

QByteArray bytes(const std::string& text) {
  return QByteArray::fromStdString(text);
}

RecordedRequest recordOf(const httplib::Request& request) {
  RecordedRequest recorded;
  recorded.method = bytes(request.method);
  recorded.path = QString::fromStdString(request.path);
  recorded.target = bytes(request.target);
  const auto mark = request.target.find('?');
  if (mark != std::string::npos) {
    recorded.query = QUrlQuery(QString::fromStdString(request.target.substr(mark + 1)));
  }
  for (const auto& [name, value] : receivedHeaders)
    recorded.headers.append({bytes(name), bytes(value)});
  recorded.body = bytes(request.body);
  for (const auto& [name, part] : request.files) {
    recorded.parts.append(
        {bytes(name), bytes(part.filename), bytes(part.content_type), bytes(part.content)});
  }
  return recorded;
}

}  // namespace

struct FakeService::Impl {
  // Shared with the HTTP worker threads, under `mutex`.
  mutable std::mutex mutex;
  std::condition_variable stopping;  // wakes delayed replies and paced streams at shutdown
  bool stopped = false;
  std::vector<Route> routes;
  QList<RecordedRequest> requests;
  std::vector<std::shared_ptr<StreamGate>> gates;

  std::unique_ptr<httplib::Server> http;
  std::thread httpThread;
  int httpPort = 0;
  std::unique_ptr<httplib::SSLServer> https;
  std::thread httpsThread;
  int httpsPort = 0;
  // The ports stay bound, never listening, until this goes (holdPort): a request after stop()
  // is refused, as a test of an unreachable service means, where a port let go of could go to
  // a server that a test running beside this one starts, which would answer in its place.
  int httpHold = -1;
  int httpsHold = -1;

  ~Impl() {
    for (const int hold : {httpHold, httpsHold})
      if (hold >= 0) ::close(hold);
  }

  // Main thread only.
  QObject context;  // workers post wake-ups to the main thread through it
  std::vector<QEventLoop*> waiters;
  std::unique_ptr<QWebSocketServer> webSocketServer;
  QList<QWebSocket*> sockets;  // parallel to `webSockets`; null once the service stopped
  QList<RecordedWebSocket> webSockets;
  QStringList frames;
  std::function<QStringList(qsizetype, const QString&)> frameResponder;

  void addRoute(const QByteArray& method, const QString& target, Responder responder) {
    Route route = routeFor(method, target);
    route.responder = std::move(responder);
    std::lock_guard lock(mutex);
    routes.push_back(std::move(route));
  }

  bool startHttp();
  bool startWebSockets();
  // A free loopback port, bound by `hold` and left for the server's own socket to bind beside
  // it (httplib's listener asks for SO_REUSEPORT, as the holder does); 0 when none was had.
  static int holdPort(int& hold);
  void serve(const httplib::Request& request, httplib::Response& response);
  void stream(const FakeReply& reply, const QByteArray& contentType, httplib::Response& response);
  // A handler cannot close its connection, and returning would answer; a stream that fails
  // at once makes httplib drop the connection after the head.
  static void cutOff(httplib::Response& response) {
    response.status = 503;
    response.set_chunked_content_provider("text/plain",
                                          [](size_t, httplib::DataSink&) { return false; });
  }
  // Waits `duration`; false when the service stops first.
  bool pause(std::chrono::milliseconds duration);

  void acceptWebSockets();
  void wakeWaiters() {
    for (QEventLoop* loop : waiters) loop->quit();
  }
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
};

bool FakeService::Impl::startHttp() {
  // A client that goes away while a reply is being written must not kill the test process.
  std::signal(SIGPIPE, SIG_IGN);

  http = std::make_unique<httplib::Server>();
  http->new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  // One request per connection: an idle keep-alive connection would hold a worker, and so the
  // shutdown, for seconds.
  http->set_keep_alive_max_count(1);
  http->set_keep_alive_timeout(1);
  http->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    receivedHeaders = request.headers;
    // Replies go out byte for byte as scripted: httplib would otherwise compress text and JSON
    // bodies for clients that accept gzip. The request object is httplib's own, not const.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    serve(request, response);
  };
  const std::string any = ".*";
  http->Get(any, handler).Post(any, handler).Put(any, handler).Patch(any, handler);
  http->Delete(any, handler).Options(any, handler);

  httpPort = holdPort(httpHold);
  if (httpPort <= 0 || !http->bind_to_port("127.0.0.1", httpPort)) return false;
  httpThread = std::thread([server = http.get()] { server->listen_after_bind(); });
  // stop() only reaches a server that already runs.
  while (!http->is_running()) std::this_thread::yield();
  return true;
}

int FakeService::Impl::holdPort(int& hold) {
  hold = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (hold < 0) return 0;
  const int yes = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::setsockopt(hold, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0 ||
      ::bind(hold, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(hold, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

void FakeService::Impl::serve(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest recorded = recordOf(request);
  Responder responder;
  {
    // A request takes its turn on its route as it is recorded: a test that saw it arrive and
    // sends the next must not find the next one given the reply meant for this one.
    std::lock_guard lock(mutex);
    const auto route = std::find_if(routes.rbegin(), routes.rend(), [&](const Route& candidate) {
      return candidate.matches(recorded);
    });
    if (route != routes.rend()) {
      recorded.turn = route->answered++;
      responder = route->responder;
    }
    requests.append(recorded);
  }
  QMetaObject::invokeMethod(
      &context, [this] { wakeWaiters(); }, Qt::QueuedConnection);

  const FakeReply reply = responder ? responder(recorded) : notFound(recorded);
  if (reply.gate) {
    std::lock_guard lock(mutex);
    if (!stopped) gates.push_back(reply.gate);
  }
  if (!pause(reply.delay)) return cutOff(response);

  QByteArray contentType = reply.contentType;
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) {
    if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
      contentType = value;
    } else {
      response.set_header(name.toStdString(), value.toStdString());
    }
  }
  if (reply.streamed) {
    stream(reply, contentType, response);
  } else {
    response.set_content(reply.body.constData(), static_cast<size_t>(reply.body.size()),
                         contentType.toStdString());
  }
}

void FakeService::Impl::stream(const FakeReply& reply, const QByteArray& contentType,
                               httplib::Response& response) {
  auto sent = std::make_shared<qsizetype>(0);
  auto written = std::make_shared<qsizetype>(0);
  response.set_chunked_content_provider(
      contentType.toStdString(),
      [this, reply, sent, written](size_t, httplib::DataSink& sink) {
        // Returning false closes the connection without the terminating chunk.
        if (*sent == reply.disconnectAfter) return false;
        if (*sent == reply.chunks.size()) {
          sink.done();
          return true;
        }
        if (!pause(chunkPause(reply))) return false;
        if (reply.beforeChunk) reply.beforeChunk(*sent);
        if (reply.gate && !reply.gate->pass()) return false;
        const QByteArray& chunk = reply.chunks.at((*sent)++);
        // An empty write would end httplib's chunk loop without the terminating chunk.
        if (!chunk.isEmpty() && !sink.write(chunk.constData(), static_cast<size_t>(chunk.size())))
          return false;
        ++*written;
        return true;
      },
      // httplib runs this as the response goes, whatever became of the stream.
      [reply, written](bool) {
        if (reply.afterStream) reply.afterStream(*written);
      });
}

bool FakeService::Impl::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex);
  if (duration.count() <= 0) return !stopped;
  return !stopping.wait_for(lock, duration, [this] { return stopped; });
}

bool FakeService::Impl::startWebSockets() {
  webSocketServer = std::make_unique<QWebSocketServer>(QStringLiteral("FakeService"),
                                                       QWebSocketServer::NonSecureMode);
  if (!webSocketServer->listen(QHostAddress::LocalHost, 0)) return false;
  QObject::connect(webSocketServer.get(), &QWebSocketServer::newConnection, &context,
                   [this] { acceptWebSockets(); });
  return true;
}

void FakeService::Impl::acceptWebSockets() {
  while (QWebSocket* socket = webSocketServer->nextPendingConnection()) {
    const qsizetype index = sockets.size();
    const QUrl url = socket->requestUrl();
    sockets.append(socket);
    webSockets.append({url.path(), QUrlQuery(url), {}, {}, true});
    QObject::connect(socket, &QWebSocket::textMessageReceived, &context,
                     [this, index, socket](const QString& text) {
                       webSockets[index].textFrames.append(text);
                       frames.append(text);
                       if (frameResponder) {
                         for (const QString& answer : frameResponder(index, text)) {
                           socket->sendTextMessage(answer);
                         }
                       }
                       wakeWaiters();
                     });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, &context,
                     [this, index](const QByteArray& data) {
                       webSockets[index].binaryFrames.append(data);
                       wakeWaiters();
                     });
    QObject::connect(socket, &QWebSocket::disconnected, &context, [this, index] {
      webSockets[index].open = false;
      wakeWaiters();
    });
  }
  wakeWaiters();
}

bool FakeService::Impl::waitUntil(const std::function<bool()>& done,
                                  std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // Every change of the record quits the loop, so the condition is checked again at once.
    QEventLoop loop;
    QTimer::singleShot(
        std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()), &loop,
        &QEventLoop::quit);
    waiters.push_back(&loop);
    loop.exec();
    std::erase(waiters, &loop);
  }
  return true;
}

FakeService::FakeService() : d(std::make_unique<Impl>()) {}

FakeService::~FakeService() {
  stop();
}

bool FakeService::start() {
  if (d->http) return true;
  if (d->stopped) return false;
  if (d->startHttp() && d->startWebSockets()) return true;
  stop();
  return false;
}

void FakeService::stop() {
  for (QWebSocket*& socket : d->sockets) {
    delete socket;
    socket = nullptr;
  }
  for (RecordedWebSocket& webSocket : d->webSockets) webSocket.open = false;
  d->webSocketServer.reset();

  {
    std::lock_guard lock(d->mutex);
    d->stopped = true;
    for (const auto& gate : d->gates) gate->close();
    d->gates.clear();
  }
  d->stopping.notify_all();
  if (d->http) d->http->stop();
  if (d->httpThread.joinable()) d->httpThread.join();
  d->http.reset();
  if (d->https) d->https->stop();
  if (d->httpsThread.joinable()) d->httpsThread.join();
  d->https.reset();
}

QString FakeService::baseURL() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(d->httpPort);
}

int FakeService::startTls() {
  if (d->https) return d->httpsPort;
  if (d->stopped) return 0;
  d->https =
      std::make_unique<httplib::SSLServer>(velto::test::buildPath(VELTO_TEST_TLS_CERT).c_str(),
                                           velto::test::buildPath(VELTO_TEST_TLS_KEY).c_str());
  if (!d->https->is_valid()) return 0;
  d->https->new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  d->https->set_keep_alive_max_count(1);
  d->https->set_keep_alive_timeout(1);
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    receivedHeaders = request.headers;
    d->serve(request, response);
  };
  const std::string any = ".*";
  d->https->Get(any, handler).Post(any, handler).Put(any, handler).Options(any, handler);
  d->httpsPort = Impl::holdPort(d->httpsHold);
  if (d->httpsPort <= 0 || !d->https->bind_to_port("127.0.0.1", d->httpsPort)) return 0;
  d->httpsThread = std::thread([server = d->https.get()] { server->listen_after_bind(); });
  while (!d->https->is_running()) std::this_thread::yield();
  return d->httpsPort;
}

int FakeService::tlsPort() const {
  return d->httpsPort;
}

QString FakeService::tlsCertificateSpki() {
  return QStringLiteral("LXFP7dbWPozaDZvlioSC/yj48vJ5q2NTkPzPhmG0I9Q=");
}

QString FakeService::webSocketURL() const {
  const quint16 port = d->webSocketServer ? d->webSocketServer->serverPort() : 0;
  return QStringLiteral("ws://127.0.0.1:%1/ws").arg(port);
}

void FakeService::on(const QByteArray& method, const QString& target, const FakeReply& reply) {
  d->addRoute(method, target, constant(reply));
}

void FakeService::on(const QByteArray& method, const QString& target,
                     const QList<FakeReply>& replies) {
  d->addRoute(method, target, sequence(replies));
}

void FakeService::on(const QByteArray& method, const QString& target, Responder responder) {
  d->addRoute(method, target, std::move(responder));
}

void FakeService::onAction(const QString& name, const FakeReply& reply) {
  on("POST", actionTarget(name), reply);
}

void FakeService::onAction(const QString& name, const QList<FakeReply>& replies) {
  on("POST", actionTarget(name), replies);
}

void FakeService::onAction(const QString& name, Responder responder) {
  on("POST", actionTarget(name), std::move(responder));
}

QList<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(d->mutex);
  // A list of its own, copied under the lock: a copy sharing the recorded list's storage would
  // detach on the caller's thread while a server thread appends to the list.
  return QList<RecordedRequest>(d->requests.cbegin(), d->requests.cend());
}

QList<RecordedRequest> FakeService::requestsFor(const QString& action) const {
  QList<RecordedRequest> matching = requests();
  matching.removeIf([&](const RecordedRequest& request) { return request.action() != action; });
  return matching;
}

bool FakeService::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) {
  return d->waitUntil([&] { return requests().size() >= count; }, timeout);
}

bool FakeService::waitForAction(const QString& action, qsizetype count,
                                std::chrono::milliseconds timeout) {
  return d->waitUntil([&] { return requestsFor(action).size() >= count; }, timeout);
}

QList<RecordedWebSocket> FakeService::webSocketConnections() const {
  return d->webSockets;
}

QStringList FakeService::webSocketFrames() const {
  return d->frames;
}

bool FakeService::waitForWebSocketConnections(qsizetype count, std::chrono::milliseconds timeout) {
  return d->waitUntil([&] { return d->webSockets.size() >= count; }, timeout);
}

bool FakeService::waitForWebSocketFrames(qsizetype count, std::chrono::milliseconds timeout) {
  return d->waitUntil([&] { return d->frames.size() >= count; }, timeout);
}

void FakeService::pushWebSocketFrame(const QString& text) {
  for (qsizetype index = 0; index < d->sockets.size(); ++index) {
    if (d->webSockets[index].open) d->sockets[index]->sendTextMessage(text);
  }
}

void FakeService::pushWebSocketFrame(qsizetype index, const QString& text) {
  if (QWebSocket* socket = d->sockets.value(index)) socket->sendTextMessage(text);
}

void FakeService::pushWebSocketBinaryFrame(qsizetype index, const QByteArray& bytes) {
  if (QWebSocket* socket = d->sockets.value(index)) socket->sendBinaryMessage(bytes);
}

void FakeService::onWebSocketFrame(std::function<QStringList(const QString&)> responder) {
  if (!responder) {
    d->frameResponder = {};
    return;
  }
  d->frameResponder = [responder = std::move(responder)](qsizetype, const QString& frame) {
    return responder(frame);
  };
}

void FakeService::onWebSocketFrameOf(
    std::function<QStringList(qsizetype connection, const QString& frame)> responder) {
  d->frameResponder = std::move(responder);
}

void FakeService::closeWebSocket(qsizetype index, int closeCode, const QString& reason) {
  if (QWebSocket* socket = d->sockets.value(index)) {
    socket->close(static_cast<QWebSocketProtocol::CloseCode>(closeCode), reason);
  }
}

void FakeService::dropWebSocket(qsizetype index) {
  if (QWebSocket* socket = d->sockets.value(index)) socket->abort();
}

bool FakeService::silenceWebSocket(qsizetype index) {
  QWebSocket* socket = d->sockets.value(index);
  if (!socket || !d->webSocketServer) return false;
  // The WebSocket answers pings by itself as it reads. Its TCP socket, kept beneath the server
  // that accepted it, goes unheard: it keeps the bytes in its buffer and the WebSocket never
  // sees them.
  for (QTcpSocket* line : d->webSocketServer->findChildren<QTcpSocket*>()) {
    if (line->peerPort() != socket->peerPort() || line->localPort() != socket->localPort())
      continue;
    line->blockSignals(true);
    return true;
  }
  return false;
}
