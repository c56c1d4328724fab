#include "support/FakeService.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A client as the app's will be: QNetworkAccessManager on the main thread.
class Client {
 public:
  explicit Client(const FakeService& service) : service_(service) {}

  // Starts a request to the base URL followed by `tail`; the reply belongs to the caller.
  QNetworkReply* send(const QByteArray& method, const QString& tail, const QByteArray& body = {},
                      const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkRequest request(QUrl(service_.baseURL() + tail));
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return manager_.sendCustomRequest(request, method, body);
  }

  // Sends and waits for the whole reply.
  std::unique_ptr<QNetworkReply> fetch(
      const QByteArray& method, const QString& tail, const QByteArray& body = {},
      const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    std::unique_ptr<QNetworkReply> reply(send(method, tail, body, headers));
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); })) << tail.toStdString();
    return reply;
  }

  QNetworkAccessManager& manager() { return manager_; }

 private:
  const FakeService& service_;
  QNetworkAccessManager manager_;
};

int statusOf(QNetworkReply& reply) {
  return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QJsonObject jsonOf(const QByteArray& body) {
  return QJsonDocument::fromJson(body).object();
}

QByteArray compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class FakeServiceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }

  FakeService service;
  Client client{service};
};

TEST_F(FakeServiceTest, AnswersActionPostsAndRecordsThemWhole) {
  const QJsonObject data{{"accepted", 2}};
  service.onAction("client_log", FakeReply::envelope(data));
  const QByteArray body = compact({{"logs", QJsonArray{"a", "b"}}});

  // The clients append "?action=" to the base URL without a slash.
  auto reply = client.fetch("POST", "?action=client_log", body,
                            {{"Authorization", "Bearer tok"}, {"X-Request-Id", "R-1"}});

  EXPECT_EQ(statusOf(*reply), 200);
  EXPECT_EQ(jsonOf(reply->readAll()),
            (QJsonObject{{"code", 0}, {"msg", "success"}, {"data", data}}));
  const QList<RecordedRequest> logs = service.requestsFor("client_log");
  ASSERT_EQ(logs.size(), 1);
  const RecordedRequest& request = logs.first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/");
  EXPECT_EQ(request.action(), "client_log");
  EXPECT_EQ(request.header("authorization"), "Bearer tok");
  EXPECT_EQ(request.header("X-REQUEST-ID"), "R-1");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_FALSE(request.hasHeader("X-Device-ID"));
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(request.json(), jsonOf(body));
  EXPECT_TRUE(service.requestsFor("other").isEmpty());
}

TEST_F(FakeServiceTest, AnswersEachRouteByMethodPathAndQuery) {
  service.on("GET", "/api/v2/balance/vip_package",
             FakeReply::envelope(QJsonObject{{"vip", true}}).withHeader("X-Trace", "t1"));
  service.on("POST", "/api/native/device_action?action=feishu_task_result",
             FakeReply::failure(1001, "bad task"));
  service.on("GET", "/api/ppt/*", FakeReply::raw(202, "accepted"));
  service.on("DELETE", "/client/session", FakeReply::unauthorized());
  service.onAction("native_service", FakeReply::json(QJsonObject{{"native", 1}}, 500));
  service.on("GET", "/slow", FakeReply::envelope().withDelay(20ms));

  struct Case {
    QByteArray method;
    QString tail;
    int status;
    QByteArray body;
    QByteArray traceHeader;
  };
  const Case cases[] = {
      {"GET", "/api/v2/balance/vip_package?tenant_id=t", 200,
       R"({"code":0,"data":{"vip":true},"msg":"success"})", "t1"},
      {"POST",
       "/api/native/device_action?action=feishu_task_result&task_id=9",
       200,
       R"({"code":1001,"msg":"bad task"})",
       {}},
      {"POST", "/api/native/device_action?action=other", 404, {}, {}},
      {"GET", "/api/ppt/outline/42", 202, "accepted", {}},
      {"DELETE", "/client/session", 401, R"({"code":401,"msg":"unauthorized"})", {}},
      {"GET", "/client/session", 404, {}, {}},
      {"POST", "/?action=native_service", 500, R"({"native":1})", {}},
      {"GET", "/slow", 200, R"({"code":0,"msg":"success"})", {}},
      {"PUT", "/nowhere", 404, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.toStdString() + " " + c.tail.toStdString());
    auto reply = client.fetch(c.method, c.tail, c.method == "GET" ? QByteArray() : "{}");
    EXPECT_EQ(statusOf(*reply), c.status);
    const QByteArray body = reply->readAll();
    if (c.status == 404) {
      EXPECT_EQ(jsonOf(body)["code"], 404) << body.toStdString();
    } else {
      EXPECT_EQ(body, c.body);
    }
    EXPECT_EQ(reply->rawHeader("X-Trace"), c.traceHeader);
    // Bodies go out as scripted, never compressed.
    EXPECT_FALSE(reply->hasRawHeader("Content-Encoding"));
  }
  ASSERT_EQ(service.requests().size(), qsizetype(std::size(cases)));
  EXPECT_EQ(service.requests().at(0).query.queryItemValue("tenant_id"), "t");
}

TEST_F(FakeServiceTest, SuccessiveRepliesRepeatTheLastAndRespondersSeeTheRequest) {
  service.onAction("reminder_toggle", {FakeReply::unauthorized(), FakeReply::envelope()});
  service.on("GET", "/api/v2/me", [](const RecordedRequest& request) {
    return request.header("Authorization") == "Bearer new" ? FakeReply::envelope()
                                                           : FakeReply::unauthorized();
  });

  QList<int> toggles;
  for (int i = 0; i < 3; ++i)
    toggles.append(statusOf(*client.fetch("POST", "?action=reminder_toggle", "{}")));
  EXPECT_EQ(toggles, (QList<int>{401, 200, 200}));

  EXPECT_EQ(statusOf(*client.fetch("GET", "/api/v2/me", {}, {{"Authorization", "Bearer old"}})),
            401);
  EXPECT_EQ(statusOf(*client.fetch("GET", "/api/v2/me", {}, {{"Authorization", "Bearer new"}})),
            200);
}

// A request the test has seen arrive keeps the turn it arrived in, even when its worker is held
// up before its reply is chosen and the next request comes in meanwhile: successive replies
// follow the order of arrival.
TEST_F(FakeServiceTest, ARequestSeenToArriveGetsTheReplyOfItsTurn) {
  service.on("GET", "/turns", [](const RecordedRequest& request) {
    // Time is the condition here: it stands for the first worker losing the processor.
    if (request.target.endsWith("n=1")) std::this_thread::sleep_for(300ms);
    return FakeReply::json(QJsonObject{{"turn", int(request.turn)}});
  });
  std::unique_ptr<QNetworkReply> first(client.send("GET", "/turns?n=1"));
  ASSERT_TRUE(service.waitForRequests(1));
  const auto second = client.fetch("GET", "/turns?n=2");
  ASSERT_TRUE(waitUntil([&] { return first->isFinished(); }));
  EXPECT_EQ(jsonOf(first->readAll()).value("turn").toInt(), 0);
  EXPECT_EQ(jsonOf(second->readAll()).value("turn").toInt(), 1);
}

TEST_F(FakeServiceTest, RecordsMultipartPartsAndWaitsForRequests) {
  service.onAction("upload_screenshot", FakeReply::envelope());
  auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  QHttpPart image;
  image.setHeader(QNetworkRequest::ContentDispositionHeader,
                  R"(form-data; name="image"; filename="shot.png")");
  image.setHeader(QNetworkRequest::ContentTypeHeader, "image/png");
  image.setBody("PNGDATA");
  multipart->append(image);
  QNetworkRequest request(QUrl(service.baseURL() + "?action=upload_screenshot"));
  std::unique_ptr<QNetworkReply> reply(client.manager().post(request, multipart));
  multipart->setParent(reply.get());

  ASSERT_TRUE(service.waitForAction("upload_screenshot"));
  const RecordedRequest recorded = service.requests().first();
  EXPECT_TRUE(recorded.header("Content-Type").startsWith("multipart/form-data; boundary="));
  ASSERT_EQ(recorded.parts.size(), 1);
  EXPECT_EQ(recorded.parts[0].name, "image");
  EXPECT_EQ(recorded.parts[0].fileName, "shot.png");
  EXPECT_EQ(recorded.parts[0].contentType, "image/png");
  EXPECT_EQ(recorded.parts[0].content, "PNGDATA");
  EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
}

// Collects a streamed reply as it arrives.
struct StreamReader {
  explicit StreamReader(QNetworkReply* r) : reply(r) {
    QObject::connect(reply.get(), &QNetworkReply::readyRead,
                     [this] { received += reply->readAll(); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged,
                     [this] { headersArrived = true; });
  }
  bool waitForText(const QByteArray& text) {
    return waitUntil([&] { return received.contains(text); });
  }
  bool waitForEnd() {
    return waitUntil([&] { return reply->isFinished(); });
  }

  std::unique_ptr<QNetworkReply> reply;
  QByteArray received;
  bool headersArrived = false;
};

QJsonObject chunkEvent(const QString& content) {
  return {{"type", "chunk"}, {"content", content}};
}

TEST_F(FakeServiceTest, StreamsPacedServerSentEventsWithStatusAndHeaders) {
  service.on("POST", "/api/native/chat/events",
             FakeReply::events({chunkEvent("a"), chunkEvent("b"), {{"type", "done"}}})
                 .pacedBy(5ms)
                 .withHeader("X-Round-Id", "r1"));

  StreamReader stream(client.send("POST", "/api/native/chat/events", "{}"));

  ASSERT_TRUE(stream.waitForEnd());
  EXPECT_EQ(stream.reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(statusOf(*stream.reply), 200);
  EXPECT_EQ(stream.reply->rawHeader("Content-Type"), "text/event-stream");
  EXPECT_EQ(stream.reply->rawHeader("Transfer-Encoding"), "chunked");
  EXPECT_EQ(stream.reply->rawHeader("X-Round-Id"), "r1");
  EXPECT_EQ(stream.received,
            "data: {\"content\":\"a\",\"type\":\"chunk\"}\n\n"
            "data: {\"content\":\"b\",\"type\":\"chunk\"}\n\n"
            "data: {\"type\":\"done\"}\n\n");
}

TEST_F(FakeServiceTest, GateReleasesOneChunkAtATime) {
  auto gate = std::make_shared<StreamGate>();
  service.on("POST", "/api/native/chat/events",
             FakeReply::stream({"data: {\"n\":1}\n", "data: {\"n\":2}\n", "data: {\"n\":3}\n"})
                 .gatedBy(gate)
                 .withStatus(201));

  StreamReader stream(client.send("POST", "/api/native/chat/events", "{}"));
  ASSERT_TRUE(waitUntil([&] { return stream.headersArrived; }));
  EXPECT_EQ(statusOf(*stream.reply), 201);
  EXPECT_TRUE(stream.received.isEmpty());

  gate->release();
  ASSERT_TRUE(stream.waitForText("\"n\":1"));
  // The second chunk waits for its own pass.
  EXPECT_FALSE(stream.received.contains("\"n\":2"));
  EXPECT_FALSE(stream.reply->isFinished());

  gate->release(2);
  ASSERT_TRUE(stream.waitForEnd());
  EXPECT_EQ(stream.reply->error(), QNetworkReply::NoError);
  EXPECT_EQ(stream.received, "data: {\"n\":1}\ndata: {\"n\":2}\ndata: {\"n\":3}\n");
}

// A stream that waits for its client's answer to something it started mid-way: the hook runs
// before each chunk, and another route's responder lets the rest through.
TEST_F(FakeServiceTest, AStreamHookStartsWhatAnotherRouteReleases) {
  auto gate = std::make_shared<StreamGate>();
  gate->release(1);
  std::mutex lock;
  QList<qsizetype> hooked;
  service.on("POST", "/api/native/tool_result", [gate](const RecordedRequest&) {
    gate->open();
    return FakeReply::json(QJsonObject{{"ok", true}});
  });
  FakeReply reply = FakeReply::stream({"data: 1\n", "data: 2\n", "data: 3\n"})
                        .gatedBy(gate)
                        .pacedBetween(1ms, 3ms);
  reply.beforeChunk = [&](qsizetype index) {
    const std::lock_guard guard(lock);
    hooked.append(index);
  };
  service.on("POST", "/api/native/chat/events", reply);

  StreamReader stream(client.send("POST", "/api/native/chat/events", "{}"));
  ASSERT_TRUE(stream.waitForText("data: 1"));
  ASSERT_TRUE(waitUntil([&] {
    const std::lock_guard guard(lock);
    return hooked.size() == 2;
  }));
  EXPECT_FALSE(stream.received.contains("data: 2"));

  client.fetch("POST", "/api/native/tool_result", "{}");
  ASSERT_TRUE(stream.waitForEnd());
  EXPECT_EQ(stream.received, "data: 1\ndata: 2\ndata: 3\n");
  const std::lock_guard guard(lock);
  EXPECT_EQ(hooked, (QList<qsizetype>{0, 1, 2}));
}

// QNetworkReply reports a chunked reply that the server cut right after a chunk as finished
// without error in some timings, so these cases read the bytes on the wire.
TEST_F(FakeServiceTest, CutsAStreamWithoutItsTerminatingChunk) {
  auto gate = std::make_shared<StreamGate>();
  const auto twoEvents = FakeReply::events({chunkEvent("a"), chunkEvent("b")});
  service.on("POST", "/whole", twoEvents);
  service.on("POST", "/cut", FakeReply(twoEvents).disconnectingAfter(1));
  service.on("POST", "/gate-closed", FakeReply(twoEvents).gatedBy(gate));

  struct Case {
    const char* path;
    bool closeGateAfterFirstChunk;
    bool terminated;
  };
  const Case cases[] = {
      {"/whole", false, true}, {"/cut", false, false}, {"/gate-closed", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QTcpSocket socket;
    QByteArray wire;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { wire += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, QUrl(service.baseURL()).port());
    socket.write(QByteArray("POST ") + c.path +
                 " HTTP/1.1\r\nHost: fake\r\nContent-Length: 0\r\n\r\n");
    if (c.closeGateAfterFirstChunk) {
      gate->release();
      ASSERT_TRUE(waitUntil([&] { return wire.contains("\"a\""); }));
      gate->close();
    }

    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }));
    wire += socket.readAll();
    EXPECT_TRUE(wire.startsWith("HTTP/1.1 200 OK\r\n")) << wire.toStdString();
    EXPECT_TRUE(wire.contains("Transfer-Encoding: chunked\r\n"));
    EXPECT_TRUE(wire.contains("data: {\"content\":\"a\",\"type\":\"chunk\"}\n\n"));
    EXPECT_EQ(wire.contains("\"b\""), c.terminated);
    EXPECT_EQ(wire.endsWith("\r\n0\r\n\r\n"), c.terminated);
  }
}

TEST(FakeServiceShutdown, CutsOffWaitingRepliesAndStreams) {
  auto service = std::make_unique<FakeService>();
  ASSERT_TRUE(service->start());
  service->on("GET", "/slow", FakeReply::envelope().withDelay(1h));
  service->on("GET", "/stalled",
              FakeReply::events({chunkEvent("a")}).gatedBy(std::make_shared<StreamGate>()));
  service->on("GET", "/ok", FakeReply::envelope());
  Client client(*service);

  std::unique_ptr<QNetworkReply> slow(client.send("GET", "/slow"));
  StreamReader stalled(client.send("GET", "/stalled"));
  const auto ok = client.fetch("GET", "/ok");
  EXPECT_EQ(statusOf(*ok), 200);
  ASSERT_TRUE(service->waitForRequests(3));
  ASSERT_TRUE(waitUntil([&] { return stalled.headersArrived; }));

  service.reset();

  EXPECT_TRUE(waitUntil([&] { return slow->isFinished() && stalled.reply->isFinished(); }));
  EXPECT_NE(statusOf(*slow), 200);
  EXPECT_TRUE(slow->readAll().isEmpty());
  EXPECT_TRUE(stalled.received.isEmpty());
}

// A stopped service keeps its port bound: a request to it is refused, and a server started after
// it, here or in a test program beside this one, cannot take the port and answer in its place.
TEST(FakeServiceShutdown, AStoppedServiceRefusesRequestsAndKeepsItsPort) {
  FakeService stopped;
  ASSERT_TRUE(stopped.start());
  stopped.on("GET", "/ok", FakeReply::envelope());
  Client client(stopped);
  EXPECT_EQ(statusOf(*client.fetch("GET", "/ok")), 200);
  stopped.stop();

  EXPECT_EQ(client.fetch("GET", "/ok")->error(), QNetworkReply::ConnectionRefusedError);
  QTcpServer other;
  EXPECT_FALSE(other.listen(QHostAddress::LocalHost, QUrl(stopped.baseURL()).port()));
}

TEST_F(FakeServiceTest, HoldsADelayedReplyPastTheClientsTimeout) {
  service.on("GET", "/api/v2/slow", FakeReply::envelope().withDelay(1h));
  QNetworkRequest request(QUrl(service.baseURL() + "/api/v2/slow"));
  request.setTransferTimeout(1000);
  std::unique_ptr<QNetworkReply> reply(client.manager().get(request));

  ASSERT_TRUE(service.waitForRequests(1));
  ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

TEST_F(FakeServiceTest, RecordsAndPushesWebSocketFrames) {
  service.onWebSocketFrame([](const QString& frame) {
    return frame == R"({"type":"ping"})" ? QStringList{R"({"type":"pong"})"} : QStringList{};
  });
  QWebSocket socket;
  QStringList received;
  QObject::connect(&socket, &QWebSocket::textMessageReceived,
                   [&](const QString& text) { received.append(text); });

  socket.open(QUrl(service.webSocketURL() + "?device_id=d-1&token=a%2Bb"));
  ASSERT_TRUE(service.waitForWebSocketConnections(1));
  ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  const auto connection = service.webSocketConnections().first();
  EXPECT_EQ(connection.path, "/ws");
  EXPECT_EQ(connection.query.queryItemValue("device_id"), "d-1");
  EXPECT_EQ(connection.query.queryItemValue("token", QUrl::FullyDecoded), "a+b");

  socket.sendTextMessage(R"({"type":"register"})");
  socket.sendTextMessage(R"({"type":"ping"})");
  ASSERT_TRUE(service.waitForWebSocketFrames(2));
  EXPECT_EQ(service.webSocketFrames(),
            (QStringList{R"({"type":"register"})", R"({"type":"ping"})"}));
  EXPECT_EQ(service.webSocketConnections().first().textFrames, service.webSocketFrames());

  service.pushWebSocketFrame(R"({"type":"task"})");
  ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received, (QStringList{R"({"type":"pong"})", R"({"type":"task"})"}));
}

TEST_F(FakeServiceTest, ClosesOrDropsAWebSocketConnection) {
  struct Case {
    bool drop;
    int closeCode;
    QString closeReason;
  };
  // Without a close frame the client keeps its default code and no reason.
  const Case cases[] = {{false, 4001, "bye"}, {true, QWebSocketProtocol::CloseCodeNormal, {}}};
  for (qsizetype index = 0; index < qsizetype(std::size(cases)); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.drop ? "drop" : "close");
    QWebSocket socket;
    bool disconnected = false;
    QObject::connect(&socket, &QWebSocket::disconnected, [&] { disconnected = true; });
    socket.open(QUrl(service.webSocketURL()));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(service.waitForWebSocketConnections(index + 1));

    if (c.drop) {
      service.dropWebSocket(index);
    } else {
      service.closeWebSocket(index, c.closeCode, c.closeReason);
    }

    ASSERT_TRUE(waitUntil([&] { return disconnected; }));
    EXPECT_EQ(int(socket.closeCode()), c.closeCode);
    EXPECT_EQ(socket.closeReason(), c.closeReason);
    EXPECT_TRUE(waitUntil([&] { return !service.webSocketConnections().at(index).open; }));
  }
}

TEST_F(FakeServiceTest, ASilencedWebSocketStaysOpenHearsNothingAndCanStillPush) {
  QWebSocket silenced;
  int pongs = 0;
  QStringList received;
  QObject::connect(&silenced, &QWebSocket::pong, [&] { ++pongs; });
  QObject::connect(&silenced, &QWebSocket::textMessageReceived,
                   [&](const QString& text) { received.append(text); });
  silenced.open(QUrl(service.webSocketURL()));
  ASSERT_TRUE(service.waitForWebSocketConnections(1));
  ASSERT_TRUE(waitUntil([&] { return silenced.state() == QAbstractSocket::ConnectedState; }));
  silenced.ping();
  ASSERT_TRUE(waitUntil([&] { return pongs == 1; }));

  ASSERT_TRUE(service.silenceWebSocket(0));
  EXPECT_FALSE(service.silenceWebSocket(1));
  silenced.sendTextMessage(R"({"type":"register"})");
  silenced.ping();
  // A second line, opened and heard after the first one spoke, bounds the wait.
  QWebSocket other;
  int otherPongs = 0;
  QObject::connect(&other, &QWebSocket::pong, [&] { ++otherPongs; });
  other.open(QUrl(service.webSocketURL()));
  ASSERT_TRUE(waitUntil([&] { return other.state() == QAbstractSocket::ConnectedState; }));
  other.sendTextMessage(R"({"type":"later"})");
  other.ping();
  ASSERT_TRUE(waitUntil([&] { return otherPongs == 1 && service.webSocketFrames().size() == 1; }));
  EXPECT_EQ(service.webSocketFrames(), QStringList{R"({"type":"later"})"});
  EXPECT_EQ(pongs, 1);
  EXPECT_TRUE(service.webSocketConnections().at(0).open);
  EXPECT_EQ(silenced.state(), QAbstractSocket::ConnectedState);

  service.pushWebSocketFrame(0, R"({"type":"task"})");
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received, QStringList{R"({"type":"task"})"});
}

}  // namespace
