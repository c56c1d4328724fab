#include "PushTestBed.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/LocalActionDispatcher.h"

namespace {

// The local action server answering every call with the bytes the test set.
class ScriptedStepDispatcher : public LocalActionDispatcher {
 public:
  QByteArray dispatchAction(const QString&, const QJsonObject&,
                            const NativeFolderBinding&) override {
    return reply;
  }
  QByteArray reply;
};

// Rounds on screen whose agent calls a tool: the service streams the call,
// pushes it to the app, and once the app has answered streams its own result for it ("ok",
// with its summary), as the service does.
class ToolStepOutcomeTest : public PushTestBed {
 protected:
  void SetUp() override {
    PushTestBed::SetUp();
    if (HasFatalFailure()) return;
    fake.on("POST", QStringLiteral("/api/native/tool_result"),
            FakeReply::json(QJsonObject{{"ok", true}}));
    engine->localActions().bind(dispatcher);
    FakeEngineNeighbours::of(*engine).seededSessionFolder =
        [this](const QString& id) -> std::optional<SessionFolderEntry> {
      const auto found = folders.constFind(id);
      if (found == folders.cend()) return std::nullopt;
      return SessionFolderEntry{QString(), *found};
    };
    ASSERT_TRUE(connectAndWait());
  }

  // A new round of `session` on screen, with its folder (empty: none bound).
  void startRound(const QString& sessionId, const QString& folder) {
    session = sessionId;
    folders.insert(session, folder);
    EngineDriver::shown(*engine).setCurrentSessionId(session);
    EngineDriver::shown(*engine).setCurrentThinkingSteps({});
    EngineDriver::shown(*engine).setMessages(
        {ChatMessage::make(QStringLiteral("u1"), ChatMessage::Role::user, "写个笔记", false),
         ChatMessage::make(reply, ChatMessage::Role::assistant, {}, true)});
    ASSERT_TRUE(beginHeldTurn(session, reply));
  }

  void event(const QJsonObject& object) {
    EngineDriver::streamEvent(*engine, object, reply, session);
  }

  qsizetype resultPosts() const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/tool_result")) ++count;
    return count;
  }

  // The call of a round as the service carries it, up to the service's own result.
  void runCall() {
    const QJsonObject input{{"action", "file_write"}, {"path", "笔记.md"}, {"content", "# 笔记"}};
    event({{"type", "tool_call"},
           {"tool_id", "tool-1"},
           {"tool_name", "file_write"},
           {"tool_input", input}});
    const qsizetype before = resultPosts();
    fake.pushWebSocketFrame(0, compact({{"type", "tool_invoke"},
                                        {"request_id", "req-1"},
                                        {"session_id", session},
                                        {"tool_name", "file_write"},
                                        {"tool_input", input}}));
    ASSERT_TRUE(waitUntil([&] { return resultPosts() > before; }));
    event({{"type", "tool_result"},
           {"tool_use_id", "tool-1"},
           {"content", "ok"},
           {"display_summary", "写入 笔记.md"}});
    steps.advance(ChatEngineTimings::publishDelay);
  }

  std::optional<ThinkingStep> shownStep() const {
    for (const ChatMessage& message : engine->messages()) {
      if (message.id != reply) continue;
      for (const ContentBlock& block : message.contentBlocks)
        if (block.toolStep) return block.toolStep;
    }
    return std::nullopt;
  }

  QList<ThinkingStep> shownMessageSteps() const {
    for (const ChatMessage& message : engine->messages())
      if (message.id == reply) return message.thinkingSteps;
    return {};
  }

  QString session;
  const QString reply = QStringLiteral("m1");
  QHash<QString, QString> folders;
  std::shared_ptr<ScriptedStepDispatcher> dispatcher = std::make_shared<ScriptedStepDispatcher>();
};

TEST_F(ToolStepOutcomeTest, TheStepShowsWhatTheAppsOwnRunOfTheCallCameTo) {
  struct Case {
    const char* name;
    QString folder;  // empty: the conversation has no bound folder
    QByteArray dispatched;
    StepStatus status;
    QString summary;
    QString result;
  };
  const QList<Case> cases = {
      {"success", "/work/notes", R"({"ok":true,"path":"笔记.md"})", StepStatus::completed,
       "写入 笔记.md", R"({"ok":true,"path":"笔记.md"})"},
      {"refused: no folder bound", "",
       R"({"ok":false,"error":"没有绑定本机文件夹，已拒绝执行本机文件/命令操作"})",
       StepStatus::failed, "已拒绝：没有绑定本机文件夹，已拒绝执行本机文件/命令操作",
       R"({"error":"没有绑定本机文件夹，已拒绝执行本机文件/命令操作","ok":false,"scope_error":"session_no_folder"})"},
      {"failed", "/work/notes", R"({"ok":false,"error":"磁盘已满\n写入中断"})", StepStatus::failed,
       "没有成功：磁盘已满", R"({"ok":false,"error":"磁盘已满\n写入中断"})"},
      {"failed command without an error text", "/work/notes",
       R"({"ok":false,"exit_code":2,"stdout":"","stderr":""})", StepStatus::failed,
       "没有成功：退出码 2", R"({"ok":false,"exit_code":2,"stdout":"","stderr":""})"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startRound(QStringLiteral("s%1").arg(++n), c.folder);
    dispatcher->reply = c.dispatched;
    runCall();
    const std::optional<ThinkingStep> step = shownStep();
    ASSERT_TRUE(step);
    EXPECT_EQ(step->status, c.status);
    EXPECT_EQ(step->displaySummary.value_or(QString()), c.summary);
    EXPECT_EQ(step->toolResult.value_or(QString()), c.result);
    // The message's step list, which the session's cache keeps, says the same.
    ASSERT_EQ(shownMessageSteps().size(), 1);
    EXPECT_EQ(shownMessageSteps().constFirst(), *step);
  }
}

}  // namespace
