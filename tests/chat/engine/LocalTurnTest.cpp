#include "ChatTurnTestBed.h"
#include "FolderFixture.h"
#include "chat/engine/FakeEngineNeighbours.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/StreamTransfer.h"
#include "core/Background.h"

#include <QJsonDocument>
#include <QThreadPool>

#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr double kTurnFileTime = 1'600'000'000;  // before the manual clock's start

class LocalTurnTest : public ChatTurnTestBed {
 protected:
  void SetUp() override {
    ChatTurnTestBed::SetUp();
    FakeEngineNeighbours::of(*engine).localSessionBinding =
        [this](const QString& sessionId) -> std::optional<LocalSessionBinding> {
      const auto it = bindings.constFind(sessionId);
      return it == bindings.cend() ? std::nullopt : std::optional(*it);
    };
    FakeEngineNeighbours::of(*engine).conversationContainerId =
        [this](const QString& sessionId) -> std::optional<QString> {
      const auto it = projects.constFind(sessionId);
      return it == projects.cend() ? std::nullopt : std::optional(*it);
    };
    fake.on("POST", eventsPath, FakeReply::events({chunk("好的"), done()}));
    ASSERT_TRUE(folder.write("plan.md", "# 项目计划\n\n## 预算\n## 排期\n", kTurnFileTime));
    ASSERT_TRUE(folder.write("data.csv", "日期,金额\n1,2\n", kTurnFileTime));
    ASSERT_TRUE(folder.write("src/main.cpp", "int main() {}\n", kTurnFileTime));
  }

  // Sends a turn in the shown session and waits until its round is over; the reply bubble.
  ChatMessage sendAndSettle(const QString& text) {
    engine->sendToLocalAgent(text, {}, false);
    const QString msgId = placeholderId();
    EXPECT_TRUE(waitUntilSettled(shownSession));
    return shown(msgId);
  }
  static std::optional<ThinkingStep> folderStep(const ChatMessage& message) {
    for (const ThinkingStep& step : message.thinkingSteps)
      if (step.toolName == QStringLiteral("check_folder_changes")) return step;
    return std::nullopt;
  }

  // The user leaves the shown session for `sessionId` as the session switch does: the session
  // left is kept in the engine's caches, then the other one's messages are shown.
  void switchSession(const QString& sessionId, const QList<ChatMessage>& list) {
    const std::optional<QString> old = engine->currentSessionId();
    if (old) engine->saveCache(*old);
    engine->refreshCurrentStream();
    EngineDriver::shown(*engine).setMessages({});
    EngineDriver::shown(*engine).setCurrentThinkingSteps({});
    EngineDriver::shown(*engine).setCurrentSessionId(sessionId);
    engineSteps(*engine).noteSessionSwitch(old);
    EngineDriver::shown(*engine).setMessages(list);
  }
  // "role:content" of the messages a request carries before the turn's own.
  static QStringList sentHistory(const QJsonObject& body) {
    QStringList history;
    const QJsonArray list = body.value("messages").toArray();
    for (qsizetype i = 0; i + 1 < list.size(); ++i) {
      const QJsonObject message = list.at(i).toObject();
      history.append(message.value("role").toString() + u':' + message.value("content").toString());
    }
    return history;
  }

  QHash<QString, LocalSessionBinding> bindings;
  QHash<QString, QString> projects;
  FolderFixture folder;
};

TEST_F(LocalTurnTest, ATurnLeftWhileItPreparesCarriesTheHistoryOfItsOwnSession) {
  enum class Window { memoryFetch, upload, folderCheck };
  // What the switch keeps of the session left: its list, or nothing (a pushed session was
  // adopted) beside its stored messages, which may lag behind (an empty file here).
  enum class Left { keptList, storedFile, staleStoredFile };
  const struct {
    const char* name;
    Window window;
    Left left;
    // The turn goes with a forced skill and persona references, and the session switched to
    // sends its own before the first turn goes out.
    bool forcedOptions;
  } cases[] = {
      {"during the memory fetch", Window::memoryFetch, Left::keptList, false},
      {"during an upload", Window::upload, Left::keptList, false},
      {"during the local turn's folder check", Window::folderCheck, Left::keptList, false},
      {"with only the stored messages of the session left", Window::memoryFetch, Left::storedFile,
       false},
      {"with only a stale stored file of the session left", Window::memoryFetch,
       Left::staleStoredFile, false},
      {"forced skill and persona refs, during an upload", Window::upload, Left::keptList, true},
      {"forced skill and persona refs, during the folder check", Window::folderCheck,
       Left::keptList, true},
  };
  const QList<ChatMessage> historyA{userMessage("a-u0", "A 的问题"),
                                    assistantMessage("a-a0", "A 的回答", false)};
  const QList<ChatMessage> historyB{userMessage("b-u0", "B 的私事"),
                                    assistantMessage("b-a0", "B 的回答", false)};
  QThreadPool& pool = backgroundThreadPool(BackgroundPool::blocking);
  const int poolThreads = pool.maxThreadCount();
  const struct PoolRestore {
    QThreadPool& pool;
    int threads;
    ~PoolRestore() { pool.setMaxThreadCount(threads); }
  } poolRestore{pool, poolThreads};
  fake.on("POST", presignPath, [this](const RecordedRequest&) {
    return FakeReply::envelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/oss/a.png"},
                                           {"ossUrl", "https://cdn.test/a.png"}});
  });

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype sent = requestsTo(eventsPath).size();
    const qsizetype memoryAsked = requestsTo(memoryPath).size();
    const qsizetype putsStarted = requestsTo("/oss/a.png").size();
    const auto gate = newGate();
    fake.on("POST", memoryPath,
            c.window == Window::memoryFetch ? heldEnvelope(QJsonObject(), gate)
                                            : FakeReply::envelope(QJsonObject()));
    fake.on("PUT", "/oss/a.png", FakeReply::stream({"ok"}, "text/plain").gatedBy(gate));
    bindings.clear();
    FakeEngineNeighbours::of(*engine).takeProjectSnapshot = {};
    engine->forgetSessionCache(shownSession);
    showSession(shownSession, historyA);
    const TurnSendOptions optionsA =
        c.forcedOptions
            ? TurnSendOptions{QStringLiteral("skill-A"), QVariantMap{{"k", "a"}}, QList<qint64>{1}}
            : TurnSendOptions{};

    if (c.window == Window::folderCheck) {
      // The folder check runs on the blocking pool; with one thread, held until the gate
      // opens, the check waits.
      bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
      pool.setMaxThreadCount(1);
      pool.start([gate] { gate->pass(); });
      engine->sendToLocalAgent(QStringLiteral("A 的新问题"), {}, false, optionsA);
    } else {
      const QList<MessageAttachment> attachments =
          c.window == Window::upload
              ? QList<MessageAttachment>{attachment("i1", "PNG", "image/png", "a.png")}
              : QList<MessageAttachment>{};
      engine->sendToServerAgent(QStringLiteral("A 的新问题"), attachments, false, optionsA);
    }
    const QString msgId = placeholderId();

    switch (c.window) {
      case Window::memoryFetch:
        ASSERT_TRUE(waitForRequestsTo(memoryPath, memoryAsked + 1));
        break;
      case Window::upload:
        ASSERT_TRUE(waitForRequestsTo("/oss/a.png", putsStarted + 1));
        break;
      case Window::folderCheck:
        ASSERT_TRUE(waitUntil([&] { return folderStep(shown(msgId)).has_value(); },
                              FakeService::kDefaultWait));
        break;
    }
    if (c.left != Left::keptList) {
      engineSteps(*engine).writeSessionMessagesFile(
          c.left == Left::storedFile ? engine->messages() : QList<ChatMessage>{}, shownSession);
      ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
      EngineDriver::shown(*engine).setCurrentSessionId(otherSession);
      EngineDriver::shown(*engine).setMessages(historyB);
    } else {
      switchSession(otherSession, historyB);
    }
    if (c.forcedOptions) {
      engine->sendToServerAgent(QStringLiteral("B 的问题"), {}, false,
                                {QStringLiteral("skill-B"), {}, QList<qint64>{2}});
    }
    gate->open();

    ASSERT_TRUE(waitForRequestsTo(eventsPath, sent + (c.forcedOptions ? 2 : 1)));
    pool.setMaxThreadCount(poolThreads);
    QHash<QString, QJsonObject> bodies;
    for (const RecordedRequest& request : requestsTo(eventsPath).mid(sent)) {
      const QJsonObject sentBody = request.json();
      bodies.insert(sentBody.value("session_id").toString(), sentBody);
    }
    const QJsonObject body = bodies.value(shownSession);
    EXPECT_EQ(body.value("session_id"), QJsonValue(shownSession));
    EXPECT_EQ(sentHistory(body), (QStringList{"user:A 的问题", "assistant:A 的回答"}));
    if (c.forcedOptions) {
      EXPECT_EQ(body.value("forced_skill_id").toString(), QStringLiteral("skill-A"));
      EXPECT_EQ(body.value("forced_skill_args"), QJsonValue(QJsonObject{{"k", "a"}}));
      EXPECT_EQ(body.value("persona_doc_refs"), QJsonValue(QJsonArray{1}));
      const QJsonObject other = bodies.value(otherSession);
      EXPECT_EQ(other.value("forced_skill_id").toString(), QStringLiteral("skill-B"));
      EXPECT_FALSE(other.contains("forced_skill_args"));
      EXPECT_EQ(other.value("persona_doc_refs"), QJsonValue(QJsonArray{2}));
      EXPECT_TRUE(waitUntilSettled(otherSession));
    }
    EXPECT_TRUE(waitUntilSettled(shownSession));
  }
}

// The folder check waits for git: while every thread of the pool that history pages and
// attachments share is busy, a local turn's check still runs and the turn goes out.
TEST_F(LocalTurnTest, TheFolderCheckDoesNotWaitForTheSharedPool) {
  QThreadPool& shared = backgroundThreadPool(BackgroundPool::ui);
  const int sharedThreads = shared.maxThreadCount();
  const auto gate = newGate();
  shared.setMaxThreadCount(1);
  shared.start([gate] { gate->pass(); });
  const struct Restore {
    QThreadPool& pool;
    int threads;
    std::shared_ptr<StreamGate> gate;
    ~Restore() {
      gate->open();
      pool.waitForDone();
      pool.setMaxThreadCount(threads);
    }
  } restore{shared, sharedThreads, gate};
  bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
  showSession(shownSession, {});
  const qsizetype sent = requestsTo(eventsPath).size();
  engine->sendToLocalAgent(QStringLiteral("看看文件夹"), {}, false);
  EXPECT_TRUE(waitForRequestsTo(eventsPath, sent + 1));
}

// The engine's cache reads held until the test lets them go, each then run on a thread of its
// own as on the caches' read threads.
class HeldCacheReadsTest : public LocalTurnTest {
 protected:
  void SetUp() override {
    cacheReads = [this](std::function<void()> read) { heldReads.append(std::move(read)); };
    LocalTurnTest::SetUp();
  }
  void TearDown() override {
    releaseReads();
    LocalTurnTest::TearDown();
  }
  void releaseReads() {
    for (std::function<void()>& read : std::exchange(heldReads, {}))
      std::thread(std::move(read)).join();
  }

  // A turn started in the shown session's empty list, held at its memory fetch; the user then
  // leaves the session with nothing of it kept, and the fetch is answered. Its message id.
  QString sendAndLeaveWithNothingKept() {
    const auto gate = newGate();
    fake.on("POST", memoryPath, heldEnvelope(QJsonObject(), gate));
    const qsizetype memoryAsked = requestsTo(memoryPath).size();
    showSession(shownSession, {});
    engine->sendToServerAgent(QStringLiteral("A 的新问题"), {}, false);
    const QString msgId = placeholderId();
    EXPECT_TRUE(waitForRequestsTo(memoryPath, memoryAsked + 1));
    EngineDriver::shown(*engine).setCurrentSessionId(otherSession);
    EngineDriver::shown(*engine).setMessages({});
    gate->open();
    return msgId;
  }
  void storeHistory(const QList<ChatMessage>& messages) {
    engineSteps(*engine).writeSessionMessagesFile(messages, shownSession);
    ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
  }

  QList<std::function<void()>> heldReads;
};

// A turn whose session only its file holds the history of waits for the file's read, which runs
// off the main thread: the file rewritten while the read is held is the one the request carries.
TEST_F(HeldCacheReadsTest, ATurnLeftWithOnlyItsFileReadsItsHistoryOffTheMainThread) {
  storeHistory({userMessage("a-u0", "旧的问题"), assistantMessage("a-a0", "旧的回答", false)});
  const qsizetype sent = requestsTo(eventsPath).size();
  sendAndLeaveWithNothingKept();

  ASSERT_TRUE(waitUntil([&] { return !heldReads.isEmpty(); }, FakeService::kDefaultWait));
  EXPECT_EQ(heldReads.size(), 1);
  EXPECT_EQ(requestsTo(eventsPath).size(), sent);
  storeHistory({userMessage("a-u1", "A 的问题"), assistantMessage("a-a1", "A 的回答", false)});
  releaseReads();

  ASSERT_TRUE(waitForRequestsTo(eventsPath, sent + 1));
  const QJsonObject body = requestsTo(eventsPath).constLast().json();
  EXPECT_EQ(body.value("session_id"), QJsonValue(shownSession));
  EXPECT_EQ(sentHistory(body), (QStringList{"user:A 的问题", "assistant:A 的回答"}));
  EXPECT_TRUE(waitUntilSettled(shownSession));
}

// A round that ends, or whose identity leaves, while its history is read sends nothing.
TEST_F(HeldCacheReadsTest, ATurnEndedWhileItsHistoryIsReadSendsNothing) {
  enum class End { stopped, identityLeft };
  const struct {
    const char* name;
    End end;
  } cases[] = {
      {"the user goes back and stops it", End::stopped},
      {"the identity that sent it signs out", End::identityLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config->setUserUnionId(QStringLiteral("on_1"));
    storeHistory({userMessage("a-u0", "A 的问题"), assistantMessage("a-a0", "A 的回答", false)});
    const qsizetype sent = requestsTo(eventsPath).size();
    LogCapture log(QStringLiteral("WebSocketChat"));
    const QString msgId = sendAndLeaveWithNothingKept();
    ASSERT_TRUE(waitUntil([&] { return !heldReads.isEmpty(); }, FakeService::kDefaultWait));

    if (c.end == End::stopped) {
      EngineDriver::shown(*engine).setCurrentSessionId(shownSession);
      engine->stop();
    } else {
      config->clearIdentity();
    }
    releaseReads();
    // The read's result was posted before its thread ended; this hands it to the turn.
    drainMainQueue();

    const SessionStream* record = EngineDriver::rounds(*engine).stream(shownSession);
    EXPECT_TRUE(!record || !record->transfer);
    EXPECT_EQ(requestsTo(eventsPath).size(), sent);
    if (c.end == End::stopped) {
      EXPECT_TRUE(logHas(
          log, QStringLiteral("⏹ 读取历史期间本轮已结束，不再发送 msgId=") +
                   EngineTurnLog::shortId(msgId)));
    }
    resetEngine(*engine);
    drainMainQueue();
  }
}

// The app's sign-out clears the identity at once and runs the engine's reset after it: what the
// turn of the identity that left still does in between neither goes out nor changes its reply.
TEST_F(LocalTurnTest, ATurnOfAnIdentityThatLeftGoesNoFurther) {
  enum class Window { memoryFetch, upload, folderCheck, stream };
  const struct {
    const char* name;
    Window window;
  } cases[] = {
      {"left during the memory fetch", Window::memoryFetch},
      {"left during an upload", Window::upload},
      {"left during the local turn's folder check", Window::folderCheck},
      {"left while the reply streams", Window::stream},
  };
  QThreadPool& pool = backgroundThreadPool(BackgroundPool::blocking);
  const int poolThreads = pool.maxThreadCount();
  const struct PoolRestore {
    QThreadPool& pool;
    int threads;
    ~PoolRestore() { pool.setMaxThreadCount(threads); }
  } poolRestore{pool, poolThreads};
  fake.on("POST", presignPath, [this](const RecordedRequest&) {
    return FakeReply::envelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/oss/a.png"},
                                           {"ossUrl", "https://cdn.test/a.png"},
                                           {"uploadId", 9}});
  });
  fake.on("POST", commitPath, FakeReply::envelope());

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config->setUserUnionId(QStringLiteral("on_1"));
    const qsizetype sent = requestsTo(eventsPath).size();
    const qsizetype commits = requestsTo(commitPath).size();
    const qsizetype putsStarted = requestsTo("/oss/a.png").size();
    const auto gate = newGate();
    fake.on("POST", memoryPath,
            c.window == Window::memoryFetch ? heldEnvelope(QJsonObject(), gate)
                                            : FakeReply::envelope(QJsonObject()));
    fake.on("PUT", "/oss/a.png", FakeReply::stream({"ok"}, "text/plain").gatedBy(gate));
    fake.on("POST", eventsPath,
            c.window == Window::stream
                ? FakeReply::events({chunk("一。"), chunk("二。"), done()}).gatedBy(gate)
                : FakeReply::events({chunk("好的"), done()}));
    bindings.clear();
    FakeEngineNeighbours::of(*engine).takeProjectSnapshot = {};
    showSession(shownSession, {});
    LogCapture log(QStringLiteral("WebSocketChat"));

    if (c.window == Window::folderCheck) {
      // The folder check runs on the blocking pool; with one thread, held until the gate
      // opens, the check waits.
      bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
      pool.setMaxThreadCount(1);
      pool.start([gate] { gate->pass(); });
      engine->sendToLocalAgent(QStringLiteral("问"), {}, false);
    } else {
      const QList<MessageAttachment> attachments =
          c.window == Window::upload
              ? QList<MessageAttachment>{attachment("i1", "PNG", "image/png", "a.png")}
              : QList<MessageAttachment>{};
      engine->sendToServerAgent(QStringLiteral("问"), attachments, false);
    }
    const QString msgId = placeholderId();

    switch (c.window) {
      case Window::memoryFetch:
        ASSERT_TRUE(waitForLogStarting(log, QStringLiteral("📡 fetching memory")));
        break;
      case Window::upload:
        ASSERT_TRUE(waitForRequestsTo("/oss/a.png", putsStarted + 1));
        break;
      case Window::folderCheck:
        ASSERT_TRUE(waitUntil([&] { return folderStep(shown(msgId)).has_value(); },
                              FakeService::kDefaultWait));
        break;
      case Window::stream:
        gate->release();
        ASSERT_TRUE(waitUntil(
            [&] { return liveRounds(*engine).assemblies().value(shownSession).rawText == "一。"; },
            FakeService::kDefaultWait));
        break;
    }
    config->clearIdentity();
    gate->open();

    // Whatever the turn waited for has come and been handed on.
    switch (c.window) {
      case Window::memoryFetch:
        ASSERT_TRUE(waitForLogStarting(log, QStringLiteral("✓ memory fetched")));
        break;
      case Window::upload:
        // The commit would follow the transfer at once; it would carry the next user's token.
        EXPECT_FALSE(waitUntil([&] { return requestsTo(commitPath).size() > commits; },
                               std::chrono::seconds(1)));
        break;
      case Window::folderCheck:
        ASSERT_TRUE(pool.waitForDone(5000));
        break;
      case Window::stream:
        ASSERT_TRUE(waitUntil(
            [&] {
              const auto record = liveRounds(*engine).streams().constFind(shownSession);
              return record != liveRounds(*engine).streams().cend() && record->transfer &&
                     record->transfer->hasEnded();
            },
            FakeService::kDefaultWait));
        break;
    }
    drainMainQueue();
    pool.setMaxThreadCount(poolThreads);

    // A turn still being prepared started no request; the streaming one had its own.
    const SessionStream record = liveRounds(*engine).streams().value(shownSession);
    EXPECT_EQ(record.msgId, msgId);
    EXPECT_EQ(record.transfer != nullptr, c.window == Window::stream);
    EXPECT_EQ(requestsTo(eventsPath).size(), sent + (c.window == Window::stream ? 1 : 0));
    const ChatMessage reply = shown(msgId);
    EXPECT_TRUE(reply.isStreaming);
    EXPECT_FALSE(reply.text.contains(QStringLiteral("二"))) << reply.text.toStdString();
    EXPECT_FALSE(liveRounds(*engine).assemblies().value(shownSession).rawText.contains("二"));

    // The engine's reset follows, as in the app.
    resetEngine(*engine);
    drainMainQueue();
  }
}

TEST_F(LocalTurnTest, ATurnOnAPlainOrAGitFolderSendsTheFolderContextWithItsSummaries) {
  const struct {
    const char* name;
    bool git;
    QString kind;
  } cases[] = {{"plain folder", false, "普通目录"}, {"git repository", true, "git 仓库"}};
  for (const auto& c : cases) {
    if (c.git) {
      // The summary index the plain turn wrote would be one of the repository's files.
      QDir(folder.path(".velto")).removeRecursively();
      ASSERT_TRUE(folder.commitAll());
    }
    const qsizetype before = requestsTo(eventsPath).size();
    // A sign-out forgets every folder's index: the turn indexes the folder afresh.
    resetEngine(*engine);
    drainMainQueue();
    bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
    showSession(shownSession, {});

    const ChatMessage reply = sendAndSettle(QStringLiteral("看看项目计划"));

    const RecordedRequest sent = requestsTo(eventsPath).value(before);
    const QJsonObject body = sent.json();
    EXPECT_EQ(body.value("business_module"), QJsonValue("folder_session")) << c.name;
    EXPECT_EQ(body.value("max_tokens"), QJsonValue(8192)) << c.name;
    EXPECT_EQ(body.value("session_id"), QJsonValue(shownSession)) << c.name;
    const QString extra = body.value("extra_context").toString();
    EXPECT_TRUE(
        extra.startsWith("## 当前工作文件夹\n工作目录：" + folder.root +
                         "\n\n下方是该目录的文件索引，请直接根据索引定位文件，无需全量扫描。"))
        << c.name << extra.toStdString();
    EXPECT_TRUE(extra.contains("文件索引（共 3 个，" + c.kind + "）")) << c.name;
    EXPECT_TRUE(extra.contains("plan.md  ← 项目计划 ｜ 预算 / 排期")) << c.name;

    const std::optional<ThinkingStep> step = folderStep(reply);
    ASSERT_TRUE(step) << c.name;
    EXPECT_EQ(step->type, ThinkingStepType::toolCall) << c.name;
    EXPECT_EQ(step->status, StepStatus::completed) << c.name;
    EXPECT_EQ(step->toolInput, (QJsonObject{{"path", folder.root}})) << c.name;
    EXPECT_EQ(step->toolResult, "已建立文件索引（共 3 个文件，" + c.kind + "）") << c.name;
    EXPECT_EQ(reply.text, QStringLiteral("好的")) << c.name;

    EXPECT_EQ(FolderDigest::readFolderSummaries(folder.root),
              (QHash<QString, QString>{{"plan.md", "项目计划 ｜ 预算 / 排期"},
                                       {"data.csv", "CSV 1行，表头：日期/金额"}}))
        << c.name;
  }
}

TEST_F(LocalTurnTest, TheFolderStepTellsAFreshAnUnchangedAChangedAndAReindexedFolder) {
  bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
  showSession(shownSession, {});
  const auto status = [this](const QString& text) {
    const std::optional<ThinkingStep> step = folderStep(sendAndSettle(text));
    return step ? step->toolResult.value_or(QStringLiteral("(none)")) : QStringLiteral("(no step)");
  };

  EXPECT_EQ(status("一"), "已建立文件索引（共 3 个文件，普通目录）");
  clock.advanceMSecs(10'000);
  EXPECT_EQ(status("二"), "文件无变化，使用缓存索引（共 3 个文件）");
  ASSERT_TRUE(folder.write("plan.md", "# 新计划\n", clock.nowSecsSinceEpoch() + 1));
  clock.advanceMSecs(10'000);
  EXPECT_EQ(status("三"), "检测到 1 个文件变化：\nplan.md");
  clock.advanceMSecs(61'000);
  EXPECT_EQ(status("四"), "已重新建立文件索引（共 3 个文件，普通目录）");
  EXPECT_EQ(requestsTo(eventsPath).size(), 4);

  // Sign-out and tenant switch forget every folder's index: the next turn builds it afresh.
  resetEngine(*engine);
  drainMainQueue();
  showSession(shownSession, {});
  EXPECT_EQ(status("五"), "已建立文件索引（共 3 个文件，普通目录）");
}

TEST_F(LocalTurnTest, ASecondSessionOfABusyProjectIsRefused) {
  projects.insert(shownSession, QStringLiteral("project-1"));
  projects.insert(otherSession, QStringLiteral("project-1"));
  bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
  // The other session of the project was left while its answer streamed.
  showSession(otherSession, {assistantMessage("other-msg", "进行中", true)});
  sendStream(otherSession, QStringLiteral("other-msg"));
  engine->saveCache(otherSession);
  showSession(shownSession, {});
  LogCapture log(QStringLiteral("WebSocketChat"));

  engine->sendToLocalAgent(QStringLiteral("改一下"), {}, false);

  EXPECT_TRUE(engine->messages().isEmpty());
  EXPECT_EQ(toasts, QStringList{"warning 2500ms 同一项目里已有任务在进行，完成后再试"});
  EXPECT_EQ(log.messages(),
            QStringList{"⚠️ sendToLocalAgent blocked: project busy cid=project-"});

  // A session of another project goes ahead.
  projects.insert(shownSession, QStringLiteral("project-2"));
  engine->sendToLocalAgent(QStringLiteral("改一下"), {}, false);
  EXPECT_EQ(engine->messages().size(), 2);
}

TEST_F(LocalTurnTest, SessionsWithoutAFolderSendNoFolderCheck) {
  const struct {
    const char* name;
    std::optional<LocalSessionBinding> binding;
    QString module;
    QString section;  // a part of "extra_context"; empty: the key is absent
  } cases[] = {
      {"spreadsheet", LocalSessionBinding{.folderPath = {}, .excelFilePath = "/data/预算表.xlsx"},
       "excel_session", "## 当前 Excel 文件\n文件名：预算表.xlsx\n文件路径：/data/预算表.xlsx\n"},
      {"empty folder path", LocalSessionBinding{.folderPath = QString(), .excelFilePath = {}},
       "folder_session", ""},
      {"conversation gone", std::nullopt, "chat", ""},
  };
  for (const auto& c : cases) {
    const qsizetype before = requestsTo(eventsPath).size();
    bindings.remove(shownSession);
    if (c.binding) bindings.insert(shownSession, *c.binding);
    showSession(shownSession, {});

    const ChatMessage reply = sendAndSettle(QStringLiteral("你好"));

    EXPECT_FALSE(folderStep(reply)) << c.name;
    const QJsonObject body = requestsTo(eventsPath).value(before).json();
    EXPECT_EQ(body.value("business_module"), QJsonValue(c.module)) << c.name;
    if (c.section.isEmpty()) {
      EXPECT_FALSE(body.contains("extra_context")) << c.name;
    } else {
      EXPECT_TRUE(body.value("extra_context").toString().startsWith(c.section)) << c.name;
    }
  }
}

TEST_F(LocalTurnTest, TheTurnsSnapshotIsKeptWhileItsRoundLivesAndDiscardedAfter) {
  std::mutex lock;
  QList<ProjectSnapshotHandle> discarded;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  FakeEngineNeighbours::of(*engine).takeProjectSnapshot =
      [released](const QString& folderPath) -> std::optional<ProjectSnapshotHandle> {
    released.wait();
    return ProjectSnapshotHandle{.id = "snap", .folderPath = folderPath};
  };
  FakeEngineNeighbours::of(*engine).discardProjectSnapshot =
      [&](const ProjectSnapshotHandle& handle) {
        const std::lock_guard guard(lock);
        discarded.append(handle);
      };
  bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
  // The memory fetch is held, so the round stays in its preparation.
  auto gate = newGate();
  fake.on("POST", memoryPath, heldEnvelope(QJsonObject(), gate));
  showSession(shownSession, {});

  engine->sendToLocalAgent(QStringLiteral("一"), {}, false);
  const QString kept = placeholderId();
  release.set_value();
  ASSERT_TRUE(waitUntil([&] { return liveRounds(*engine).snapshots().contains(kept); },
                        FakeService::kDefaultWait));
  EXPECT_EQ(liveRounds(*engine).snapshots().value(kept).folderPath, folder.root);

  // A round stopped before its snapshot is ready never keeps it.
  engineInside(*engine).turns.keepSnapshot(ProjectSnapshotHandle{.id = "late"}, shownSession,
                                           "gone-msg");
  const std::lock_guard guard(lock);
  EXPECT_EQ(discarded.size(), 1);
  EXPECT_EQ(discarded.value(0).id, QStringLiteral("late"));
  EXPECT_FALSE(liveRounds(*engine).snapshots().contains("gone-msg"));
  gate->open();
}

// The send's named entry points each run their step of a local turn whose round is open: the
// folder check goes on to the request, the upload too, the request goes out at once, and the
// snapshot is kept under the round's message.
TEST_F(LocalTurnTest, EachNamedEntryPointRunsItsStepOfAnOpenLocalRound) {
  FakeEngineNeighbours::of(*engine).takeProjectSnapshot =
      [](const QString& folderPath) -> std::optional<ProjectSnapshotHandle> {
    return ProjectSnapshotHandle{.id = "snap", .folderPath = folderPath};
  };
  bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
  using Turn = TurnPipeline::LocalTurn;
  TurnPipeline& turns = engineInside(*engine).turns;
  const QString context = QStringLiteral("## 当前工作文件夹\n测试上下文");
  const struct {
    const char* name;
    std::function<void(const QString& msgId)> run;
    bool sends;
    bool checksFolder;
  } cases[] = {
      {"checkFolderChanges",
       [&](const QString& msgId) {
         turns.checkFolderChanges({}, shownSession, msgId, QStringLiteral("问"), {});
       },
       true, true},
      {"uploadAttachmentsThenSendLocal",
       [&](const QString& msgId) {
         turns.uploadAttachmentsThenSendLocal(Turn{"问", {}, msgId, shownSession, {}}, context);
       },
       true, false},
      {"runLocalAgentTurn",
       [&](const QString& msgId) {
         turns.runLocalAgentTurn(Turn{"问", {}, msgId, shownSession, {}}, context, {});
       },
       true, false},
      {"takeTurnSnapshot",
       [&](const QString& msgId) { turns.takeTurnSnapshot(folder.root, shownSession, msgId); },
       false, false},
  };
  for (const auto& c : cases) {
    showSession(shownSession, {});
    const qsizetype before = requestsTo(eventsPath).size();
    const QString msgId = roundKeeperOf(*engine).openRound(shownSession, QStringLiteral("问"), {},
                                                           {}, QStringLiteral("test"), {});

    c.run(msgId);

    if (!c.sends) {
      ASSERT_TRUE(waitUntil([&] { return liveRounds(*engine).snapshots().contains(msgId); },
                            FakeService::kDefaultWait))
          << c.name;
      EXPECT_EQ(liveRounds(*engine).snapshots().value(msgId).folderPath, folder.root) << c.name;
      engine->stop();
      ASSERT_TRUE(waitUntilSettled(shownSession)) << c.name;
      continue;
    }
    ASSERT_TRUE(waitUntilSettled(shownSession)) << c.name;
    ASSERT_EQ(requestsTo(eventsPath).size(), before + 1) << c.name;
    const QString extra =
        requestsTo(eventsPath).value(before).json().value("extra_context").toString();
    EXPECT_EQ(extra.contains(c.checksFolder ? QStringLiteral("文件索引") : context), true)
        << c.name << extra.toStdString();
    EXPECT_EQ(folderStep(shown(msgId)).has_value(), c.checksFolder) << c.name;
    EXPECT_EQ(shown(msgId).text, QStringLiteral("好的")) << c.name;
  }
}

}  // namespace
