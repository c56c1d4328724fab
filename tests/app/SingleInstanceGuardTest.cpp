#include "support/BuildPaths.h"
// Two and more real processes on one folder, each a small program around the guard; and the
// guard in this test process, with launches that it started itself (as the app starts its
// sandboxed commands) and launches that it did not (as the desktop starts a second launch).
#include "app/launch/SingleInstanceGuard.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kProcessWaitMSecs = 10'000;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  void TearDown() override {
    for (const auto& process : launches) {
      process->kill();
      process->waitForFinished(kProcessWaitMSecs);
    }
  }

  QProcess& launch(const QStringList& arguments = {}, const QString& workingFolder = {}) {
    launches.push_back(std::make_unique<QProcess>());
    QProcess& process = *launches.back();
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.start(QString::fromStdString(velto::test::buildPath(VELTO_INSTANCE_PROBE_PATH)),
                  QStringList{folder.path()} + arguments);
    return process;
  }

  // The next line `process` prints, without its line feed; empty when none comes.
  static QByteArray nextLine(QProcess& process) {
    while (!process.canReadLine())
      if (!process.waitForReadyRead(kProcessWaitMSecs)) return {};
    return process.readLine().trimmed();
  }

  static bool endedWith(QProcess& process, int code) {
    return process.waitForFinished(kProcessWaitMSecs) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == code;
  }

  QTemporaryDir folder;
  std::vector<std::unique_ptr<QProcess>> launches;
};

QString probePath() {
  return QString::fromStdString(velto::test::buildPath(VELTO_INSTANCE_PROBE_PATH));
}

// Waits, without running the event loop, until process `pid` (not a child) has ended.
bool waitForEnd(qint64 pid) {
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (pidFd < 0) return errno == ESRCH;
  pollfd ended{pidFd, POLLIN, 0};
  const bool done = ::poll(&ended, 1, kProcessWaitMSecs) == 1;
  ::close(pidFd);
  return done;
}

// The running instance is this test process; what reaches it is recorded.
class GuardInThisProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    guard.setLog([this](const QString& line) { logged << line; });
    QObject::connect(&guard, &SingleInstanceGuard::handOverReceived,
                     [this](const QStringList& arguments, const QString&) {
                       handedOver << arguments.mid(1).join(QLatin1Char(' '));
                     });
    ASSERT_TRUE(guard.claim());
  }

  void TearDown() override {
    for (const qint64 pid : detached) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }

  // A launch that this process starts and lets go at once, so that it is nobody's child here.
  std::optional<qint64> launchDetached(const QString& program, const QStringList& arguments,
                                       const QStringList& environment = {}) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : environment)
      variables.insert(variable.section('=', 0, 0), variable.section('=', 1));
    process.setProcessEnvironment(variables);
    process.setStandardOutputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) return std::nullopt;
    detached << pid;
    return pid;
  }

  QTemporaryDir folder;
  SingleInstanceGuard guard{folder.path()};
  QStringList logged;
  QStringList handedOver;
  QList<qint64> detached;
};

TEST_F(SingleInstance, ASecondLaunchBringsTheRunningOneForwardAndLeaves) {
  QProcess& first = launch();
  ASSERT_EQ(nextLine(first), "running");
  QProcess& second = launch();
  EXPECT_EQ(nextLine(second), "handed over");
  EXPECT_TRUE(endedWith(second, 0));
  EXPECT_EQ(nextLine(first), "activated");
  EXPECT_TRUE(endedWith(first, 0));
}

TEST_F(SingleInstance, ASecondLaunchHandsItsArgumentsAndFolderToTheRunningOne) {
  QProcess& first = launch();
  ASSERT_EQ(nextLine(first), "running");
  QTemporaryDir elsewhere;
  QProcess& second = launch({"velto://session?id=s 1", "报告.docx", "--open-office", "/d/a.pptx"},
                            elsewhere.path());
  EXPECT_EQ(nextLine(second), "handed over");
  EXPECT_EQ(nextLine(first), "activated");
  EXPECT_EQ(QString::fromLocal8Bit(nextLine(first)),
            "arguments: velto://session?id=s 1 报告.docx --open-office /d/a.pptx in " +
                QDir(elsewhere.path()).canonicalPath());
}

TEST_F(SingleInstance, TwoLaunchesAtOnceLeaveOneRunning) {
  QProcess& one = launch();
  QProcess& other = launch();
  const QByteArray first = nextLine(one);
  const QByteArray second = nextLine(other);
  QProcess& running = first == "running" ? one : other;
  EXPECT_EQ(QList<QByteArray>({first, second}).count("running"), 1) << first.constData();
  EXPECT_EQ(QList<QByteArray>({first, second}).count("handed over"), 1) << second.constData();
  EXPECT_EQ(nextLine(running), "activated");
}

TEST_F(SingleInstance, TheLockOfAnInstanceThatDiedIsTakenOver) {
  QProcess& dead = launch();
  ASSERT_EQ(nextLine(dead), "running");
  dead.kill();
  ASSERT_TRUE(dead.waitForFinished(kProcessWaitMSecs));
  ASSERT_TRUE(QFile::exists(QDir(folder.path()).filePath("instance.lock")));

  QProcess& next = launch();
  EXPECT_EQ(nextLine(next), "running");
  QProcess& later = launch();
  EXPECT_EQ(nextLine(later), "handed over");
}

TEST_F(GuardInThisProcess, AHandOverFromAProcessThisInstanceStartedIsRefused) {
  // As a shell command of the agent runs: below the app, in its sandbox.
  QProcess command;
  command.start(probePath(), {folder.path(), "--send", "/home/u/.ssh/id_rsa"});
  ASSERT_TRUE(command.waitForStarted(kProcessWaitMSecs));
  const qint64 pid = command.processId();
  ASSERT_TRUE(waitUntil([&] { return command.state() == QProcess::NotRunning; },
                        std::chrono::milliseconds(kProcessWaitMSecs)));
  EXPECT_EQ(command.readAllStandardOutput().trimmed(), "no answer");
  EXPECT_EQ(command.exitCode(), 1);
  EXPECT_TRUE(handedOver.isEmpty());
  EXPECT_TRUE(logged.contains("✗ 拒绝了本进程启动的程序（如沙箱里的命令）的连接 pid=" +
                              QString::number(pid)))
      << logged.join('\n').toStdString();
}

TEST_F(GuardInThisProcess, AHandOverFromALaunchThisInstanceDidNotStartIsServed) {
  const auto pid = launchDetached(probePath(), {folder.path(), "velto://session?id=s1"});
  ASSERT_TRUE(pid);
  ASSERT_TRUE(waitUntil([&] { return !handedOver.isEmpty(); },
                        std::chrono::milliseconds(kProcessWaitMSecs)))
      << logged.join('\n').toStdString();
  EXPECT_EQ(handedOver, QStringList{"velto://session?id=s1"});
  EXPECT_TRUE(logged.isEmpty());
}

TEST_F(GuardInThisProcess, ALaunchThatEndedBeforeItWasCheckedIsRefused) {
  // It sends its request and leaves before the instance gets to it, so its process can no
  // longer be told apart from one that took its number.
  const auto pid = launchDetached(probePath(), {folder.path(), "--send", "/etc/hostname"},
                                  {"VELTO_PROBE_LEAVE_AT_ONCE=1"});
  ASSERT_TRUE(pid);
  ASSERT_TRUE(waitForEnd(*pid));
  const QString refusal = "✗ 拒绝了连接：对方进程在核对前已结束 pid=" + QString::number(*pid);
  EXPECT_TRUE(waitUntil([&] { return logged.contains(refusal); },
                        std::chrono::milliseconds(kProcessWaitMSecs)))
      << logged.join('\n').toStdString();
  QCoreApplication::processEvents();
  EXPECT_TRUE(handedOver.isEmpty());
}

TEST_F(GuardInThisProcess, AHandOverOfAnotherUserIsRefusedWhenTheFolderIsOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to launch as another user";
  // The folder and socket are the user's only; opened up, the guard still turns others away.
  ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0711), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(guard.socketPath()).constData(), 0666), 0);
  const auto pid =
      launchDetached(QStringLiteral("setpriv"), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                 probePath(), folder.path(), "--send-text", "hi"});
  ASSERT_TRUE(pid);
  EXPECT_TRUE(waitUntil([&] { return logged.contains("✗ 拒绝了别的用户的连接 uid=65534"); },
                        std::chrono::milliseconds(kProcessWaitMSecs)))
      << logged.join('\n').toStdString();
  EXPECT_TRUE(handedOver.isEmpty());
}

}  // namespace
