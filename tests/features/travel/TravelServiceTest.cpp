// The travel chat against the fake service over loopback: what the first turn sends, how the
// stream's events, malformed lines and failures reach the conversation, stop, reset and
// reopening, and replies of an earlier account dropped.
#include "TravelRig.h"

#include "support/FinishedReplies.h"
#include "support/StreamGate.h"

#include <QTest>

#include <QDateTime>
#include <QTimeZone>

namespace {

QByteArray event(const QJsonObject& object) {
  return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
}

QJsonObject chunk(const QString& text) {
  return QJsonObject{{"type", "chunk"}, {"content", text}};
}

class TravelServiceTest : public TravelRig {};

TEST_F(TravelServiceTest, TheFirstTurnSendsTheSixKeysAndTheStreamFillsTheReply) {
  // 17:30 UTC on 1 March is already 2 March in Shanghai.
  clock.setMSecs(QDateTime(QDate(2026, 3, 1), QTime(17, 30), QTimeZone::utc()).toMSecsSinceEpoch());
  fake.on(
      "POST", kEventsPath,
      FakeReply::events({chunk("### ✈️ 交通方案\n"),
                         QJsonObject{{"type", "usage"}, {"input_tokens", 5}, {"output_tokens", 0}},
                         QJsonObject{{"type", "usage"}, {"input_tokens", 0}, {"output_tokens", 0}},
                         chunk("G101 次，4 小时 28 分")}));
  TravelService& travel = makeService();
  const QUuid sessionId = travel.currentSessionId();

  travel.send(QStringLiteral(" \t下周一北京到深圳，周三回来\t "));
  ASSERT_EQ(travel.messages().size(), 2);
  EXPECT_TRUE(travel.isLoading());
  EXPECT_TRUE(travel.messages().at(1).isStreaming);
  ASSERT_TRUE(waitForReplyEnd());

  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.header("X-Client-OS"), "macos");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", "tenant-1");
  const QJsonObject body = request.json();
  const QStringList keys = body.keys();
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
            (QSet<QString>{"messages", "max_tokens", "extra_context", "no_tools", "business_module",
                           "allowed_tools"}));
  EXPECT_EQ(body.value("messages").toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"content", "下周一北京到深圳，周三回来"}}}));
  EXPECT_EQ(body.value("max_tokens").toInt(), 6000);
  EXPECT_EQ(body.value("no_tools"), QJsonValue(false));
  EXPECT_EQ(body.value("business_module").toString(), "travel");
  EXPECT_EQ(body.value("allowed_tools").toArray(),
            (QJsonArray{"search_flight", "search_domestic_train", "search_hotels", "search_poi",
                        "fliggy_fast_search", "fliggy_ai_search"}));
  const QString prompt = body.value("extra_context").toString();
  EXPECT_TRUE(prompt.startsWith(
      "你是一个专业的出差规划助手。今天是 2026-03-02，默认出发城市是北京。\n\n## 原则"));
  EXPECT_TRUE(prompt.endsWith("每项附飞猪预订链接。高铁 4 小时内通常优于飞机。"));
  EXPECT_EQ(prompt.count(u'\n'), 32);

  ASSERT_EQ(travel.messages().size(), 2);
  EXPECT_EQ(travel.messages().at(0).text, " \t下周一北京到深圳，周三回来\t ");
  EXPECT_EQ(travel.messages().at(1).text, "### ✈️ 交通方案\nG101 次，4 小时 28 分");
  EXPECT_FALSE(travel.messages().at(1).isStreaming);
  EXPECT_EQ(travel.errorMessage(), std::nullopt);
  EXPECT_EQ(travel.inputTokens(), 5);
  EXPECT_EQ(travel.outputTokens(), 0);
  EXPECT_EQ(engineTokens, (QList<std::pair<qint64, qint64>>{{5, 0}}));
  // The completed reply is saved under the conversation's id.
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().at(0).id, sessionId);
  EXPECT_EQ(store->sessions().at(0).messages.size(), 2);
}

TEST_F(TravelServiceTest, MalformedLinesAreSkippedAndASplitCharacterArrivesWhole) {
  const QByteArray split = "data: {\"type\":\"chunk\",\"content\":\"深圳\"}\n";
  const qsizetype cut = split.indexOf("深") + 1;  // inside the character's three bytes
  fake.on("POST", kEventsPath,
          FakeReply::stream(
              {"event: message\n", "data:{\"type\":\"chunk\",\"content\":\"无空格\"}\n",
               "data: 不是 JSON\n", "data: [\"chunk\"]\n",
               "data: {\"type\":7,\"content\":\"类型不对\"}\n",
               "data: {\"type\":\"thinking\",\"content\":\"想\"}\n",
               "data: {\"type\":\"chunk\",\"content\":3}\n",
               "data: {\"type\":\"usage\",\"input_tokens\":\"5\"}\n", "\xff\xfe garbage\n",
               "  data: {\"type\":\"chunk\",\"content\":\"到\"}\r\n", split.left(cut),
               split.mid(cut), "data: {\"type\":\"chunk\",\"content\":\"没有换行\"}"}));
  TravelService& travel = makeService();
  travel.send(QStringLiteral("北京到深圳"));
  ASSERT_TRUE(waitForReplyEnd());
  ASSERT_EQ(travel.messages().size(), 2);
  EXPECT_EQ(travel.messages().at(1).text, "到深圳");
  EXPECT_EQ(travel.errorMessage(), std::nullopt);
  EXPECT_EQ(travel.inputTokens(), 0);
  EXPECT_TRUE(engineTokens.isEmpty());
}

TEST_F(TravelServiceTest, AFailedReplyLeavesTheQuestionShowsWhyAndSavesNothing) {
  const struct {
    const char* what;
    FakeReply reply;
    QString base;  // null: the fake service
    QString shown;
  } cases[] = {
      {"error event without content",
       FakeReply::events({QJsonObject{{"type", "error"}}}),
       {},
       "处理失败"},
      {"error event, then more",
       FakeReply::stream({event({{"type", "error"}, {"content", "额度不足"}}),
                          event(chunk("迟到的")),
                          event({{"type", "error"}, {"content", "第二个"}})}),
       {},
       "额度不足"},
      {"500 with an empty body", FakeReply::raw(500, {}), {}, "De-Dirod 返回错误："},
      {"502 with a long body",
       FakeReply::raw(502, QByteArray(150, 'x')),
       {},
       "De-Dirod 返回错误：" + QString(100, u'x')},
      {"no service address", FakeReply::events({}), "", "服务地址未配置，无法发送出差规划请求"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.on("POST", kEventsPath, c.reply);
    endpoint->base = c.base;
    TravelService& travel = makeService();
    travel.send(QStringLiteral("明天上海到北京的机票"));
    ASSERT_TRUE(waitForReplyEnd());
    ASSERT_EQ(travel.messages().size(), 1);
    EXPECT_EQ(travel.messages().at(0).role, TravelMessage::Role::user);
    EXPECT_EQ(travel.errorMessage(), c.shown);
    settleStore();
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_FALSE(QFile::exists(indexPath("tenant-1")));
  }
}

TEST_F(TravelServiceTest, StopKeepsThePartialReplyResetAndReopeningStartOver) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kEventsPath,
          FakeReply::events({chunk("先看高铁"), chunk("，再看航班")}).gatedBy(gate));
  TravelService& travel = makeService();
  EndedReplies replies(session);
  travel.send(QStringLiteral("明天上海到南京"));
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return travel.messages().at(1).text == "先看高铁"; }));
  travel.send(QStringLiteral("另一个问题"));  // ignored while the reply streams
  EXPECT_EQ(travel.messages().size(), 2);

  travel.stop();
  EXPECT_FALSE(travel.isLoading());
  EXPECT_FALSE(travel.messages().at(1).isStreaming);
  gate->open();
  ASSERT_TRUE(replies.waitFor(1));  // the rest of the stream, or its cut-off
  EXPECT_EQ(travel.messages().at(1).text, "先看高铁");
  EXPECT_EQ(travel.errorMessage(), std::nullopt);
  settleStore();
  EXPECT_TRUE(store->sessions().isEmpty());

  // The next turn sends the partial reply as history.
  fake.on("POST", kEventsPath, FakeReply::events({chunk("好的")}));
  travel.send(QStringLiteral("只要高铁"));
  ASSERT_TRUE(waitForReplyEnd());
  EXPECT_EQ(fake.requests().constLast().json().value("messages").toArray().size(), 3);
  ASSERT_EQ(store->sessions().size(), 1);
  const TravelSessionSummary saved = store->sessions().at(0);

  const QUuid before = travel.currentSessionId();
  travel.reset();
  EXPECT_TRUE(travel.messages().isEmpty());
  EXPECT_NE(travel.currentSessionId(), before);

  TravelSessionSummary other = saved;
  other.messages.append(StoredMessage{"tool", "工具输出", std::nullopt});
  travel.loadSession(other);
  EXPECT_EQ(travel.currentSessionId(), saved.id);
  ASSERT_EQ(travel.messages().size(), 5);
  EXPECT_EQ(travel.messages().at(4).role, TravelMessage::Role::assistant);
  EXPECT_EQ(travel.inputTokens(), 0);

  // Reopening is refused while a reply streams.
  auto held = std::make_shared<StreamGate>();
  fake.on("POST", kEventsPath, FakeReply::events({chunk("x")}).gatedBy(held));
  travel.send(QStringLiteral("再问一次"));
  TravelSessionSummary elsewhere{QUuid::createUuid(),
                                 "别的",
                                 QDateTime::currentDateTimeUtc(),
                                 {StoredMessage{"user", "别的", std::nullopt}}};
  travel.loadSession(elsewhere);
  EXPECT_EQ(travel.currentSessionId(), saved.id);
  travel.reset();
  held->close();
}

TEST_F(TravelServiceTest, UsageAfterAnErrorEventIsStillCounted) {
  fake.on(
      "POST", kEventsPath,
      FakeReply::events(
          {chunk("先看"), QJsonObject{{"type", "error"}, {"content", "额度不足"}}, chunk("迟到的"),
           QJsonObject{{"type", "usage"}, {"input_tokens", 7}, {"output_tokens", 3}}}));
  TravelService& travel = makeService();
  travel.send(QStringLiteral("明天上海到北京"));
  ASSERT_TRUE(waitUntil([&] { return travel.inputTokens() == 7; }));
  EXPECT_EQ(travel.outputTokens(), 3);
  EXPECT_EQ(engineTokens, (QList<std::pair<qint64, qint64>>{{7, 3}}));
  ASSERT_EQ(travel.messages().size(), 1);
  EXPECT_EQ(travel.errorMessage(), QStringLiteral("额度不足"));
}

TEST_F(TravelServiceTest, AReplyThatStopsAfterATableHeaderEndsAsFailedKeepsItsTextAndIsSaved) {
  const QString header = QStringLiteral(
      "### ✈️ 交通方案（去程）\n| 方式 | 班次 | 时间 | 历时 | 参考价格 "
      "|\n|------|------|\n");
  // The first chunk arrives; the rest never does and the connection stays open.
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kEventsPath,
          FakeReply::events({chunk(header), chunk("| 高铁 | G101 |")}).gatedBy(gate));
  stallLimit = std::chrono::milliseconds(400);
  TravelService& travel = makeService();
  travel.send(QStringLiteral("下周一北京到深圳"));
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return travel.messages().at(1).text == header; }));
  ASSERT_TRUE(waitForReplyEnd());

  ASSERT_EQ(travel.messages().size(), 2);
  const TravelMessage reply = travel.messages().at(1);
  EXPECT_EQ(reply.text, header);
  EXPECT_FALSE(reply.isStreaming);
  EXPECT_TRUE(reply.failed);
  EXPECT_EQ(travel.errorMessage(), TravelService::brokenOffText());
  settleStore();
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().at(0).messages.size(), 2);
  EXPECT_EQ(store->sessions().at(0).messages.at(1).text, header);
  gate->close();

  // Trying again sends the turn without the broken reply and replaces it.
  fake.on("POST", kEventsPath, FakeReply::events({chunk("好的")}));
  travel.retry();
  ASSERT_TRUE(waitForReplyEnd());
  EXPECT_EQ(fake.requests().constLast().json().value("messages").toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"content", "下周一北京到深圳"}}}));
  ASSERT_EQ(travel.messages().size(), 2);
  EXPECT_EQ(travel.messages().at(1).text, "好的");
  EXPECT_FALSE(travel.messages().at(1).failed);
  EXPECT_EQ(travel.errorMessage(), std::nullopt);
  settleStore();
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().at(0).messages.at(1).text, "好的");
}

TEST_F(TravelServiceTest, AReplyThatStaysSilentFromTheStartFailsAsATimeOut) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kEventsPath, FakeReply::events({chunk("x")}).gatedBy(gate));
  stallLimit = std::chrono::milliseconds(300);
  TravelService& travel = makeService();
  travel.send(QStringLiteral("明天上海到北京"));
  ASSERT_TRUE(waitForReplyEnd());
  ASSERT_EQ(travel.messages().size(), 1);
  EXPECT_EQ(travel.errorMessage(), QStringLiteral("请求超时"));
  settleStore();
  EXPECT_TRUE(store->sessions().isEmpty());
  gate->close();
}

TEST_F(TravelServiceTest, RepliesOfAnEarlierAccountAreDropped) {
  const struct {
    const char* what;
    std::function<void(ConfigManager&)> change;
  } cases[] = {
      {"tenant switch", [](ConfigManager& c) { c.setTenantCode(QStringLiteral("tenant-2")); }},
      {"another user", [](ConfigManager& c) { c.setUserUnionId(QStringLiteral("union-2")); }},
      {"sign-out", [](ConfigManager& c) { c.clearIdentity(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    auto gate = std::make_shared<StreamGate>();
    fake.on("POST", kEventsPath,
            FakeReply::events(
                {chunk("第一段"), chunk("第二段"),
                 QJsonObject{{"type", "usage"}, {"input_tokens", 9}, {"output_tokens", 9}}})
                .gatedBy(gate));
    engineTokens.clear();
    TravelService& travel = makeService();
    EndedReplies replies(session);
    travel.send(QStringLiteral("下周一北京到深圳"));
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return travel.messages().at(1).text == "第一段"; }));
    c.change(*config);
    gate->open();
    ASSERT_TRUE(replies.waitFor(1));  // the rest of the stream, or its cut-off
    EXPECT_EQ(travel.messages().at(1).text, "第一段");
    EXPECT_EQ(travel.inputTokens(), 0);
    EXPECT_TRUE(engineTokens.isEmpty());
    settleStore();
    EXPECT_TRUE(store->sessions().isEmpty());
  }
}

TEST_F(TravelServiceTest, TheTenantsPromptReplacesTheDefaultAndGetsTodayEverywhere) {
  clock.setMSecs(
      QDateTime(QDate(2026, 12, 31), QTime(16, 5), QTimeZone::utc()).toMSecsSinceEpoch());
  const struct {
    std::optional<QString> prompt;
    QString sent;
  } cases[] = {
      {QStringLiteral("{{today}} 出发，{{today}} 返回"), "2027-01-01 出发，2027-01-01 返回"},
      {QStringLiteral(""), ""},
      {std::nullopt, TravelService::defaultSystemPrompt().replace("{{today}}", "2027-01-01")},
  };
  for (const auto& c : cases) {
    fake.on("POST", kEventsPath, FakeReply::events({chunk("好")}));
    TravelService& travel = makeService();
    travel.systemPromptOverride = c.prompt;
    travel.send(QStringLiteral("去杭州"));
    ASSERT_TRUE(waitForReplyEnd());
    EXPECT_EQ(fake.requests().constLast().json().value("extra_context").toString(), c.sent);
  }
}

}  // namespace
