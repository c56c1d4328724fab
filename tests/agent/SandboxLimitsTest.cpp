// What a sandboxed run holds counts towards its memory, whatever holds it; the run can make no
// user namespace, mount namespace or mount of its own; and what its command leaves running ends
// with it, and the reply says so. Small limits and sizes, so the machine's memory is spared.
#include "AgentTestBed.h"
#include "ShellChoice.h"

#include "agent/actions/SandboxedProcess.h"
#include "agent/server/ScopedPath.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <unistd.h>

namespace sandbox_limits_test {

// Makes a memory file of `megabytes` written in 1 MiB steps, and maps a file whole, shared and
// never touched, through the C library (Python's own mmap keeps a descriptor of its own).
const QString kMemoryFileHelpers = QStringLiteral(
    "import ctypes, mmap, os, sys, time\n"
    "chunk = b'\\1' * (1 << 20)\n"
    "def made(name, megabytes):\n"
    "    fd = os.memfd_create(name)\n"
    "    for _ in range(megabytes):\n"
    "        os.write(fd, chunk)\n"
    "    return fd\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "libc.mmap.restype = ctypes.c_void_p\n"
    "libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,\n"
    "                      ctypes.c_int, ctypes.c_long]\n"
    "def mapped(fd, megabytes):\n"
    "    address = libc.mmap(None, megabytes << 20, mmap.PROT_READ, mmap.MAP_SHARED, fd, 0)\n"
    "    assert address not in (None, ctypes.c_void_p(-1).value)\n"
    "    os.close(fd)\n");

// A run of `program` with `arguments` in the sandbox, without a bound folder or the network link.
SandboxedProcess::Request sandboxed(const QString& program, const QStringList& arguments) {
  SandboxedProcess::Request request;
  request.program = program;
  request.arguments = arguments;
  request.home = ScopedPath::canonicalHome();
  request.environment = SandboxedProcess::filteredEnvironment();
  request.outsideNetwork = false;
  request.timeLimit = std::chrono::seconds(30);
  return request;
}

// A memory file counts once however many descriptors, processes and mappings hold it, by what
// it holds: one only a mapping keeps counts too, and one grown by truncation alone is empty.
TEST(SandboxMemoryFilesTest, EachMemoryFileCountsOnceByWhatItHolds) {
  QProcess holder;
  holder.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                kMemoryFileHelpers + QStringLiteral("opened = made('opened', 8)\n"
                                                    "again = os.dup(opened)\n"
                                                    "mapped(made('mapped', 4), 4)\n"
                                                    "sparse = os.memfd_create('sparse')\n"
                                                    "os.ftruncate(sparse, 1 << 30)\n"
                                                    "if os.fork() == 0:\n"
                                                    "    sys.stdin.read()\n"
                                                    "    os._exit(0)\n"
                                                    "print('ready', flush=True)\n"
                                                    "sys.stdin.read()\n")});
  ASSERT_TRUE(holder.waitForStarted(10'000));
  const auto release = qScopeGuard([&] {
    holder.closeWriteChannel();
    if (!holder.waitForFinished(10'000)) holder.kill();
  });
  ASSERT_TRUE(waitUntil(
      [&] {
        holder.waitForReadyRead(100);
        return holder.peek(64).startsWith("ready");
      },
      std::chrono::seconds(20)))
      << holder.readAllStandardError().toStdString();
  const SandboxedProcess::TreeUsage usage = SandboxedProcess::treeUsage(holder.processId());
  EXPECT_EQ(usage.processes, 2);
  EXPECT_EQ(usage.memoryFileBytes, quint64(12) << 20);
}

// Pages written to a memory file are in no process's resident memory; such files count towards
// the run's memory all the same, held open or only mapped.
TEST(SandboxLimitsTest, MemoryFilesCountTowardsARunsMemory) {
  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  if (!bubblewrap) GTEST_SKIP() << "bubblewrap cannot run here";
  if (SandboxedProcess::userScopeProgram()) GTEST_SKIP() << "a systemd user scope holds the run";
  const struct {
    const char* what;
    QString making;
  } cases[] = {
      {"held open", QStringLiteral("held = [made('held', 60) for _ in range(5)]\n")},
      {"only mapped", QStringLiteral("for _ in range(5):\n    mapped(made('mapped', 60), 60)\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SandboxedProcess::Request request = sandboxed(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), kMemoryFileHelpers + c.making + QStringLiteral("time.sleep(30)\n")});
    request.limits = {.memoryBytes = quint64(256) << 20, .processes = 16};
    const SandboxedProcess::Outcome outcome = SandboxedProcess::run(*bubblewrap, request);
    ASSERT_TRUE(outcome.launched) << outcome.launchError.toStdString();
    EXPECT_FALSE(outcome.timedOut) << outcome.standardError.toStdString();
    EXPECT_EQ(outcome.limitExceeded,
              QStringLiteral("沙箱里的进程合计占用内存超过上限 256 MiB，已整体终止"))
        << outcome.standardError.toStdString();
  }
}

// No command makes a user namespace (where it would have every capability and could mount what
// it likes), nor a mount namespace or a mount: it holds no capability, root's run as well, and
// runs as the caller's own user.
TEST(SandboxLimitsTest, ARunMakesNoNamespaceNorMountOfItsOwn) {
  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  if (!bubblewrap) GTEST_SKIP() << "bubblewrap cannot run here";
  if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
    GTEST_SKIP() << "unshare is not installed";
  const SandboxedProcess::Outcome outcome = SandboxedProcess::run(
      *bubblewrap,
      sandboxed(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("for try in 'unshare -Urm true' 'unshare -m true' "
                                "'mount -t tmpfs none /tmp'; do "
                                "$try 2>/dev/null && echo made || echo refused; done; "
                                "grep '^CapEff:' /proc/self/status | cut -f2; id -u")}));
  ASSERT_TRUE(outcome.launched) << outcome.launchError.toStdString();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.standardOutput,
            "refused\nrefused\nrefused\n0000000000000000\n" + QByteArray::number(::getuid()) + "\n")
      << outcome.standardError.toStdString();
}

// bubblewrap ends the sandbox, and whatever still runs in it, as soon as the command's own
// process ends: what it left running is counted first, with the network link's hold and without.
TEST(SandboxLimitsTest, WhatACommandLeavesRunningIsCountedAndEndsWithIt) {
  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  if (!bubblewrap) GTEST_SKIP() << "bubblewrap cannot run here";
  const struct {
    const char* what;
    QString command;
    int leftBehind;
    bool network;
  } cases[] = {
      {"nothing", QStringLiteral("true"), 0, false},
      {"a child it waited for", QStringLiteral("sleep 0.1 & wait"), 0, false},
      {"a sleeper", QStringLiteral("sleep 97.41 & exit 0"), 1, false},
      {"a sleeper whose parent ended", QStringLiteral("(sleep 97.41 &); exit 0"), 1, false},
      {"two sleepers", QStringLiteral("sleep 97.41 & sleep 97.41 & exit 0"), 2, false},
      {"a sleeper, with the network link", QStringLiteral("sleep 97.41 & exit 0"), 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.network && !SandboxedProcess::linkProgram()) continue;
    SandboxedProcess::Request request =
        sandboxed(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), c.command});
    request.outsideNetwork = c.network;
    const SandboxedProcess::Outcome outcome = SandboxedProcess::run(*bubblewrap, request);
    ASSERT_TRUE(outcome.launched) << outcome.launchError.toStdString();
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.standardError.toStdString();
    EXPECT_EQ(outcome.leftBehind, c.leftBehind);
    EXPECT_TRUE(waitUntil([] { return processesWith("97.41") == 0; }, std::chrono::seconds(5)));
  }
}

// The same through the shell action, under each shell the app may pick: the reply names what
// ended, and a fork bomb whose first shell ends at once says either that or that the run reached
// its process count.
class ShellLeftBehindTest : public AgentTestBed, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (!SandboxedProcess::sandboxProgram()) GTEST_SKIP() << "bubblewrap cannot run here";
    const QString shell = QString::fromLatin1(GetParam());
    if (!QFileInfo(shell).isExecutable()) GTEST_SKIP() << GetParam() << " is not installed here";
    ShellActions::chooseShellForTests(shell);
  }
  void TearDown() override { ShellActions::chooseShellForTests({}); }
  QJsonObject shell(const QString& command) const {
    return run(QStringLiteral("shell_exec"), {{"command", command}});
  }
};

TEST_P(ShellLeftBehindTest, TheReplySaysWhatTheCommandLeftRunningEnded) {
  const QJsonObject sleeper = shell(QStringLiteral("sleep 97.42 & echo started"));
  ASSERT_TRUE(sleeper.value("ok").toBool()) << sleeper.value("error").toString().toStdString();
  EXPECT_EQ(sleeper.value("stdout").toString(), QStringLiteral("started\n"));
  EXPECT_EQ(sleeper.value("notice").toString(), QStringLiteral("命令留下的 1 个后台进程已结束"));
  EXPECT_TRUE(waitUntil([] { return processesWith("97.42") == 0; }, std::chrono::seconds(5)));

  EXPECT_FALSE(shell(QStringLiteral("echo quiet")).contains("notice"));

  const QJsonObject bomb = shell(QStringLiteral(":(){ :|:& };:"));
  if (bomb.value("ok").toBool())
    EXPECT_TRUE(bomb.value("notice").toString().contains(QStringLiteral("个后台进程已结束")))
        << QJsonDocument(bomb).toJson().toStdString();
  else
    EXPECT_TRUE(bomb.value("error").toString().contains(QStringLiteral("进程数达到上限")))
        << QJsonDocument(bomb).toJson().toStdString();
  EXPECT_TRUE(waitUntil([] { return processesWith(":|:&") == 0; }, std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellLeftBehindTest, testing::Values("/bin/bash", "/bin/zsh"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return QString::fromLatin1(info.param).section('/', -1).toStdString();
                         });

}  // namespace sandbox_limits_test
