// Crash capture: a child process dies of a signal and leaves its record; the logs of earlier
// launches are sent, kept or pruned, in the crashes folder of the test's HOME.
#include "core/CrashCapture.h"

#include "support/BuildPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTO_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VELTO_UNDER_SANITIZER 1
#endif
#endif

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes, qint64 ageSeconds = 0) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                   QFileDevice::FileModificationTime);
}

TEST(CrashCaptureTest, AChildKilledByASignalLeavesItsRecord) {
#ifdef VELTO_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizer's own signal handlers stand in the way";
#endif
  struct Case {
    const char* mode;
    int signal;
    QByteArray before;  // what the log holds before the signal's record
    bool stack = true;
  };
  const Case cases[] = {
      {"segv", 11, {}},
      {"abrt", 6, "\n=== UNCAUGHT NSEXCEPTION ===\nstd::runtime_error: boom\nframe\n"},
      {"overflow", 11, {}},
      // Before the stack traces are prepared the record still comes, without its stack.
      {"early-segv", 11, {}, false},
  };
  for (const Case& test : cases) {
    const QString launchId = QStringLiteral("launch-") + QString::fromLatin1(test.mode);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QString::fromStdString(velto::test::buildPath(VELTO_CRASH_CAPTURE_PROBE_PATH)),
                {launchId, QString::fromLatin1(test.mode)});
    ASSERT_TRUE(child.waitForFinished(30'000)) << test.mode;
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << test.mode;

    const QByteArray log = readAll(CrashCapture::crashesDirectory() + QStringLiteral("/crash-") +
                                   launchId + QStringLiteral(".log"));
    const QByteArray record =
        "\n=== NATIVE SIGNAL CRASH ===\nsignal=" + QByteArray::number(test.signal) + "\n";
    ASSERT_TRUE(log.startsWith(test.before + record)) << test.mode << ": " << log.constData();
    if (!test.stack) {
      EXPECT_EQ(log, test.before + record) << test.mode;
      continue;
    }
    const QList<QByteArray> frames = log.mid(test.before.size() + record.size()).split('\n');
    EXPECT_GT(frames.size(), 2) << "one line per frame";
    EXPECT_LE(frames.size(), 129);
    EXPECT_EQ(log.count("=== NATIVE SIGNAL CRASH ==="), 1) << test.mode;
  }
}

TEST(CrashCaptureTest, PruneKeepsTheNewestTable) {
  constexpr qint64 unreadable = std::numeric_limits<qint64>::min();
  struct Case {
    const char* name;
    QList<CrashCapture::LogFile> logs;
    int keep;
    QStringList pruned;
  };
  const Case cases[] = {
      {"at most keep: nothing", {{"a", 1}, {"b", 2}}, 2, {}},
      {"oldest first, unreadable date oldest",
       {{"a", 5}, {"b", unreadable}, {"c", 1}, {"d", 9}},
       2,
       {"b", "c"}},
  };
  for (const Case& test : cases)
    EXPECT_EQ(CrashCapture::logsToPrune(test.logs, test.keep), test.pruned) << test.name;
}

struct SentReport {
  QString message;
  QString stackTrace;
  QMap<QString, QString> extra;
  std::function<void(bool)> done;
};

class PreviousCrashLogsTest : public ::testing::Test {
 protected:
  CrashCapture::Send recorder() {
    return [this](const QString& message, const QString& stackTrace,
                  const QMap<QString, QString>& extra, std::function<void(bool)> done) {
      sent.append({message, stackTrace, extra, std::move(done)});
    };
  }
  QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

  QString folder = CrashCapture::crashesDirectory();
  QList<SentReport> sent;
};

TEST_F(PreviousCrashLogsTest, SignedInEachLogIsSentAndDeletedOnceDelivered) {
  writeFile(folder + QStringLiteral("/crash-a.log"), "\n=== NATIVE SIGNAL CRASH ===\nsignal=11\n");
  writeFile(folder + QStringLiteral("/crash-b.log"), "second");
  writeFile(folder + QStringLiteral("/crash-empty.log"), {});
  writeFile(folder + QStringLiteral("/crash-bad.log"), "\xff\xfe");
  writeFile(folder + QStringLiteral("/crash-c.txt"), "left alone");
  writeFile(folder + QStringLiteral("/other.log"), "left alone");
  writeFile(folder + QStringLiteral("/ips-uploaded.json"), "[]");

  CrashCapture::reportPreviousCrashLogs(folder, true, recorder());
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].message, QStringLiteral("native crash recovered on next launch"));
  EXPECT_EQ(sent[0].stackTrace, QStringLiteral("\n=== NATIVE SIGNAL CRASH ===\nsignal=11\n"));
  EXPECT_EQ(sent[0].extra,
            (QMap<QString, QString>{{"source", "crash_reporter"}, {"crash_file", "crash-a.log"}}));
  // Empty and non-UTF-8 logs went unsent; the others wait for their answers.
  EXPECT_EQ(files(), QStringList({"crash-a.log", "crash-b.log", "crash-c.txt", "ips-uploaded.json",
                                  "other.log"}));
  sent[0].done(true);
  sent[1].done(false);  // a 500: kept for the next signed-in launch
  EXPECT_EQ(files(), QStringList({"crash-b.log", "crash-c.txt", "ips-uploaded.json", "other.log"}));
}

TEST_F(PreviousCrashLogsTest, AtMostTheTenNewestAreKeptSignedInOrNot) {
  for (const bool signedIn : {false, true}) {
    QDir(folder).removeRecursively();
    folder = CrashCapture::crashesDirectory();
    sent.clear();
    for (int i = 0; i < 12; ++i)
      writeFile(folder + QStringLiteral("/crash-%1.log").arg(i, 2, 10, QLatin1Char('0')), "x",
                1000 - i);
    CrashCapture::reportPreviousCrashLogs(folder, signedIn, recorder());
    QStringList newest;
    for (int i = 2; i < 12; ++i)
      newest.append(QStringLiteral("crash-%1.log").arg(i, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(files(), newest) << signedIn;
    EXPECT_EQ(sent.size(), signedIn ? 10 : 0);
  }
}

}  // namespace
