// A turn of a session bound to a folder, with the real local actions and the real project
// snapshots: the turn's first file change must land after its snapshot has copied the folder,
// however late a pool thread picks the snapshot up, so that "撤销" on the turn's file-change card
// puts the original content back.

#include "chat/engine/ChatTurnTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FakeEngineNeighbours.h"

#include "agent/server/NativeActionDispatcher.h"
#include "agent/server/ScopedPath.h"
#include "chat/engine/PendingFolderSnapshots.h"
#include "chat/engine/RoundRegistry.h"
#include "core/Background.h"
#include "workspace/projects/ProjectSnapshotService.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

namespace {

using namespace std::chrono_literals;

const QString kToolResultPath = QStringLiteral("/api/native/tool_result");
const QByteArray kOriginal = "原来的内容\n";
const QByteArray kChanged = "智能体改过的内容\n";

// The local actions with one more, "test_hold", that blocks its tool-call thread until the test
// lets it go, as a long shell command or download would.
class HoldingDispatcher : public LocalActionDispatcher {
 public:
  QByteArray dispatchAction(const QString& action, const QJsonObject& body,
                            const NativeFolderBinding& binding) override {
    if (action != QLatin1String("test_hold")) return real.dispatchAction(action, body, binding);
    running.release();
    gate.acquire();
    return QByteArrayLiteral(R"({"ok":true})");
  }

  NativeActionDispatcher real;
  QSemaphore running;
  QSemaphore gate;
};

class TurnSnapshotOrderTest : public ChatTurnTestBed {
 protected:
  void SetUp() override {
    ChatTurnTestBed::SetUp();
    if (HasFatalFailure()) return;
    client->setCachedToken(QStringLiteral("token-1"));
    root = ScopedPath::canonicalPath(projectDir.path()).value_or(QString());
    ASSERT_FALSE(root.isEmpty());
    writeFile(QStringLiteral("notes.txt"), kOriginal);
    snapshots = std::make_unique<ProjectSnapshotService>(snapshotBase.path());

    FakeEngineNeighbours& hooks = FakeEngineNeighbours::of(*engine);
    hooks.localSessionBinding = [this](const QString&) -> std::optional<LocalSessionBinding> {
      return LocalSessionBinding{.folderPath = root, .excelFilePath = {}};
    };
    hooks.seededSessionFolder = [this](const QString&) -> std::optional<SessionFolderEntry> {
      return SessionFolderEntry{.containerId = {}, .folder = root};
    };
    // The snapshot job as a pool thread runs it; `snapshotGate` holds it before it starts.
    hooks.takeProjectSnapshot =
        [this](const QString& folder) -> std::optional<ProjectSnapshotHandle> {
      snapshotGate.acquire();
      snapshotGate.release();
      return snapshots->takeSnapshot(folder);
    };
    hooks.projectSnapshotChanges = [](const ProjectSnapshotHandle& handle) {
      return ProjectSnapshotService::changes(handle);
    };
    hooks.discardProjectSnapshot = [](const ProjectSnapshotHandle& handle) {
      ProjectSnapshotService::discard(handle);
    };
    engine->localActions().bind(actions);
    fake.on("POST", kToolResultPath, FakeReply::json(QJsonObject{{"ok", true}}));
    fake.on("POST", eventsPath, FakeReply::events({chunk("改好了"), done()}));
    showSession(shownSession, {});
  }

  void TearDown() override {
    actions->gate.release(1000);
    snapshotGate.release(1000);
    releasePool();
    ChatTurnTestBed::TearDown();
  }

  void writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(root + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  QByteArray readFile(const QString& name) const {
    QFile file(root + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Every thread of the global pool held until `releasePool`.
  void saturatePool() {
    QThreadPool& pool = *QThreadPool::globalInstance();
    poolHolders = pool.maxThreadCount();
    for (int i = 0; i < poolHolders; ++i) {
      pool.start([this] {
        poolHeld.release();
        poolGate.acquire();
      });
    }
    ASSERT_TRUE(poolHeld.tryAcquire(poolHolders, 5000));
  }
  void releasePool() {
    poolGate.release(poolHolders);
    poolHolders = 0;
  }

  // The tool call as the gateway pushes it for the shown session.
  void invoke(const QString& requestId, const QJsonObject& input,
              const QString& sessionId = shownSession) {
    EngineDriver::toolCall(*engine, QJsonObject{{"type", "tool_invoke"},
                                                {"request_id", requestId},
                                                {"tool_input", input},
                                                {"session_id", sessionId}});
  }
  std::optional<QJsonObject> toolResult(const QString& requestId) const {
    for (const RecordedRequest& request : fake.requests()) {
      if (request.path != kToolResultPath) continue;
      const QJsonObject body = request.json();
      if (body.value("request_id").toString() == requestId)
        return QJsonDocument::fromJson(body.value("content").toString().toUtf8()).object();
    }
    return std::nullopt;
  }
  [[nodiscard]] bool waitForToolResult(const QString& requestId) {
    return waitUntil([&] { return toolResult(requestId).has_value(); }, 10s);
  }

  // The round goes on to its request and ends; the turn's file-change card, if it got one.
  std::optional<FileChangeData> finishRoundAndTakeCard(const QString& msgId) {
    memoryGate->open();
    if (!waitUntilSettled(shownSession)) {
      ADD_FAILURE() << "the round did not end";
      return std::nullopt;
    }
    std::optional<FileChangeData> card;
    waitUntil(
        [&] {
          for (const ContentBlock& block : shown(msgId).contentBlocks)
            if (block.fileChange) card = block.fileChange;
          return card.has_value();
        },
        5s);
    return card;
  }

  std::shared_ptr<HoldingDispatcher> actions = std::make_shared<HoldingDispatcher>();
  QTemporaryDir projectDir{temporaryHome() + QStringLiteral("/project-XXXXXX")};
  QTemporaryDir snapshotBase;
  QString root;
  std::unique_ptr<ProjectSnapshotService> snapshots;
  QSemaphore snapshotGate{1};
  std::shared_ptr<StreamGate> memoryGate;
  QSemaphore poolHeld;
  QSemaphore poolGate;
  int poolHolders = 0;
};

TEST_F(TurnSnapshotOrderTest, TheFirstWriteOfARoundWaitsForItsSnapshotAndUndoRestoresTheOriginal) {
  enum class Delay { snapshotJobNotStarted, globalPoolSaturated };
  const struct {
    const char* name;
    Delay delay;
  } cases[] = {
      {"the snapshot job queued but not started yet", Delay::snapshotJobNotStarted},
      {"every thread of the global pool busy", Delay::globalPoolSaturated},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++round;
    writeFile(QStringLiteral("notes.txt"), kOriginal);
    // The memory fetch is held, so the round stays in its preparation while the tool calls run.
    memoryGate = newGate();
    fake.on("POST", memoryPath, heldEnvelope(QJsonObject(), memoryGate));
    if (c.delay == Delay::snapshotJobNotStarted) {
      ASSERT_TRUE(snapshotGate.tryAcquire());
    } else {
      saturatePool();
      if (HasFatalFailure()) return;
    }

    engine->sendToLocalAgent(QStringLiteral("把 notes.txt 改一下"), {}, false);
    const QString msgId = placeholderId();
    // The folder counts as being snapshotted from the moment the turn started.
    EXPECT_TRUE(PendingFolderSnapshots::isPending(root + QStringLiteral("/notes.txt")));

    const QString writeId = QStringLiteral("write-%1").arg(round);
    invoke(writeId, {{"action", "file_write"},
                     {"path", "notes.txt"},
                     {"content", QString::fromUtf8(kChanged)}});
    // Tool calls have threads of their own: a read asked after the write is answered while the
    // snapshot waits (or the global pool is still held), and the write is not.
    const QString readId = QStringLiteral("read-%1").arg(round);
    invoke(readId, {{"action", "file_read"}, {"path", "notes.txt"}});
    ASSERT_TRUE(waitForToolResult(readId));
    EXPECT_EQ(toolResult(readId)->value("content").toString().toUtf8(), kOriginal);
    EXPECT_FALSE(toolResult(writeId).has_value());
    EXPECT_EQ(readFile(QStringLiteral("notes.txt")), kOriginal);

    // The snapshot job runs now; the write lands after it.
    if (c.delay == Delay::snapshotJobNotStarted) {
      snapshotGate.release();
    } else {
      releasePool();
    }
    ASSERT_TRUE(waitForToolResult(writeId));
    EXPECT_EQ(toolResult(writeId)->value("ok"), QJsonValue(true));
    EXPECT_EQ(readFile(QStringLiteral("notes.txt")), kChanged);

    const std::optional<FileChangeData> card = finishRoundAndTakeCard(msgId);
    ASSERT_TRUE(card.has_value());
    ASSERT_EQ(card->changes.size(), 1);
    EXPECT_EQ(card->changes.value(0).relPath, QStringLiteral("notes.txt"));
    EXPECT_EQ(card->changes.value(0).kind, ProjectFileChange::Kind::modified);
    ASSERT_TRUE(card->handle.cloned);
    // "撤销" on the card.
    EXPECT_TRUE(snapshots->restore(card->handle, card->changes));
    EXPECT_EQ(readFile(QStringLiteral("notes.txt")), kOriginal);
  }
}

// Long tool calls (of another session's round in the same folder) hold every tool-call thread; the
// turn's snapshot is still taken at once, and the turn's write, queued behind them, lands after
// it.
TEST_F(TurnSnapshotOrderTest, BusyToolCallThreadsCannotStarveTheTurnsSnapshot) {
  sendPreparingStream(otherSession, QStringLiteral("other-round"));
  for (int i = 0; i < blockingPoolThreads; ++i)
    invoke(QStringLiteral("hold-%1").arg(i), {{"action", "test_hold"}}, otherSession);
  EXPECT_TRUE(actions->running.tryAcquire(blockingPoolThreads, 5000));
  memoryGate = newGate();
  fake.on("POST", memoryPath, heldEnvelope(QJsonObject(), memoryGate));

  engine->sendToLocalAgent(QStringLiteral("把 notes.txt 改一下"), {}, false);
  const QString msgId = placeholderId();
  EXPECT_TRUE(
      waitUntil([&] { return EngineDriver::rounds(*engine).snapshots().contains(msgId); }, 5s));
  invoke(
      QStringLiteral("write"),
      {{"action", "file_write"}, {"path", "notes.txt"}, {"content", QString::fromUtf8(kChanged)}});
  actions->gate.release(blockingPoolThreads);
  ASSERT_TRUE(waitForToolResult(QStringLiteral("write")));
  EXPECT_EQ(readFile(QStringLiteral("notes.txt")), kChanged);

  const std::optional<FileChangeData> card = finishRoundAndTakeCard(msgId);
  ASSERT_TRUE(card.has_value());
  EXPECT_TRUE(snapshots->restore(card->handle, card->changes));
  EXPECT_EQ(readFile(QStringLiteral("notes.txt")), kOriginal);
}

}  // namespace
