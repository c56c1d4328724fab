#include "AgentTestBed.h"

#include "agent/actions/SandboxedProcess.h"
#include "agent/actions/ShellActions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

class ShellActionsTest : public AgentTestBed {
 protected:
  void SetUp() override {
    if (!SandboxedProcess::sandboxProgram()) GTEST_SKIP() << "bubblewrap cannot run here";
  }
  QJsonObject shell(const QString& command, QJsonObject more = {}) const {
    more.insert(QStringLiteral("command"), command);
    return run(QStringLiteral("shell_exec"), more);
  }
};

// Processes whose command line holds `marker`; zombies have none, so they do not count.
int processesWith(const QByteArray& marker) {
  int found = 0;
  QDirIterator entries(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (entries.hasNext()) {
    QFile cmdline(entries.next() + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker)) ++found;
  }
  return found;
}

TEST_F(ShellActionsTest, TheBoundFolderIsWritableAndTheRestOfHomeAndTheDesktopAreNot) {
  writeFile(home() + QStringLiteral("/secret.txt"), "hidden");
  writeFile(home() + QStringLiteral("/.profile"), "export FROM_PROFILE=yes\n");
  writeFile(home() + QStringLiteral("/.zprofile"), "export FROM_PROFILE=yes\n");
  qputenv("GITHUB_TOKEN", "t0k");
  qputenv("MONKEY_PATH", "m");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus");
  qputenv("SSH_AUTH_SOCK", "/tmp/ssh-agent.sock");
  qputenv("VELTO_PLAIN", "kept");
  const QJsonObject reply = shell(QStringLiteral(
      "echo made > made.txt; cat \"$HOME/secret.txt\" 2>/dev/null || echo no-secret; "
      "touch \"$HOME/outside.txt\"; ls /tmp/.X11-unix 2>/dev/null | wc -l; "
      "ls /run/user | wc -l; "
      "echo \"${GITHUB_TOKEN:-none} ${MONKEY_PATH:-none} ${DBUS_SESSION_BUS_ADDRESS:-none} "
      "${SSH_AUTH_SOCK:-none} ${VELTO_PLAIN:-none} ${FROM_PROFILE:-none}\"; pwd"));
  for (const char* name :
       {"GITHUB_TOKEN", "MONKEY_PATH", "DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "VELTO_PLAIN"})
    qunsetenv(name);
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("exit_code").toInt(), 0);
  EXPECT_EQ(reply.value("stdout").toString(),
            QStringLiteral("no-secret\n0\n0\nnone none none none kept yes\n") + folder() +
                QStringLiteral("\n"));
  EXPECT_EQ(readFile(at("made.txt")), QByteArray("made\n"));
  EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/outside.txt")));
}

TEST_F(ShellActionsTest, TheTimeLimitKillsTheWholeTree) {
  const QJsonObject reply =
      shell(QStringLiteral("sleep 97.31 & sleep 97.31 & wait"), {{"timeout_ms", 1500}});
  EXPECT_EQ(reply, (QJsonObject{{"ok", false},
                                {"timed_out", true},
                                {"error", QStringLiteral("shell_exec 执行超时（>1s）已中止"
                                                         "（含派生的子进程，已整棵杀掉）")}}));
  for (int i = 0; i < 100 && processesWith("97.31") > 0; ++i) QThread::msleep(20);
  EXPECT_EQ(processesWith("97.31"), 0);
}

TEST_F(ShellActionsTest, RepliesAndRefusals) {
  QDir().mkpath(at("sub"));
  const QString outside = QStringLiteral("不在授权文件夹");
  const struct {
    QJsonObject arguments;
    QJsonObject expected;
  } cases[] = {
      {{{"command", "exit 3"}}, {{"ok", true}, {"exit_code", 3}, {"stdout", ""}, {"stderr", ""}}},
      {{{"command", "pwd; echo e >&2"}, {"cwd", at("sub")}},
       {{"ok", true}, {"exit_code", 0}, {"stdout", at("sub") + "\n"}, {"stderr", "e\n"}}},
      {{{"command", "printf '\\377\\376'"}},
       {{"ok", true}, {"exit_code", 0}, {"stdout", ""}, {"stderr", ""}}},
      {{}, {{"ok", false}, {"error", "missing command"}}},
      {{{"command", ""}}, {{"ok", false}, {"error", "missing command"}}},
      {{{"command", 3}}, {{"ok", false}, {"error", "missing command"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(QStringLiteral("shell_exec"), c.arguments), c.expected);

  const QJsonObject missingDir = shell(QStringLiteral("true"), {{"cwd", at("nowhere")}});
  EXPECT_TRUE(
      missingDir.value("error").toString().startsWith(QStringLiteral("shell_exec 启动失败: ")));
  for (const QString& cwd : {QStringLiteral("/tmp"), QStringLiteral("sub")}) {
    const QJsonObject refused = shell(QStringLiteral("true"), {{"cwd", cwd}});
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_FALSE(refused.value("error").toString().isEmpty());
    EXPECT_FALSE(refused.contains("exit_code"));
  }
  const NativeFolderBinding unresolved = NativeFolderBinding::unresolved(
      NativeFolderBinding::ScopeError::sessionNoFolder, QStringLiteral("没有文件夹"));
  EXPECT_EQ(run(QStringLiteral("shell_exec"), {{"command", "true"}}, unresolved),
            (QJsonObject{{"ok", false}, {"error", "没有文件夹"}}));
  EXPECT_EQ(run(QStringLiteral("shell_exec"), {}, unresolved),
            (QJsonObject{{"ok", false}, {"error", "missing command"}}));
}

TEST_F(ShellActionsTest, LongOutputIsCutAtTwelveThousandCharacters) {
  const QJsonObject exact = shell(QStringLiteral("printf '%.0s字' $(seq 12000)"));
  EXPECT_EQ(exact.value("stdout").toString(), QString(12000, QChar(0x5b57)));
  const QJsonObject over = shell(QStringLiteral("printf '%.0s字' $(seq 12001)"));
  EXPECT_EQ(over.value("stdout").toString(),
            QString(12000, QChar(0x5b57)) + QStringLiteral("\n…[输出已截断]"));
}

TEST(ShellTimeoutTest, LimitsAreClamped) {
  using std::chrono::milliseconds;
  EXPECT_EQ(ShellActions::shellTimeout({{"timeout_ms", 500}}), milliseconds(1000));
  EXPECT_EQ(ShellActions::shellTimeout({{"timeout_ms", 120000}}), milliseconds(55000));
  EXPECT_EQ(ShellActions::shellTimeout({{"timeout_ms", 1500}}), milliseconds(1500));
  EXPECT_EQ(ShellActions::shellTimeout({{"timeout_ms", "1500"}}), milliseconds(55000));
  EXPECT_EQ(ShellActions::shellTimeout({}), milliseconds(55000));
}

TEST(ToolOutputTest, TheNoteNamesTotalAndDropped) {
  EXPECT_EQ(SandboxedProcess::truncateToolOutput(QByteArray(20000, 'a')),
            QString(12000, QLatin1Char('a')) +
                QStringLiteral("\n…[输出已截断：共 20000 字符，超出单次回传上限 12000，已丢弃 "
                               "8000。请收窄读取范围重试，不要重复同一条命令]"));
  EXPECT_EQ(SandboxedProcess::truncateToolOutput("short"), QStringLiteral("short"));
}

}  // namespace
