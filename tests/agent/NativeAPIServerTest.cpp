#include "AgentTestBed.h"

#include "agent/server/NativeAPIServer.h"
#include "core/LoopbackProof.h"
#include "support/LogCapture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>
#include <vector>

namespace {

struct HttpReply {
  int status = 0;
  QByteArray head;
  QByteArray body;
  QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// A connected loopback socket (-1 when the connection failed); a read on it gives up after
// `receiveTimeoutSecs` without a byte.
int connectLoopback(quint16 port, int receiveTimeoutSecs = 10) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{.tv_sec = receiveTimeoutSecs, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request over a real loopback connection, read to its close; a reply that has not come
// within `timeoutSecs` counts as none (status 0).
HttpReply exchange(quint16 port, const QByteArray& request, int timeoutSecs = 10) {
  HttpReply reply;
  const int fd = connectLoopback(port, timeoutSecs);
  if (fd < 0) return reply;
  ::send(fd, request.constData(), request.size(), MSG_NOSIGNAL);
  QByteArray received;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, n);
  ::close(fd);
  const qsizetype split = received.indexOf("\r\n\r\n");
  reply.head = received.left(split);
  reply.body = received.mid(split + 4);
  reply.status = received.mid(9, 3).toInt();
  return reply;
}

class NativeAPIServerTest : public AgentTestBed {
 protected:
  void startServer(QSet<QString> served = {QStringLiteral("ping"), QStringLiteral("read_excel")}) {
    server_ = std::make_unique<NativeAPIServer>(
        dispatcher_,
        NativeAPIServer::Options{.port = 0, .servedActions = served, .maxBodyBytes = 4096});
    ASSERT_TRUE(server_->start());
  }

  QByteArray request(const QByteArray& body, const QList<QByteArray>& headers) const {
    QByteArray text = "POST /any/path HTTP/1.1\r\n";
    for (const QByteArray& header : headers) text += header + "\r\n";
    return text + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
  }
  QList<QByteArray> goodHeaders() const {
    return {"Host: 127.0.0.1:" + QByteArray::number(server_->port()),
            "Authorization: Bearer " + server_->token(), "Content-Type: application/json"};
  }
  HttpReply post(const QJsonObject& body) const {
    return exchange(server_->port(),
                    request(QJsonDocument(body).toJson(QJsonDocument::Compact), goodHeaders()));
  }

  std::unique_ptr<NativeAPIServer> server_;
};

TEST_F(NativeAPIServerTest, AnAuthorisedRequestRunsItsActionAndTheConnectionCloses) {
  startServer();
  const HttpReply reply = post({{"action", "ping"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(
      reply.json(),
      (QJsonObject{{"ok", true}, {"pong", true}, {"service", "velto-native"}, {"port", 9123}}));
  EXPECT_TRUE(reply.head.contains("Content-Type: application/json; charset=utf-8"));
  EXPECT_TRUE(reply.head.contains("Connection: close"));
  EXPECT_FALSE(reply.head.toLower().contains("access-control-allow-origin"));

  QList<QByteArray> options = goodHeaders();
  const HttpReply preflight =
      exchange(server_->port(), "OPTIONS / HTTP/1.1\r\n" + options.join("\r\n") + "\r\n\r\n");
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.body, "{}");
}

TEST_F(NativeAPIServerTest, CallersWithoutTheTokenOrFromWebPagesAreRefused) {
  startServer();
  const QByteArray port = QByteArray::number(server_->port());
  const QByteArray token = server_->token();
  const QByteArray json = "Content-Type: application/json";
  const QByteArray host = "Host: 127.0.0.1:" + port;
  const QByteArray bearer = "Authorization: Bearer " + token;
  const struct {
    const char* what;
    QList<QByteArray> headers;
  } refused[] = {
      {"no token", {host, json}},
      {"wrong token", {host, json, "Authorization: Bearer " + QByteArray(token.size(), 'a')}},
      {"token in another scheme", {host, json, "Authorization: Basic " + token}},
      {"cross-origin page", {host, json, bearer, "Origin: https://evil.example"}},
      {"null origin", {host, json, bearer, "Origin: null"}},
      {"rebound host name", {"Host: evil.example:" + port, json, bearer}},
      {"other port", {"Host: 127.0.0.1:1", json, bearer}},
      {"form post", {host, "Content-Type: text/plain", bearer}},
      {"no content type", {host, bearer}},
  };
  const LogCapture log(QStringLiteral("NativeAPI"));
  for (const auto& c : refused) {
    const HttpReply reply = exchange(server_->port(), request(R"({"action":"ping"})", c.headers));
    EXPECT_EQ(reply.status, 403) << c.what;
    EXPECT_EQ(reply.json().value("ok"), false) << c.what;
    EXPECT_FALSE(reply.json().contains("pong")) << c.what;
  }
  EXPECT_EQ(exchange(server_->port(),
                     request(R"({"action":"ping"})", {"Host: localhost:" + port, json, bearer}))
                .status,
            200);
  EXPECT_FALSE(LogCapture::rawText().contains(token));
  const HttpReply large = post({{"action", "ping"}, {"padding", QString(5000, 'x')}});
  EXPECT_EQ(large.status, 413);
  EXPECT_EQ(large.json().value("error"), QStringLiteral("request body too large"));
}

TEST_F(NativeAPIServerTest, APortThatIsTakenIsLoggedWithTheSystemsReasonBeforeAFreeOneServes) {
  startServer();
  const LogCapture log(QStringLiteral("NativeAPI"));
  NativeAPIServer second(dispatcher_, NativeAPIServer::Options{.port = server_->port()});
  ASSERT_TRUE(second.start());
  EXPECT_EQ(log.messages().first(), QStringLiteral("✗ 启动失败: %1（端口 %2），改用空闲端口 %3")
                                        .arg(qt_error_string(EADDRINUSE))
                                        .arg(server_->port())
                                        .arg(second.port()));
}

TEST_F(NativeAPIServerTest, OnlyTheServedActionsRunOverHttp) {
  startServer();
  dispatcher_->setAuthorizedFolder(folder());
  const QJsonObject reply =
      post({{"action", "file_write"}, {"path", "x.txt"}, {"content", "x"}}).json();
  EXPECT_EQ(reply,
            (QJsonObject{{"ok", false},
                         {"error", "action not served over the local endpoint: file_write"}}));
  EXPECT_FALSE(QFileInfo::exists(at("x.txt")));
}

TEST_F(NativeAPIServerTest, BodiesThatNameNoActionGetTheInvalidReply) {
  startServer();
  for (const QByteArray& body : {QByteArray(), QByteArray("{}"), QByteArray("[1]"),
                                 QByteArray(R"({"action": 5})"), QByteArray("not json")}) {
    const HttpReply reply = exchange(server_->port(), request(body, goodHeaders()));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json(),
              (QJsonObject{{"ok", false}, {"error", "invalid JSON or missing action"}}))
        << body.toStdString();
  }
  EXPECT_EQ(post({{"action", "write_excel"}}).json().value("error"), "unknown action: write_excel");
}

// Every file action, in process under the session's binding and over HTTP under the
// authorised folder, against the same fixture.
TEST_F(NativeAPIServerTest, EveryFileActionRunsOnBothRoads) {
  startServer({"file_read", "file_list", "file_search", "read_file", "list_files", "file_write",
               "file_edit", "write_file", "dir_create", "file_move", "file_delete", "file_scan",
               "file_organize_apply", "project_memory_append"});
  dispatcher_->setAuthorizedFolder(folder());
  for (const bool overHttp : {false, true}) {
    const QString road = overHttp ? QStringLiteral("http") : QStringLiteral("local");
    const auto call = [&](const QString& action, QJsonObject arguments) {
      if (!overHttp) return run(action, arguments);
      arguments.insert("action", action);
      return post(arguments).json();
    };
    const struct {
      QString action;
      QJsonObject arguments;
      QString field;
      QJsonValue expected;
    } steps[] = {
        {"write_file", {{"path", road + "/a.txt"}, {"content", "one"}}, "bytes", 3},
        {"file_write", {{"path", road + "/a.txt"}, {"content", "two"}}, "overwritten", true},
        {"file_edit",
         {{"path", road + "/a.txt"}, {"old_string", "two"}, {"new_string", "three"}},
         "replacements",
         1},
        {"file_read", {{"path", road + "/a.txt"}}, "content", "three"},
        {"read_file", {{"path", road + "/a.txt"}}, "content", "three"},
        {"dir_create", {{"path", road + "/box"}}, "path", at(road + "/box")},
        {"file_move",
         {{"path", road + "/a.txt"}, {"dest", road + "/box"}},
         "to",
         at(road + "/box/a.txt")},
        {"list_files", {{"path", road + "/box"}}, "files", QJsonArray{"a.txt"}},
        {"file_list", {{"path", road}}, "count", 1},
        {"file_search", {{"query", "a.txt"}, {"path", road}}, "count", 1},
        {"file_scan", {{"path", at(road)}}, "truncated", false},
        {"file_organize_apply",
         {{"operations",
           QJsonObject{{"moves", QJsonArray{QJsonObject{{"from", at(road + "/box/a.txt")},
                                                        {"to", at(road + "/b.txt")}}}}}}},
         "summary",
         QJsonObject{{"moved", 1}, {"failed", 0}, {"created", 0}}},
        {"project_memory_append", {{"text", "note"}, {"cwd", at(road)}}, "saved", "note"},
        {"file_delete", {{"path", road + "/b.txt"}}, "path", at(road + "/b.txt")},
    };
    for (const auto& step : steps) {
      const QJsonObject reply = call(step.action, step.arguments);
      EXPECT_EQ(reply.value("ok"), true) << road.toStdString() << " " << step.action.toStdString()
                                         << ": " << reply.value("error").toString().toStdString();
      EXPECT_EQ(reply.value(step.field), step.expected)
          << road.toStdString() << " " << step.action.toStdString();
    }
    EXPECT_TRUE(call("file_read", {{"path", "/etc/hostname"}})
                    .value("error")
                    .toString()
                    .startsWith(QStringLiteral("路径超出授权文件夹范围：")));
  }
  dispatcher_->setAuthorizedFolder(std::nullopt);
  EXPECT_TRUE(post({{"action", "file_list"}, {"path", folder()}})
                  .json()
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("当前会话没有绑定本机文件夹")));
}

TEST_F(NativeAPIServerTest, ConcurrentRequestsAndToolCallsAllComplete) {
  startServer({"file_write", "file_read"});
  dispatcher_->setAuthorizedFolder(folder());
  std::vector<std::future<QJsonObject>> replies;
  for (int i = 0; i < 16; ++i) {
    replies.push_back(std::async(std::launch::async, [this, i] {
      const QString path = QStringLiteral("c/%1.txt").arg(i);
      const QJsonObject write{{"path", path}, {"content", QString(1000, QChar('a' + i))}};
      if (i % 2 == 0) {
        QJsonObject body = write;
        body.insert("action", "file_write");
        return post(body).json();
      }
      return parseReply(dispatcher_->dispatchAction("file_write", write, binding()));
    }));
  }
  for (std::future<QJsonObject>& reply : replies)
    EXPECT_TRUE(reply.get().value("created").toBool());
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(readFile(at(QStringLiteral("c/%1.txt").arg(i))), QByteArray(1000, char('a' + i)));
}

// Any local program can open connections and send nothing; they must not hold the workers so
// long that the app's own request misses its time limit (20 idle connections once delayed a
// request by 10 s). Fewer and more idle connections than the server has workers.
TEST_F(NativeAPIServerTest, ARequestIsAnsweredWhileIdleConnectionsAreHeld) {
  startServer();
  for (const int idleCount : {20, 60}) {
    SCOPED_TRACE(idleCount);
    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i) {
      const int fd = connectLoopback(server_->port());
      ASSERT_GE(fd, 0);
      idle.push_back(fd);
    }
    // The request's own time limit, as a client of the endpoint would set it.
    const int requestTimeoutSecs = 4;
    const HttpReply reply = exchange(
        server_->port(), request(R"({"action":"ping"})", goodHeaders()), requestTimeoutSecs);
    for (const int fd : idle) ::close(fd);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json().value("pong"), QJsonValue(true));
  }
}

// Clients that trickle a byte now and then (40 of them, one byte each half second, once held
// every worker so that a ping waited more than 30 s, later up to the read limit) never hold a
// worker: a connection reaches one only with its whole request, and is cut when that has not
// come within the read limit from its accept. The app's own request is answered at once, well
// within the shortest time limit its clients set.
TEST_F(NativeAPIServerTest, TricklingClientsAreCutAtTheirRequestDeadline) {
  startServer();
  std::vector<int> slow;
  for (int i = 0; i < 40; ++i) {
    const int fd = connectLoopback(server_->port());
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
  }
  std::atomic<bool> stop{false};
  // The attack's own pace, not a wait for a result.
  std::thread trickler([&] {
    const QByteArray start = "POST / HTTP/1.1\r\nX-Slow: ";
    for (int round = 0; !stop; ++round) {
      for (const int fd : slow) {
        const char byte = round < start.size() ? start[round] : 'a';
        ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      for (int i = 0; i < 50 && !stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto end = qScopeGuard([&] {
    stop = true;
    trickler.join();
    for (const int fd : slow) ::close(fd);
  });
  // Once the server holds all forty.
  ASSERT_TRUE(waitUntil([&] { return server_->connectionsWaitingForTheirRequest() == 40; }));
  const int requestTimeoutSecs = 2;
  for (int ping = 0; ping < 3; ++ping) {
    const HttpReply reply = exchange(
        server_->port(), request(R"({"action":"ping"})", goodHeaders()), requestTimeoutSecs);
    EXPECT_EQ(reply.status, 200) << ping;
    EXPECT_EQ(reply.json().value("pong"), QJsonValue(true)) << ping;
  }
  // The read limit still cuts them.
  EXPECT_TRUE(waitUntil([&] { return server_->connectionsWaitingForTheirRequest() == 0; },
                        std::chrono::seconds(10)));
}

// The app's clients all run as its user: a connection of another user is closed before a byte
// of it is read, and the log says so once.
TEST_F(NativeAPIServerTest, AnotherUsersConnectionIsClosedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  startServer();
  const LogCapture log(QStringLiteral("NativeAPI"));
  const QString probe = QStringLiteral(
                            "import socket\n"
                            "s = socket.create_connection(('127.0.0.1', %1))\n"
                            "s.settimeout(5)\n"
                            "try:\n"
                            "    s.sendall(b'GET / HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n')\n"
                            "    print('reply' if s.recv(100) else 'closed')\n"
                            "except OSError:\n"
                            "    print('closed')\n")
                            .arg(server_->port());
  for (int attempt = 0; attempt < 2; ++attempt) {
    QProcess other;
    other.setChildProcessModifier([] {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    });
    other.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), probe});
    ASSERT_TRUE(other.waitForFinished(15'000)) << other.errorString().toStdString();
    EXPECT_EQ(other.readAllStandardOutput().trimmed(), "closed")
        << other.readAllStandardError().toStdString();
  }
  EXPECT_EQ(log.messages().filter(QStringLiteral("拒绝了别的用户的连接 uid=65534")).size(), 1);
  const HttpReply own = exchange(server_->port(), request(R"({"action":"ping"})", goodHeaders()));
  EXPECT_EQ(own.json().value("pong"), QJsonValue(true));
}

// Another program (another user's, here a second process) holds the configured port: the server
// listens on a free one and hands that over, so the app's clients never reach the holder; a
// reply to a nonce proves it came from the token's holder.
TEST_F(NativeAPIServerTest, APortHeldByAnotherProcessGivesAFreePortAndRepliesProveTheServer) {
  QProcess holder;
  holder.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QStringLiteral("import socket, sys\n"
                                                     "s = socket.socket()\n"
                                                     "s.bind(('127.0.0.1', 0))\n"
                                                     "s.listen()\n"
                                                     "print(s.getsockname()[1], flush=True)\n"
                                                     "sys.stdin.read()\n")});
  ASSERT_TRUE(holder.waitForStarted());
  const auto end = qScopeGuard([&] {
    holder.closeWriteChannel();
    if (!holder.waitForFinished(5000)) holder.kill();
  });
  ASSERT_TRUE(holder.waitForReadyRead(10'000));
  const quint16 held = quint16(holder.readLine().trimmed().toUInt());
  ASSERT_NE(held, 0);

  NativeAPIServer server(dispatcher_, NativeAPIServer::Options{.port = held});
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(server.isListening());
  EXPECT_NE(server.port(), held);
  EXPECT_NE(server.port(), 0);
  const QByteArray nonce = LoopbackProof::newNonce();
  const QList<QByteArray> headers{"Host: 127.0.0.1:" + QByteArray::number(server.port()),
                                  "Authorization: Bearer " + server.token(),
                                  "Content-Type: application/json",
                                  QByteArray(LoopbackProof::nonceHeader) + ": " + nonce};
  const HttpReply reply = exchange(server.port(), request(R"({"action":"ping"})", headers));
  EXPECT_EQ(reply.json().value("pong"), QJsonValue(true));
  EXPECT_TRUE(reply.head.contains(QByteArray(LoopbackProof::proofHeader) + ": " +
                                  LoopbackProof::proof(server.token(), nonce)))
      << reply.head.toStdString();
  EXPECT_NE(LoopbackProof::proof("another token", nonce),
            LoopbackProof::proof(server.token(), nonce));

  const quint16 port = server.port();
  server.stop();
  EXPECT_FALSE(server.isListening());
  EXPECT_EQ(server.port(), 0);
  EXPECT_EQ(exchange(port, "GET / HTTP/1.1\r\n\r\n").status, 0);
}

}  // namespace
