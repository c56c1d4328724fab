#include "platform/ProcessMemory.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// Abridged from a real /proc/<pid>/smaps_rollup; the Pss_* lines must not be taken for "Pss".
const QByteArray realRollup =
    "55d0c0a00000-7ffd3f5fe000 ---p 00000000 00:00 0                          [rollup]\n"
    "Rss:              184320 kB\n"
    "Pss:               97531 kB\n"
    "Pss_Dirty:         60000 kB\n"
    "Pss_Anon:          58000 kB\n"
    "Pss_File:          39000 kB\n"
    "Pss_Shmem:           531 kB\n"
    "Shared_Clean:      80000 kB\n"
    "Shared_Dirty:       4000 kB\n"
    "Private_Clean:     12000 kB\n"
    "Private_Dirty:     88320 kB\n"
    "Referenced:       180000 kB\n"
    "Swap:                  0 kB\n";

TEST(ProcessMemory, ParsesTheRollup) {
  struct Case {
    const char* name;
    QByteArray text;
    std::optional<long long> pss;
    long long privateKiB;
    long long privateDirtyKiB;
  };
  const Case cases[] = {
      {"a real rollup", realRollup, 97531, 100320, 88320},
      {"Pss_* lines alone are no Pss", "Pss_Anon: 5 kB\nPss_File: 6 kB\nPrivate_Dirty: 7 kB\n",
       std::nullopt, 0, 0},
      {"no private lines", "Pss: 10 kB\n", 10, 0, 0},
      {"a malformed figure is skipped", "Pss: lots kB\nPss: 12 kB\nPrivate_Clean: x kB\n", 12, 0,
       0},
      {"empty", "", std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ProcessMemory> memory = ProcessMemory::parseRollup(c.text);
    ASSERT_EQ(memory.has_value(), c.pss.has_value());
    if (!memory) continue;
    EXPECT_EQ(memory->pssKiB, *c.pss);
    EXPECT_EQ(memory->privateKiB, c.privateKiB);
    EXPECT_EQ(memory->privateDirtyKiB, c.privateDirtyKiB);
  }
}

TEST(ProcessMemory, TheTreeCountsTheGrandchildren) {
  // A shell that starts a grandchild of this test and waits for it.
  QProcess shell;
  shell.start(QStringLiteral("/bin/sh"),
              {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; wait")});
  ASSERT_TRUE(shell.waitForReadyRead(10000));
  const qint64 grandchild = shell.readLine().trimmed().toLongLong();

  const QList<qint64> descendants = ProcessMemory::descendants(QCoreApplication::applicationPid());
  EXPECT_TRUE(descendants.contains(shell.processId()));
  EXPECT_TRUE(descendants.contains(grandchild));

  const std::optional<ProcessMemory> self = ProcessMemory::ofSelf();
  const std::optional<ProcessMemory> shellAlone = ProcessMemory::ofProcess(shell.processId());
  const std::optional<ProcessMemory> shellTree = ProcessMemory::ofTree(shell.processId());
  ASSERT_TRUE(self && shellAlone && shellTree);
  EXPECT_GT(self->pssKiB, 0);
  EXPECT_GT(self->privateKiB, 0);
  EXPECT_GT(shellTree->pssKiB, shellAlone->pssKiB);
  EXPECT_FALSE(ProcessMemory::ofTree(-1));

  shell.kill();
  ::kill(pid_t(grandchild), SIGKILL);
  shell.waitForFinished();
}

}  // namespace
