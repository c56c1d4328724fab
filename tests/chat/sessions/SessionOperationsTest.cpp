// Session operations: creation with its one retry, the optimistic changes with their
// rollbacks and toasts, deletion, and ids in request paths.
#include "SessionsTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/sessions/FakeSessionNeighbours.h"

#include "support/AwaitCompletion.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QJsonDocument>
#include <QUuid>

namespace {

class SessionOperationsTest : public SessionsTestBed {
 protected:
  void SetUp() override {
    SessionsTestBed::SetUp();
    FakeSessionNeighbours::of(*service).projectFolder =
        [](const QString& id) -> std::optional<QString> {
      return id == QLatin1String("p-1") ? std::optional<QString>(QStringLiteral("/work/p1"))
                                        : std::nullopt;
    };
  }

  QList<RecordedRequest> patches() const {
    return requestsTo("PATCH", QStringLiteral("/api/native/sessions/"));
  }
};

TEST_F(SessionOperationsTest, CreatingPutsTheSessionOnTopAndOpensIt) {
  settings->setValue(QStringLiteral("native_chat_sticky_model"), QStringLiteral("m-9"));
  service->setConversations({record(QStringLiteral("older"), "2030-01-01T00:00:00Z")});
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(row(QStringLiteral("new"), "2024-01-01T00:00:00Z")));
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));

  const auto created = awaitCompletion<std::optional<Conversation>>(
      [&](auto done) { service->createConversation(QStringLiteral("p-1"), std::nullopt, done); });
  ASSERT_TRUE(created && *created);
  EXPECT_EQ(ids(), (QStringList{"new", "older"}));
  EXPECT_TRUE(service->pendingLocalSessionIds.contains(QStringLiteral("new")));
  EXPECT_EQ(engine->currentSessionId(), QStringLiteral("new"));
  EXPECT_EQ(find(QStringLiteral("new"))->model, QStringLiteral("m-9"));

  const RecordedRequest post = requestsTo("POST", QStringLiteral("/api/native/sessions")).first();
  EXPECT_EQ(post.json(), (QJsonObject{{"device_id", "device-1"},
                                      {"union_id", "user-1"},
                                      {"title", "新对话"},
                                      {"container_id", "p-1"}}));
  EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(post.header("Idempotency-Key"))).isNull());
  ASSERT_TRUE(waitUntil([&] { return patches().size() == 1; }));
  EXPECT_EQ(patches().first().json(), (QJsonObject{{"model", "m-9"}}));
}

// A round's end reloads the list for a session still titled "新对话", so the title the service
// gave it shows; a titled session is left alone.
TEST_F(SessionOperationsTest, ARoundEndReloadsTheListForAPlaceholderTitleOnly) {
  Conversation titled = record(QStringLiteral("titled"), "2030-01-01T00:00:00Z");
  Conversation placeholder = record(QStringLiteral("placeholder"), "2030-01-01T00:00:00Z");
  placeholder.title = QStringLiteral("新对话");
  service->setConversations({titled, placeholder});
  fake.on("GET", QStringLiteral("/api/native/sessions*"), page({}));
  service->refreshTitleIfPlaceholder(QStringLiteral("titled"), QStringLiteral("你好"));
  drainMainQueue();
  EXPECT_TRUE(listRequests().isEmpty());
  service->refreshTitleIfPlaceholder(QStringLiteral("placeholder"), QStringLiteral("你好"));
  EXPECT_TRUE(waitForListRequests(1));
}

// A turn sent in a listed session gives the session the turn's time, so its row reads the
// turn and not when the list last had it; a session only shown keeps the service's time.
TEST_F(SessionOperationsTest, ATurnSentGivesItsSessionTheTurnsTime) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
  const QDateTime listedAt = now.addSecs(-3600);
  service->setConversations(
      {record(QStringLiteral("older"), now.addSecs(-600).toString(Qt::ISODate)),
       record(QStringLiteral("talked"), listedAt.toString(Qt::ISODate))});
  ASSERT_EQ(find(QStringLiteral("talked"))->updatedAt, listedAt);
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("talked"));
  // Its history ends with a question whose answer never came, dated when it was read.
  ChatMessage unanswered = ChatMessage::make(QStringLiteral("u0"), ChatMessage::Role::user,
                                             QStringLiteral("在吗"), false);
  unanswered.timestamp = now;
  EngineDriver::shown(*engine).setMessages({unanswered});
  drainMainQueue();
  EXPECT_EQ(find(QStringLiteral("talked"))->updatedAt, listedAt);

  clock.advanceMSecs(90'000);
  ASSERT_TRUE(sendHeldTurn(QStringLiteral("turn-1")));
  EXPECT_EQ(find(QStringLiteral("talked"))->updatedAt, now.addSecs(90));
  EXPECT_EQ(ids(), (QStringList{"talked", "older"}));
  EXPECT_EQ(cachedList().first().updatedAt, now.addSecs(90));
}

// The service gave out an id that this machine's caches still hold (an earlier session of the
// same id): the new session opens empty, and the stale copy is gone from memory and disk.
TEST_F(SessionOperationsTest, ANewSessionShowsNothingTheCachesHeldUnderItsId) {
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("new-2"));
  QList<ChatMessage> old;
  for (int i = 0; i < 8; ++i)
    old << ChatMessage::make(QStringLiteral("old-%1").arg(i),
                             i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                             QStringLiteral("旧消息 %1").arg(i), false);
  EngineDriver::shown(*engine).setMessages(old);
  engine->saveCache(QStringLiteral("new-2"));
  ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
  const QString file = engine->cacheStore().messagesFile(QStringLiteral("new-2"));
  ASSERT_TRUE(QFile::exists(file));
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("older"));
  EngineDriver::shown(*engine).setMessages({});
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(row(QStringLiteral("new-2"), "2024-01-01T00:00:00Z")));

  const auto created = awaitCompletion<std::optional<Conversation>>(
      [&](auto done) { service->createConversation(std::nullopt, std::nullopt, done); });
  ASSERT_TRUE(created && *created);
  EXPECT_EQ(engine->currentSessionId(), QStringLiteral("new-2"));
  ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(engine->messages().isEmpty());
  EXPECT_FALSE(QFile::exists(file));
}

// A turn sent right after 新建会话, before the service has answered with the new session (in the
// same turn of the event loop, or while its answer is held), goes out once, in the new
// session, and its reply shows there; the conversation shown before gets nothing.
TEST_F(SessionOperationsTest, ATurnSentWhileANewSessionIsMadeGoesOutInIt) {
  const struct {
    const char* name;
    std::optional<QString> shownBefore;
    bool held;
  } cases[] = {
      {"nothing shown, sent in the same turn", std::nullopt, false},
      {"nothing shown, the answer held", std::nullopt, true},
      {"another conversation shown, sent in the same turn", QStringLiteral("older"), false},
      {"another conversation shown, the answer held", QStringLiteral("older"), true},
  };
  fake.on("GET", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonArray{}));
  fake.on("POST", memoryRoute, answeredMemory());
  fake.on("POST", eventsRoute,
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "好的。"}},
                             QJsonObject{{"type", "done"}, {"msg_id", "srv-1"}}}));
  signIn();
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString made = QStringLiteral("new-%1").arg(++round);
    const QString msgId = QStringLiteral("turn-%1").arg(round);
    const auto gate = newGate();
    FakeReply answer = FakeReply::stream(
        {QJsonDocument(row(made, "2024-01-01T00:00:00Z")).toJson()}, "application/json");
    fake.on("POST", QStringLiteral("/api/native/sessions"), c.held ? answer.gatedBy(gate) : answer);
    EngineDriver::shown(*engine).setCurrentSessionId(c.shownBefore);
    EngineDriver::shown(*engine).setMessages({});
    const qsizetype sentBefore = requestsTo("POST", eventsRoute).size();

    service->createConversation(std::nullopt, std::nullopt, {});
    messageIds.queue(msgId);
    engine->sendToSessionAgent(QStringLiteral("你好"), {});
    if (c.held) {
      ASSERT_TRUE(waitUntil([&] {
        return requestsTo("POST", QStringLiteral("/api/native/sessions")).size() == round;
      }));
      drainMainQueue();
      EXPECT_EQ(requestsTo("POST", eventsRoute).size(), sentBefore);
      gate->open();
    }

    ASSERT_TRUE(waitUntil([&] {
      return engine->currentSessionId() == made && engine->messages().size() == 2 &&
             !engine->messages().constLast().isStreaming;
    }));
    const QList<RecordedRequest> sent = requestsTo("POST", eventsRoute).mid(sentBefore);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.constFirst().json().value("session_id"), QJsonValue(made));
    EXPECT_EQ(engine->messages().constFirst().text, QStringLiteral("你好"));
    EXPECT_EQ(engine->messages().constLast().id, msgId);
    EXPECT_EQ(engine->messages().constLast().text, QStringLiteral("好的。"));
    if (c.shownBefore) {
      ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
      EXPECT_FALSE(QFile::exists(engine->cacheStore().messagesFile(*c.shownBefore)));
    }
  }
}

// The create of the new session fails: the turn that waited for it goes out nowhere, and its
// words go back into the composer with the toast.
TEST_F(SessionOperationsTest, ATurnThatWaitedForASessionNeverMadeGoesBackToTheComposer) {
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(QJsonObject{{"code", 500}, {"msg", "boom"}}, 500));
  signIn();
  QStringList returned;
  QObject::connect(engine.get(), &WebSocketChatService::chatEditUserMessage,
                   [&](const QString& text) { returned << text; });
  QStringList warnings;
  FakeEngineNeighbours::of(*engine).showTimedWarning =
      [&](const QString& text, std::chrono::milliseconds) { warnings << text; };
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("older"));

  Completion<std::optional<Conversation>> done;
  service->createConversation(std::nullopt, std::nullopt, done.receiver());
  engine->sendToSessionAgent(QStringLiteral("你好"), {});
  ASSERT_TRUE(done.wait());
  EXPECT_FALSE(*done.value());
  drainMainQueue();
  EXPECT_EQ(returned, QStringList{"你好"});
  EXPECT_EQ(warnings, QStringList{"新建会话失败，这条没发出去"});
  EXPECT_TRUE(engine->messages().isEmpty());
  EXPECT_TRUE(requestsTo("POST", eventsRoute).isEmpty());
}

// A session started with an expert is that expert's, even when the service's row leaves the
// expert out: the chat opens in the expert's scope.
TEST_F(SessionOperationsTest, ASessionStartedWithAnExpertOpensInItsScope) {
  std::optional<QString> scopedAgent;
  FakeSessionNeighbours::of(*service).setActiveScope = [&](const std::optional<QString>&,
                                                           const std::optional<QString>& agent) {
    scopedAgent = agent;
  };
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(row(QStringLiteral("new-e"), "2024-01-01T00:00:00Z")));
  const auto created = awaitCompletion<std::optional<Conversation>>([&](auto done) {
    service->createConversation(std::nullopt, QStringLiteral("expert-7"), done);
  });
  ASSERT_TRUE(created && *created);
  EXPECT_EQ((*created)->agentId, QStringLiteral("expert-7"));
  EXPECT_EQ(find(QStringLiteral("new-e"))->agentId, QStringLiteral("expert-7"));
  EXPECT_EQ(scopedAgent, QStringLiteral("expert-7"));
  EXPECT_EQ(
      requestsTo("POST", QStringLiteral("/api/native/sessions")).first().json().value("agent_id"),
      "expert-7");
}

TEST_F(SessionOperationsTest, CreatingAnswersNoneWithoutASessionRow) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const QList<Case> cases = {
      {"error envelope", FakeReply::json(QJsonObject{{"code", 500}, {"msg", "boom"}}, 500)},
      {"not an object", FakeReply::json(QJsonArray{})},
      {"empty body", FakeReply::raw(200, "")},
      // Cut off after the request was sent: it may have created the session, so no retry.
      {"cut off", FakeReply::stream({"{\"id\":"}, "application/json").disconnectingAfter(1)},
  };
  for (const Case& c : cases) {
    const qsizetype before = requestsTo("POST", QStringLiteral("/api/native/sessions")).size();
    fake.on("POST", QStringLiteral("/api/native/sessions"), c.reply);
    Completion<std::optional<Conversation>> done;
    service->createConversation(std::nullopt, std::nullopt, done.receiver());
    ASSERT_TRUE(done.wait()) << c.name;
    EXPECT_FALSE(*done.value()) << c.name;
    steps.advance(std::chrono::seconds(2));
    drainMainQueue();
    EXPECT_EQ(done.calls(), 1) << c.name;
    EXPECT_EQ(requestsTo("POST", QStringLiteral("/api/native/sessions")).size(), before + 1)
        << c.name;
  }
  EXPECT_TRUE(ids().isEmpty());
}

TEST_F(SessionOperationsTest, ACreationAnsweredAfterATenantSwitchIsDropped) {
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(row(QStringLiteral("old-tenant"), "2024-01-01T00:00:00Z"))
              .withDelay(std::chrono::milliseconds(300)));
  fake.on("GET", QStringLiteral("/api/native/sessions"), page({}));
  Completion<std::optional<Conversation>> done;
  service->createConversation(std::nullopt, std::nullopt, done.receiver());
  ASSERT_TRUE(fake.waitForRequests(1));
  config->setTenantCode(QStringLiteral("t-2"));
  service->handleTenantChanged();
  ASSERT_TRUE(done.wait());
  EXPECT_FALSE(*done.value());
  drainMainQueue();
  EXPECT_FALSE(ids().contains(QStringLiteral("old-tenant")));
  EXPECT_NE(engine->currentSessionId(), QStringLiteral("old-tenant"));
}

TEST_F(SessionOperationsTest, RetriesOnceWithTheSameKeyWhenTheServiceWasNotReached) {
  MovableEndpoint endpoint(*client);
  endpoint.base = QStringLiteral("http://127.0.0.1:1");  // nothing listens there
  service = makeService(endpoint);
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::json(row(QStringLiteral("made"), "2024-01-01T00:00:00Z")));
  const LogCapture log(QStringLiteral("Conversation"));

  Completion<std::optional<Conversation>> done;
  service->createConversation(std::nullopt, std::nullopt, done.receiver());
  ASSERT_TRUE(waitUntil([&] { return steps.pending() == 1; }));
  EXPECT_FALSE(done.arrived());
  ASSERT_EQ(log.messages().size(), 1);
  EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("createConversationCloud 失败，")));

  endpoint.base = fake.baseURL();
  steps.advance(std::chrono::milliseconds(1500));
  ASSERT_TRUE(done.wait());
  ASSERT_TRUE(*done.value());
  EXPECT_EQ(done.calls(), 1);
  EXPECT_EQ(ids(), QStringList{"made"});

  // A second refusal on the retry completes with none, once.
  endpoint.base = QStringLiteral("http://127.0.0.1:1");
  Completion<std::optional<Conversation>> twice;
  service->createConversation(std::nullopt, std::nullopt, twice.receiver());
  ASSERT_TRUE(waitUntil([&] { return steps.pending() == 1; }));
  steps.advance(std::chrono::milliseconds(1500));
  ASSERT_TRUE(twice.wait());
  EXPECT_FALSE(*twice.value());
  drainMainQueue();
  EXPECT_EQ(twice.calls(), 1);
  EXPECT_EQ(steps.pending(), 0);
}

TEST_F(SessionOperationsTest, RefusedChangesAreRolledBackWithTheirToast) {
  struct Case {
    const char* name;
    std::function<void(Conversation&)> before;
    std::function<void()> change;
    std::function<QString(const Conversation&)> field;
    QString changed;
    QString restored;
    QJsonObject body;
    QString toast;
    // Whether the cache holds the restored value once the rollback is written.
    bool cached;
  };
  const auto text = [](const std::optional<QString>& value) { return value.value_or("-"); };
  const QList<Case> cases = {
      {"rename", [](Conversation& c) { c.title = QStringLiteral("旧"); },
       [this] { service->renameConversation(QStringLiteral("s"), QStringLiteral(" 新 ")); },
       [](const Conversation& c) { return c.title; }, QStringLiteral(" 新 "), QStringLiteral("旧"),
       QJsonObject{{"title", " 新 "}}, QString(), true},
      {"move in", [](Conversation&) {},
       [this] { service->moveConversationToProject(QStringLiteral("s"), QStringLiteral(" p-2 ")); },
       [text](const Conversation& c) { return text(c.containerId) + "|" + text(c.folderPath); },
       QStringLiteral("p-2|-"), QStringLiteral("-|-"), QJsonObject{{"container_id", "p-2"}},
       QStringLiteral("移入项目失败，已撤回"), true},
      {"move out", [](Conversation& c) { c.containerId = QStringLiteral("p-1"); },
       [this] { service->moveConversationToProject(QStringLiteral("s"), std::nullopt); },
       [text](const Conversation& c) { return text(c.containerId) + "|" + text(c.folderPath); },
       QStringLiteral("-|/work/p1"), QStringLiteral("p-1|-"), QJsonObject{{"container_id", ""}},
       QStringLiteral("移出项目失败，已撤回"), true},
      {"model", [](Conversation& c) { c.model = QStringLiteral("m-1"); },
       [this] { service->setConversationModel(QStringLiteral("s"), QStringLiteral("m-2")); },
       [text](const Conversation& c) { return text(c.model); }, QStringLiteral("m-2"),
       QStringLiteral("m-1"), QJsonObject{{"model", "m-2"}}, QStringLiteral("切换模型失败，请重试"),
       true},
      {"thinking", [](Conversation& c) { c.thinking = true; },
       [this] { service->setConversationThinking(QStringLiteral("s"), std::nullopt); },
       [](const Conversation& c) {
         return c.thinking ? QString::number(*c.thinking) : QStringLiteral("-");
       },
       QStringLiteral("-"), QStringLiteral("1"), QJsonObject{{"thinking", QJsonValue::Null}},
       QStringLiteral("切换深度思考失败，请重试"), false},
  };
  for (const Case& c : cases) {
    Conversation s = record(QStringLiteral("s"), "2024-01-01T00:00:00Z");
    c.before(s);
    service->setConversations({s});
    folders->clear();
    toasts.clear();
    const qsizetype before = patches().size();
    fake.on("PATCH", QStringLiteral("/api/native/sessions/s"),
            FakeReply::json(QJsonObject{{"detail", "no"}}, 500)
                .withDelay(std::chrono::milliseconds(200)));

    c.change();
    EXPECT_EQ(c.field(*find(QStringLiteral("s"))), c.changed) << c.name;
    ASSERT_TRUE(waitUntil([&] { return c.field(*find(QStringLiteral("s"))) == c.restored; }))
        << c.name;
    EXPECT_EQ(patches().size(), before + 1) << c.name;
    EXPECT_EQ(patches().last().json(), c.body) << c.name;
    EXPECT_EQ(toasts, c.toast.isEmpty() ? QStringList() : QStringList{c.toast}) << c.name;
    if (c.cached) {
      EXPECT_EQ(c.field(cachedList().value(0)), c.restored) << c.name;
    }
    EXPECT_EQ(folders->lookup(QStringLiteral("s")).value_or(SessionScopeSeed{}).containerId,
              find(QStringLiteral("s"))->containerId.value_or(QString()))
        << c.name;
  }
}

TEST_F(SessionOperationsTest, AcceptedChangesStay) {
  service->setConversations({record(QStringLiteral("s"), "2024-01-01T00:00:00Z")});
  fake.on("PATCH", QStringLiteral("/api/native/sessions/s"), FakeReply::json(QJsonObject{}));
  service->renameConversation(QStringLiteral("s"), QStringLiteral("周报"));
  service->renameConversation(QStringLiteral("s"), QStringLiteral(" \t"));  // blanks only
  ASSERT_TRUE(waitUntil([&] { return patches().size() == 1; }));
  drainMainQueue();
  EXPECT_EQ(find(QStringLiteral("s"))->title, QStringLiteral("周报"));
  EXPECT_EQ(cachedList().value(0).title, QStringLiteral("周报"));
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SessionOperationsTest, IdsGoIntoPathsAsOneSegment) {
  struct Case {
    const char* id;
    // The path as the service reads it, or empty when no request may be sent.
    const char* path;
  };
  for (const Case& c :
       {Case{"a/b?c#d", "/api/native/sessions/a/b?c#d"},
        Case{"%2e%2e", "/api/native/sessions/%2e%2e"}, Case{"..", ""}, Case{".", ""}}) {
    const QString id = QString::fromUtf8(c.id);
    Conversation s = record(id, "2024-01-01T00:00:00Z");
    s.title = QStringLiteral("旧");
    service->setConversations({s});
    const qsizetype before = patches().size();
    fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
    service->renameConversation(id, QStringLiteral("新"));
    if (*c.path) {
      ASSERT_TRUE(waitUntil([&] { return patches().size() == before + 1; })) << c.id;
      EXPECT_EQ(patches().last().path, QString::fromUtf8(c.path)) << c.id;
      EXPECT_TRUE(patches().last().query.isEmpty()) << c.id;
    } else {
      drainMainQueue();
      EXPECT_EQ(patches().size(), before) << c.id;
      EXPECT_EQ(find(id)->title, QStringLiteral("旧")) << c.id;  // nothing sent, rolled back
    }
  }
}

TEST_F(SessionOperationsTest, DeletingWaitsForTheServiceAndMovesOn) {
  struct Case {
    const char* name;
    QStringList listed;
    FakeReply reply;
    QStringList after;
    std::optional<QString> current;
  };
  const QList<Case> cases = {
      {"refused", {"x", "y"}, FakeReply::json(QJsonObject{}, 500), {"x", "y"}, "x"},
      {"last one", {"x"}, FakeReply::json(QJsonObject{}), {}, std::nullopt},
      {"others left", {"x", "y"}, FakeReply::json(QJsonObject{}), {"y"}, "y"},
  };
  for (const Case& c : cases) {
    Conversations list;
    for (const QString& id : c.listed) list.append(record(id, "2024-01-01T00:00:00Z"));
    service->setConversations(list);
    EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("x"));
    EngineDriver::shown(*engine).setMessages({ChatMessage{}});
    fake.on("DELETE", QStringLiteral("/api/native/sessions/x"), c.reply);
    const LogCapture log(QStringLiteral("Conv"));
    const qsizetype before = requestsTo("DELETE", QStringLiteral("/api/native/sessions/x")).size();

    service->deleteConversation(QStringLiteral("x"));
    EXPECT_EQ(ids(), c.listed) << c.name;  // nothing changes before the service answered
    ASSERT_TRUE(waitUntil([&] {
      return requestsTo("DELETE", QStringLiteral("/api/native/sessions/x")).size() == before + 1 &&
             (ids() != c.listed || !log.messages().isEmpty());
    })) << c.name;
    EXPECT_EQ(ids(), c.after) << c.name;
    EXPECT_EQ(engine->currentSessionId(), c.current) << c.name;
    if (c.after == c.listed) {
      EXPECT_EQ(log.messages(), QStringList{QStringLiteral("删除会话失败 id=x status=500 error=-")})
          << c.name;
    } else {
      EXPECT_TRUE(engine->messages().isEmpty()) << c.name;
    }
  }
}

TEST_F(SessionOperationsTest, AnOpenOfficeEditorHoldsTheDeletion) {
  service->setConversations({record(QStringLiteral("x"), "2024-01-01T00:00:00Z")});
  fake.on("DELETE", QStringLiteral("/api/native/sessions/x"), FakeReply::json(QJsonObject{}));
  bool editorOpen = true;
  std::function<void(bool)> closing;
  FakeSessionNeighbours::of(*service).hasOpenOfficeEditors = [&](const QString&) {
    return editorOpen;
  };
  FakeSessionNeighbours::of(*service).closeOfficeEditors =
      [&](const QString&, std::function<void(bool)> done) { closing = std::move(done); };
  service->deleteConversation(QStringLiteral("x"));
  ASSERT_TRUE(closing);
  closing(false);  // an editor refused to close
  drainMainQueue();
  EXPECT_TRUE(requestsTo("DELETE", QStringLiteral("/api/native/sessions/")).isEmpty());

  service->deleteConversation(QStringLiteral("x"));
  editorOpen = false;
  closing(true);
  ASSERT_TRUE(waitUntil([&] { return ids().isEmpty(); }));
}

TEST_F(SessionOperationsTest, StickyModelFollowsPlainSessionsOnly) {
  Conversation expert = record(QStringLiteral("e"), "2024-01-01T00:00:00Z");
  expert.agentId = QStringLiteral("agent-1");
  service->setConversations({expert, record(QStringLiteral("plain"), "2024-01-01T00:00:00Z")});
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
  const QString key = QStringLiteral("native_chat_sticky_model");

  service->setConversationModel(QStringLiteral("e"), QStringLiteral("m-e"));
  EXPECT_FALSE(settings->contains(key));
  service->setConversationModel(QStringLiteral("plain"), QString());
  EXPECT_EQ(settings->value(key).toString(), QString());
  EXPECT_FALSE(find(QStringLiteral("plain"))->model);
  service->setConversationModel(QStringLiteral("unlisted"), QStringLiteral("m-u"));
  EXPECT_EQ(settings->value(key).toString(), QStringLiteral("m-u"));

  service->setDefaultModelId(QStringLiteral("m-default"));
  EXPECT_EQ(service->modelForSession(QStringLiteral("e")), QStringLiteral("m-e"));
  EXPECT_EQ(service->modelForSession(QStringLiteral("plain")), QStringLiteral("m-default"));
  EXPECT_EQ(service->modelForSession(std::nullopt), QStringLiteral("m-default"));
  ASSERT_TRUE(waitUntil([&] { return patches().size() == 3; }));
}

TEST_F(SessionOperationsTest, LoadsTheModelsAndKeepsThemOnAnUnusableReply) {
  fake.on("GET", QStringLiteral("/api/native/models"),
          QList<FakeReply>{
              FakeReply::json(QJsonObject{
                  {"models",
                   QJsonArray{QJsonObject{{"model", "m-1"}, {"thinking_control", "always_on"}},
                              QJsonObject{{"name", "no id"}},
                              QJsonObject{{"model", "m-2"}, {"name", "二"}}}},
                  {"vendors",
                   QJsonArray{QJsonObject{{"vendor", "v"}, {"models", QJsonArray{"m-2", "gone"}}},
                              QJsonObject{{"vendor", "empty"}, {"models", QJsonArray{"gone"}}}}},
                  {"default_model", "m-2"}}),
              FakeReply::json(QJsonObject{{"vendors", QJsonArray{}}})});
  service->loadModels();
  ASSERT_TRUE(waitUntil([&] { return service->selectableModels().size() == 2; }));
  EXPECT_EQ(service->selectableModels().first().name, QStringLiteral("m-1"));
  EXPECT_EQ(service->selectableModels().first().thinkingControl, ThinkingControl::alwaysOn);
  EXPECT_EQ(service->modelVendors(),
            (QList<ModelVendorGroup>{{QStringLiteral("v"), QStringLiteral("v"), {"m-2"}}}));
  EXPECT_EQ(service->defaultModelId(), QStringLiteral("m-2"));

  service->loadModels();
  ASSERT_TRUE(waitUntil([&] { return fake.requests().size() == 2; }));
  drainMainQueue();
  EXPECT_EQ(service->selectableModels().size(), 2);
}

TEST_F(SessionOperationsTest, CopiesAddedFilesIntoTheSessionFolder) {
  const QDir root(folder.filePath(QStringLiteral("files")));
  ASSERT_TRUE(root.mkpath(QStringLiteral("bound/sub")) && root.mkpath(QStringLiteral("elsewhere")));
  const auto make = [&](const QString& path) {
    QFile file(root.filePath(path));
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
  };
  ASSERT_TRUE(make("elsewhere/a.txt") && make("bound/b.txt") && make("bound/sub/c.txt") &&
              make("elsewhere/README"));
  QStringList looked;
  FakeSessionNeighbours::of(*service).requestCriteriaRun = [&](const QString& f) {
    looked.append(f);
  };
  const QString bound = root.filePath(QStringLiteral("bound"));

  struct Case {
    const char* file;
    std::optional<QString> folder;
    const char* result;  // relative to the root
  };
  const QList<Case> cases = {
      {"elsewhere/a.txt", bound, "bound/a.txt"},
      {"elsewhere/a.txt", bound, "bound/a_1.txt"},
      {"elsewhere/README", bound, "bound/README"},
      {"elsewhere/README", bound, "bound/README_1"},
      {"bound/b.txt", bound + QStringLiteral("/sub/.."), "bound/b.txt"},  // directly in it
      {"bound/sub/c.txt", bound, "bound/c.txt"},                          // from a subfolder
      {"elsewhere/a.txt", std::nullopt, "elsewhere/a.txt"},
      {"elsewhere/missing.txt", bound, "elsewhere/missing.txt"},  // the copy fails
  };
  for (const Case& c : cases)
    EXPECT_EQ(service->copyIntoSessionFolder(root.filePath(c.file), c.folder),
              root.filePath(c.result))
        << c.file;
  EXPECT_EQ(looked.size(), 5);
}

}  // namespace
