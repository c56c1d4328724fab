// The shown session's history through the conversation service: pages from the fake service
// merged into the engine, the disk fallback, the landed reload, attachments and ratings.
#include "HistoryTestImage.h"
#include "SessionsTestBed.h"

#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/SessionCacheStore.h"
#include "core/Background.h"
#include "core/Sha256.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/ClosedPort.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

namespace {

QString historyPath(const QString& sessionId) {
  return QStringLiteral("/api/native/sessions/%1/messages").arg(sessionId);
}

// Messages 1..count of a session, alternately asked and answered: "m<n>" by the user when n is
// odd, else by the assistant.
QJsonObject historyRow(int n) {
  return {{"msg_id", QStringLiteral("m%1").arg(n)},
          {"role", n % 2 == 1 ? "user" : "assistant"},
          {"content", QStringLiteral("text %1").arg(n)}};
}

// A page as the service sends it: newest first, with the session's total when one is given.
FakeReply historyPage(int first, int last, std::optional<int> total) {
  QJsonArray rows;
  for (int n = last; n >= first; --n) rows.append(historyRow(n));
  FakeReply reply = FakeReply::json(rows);
  return total ? reply.withHeader("X-Total-Count", QByteArray::number(*total)) : reply;
}

QStringList historyIds(const QList<ChatMessage>& messages) {
  QStringList ids;
  for (const ChatMessage& message : messages) ids.append(message.id);
  return ids;
}

QStringList historyIdRange(int first, int last) {
  QStringList ids;
  for (int n = first; n <= last; ++n) ids.append(QStringLiteral("m%1").arg(n));
  return ids;
}

// Rounds `first`..`last` of a long conversation whose replies repeat the few texts a service
// gives to one kind of question: as this machine showed them (its own ids, the id the reply's
// "done" named), or as the service's rows, newest first.
const QStringList kRepeatedReplies{"综合报告完", "卡片已生成", "| 表格 |",
                                   "毛利 32%",   "已列出文件", "（报告完）"};

QList<ChatMessage> longRounds(int first, int last) {
  QList<ChatMessage> messages;
  for (int n = first; n <= last; ++n) {
    messages << ChatMessage::make(QStringLiteral("q-%1").arg(n), ChatMessage::Role::user,
                                  QStringLiteral("问 第%1轮").arg(n), false);
    ChatMessage reply =
        ChatMessage::make(QStringLiteral("local-a-%1").arg(n), ChatMessage::Role::assistant,
                          kRepeatedReplies.at(n % kRepeatedReplies.size()), false);
    reply.serverMsgId = QStringLiteral("sa-%1").arg(n);
    messages << reply;
  }
  return messages;
}

QJsonArray longRoundRows(int first, int last) {
  QJsonArray rows;
  for (int n = last; n >= first; --n) {
    rows.append(QJsonObject{{"msg_id", QStringLiteral("sa-%1").arg(n)},
                            {"role", "assistant"},
                            {"content", kRepeatedReplies.at(n % kRepeatedReplies.size())}});
    rows.append(QJsonObject{{"msg_id", QStringLiteral("su-%1").arg(n)},
                            {"role", "user"},
                            {"content", QStringLiteral("问 第%1轮").arg(n)}});
  }
  return rows;
}

class ConversationHistoryTest : public SessionsTestBed {
 protected:
  QList<RecordedRequest> historyRequests(const QString& sessionId) const {
    return requestsTo("GET", historyPath(sessionId));
  }
  bool waitUntilLoaded() {
    return waitUntil([this] { return !engine->isLoadingMessages() && !engine->isLoadingMore(); });
  }
  // Shows `sessionId` with `messages`, as the engine holds it after earlier pages.
  void showSession(const QString& sessionId, const QList<ChatMessage>& messages = {}) {
    EngineDriver::shown(*engine).setCurrentSessionId(sessionId);
    EngineDriver::shown(*engine).setMessages(messages);
  }
};

TEST_F(ConversationHistoryTest, SwitchingShowsTheMemoryCopyFirstAndMergesPageOneOntoIt) {
  fake.on("GET", historyPath("session-a"),
          QList<FakeReply>{historyPage(1, 2, 2), historyPage(1, 2, 2), historyPage(1, 5, 5)});
  fake.on("GET", historyPath("session-b"), historyPage(1, 1, 1));
  const Conversation a = record(QStringLiteral("session-a"), "2024-01-01T00:00:00Z");
  const Conversation b = record(QStringLiteral("session-b"), "2024-01-02T00:00:00Z");

  service->switchConversation(a);
  ASSERT_TRUE(waitUntil([this] { return !engine->isLoadingMessages(); }));
  EXPECT_EQ(historyIds(engine->messages()), historyIdRange(1, 2));
  EXPECT_FALSE(engine->hasMoreMessages());

  // A round of A finished live; then the user looks at B and comes back.
  QList<ChatMessage> grown = engine->messages();
  grown << ChatMessage::make("local-q", ChatMessage::Role::user, "text 3", false)
        << ChatMessage::make("local-a", ChatMessage::Role::assistant, "text 4", false);
  EngineDriver::shown(*engine).setMessages(grown);
  service->switchConversation(b);
  ASSERT_TRUE(waitUntil([this] { return !engine->isLoadingMessages(); }));
  EXPECT_EQ(historyIds(engine->messages()), QStringList("m1"));

  QStringList events;
  QObject::connect(engine.get(), &WebSocketChatService::messagesChanged, [&] {
    events.append(QStringLiteral("messages:%1").arg(engine->messages().size()));
  });
  QObject::connect(engine.get(), &WebSocketChatService::isLoadingMessagesChanged, [&] {
    events.append(engine->isLoadingMessages() ? QStringLiteral("loading")
                                              : QStringLiteral("loaded"));
  });
  const LogCapture trace(QStringLiteral("MsgTrace"));
  service->switchConversation(a);
  ASSERT_TRUE(waitUntil([this] { return !engine->isLoadingMessages(); }));
  // The memory copy shows before page 1 is asked for; the shorter page does not shorten it.
  EXPECT_EQ(events, (QStringList{"messages:0", "messages:4", "loading", "loaded"}));
  EXPECT_EQ(historyIds(engine->messages()), (QStringList{"m1", "m2", "local-q", "local-a"}));
  EXPECT_TRUE(trace.messages().contains(
      "fetch→skip-cache-bigger sid=session- parsed=2 curCount=4 total=2 hasMore=false"));

  // Once the service holds the round too, its page takes the list's place.
  service->reloadCurrentMessages();
  ASSERT_TRUE(waitUntil([this] { return engine->messages().size() == 5; }));
  EXPECT_EQ(historyIds(engine->messages()), historyIdRange(1, 5));
  EXPECT_FALSE(engine->isLoadingMessages());
  EXPECT_EQ(service->currentMessagePage, 1);
  EXPECT_EQ(historyRequests("session-a").size(), 3);
}

// After 300 rounds the user leaves the conversation and comes back, in the same run or after a
// relaunch: the service's newest page is laid over what the caches kept, and the conversation's
// file, written when the user leaves again, holds every question with its reply after it.
TEST_F(ConversationHistoryTest, AConversationLeftAfter300RoundsKeepsEveryReplyInItsFile) {
  const struct {
    const char* name;
    bool relaunch;
  } cases[] = {{"back in the same run", false}, {"back after a relaunch", true}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sid = QStringLiteral("sess-long-%1").arg(++round);
    const Conversation conversation = record(sid, "2024-01-01T00:00:00Z");
    const Conversation elsewhere = record(QStringLiteral("sess-other"), "2024-01-02T00:00:00Z");
    fake.on("GET", historyPath(elsewhere.id), FakeReply::json(QJsonArray{}));
    const auto gate = newGate();
    fake.on("GET", historyPath(sid),
            FakeReply::stream({QJsonDocument(longRoundRows(286, 300)).toJson()}, "application/json")
                .withHeader("X-Total-Count", "600")
                .gatedBy(gate));
    showSession(sid, longRounds(1, 300));
    service->switchConversation(elsewhere);
    ASSERT_TRUE(waitUntilLoaded());
    if (c.relaunch) {
      ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
      service.reset();
      engine = makeEngine();
      service = makeService(*client);
      showSession(elsewhere.id);
    }

    service->switchConversation(conversation);
    // The caches' copy is on screen before the service's page lands on it.
    ASSERT_TRUE(waitUntil([&] { return !engine->messages().isEmpty(); }));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("GET", historyPath(sid)).isEmpty(); }));
    ASSERT_TRUE(waitUntilLoaded());
    service->switchConversation(elsewhere);
    ASSERT_TRUE(waitUntilLoaded());
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));

    const std::optional<QList<ChatMessage>> file =
        SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(sid), {});
    ASSERT_TRUE(file && !file->isEmpty());
    qsizetype questions = 0;
    for (qsizetype i = 0; i < file->size(); ++i) {
      const ChatMessage& question = file->at(i);
      if (question.role != ChatMessage::Role::user) continue;
      ++questions;
      ASSERT_LT(i + 1, file->size()) << question.id.toStdString();
      const ChatMessage& reply = file->at(i + 1);
      EXPECT_TRUE(reply.role == ChatMessage::Role::assistant)
          << "no reply after " << question.id.toStdString();
      EXPECT_EQ(reply.serverMsgId.value_or(QString()).section(u'-', -1).toStdString(),
                question.id.section(u'-', -1).toStdString());
    }
    EXPECT_EQ(questions, 40) << "the file keeps the newest 80 messages";
  }
}

// A round whose stream is cut on every attempt, the app relaunched, then the service's first
// page: whatever the service kept of the round, the question shows once and the reply keeps
// what it streamed and its end, until the service's row holds the whole answer; the file
// written when the user leaves keeps the same.
TEST_F(ConversationHistoryTest, ARoundCutOnEveryAttemptKeepsItsEndAfterARelaunch) {
  const QString asked = QStringLiteral("给我一个表格和代码");
  const QString whole = QStringLiteral("| 表格 | 半截 | 整表 |");
  const QString failure = QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。");
  const QString question = QStringLiteral("问 ") + asked;
  const QString cutFailed = QStringLiteral("答 | 表格 | 半截 ·未完成");
  const auto event = [](const QJsonObject& object) {
    return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
  };
  // The service's rows, newest first: the question of each attempt, each with `answer`.
  const auto rows = [&](int attempts, const std::optional<QString>& answer) {
    QJsonArray made;
    for (int n = attempts; n >= 1; --n) {
      if (answer)
        made.append(QJsonObject{{"msg_id", QStringLiteral("srv-a%1").arg(n)},
                                {"role", "assistant"},
                                {"content", *answer}});
      made.append(QJsonObject{
          {"msg_id", QStringLiteral("srv-q%1").arg(n)}, {"role", "user"}, {"content", asked}});
    }
    return made;
  };
  const auto shapeOf = [](const QList<ChatMessage>& messages) {
    QStringList shape;
    for (const ChatMessage& message : messages)
      shape << (message.role == ChatMessage::Role::user ? "问 " : "答 ") + message.text +
                   (message.failure ? " ·未完成" : "");
    return shape;
  };
  const struct {
    const char* name;
    QJsonArray rows;
    QStringList after;
  } cases[] = {
      {"the service kept nothing", {}, {question, cutFailed}},
      {"the service kept the question", rows(1, std::nullopt), {question, cutFailed}},
      {"the service kept the question of each attempt",
       rows(3, std::nullopt),
       {question, cutFailed}},
      {"the service kept each attempt with its cut text",
       rows(3, QStringLiteral("| 表格 | 半截")),
       {question, cutFailed}},
      {"the service kept the whole answer", rows(1, whole), {question, "答 " + whole}},
  };
  fake.on("POST", memoryRoute, answeredMemory());
  // The service cannot say how the round went.
  fake.on("GET", QStringLiteral("/api/native/chat/round-status"), FakeReply::json(QJsonObject{}));
  const Conversation elsewhere = record(QStringLiteral("sess-other"), "2024-01-02T00:00:00Z");
  fake.on("GET", historyPath(elsewhere.id), FakeReply::json(QJsonArray{}));
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sid = QStringLiteral("sess-cut-%1").arg(++round);
    const QString msgId = QStringLiteral("local-cut-%1").arg(round);
    QList<FakeReply> attempts;
    for (int i = 0; i < 3; ++i)
      attempts.append(FakeReply::stream({event({{"type", "chunk"}, {"content", "| 表格 |"}}),
                                         event({{"type", "chunk"}, {"content", " 半截"}}),
                                         ": more to come\n\n"})
                          .disconnectingAfter(2));
    fake.on("POST", eventsRoute, attempts);
    signIn();
    showSession(sid);
    const LogCapture log(QStringLiteral("SSEStream"));
    const auto retried = [&](int attempt) {
      return waitUntil([&] {
        return !log.messages().filter(QStringLiteral("🔁 retry attempt=%1").arg(attempt)).isEmpty();
      });
    };
    messageIds.queue(msgId);
    engine->sendToServerAgent(asked, {}, false);
    ASSERT_TRUE(retried(1));
    steps.advance(std::chrono::seconds(2));
    ASSERT_TRUE(retried(2));
    steps.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] {
      return !engine->messages().isEmpty() && engine->messages().constLast().failure &&
             !engine->messages().constLast().isStreaming;
    }));
    ASSERT_EQ(engine->messages().constLast().failure, failure);
    ASSERT_EQ(shapeOf(engine->messages()), (QStringList{question, cutFailed}));

    // The app quits and starts again; the conversation opens from its file, then the page.
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    service.reset();
    engine = makeEngine();
    service = makeService(*client);
    showSession(elsewhere.id);
    const auto gate = newGate();
    fake.on("GET", historyPath(sid),
            FakeReply::stream({QJsonDocument(c.rows).toJson()}, "application/json").gatedBy(gate));
    service->switchConversation(record(sid, "2024-01-01T00:00:00Z"));
    ASSERT_TRUE(waitUntil([&] { return !engine->messages().isEmpty(); }));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("GET", historyPath(sid)).isEmpty(); }));
    ASSERT_TRUE(waitUntilLoaded());
    EXPECT_EQ(shapeOf(engine->messages()), c.after);

    service->switchConversation(elsewhere);
    ASSERT_TRUE(waitUntilLoaded());
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    const std::optional<QList<ChatMessage>> file =
        SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(sid), {});
    ASSERT_TRUE(file);
    EXPECT_EQ(shapeOf(*file), c.after);
  }
}

// A new conversation whose first round failed before the service kept anything of it: after a
// relaunch the sidebar's list still holds it, with the question as its last message, and it
// opens with the question and the reply marked 未完成, until the service's own row gives it a
// title of its own.
TEST_F(ConversationHistoryTest, ANewConversationTheServiceKeptNothingOfStaysListedAfterARelaunch) {
  const QString asked = QStringLiteral("给我一个表格和代码");
  const QString serviceTitle = QStringLiteral("表格与代码");
  const auto event = [](const QJsonObject& object) {
    return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
  };
  const auto shapeOf = [](const QList<ChatMessage>& messages) {
    QStringList shape;
    for (const ChatMessage& message : messages)
      shape << (message.role == ChatMessage::Role::user ? "问 " : "答 ") + message.text +
                   (message.failure ? " ·未完成" : "");
    return shape;
  };
  const QJsonObject untitled{{"title", "新对话"}, {"last_message", ""}};
  const struct {
    const char* name;
    std::optional<QJsonObject> listed;  // the service's row after the relaunch; none: no row
    QString title;
  } cases[] = {
      {"the service lists it untitled", untitled, asked},
      {"the service lists nothing of it", std::nullopt, asked},
      {"the service lists it with its own title",
       QJsonObject{{"title", serviceTitle}, {"last_message", asked}}, serviceTitle},
  };
  fake.on("POST", memoryRoute, answeredMemory());
  fake.on("GET", QStringLiteral("/api/native/chat/round-status"), FakeReply::json(QJsonObject{}));
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sid = QStringLiteral("new-kept-nothing-%1").arg(++round);
    const QString date = QStringLiteral("2024-01-0%1T00:00:00Z").arg(round);
    fake.on("POST", QStringLiteral("/api/native/sessions"),
            FakeReply::json(row(sid, date, untitled)));
    fake.on("GET", QStringLiteral("/api/native/sessions"), page({row(sid, date, untitled)}));
    fake.on("GET", historyPath(sid), FakeReply::json(QJsonArray{}));
    QList<FakeReply> attempts;
    for (int i = 0; i < 3; ++i)
      attempts.append(
          FakeReply::stream({event({{"type", "chunk"}, {"content", "| 表格 |"}}), ": more\n\n"})
              .disconnectingAfter(1));
    fake.on("POST", eventsRoute, attempts);
    signIn();
    EngineDriver::shown(*engine).setCurrentSessionId(std::nullopt);
    const auto created = awaitCompletion<std::optional<Conversation>>(
        [&](auto done) { service->createConversation(std::nullopt, std::nullopt, done); });
    ASSERT_TRUE(created && *created);
    ASSERT_EQ(engine->currentSessionId(), sid);

    const LogCapture log(QStringLiteral("SSEStream"));
    const auto retried = [&](int attempt) {
      return waitUntil([&] {
        return !log.messages().filter(QStringLiteral("🔁 retry attempt=%1").arg(attempt)).isEmpty();
      });
    };
    messageIds.queue(QStringLiteral("local-new-%1").arg(round));
    engine->sendToSessionAgent(asked, {});
    ASSERT_TRUE(retried(1));
    steps.advance(std::chrono::seconds(2));
    ASSERT_TRUE(retried(2));
    steps.advance(std::chrono::seconds(5));
    ASSERT_TRUE(waitUntil([&] {
      return engine->messages().size() == 2 && engine->messages().constLast().failure &&
             !engine->messages().constLast().isStreaming;
    }));
    const QStringList failed = shapeOf(engine->messages());
    ASSERT_EQ(find(sid)->lastMessage, asked);

    // The app quits and starts again with the same home.
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    service->listCache().waitForWrites();
    service.reset();
    engine = makeEngine();
    service = makeService(*client);
    const qsizetype asks = listRequests().size();
    fake.on("GET", QStringLiteral("/api/native/sessions"),
            page(c.listed ? QList<QJsonObject>{row(sid, date, *c.listed)} : QList<QJsonObject>{}));
    // The list the cache brought back shows at once; then the service's page is merged in.
    service->loadConversations();
    int merged = 0;
    // Heard only while `merged` lives: the service outlives this row.
    QObject listening;
    QObject::connect(service.get(), &ConversationService::conversationsChanged, &listening,
                     [&merged] { ++merged; });
    ASSERT_TRUE(waitForListRequests(asks + 1));
    ASSERT_TRUE(waitUntil([&] { return merged > 0; }));
    const Conversation* listed = find(sid);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->lastMessage, asked) << "the sidebar lists a session with a last message";
    EXPECT_EQ(listed->title, c.title);

    // It opens from its file, then the service's empty page lands on it.
    const qsizetype pages = requestsTo("GET", historyPath(sid)).size();
    const auto gate = newGate();
    fake.on("GET", historyPath(sid),
            FakeReply::stream({QJsonDocument(QJsonArray{}).toJson()}, "application/json")
                .gatedBy(gate));
    service->switchConversation(*listed);
    ASSERT_TRUE(waitUntil([&] { return !engine->messages().isEmpty(); }));
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", historyPath(sid)).size() > pages; }));
    ASSERT_TRUE(waitUntilLoaded());
    EXPECT_EQ(shapeOf(engine->messages()), failed);
    EXPECT_EQ(failed.size(), 2);
  }
}

TEST_F(ConversationHistoryTest, OlderPagesAndTheTailRefreshOnlyEverAddToTheShownList) {
  fake.on("GET", historyPath("s"), historyPage(16, 45, 45));
  fake.on("GET", historyPath("s") + "?page=2", historyPage(1, 15, 45));
  showSession("s");
  service->reloadCurrentMessages();
  ASSERT_TRUE(waitUntilLoaded());
  EXPECT_EQ(historyIds(engine->messages()), historyIdRange(16, 45));
  EXPECT_TRUE(engine->hasMoreMessages());

  service->loadMoreMessages();
  EXPECT_TRUE(engine->isLoadingMore());
  ASSERT_TRUE(waitUntilLoaded());
  EXPECT_EQ(historyIds(engine->messages()), historyIdRange(1, 45));
  EXPECT_EQ(service->currentMessagePage, 2);
  EXPECT_FALSE(engine->hasMoreMessages()) << "page 2 held fewer than 30 rows";
  service->loadMoreMessages();
  EXPECT_FALSE(engine->isLoadingMore()) << "the oldest page is shown";

  // A push says the session changed: the newest page brings message 46 and is appended.
  fake.on("GET", historyPath("s"), historyPage(17, 46, 46));
  service->refreshTail("s");
  ASSERT_TRUE(waitUntil([this] { return engine->messages().size() == 46; }));
  EXPECT_EQ(historyIds(engine->messages()), historyIdRange(1, 46));
  EXPECT_FALSE(engine->hasMoreMessages()) << "the tail leaves the paging as it was";

  // A second push within the throttle window asks for nothing; a later one finds nothing new.
  const LogCapture trace(QStringLiteral("MsgTrace"));
  service->refreshTail("s");
  clock.advanceMSecs(2000);
  service->refreshTail("s");
  ASSERT_TRUE(waitUntil([&] { return !trace.messages().filter("tail→nothing-new").isEmpty(); }));
  EXPECT_EQ(engine->messages().size(), 46);
  EXPECT_EQ(trace.messages().filter("tail→throttled").size(), 1);
  const QStringList pages = [&] {
    QStringList asked;
    for (const RecordedRequest& request : historyRequests("s"))
      asked.append(request.query.queryItemValue("page"));
    return asked;
  }();
  EXPECT_EQ(pages, (QStringList{"1", "2", "1", "1"}));
}

// Whether the list offers older messages after the first page, and asks for page 2 when the
// user reaches the top.
TEST_F(ConversationHistoryTest, AFirstPageTellsWhetherOlderPagesFollow) {
  const struct {
    const char* name;
    int first;
    std::optional<int> total;
    bool hasMore;
  } cases[] = {
      {"a total above the page", 16, 45, true},
      {"a total the page holds", 16, 30, false},
      {"no total, a full page", 16, std::nullopt, true},
      {"no total, a short page", 34, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("GET", historyPath("s"), historyPage(c.first, 45, c.total));
    fake.on("GET", historyPath("s") + "?page=2", historyPage(1, 15, std::nullopt));
    showSession("s");
    service->reloadCurrentMessages();
    ASSERT_TRUE(waitUntilLoaded());
    EXPECT_EQ(historyIds(engine->messages()), historyIdRange(c.first, 45));
    EXPECT_EQ(engine->hasMoreMessages(), c.hasMore);

    const qsizetype asked = historyRequests("s").size();
    service->loadMoreMessages();
    ASSERT_TRUE(waitUntilLoaded());
    EXPECT_EQ(historyRequests("s").size(), asked + (c.hasMore ? 1 : 0));
    EXPECT_EQ(engine->messages().size(), c.hasMore ? 45 : 46 - c.first);
  }
}

TEST_F(ConversationHistoryTest, AFailedFirstPageOfAnEmptyChatShowsTheMessageFile) {
  QList<ChatMessage> stored;
  for (int n = 1; n <= 12; ++n)
    stored.append(ChatMessage::make(QStringLiteral("d%1").arg(n),
                                    n % 2 ? ChatMessage::Role::user : ChatMessage::Role::assistant,
                                    QStringLiteral("stored %1").arg(n), false));
  EngineDriver::storeSessionMessages(*engine, stored, "s");
  ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
  fake.on("GET", historyPath("s"), FakeReply::json(QJsonObject{{"error", "boom"}}, 500));
  const QList<ChatMessage> shownBefore{
      ChatMessage::make("kept", ChatMessage::Role::user, "still here", false)};

  const struct {
    const char* name;
    QList<ChatMessage> shown;
    bool olderPage;
    QStringList after;
  } cases[] = {
      {"an empty chat", {}, false, historyIds(stored)},
      {"a chat that shows messages", shownBefore, false, {"kept"}},
      {"an older page", shownBefore, true, {"kept"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showSession("s", c.shown);
    const LogCapture trace(QStringLiteral("MsgTrace"));
    if (c.olderPage) {
      EngineDriver::shown(*engine).setHasMoreMessages(true);
      service->loadMoreMessages();
    } else {
      service->reloadCurrentMessages();
    }
    ASSERT_TRUE(waitUntil([&] { return !trace.messages().filter("fetch→failed").isEmpty(); }));
    EXPECT_FALSE(engine->isLoadingMessages());
    EXPECT_FALSE(engine->isLoadingMore());
    // The file is read off the main thread; what it gives lands a little later.
    ASSERT_TRUE(backgroundThreadPool(BackgroundPool::ui).waitForDone(5000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(historyIds(engine->messages()), c.after);
    const QStringList fallback = trace.messages().filter("fetch→disk-fallback");
    if (c.shown.isEmpty()) {
      EXPECT_EQ(fallback, QStringList("fetch→disk-fallback sid=s cached=12"));
      EXPECT_FALSE(engine->hasMoreMessages());
    } else {
      EXPECT_TRUE(fallback.isEmpty());
    }
  }
}

// The message file is read off the main thread: while it is read the chat stays as it is, and a
// message written meanwhile is not replaced by the older copy when the read lands.
TEST_F(ConversationHistoryTest, TheMessageFileIsReadOffTheMainThread) {
  EngineDriver::storeSessionMessages(
      *engine, {ChatMessage::make("d1", ChatMessage::Role::user, "stored", false)}, "s");
  ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
  // A refused connection fails without a page to parse, so the held pool is not needed for it.
  // (A stream the service cut off after its first chunk can still come as a whole reply.)
  const ClosedPort closed;
  MovableEndpoint endpoint(*client);
  endpoint.base = QStringLiteral("http://127.0.0.1:%1").arg(closed.port());
  service = makeService(endpoint);
  showSession("s", {});
  const LogCapture trace(QStringLiteral("MsgTrace"));
  // Every thread of the pool busy, so the read waits until the test lets it go.
  QThreadPool& pool = backgroundThreadPool(BackgroundPool::ui);
  QSemaphore running;
  QSemaphore gate;
  const int threads = pool.maxThreadCount();
  // A failed check still lets the held threads go before the semaphores they wait on.
  const auto releaseGate = qScopeGuard([&] {
    gate.release(threads);
    pool.waitForDone();
  });
  for (int i = 0; i < threads; ++i)
    pool.start([&] {
      running.release();
      gate.acquire();
    });
  ASSERT_TRUE(running.tryAcquire(threads, 5000));

  service->reloadCurrentMessages();
  ASSERT_TRUE(waitUntil([&] { return !trace.messages().filter("fetch→failed").isEmpty(); }));
  EXPECT_TRUE(engine->messages().isEmpty());
  EngineDriver::shown(*engine).setMessages(
      {ChatMessage::make("new", ChatMessage::Role::user, "typed now", false)});

  gate.release(threads);
  ASSERT_TRUE(pool.waitForDone(5000));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(historyIds(engine->messages()), QStringList{"new"});
  EXPECT_TRUE(trace.messages().filter("fetch→disk-fallback").isEmpty());
}

TEST_F(ConversationHistoryTest, ALandedReloadSendsAtMostFiveRequests) {
  fake.on("GET", historyPath("s"), FakeReply::raw(502, "bad gateway"));
  showSession("s", {ChatMessage::make("q", ChatMessage::Role::user, "问", false)});
  const LogCapture trace(QStringLiteral("MsgTrace"));
  const auto landedLines = [&] { return trace.messages().filter("fetch→landed-reload").size(); };

  service->reloadLandedRound("s", 1);
  for (int sent = 1; sent <= 5; ++sent) {
    ASSERT_TRUE(waitUntil([&] { return landedLines() == sent; })) << sent;
    steps.advance(std::chrono::seconds(3));
  }
  steps.advance(std::chrono::seconds(10));
  drainMainQueue();
  EXPECT_EQ(historyRequests("s").size(), 5);
  EXPECT_EQ(trace.messages().filter("fetch→landed-reload").last(),
            "fetch→landed-reload-gave-up sid=s attempts=5 reason=http(502)");

  // A reload for a session that is no longer shown asks for nothing.
  showSession("other");
  service->reloadLandedRound("s", 1);
  drainMainQueue();
  EXPECT_EQ(historyRequests("s").size(), 5);
}

TEST_F(ConversationHistoryTest, AStoredAttachmentJoinsItsShownMessageAfterARetry) {
  const QString stored = fake.baseURL() + "/oss/a.png";
  const QJsonObject attachment{
      {"media_type", "image/png"}, {"file_name", "a.png"}, {"oss_url", stored}};
  const QJsonArray rows{
      QJsonObject{{"msg_id", "att-1"},
                  {"role", "image"},
                  {"content", QString::fromUtf8(QJsonDocument(attachment).toJson())}},
      historyRow(1)};
  fake.on("GET", historyPath("s"), FakeReply::json(rows));
  fake.on("GET", "/oss/a.png",
          QList<FakeReply>{FakeReply::raw(500, "busy"),
                           FakeReply::raw(200, historyTestPng(), "image/png")});
  const LogCapture log(QStringLiteral("AttachDL"));
  showSession("s");
  service->reloadCurrentMessages();

  ASSERT_TRUE(waitUntil([&] { return !log.messages().filter("retry#1").isEmpty(); }));
  EXPECT_EQ(historyIds(engine->messages()), QStringList("m1"));
  steps.advance(std::chrono::milliseconds(600));
  ASSERT_TRUE(waitUntil([this] { return !engine->messages().first().images.isEmpty(); }));
  const MessageAttachment& image = engine->messages().first().images.first();
  EXPECT_EQ(image.image.data, historyTestPng());
  EXPECT_EQ(image.image.ossUrl, stored);
  EXPECT_EQ(requestsTo("GET", "/oss/a.png").size(), 2);
}

TEST_F(ConversationHistoryTest, ARatingShowsAtOnceAndARefusedOneIsTakenBack) {
  fake.on("POST", "/api/native/messages/srv-a1/rating",
          QList<FakeReply>{FakeReply::raw(204, {}), FakeReply::raw(500, "err")});
  ChatMessage answer = ChatMessage::make("a1", ChatMessage::Role::assistant, "答", false);
  answer.serverMsgId = QStringLiteral("srv-a1");
  showSession("s", {answer});

  service->rateMessage("a1", "s", 1);
  EXPECT_EQ(engine->messages().first().rating, 1);
  ASSERT_TRUE(fake.waitForRequests(1));
  EXPECT_EQ(fake.requests().first().json(), (QJsonObject{{"session_id", "s"}, {"rating", 1}}));
  drainMainQueue();
  EXPECT_EQ(engine->messages().first().rating, 1) << "accepted";

  service->rateMessage("a1", "s", -1);
  EXPECT_EQ(engine->messages().first().rating, -1);
  ASSERT_TRUE(waitUntil([this] { return engine->messages().first().rating == 1; }))
      << "refused: back to the mark before the press";
}

TEST_F(ConversationHistoryTest, APageOnItsWayAtSignOutIsDropped) {
  fake.on("GET", historyPath("s"), historyPage(1, 2, 2).withDelay(std::chrono::milliseconds(200)));
  showSession("s");
  const LogCapture trace(QStringLiteral("MsgTrace"));
  service->reloadCurrentMessages();
  ASSERT_TRUE(fake.waitForRequests(1));
  service->handleAuthRevoked();
  ASSERT_TRUE(waitUntil([this] { return !engine->isLoadingMessages(); }));
  drainMainQueue();
  EXPECT_TRUE(engine->messages().isEmpty());
  EXPECT_TRUE(trace.messages().filter("fetch→replace").isEmpty());
}

// A card confirmed as it streamed reads "已执行" once the service's first page takes the place of
// its reply, however the round ended: with a "done" naming the service's message, with one that
// names none, without any (the keeper settled the round), and when an earlier build recorded
// the decision under the streamed card's message and block.
TEST_F(ConversationHistoryTest, AConfirmedCardReadsDoneOnceTheFirstPageTakesItsRepliesPlace) {
  using State = CardOutcomes::Confirm::State;
  fake.on("POST", QStringLiteral("/api/native/confirm_action"),
          FakeReply::json(QJsonObject{{"ok", true}, {"data", "邮件已发送"}}));
  const struct {
    const char* name;
    std::optional<QJsonObject> done;
    bool earlierBook;
  } cases[] = {
      {"a done naming the service's message", QJsonObject{{"type", "done"}, {"msg_id", "srv-9"}},
       false},
      {"a done naming no message", QJsonObject{{"type", "done"}}, false},
      {"no done: the keeper settled the round", std::nullopt, false},
      {"an earlier build's book", QJsonObject{{"type", "done"}}, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sid = QStringLiteral("sess-card-%1").arg(++round);
    const QString handle = QStringLiteral("send-%1").arg(round);
    const QString msgId = QStringLiteral("local-%1").arg(round);
    showSession(sid);
    ASSERT_TRUE(sendHeldTurn(msgId));
    EngineDriver::streamEvent(*engine, {{"type", "chunk"}, {"content", "发送前请确认："}}, msgId,
                              sid);
    EngineDriver::streamEvent(
        *engine, {{"type", "confirm_action"}, {"handle_id", handle}, {"message", "发送邮件？"}},
        msgId, sid);
    if (c.done) EngineDriver::streamEvent(*engine, *c.done, msgId, sid);
    steps.advance(ChatEngineTimings::publishDelay);
    if (!c.done)
      for (const auto& gate : gates) gate->close();
    ASSERT_TRUE(waitUntil([&] { return !engine->isPending(); }));
    const ChatMessage streamed = engine->messages().constLast();
    ASSERT_EQ(streamed.id, msgId);
    ASSERT_TRUE(!streamed.contentBlocks.isEmpty() &&
                streamed.contentBlocks.constLast().confirmAction);
    const ContentBlock card = streamed.contentBlocks.constLast();
    if (c.earlierBook) {
      // Recorded by an earlier build under its message and block, in the book it named after
      // the union id and the tenant joined by a line break.
      const QString key = QStringList{"confirm", sid, msgId, card.id, handle}.join(u'\n');
      const QString file = CardOutcomes::folderIn(supportFolder()) + QLatin1Char('/') +
                           sha256HexPrefix(QStringLiteral("user-1\n"), 32) +
                           QStringLiteral(".json");
      QDir().mkpath(QFileInfo(file).absolutePath());
      QFile book(file);
      ASSERT_TRUE(book.open(QIODevice::WriteOnly));
      book.write(QJsonDocument(QJsonObject{{"confirms", QJsonObject{{key,
                                                                     QJsonObject{
                                                                         {"state", 2},
                                                                         {"message", "邮件已发送"},
                                                                     }}}}})
                     .toJson());
      book.close();
      // The session's cache names the action the card asked for, as it does at the next launch.
      const QString cache = EngineDriver::messagesFolder(*engine) + QLatin1Char('/') +
                            SessionCacheStore::fileNameForId(sid) + QStringLiteral(".json");
      ASSERT_TRUE(waitUntil([&] {
        QFile cached(cache);
        return cached.open(QIODevice::ReadOnly) && cached.readAll().contains(card.id.toUtf8());
      }));
      // The book is opened again at the account's next use, as at the next launch.
      config->setUserUnionId(QStringLiteral("user-2"));
      EXPECT_EQ(cardOutcomes->confirm(CardOutcomes::keyOf(card)).state, State::pending);
      config->setUserUnionId(QStringLiteral("user-1"));
    } else {
      Completion<ConfirmOutcome> pressed;
      engine->confirmAction(handle, sid, false, pressed.receiver(), CardOutcomes::keyOf(card));
      ASSERT_TRUE(pressed.wait());
    }
    ASSERT_EQ(cardOutcomes->confirm(CardOutcomes::keyOf(card)).state, State::succeeded);

    // The service's rows of the round, its card where it streamed.
    const QJsonArray rows{
        QJsonObject{{"msg_id", "srv-9"},
                    {"role", "assistant"},
                    {"content", "发送前请确认："},
                    {"created_at", "2026-12-29T08:00:05Z"},
                    {"thinking_steps",
                     QJsonArray{QJsonObject{{"type", "text"}, {"content", "发送前请确认："}},
                                QJsonObject{{"type", "confirm_action"},
                                            {"handle_id", handle},
                                            {"message", "发送邮件？"}}}}},
        QJsonObject{{"msg_id", "srv-8"},
                    {"role", "user"},
                    {"content", "帮我看看"},
                    {"created_at", "2026-12-29T08:00:00Z"}}};
    fake.on("GET", historyPath(sid), FakeReply::json(rows));
    service->reloadCurrentMessages();
    ASSERT_TRUE(waitUntil([&] { return !engine->isLoadingMessages(); }));
    // The reply stands for the service's row; a round that ended here without its "done" keeps
    // that end, since the row holds no more of it.
    const ChatMessage row = engine->messages().constLast();
    EXPECT_EQ(row.serverMsgId, QStringLiteral("srv-9"));
    EXPECT_EQ(row.failure.has_value(), !c.done);
    const auto shownCard =
        std::find_if(row.contentBlocks.cbegin(), row.contentBlocks.cend(),
                     [](const ContentBlock& block) { return block.confirmAction.has_value(); });
    ASSERT_NE(shownCard, row.contentBlocks.cend());
    EXPECT_EQ(cardOutcomes->shown(*shownCard, true, QDateTime::currentDateTimeUtc()).state,
              State::succeeded);
    EXPECT_EQ(cardOutcomes->shown(*shownCard, true, QDateTime::currentDateTimeUtc()).message,
              QStringLiteral("邮件已发送"));
  }
  EXPECT_EQ(requestsTo("POST", QStringLiteral("/api/native/confirm_action")).size(), 3);
}

// What a round did to the user's files outlives a sign-out: the caches go and the service's
// history gives the reply back with its calls but no results and no file-change card; the book
// of the account that made the round lays the steps' results (their gists) and the card back
// over it. Another account's history reads none of them.
TEST_F(ConversationHistoryTest, AFileRoundsCardAndGistsComeBackAfterASignOut) {
  const QString sid = QStringLiteral("sess-files-1");
  const QString msgId = QStringLiteral("local-files");
  showSession(sid);
  ASSERT_TRUE(sendHeldTurn(msgId));
  for (const QJsonObject& event :
       {QJsonObject{{"type", "tool_call"}, {"tool_id", "tool-3"}, {"tool_name", "file_list"}},
        QJsonObject{{"type", "tool_result"}, {"tool_use_id", "tool-3"}, {"content", "README.md"}},
        QJsonObject{{"type", "tool_call"}, {"tool_id", "tool-4"}, {"tool_name", "file_write"}},
        QJsonObject{{"type", "tool_result"}, {"tool_use_id", "tool-4"}, {"content", "已写入"}},
        QJsonObject{{"type", "chunk"}, {"content", "已写好 velto-demo-notes.md。"}},
        QJsonObject{{"type", "done"}, {"msg_id", "srv-21"}}})
    EngineDriver::streamEvent(*engine, event, msgId, sid);
  steps.advance(ChatEngineTimings::publishDelay);
  ProjectSnapshotHandle handle;
  handle.id = QStringLiteral("snap-21");
  handle.folderPath = supportFolder();
  EngineDriver::fileChangesListed(
      *engine, msgId, handle,
      {{.id = "c1", .relPath = "velto-demo-notes.md", .kind = ProjectFileChange::Kind::added}},
      false);
  ASSERT_TRUE(engine->messages().constLast().contentBlocks.constLast().fileChange);

  const QJsonArray rows{
      QJsonObject{
          {"msg_id", "srv-21"},
          {"role", "assistant"},
          {"content", "已写好 velto-demo-notes.md。"},
          {"thinking_steps",
           QJsonArray{QJsonObject{{"type", "tool_call"},
                                  {"tool_id", "tool-3"},
                                  {"tool_name", "file_list"},
                                  {"display_summary", "列出文件夹"}},
                      QJsonObject{{"type", "tool_call"},
                                  {"tool_id", "tool-4"},
                                  {"tool_name", "file_write"},
                                  {"display_summary", "写入 velto-demo-notes.md"}},
                      QJsonObject{{"type", "text"}, {"content", "已写好 velto-demo-notes.md。"}}}}},
      QJsonObject{{"msg_id", "srv-20"}, {"role", "user"}, {"content", "看看我的文件"}}};
  fake.on("GET", historyPath(sid), FakeReply::json(rows));
  const auto reopened = [&](const QString& account) {
    config->setUserUnionId(std::nullopt);
    EngineDriver::reset(*engine);
    drainMainQueue();
    config->setUserUnionId(account);
    showSession(sid);
    service->reloadCurrentMessages();
    EXPECT_TRUE(waitUntil([&] {
      return !engine->messages().isEmpty() && engine->messages().constLast().id == "srv-21";
    }));
    return engine->messages().isEmpty() ? ChatMessage{} : engine->messages().constLast();
  };
  const auto results = [](const ChatMessage& reply) {
    QStringList found;
    for (const ContentBlock& block : reply.contentBlocks)
      if (block.toolStep) found.append(block.toolStep->toolResult.value_or(QString()));
    return found;
  };
  const auto fileCards = [](const ChatMessage& reply) {
    QStringList found;
    for (const ContentBlock& block : reply.contentBlocks)
      if (block.fileChange) found.append(block.fileChange->changes.constFirst().relPath);
    return found;
  };
  const ChatMessage back = reopened(QStringLiteral("user-1"));
  EXPECT_EQ(results(back), (QStringList{"README.md", "已写入"}));
  EXPECT_EQ(fileCards(back), QStringList{"velto-demo-notes.md"});
  const ChatMessage other = reopened(QStringLiteral("user-2"));
  EXPECT_EQ(results(other), (QStringList{"", ""}));
  EXPECT_TRUE(fileCards(other).isEmpty());
}

}  // namespace

namespace {

// The list as the user reads it: "问 …" and "答 …", a reply's end beside it.
QStringList endsShape(const QList<ChatMessage>& messages) {
  QStringList shape;
  for (const ChatMessage& message : messages)
    shape << (message.role == ChatMessage::Role::user ? "问 " : "答 ") + message.text +
                 (message.failure ? " ·未完成" : "") + (message.stopped ? " ·已停止" : "");
  return shape;
}

std::string joined(const QStringList& shape) {
  return shape.join(u'/').toStdString();
}

}  // namespace

// A reply the user stopped keeps what it showed and its 已停止 when the app quits right after the
// stop, before the user left the conversation: the stop reaches the session's file as a failed
// round's end does, and the service's first page after the relaunch is laid over it.
TEST_F(ConversationHistoryTest, AStoppedReplyKeepsItsEndWhenTheAppQuitsRightAfterTheStop) {
  const QString asked = QStringLiteral("帮我看看");
  const QString cut = QStringLiteral("| 表格 | 半截");
  const QString whole = QStringLiteral("| 表格 | 半截 | 整表 |");
  const auto rows = [&](const std::optional<QString>& answer) {
    QJsonArray made;
    if (answer)
      made.append(QJsonObject{{"msg_id", "srv-a1"}, {"role", "assistant"}, {"content", *answer}});
    made.append(QJsonObject{{"msg_id", "srv-q1"}, {"role", "user"}, {"content", asked}});
    return made;
  };
  const QString question = QStringLiteral("问 ") + asked;
  const QString stopped = QStringLiteral("答 ") + cut + " ·已停止";
  const struct {
    const char* name;
    QJsonArray rows;
    QStringList after;
  } cases[] = {
      {"the service kept nothing", {}, {question, stopped}},
      {"the service kept what streamed", rows(cut), {question, stopped}},
      {"the service kept the whole answer", rows(whole), {question, "答 " + whole}},
  };
  const Conversation elsewhere = record(QStringLiteral("sess-other"), "2024-01-02T00:00:00Z");
  fake.on("GET", historyPath(elsewhere.id), FakeReply::json(QJsonArray{}));
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString sid = QStringLiteral("sess-stop-%1").arg(++round);
    const QString msgId = QStringLiteral("local-stop-%1").arg(round);
    showSession(sid);
    ASSERT_TRUE(sendHeldTurn(msgId));
    EngineDriver::streamEvent(*engine, {{"type", "chunk"}, {"content", cut}}, msgId, sid);
    steps.advance(ChatEngineTimings::publishDelay);
    engine->stop();
    ASSERT_EQ(joined(endsShape(engine->messages())), joined({question, stopped}));

    // The app quits with the conversation still shown, and starts again.
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    service.reset();
    engine = makeEngine();
    service = makeService(*client);
    showSession(elsewhere.id);
    const auto gate = newGate();
    fake.on("GET", historyPath(sid),
            FakeReply::stream({QJsonDocument(c.rows).toJson()}, "application/json").gatedBy(gate));
    service->switchConversation(record(sid, "2024-01-01T00:00:00Z"));
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("GET", historyPath(sid)).isEmpty(); }));
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    drainMainQueue();
    gate->open();
    ASSERT_TRUE(waitUntilLoaded());
    EXPECT_EQ(joined(endsShape(engine->messages())), joined(c.after));
  }
}

// Two accounts on one computer whose service gives the same session id: what the first account
// saw of its rounds (a failed round kept in the session's file) is none of the second's, also
// when the first never signed out (its credentials were kept for the run only, and the next
// launch signed another account in).
TEST_F(ConversationHistoryTest, ASessionFileOfAnotherAccountIsNotShownUnderTheSameSessionId) {
  const QString sid = QStringLiteral("sess-shared");
  const QString asked = QStringLiteral("给我一个表格和代码");
  ChatMessage failed = ChatMessage::make(QStringLiteral("local-a"), ChatMessage::Role::assistant,
                                         QStringLiteral("| 表格 | 半截"), false);
  failed.failure = QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。");
  const QList<ChatMessage> seenByFirst{
      ChatMessage::make(QStringLiteral("local-q"), ChatMessage::Role::user, asked, false), failed};
  const Conversation elsewhere = record(QStringLiteral("sess-other"), "2024-01-02T00:00:00Z");
  fake.on("GET", historyPath(elsewhere.id), FakeReply::json(QJsonArray{}));
  const QJsonArray secondsRows{
      QJsonObject{{"msg_id", "b-a1"}, {"role", "assistant"}, {"content", "乙的回答"}},
      QJsonObject{{"msg_id", "b-q1"}, {"role", "user"}, {"content", "乙的问题"}}};
  const struct {
    const char* name;
    QJsonArray rows;
    QStringList after;
  } cases[] = {
      {"the second account's session is empty", {}, {}},
      {"the second account's session has rows of its own",
       secondsRows,
       {"问 乙的问题", "答 乙的回答"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config->setUserUnionId(QStringLiteral("user-1"));
    showSession(sid, seenByFirst);
    service->switchConversation(elsewhere);
    ASSERT_TRUE(waitUntilLoaded());
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    ASSERT_TRUE(QFileInfo::exists(engine->cacheStore().messagesFile(sid)));

    // The next launch signs another account in.
    service.reset();
    engine = makeEngine();
    config->setUserUnionId(QStringLiteral("user-2"));
    service = makeService(*client);
    showSession(elsewhere.id);
    fake.on("GET", historyPath(sid), FakeReply::json(c.rows));
    service->switchConversation(record(sid, "2024-01-01T00:00:00Z"));
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("GET", historyPath(sid)).isEmpty(); }));
    ASSERT_TRUE(waitUntilLoaded());
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    drainMainQueue();
    EXPECT_EQ(joined(endsShape(engine->messages())), joined(c.after));
    // Nor does it come back later from the file.
    service->switchConversation(elsewhere);
    ASSERT_TRUE(waitUntilLoaded());
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    const std::optional<QList<ChatMessage>> file =
        SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(sid), {});
    EXPECT_EQ(joined(endsShape(file.value_or(QList<ChatMessage>()))), joined(c.after));
  }
}

// A card that streamed here and the service's history copy of it are one card however the
// history writes it: its operation's members in another order, with spaces between them and a
// member with no value beside them, and whatever time its row gives (hours old, none, or after
// this computer's clock). A decision made on the streamed card reads on the copy; an undecided
// one stays the card that streamed here, with the time it streamed, and may still be answered.
// The handle given to another action in the history is another card, never the decided one.
TEST_F(ConversationHistoryTest, AStreamedCardAndItsHistoryCopyAreOneCardWhateverTheRowsTime) {
  using State = CardOutcomes::Confirm::State;
  fake.on("POST", QStringLiteral("/api/native/confirm_action"),
          FakeReply::json(QJsonObject{{"ok", true}, {"data", "邮件已发送"}}));
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
  const QByteArray asked =
      R"({"service":"mail","subcommand":"send","params":{"to":"wang@example.com","cc":["li","zhao"]}})";
  const QByteArray asWritten =
      R"({ "params" : { "bcc" : null, "cc" : [ "li", "zhao" ], "to" : "wang@example.com" },
           "subcommand" : "send", "service" : "mail" })";
  const QByteArray another =
      R"({"service":"mail","subcommand":"send","params":{"to":"wang@example.com","cc":["zhao","li"]}})";
  const struct {
    const char* name;
    std::optional<QDateTime> rowTime;
  } times[] = {
      {"a row 13 hours old", now.addSecs(-13 * 3600)},
      {"a row with no time", std::nullopt},
      {"a row a day after this clock", now.addDays(1)},
  };
  int round = 0;
  for (const bool decided : {true, false}) {
    for (const auto& t : times) {
      for (const bool sameAction : {true, false}) {
        SCOPED_TRACE(testing::Message() << t.name << (decided ? ", decided" : ", undecided")
                                        << (sameAction ? "" : ", another action in the history"));
        const QString sid = QStringLiteral("sess-copy-%1").arg(++round);
        const QString handle = QStringLiteral("send-%1").arg(round);
        const QString msgId = QStringLiteral("local-copy-%1").arg(round);
        showSession(sid);
        ASSERT_TRUE(sendHeldTurn(msgId));
        EngineDriver::streamEvent(*engine, {{"type", "chunk"}, {"content", "发送前请确认："}},
                                  msgId, sid);
        EngineDriver::streamEvent(*engine,
                                  {{"type", "confirm_action"},
                                   {"handle_id", handle},
                                   {"message", "发送邮件？"},
                                   {"ttl_seconds", 300},
                                   {"operation", QJsonDocument::fromJson(asked).object()}},
                                  msgId, sid);
        EngineDriver::streamEvent(*engine, {{"type", "done"}, {"msg_id", "srv-9"}}, msgId, sid);
        steps.advance(ChatEngineTimings::publishDelay);
        ASSERT_TRUE(waitUntil([&] { return !engine->isPending(); }));
        const ContentBlock streamed = engine->messages().constLast().contentBlocks.constLast();
        ASSERT_TRUE(streamed.confirmAction);
        if (decided) {
          Completion<ConfirmOutcome> pressed;
          engine->confirmAction(handle, sid, false, pressed.receiver(),
                                CardOutcomes::keyOf(streamed));
          ASSERT_TRUE(pressed.wait());
          ASSERT_EQ(cardOutcomes->confirm(CardOutcomes::keyOf(streamed)).state, State::succeeded);
        }

        const QByteArray time =
            t.rowTime ? R"("created_at":")" + t.rowTime->toString(Qt::ISODate).toUtf8() + R"(",)"
                      : QByteArray();
        const QByteArray rows =
            R"([{"msg_id":"srv-9","role":"assistant","content":"发送前请确认：",)" + time +
            R"("thinking_steps":[{"type":"text","content":"发送前请确认："},{"type":"confirm_action","handle_id":")" +
            handle.toUtf8() + R"(","message":"发送邮件？","ttl_seconds":300,"operation":)" +
            (sameAction ? asWritten : another) +
            R"(}]},{"msg_id":"srv-8","role":"user","content":"帮我看看"}])";
        fake.on("GET", historyPath(sid), FakeReply::stream({rows}, "application/json"));
        service->reloadCurrentMessages();
        ASSERT_TRUE(waitUntil([&] { return !engine->isLoadingMessages(); }));
        const ChatMessage row = engine->messages().constLast();
        ASSERT_EQ(row.serverMsgId, QStringLiteral("srv-9"));
        const auto card =
            std::find_if(row.contentBlocks.cbegin(), row.contentBlocks.cend(),
                         [](const ContentBlock& block) { return block.confirmAction.has_value(); });
        ASSERT_NE(card, row.contentBlocks.cend());
        const CardOutcomes::Confirm shownState = cardOutcomes->shown(*card, true, now);
        if (!sameAction) {
          EXPECT_NE(CardOutcomes::keyOf(*card), CardOutcomes::keyOf(streamed));
          EXPECT_NE(shownState.state, State::succeeded) << "another action is no decided card";
          EXPECT_TRUE(card->cardFromHistory);
          continue;
        }
        EXPECT_EQ(CardOutcomes::keyOf(*card), CardOutcomes::keyOf(streamed));
        EXPECT_FALSE(card->cardFromHistory) << "the card that streamed here";
        EXPECT_EQ(card->confirmAction->receivedAt, streamed.confirmAction->receivedAt);
        EXPECT_EQ(shownState.state, decided ? State::succeeded : State::pending);
      }
    }
  }
}

// A round that failed here before fifteen more rounds stays above the service's first page,
// which does not hold it; when the user scrolls up, the older page brings the service's rows of
// it, and it still shows once, with its end.
TEST_F(ConversationHistoryTest, AFailedRoundAboveTheFirstPageShowsOnceWhenTheOlderPageComes) {
  const QString sid = QStringLiteral("sess-older");
  const QString asked = QStringLiteral("给我一个表格和代码");
  const QString cut = QStringLiteral("| 表格 | 半截");
  ChatMessage failed =
      ChatMessage::make(QStringLiteral("local-a"), ChatMessage::Role::assistant, cut, false);
  failed.failure = QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。");
  QList<ChatMessage> shown{
      ChatMessage::make(QStringLiteral("local-q"), ChatMessage::Role::user, asked, false), failed};
  for (int n = 3; n <= 32; ++n) {
    ChatMessage message =
        ChatMessage::make(QStringLiteral("m%1").arg(n),
                          n % 2 ? ChatMessage::Role::user : ChatMessage::Role::assistant,
                          QStringLiteral("text %1").arg(n), false);
    if (n % 2 == 0) message.serverMsgId = message.id;
    shown.append(message);
  }
  fake.on("GET", historyPath(sid), historyPage(3, 32, 34));
  const QJsonArray older{QJsonObject{{"msg_id", "srv-f"}, {"role", "assistant"}, {"content", cut}},
                         QJsonObject{{"msg_id", "su-f"}, {"role", "user"}, {"content", asked}},
                         historyRow(2), historyRow(1)};
  fake.on("GET", historyPath(sid) + "?page=2", FakeReply::json(older));
  showSession(sid, shown);
  service->reloadCurrentMessages();
  ASSERT_TRUE(waitUntilLoaded());
  ASSERT_EQ(engine->messages().size(), 32);
  ASSERT_TRUE(engine->hasMoreMessages());
  service->loadMoreMessages();
  ASSERT_TRUE(waitUntil([&] { return historyRequests(sid).size() == 2; }));
  ASSERT_TRUE(waitUntilLoaded());
  QStringList expected{"问 text 1", "答 text 2", "问 " + asked, "答 " + cut + " ·未完成"};
  for (int n = 3; n <= 32; ++n)
    expected << (n % 2 ? "问 " : "答 ") + QStringLiteral("text %1").arg(n);
  EXPECT_EQ(joined(endsShape(engine->messages())), joined(expected));
}

// A reply the user stopped, then the same question asked again (重新生成 sends it once more) and
// answered: the service's first page may hold only the second round; the first keeps its
// question and its 已停止 above it, on the first page and in the session's file.
TEST_F(ConversationHistoryTest, AStoppedRoundAskedAgainKeepsItsQuestionAndEndBesideTheAnswer) {
  const QString sid = QStringLiteral("sess-again");
  const QString asked = QStringLiteral("给我一个表格和代码");
  const QString cut = QStringLiteral("| 表格 | 半截");
  const QString whole = QStringLiteral("| 表格 | 半截 | 整表 |");
  showSession(sid);
  ASSERT_TRUE(sendHeldTurn(QStringLiteral("local-1"), HeldAt::stream, asked));
  EngineDriver::streamEvent(*engine, {{"type", "chunk"}, {"content", cut}}, "local-1", sid);
  steps.advance(ChatEngineTimings::publishDelay);
  engine->stop();
  ASSERT_TRUE(sendHeldTurn(QStringLiteral("local-2"), HeldAt::stream, asked));
  EngineDriver::streamEvent(*engine, {{"type", "chunk"}, {"content", whole}}, "local-2", sid);
  EngineDriver::streamEvent(*engine, {{"type", "done"}, {"msg_id", "srv-2"}}, "local-2", sid);
  steps.advance(ChatEngineTimings::publishDelay);
  ASSERT_TRUE(waitUntil([&] { return !engine->isPending(); }));
  const QStringList seen{"问 " + asked, "答 " + cut + " ·已停止", "问 " + asked, "答 " + whole};
  ASSERT_EQ(joined(endsShape(engine->messages())), joined(seen));

  fake.on("GET", historyPath(sid),
          FakeReply::json(QJsonArray{
              QJsonObject{{"msg_id", "srv-2"}, {"role", "assistant"}, {"content", whole}},
              QJsonObject{{"msg_id", "su-2"}, {"role", "user"}, {"content", asked}}}));
  service->reloadCurrentMessages();
  ASSERT_TRUE(waitUntilLoaded());
  EXPECT_EQ(joined(endsShape(engine->messages())), joined(seen));
  const Conversation elsewhere = record(QStringLiteral("sess-other"), "2024-01-02T00:00:00Z");
  fake.on("GET", historyPath(elsewhere.id), FakeReply::json(QJsonArray{}));
  service->switchConversation(elsewhere);
  ASSERT_TRUE(waitUntilLoaded());
  ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
  const std::optional<QList<ChatMessage>> file =
      SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(sid), {});
  EXPECT_EQ(joined(endsShape(file.value_or(QList<ChatMessage>()))), joined(seen));
}
