#include "EngineTestBed.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/MessageRecord.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionCacheStore.h"
#include "chat/engine/SessionMessageCache.h"
#include "chat/engine/ThinkingStepsFile.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

using namespace std::chrono_literals;

const QString cacheTestSession = QStringLiteral("session-42-abcdef");
const QString cacheTestSid = QStringLiteral("session-");  // the first 8 characters in logs

ChatMessage cacheTestMessage(const QString& id, ChatMessage::Role role, const QString& text,
                             bool streaming = false) {
  ChatMessage message = ChatMessage::make(id, role, text, streaming);
  message.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
  return message;
}

QList<ChatMessage> cacheTestConversation(int count) {
  QList<ChatMessage> messages;
  for (int i = 0; i < count; ++i) {
    messages.append(cacheTestMessage(QStringLiteral("m%1").arg(i),
                                     i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                     QStringLiteral("text %1").arg(i)));
  }
  return messages;
}

ThinkingStep cacheTestStep(StepStatus status, const QDateTime& start) {
  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.content = QStringLiteral("search");
  step.status = status;
  step.timestamp = start;
  return step;
}

QByteArray cacheTestRead(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool cacheTestWrite(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList cacheTestIds(const QList<ChatMessage>& messages) {
  QStringList ids;
  for (const ChatMessage& message : messages) ids.append(message.id);
  return ids;
}

class SessionCacheTest : public EngineTestBed {
 protected:
  // Waits for the engine's file work and delivers its results on the main thread.
  void settle(WebSocketChatService& which) {
    ASSERT_TRUE(which.cacheStore().waitForIdle(10'000));
    drainMainQueue();
  }
  void settle() { settle(*engine); }

  QList<MessageRecord> storedRecords(const QString& sessionId) {
    return MessageRecord::listFromJson(cacheTestRead(engine->cacheStore().messagesFile(sessionId)))
        .value_or(QList<MessageRecord>());
  }

  // Leaves `sessionId` showing `messages`, as the session switch does.
  // The memory entries age out while their files stay, as after a restart of the app.
  void forgetInMemory() {
    clock.advanceMSecs(std::chrono::milliseconds(ChatEngineTimings::sessionCacheTTL).count() + 1);
    engineSteps(*engine).evictExpiredCaches();
    ASSERT_TRUE(engineRecords(*engine).caches.messages().isEmpty());
  }

  void leave(const QString& sessionId, const QList<ChatMessage>& messages,
             const QList<ThinkingStep>& steps = {}) {
    EngineDriver::shown(*engine).setCurrentSessionId(sessionId);
    EngineDriver::shown(*engine).setMessages(messages);
    EngineDriver::shown(*engine).setCurrentThinkingSteps(steps);
    engine->saveCache(sessionId);
  }

  // A second engine on the same folder, as after a restart.
  std::unique_ptr<WebSocketChatService> restarted() {
    engine.reset();
    return makeEngine();
  }
};

TEST_F(SessionCacheTest, LeavingASessionKeepsTheLastEightyOfMoreThanAHundredMessages) {
  const struct {
    int count;
    QString logged;
    QString firstKept;
    int kept;
  } cases[] = {
      {101, QStringLiteral("msgs=101(trimmed→80) streaming=0"), QStringLiteral("m21"), 80},
      {100, QStringLiteral("msgs=100 streaming=0"), QStringLiteral("m0"), 100},
  };
  for (const auto& c : cases) {
    LogCapture log(QStringLiteral("WebSocketChat"));
    leave(cacheTestSession, cacheTestConversation(c.count));
    settle();
    EXPECT_TRUE(log.messages().contains(QStringLiteral("📦 saveCache sid=") + cacheTestSid +
                                        QStringLiteral(" ") + c.logged))
        << log.messages().join(u'\n').toStdString();
    const QList<ChatMessage> cached =
        engineRecords(*engine).caches.messages().value(cacheTestSession);
    ASSERT_EQ(cached.size(), c.kept) << c.count;
    EXPECT_EQ(cached.first().id, c.firstKept);
    const QList<MessageRecord> stored = storedRecords(cacheTestSession);
    ASSERT_EQ(stored.size(), c.kept) << c.count;
    EXPECT_EQ(stored.first().id, c.firstKept);
  }
}

// A long conversation's file keeps its newest messages; a round the cut would part from its
// question keeps it when what only this machine saw of the round is in its reply (it failed,
// was stopped or cut, or was sent again on its own), so the round comes back whole and in place
// after a restart. A reply at the cut that the service's rows tell whole is cut as any message.
TEST_F(SessionCacheTest, ATrimmedFileKeepsTheQuestionOfARoundOnlyThisMachineSawTheEndOf) {
  const QString asked = QStringLiteral("给我一个表格和代码");
  const struct {
    const char* name;
    std::function<void(ChatMessage&)> end;
    QString firstKept;
  } cases[] = {
      {"failed",
       [](ChatMessage& m) {
         m.failure = QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。");
       },
       QStringLiteral("cut-q")},
      {"stopped", [](ChatMessage& m) { m.stopped = true; }, QStringLiteral("cut-q")},
      {"cut at its size", [](ChatMessage& m) { m.truncated = true; }, QStringLiteral("cut-q")},
      {"answered after two re-sends", [](ChatMessage& m) { m.resends = 2; },
       QStringLiteral("cut-q")},
      {"answered", [](ChatMessage&) {}, QStringLiteral("cut-a")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten older rounds, the round at the cut, then 39 rounds and a bubble of this machine's own:
    // 101 messages, of which the newest 80 begin with the round's reply.
    QList<ChatMessage> messages = cacheTestConversation(20);
    messages << cacheTestMessage("cut-q", ChatMessage::Role::user, asked);
    ChatMessage reply =
        cacheTestMessage("cut-a", ChatMessage::Role::assistant, QStringLiteral("| 表格 | 半截"));
    c.end(reply);
    messages << reply;
    for (int i = 0; i < 78; ++i)
      messages << cacheTestMessage(QStringLiteral("n%1").arg(i),
                                   i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user,
                                   QStringLiteral("later %1").arg(i));
    messages << cacheTestMessage("bubble", ChatMessage::Role::assistant, QStringLiteral("已完成"));
    ASSERT_EQ(messages.size(), 101);
    leave(cacheTestSession, messages);
    settle();
    const QList<MessageRecord> stored = storedRecords(cacheTestSession);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.first().id, c.firstKept);
    EXPECT_EQ(stored.constLast().id, QStringLiteral("bubble"));

    engine = restarted();
    EngineDriver::shown(*engine).setCurrentSessionId(cacheTestSession);
    engine->restoreCache(cacheTestSession);
    settle();
    const QList<ChatMessage> shown = engine->messages();
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.first().id, c.firstKept);
    if (c.firstKept == QStringLiteral("cut-q")) EXPECT_EQ(shown.at(1), reply);
    engine->forgetSessionCache(cacheTestSession);
    settle();
  }
}

TEST_F(SessionCacheTest, AMessageLeftStreamingIsFinishedOnlyWithoutALiveStream) {
  const QDateTime start =
      QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch() - 5'000, Qt::UTC);
  const struct {
    const char* name;
    bool liveStream;
    QString text;
    bool interrupted;
  } cases[] = {
      {"cut off with text", false, QStringLiteral("half an answer"), true},
      {"cut off before any text", false, QString(), false},
      {"still streaming", true, QStringLiteral("half an answer"), false},
  };
  for (const auto& c : cases) {
    const QString session = QString::fromLatin1(c.name);
    engine->clearInterruption(session);
    if (c.liveStream) ASSERT_TRUE(beginHeldTurn(session, QStringLiteral("a1")));
    ChatMessage answer = cacheTestMessage("a1", ChatMessage::Role::assistant, c.text, true);
    answer.thinkingSteps = {cacheTestStep(StepStatus::running, start)};
    LogCapture log(QStringLiteral("WebSocketChat"));

    leave(session, {cacheTestMessage("u1", ChatMessage::Role::user, "q"), answer},
          {cacheTestStep(StepStatus::running, start)});
    settle();

    const ChatMessage cached = engineRecords(*engine).caches.messages().value(session).last();
    const ThinkingStep cachedStep = engineRecords(*engine).caches.steps().value(session).first();
    EXPECT_TRUE(log.messages().last().endsWith(QStringLiteral(" streaming=1"))) << c.name;
    EXPECT_EQ(liveRounds(*engine).hadInterruption(session), c.interrupted) << c.name;
    if (c.liveStream) {
      EXPECT_TRUE(cached.isStreaming) << c.name;
      EXPECT_EQ(cached.thinkingSteps.first().status, StepStatus::running) << c.name;
      EXPECT_EQ(cachedStep.status, StepStatus::running) << c.name;
      // Only finished messages reach the file.
      EXPECT_EQ(storedRecords(session).size(), 1) << c.name;
    } else {
      EXPECT_FALSE(cached.isStreaming) << c.name;
      EXPECT_EQ(cached.thinkingSteps.first().status, StepStatus::failed) << c.name;
      EXPECT_EQ(cached.thinkingSteps.first().durationSeconds, 5.0) << c.name;
      EXPECT_EQ(cachedStep.status, StepStatus::failed) << c.name;
      EXPECT_EQ(cachedStep.durationSeconds, 5.0) << c.name;
      EXPECT_EQ(storedRecords(session).size(), 2) << c.name;
    }
  }
}

TEST_F(SessionCacheTest, AMemoryEntryLivesThirtyMinutesFromItsSave) {
  const qint64 life = std::chrono::milliseconds(ChatEngineTimings::sessionCacheTTL).count();
  const struct {
    const char* name;
    qint64 after;
    bool hit;
  } cases[] = {
      {"just within", life, true},
      {"just past", life + 1, false},
  };
  for (const auto& c : cases) {
    leave(cacheTestSession, cacheTestConversation(3), {cacheTestStep(StepStatus::completed, {})});
    EngineDriver::shown(*engine).setMessages(cacheTestConversation(1));
    clock.advanceMSecs(c.after);
    LogCapture log(QStringLiteral("WebSocketChat"));
    LogCapture trace(QStringLiteral("MsgTrace"));

    engine->restoreCache(cacheTestSession);

    if (c.hit) {
      EXPECT_EQ(engine->messages().size(), 3) << c.name;
      EXPECT_EQ(engine->currentThinkingSteps().size(), 1) << c.name;
      EXPECT_EQ(trace.messages(),
                QStringList{QStringLiteral("restoreCache sid=") + cacheTestSid +
                            QStringLiteral(" prevCount=1 cachedCount=3 fromDisk=false")});
      EXPECT_EQ(log.messages(), QStringList{QStringLiteral("🔄 restoreCache sid=") + cacheTestSid +
                                            QStringLiteral(" msgs=3 hit=true")});
    } else {
      EXPECT_TRUE(engine->messages().isEmpty()) << c.name;
      EXPECT_TRUE(engine->currentThinkingSteps().isEmpty()) << c.name;
      EXPECT_FALSE(engineRecords(*engine).caches.messages().contains(cacheTestSession)) << c.name;
      EXPECT_EQ(log.messages(),
                QStringList{QStringLiteral("⏱ cache TTL expired sid=") + cacheTestSid +
                            QStringLiteral(", reloading from SQLite")});
      EXPECT_TRUE(trace.messages().isEmpty()) << c.name;
    }
  }
}

TEST_F(SessionCacheTest, ASaveEvictsEntriesOlderThanTheirLifeButNotOnesFromDisk) {
  leave(QStringLiteral("fromdisk"), cacheTestConversation(2));
  settle();
  forgetInMemory();
  EngineDriver::shown(*engine).setMessages({});
  engine->restoreCache(QStringLiteral("fromdisk"));
  settle();
  ASSERT_TRUE(engineRecords(*engine).caches.messages().contains(QStringLiteral("fromdisk")));

  leave(QStringLiteral("old"), cacheTestConversation(2));
  clock.advanceMSecs(std::chrono::milliseconds(ChatEngineTimings::sessionCacheTTL).count() + 1);
  LogCapture log(QStringLiteral("WebSocketChat"));
  leave(QStringLiteral("new"), cacheTestConversation(2));

  EXPECT_EQ(log.messages().last(), QStringLiteral("🧹 evictExpiredCaches: removed 1 sessions"));
  EXPECT_FALSE(engineRecords(*engine).caches.messages().contains(QStringLiteral("old")));
  EXPECT_TRUE(engineRecords(*engine).caches.messages().contains(QStringLiteral("new")));
  EXPECT_TRUE(engineRecords(*engine).caches.messages().contains(QStringLiteral("fromdisk")));
}

TEST_F(SessionCacheTest, ASessionComesBackFromDiskAfterARestart) {
  ChatMessage question = cacheTestMessage("u1", ChatMessage::Role::user, "看图");
  question.images = {MessageAttachment::make({.data = QByteArray("PNG1"),
                                              .mimeType = QStringLiteral("application/pdf"),
                                              .fileName = QStringLiteral("a/b.png"),
                                              .ossUrl = QStringLiteral("https://oss/a.png")}),
                     MessageAttachment::make({.data = QByteArray(),
                                              .mimeType = QStringLiteral("application/pdf"),
                                              .fileName = QStringLiteral("a/b.png")})};
  const ChatMessage answer = cacheTestMessage("a1", ChatMessage::Role::assistant, "好的");
  leave(cacheTestSession, {question, answer});
  engineSteps(*engine).saveThinkingSteps({cacheTestStep(StepStatus::running, answer.timestamp)},
                                         QStringLiteral("a1"), cacheTestSession);

  engine = restarted();
  EngineDriver::shown(*engine).setCurrentSessionId(cacheTestSession);
  LogCapture log(QStringLiteral("WebSocketChat"));
  LogCapture trace(QStringLiteral("MsgTrace"));
  engine->restoreCache(cacheTestSession);
  EXPECT_TRUE(engine->messages().isEmpty());
  settle();

  EXPECT_EQ(trace.messages(), QStringList{QStringLiteral("restoreCache sid=") + cacheTestSid +
                                          QStringLiteral(" mem-miss → async disk read")});
  EXPECT_EQ(log.messages(), QStringList{QStringLiteral("🔄 restoreCache sid=") + cacheTestSid +
                                        QStringLiteral(" msgs=2 hit=true(disk-async)")});
  const QList<ChatMessage> shown = engine->messages();
  ASSERT_EQ(cacheTestIds(shown), (QStringList{"u1", "a1"}));
  EXPECT_EQ(shown[0].role, ChatMessage::Role::user);
  EXPECT_EQ(shown[1].role, ChatMessage::Role::assistant);
  EXPECT_EQ(shown[1].text, QStringLiteral("好的"));
  EXPECT_EQ(shown[1].timestamp, answer.timestamp);
  EXPECT_FALSE(shown[1].isStreaming);
  ASSERT_EQ(shown[0].images.size(), 2);
  EXPECT_EQ(shown[0].images[0].image.data, QByteArray("PNG1"));
  EXPECT_EQ(shown[0].images[0].image.remoteSize, 4);
  EXPECT_EQ(shown[0].images[0].image.ossUrl, QStringLiteral("https://oss/a.png"));
  EXPECT_EQ(shown[0].images[0].image.fileName, QStringLiteral("a/b.png"));
  EXPECT_FALSE(shown[0].images[1].image.remoteSize);
  EXPECT_EQ(engineRecords(*engine).caches.messages().value(cacheTestSession).size(), 2);

  engine->loadThinkingSteps(cacheTestSession);
  settle();
  ASSERT_EQ(engine->messages()[1].thinkingSteps.size(), 1);
  EXPECT_EQ(engine->messages()[1].thinkingSteps.first().status, StepStatus::completed);
  EXPECT_TRUE(engine->messages()[0].thinkingSteps.isEmpty());
}

// A read of the caches that an identity asked for is not shown to the next one: the app's
// sign-out clears the identity (and its team switch sets the tenant code) before the engine's
// reset runs, and a read may come back in between.
TEST_F(SessionCacheTest, AReadOfAnIdentityThatLeftIsNotShown) {
  const ChatMessage question = cacheTestMessage("u1", ChatMessage::Role::user, "问");
  const ChatMessage answer = cacheTestMessage("a1", ChatMessage::Role::assistant, "答");
  const struct {
    const char* name;
    bool steps;  // the steps file is read, else the message file
    std::function<void()> leave;
  } cases[] = {
      {"messages, sign-out", false, [&] { config->clearIdentity(); }},
      {"messages, team switch", false, [&] { config->setTenantCode(QStringLiteral("team-2")); }},
      {"steps, sign-out", true, [&] { config->clearIdentity(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config->setUserUnionId(QStringLiteral("on_1"));
    leave(cacheTestSession, {question, answer});
    engineSteps(*engine).saveThinkingSteps({cacheTestStep(StepStatus::completed, answer.timestamp)},
                                           QStringLiteral("a1"), cacheTestSession);
    settle();
    engine = restarted();
    EngineDriver::shown(*engine).setCurrentSessionId(cacheTestSession);

    if (c.steps) {
      EngineDriver::shown(*engine).setMessages({question, answer});
      engine->loadThinkingSteps(cacheTestSession);
    } else {
      engine->restoreCache(cacheTestSession);
    }
    c.leave();
    settle();

    if (c.steps) {
      ASSERT_EQ(engine->messages().size(), 2);
      EXPECT_TRUE(engine->messages()[1].thinkingSteps.isEmpty());
    } else {
      EXPECT_TRUE(engine->messages().isEmpty());
      EXPECT_FALSE(engineRecords(*engine).caches.messages().contains(cacheTestSession));
    }
  }
}

TEST_F(SessionCacheTest, AttachmentsAreStoredOnceUnderTheirMessageAndPosition) {
  const struct {
    QString messageId;
    qsizetype position;
    std::optional<QString> name;
    QString file;
  } names[] = {
      {"m", 0, QStringLiteral("a/b.png"), "m_0_a_b.png"},
      {"m", 1, QStringLiteral("a/b.png"), "m_1_a_b.png"},
      {"m", 0, std::nullopt, "m_0_img"},
  };
  for (const auto& n : names)
    EXPECT_EQ(SessionCacheStore::attachmentFileName(n.messageId, n.position, n.name), n.file);

  const QString folder = engine->sessionAttachmentsDirectory();
  ASSERT_TRUE(cacheTestWrite(folder + QStringLiteral("/m_0_a_b.png"), "kept"));
  ChatMessage message = cacheTestMessage("m", ChatMessage::Role::user, "x");
  for (const QByteArray& data : {QByteArray("new"), QByteArray("second")}) {
    message.images.append(MessageAttachment::make(
        {.data = data, .mimeType = "image/png", .fileName = QStringLiteral("a/b.png")}));
  }
  engineSteps(*engine).writeSessionMessagesFile({message}, cacheTestSession);
  settle();

  EXPECT_EQ(cacheTestRead(folder + QStringLiteral("/m_0_a_b.png")), QByteArray("kept"));
  EXPECT_EQ(cacheTestRead(folder + QStringLiteral("/m_1_a_b.png")), QByteArray("second"));
  const QList<MessageRecord> stored = storedRecords(cacheTestSession);
  ASSERT_EQ(stored.size(), 1);
  ASSERT_TRUE(stored[0].attachments);
  EXPECT_EQ(stored[0].attachments->at(1), (AttachmentRef{.name = QStringLiteral("a/b.png"),
                                                         .mime = "image/png",
                                                         .file = "m_1_a_b.png",
                                                         .ossUrl = std::nullopt,
                                                         .localPath = std::nullopt,
                                                         .size = 6}));
}

TEST_F(SessionCacheTest, TheServerLoadThatCameFirstKeepsTheShownMessages) {
  leave(cacheTestSession, cacheTestConversation(4));
  engine = restarted();
  EngineDriver::shown(*engine).setCurrentSessionId(cacheTestSession);
  LogCapture trace(QStringLiteral("MsgTrace"));

  engine->restoreCache(cacheTestSession);
  EngineDriver::shown(*engine).setMessages(
      cacheTestConversation(2));  // the server load lands first
  settle();

  EXPECT_EQ(engine->messages().size(), 2);
  EXPECT_EQ(engineRecords(*engine).caches.messages().value(cacheTestSession).size(), 4);
  EXPECT_FALSE(engineRecords(*engine).caches.savedAt().contains(cacheTestSession));
  EXPECT_EQ(trace.messages().last(), QStringLiteral("restoreCache sid=") + cacheTestSid +
                                         QStringLiteral(" async disk skipped (net filled 2)"));
}

// The server's rows land first after a relaunch: a reply they hold without its card takes the
// card and the time taken from the saved copy, found under the service's id of the reply.
TEST_F(SessionCacheTest, TheServerRowsThatCameFirstGetTheSavedCardsBack) {
  ChatMessage question = cacheTestMessage("u1", ChatMessage::Role::user, "发送");
  ChatMessage answer = cacheTestMessage("local-a1", ChatMessage::Role::assistant, "请确认");
  answer.serverMsgId = QStringLiteral("srv-1");
  answer.elapsedSeconds = 2;
  ContentBlock card = ContentBlock::makeConfirmAction(
      {.handleId = QStringLiteral("h-1"), .message = QStringLiteral("发送邮件？")});
  card.cardSessionId = cacheTestSession;
  card.cardMessageId = answer.id;
  answer.contentBlocks = {ContentBlock::makeText(QStringLiteral("请确认")), card};
  leave(cacheTestSession, {question, answer});
  engine = restarted();
  EngineDriver::shown(*engine).setCurrentSessionId(cacheTestSession);

  engine->restoreCache(cacheTestSession);
  ChatMessage row = cacheTestMessage("srv-1", ChatMessage::Role::assistant, "请确认");
  row.contentBlocks = {ContentBlock::makeText(QStringLiteral("请确认"))};
  EngineDriver::shown(*engine).setMessages(
      {cacheTestMessage("srv-u1", ChatMessage::Role::user, "发送"), row});
  settle();

  ASSERT_EQ(engine->messages().size(), 2);
  const ChatMessage shown = engine->messages().at(1);
  EXPECT_EQ(shown.id, QStringLiteral("srv-1"));
  EXPECT_EQ(shown.contentBlocks, answer.contentBlocks);
  EXPECT_EQ(shown.elapsedSeconds, 2);
}

// The server's rows land first after a relaunch, then the file: what this machine saw of the
// round comes back as it does when the file comes first. A reply cut here keeps its end unless
// its row holds the whole answer, and a round re-sent here shows once.
TEST_F(SessionCacheTest, TheServerRowsThatCameFirstTakeWhatThisMachineSawOfItsRounds) {
  const QString asked = QStringLiteral("给我一个表格和代码");
  const QString cut = QStringLiteral("| 表格 | 半截");
  const QString whole = QStringLiteral("| 表格 | 半截 | 整表 |");
  ChatMessage reply = cacheTestMessage("local-a1", ChatMessage::Role::assistant, cut);
  reply.failure = QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。");
  reply.elapsedSeconds = 12;
  reply.resends = 2;
  const auto rowsOf = [&](int attempts, const std::optional<QString>& answer) {
    QList<ChatMessage> rows;
    for (int n = 1; n <= attempts; ++n) {
      rows << cacheTestMessage(QStringLiteral("srv-u%1").arg(n), ChatMessage::Role::user, asked);
      if (answer)
        rows << cacheTestMessage(QStringLiteral("srv-a%1").arg(n), ChatMessage::Role::assistant,
                                 *answer);
    }
    return rows;
  };
  const struct {
    const char* name;
    QList<ChatMessage> rows;
    QStringList texts;
    bool failed;
  } cases[] = {
      {"each attempt with its cut text", rowsOf(3, cut), {asked, cut}, true},
      {"the question of each attempt", rowsOf(3, std::nullopt), {asked, cut}, true},
      {"the whole answer", rowsOf(1, whole), {asked, whole}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    leave(cacheTestSession,
          {cacheTestMessage("local-a1-user", ChatMessage::Role::user, asked), reply});
    engine = restarted();
    EngineDriver::shown(*engine).setCurrentSessionId(cacheTestSession);
    EngineDriver::shown(*engine).setHasMoreMessages(false);
    engine->restoreCache(cacheTestSession);
    EngineDriver::shown(*engine).setMessages(c.rows);
    settle();

    QStringList texts;
    for (const ChatMessage& message : engine->messages()) texts << message.text;
    EXPECT_EQ(texts, c.texts);
    const ChatMessage last = engine->messages().constLast();
    EXPECT_EQ(last.failure.has_value(), c.failed);
    if (c.failed) EXPECT_EQ(last.elapsedSeconds, 12);
  }
}

TEST_F(SessionCacheTest, ADiskReadThatLandsLateIsDropped) {
  const struct {
    const char* name;
    std::function<void(WebSocketChatService&)> meanwhile;
  } cases[] = {{"switched to another session",
                [](WebSocketChatService& e) {
                  EngineDriver::shown(e).setCurrentSessionId(QStringLiteral("other"));
                }},
               {"left again and saved",
                [](WebSocketChatService& e) {
                  EngineDriver::shown(e).setMessages(cacheTestConversation(1));
                  e.saveCache(cacheTestSession);
                }},
               {"signed out", [](WebSocketChatService& e) {
                  resetEngine(e);
                  EngineDriver::shown(e).setCurrentSessionId(cacheTestSession);
                }}};
  for (const auto& c : cases) {
    leave(cacheTestSession, cacheTestConversation(3));
    settle();
    forgetInMemory();
    EngineDriver::shown(*engine).setMessages({});
    LogCapture trace(QStringLiteral("MsgTrace"));
    LogCapture log(QStringLiteral("WebSocketChat"));

    engine->restoreCache(cacheTestSession);
    c.meanwhile(*engine);
    settle();
    EngineDriver::shown(*engine).setCurrentSessionId(std::nullopt);

    EXPECT_EQ(trace.messages().size(), 1) << c.name;  // the miss only
    EXPECT_FALSE(log.messages().join(u'\n').contains(QStringLiteral("disk-async"))) << c.name;
    EXPECT_NE(engineRecords(*engine).caches.messages().value(cacheTestSession).size(), 3) << c.name;
  }
}

TEST_F(SessionCacheTest, AnEmptyOrDamagedMessageFileRestoresNothing) {
  const QByteArray files[] = {"[]", "not json", R"([{"id": 1}])", R"({"id": "m"})"};
  for (const QByteArray& bytes : files) {
    ASSERT_TRUE(cacheTestWrite(engine->cacheStore().messagesFile(cacheTestSession), bytes));
    EngineDriver::shown(*engine).setCurrentSessionId(cacheTestSession);
    LogCapture trace(QStringLiteral("MsgTrace"));
    engine->restoreCache(cacheTestSession);
    settle();
    EXPECT_EQ(trace.messages().last(), QStringLiteral("restoreCache sid=") + cacheTestSid +
                                           QStringLiteral(" async disk empty"))
        << bytes.constData();
    EXPECT_TRUE(engine->messages().isEmpty());
    EXPECT_FALSE(engineRecords(*engine).caches.messages().contains(cacheTestSession));
  }
}

// A reply's damaged blocks are left out of it; the message and its other blocks come back.
TEST_F(SessionCacheTest, ADamagedBlockIsLeftOutOfItsReply) {
  const QByteArray file = R"([{"id":"a1","role":"assistant","text":"好的","timestamp":1,
    "blocks":[{"id":"b1","type":"text","text":"好的"},
              {"id":"b2","type":"confirm_action","confirmAction":{"message":"没有 handle"}},
              {"id":"b3","type":"hologram"},
              {"type":"text","text":"没有 id"},
              {"id":"b5","type":"file_change","fileChange":{"snapshotId":"s","changes":[]}},
              "not an object",
              {"id":"b7","type":"confirm_action","cardSessionId":"s9",
               "confirmAction":{"handleId":"h-1","params":{"to":"王经理","n":3}}}],
    "elapsedSeconds":"4","stopped":true}])";
  ASSERT_TRUE(cacheTestWrite(engine->cacheStore().messagesFile(cacheTestSession), file));
  EngineDriver::shown(*engine).setCurrentSessionId(cacheTestSession);
  engine->restoreCache(cacheTestSession);
  settle();
  ASSERT_EQ(engine->messages().size(), 1);
  const ChatMessage& shown = engine->messages().constFirst();
  QStringList ids;
  for (const ContentBlock& block : shown.contentBlocks) ids << block.id;
  EXPECT_EQ(ids, (QStringList{"b1", "b7"}));
  EXPECT_EQ(shown.contentBlocks.at(1).confirmAction->params,
            (QMap<QString, QString>{{"to", "王经理"}}));
  EXPECT_EQ(shown.contentBlocks.at(1).cardSessionId, QStringLiteral("s9"));
  EXPECT_FALSE(shown.elapsedSeconds) << "a time of another type reads as unset";
  EXPECT_TRUE(shown.stopped);
}

// How many times a round was sent again on its own comes back from the file; a count the
// engine never makes (another type, below 0, beyond its retries) reads as none, so a damaged
// file never folds the history.
TEST_F(SessionCacheTest, AReplysReSendsComeBackOnlyWithinTheEnginesRetries) {
  const struct {
    QByteArray value;
    int resends;
  } cases[] = {{"2", 2},  {"1", 1},     {"0", 0},   {"-1", 0},
               {"99", 0}, {"\"2\"", 0}, {"1.5", 0}, {"null", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.constData());
    const QByteArray file =
        R"([{"id":"a1","role":"assistant","text":"好的","timestamp":1,"resends":)" + c.value + "}]";
    const std::optional<QList<MessageRecord>> records = MessageRecord::listFromJson(file);
    ASSERT_TRUE(records && records->size() == 1);
    EXPECT_EQ(records->constFirst().resends, c.resends);
  }
  ChatMessage reply = cacheTestMessage("a1", ChatMessage::Role::assistant, "好的");
  reply.resends = 2;
  engineSteps(*engine).writeSessionMessagesFile({reply}, cacheTestSession);
  settle();
  const std::optional<QList<ChatMessage>> back =
      SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(cacheTestSession), {});
  ASSERT_TRUE(back && back->size() == 1);
  EXPECT_EQ(back->constFirst().resends, 2);
}

TEST_F(SessionCacheTest, RestoredStepsReadCompletedUnlessTheirStreamStillRuns) {
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
  const struct {
    const char* name;
    bool liveStream;
    // Steps of the stream that came while the session was away.
    qsizetype background;
    StepStatus shown;
    int count;
  } cases[] = {
      {"stream ended meanwhile", false, 0, StepStatus::completed, 1},
      {"stream still runs", true, 0, StepStatus::running, 1},
      {"stream runs with newer steps", true, 2, StepStatus::running, 2},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(beginHeldTurn(cacheTestSession, QStringLiteral("a1")));
    leave(cacheTestSession, cacheTestConversation(2), {cacheTestStep(StepStatus::running, start)});
    if (!c.liveStream) roundKeeperOf(*engine).settleRound(QStringLiteral("a1"), cacheTestSession);
    // Steps of the stream that came while the session was not shown.
    for (qsizetype i = 0; i < c.background; ++i) {
      eventWhileAway(cacheTestSession, QStringLiteral("a1"),
                     QJsonObject{{"type", "tool_call"}, {"tool_id", QStringLiteral("t%1").arg(i)}});
    }

    engine->restoreCache(cacheTestSession);

    ASSERT_EQ(engine->currentThinkingSteps().size(), c.count) << c.name;
    EXPECT_EQ(engine->currentThinkingSteps().first().status, c.shown) << c.name;
    roundKeeperOf(*engine).settleRound(QStringLiteral("a1"), cacheTestSession);
  }
}

TEST_F(SessionCacheTest, IdsOfTheServiceNeverNameAPathOutsideTheCacheFolders) {
  const auto filesBelowRig = [this] {
    QStringList files;
    for (QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
      files.append(it.next());
    return files;
  };
  const QStringList before = filesBelowRig();
  const QStringList sessions = {"../x", ".hidden", "a/b", "a_b", "", QString(300, u'x'), "会话"};
  for (const QString& session : sessions) {
    ChatMessage message = cacheTestMessage("../m", ChatMessage::Role::user, session);
    message.images = {MessageAttachment::make(
        {.data = "bytes", .mimeType = "image/png", .fileName = QStringLiteral("../../evil")})};
    leave(session, {message});
  }
  settle();

  QStringList stored;
  for (const QString& path : filesBelowRig()) {
    // The rig's settings file may be written meanwhile.
    if (before.contains(path) || path.endsWith(QStringLiteral("/settings.ini"))) continue;
    const QFileInfo file(path);
    EXPECT_TRUE(file.absolutePath() == engineSteps(*engine).sessionMessagesDirectory() ||
                file.absolutePath() == engine->sessionAttachmentsDirectory())
        << path.toStdString();
    EXPECT_FALSE(file.fileName().startsWith(u'.')) << path.toStdString();
    if (file.absolutePath() == engineSteps(*engine).sessionMessagesDirectory())
      stored.append(file.fileName());
  }
  EXPECT_EQ(stored.size(), sessions.size());  // one file each: no two ids share one

  // Each session reads back its own messages.
  engine = restarted();
  for (const QString& session : sessions) {
    EngineDriver::shown(*engine).setCurrentSessionId(session);
    EngineDriver::shown(*engine).setMessages({});
    engine->restoreCache(session);
    settle();
    ASSERT_EQ(engine->messages().size(), 1) << session.toStdString();
    EXPECT_EQ(engine->messages().first().text, session);
    EXPECT_EQ(engine->messages().first().images.size(), 1);
  }
}

TEST_F(SessionCacheTest, AReferenceOnDiskCannotReadOutsideTheAttachmentsFolder) {
  ASSERT_TRUE(cacheTestWrite(supportFolder() + QStringLiteral("/secret"), "secret"));
  ASSERT_TRUE(cacheTestWrite(engine->sessionAttachmentsDirectory() + QStringLiteral("/ok"), "ok"));
  for (const char* file : {"../secret", ".", "..", "/etc/hostname", "", "ok"}) {
    AttachmentRef ref;
    ref.mime = QStringLiteral("application/pdf");
    ref.file = QString::fromLatin1(file);
    const auto image =
        SessionCacheStore::loadAttachment(ref, engine->sessionAttachmentsDirectory());
    EXPECT_EQ(image.has_value(), ref.file == QLatin1String("ok")) << file;
  }
}

TEST_F(SessionCacheTest, ABurstOfWritesLandsInTheOrderAskedFor) {
  constexpr int rounds = 120;
  QList<ChatMessage> growing;
  for (int i = 0; i < rounds; ++i) {
    growing.append(cacheTestMessage(QStringLiteral("m%1").arg(i), ChatMessage::Role::assistant,
                                    QString(200, u'x')));
    engineSteps(*engine).writeSessionMessagesFile(growing, cacheTestSession);
    engineSteps(*engine).saveThinkingSteps({cacheTestStep(StepStatus::completed, {})},
                                           QStringLiteral("m%1").arg(i), cacheTestSession);
  }
  settle();

  const QList<MessageRecord> stored = storedRecords(cacheTestSession);
  ASSERT_EQ(stored.size(), 80);  // the last list, trimmed
  EXPECT_EQ(stored.last().id, QStringLiteral("m%1").arg(rounds - 1));
  const std::optional<ThinkingStepsFile> steps =
      ThinkingStepsFile::read(engine->cacheStore().thinkingStepsFile(cacheTestSession));
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->recordsByMessage.size(), rounds);  // no read-change-write lost an entry
}

TEST_F(SessionCacheTest, ADamagedStepsFileIsReplacedByTheNewEntryAlone) {
  const QString path = engine->cacheStore().thinkingStepsFile(cacheTestSession);
  ASSERT_TRUE(cacheTestWrite(path, R"({"old": [{"id": 1}]})"));

  engineSteps(*engine).saveThinkingSteps({cacheTestStep(StepStatus::completed, {})},
                                         QStringLiteral("a1"), cacheTestSession);
  engineSteps(*engine).saveThinkingSteps({}, QStringLiteral("a2"), cacheTestSession);
  settle();

  const std::optional<ThinkingStepsFile> steps = ThinkingStepsFile::read(path);
  ASSERT_TRUE(steps);
  EXPECT_EQ(steps->recordsByMessage.keys(), QStringList{QStringLiteral("a1")});
}

TEST_F(SessionCacheTest, WritesAskedForBeforeASignOutLeaveNoFileBehind) {
  for (int i = 0; i < 20; ++i) {
    leave(QStringLiteral("s%1").arg(i), cacheTestConversation(30));
    engineSteps(*engine).saveThinkingSteps({cacheTestStep(StepStatus::completed, {})},
                                           QStringLiteral("m1"), QStringLiteral("s%1").arg(i));
  }
  resetEngine(*engine);
  settle();

  for (const QString& path :
       {engineSteps(*engine).sessionMessagesDirectory(),
        engineSteps(*engine).thinkingStepsDirectory(), engine->sessionAttachmentsDirectory()})
    EXPECT_TRUE(QDir(path).isEmpty(QDir::Files | QDir::Hidden)) << path.toStdString();

  leave(QStringLiteral("after"), cacheTestConversation(2));
  settle();
  EXPECT_EQ(storedRecords(QStringLiteral("after")).size(), 2);
}

}  // namespace
