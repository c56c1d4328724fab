// The push connection against the fake service's WebSocket on loopback, on real timers with a
// short ping and deadline: a peer that answers keeps its line, one that falls silent without a
// close is dropped and replaced, and the new line carries what is pushed next.
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/PushConnection.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class PushLivenessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.start()); }

  std::unique_ptr<PushConnection> makeConnection(PushLiveness liveness) {
    return std::make_unique<PushConnection>(
        [this] {
          return PushConnection::Identity{QStringLiteral("dev-1"), QStringLiteral("tok-1"),
                                          fake.webSocketURL()};
        },
        [] { return QStringList{QStringLiteral("file_operations")}; },
        [this](std::chrono::milliseconds delay, std::function<void()> step) {
          QTimer::singleShot(delay, &context, std::move(step));
        },
        nullptr, liveness);
  }

  qsizetype framesOn(qsizetype connection) const {
    return fake.webSocketConnections().value(connection).textFrames.size();
  }

  FakeService fake;
  QObject context;
};

TEST_F(PushLivenessTest, TheAppFindsASilentLineWithinFifteenSeconds) {
  const PushLiveness app;
  EXPECT_LE(app.pingInterval + app.answerDeadline, 15s);
  EXPECT_GT(app.answerDeadline, 0ms);
}

TEST_F(PushLivenessTest, ASilentPeerIsReplacedAndTheNewLineCarriesWhatIsPushedNext) {
  // Pings far more often than the deadline: a line kept only by its answers lives through
  // many deadlines.
  const std::unique_ptr<PushConnection> push =
      makeConnection({.pingInterval = 20ms, .answerDeadline = 1s});
  QSignalSpy opened(push.get(), &PushConnection::opened);
  QSignalSpy reconnects(push.get(), &PushConnection::reconnectScheduled);
  QSignalSpy frames(push.get(), &PushConnection::frameReceived);
  push->open();
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }, 20s));

  // Every ping registers again; a hundred of them span two deadlines, all answered.
  ASSERT_TRUE(waitUntil([&] { return framesOn(0) >= 100; }, 60s));
  EXPECT_EQ(fake.webSocketConnections().size(), 1);
  EXPECT_EQ(reconnects.size(), 0);
  EXPECT_EQ(push->state(), WSConnectionState::connected());

  // The line dies on its way: nothing is read any more, and no close comes.
  ASSERT_TRUE(fake.silenceWebSocket(0));
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, 30s));
  EXPECT_EQ(reconnects.size(), 1);
  EXPECT_EQ(fake.webSocketConnections().size(), 2);
  EXPECT_EQ(push->state(), WSConnectionState::connected());
  // The new line registered at its open, as every reconnect does.
  ASSERT_TRUE(waitUntil([&] { return framesOn(1) >= 1; }));
  EXPECT_EQ(QJsonDocument::fromJson(fake.webSocketConnections().at(1).textFrames.at(0).toUtf8())
                .object()
                .value(QStringLiteral("type"))
                .toString(),
            QStringLiteral("register"));

  const QString call = QStringLiteral(R"({"type":"tool_invoke","request_id":"r-1"})");
  fake.pushWebSocketFrame(1, call);
  ASSERT_TRUE(waitUntil([&] { return !frames.isEmpty(); }));
  EXPECT_EQ(frames.size(), 1);
  EXPECT_EQ(frames.at(0).at(0).toString(), call);
  // The replacement answers, so it outlives a deadline too.
  const qsizetype seen = framesOn(1);
  ASSERT_TRUE(waitUntil([&] { return framesOn(1) >= seen + 60; }, 60s));
  EXPECT_EQ(fake.webSocketConnections().size(), 2);
  EXPECT_EQ(reconnects.size(), 1);
}

// A peer that falls silent before the line ever carried anything: one that takes the TCP
// connection and never answers the upgrade (a proxy holding it, a half-open line), and one that
// answers it and then nothing more. Each is dropped (by the handshake's deadline, by the first
// ping's) and tried again, and the next answering peer carries the line. The scheduler runs the
// connection's own delays a tenth as long, the handshake's deadline among them.
TEST_F(PushLivenessTest, APeerSilentFromTheOpenIsDroppedAndTriedAgain) {
  QTcpServer holding;
  ASSERT_TRUE(holding.listen(QHostAddress::LocalHost));
  QList<QTcpSocket*> held;
  QObject::connect(&holding, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* line = holding.nextPendingConnection()) held.append(line);
  });
  const QString holdingURL = QStringLiteral("ws://127.0.0.1:%1/ws").arg(holding.serverPort());
  const struct {
    const char* name;
    bool upgradeAnswered;
  } rows[] = {{"the upgrade never answered", false}, {"silent right after the upgrade", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const qsizetype connectionsBefore = fake.webSocketConnections().size();
    QString gateway = row.upgradeAnswered ? fake.webSocketURL() : holdingURL;
    PushConnection push(
        [&] {
          return PushConnection::Identity{QStringLiteral("dev-1"), QStringLiteral("tok-1"),
                                          gateway};
        },
        [] { return QStringList{QStringLiteral("file_operations")}; },
        [this](std::chrono::milliseconds delay, std::function<void()> step) {
          QTimer::singleShot(delay / 10, &context, std::move(step));
        },
        nullptr, {.pingInterval = std::chrono::milliseconds(200), .answerDeadline = 500ms});
    QSignalSpy opened(&push, &PushConnection::opened);
    QSignalSpy reconnects(&push, &PushConnection::reconnectScheduled);
    push.open();
    if (row.upgradeAnswered) {
      ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }, 20s));
      ASSERT_TRUE(fake.silenceWebSocket(connectionsBefore));
    } else {
      const qsizetype heldBefore = held.size();
      ASSERT_TRUE(waitUntil([&] { return held.size() == heldBefore + 1; }, 20s));
      // The next attempt finds a peer that answers.
      gateway = fake.webSocketURL();
    }
    ASSERT_TRUE(waitUntil([&] { return reconnects.size() == 1; }, 30s)) << "never dropped";
    ASSERT_TRUE(waitUntil([&] { return opened.size() == (row.upgradeAnswered ? 2 : 1); }, 30s))
        << "never tried again";
    EXPECT_EQ(push.state(), WSConnectionState::connected());
    const qsizetype line = fake.webSocketConnections().size() - 1;
    ASSERT_TRUE(waitUntil([&] { return framesOn(line) >= 1; }));
    push.close();
  }
  EXPECT_LE(ChatEngineTimings::pushOpenTimeout, 15s) << "the handshake's deadline finds it as soon";
}

}  // namespace
