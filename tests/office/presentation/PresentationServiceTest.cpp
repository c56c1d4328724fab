// The presentation chat and the server deck client against the fake service: a requirement
// turn's request and stream, the stream's failure texts, the readers' notices, generation on the
// deck page and as a server task with its progress, a broken stream's recovery, a refused cancel,
// and that nothing of a previous account is applied or sent after an account change.
#include "office/presentation/DeckPage.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PPTSessionStore.h"
#include "office/presentation/ServerPPTService.h"

#include "state/FeatureConfig.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kEvents = QStringLiteral("/api/native/chat/events");
const QString kTasks = QStringLiteral("/api/ppt/tasks");

QByteArray pptEvent(const QJsonObject& event) {
  return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n";
}

QJsonObject pptTaskJson(const QString& id, const QString& status, const QString& session,
                        bool hasDeck = false) {
  return QJsonObject{{"task_id", id},     {"status", status},     {"session_id", session},
                     {"title", "季度汇报"}, {"has_deck", hasDeck}, {"progress", 30}};
}

// Stands for the deck page: records what the chat asks it to generate and show.
class RecordingDeckPage : public DeckPage {
 public:
  struct Generation {
    QString markdown;
    QString name;
    QString style;
    std::optional<int> targetPages;
    std::optional<QUuid> sessionId;
  };

  void requestGenerate(const QString& markdown, const QString& name,
                       const std::optional<QUuid>& sessionId, const QString& style,
                       const QString&, std::optional<int> targetPages) override {
    generations.append({markdown, name, style, targetPages, sessionId});
  }
  void resumeGeneration() override {}
  void loadDeck(const QString& html, const QUuid& sessionId) override {
    lastDeck = html;
    shownSession = sessionId;
  }
  std::optional<QUuid> pageSessionId() const override { return shownSession; }

  QList<Generation> generations;
  std::optional<QString> lastDeck;
  std::optional<QUuid> shownSession;
};

class PresentationServiceTest : public testing::Test, public ClientRig {
 protected:
  struct Later {
    std::chrono::milliseconds delay;
    std::function<void()> step;
  };

  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    store = std::make_unique<PPTSessionStore>(*config,
                                              temporaryHome() + QStringLiteral("/Velto/ppt_sessions"));
    deck = std::make_unique<RecordingDeckPage>();
    server = std::make_unique<ServerPPTService>(ServerPPTService::Environment{
        .endpoint = *client,
        .session = session,
        .config = *config,
        .features = *features,
        .deckPage = *deck,
        .schedule = [this](std::chrono::milliseconds delay, QObject*, std::function<void()> step) {
          later.append({delay, std::move(step)});
        }});
    makeChat(DeDirodStream::stallLimit);
    ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
  }

  void makeChat(std::chrono::milliseconds stallLimit) {
    chat.reset();
    PPTService::Environment environment{.stream = {.endpoint = *client, .session = session},
                                        .client = *client,
                                        .config = *config,
                                        .features = *features,
                                        .store = *store,
                                        .server = *server,
                                        .deckPage = *deck};
    environment.stream.tokenCounters = [this](qint64 in, qint64 out) {
      inputTokens += in;
      outputTokens += out;
    };
    environment.stream.stallLimit = stallLimit;
    chat = std::make_unique<PPTService>(std::move(environment));
  }

  void serverGeneration(bool on) {
    FeatureConfig cached;
    cached.features.insert(QStringLiteral("office_ppt_server_gen"), on);
    settings->setValue(FeatureConfigService::cacheKey(QStringLiteral("tenant-1")),
                       cached.toCacheData());
  }
  QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method && request.path == path) found.append(request);
    return found;
  }
  bool storedCurrentSession() const {
    for (const PPTSessionSummary& entry : store->sessions())
      if (entry.id == chat->currentSessionId()) return true;
    return false;
  }
  // Sends `text` as a turn and waits for its end.
  void turn(const QString& text) {
    chat->sendMessage(text);
    ASSERT_TRUE(waitUntil([&] { return chat->phase() == PPTPhase::planning; }));
  }
  QString sessionText() const { return PresentationRecords::uuidText(chat->currentSessionId()); }

  QNetworkAccessManager session;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<PPTSessionStore> store;
  std::unique_ptr<RecordingDeckPage> deck;
  std::unique_ptr<ServerPPTService> server;
  std::unique_ptr<PPTService> chat;
  QList<Later> later;
  qint64 inputTokens = 0;
  qint64 outputTokens = 0;
};

TEST_F(PresentationServiceTest, ARequirementTurnPostsItsBodyAndStreamsIntoTheChat) {
  fake.on("POST", kEvents,
          FakeReply::stream({pptEvent({{"type", "chunk"}, {"content", "好的，"}}),
                             pptEvent({{"type", "usage"}, {"input_tokens", 120}, {"output_tokens", 0}}),
                             pptEvent({{"type", "chunk"}, {"content", "受众是谁？"}})}));
  chat->sendMessage(QStringLiteral("  想做季度汇报\n"));
  EXPECT_EQ(chat->phase(), PPTPhase::chatting);
  ASSERT_TRUE(waitUntil([&] { return chat->phase() == PPTPhase::planning; }));

  ASSERT_EQ(chat->messages().size(), 2);
  EXPECT_EQ(chat->messages().at(0).text, "想做季度汇报\n");
  EXPECT_EQ(chat->messages().at(1).text, "好的，受众是谁？");
  EXPECT_FALSE(chat->messages().at(1).isStreaming);
  EXPECT_EQ(inputTokens, 120);
  EXPECT_EQ(outputTokens, 0);
  EXPECT_TRUE(storedCurrentSession());

  const QList<RecordedRequest> sent = requestsTo("POST", kEvents);
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject body = sent.first().json();
  EXPECT_EQ(body.value("messages").toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"content", "想做季度汇报\n"}}}));
  EXPECT_EQ(body.value("max_tokens").toInt(), 2048);
  EXPECT_EQ(body.value("business_module").toString(), "ppt");
  EXPECT_EQ(body.value("no_tools"), QJsonValue(true));
  EXPECT_EQ(body.value("no_save"), QJsonValue(true));
  EXPECT_TRUE(body.value("extra_context").toString().startsWith("你是 PPT 创作助手"));
  expectCommonHeaders(sent.first(), QStringLiteral("tok-1"), QStringLiteral("tenant-1"));
  EXPECT_FALSE(sent.first().header("Content-Type").isEmpty());
  EXPECT_EQ(sent.first().header("X-Client-OS"), "macos");

  // A failed answer is never sent again; the turn's content replaces the merged user entry.
  chat->replaceMessageText(chat->messages().at(1).id, QStringLiteral("❌ 出错"));
  turn(QStringLiteral("面向管理层"));
  EXPECT_EQ(requestsTo("POST", kEvents).last().json().value("messages").toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"content", "面向管理层"}}}));
}

TEST_F(PresentationServiceTest, StreamRulesAndFailureTexts) {
  const QString quota = QStringLiteral(
      "今日 AI Token 配额已用完，PPT 生成需要消耗 Token，请明日再试（PPT 剩余次数不受影响）");
  const struct {
    const char* name;
    FakeReply reply;
    QString bubble;
    std::optional<QString> error;
    bool stored;
  } cases[] = {
      {"pieces, CR LF, no space, no final line feed",
       FakeReply::stream({"data: {\"type\":\"chunk\",\"content\":\"A", "B\"}\r\n",
                          "data:{\"type\":\"chunk\",\"content\":\"X\"}\n",
                          "data: {\"type\":\"status\"}\n",
                          "data: {\"type\":\"chunk\",\"content\":\"C\"}"}),
       QStringLiteral("AB"), std::nullopt, true},
      {"an error event drops later chunks",
       FakeReply::stream({pptEvent({{"type", "chunk"}, {"content", "前"}}),
                          pptEvent({{"type", "error"}, {"content", "出错了"}}),
                          pptEvent({{"type", "chunk"}, {"content", "后"}})}),
       QStringLiteral("❌ 出错了"), QStringLiteral("出错了"), false},
      {"an error event without content", FakeReply::stream({pptEvent({{"type", "error"}})}),
       QStringLiteral("❌ 处理失败"), QStringLiteral("处理失败"), false},
      {"quota refusal", FakeReply::raw(429, "{\"error\":\"QUOTA_EXCEEDED\"}"),
       QStringLiteral("❌ ") + quota, quota, false},
      {"500 without a body", FakeReply::raw(500, ""), QStringLiteral("❌ De-Dirod 返回错误 500："),
       QStringLiteral("De-Dirod 返回错误 500："), false},
      {"an empty stream", FakeReply::stream({pptEvent({{"type", "done"}})}),
       QStringLiteral("❌ 服务无响应，请稍后重试"), std::nullopt, false},
      {"more than 10 MiB without a line end",
       FakeReply::stream({"data: " + QByteArray(DeDirodStream::maxBufferedBytes, 'a')}),
       QStringLiteral("❌ ") + DeDirodStream::overflowText(), DeDirodStream::overflowText(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chat->resetSession();
    fake.on("POST", kEvents, c.reply);
    turn(QStringLiteral("讲讲需求"));
    ASSERT_EQ(chat->messages().size(), 2);
    EXPECT_EQ(chat->messages().last().text, c.bubble);
    EXPECT_FALSE(chat->messages().last().isStreaming);
    EXPECT_EQ(chat->errorMessage(), c.error);
    EXPECT_EQ(storedCurrentSession(), c.stored);
  }

  // A stop ends the turn silently: the streaming bubble goes, no error text, nothing later.
  chat->resetSession();
  fake.on("POST", kEvents, FakeReply::stream({pptEvent({{"type", "chunk"}, {"content", "x"}})}));
  chat->sendMessage(QStringLiteral("讲讲"));
  chat->stopGeneration();
  EXPECT_EQ(chat->phase(), PPTPhase::planning);
  ASSERT_EQ(chat->messages().size(), 1);
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(chat->messages().size(), 1);
  EXPECT_EQ(chat->errorMessage(), std::nullopt);
}

TEST_F(PresentationServiceTest, AReplyThatStopsWithoutItsEndKeepsItsTextAndCanBeAskedForAgain) {
  makeChat(400ms);
  // The first piece arrives; the rest never does and the connection stays open.
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", kEvents,
          FakeReply::stream({pptEvent({{"type", "chunk"}, {"content", "## 第一页\n"}}),
                             pptEvent({{"type", "chunk"}, {"content", "- 要点"}})})
              .gatedBy(gate));
  chat->sendMessage(QStringLiteral("想做季度汇报"));
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return chat->phase() == PPTPhase::planning; }));

  ASSERT_EQ(chat->messages().size(), 2);
  EXPECT_EQ(chat->messages().at(1).text, "## 第一页\n");
  EXPECT_FALSE(chat->messages().at(1).isStreaming);
  EXPECT_EQ(chat->errorMessage(), SSEReplyEnd::brokenOffText());
  EXPECT_TRUE(chat->canRetryReply());
  EXPECT_TRUE(storedCurrentSession());
  gate->close();

  // Asking again sends the same turn without the broken reply and replaces it.
  fake.on("POST", kEvents, FakeReply::stream({pptEvent({{"type", "chunk"}, {"content", "好的"}})}));
  chat->retryReply();
  ASSERT_TRUE(waitUntil([&] { return chat->phase() == PPTPhase::planning; }));
  EXPECT_EQ(requestsTo("POST", kEvents).last().json().value("messages").toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"content", "想做季度汇报"}}}));
  ASSERT_EQ(chat->messages().size(), 2);
  EXPECT_EQ(chat->messages().at(1).text, "好的");
  EXPECT_FALSE(chat->canRetryReply());
  EXPECT_EQ(chat->errorMessage(), std::nullopt);

  // Silence from the start is a time-out like any other.
  chat->resetSession();
  auto silent = std::make_shared<StreamGate>();
  fake.on("POST", kEvents,
          FakeReply::stream({pptEvent({{"type", "chunk"}, {"content", "x"}})}).gatedBy(silent));
  turn(QStringLiteral("讲讲需求"));
  ASSERT_EQ(chat->messages().size(), 2);
  EXPECT_EQ(chat->messages().at(1).text, "❌ 请求超时");
  EXPECT_FALSE(chat->canRetryReply());
  silent->close();
}

TEST_F(PresentationServiceTest, ReadersShowTheirNoticesAndEnrichTheFirstMessage) {
  fake.onAction(QStringLiteral("native_service"), [](const RecordedRequest& request) {
    if (request.json().contains("doc_url"))
      return FakeReply::envelope(QJsonObject{{"content", "原文内容"}, {"title", "年报"}, {"char_count", 4}});
    return FakeReply::failure(500, QStringLiteral("抓取失败"));
  });
  fake.on("POST", kEvents, FakeReply::stream({pptEvent({{"type", "chunk"}, {"content", "明白了"}})}));
  turn(QStringLiteral("按 https://acme.feishu.cn/docx/AbC123 做，参考 https://e.com/x"));
  ASSERT_TRUE(waitUntil([&] { return storedCurrentSession() && chat->messages().size() == 3; }));
  EXPECT_EQ(chat->messages().at(1).text, "✅ 已读取《年报》，共 4 字。正在理解内容...");
  EXPECT_TRUE(chat->messages().at(1).isSystem);
  EXPECT_EQ(chat->sessionTitle(), "《年报》PPT");
  const QString enriched = *chat->enrichedFirstUserMessage();
  EXPECT_TRUE(enriched.endsWith("---\n【文档原文（请基于此内容制作 PPT）】\n原文内容"));
  const QJsonObject body = requestsTo("POST", kEvents).last().json();
  EXPECT_EQ(body.value("messages").toArray().last().toObject().value("content").toString(), enriched);
  EXPECT_TRUE(body.value("extra_context").toString().contains("[本次说明] 用户提供了飞书文档《年报》"));

  chat->resetSession();
  turn(QStringLiteral("看看 https://e.com/page。"));
  ASSERT_EQ(chat->messages().size(), 2);
  EXPECT_EQ(chat->messages().at(1).text,
            "❌ 这个链接暂时读不了，你可以把要点贴进来，或描述 PPT 的主题和需求。");
  EXPECT_EQ(chat->enrichedFirstUserMessage(), std::nullopt);
  EXPECT_EQ(fake.requestsFor("native_service").last().json().value("web_url").toString(),
            "https://e.com/page");
}

// A generate intent sent as the first message makes the deck from that message; with nothing
// to make it from, no generation starts.
TEST_F(PresentationServiceTest, AnIntentSentFirstGeneratesFromItAndAnEmptyChatGeneratesNothing) {
  chat->confirmGeneration();
  EXPECT_TRUE(deck->generations.isEmpty());
  EXPECT_EQ(chat->phase(), PPTPhase::planning);

  chat->setSelectedTheme(PPTRemoteTheme::tolva());
  chat->sendMessage(QStringLiteral("帮我生成一份年度总结，12页"));
  ASSERT_EQ(deck->generations.size(), 1);
  const RecordingDeckPage::Generation& generation = deck->generations.first();
  EXPECT_EQ(generation.markdown, "用户：帮我生成一份年度总结，12页");
  EXPECT_EQ(generation.targetPages, 12);
  EXPECT_EQ(generation.style, "tolva");
  EXPECT_EQ(generation.name, "帮我生成一份年度总结，12页");
  EXPECT_EQ(generation.sessionId, chat->currentSessionId());
  EXPECT_EQ(chat->phase(), PPTPhase::reviewing);
  EXPECT_TRUE(chat->isSwissActive());
  EXPECT_TRUE(requestsTo("POST", kTasks).isEmpty());
}

TEST_F(PresentationServiceTest, AServerTaskIsCreatedAndItsProgressMovesTheStateToTheDeck) {
  serverGeneration(true);
  fake.on("POST", kTasks, FakeReply::json(QJsonObject{{"ok", true}, {"task_id", "t-1"}}));
  fake.on("GET", kTasks, FakeReply::json(QJsonObject{{"ok", true}, {"tasks", QJsonArray{}}}));
  fake.on("GET", kTasks + "/t-1/deck", FakeReply::raw(200, "<html>deck</html>", "text/html"));
  QStringList shownMessages;
  QObject::connect(server.get(), &ServerPPTService::runningMessageChanged,
                   [&] { shownMessages.append(server->runningMessage()); });
  const QString session = sessionText();
  fake.on("GET", kTasks + "/t-1/events",
          FakeReply::stream({pptEvent({{"type", "queue"}, {"position", 2}}),
                             pptEvent({{"type", "state"}, {"task", pptTaskJson("t-1", "processing", session)}}),
                             pptEvent({{"type", "progress"}, {"msg", "写大纲"}, {"pct", 60}}),
                             pptEvent({{"type", "progress"}, {"msg", "排版"}, {"pct", 40}}),
                             pptEvent({{"type", "state"}, {"task", pptTaskJson("t-1", "succeeded", session, true)}})}));

  chat->sendMessage(QStringLiteral("开始生成 季度汇报 8页"));
  ASSERT_TRUE(waitUntil([&] { return deck->lastDeck.has_value(); }));

  const QJsonObject body = requestsTo("POST", kTasks).first().json();
  EXPECT_EQ(body, (QJsonObject{{"source_text", "用户：开始生成 季度汇报 8页"},
                               {"title", "开始生成 季度汇报 8页"},
                               {"style", "swiss"},
                               {"variant", "light"},
                               {"theme", "ikb"},
                               {"target_pages", 8},
                               {"session_id", session}}));
  EXPECT_EQ(session, session.toUpper());
  EXPECT_EQ(requestsTo("POST", kTasks).first().header("X-Client-OS"), "macos");
  EXPECT_TRUE(shownMessages.contains("正在提交…"));
  EXPECT_TRUE(shownMessages.contains("排队中，前面还有 2 个"));
  EXPECT_TRUE(shownMessages.contains("写大纲"));
  EXPECT_EQ(*deck->lastDeck, "<html>deck</html>");
  EXPECT_EQ(deck->shownSession, chat->currentSessionId());
  EXPECT_EQ(requestsTo("GET", kTasks + "/t-1/deck").first().query.queryItemValue("manifest"), "1");
  EXPECT_EQ(server->progressPct(), 100);
  EXPECT_FALSE(server->running());
  EXPECT_FALSE(server->submitting());
  EXPECT_TRUE(server->isSettled("t-1"));
  EXPECT_EQ(chat->phase(), PPTPhase::reviewing);
  EXPECT_TRUE(deck->generations.isEmpty());  // not the deck page's road
}

// A broken stream of a running task is reopened, later each time it fails again at once, and
// never after the task settled; a refused cancel watches again.
TEST_F(PresentationServiceTest, BrokenStreamsReconnectWithGrowingDelaysAndARefusedCancelWatchesAgain) {
  const QString session = sessionText();
  fake.on("GET", kTasks + "/t-2/events", FakeReply::stream({}));
  fake.on("GET", kTasks + "/t-2", FakeReply::json(QJsonObject{{"task", pptTaskJson("t-2", "processing", session)}}));
  LogCapture log(QStringLiteral("ServerPPT"));
  server->watchTask(QStringLiteral("t-2"), chat->currentSessionId());
  ASSERT_TRUE(waitUntil([&] { return later.size() == 1; }));
  EXPECT_EQ(later.at(0).delay, 2s);
  EXPECT_TRUE(log.messages().contains("进度流中断（stream closed），任务仍在跑，2 秒后重连 t-2"));
  later.at(0).step();
  ASSERT_TRUE(waitUntil([&] { return later.size() == 2; }));
  EXPECT_EQ(requestsTo("GET", kTasks + "/t-2/events").size(), 2);
  EXPECT_EQ(later.at(1).delay, 4s);

  fake.on("POST", kTasks + "/t-2/cancel", FakeReply::json(QJsonObject{{"outcome", "canceled"}}));
  fake.on("GET", kTasks, FakeReply::json(QJsonObject{{"ok", true}, {"tasks", QJsonArray{}}}));
  bool accepted = false;
  server->cancelTask(QStringLiteral("t-2"), chat->currentSessionId(), [&](bool ok) { accepted = ok; });
  ASSERT_TRUE(waitUntil([&] { return accepted; }));
  later.at(1).step();
  EXPECT_FALSE(server->isWatching(QStringLiteral("t-2")));

  fake.on("GET", kTasks + "/t-3/events",
          FakeReply::stream({pptEvent({{"type", "queue"}, {"position", 1}})}).pacedBy(30s));
  fake.on("POST", kTasks + "/t-3/cancel", FakeReply::raw(500, "busy"));
  server->watchTask(QStringLiteral("t-3"), chat->currentSessionId());
  std::optional<bool> refused;
  server->cancelTask(QStringLiteral("t-3"), chat->currentSessionId(), [&](bool ok) { refused = ok; });
  EXPECT_FALSE(server->isWatching(QStringLiteral("t-3")));
  ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
  EXPECT_FALSE(*refused);
  EXPECT_EQ(server->lastError(), "停止失败，任务仍在生成");
  EXPECT_TRUE(server->isWatching(QStringLiteral("t-3")));
  EXPECT_FALSE(server->isSettled(QStringLiteral("t-3")));
}

// After an account change no reply, event or reconnect of the previous account is applied, and
// no request of an old task goes out with the new account's credentials.
TEST_F(PresentationServiceTest, NothingOfThePreviousAccountIsAppliedOrSentAfterAReset) {
  const QString session = sessionText();
  fake.on("GET", kTasks + "/t-4/events", FakeReply::stream({}));
  fake.on("GET", kTasks + "/t-4", FakeReply::json(QJsonObject{{"task", pptTaskJson("t-4", "queued", session)}}));
  server->watchTask(QStringLiteral("t-4"), chat->currentSessionId());
  ASSERT_TRUE(waitUntil([&] { return later.size() == 1; }));

  serverGeneration(true);
  fake.on("POST", kTasks,
          FakeReply::json(QJsonObject{{"ok", true}, {"task_id", "t-5"}}).withDelay(300ms));
  chat->sendMessage(QStringLiteral("直接生成 周报"));
  ASSERT_TRUE(fake.waitForRequests(3));
  client->setCachedToken(QStringLiteral("tok-2"));
  config->setTenantCode(QStringLiteral("tenant-2"));
  server->resetForAccountChange();
  later.at(0).step();
  EXPECT_FALSE(server->isWatching(QStringLiteral("t-4")));

  waitUntil([] { return false; }, 1s);
  EXPECT_FALSE(server->submitting());
  EXPECT_EQ(server->runningMessage(), "");
  EXPECT_FALSE(server->isWatching(QStringLiteral("t-5")));
  EXPECT_TRUE(requestsTo("GET", kTasks + "/t-5/events").isEmpty());
  EXPECT_EQ(requestsTo("GET", kTasks + "/t-4/events").size(), 1);
}

}  // namespace
