// The tool steps of a reply show this machine's own outcome of each local call: in a
// conversation bound to no folder the file calls are refused, the steps say so and nothing is
// written. Meanwhile the task the service pushes after every register runs once.
#include "EndToEndSupport.h"
#include "support/TestEnvironment.h"

#include <QFile>

using namespace std::chrono_literals;

namespace {

// How often the task runner's log holds `line`.
int toolStepsLogCount(DemoAppProcess& app, const QString& line) {
  QFile log(app.home() + "/state/Corvana/task_poll_debug.log");
  if (!log.open(QIODevice::ReadOnly)) return 0;
  return int(QString::fromUtf8(log.readAll()).count(line));
}

TEST(EndToEndToolSteps, RefusesFileCallsWithoutAFolderAndRunsThePushedTaskOnce) {
  DemoAppProcess app;
  ASSERT_TRUE(startAtTheConversations(app));

  // A new conversation has no folder: the demo's file reply asks for calls the app refuses.
  ASSERT_TRUE(askInNewConversation(app, "看看我的文件"));
  // The reply's last words come after its last call, so every step has its outcome by then.
  ASSERT_TRUE(app.waitText("ChatMessagesScrollView", "已写好", 60s))
      << app.text("ChatMessagesScrollView").toStdString();
  const QString shown = app.text("ChatMessagesScrollView");
  EXPECT_TRUE(shown.contains("已拒绝：")) << shown.toStdString();
  // The service's own word for the call ("done") does not stand in for the refusal.
  for (const QString echo : {"列出文件夹", "读取 README.md", "写入 velto-demo-notes.md"})
    EXPECT_FALSE(shown.contains(echo)) << echo.toStdString() << "\n" << shown.toStdString();
  grabEndToEnd(app, "tool-step-refused");
  // Refused means not done anywhere: neither in the demo's folder nor in HOME.
  EXPECT_FALSE(QFile::exists(app.folder() + "/velto-demo-notes.md"));
  EXPECT_FALSE(QFile::exists(app.home() + "/velto-demo-notes.md"));

  // The pushed task runs (a run hands it to the agent)...
  const QString received = "← WebSocket 推送任务: demo-tas";
  const QString run = "发送任务给 De Dirod: demo-tas";
  ASSERT_TRUE(waitUntil([&] { return toolStepsLogCount(app, run) >= 1; }, 60s));
  // ...and a frame that comes again (the app registers at every ping, and a demo may push the
  // task after each register) is seen and skipped. The wait outlasts a later register's push.
  waitUntil([&] { return toolStepsLogCount(app, received) >= 2; }, 30s);
  EXPECT_EQ(toolStepsLogCount(app, run), 1);
  if (toolStepsLogCount(app, received) >= 2) {
    EXPECT_GE(toolStepsLogCount(app, "已运行过，不再运行"), 1);
  }
}

}  // namespace
