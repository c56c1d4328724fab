#include "support/BuildPaths.h"
// Two and more real processes on one folder, each a small program around the guard.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
