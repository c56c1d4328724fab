#include "PushTestBed.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/EngineInside.h"
#include "support/ClosedPort.h"
#include "support/LogCapture.h"
#include "support/StreamGate.h"

namespace {

const QString kBacklogPath = QStringLiteral("/api/native/pending_tasks");

class PushBacklogTest : public PushTestBed {
 protected:
  QList<RecordedRequest> backlogRequests() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == kBacklogPath) found.append(request);
    return found;
  }
};

TEST_F(PushBacklogTest, EveryOpenHandsTheBacklogToTheTaskRunnerInOrder) {
  const QJsonObject first = scheduledTaskFrame(QStringLiteral("p-1"));
  const QJsonObject second = scheduledTaskFrame(QStringLiteral("p-2"));
  fake.on("GET", kBacklogPath, FakeReply::json(QJsonArray{first, second}));
  LogCapture log(QStringLiteral("WebSocketChat"));

  ASSERT_TRUE(connectAndWait());
  ASSERT_TRUE(waitUntil([&] { return scheduledTasks.size() >= 2; }));
  EXPECT_EQ(scheduledTasks, (QList<QJsonObject>{first, second}));
  EXPECT_TRUE(log.messages().contains(QStringLiteral("收到 2 个离线积压定时任务")));

  const QList<RecordedRequest> requests = backlogRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].method, "GET");
  const QList<std::pair<QString, QString>> query = {{QStringLiteral("device_id"), "dev-1"},
                                                    {QStringLiteral("union_id"), "union-1"}};
  EXPECT_EQ(requests[0].query.queryItems(QUrl::FullyDecoded), query);
  expectCommonHeaders(requests[0], token(), QString());

  // The next open asks again.
  fake.dropWebSocket(0);
  ASSERT_TRUE(waitForState(WSConnectionState::reconnecting(1)));
  steps.advance(ChatEngineTimings::reconnectDelayStart);
  ASSERT_TRUE(waitUntil([&] { return scheduledTasks.size() >= 4; }));
  EXPECT_EQ(backlogRequests().size(), 2);
}

// Each case is followed by a reply of one task, so that the case's reply has been handled
// by the time that task runs.
TEST_F(PushBacklogTest, RepliesThatAreNoListOfTasksAreIgnoredSilently) {
  const QJsonObject marker = scheduledTaskFrame(QStringLiteral("marker"));
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const Case cases[] = {
      {"empty array", FakeReply::json(QJsonArray())},
      {"object", FakeReply::json(QJsonObject{{QStringLiteral("data"), QJsonArray{marker}}})},
      {"array with a non-object", FakeReply::json(QJsonArray{marker, 7})},
      {"not json", FakeReply::raw(200, "[{oops")},
  };
  for (const Case& c : cases) {
    scheduledTasks.clear();
    fake.on("GET", kBacklogPath, QList<FakeReply>{c.reply, FakeReply::json(QJsonArray{marker})});
    LogCapture log(QStringLiteral("WebSocketChat"));
    const qsizetype before = fake.requests().size();
    EngineDriver::fetchPendingTasks(*engine);
    ASSERT_TRUE(fake.waitForRequests(before + 1)) << c.name;
    EngineDriver::fetchPendingTasks(*engine);
    ASSERT_TRUE(waitUntil([&] { return !scheduledTasks.isEmpty(); })) << c.name;
    EXPECT_EQ(scheduledTasks, QList<QJsonObject>{marker}) << c.name;
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("收到 1 个离线积压定时任务")}) << c.name;
  }
}

TEST_F(PushBacklogTest, TransportFailureIsLoggedOnly) {
  // A port that was just free refuses the connection.
  const ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  const quint16 port = closed.port();
  useGateway(fake.webSocketURL(), QStringLiteral("http://127.0.0.1:%1").arg(port));
  LogCapture log(QStringLiteral("WebSocketChat"));
  EngineDriver::fetchPendingTasks(*engine);
  ASSERT_TRUE(waitUntil([&] { return !log.messages().isEmpty(); }));
  EXPECT_TRUE(
      log.messages().first().startsWith(QStringLiteral("⚠️ 拉取 pending_tasks 失败: ")))
      << log.messages().first().toStdString();
  EXPECT_TRUE(scheduledTasks.isEmpty());
}

TEST_F(PushBacklogTest, NoRequestWithoutTheIdentity) {
  config->setUserUnionId(std::nullopt);
  EngineDriver::fetchPendingTasks(*engine);
  config->setUserUnionId(QStringLiteral("union-1"));
  config->setDeviceId(std::nullopt);
  EngineDriver::fetchPendingTasks(*engine);
  // A request that goes out after them shows that they sent nothing.
  config->setDeviceId(QStringLiteral("dev-1"));
  EngineDriver::fetchPendingTasks(*engine);
  ASSERT_TRUE(fake.waitForRequests(1));
  EXPECT_EQ(backlogRequests().size(), 1);
  EXPECT_EQ(backlogRequests()[0].query.queryItemValue(QStringLiteral("device_id")), "dev-1");
}

// The app's sign-out clears the identity and its team switch sets the tenant code at once; the
// engine's reset, which closes the push connection, runs after that. The next identity's open
// asks for its own backlog.
TEST_F(PushBacklogTest, AReplyThatArrivesAfterASignOutOrATeamSwitchIsDropped) {
  const struct {
    const char* name;
    std::function<void()> leave;
    bool resetRuns;
  } cases[] = {
      {"sign-out, before the engine's reset",
       [&] {
         signedIn = false;
         config->clearIdentity();
       },
       false},
      {"sign-out, with the engine's reset",
       [&] {
         signedIn = false;
         config->clearIdentity();
       },
       true},
      {"team switch, before the engine's reset",
       [&] { config->setTenantCode(QStringLiteral("team-2")); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useGateway(fake.webSocketURL());
    signedIn = true;
    auto gate = std::make_shared<StreamGate>();
    const QJsonObject stale = scheduledTaskFrame(QStringLiteral("previous-user"));
    const QJsonObject fresh = scheduledTaskFrame(QStringLiteral("next-user"));
    fake.on("GET", kBacklogPath,
            QList<FakeReply>{
                FakeReply::stream({"[" + compact(stale).toUtf8() + "]"}, "application/json")
                    .gatedBy(gate),
                FakeReply::json(QJsonArray{fresh})});
    const qsizetype asked = backlogRequests().size();
    ASSERT_TRUE(connectAndWait());
    ASSERT_TRUE(waitUntil([&] { return backlogRequests().size() == asked + 1; }));

    c.leave();
    if (c.resetRuns) resetEngine(*engine);
    gate->open();
    // The next identity is signed in and its push connection opens.
    signedIn = true;
    config->setDeviceId(QStringLiteral("dev-1"));
    config->setUserUnionId(QStringLiteral("union-2"));
    if (c.resetRuns) {
      ASSERT_TRUE(connectAndWait());
    } else {
      EngineDriver::fetchPendingTasks(*engine);
    }
    ASSERT_TRUE(waitUntil([&] { return !scheduledTasks.isEmpty(); }));
    EXPECT_EQ(scheduledTasks, QList<QJsonObject>{fresh});
  }
}

}  // namespace
