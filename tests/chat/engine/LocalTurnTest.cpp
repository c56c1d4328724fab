#include "ChatTurnTestBed.h"
#include "FolderFixture.h"

#include "chat/engine/ChatEngineTimings.h"

#include <QJsonDocument>

#include <future>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr double kTurnFileTime = 1'600'000'000;  // before the manual clock's start

class LocalTurnTest : public ChatTurnTestBed {
 protected:
  void SetUp() override {
    ChatTurnTestBed::SetUp();
    engine->hooks().localSessionBinding =
        [this](const QString& sessionId) -> std::optional<LocalSessionBinding> {
      const auto it = bindings.constFind(sessionId);
      return it == bindings.cend() ? std::nullopt : std::optional(*it);
    };
    engine->hooks().conversationContainerId =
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

  QHash<QString, LocalSessionBinding> bindings;
  QHash<QString, QString> projects;
  FolderFixture folder;
};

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
    engine->fileIndexCache.clear();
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

    EXPECT_EQ(WebSocketChatService::readFolderSummaries(folder.root),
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

  // Sign-out and tenant switch forget every folder's index.
  engine->reset();
  EXPECT_TRUE(engine->fileIndexCache.isEmpty());
}

TEST_F(LocalTurnTest, ASecondSessionOfABusyProjectIsRefused) {
  projects.insert(shownSession, QStringLiteral("project-1"));
  projects.insert(otherSession, QStringLiteral("project-1"));
  bindings.insert(shownSession, {.folderPath = folder.root, .excelFilePath = {}});
  engine->sessionMessageCache.insert(otherSession, {assistantMessage("other-msg", "进行中", true)});
  addStream(otherSession, QStringLiteral("other-msg"));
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
  engine->hooks().takeProjectSnapshot =
      [released](const QString& folderPath) -> std::optional<ProjectSnapshotHandle> {
    released.wait();
    return ProjectSnapshotHandle{.id = "snap", .folderPath = folderPath};
  };
  engine->hooks().discardProjectSnapshot = [&](const ProjectSnapshotHandle& handle) {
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
  ASSERT_TRUE(
      waitUntil([&] { return engine->taskSnapshots.contains(kept); }, FakeService::kDefaultWait));
  EXPECT_EQ(engine->taskSnapshots.value(kept).folderPath, folder.root);

  // A round stopped before its snapshot is ready never keeps it.
  engine->keepTurnSnapshot(ProjectSnapshotHandle{.id = "late"}, shownSession, "gone-msg");
  const std::lock_guard guard(lock);
  EXPECT_EQ(discarded.size(), 1);
  EXPECT_EQ(discarded.value(0).id, QStringLiteral("late"));
  EXPECT_FALSE(engine->taskSnapshots.contains("gone-msg"));
  gate->open();
}

}  // namespace
