#include "LocalCallRoundTestBed.h"

namespace {

// Rounds on screen whose agent writes a note: the service's own result for the call is "ok",
// with its summary, as the service sends it.
class ToolStepOutcomeTest : public LocalCallRoundTestBed {
 protected:
  void startRound(const QString& sessionId, const QString& folder) {
    LocalCallRoundTestBed::startRound(sessionId, folder, QStringLiteral("写个笔记"));
  }

  void runCall() {
    LocalCallRoundTestBed::runCall(
        QStringLiteral("tool-1"), QStringLiteral("file_write"),
        QJsonObject{{"action", "file_write"}, {"path", "笔记.md"}, {"content", "# 笔记"}},
        QStringLiteral("写入 笔记.md"));
  }

  std::optional<ThinkingStep> shownStep() const {
    const ChatMessage shown = shownReply();
    for (const ContentBlock& block : shown.contentBlocks)
      if (block.toolStep) return block.toolStep;
    return std::nullopt;
  }

  QList<ThinkingStep> shownMessageSteps() const { return shownReply().thinkingSteps; }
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
