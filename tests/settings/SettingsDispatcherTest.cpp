// The settings adapter's dispatch of the page's messages: the handshake, every request kind,
// refusals with their texts, the busy guard, close, and answers that belong to an earlier owner.
#include "SettingsTestBed.h"

#include "support/LogCapture.h"
#include "support/StreamGate.h"

using SettingsDispatcherTest = SettingsTestBed;

TEST_F(SettingsDispatcherTest, TheFirstSubscribeShakesHandsAndAnswersWithTheSectionSnapshot) {
  LogCapture log(QStringLiteral("SettingsWeb"));
  const QJsonObject answer = subscribe("general");
  ASSERT_FALSE(answer.isEmpty());
  EXPECT_EQ(answer.value("ok"), true);
  EXPECT_EQ(answer.value("status"), "succeeded");
  EXPECT_EQ(answer.value("message"), "");
  EXPECT_EQ(answer.value("sequence"), 0);
  EXPECT_EQ(answer.value("subscriptionId"), adapter->subscription());
  EXPECT_FALSE(adapter->subscription().isEmpty());
  EXPECT_EQ(answer.value("pageSessionId"), adapter->session().page());
  EXPECT_EQ(answer.value("hostInstanceId"), adapter->session().host());
  EXPECT_FALSE(answer.contains("secret"));

  const QJsonObject snapshot = answer.value("snapshot").toObject();
  EXPECT_EQ(snapshot.value("section"), "general");
  EXPECT_EQ(snapshot.value("revision"), "1:83205ca446c509de3c433c779e0593cb");
  EXPECT_EQ(snapshot.value("hiddenSections"), QJsonArray{"schedules"});
  EXPECT_EQ(fieldOf(snapshot, "tenant").value("value"), "星河科技（tenant-1）");
  EXPECT_EQ(fieldOf(snapshot, "webChat").value("value"), true);
  EXPECT_EQ(fieldOf(snapshot, "voice").value("options").toArray().size(), 10);
  // The tenant list names the other tenant only, as a switch with its question.
  const QJsonArray rows = snapshot.value("rows").toArray();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.at(0).toObject().value("id"), "tenant-2");
  EXPECT_EQ(rows.at(0).toObject().value("actions").toArray().at(0).toObject().value("confirm"),
            "切换到「远山设计」？");

  ASSERT_TRUE(waitUntil([&] { return page->readyCalls == 1; }));
  EXPECT_TRUE(log.messages().contains("设置握手完成，回执已送达当前页面"));
  // A later subscribe of the same page session is answered without a second handshake.
  subscribe("about");
  EXPECT_TRUE(waitUntil([&] { return adapter->subscription() != answer.value("subscriptionId"); }));
  EXPECT_EQ(page->readyCalls, 1);
}

TEST_F(SettingsDispatcherTest, AnUndeliveredFirstAnswerKeepsWaitingForThePage) {
  LogCapture log(QStringLiteral("SettingsWeb"));
  page->delivering = false;
  subscribe("about");
  ASSERT_TRUE(
      waitUntil([&] { return log.messages().contains("握手回执未送达，继续等待网页连接"); }));
  EXPECT_EQ(page->readyCalls, 0);
}

TEST_F(SettingsDispatcherTest, EveryRequestKindIsAnsweredAndBadOnesAreRefusedWithTheirText) {
  const QJsonObject first = subscribe("general");
  ASSERT_FALSE(first.isEmpty());
  const QString subscription = first.value("subscriptionId").toString();
  const QString revision = first.value("snapshot").toObject().value("revision").toString();

  struct Case {
    const char* name;
    QString type;
    QJsonObject payload;
    QString error;  // empty: ok
  };
  const QJsonObject identity = adapter->session().identityJSON();
  QJsonObject replayed = request("general");
  const Case cases[] = {
      {"get keeps the subscription", "settings.get", request("general"), {}},
      {"unsubscribe of another id",
       "settings.unsubscribe",
       request("general", {{"subscriptionId", "NOT-IT"}}),
       {}},
      {"unknown type", "settings.frobnicate", request("general"), "未知设置消息"},
      {"unknown section", "settings.get", request("billing"), "未知设置分类"},
      {"no request id", "settings.get", identity, "缺少有效 requestId"},
      {"stale identity", "settings.get", request("general", {{"contextEpoch", "99"}}),
       "设置身份或页面会话已过期，请重新载入"},
      {"patch on an old revision", "settings.patch",
       request("general",
               {{"expectedRevision", "0:00"}, {"values", QJsonObject{{"theme", "dark"}}}}),
       "设置已变化或参数无效，请刷新后保存"},
      {"patch without values", "settings.patch",
       request("general", {{"expectedRevision", revision}, {"values", QJsonObject{}}}),
       "设置已变化或参数无效，请刷新后保存"},
      {"patch of two fields", "settings.patch",
       request("general", {{"expectedRevision", revision},
                           {"values", QJsonObject{{"theme", "dark"}, {"webChat", false}}}}),
       "不支持该设置字段"},
      {"patch of a number for a switch", "settings.patch",
       request("general",
               {{"expectedRevision", revision}, {"values", QJsonObject{{"webChat", 1}}}}),
       "网页聊天开关必须为布尔值"},
      {"action of another section", "settings.action",
       request("general", {{"op", "update.check"}, {"args", QJsonObject{}}}),
       "此分类不支持该操作或参数格式无效"},
      {"action without args", "settings.action", request("general", {{"op", "voice.stop"}}),
       "此分类不支持该操作或参数格式无效"},
      {"action op as number", "settings.action",
       request("general", {{"op", 3}, {"args", QJsonObject{}}}),
       "此分类不支持该操作或参数格式无效"},
      {"switch to an unknown tenant", "settings.action",
       request("general", {{"op", "account.switch"}, {"args", QJsonObject{{"id", "tenant-x"}}}}),
       "企业不在当前列表，请刷新"},
      {"first use of an id", "settings.get", replayed, {}},
      {"replayed id", "settings.get", replayed, "重复请求已拒绝，请刷新核对操作结果"},
  };
  for (const Case& c : cases) {
    const qsizetype before = sentOf("settings.result");
    adapter->handleMessage(c.type, c.payload);
    ASSERT_TRUE(waitUntil([&] { return sentOf("settings.result") == before + 1; })) << c.name;
    const QJsonObject answer = page->sent.constLast().payload;
    EXPECT_EQ(answer.value("requestId"), c.payload.value("requestId").toString()) << c.name;
    if (c.error.isEmpty()) {
      EXPECT_EQ(answer.value("ok"), true) << c.name;
      EXPECT_EQ(answer.value("status"), "succeeded") << c.name;
    } else {
      EXPECT_EQ(answer.value("ok"), false) << c.name;
      EXPECT_EQ(answer.value("status"), "failed") << c.name;
      EXPECT_EQ(answer.value("error"), c.error) << c.name;
      EXPECT_FALSE(answer.contains("snapshot") || answer.contains("message")) << c.name;
    }
    EXPECT_EQ(answer.value("subscriptionId"), subscription) << c.name;
  }

  const QJsonObject ended =
      roundTrip("settings.unsubscribe", request("general", {{"subscriptionId", subscription}}));
  EXPECT_EQ(ended.value("ok"), true);
  EXPECT_EQ(ended.value("subscriptionId"), "");
  EXPECT_FALSE(ended.contains("snapshot"));
}

TEST_F(SettingsDispatcherTest, ClosingResetsTheContextAndDropsTheOldIdentitysRequests) {
  ASSERT_FALSE(subscribe("general").isEmpty());
  const QJsonObject old = request("general");
  const QString epoch = adapter->session().identityJSON().value("contextEpoch").toString();
  const qsizetype answers = sentOf("settings.result");
  adapter->handleMessage("settings.close", adapter->session().identityJSON());
  EXPECT_EQ(page->closeCalls, 1);
  EXPECT_TRUE(adapter->subscription().isEmpty());
  EXPECT_NE(adapter->session().identityJSON().value("contextEpoch").toString(), epoch);
  adapter->handleMessage("settings.get", old);
  // Neither the close nor the stale request gets an answer; a fresh subscribe does.
  EXPECT_FALSE(subscribe("general").isEmpty());
  EXPECT_EQ(sentOf("settings.result"), answers + 1);
}

TEST_F(SettingsDispatcherTest, NothingIsAnsweredWhileThePageIsHiddenOrTheUserSignedOut) {
  ASSERT_FALSE(subscribe("general").isEmpty());
  const qsizetype answers = sentOf("settings.result");
  page->visible = false;
  adapter->handleMessage("settings.get", request("general"));
  adapter->handleMessage("settings.frobnicate", request("general"));
  page->visible = true;
  state->setIsAuthenticated(false);
  adapter->handleMessage("settings.get", request("general"));
  state->setIsAuthenticated(true);
  // Answers keep their order, so once this one is in the ones above would be too.
  ASSERT_FALSE(roundTrip("settings.get", request("general")).isEmpty());
  EXPECT_EQ(sentOf("settings.result"), answers + 1);
}

TEST_F(SettingsDispatcherTest, ALoadThatFinishesForAnEarlierOwnerIsDroppedWithALogLine) {
  ASSERT_FALSE(subscribe("about").isEmpty());
  auto gate = std::make_shared<StreamGate>();
  const QByteArray tenants =
      QJsonDocument(
          QJsonObject{{"code", 0},
                      {"data", QJsonObject{{"tenants",
                                            QJsonArray{QJsonObject{{"tenant_code", "tenant-3"},
                                                                   {"tenant_name", "旧租户"}}}}}}})
          .toJson(QJsonDocument::Compact);
  fake.onAction(QStringLiteral("tenant_list"),
                FakeReply::stream({tenants}, "application/json").gatedBy(gate));
  LogCapture log(QStringLiteral("SettingsWeb"));
  const qsizetype answers = sentOf("settings.result");
  const QJsonObject get = request("general");
  adapter->handleMessage("settings.get", get);
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("tenant_list")));

  config->setTenantCode(QStringLiteral("tenant-2"));  // a team switch while the list loads
  gate->open();
  ASSERT_TRUE(waitUntil([&] {
    return log.messages().contains("账号或团队已变化，丢弃先前的设置读取结果");
  })) << log.messages().join('\n').toStdString();
  EXPECT_EQ(sentOf("settings.result"), answers);
}

TEST_F(SettingsDispatcherTest, AChangeWhileAnotherRunsIsRefusedAndTheFirstCompletesItsRecord) {
  tasksBoardOff();
  auto gate = std::make_shared<StreamGate>();
  fake.onAction(QStringLiteral("reminders_list"),
                FakeReply::envelope(QJsonArray{
                    QJsonObject{{"id", 42}, {"job_id", "j-42"}, {"description", "周报提醒"}}}));
  fake.on("GET", "/api/native/pending_tasks", FakeReply::json(QJsonArray{}));
  ASSERT_FALSE(subscribe("schedules").isEmpty());
  fake.onAction(QStringLiteral("reminder_toggle"),
                FakeReply::stream({R"({"code":0,"data":{}})"}, "application/json").gatedBy(gate));
  const QJsonObject pause =
      request("schedules", {{"op", "schedules.pause"}, {"args", QJsonObject{{"id", "42"}}}});
  adapter->handleMessage("settings.action", pause);
  const QJsonObject second =
      roundTrip("settings.action",
                request("schedules", {{"op", "schedules.refresh"}, {"args", QJsonObject{}}}));
  EXPECT_EQ(second.value("error"), "该设置操作正在进行，请稍候再试");
  gate->open();
  const QJsonObject first = [&] {
    QJsonObject found;
    waitUntil([&] {
      for (const RecordingPage::Message& m : page->sent)
        if (m.payload.value("requestId") == pause.value("requestId")) found = m.payload;
      return !found.isEmpty();
    });
    return found;
  }();
  EXPECT_EQ(first.value("ok"), true);
  const QJsonArray operations = first.value("snapshot").toObject().value("operations").toArray();
  ASSERT_FALSE(operations.isEmpty());
  EXPECT_EQ(operations.last().toObject().value("state"), "succeeded");
  EXPECT_EQ(operations.last().toObject().value("op"), "schedules.pause");
}
