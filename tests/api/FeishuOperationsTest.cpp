#include "ClientTestBed.h"

#include "platform/DeploymentSettings.h"
#include "support/AwaitCompletion.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSet>
#include <QSignalSpy>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

using CardOutcome = std::pair<bool, std::optional<QString>>;

class FeishuOperations : public ClientTestBed {
 protected:
  void SetUp() override {
    ClientTestBed::SetUp();
    signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  }

  std::optional<bool> sendText(const QString& userId, const QString& content) {
    return awaitCompletion<bool>([&](auto done) { client->sendFeishuText(userId, content, done); });
  }
  std::optional<bool> sendImage() {
    return awaitCompletion<bool>(
        [&](auto done) { client->sendFeishuImage("union-1", "img_1", done); });
  }
  std::optional<CardOutcome> sendCard() {
    return awaitCompletion<CardOutcome>([&](auto done) {
      client->sendFeishuCard("union-1", "⏳ AI 正在处理，请稍候…",
                             [done](bool sent, const std::optional<QString>& id) {
                               done({sent, id});
                             });
    });
  }
  std::optional<bool> update() {
    return awaitCompletion<bool>([&](auto done) {
      client->updateFeishuMessage("om_1", "⚙️ 正在执行：搜索…", done);
    });
  }
  std::optional<bool> postResult(const QString& taskId = QStringLiteral("task-1")) {
    return awaitCompletion<bool>([&](auto done) {
      client->postTaskResult(taskId, {{"status", "success"}, {"message", "完成"}}, done);
    });
  }
};

TEST_F(FeishuOperations, ProxyRequestsCarryTheActionAndStringParameters) {
  fake.onAction("feishu_proxy", FakeReply::envelope(QJsonObject{{"message_id", "om_1"}}));
  EXPECT_EQ(sendText("union-1", "你好 👋"), true);
  EXPECT_EQ(sendImage(), true);
  EXPECT_EQ(sendCard(), CardOutcome(true, QString("om_1")));
  EXPECT_EQ(update(), true);

  const QList<RecordedRequest> requests = fake.requestsFor("feishu_proxy");
  ASSERT_EQ(requests.size(), 4);
  const QList<QJsonObject> bodies = {
      {{"action", "send_message"},
       {"params", QJsonObject{{"receive_id", "union-1"},
                              {"receive_id_type", "union_id"},
                              {"msg_type", "text"},
                              {"content", "你好 👋"}}}},
      {{"action", "send_image"},
       {"params",
        QJsonObject{
            {"receive_id", "union-1"}, {"receive_id_type", "union_id"}, {"image_key", "img_1"}}}},
      {{"action", "send_message_card"},
       {"params", QJsonObject{{"receive_id", "union-1"},
                              {"receive_id_type", "union_id"},
                              {"content", "⏳ AI 正在处理，请稍候…"}}}},
      {{"action", "update_message"},
       {"params",
        QJsonObject{{"message_id", "om_1"}, {"content", "⚙️ 正在执行：搜索…"}}}},
  };
  QSet<QByteArray> requestIds;
  for (qsizetype i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].path, "/");
    EXPECT_EQ(requests[i].json(), bodies[i]);
    EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
    expectCommonHeaders(requests[i], "tok-1", "acme");
    requestIds.insert(requests[i].header("X-Request-Id"));
  }
  EXPECT_EQ(requestIds.size(), 4);
}

TEST_F(FeishuOperations, TextLogsWhatItSendsAndWhatCameBack) {
  struct Case {
    const char* name;
    QString userId;
    FakeReply reply;
    bool sent;
    QString logged;
  };
  const QString page = QStringLiteral("<html><body>") + QString(300, u'页') + "</body></html>";
  const QList<Case> cases = {
      {"success", "union-123456", FakeReply::envelope(), true,
       "sendFeishuText 响应: code=0 msg=success"},
      {"failing code", "union-1", FakeReply::failure(230002, "bot not in chat"), false,
       "sendFeishuText 响应: code=230002 msg=bot not in chat"},
      {"code as text", "union-1", FakeReply::json(QJsonObject{{"code", "0"}}), false,
       "sendFeishuText 响应: code=-999 msg="},
      {"an HTML page", "union-1", FakeReply::raw(502, page.toUtf8(), "text/html"), false,
       "sendFeishuText 解析失败，原始响应: " + QString::number(page.size()) + " 字符，正文不记录"},
      {"no body", "union-1", FakeReply::raw(200, {}), false,
       "sendFeishuText 解析失败，原始响应: nil"},
      {"not UTF-8", "union-1", FakeReply::raw(200, "\xff\xfe"), false,
       "sendFeishuText 解析失败，原始响应: nil"},
      {"HTTP 401 is not queued", "", FakeReply::unauthorized(), false,
       "sendFeishuText 响应: code=401 msg=unauthorized"},
  };
  bool reauthStarted = false;
  client->reauthHandler = [&] { reauthStarted = true; };
  for (const Case& c : cases) {
    fake.onAction("feishu_proxy", c.reply);
    const LogCapture log("Serverless");
    EXPECT_EQ(sendText(c.userId, "😀 好"), c.sent) << c.name;
    const QString prefix = c.userId.isEmpty() ? QStringLiteral("(EMPTY)") : c.userId.left(8);
    EXPECT_EQ(log.messages(),
              QStringList({"sendFeishuText: userId=" + prefix + "... contentLen=3", c.logged}))
        << c.name;
  }
  EXPECT_FALSE(reauthStarted);
  EXPECT_EQ(fake.requestsFor("feishu_proxy").size(), cases.size());
}

TEST_F(FeishuOperations, ImageCardAndUpdateReadTheirReplies) {
  struct Case {
    const char* name;
    FakeReply reply;
    bool ok;
    std::optional<QString> messageId;
    QStringList logged;  // image line, then update line
  };
  const QList<Case> cases = {
      {"success",
       FakeReply::envelope(QJsonObject{{"message_id", "om_2"}}),
       true,
       "om_2",
       {"飞书图片发送成功", "updateFeishuMessage code=0"}},
      {"success without data",
       FakeReply::json(QJsonObject{{"code", 0}}),
       true,
       std::nullopt,
       {"飞书图片发送成功", "updateFeishuMessage code=0"}},
      {"failing code keeps the id",
       FakeReply::json(QJsonObject{{"code", 9}, {"data", QJsonObject{{"message_id", "om_3"}}}}),
       false,
       "om_3",
       {"飞书图片发送失败", "updateFeishuMessage code=9"}},
      {"code as text",
       FakeReply::json(QJsonObject{{"code", "0"}}),
       false,
       std::nullopt,
       {"飞书图片发送失败", "updateFeishuMessage code=-999"}},
      {"not an object", FakeReply::raw(500, "<html/>", "text/html"), false, std::nullopt, {}},
      {"no body", FakeReply::raw(200, {}), false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    fake.onAction("feishu_proxy", c.reply);
    const LogCapture log("Serverless");
    EXPECT_EQ(sendImage(), c.ok) << c.name;
    EXPECT_EQ(sendCard(), CardOutcome(c.ok, c.messageId)) << c.name;
    EXPECT_EQ(update(), c.ok) << c.name;
    EXPECT_EQ(log.messages(), c.logged) << c.name;
  }
}

TEST_F(FeishuOperations, AnUnreachableServiceGivesFalse) {
  fake.stop();
  const LogCapture log("Serverless");
  EXPECT_EQ(sendText("union-1", "x"), false);
  EXPECT_EQ(sendImage(), false);
  EXPECT_EQ(sendCard(), CardOutcome(false, std::nullopt));
  EXPECT_EQ(update(), false);
  EXPECT_EQ(postResult(), false);
  const QStringList messages = log.messages();
  ASSERT_EQ(messages.size(), 3);
  EXPECT_TRUE(messages[1].startsWith("sendFeishuText 网络错误: ")) << messages[1].toStdString();
  EXPECT_GT(messages[1].size(), QStringLiteral("sendFeishuText 网络错误: ").size());
  EXPECT_TRUE(messages[2].startsWith("updateFeishuMessage 失败: ")) << messages[2].toStdString();
}

TEST_F(FeishuOperations, TaskResultGoesToItsTaskWhateverTheIdHolds) {
  fake.onAction("task_result", FakeReply::envelope());
  const QString taskId = QStringLiteral("t/../1?x=1&action=feishu_proxy#");
  EXPECT_EQ(postResult(taskId), true);
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/");
  EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded),
            (QList<std::pair<QString, QString>>{{"action", "task_result"}, {"task_id", taskId}}));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", "acme");
  EXPECT_EQ(request.json(),
            (QJsonObject{{"result", QJsonObject{{"status", "success"}, {"message", "完成"}}}}));
}

TEST_F(FeishuOperations, TaskResultSucceedsOnlyOnCodeZero) {
  const QList<std::pair<FakeReply, bool>> cases = {
      {FakeReply::envelope(), true},         {FakeReply::json(QJsonObject{{"code", 0}}, 500), true},
      {FakeReply::failure(1, "bad"), false}, {FakeReply::json(QJsonObject{{"code", "0"}}), false},
      {FakeReply::unauthorized(), false},    {FakeReply::raw(200, {}), false},
  };
  for (const auto& [reply, expected] : cases) {
    fake.onAction("task_result", reply);
    EXPECT_EQ(postResult(), expected) << reply.body.constData();
  }
}

TEST_F(FeishuOperations, TaskResultWithRetryTriesThreeTimesAtMost) {
  fake.onAction("task_result", FakeReply::failure(500, "busy"));
  const LogCapture log("Serverless");
  Completion<bool> outcome;
  client->postTaskResultWithRetry("task-1", {{"status", "error"}, {"message", "截图失败"}},
                                  outcome.receiver());
  for (const auto expectedDelay : {500ms, 1000ms}) {
    ASSERT_TRUE(waitUntil([&] { return scheduled.size() == 1; }));
    auto [delay, step] = scheduled.takeFirst();
    EXPECT_EQ(delay, expectedDelay);
    EXPECT_FALSE(outcome.arrived());
    step();
  }
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.value(), false);
  EXPECT_TRUE(scheduled.isEmpty());
  const QList<RecordedRequest> tries = fake.requestsFor("task_result");
  ASSERT_EQ(tries.size(), 3);
  EXPECT_NE(tries[0].header("X-Request-Id"), tries[1].header("X-Request-Id"));
  EXPECT_NE(tries[1].header("X-Request-Id"), tries[2].header("X-Request-Id"));
  EXPECT_EQ(log.messages(), QStringList({"withRetry attempt=1/2 delay=0.50s",
                                         "withRetry attempt=2/2 delay=1.00s"}));
}

TEST_F(FeishuOperations, TaskResultIsNotRetriedForAnOwnerWhoLeft) {
  fake.onAction("task_result", FakeReply::failure(500, "busy"));
  Completion<bool> outcome;
  client->postTaskResultWithRetry("task-1", {{"status", "success"}}, outcome.receiver());
  ASSERT_TRUE(waitUntil([&] { return scheduled.size() == 1; }));
  config->setUserUnionId(QString("on_next_user"));
  while (!scheduled.isEmpty()) scheduled.takeFirst().second();
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.value(), false);
  EXPECT_EQ(fake.requestsFor("task_result").size(), 1);
}

TEST_F(FeishuOperations, TaskResultWithRetryStopsAtTheFirstSuccess) {
  fake.onAction("task_result",
                QList<FakeReply>{FakeReply::failure(500, "busy"), FakeReply::envelope()});
  Completion<bool> outcome;
  client->postTaskResultWithRetry("task-1", {{"status", "success"}}, outcome.receiver());
  ASSERT_TRUE(waitUntil([&] { return scheduled.size() == 1; }));
  scheduled.takeFirst().second();
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.value(), true);
  EXPECT_TRUE(scheduled.isEmpty());
  EXPECT_EQ(fake.requestsFor("task_result").size(), 2);
}

TEST_F(FeishuOperations, TaskResultTakesAnEmptyCompletion) {
  fake.onAction("task_result", FakeReply::failure(500, "busy"));
  QSignalSpy finished(&client->postSession(), &QNetworkAccessManager::finished);
  client->postTaskResultWithRetry("task-1", {{"status", "success"}}, {});
  for (int retry = 0; retry < 2; ++retry) {
    ASSERT_TRUE(waitUntil([&] { return scheduled.size() == 1; }));
    scheduled.takeFirst().second();
  }
  ASSERT_TRUE(waitUntil([&] { return finished.size() == 3; }));
  EXPECT_EQ(fake.requestsFor("task_result").size(), 3);

  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt("not a url"));
  ServerlessAPIClient other(unusable, keychain, *settings, *diagnostics, clock);
  other.postTaskResult("t", {}, {});
}

TEST_F(FeishuOperations, FeishuTaskResultFillsThePlaceholder) {
  fake.on("POST", "/api/native/device_action?action=feishu_task_result", FakeReply::envelope());
  client->postFeishuTaskResult("om_loading", "❌ 任务执行失败：超时");
  ASSERT_TRUE(fake.waitForRequests(1));
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/native/device_action");
  EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded),
            (QList<std::pair<QString, QString>>{{"action", "feishu_task_result"}}));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", "acme");
  EXPECT_EQ(request.json(),
            (QJsonObject{{"loading_message_id", "om_loading"}, {"text", "❌ 任务执行失败：超时"}}));
}

TEST_F(FeishuOperations, WithoutAUsableBaseURLNothingIsSent) {
  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt("not a url"));
  ServerlessAPIClient other(unusable, keychain, *settings, *diagnostics, clock);
  EXPECT_EQ(completionAtOnce<bool>([&](auto done) { other.postTaskResult("t", {}, done); }), false);
  EXPECT_EQ(completionAtOnce<bool>([&](auto done) { other.sendFeishuText("u", "x", done); }),
            false);
  EXPECT_EQ(completionAtOnce<bool>([&](auto done) { other.sendFeishuImage("u", "k", done); }),
            false);
  EXPECT_EQ(completionAtOnce<bool>([&](auto done) { other.updateFeishuMessage("m", "x", done); }),
            false);
  EXPECT_EQ(completionAtOnce<CardOutcome>([&](auto done) {
              other.sendFeishuCard("u", "x", [done](bool sent, const std::optional<QString>& id) {
                done({sent, id});
              });
            }),
            CardOutcome(false, std::nullopt));
  other.postFeishuTaskResult("m", "x");
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(FeishuOperations, TaskResultWithRetryCountsAnUnusableAddressAsThreeFailedTries) {
  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt("not a url"));
  QList<std::function<void()>> steps;
  ServerlessAPIClient other(
      unusable, keychain, *settings, *diagnostics, clock, [] { return 0.0; },
      [&](std::chrono::milliseconds, std::function<void()> step) {
        steps.append(std::move(step));
      });
  Completion<bool> outcome;
  other.postTaskResultWithRetry("t", {}, outcome.receiver());
  ASSERT_EQ(steps.size(), 1);
  steps.takeFirst()();
  ASSERT_EQ(steps.size(), 1);
  steps.takeFirst()();
  EXPECT_EQ(outcome.value(), false);
  EXPECT_TRUE(steps.isEmpty());
}

// A worker thread that blocks on an update (as the local "feishu_update" action does) gets the
// outcome while the main thread keeps delivering replies, and gives up at its deadline.
TEST_F(FeishuOperations, WaitingVariantsBlockOnlyWorkerThreadsAndOnlyUntilTheirDeadline) {
  fake.onAction("feishu_proxy", FakeReply::envelope(QJsonObject{{"message_id", "om_7"}}));
  std::atomic<int> finished = 0;
  bool updated = false;
  CardOutcome card;
  std::thread worker([&] {
    updated = client->updateFeishuMessageWaiting("om_1", "完成", 5s);
    card = client->sendFeishuCardWaiting("union-1", "⏳", 5s);
    finished = 1;
  });
  EXPECT_TRUE(waitUntil([&] { return finished == 1; }));
  worker.join();
  EXPECT_TRUE(updated);
  EXPECT_EQ(card, CardOutcome(true, QString("om_7")));

  fake.onAction("feishu_proxy", FakeReply::envelope().withDelay(3s));
  std::thread slow([&] {
    updated = client->updateFeishuMessageWaiting("om_1", "完成", 50ms);
    finished = 2;
  });
  EXPECT_TRUE(waitUntil([&] { return finished == 2; }));
  slow.join();
  EXPECT_FALSE(updated);

  // On the thread that delivers the replies a wait could never end: nothing is sent.
  const qsizetype sent = fake.requests().size();
  EXPECT_FALSE(client->updateFeishuMessageWaiting("om_1", "完成", 5s));
  EXPECT_EQ(client->sendFeishuCardWaiting("union-1", "⏳", 5s), CardOutcome(false, std::nullopt));
  EXPECT_EQ(fake.requests().size(), sent);
}

}  // namespace
