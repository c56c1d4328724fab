#include "agent/computer-use/ComputerUseLock.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class ComputerUseLockTest : public testing::Test {
 protected:
  QString folder_ =
      temporaryHome() + QStringLiteral("/lock-") + QUuid::createUuid().toString(QUuid::Id128);
  QString path_ = folder_ + QStringLiteral("/.velto/computer-use.lock");

  void writeLock(const QByteArray& bytes) {
    QDir().mkpath(folder_ + QStringLiteral("/.velto"));
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  static QByteArray payload(const QString& session, qint64 pid) {
    return QJsonDocument(QJsonObject{{"sessionId", session},
                                     {"pid", pid},
                                     {"acquiredAt", "2025-01-31T08:05:09Z"}})
        .toJson(QJsonDocument::Compact);
  }
  QJsonObject lockFile() const {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  // A process id that no process has any more.
  static qint64 vanishedPid() {
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    process.waitForFinished();
    return process.processId() ? process.processId() : 999999;
  }
};

TEST_F(ComputerUseLockTest, AnAcquireWritesTheSessionAndProcessAndTheReleaseRemovesIt) {
  ComputerUseLock lock(path_);
  ASSERT_TRUE(lock.acquire(QStringLiteral("sess-1")));
  const QJsonObject written = lockFile();
  EXPECT_EQ(written.value("sessionId").toString(), "sess-1");
  EXPECT_EQ(written.value("pid").toInteger(), ::getpid());
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)"))
                  .match(written.value("acquiredAt").toString())
                  .hasMatch());
  EXPECT_EQ(QFile(path_).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  EXPECT_EQ(lock.holderDescription(), QStringLiteral("sessionId=sess-1 pid=%1").arg(::getpid()));

  lock.release(QStringLiteral("someone-else"));
  EXPECT_TRUE(QFile::exists(path_));
  lock.release(QStringLiteral("sess-1"));
  EXPECT_FALSE(QFile::exists(path_));
  EXPECT_EQ(lock.holderDescription(), std::nullopt);
}

TEST_F(ComputerUseLockTest, WhileOneSessionOfThisProcessHoldsItAnotherIsRefused) {
  ComputerUseLock lock(path_);
  ASSERT_TRUE(lock.acquire(QStringLiteral("sess-a")));
  EXPECT_TRUE(lock.acquire(QStringLiteral("sess-a")));
  EXPECT_FALSE(lock.acquire(QStringLiteral("sess-b")));
  EXPECT_EQ(lockFile().value("sessionId").toString(), "sess-a");
  lock.release(QStringLiteral("sess-a"));
  EXPECT_TRUE(lock.acquire(QStringLiteral("sess-b")));
  lock.release(QStringLiteral("sess-b"));
}

TEST_F(ComputerUseLockTest, TheFileDecidesAsTabled) {
  const qint64 vanished = vanishedPid();
  struct Case {
    const char* name;
    QByteArray file;
    bool taken;
    QString logged;
  };
  // Process 1 always lives; one this test cannot signal lives all the same.
  const Case cases[] = {
      {"a live process keeps it", payload("other", 1), false, "锁被进程 1 会话 other 持有"},
      {"a vanished process gives it up", payload("gone", vanished), true,
       QStringLiteral("发现陈旧锁（pid %1 已退出），强制覆盖").arg(vanished)},
      {"this process's leftover is taken silently", payload("old", ::getpid()), true, ""},
      {"not JSON", "{oops", true, ""},
      {"no acquiredAt", R"({"sessionId":"x","pid":1})", true, ""},
      {"pid as text", R"({"sessionId":"x","pid":"1","acquiredAt":"2025-01-31T08:05:09Z"})", true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeLock(c.file);
    LogCapture log(QStringLiteral("ComputerUseLock"));
    ComputerUseLock lock(path_);
    EXPECT_EQ(lock.acquire(QStringLiteral("mine")), c.taken);
    if (!c.logged.isEmpty()) EXPECT_EQ(log.messages().value(0), c.logged);
    if (c.taken) {
      EXPECT_EQ(lockFile().value("sessionId").toString(), "mine");
      EXPECT_EQ(log.messages().constLast(), "锁已获取，sessionId: mine");
      lock.release(QStringLiteral("mine"));
    } else {
      EXPECT_EQ(lockFile().value("sessionId").toString(), "other");
      EXPECT_EQ(lock.holderDescription(), "sessionId=other pid=1");
    }
  }
}

TEST_F(ComputerUseLockTest, AFileTakenOverByAnotherHolderIsNotRemovedOnRelease) {
  ComputerUseLock lock(path_);
  ASSERT_TRUE(lock.acquire(QStringLiteral("mine")));
  writeLock(payload("other", 1));
  lock.release(QStringLiteral("mine"));
  EXPECT_EQ(lockFile().value("sessionId").toString(), "other");
}

TEST_F(ComputerUseLockTest, AnUnwritableFolderRefusesWithTheLogLine) {
  writeLock("");
  QFile::remove(path_);
  // A file where the lock's folder should be.
  const QString blocked = folder_ + QStringLiteral("/file/computer-use.lock");
  QFile(folder_ + QStringLiteral("/file")).open(QIODevice::WriteOnly);
  LogCapture log(QStringLiteral("ComputerUseLock"));
  ComputerUseLock lock(blocked);
  EXPECT_FALSE(lock.acquire(QStringLiteral("mine")));
  EXPECT_TRUE(log.messages().value(0).startsWith("写锁失败: "))
      << log.messages().join('\n').toStdString();
  EXPECT_EQ(lock.holderDescription(), std::nullopt);
}

}  // namespace
