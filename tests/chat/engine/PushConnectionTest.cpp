#include "PushTestBed.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/FolderDigest.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

using namespace std::chrono_literals;
using ChatEngineTimings::pingInterval;

class PushConnectionTest : public PushTestBed {
 protected:
  // The reconnect lines logged since `log` began.
  static QStringList reconnectLines(const LogCapture& log) {
    return log.messages().filter(QStringLiteral("s 后重连（第 "));
  }
};

TEST_F(PushConnectionTest, RegistersRightAfterTheOpenAndAtEveryPingTick) {
  settings->setValue(QStringLiteral("side_panel_container"), false);
  ASSERT_TRUE(connectAndWait());
  EXPECT_EQ(conversationLoads, 1);

  ASSERT_TRUE(fake.waitForWebSocketFrames(1));
  steps.advance(pingInterval);
  ASSERT_TRUE(fake.waitForWebSocketFrames(2));
  steps.advance(pingInterval);
  ASSERT_TRUE(fake.waitForWebSocketFrames(3));

  const QList<QJsonObject> frames = clientFrames(0);
  ASSERT_EQ(frames.size(), 3);
  for (const QJsonObject& frame : frames) {
    EXPECT_EQ(frame.value(QStringLiteral("type")).toString(), QStringLiteral("register"));
    EXPECT_EQ(frame.value(QStringLiteral("capabilities")).toArray(),
              QJsonArray::fromStringList(fixedCapabilities()));
    EXPECT_EQ(frame.size(), 2);
  }

  // After a reconnect one ping runs, not the old one beside the new.
  fake.dropWebSocket(0);
  ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(1)));
  steps.advance(ChatEngineTimings::reconnectDelayStart);
  ASSERT_TRUE(waitUntil([&] { return clientFrames(1).size() >= 1; }));
  steps.advance(pingInterval);
  ASSERT_TRUE(waitUntil([&] { return clientFrames(1).size() >= 2; }));
  EXPECT_EQ(clientFrames(1).size(), 2);
}

TEST_F(PushConnectionTest, CapabilitiesFollowTheOfficeToolTheSidePanelSettingAndTheSkillStore) {
  struct Case {
    const char* name;
    std::optional<bool> sidePanel;  // none: the setting is absent
    bool officeTool;
    QStringList extra;
    QStringList added;
  };
  const Case cases[] = {
      {"defaults", std::nullopt, false, {}, {QStringLiteral("office_editor")}},
      {"side panel off, tool present",
       false,
       true,
       {QStringLiteral("skill_a")},
       {QStringLiteral("dazozerar"), QStringLiteral("skill_a")}},
      {"everything",
       true,
       true,
       {QStringLiteral("skill_a"), QStringLiteral("skill_b")},
       {QStringLiteral("dazozerar"), QStringLiteral("office_editor"), QStringLiteral("skill_a"),
        QStringLiteral("skill_b")}},
  };
  for (const Case& c : cases) {
    if (c.sidePanel)
      settings->setValue(QStringLiteral("side_panel_container"), *c.sidePanel);
    else
      settings->remove(QStringLiteral("side_panel_container"));
    // The office tool ships as an executable in the resource folder.
    QTemporaryDir resources;
    QFile tool(QDir(resources.path()).filePath(FolderDigest::officeToolName()));
    if (c.officeTool) {
      ASSERT_TRUE(tool.open(QIODevice::WriteOnly)) << c.name;
      tool.close();
      tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
    }
    engine = makeEngine(resources.path());
    FakeEngineNeighbours::of(*engine).extraClientCapabilities = [&c] { return c.extra; };
    const QStringList first = engineInside(*engine).push.clientCapabilities();
    EXPECT_EQ(first, fixedCapabilities() + c.added) << c.name;

    // The two conditions keep the value they had the first time for the rest of the run.
    settings->setValue(QStringLiteral("side_panel_container"), !c.sidePanel.value_or(true));
    if (c.officeTool) {
      tool.remove();
    } else {
      ASSERT_TRUE(tool.open(QIODevice::WriteOnly)) << c.name;
      tool.close();
      tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner);
    }
    EXPECT_EQ(engineInside(*engine).push.clientCapabilities(), first) << c.name;
  }
}

TEST_F(PushConnectionTest, AddressCarriesOnlyDeviceIdAndTokenAndTheLogNeitherOfThem) {
  useGateway(fake.webSocketURL() + QStringLiteral("?region=cn&token=stale#top"));
  LogCapture log(QStringLiteral("WebSocketChat"));
  ASSERT_TRUE(connectAndWait());

  const RecordedWebSocket connection = fake.webSocketConnections().value(0);
  EXPECT_EQ(connection.path, QStringLiteral("/ws"));
  const QList<std::pair<QString, QString>> expected = {{QStringLiteral("device_id"), "dev-1"},
                                                       {QStringLiteral("token"), token()}};
  EXPECT_EQ(connection.query.queryItems(QUrl::FullyDecoded), expected);
  EXPECT_TRUE(log.messages().contains(QStringLiteral("正在连接 ") + fake.webSocketURL()))
      << log.messages().join('\n').toStdString();

  // A drop and a reconnect log the address again; no line anywhere carries the token.
  fake.dropWebSocket(0);
  ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(1)));
  steps.advance(ChatEngineTimings::reconnectDelayStart);
  ASSERT_TRUE(waitForState(WSConnectionState::connected()));
  const QByteArray raw = LogCapture::rawText();
  for (const QByteArray& form :
       {token().toUtf8(), QUrl::toPercentEncoding(token()), QByteArray("secret-7f3a")})
    EXPECT_FALSE(raw.contains(form)) << form.constData();
}

TEST_F(PushConnectionTest, ConnectWhileOpeningOrOpenIsIgnoredWithAWarning) {
  LogCapture log(QStringLiteral("WebSocket"));
  engine->connect();
  engine->connect();
  ASSERT_TRUE(waitForState(WSConnectionState::connected()));
  engine->connect();

  const QList<LogCapture::Line> lines = log.lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].message, QStringLiteral("connect() called in state connecting, ignoring"));
  EXPECT_EQ(lines[1].message, QStringLiteral("connect() called in state connected, ignoring"));
  for (const LogCapture::Line& line : lines) EXPECT_EQ(line.level, QStringLiteral("warn"));
  EXPECT_EQ(fake.webSocketConnections().size(), 1);
}

TEST_F(PushConnectionTest, MissingIdentityLeavesTheStateAndSchedulesNothing) {
  struct Case {
    const char* name;
    std::function<void()> remove;
  };
  const Case cases[] = {
      {"device id", [this] { config->setDeviceId(std::nullopt); }},
      {"token", [this] { client->setCachedToken(std::nullopt); }},
      {"gateway", [this] { useGateway(QString()); }},
  };
  for (const Case& c : cases) {
    useGateway(fake.webSocketURL());
    c.remove();
    LogCapture log(QStringLiteral("WebSocketChat"));
    engine->connect();
    EXPECT_EQ(
        log.messages(),
        QStringList{QStringLiteral("⚠️ 缺少 device_id / token / gatewayURL，跳过连接")})
        << c.name;
    EXPECT_EQ(engine->connectionState(), WSConnectionState::disconnected()) << c.name;
    EXPECT_TRUE(publishedStates.isEmpty()) << c.name;
    EXPECT_EQ(steps.pending(), 0) << c.name;
  }
}

TEST_F(PushConnectionTest, ReconnectWithoutIdentityStaysReconnecting) {
  ASSERT_TRUE(connectAndWait());
  fake.dropWebSocket(0);
  ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(1)));
  client->setCachedToken(std::nullopt);
  LogCapture log(QStringLiteral("WebSocketChat"));
  steps.advance(ChatEngineTimings::reconnectDelayStart);
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("⚠️ 缺少 device_id / token / gatewayURL，跳过连接")));
  EXPECT_EQ(engine->connectionState(), WSConnectionState::reconnecting(1));
}

// The gateway setting is fixed for the run, so an unusable one is not retried: the state stays
// as it was, with a warning.
TEST_F(PushConnectionTest, UnusableGatewayURLIsNotAttempted) {
  for (const QString& gateway :
       {QStringLiteral("not a url"), QStringLiteral("http://127.0.0.1:9/ws"),
        QStringLiteral("ws://"), QStringLiteral("ws://exa mple.com/ws")}) {
    useGateway(gateway);
    LogCapture log(QStringLiteral("WebSocketChat"));
    engine->connect();
    const QList<LogCapture::Line> lines = log.lines();
    ASSERT_EQ(lines.size(), 1) << gateway.toStdString();
    EXPECT_EQ(lines[0].message,
              QStringLiteral("⚠️ gatewayURL 不是有效的 WebSocket 地址，跳过连接"));
    EXPECT_EQ(lines[0].level, QStringLiteral("warn"));
    EXPECT_EQ(engine->connectionState(), WSConnectionState::disconnected())
        << gateway.toStdString();
    EXPECT_EQ(steps.pending(), 0) << gateway.toStdString();
  }
}

TEST_F(PushConnectionTest, BackOffDoublesFromOneSecondUpToThirtyWithoutALimit) {
  ASSERT_TRUE(connectAndWait());
  const int waits[] = {1, 2, 4, 8, 16, 30, 30};
  int attempt = 0;
  for (const int seconds : waits) {
    LogCapture log(QStringLiteral("WebSocketChat"));
    fake.dropWebSocket(attempt);
    ++attempt;
    ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(attempt))) << attempt;
    EXPECT_EQ(reconnectLines(log),
              QStringList{QStringLiteral("%1.0s 后重连（第 %2 次）...").arg(seconds).arg(attempt)});

    steps.advance(std::chrono::seconds(seconds) - 1ms);
    EXPECT_EQ(engine->connectionState(), WSConnectionState::reconnecting(attempt)) << attempt;
    steps.advance(1ms);
    EXPECT_EQ(engine->connectionState(), WSConnectionState::connecting()) << attempt;
    ASSERT_TRUE(waitForState(WSConnectionState::connected())) << attempt;
  }

  QList<int> attempts;
  for (const WSConnectionState& state : std::as_const(publishedStates))
    if (state.kind == WSConnectionState::Kind::reconnecting) attempts.append(state.attempt);
  EXPECT_EQ(attempts, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(PushConnectionTest, ADropAfterTheOpenHeldReconnectsAtOnceASoonerOneBacksOff) {
  struct Case {
    std::chrono::milliseconds held;
    int attempt;  // an open that held sixty seconds starts the count again
    QString nextLine;
  };
  const Case cases[] = {
      {60s, 1, QStringLiteral("连接断开，立即重连（第 1 次）...")},
      {ChatEngineTimings::openHeldAfter, 2, QStringLiteral("连接断开，立即重连（第 2 次）...")},
      {ChatEngineTimings::openHeldAfter - 1ms, 2, QStringLiteral("2.0s 后重连（第 2 次）...")},
  };
  for (const Case& c : cases) {
    useGateway(fake.webSocketURL());
    const qsizetype first = fake.webSocketConnections().size();
    ASSERT_TRUE(connectAndWait());
    fake.dropWebSocket(first);
    ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(1)));
    steps.advance(ChatEngineTimings::reconnectDelayStart);
    ASSERT_TRUE(waitForState(WSConnectionState::connected()));

    steps.advance(c.held);
    LogCapture log(QStringLiteral("WebSocketChat"));
    fake.dropWebSocket(first + 1);
    ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(c.attempt))) << c.held.count();
    EXPECT_EQ(log.messages().filter(QStringLiteral("重连（第 ")), QStringList{c.nextLine})
        << c.held.count();
  }
}

TEST_F(PushConnectionTest, ASocketCutEveryThreeSecondsIsBackAtOnceAndAsksForWhatWasPushed) {
  fake.on("GET", QStringLiteral("/api/native/pending_tasks"), FakeReply::json(QJsonArray()));
  ASSERT_TRUE(connectAndWait());
  constexpr int cuts = 5;
  for (int cut = 0; cut < cuts; ++cut) {
    steps.advance(3s);
    LogCapture log(QStringLiteral("WebSocketChat"));
    fake.dropWebSocket(cut);
    ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(cut + 1))) << cut;
    EXPECT_TRUE(reconnectLines(log).isEmpty()) << "no back-off after a drop of an open line";
    steps.advance(0ms);
    ASSERT_TRUE(waitForState(WSConnectionState::connected())) << cut;
    ASSERT_TRUE(waitUntil([&] { return !clientFrames(cut + 1).isEmpty(); })) << cut;
    EXPECT_EQ(clientFrames(cut + 1).at(0).value(QStringLiteral("type")).toString(), "register");
  }
  // Each open asked for what waited at the service, and a frame on the last line is heard.
  EXPECT_TRUE(waitUntil([&] {
    qsizetype asked = 0;
    for (const RecordedRequest& request : fake.requests())
      asked += request.path == QStringLiteral("/api/native/pending_tasks");
    return asked == cuts + 1;
  }));
  fake.pushWebSocketFrame(cuts,
                          QString::fromUtf8(QJsonDocument(scheduledTaskFrame("p1")).toJson()));
  ASSERT_TRUE(waitUntil([&] { return scheduledTasks.size() == 1; }));
}

TEST_F(PushConnectionTest, ServerCloseIsLoggedWithItsCodeAndReason) {
  struct Case {
    int code;
    QString reason;
  };
  const Case cases[] = {{4001, QStringLiteral("维护中")}, {1000, QString()}};
  for (const Case& c : cases) {
    useGateway(fake.webSocketURL());
    const qsizetype index = fake.webSocketConnections().size();
    ASSERT_TRUE(connectAndWait());
    LogCapture log(QStringLiteral("WebSocketChat"));
    fake.closeWebSocket(index, c.code, c.reason);
    ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(1)));
    EXPECT_EQ(
        log.messages(),
        (QStringList{QStringLiteral("服务端关闭连接 code=%1 reason=%2").arg(c.code).arg(c.reason),
                     QStringLiteral("1.0s 后重连（第 1 次）...")}));
  }
}

TEST_F(PushConnectionTest, HandshakeWithoutAnAnswerCountsAsADropAtItsDeadline) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  useGateway(QStringLiteral("ws://127.0.0.1:%1/ws").arg(silent.serverPort()));
  engine->connect();
  ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));

  LogCapture log(QStringLiteral("WebSocketChat"));
  steps.advance(ChatEngineTimings::pushOpenTimeout - 1ms);
  EXPECT_EQ(engine->connectionState(), WSConnectionState::connecting());
  steps.advance(1ms);
  EXPECT_EQ(engine->connectionState(), WSConnectionState::reconnecting(1));
  EXPECT_EQ(log.messages(),
            (QStringList{QStringLiteral("⚠️ 握手超时（15.0s），按断线处理"),
                         QStringLiteral("1.0s 后重连（第 1 次）...")}));
}

TEST_F(PushConnectionTest, FramesAreDispatchedTextAndUTF8BinaryAlikeAndTheRestDropped) {
  ASSERT_TRUE(connectAndWait());
  const QJsonObject first = scheduledTaskFrame(QStringLiteral("p-1"));
  const QJsonObject second = scheduledTaskFrame(QStringLiteral("p-2"));
  LogCapture log(QStringLiteral("WebSocketChat"));

  fake.pushWebSocketBinaryFrame(0, compact(first).toUtf8());
  fake.pushWebSocketBinaryFrame(0, QByteArray("\xff\xfe") + compact(first).toUtf8());
  for (const QString& dropped :
       {QStringLiteral("not json"), QStringLiteral("[1,2]"),
        QStringLiteral(R"({"type":"Task","task_id":"t"})"), QStringLiteral(R"({"no":"type"})")})
    fake.pushWebSocketFrame(0, dropped);
  fake.pushWebSocketFrame(0, compact(second));

  ASSERT_TRUE(waitUntil([&] { return scheduledTasks.size() >= 2; }));
  EXPECT_EQ(scheduledTasks, (QList<QJsonObject>{first, second}));
  EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
  EXPECT_EQ(engine->connectionState(), WSConnectionState::connected());
}

TEST_F(PushConnectionTest, FramesWhileSignedOutAreDropped) {
  ASSERT_TRUE(connectAndWait());
  // The backlog of the open is answered first, so that its check of the sign-in is done.
  ASSERT_TRUE(fake.waitForRequests(1));
  ASSERT_TRUE(waitUntil([&] { return signInChecks >= 1; }));

  signedIn = false;
  signInChecks = 0;
  fake.pushWebSocketFrame(0, compact(scheduledTaskFrame(QStringLiteral("while-out"))));
  ASSERT_TRUE(waitUntil([&] { return signInChecks >= 1; }));

  signedIn = true;
  fake.pushWebSocketFrame(0, compact(scheduledTaskFrame(QStringLiteral("back-in"))));
  ASSERT_TRUE(waitUntil([&] { return !scheduledTasks.isEmpty(); }));
  EXPECT_EQ(scheduledTasks, QList<QJsonObject>{scheduledTaskFrame(QStringLiteral("back-in"))});
}

TEST_F(PushConnectionTest, SignOutClosesTheSocketAndNothingReconnectsUntilConnectAgain) {
  struct Case {
    const char* name;
    bool dropFirst;  // signed out while a reconnect was pending
  };
  for (const Case& c : {Case{"open", false}, Case{"reconnecting", true}}) {
    useGateway(fake.webSocketURL());
    const qsizetype index = fake.webSocketConnections().size();
    ASSERT_TRUE(connectAndWait()) << c.name;
    if (c.dropFirst) {
      fake.dropWebSocket(index);
      ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(1))) << c.name;
    }

    resetEngine(*engine);
    EXPECT_EQ(engine->connectionState(), WSConnectionState::disconnected()) << c.name;
    ASSERT_TRUE(waitUntil([&] { return !fake.webSocketConnections().value(index).open; }));
    steps.advance(ChatEngineTimings::maxReconnectDelay + ChatEngineTimings::backoffReset);
    EXPECT_EQ(engine->connectionState(), WSConnectionState::disconnected()) << c.name;
    EXPECT_EQ(steps.pending(), 0) << c.name;

    // A new sign-in connects afresh, with the back-off from its start.
    ASSERT_TRUE(connectAndWait()) << c.name;
    EXPECT_EQ(fake.webSocketConnections().size(), index + 2) << c.name;
    LogCapture log(QStringLiteral("WebSocketChat"));
    fake.dropWebSocket(index + 1);
    ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(1))) << c.name;
    EXPECT_EQ(reconnectLines(log), QStringList{QStringLiteral("1.0s 后重连（第 1 次）...")});
  }
}

}  // namespace
