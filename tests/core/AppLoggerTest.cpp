#include "LoggerTestBase.h"

#include "core/CrashLog.h"
#include "core/UncaughtExceptionHook.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class AppLoggerTest : public LoggerTestBase {
 protected:
  // A file of `size` bytes: `emptyLines` empty lines, then `count` non-empty lines of letters.
  static QByteArray filler(qint64 size, int count, int emptyLines = 0) {
    QByteArray bytes(emptyLines, '\n');
    const qint64 perLine = (size - emptyLines) / count;
    for (int i = 0; i < count; ++i) {
      const qint64 length = i == count - 1 ? size - bytes.size() : perLine;
      bytes += QByteArray(length - 1, char('a' + i % 26)) + '\n';
    }
    return bytes;
  }
};

TEST_F(AppLoggerTest, WritesTheLevelAsGivenOnlyForWarnAndError) {
  // A closed port: every cycle fails and writes its lines back, so they all stay in app.log.
  std::atomic<int> cycles = 0;
  makeLogger({[] { return QStringLiteral("http://127.0.0.1:9"); },
              [] { return QString(); },
              [&] { return ++cycles, false; },
              {}});
  const struct {
    AppLogger::Level given;
    QString written;
  } cases[] = {{AppLogger::Level::warn, QStringLiteral("warn")},
               {AppLogger::Level::info, QStringLiteral("info")},
               {AppLogger::Level::debug, QStringLiteral("info")},
               {AppLogger::Level::error, QStringLiteral("error")}};
  for (const auto& c : cases) logger->log(QStringLiteral("T"), c.written, c.given);
  logger->debug(QStringLiteral("T"), QStringLiteral("d"));
  // The one "error" line started a cycle; a trigger while it runs is left alone, so the
  // test's own cycle starts once that one is done.
  ASSERT_TRUE(waitUntil([&] { return cycles.load() == 1 && !logger->isUploading(); }));
  ASSERT_TRUE(runCycle());
  EXPECT_EQ(cycles.load(), 2);

  const QList<QByteArray> written = lines(logger->logFile());
  ASSERT_EQ(written.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(parse(written[i]).value(QStringLiteral("level")).toString(), cases[i].written);
  EXPECT_EQ(parse(written.last()).value(QStringLiteral("level")).toString(),
            QStringLiteral("debug"));
  const QMap<QString, QString> fields = context.logFields();
  QVariantMap contextOnly;
  for (auto it = fields.cbegin(); it != fields.cend(); ++it)
    contextOnly.insert(it.key(), it.value());
  EXPECT_EQ(parse(written.last()).value(QStringLiteral("extra")).toObject().toVariantMap(),
            contextOnly);
}

TEST_F(AppLoggerTest, WritesOneEscapedLineToBothFiles) {
  makeLogger();
  logger->log(QStringLiteral("Chat/Panel"), QStringLiteral("引号\"反斜杠\\换行\n结束"));
  const QByteArray line = read(logger->logFile());
  EXPECT_EQ(line.count('\n'), 1);
  EXPECT_TRUE(line.startsWith(R"({"level":"info","tag":"Chat\/Panel","message":")"));
  EXPECT_TRUE(line.contains(R"(\"反斜杠\\换行\n结束")"));
  EXPECT_EQ(read(logger->viewerFile()), line);
}

TEST_F(AppLoggerTest, LaysCallerExtrasOverTheContextInKeyOrder) {
  makeLogger();
  logger->log(QStringLiteral("T"), QStringLiteral("m"), AppLogger::Level::info,
              {{QStringLiteral("zeta"), QStringLiteral("z")},
               {QStringLiteral("version"), QStringLiteral("9.9.9")},
               {QStringLiteral("alpha"), QStringLiteral("a")}});
  logger->log(QStringLiteral("T"), QStringLiteral("m"));
  const QList<QByteArray> written = lines(logger->logFile());
  ASSERT_EQ(written.size(), 2);

  QStringList keys;
  const QRegularExpression key(QStringLiteral(R"re("([a-z_]+)":")re"));
  const QString extraText = QString::fromUtf8(written[0].mid(written[0].indexOf("\"extra\":")));
  for (auto it = key.globalMatch(extraText); it.hasNext();) keys.append(it.next().captured(1));
  EXPECT_EQ(keys, (QStringList{"alpha", "build_channel", "cpu_arch", "install_id", "launch_id",
                               "macos", "session_id", "version", "zeta"}));
  EXPECT_EQ(parse(written[0])[QStringLiteral("extra")][QStringLiteral("version")].toString(),
            QStringLiteral("9.9.9"));
  // Only in that line.
  EXPECT_EQ(parse(written[1])[QStringLiteral("extra")][QStringLiteral("version")].toString(),
            context.version());
}

TEST_F(AppLoggerTest, TimestampDropsTheFraction) {
  makeLogger();
  clock.setMSecs(1'700'000'123'900);
  logger->log(QStringLiteral("T"), QStringLiteral("m"));
  EXPECT_TRUE(read(logger->logFile()).contains(",\"timestamp\":1700000123,"));
}

// Each case writes the file before a new logger's first line, which reads the file's size.
TEST_F(AppLoggerTest, TrimsAppLogOnlyAboveOneMebibyteToItsNewerHalf) {
  const QByteArray line =
      expectedLine(QStringLiteral("info"), QStringLiteral("T"), QStringLiteral("m"));
  const struct {
    qint64 sizeAfterWrite;
    int fillerLines;
    int emptyLines;
    int linesKept;  // -1: untouched
  } cases[] = {{AppLogger::appLogTrimSize, 4, 0, -1},
               {AppLogger::appLogTrimSize + 1, 4, 3, 3},
               {AppLogger::appLogTrimSize + 1, 3, 0, 2}};
  for (const auto& c : cases) {
    const QByteArray before = filler(c.sizeAfterWrite - line.size(), c.fillerLines, c.emptyLines);
    makeLogger();
    write(logger->logFile(), before);
    logger->log(QStringLiteral("T"), QStringLiteral("m"));
    const QList<QByteArray> all = (before + line).split('\n');
    QList<QByteArray> nonEmpty = all;
    nonEmpty.removeAll(QByteArray());
    if (c.linesKept < 0) {
      EXPECT_EQ(read(logger->logFile()), before + line);
    } else {
      EXPECT_EQ(read(logger->logFile()),
                nonEmpty.mid(nonEmpty.size() - c.linesKept).join('\n') + '\n')
          << c.sizeAfterWrite;
    }
  }
  // The viewer's copy is trimmed by its own rule only.
  EXPECT_EQ(read(logger->viewerFile()), line + line + line);
}

TEST_F(AppLoggerTest, TrimsViewerLogAboveItsLimitToTheLast200Lines) {
  const QByteArray line =
      expectedLine(QStringLiteral("info"), QStringLiteral("T"), QStringLiteral("m"));

  // Exactly at the limit after the write: untouched.
  const QByteArray atLimit = filler(AppLogger::viewerLogTrimSize - line.size(), 300);
  makeLogger();
  write(logger->viewerFile(), atLimit);
  logger->log(QStringLiteral("T"), QStringLiteral("m"));
  EXPECT_EQ(read(logger->viewerFile()), atLimit + line);

  // One byte more: the last 200 non-empty lines, the new one last.
  const QByteArray above = filler(AppLogger::viewerLogTrimSize - line.size() + 1, 300, 5);
  makeLogger();
  write(logger->viewerFile(), above);
  logger->log(QStringLiteral("T"), QStringLiteral("m"));
  const QList<QByteArray> kept = lines(logger->viewerFile());
  ASSERT_EQ(kept.size(), 200);
  EXPECT_EQ(kept.last() + '\n', line);
  EXPECT_EQ(kept.mid(0, 199), QList<QByteArray>(above.split('\n').mid(5 + 101, 199)));

  // Fewer than 200 lines: all kept, empty lines dropped.
  const QByteArray few = filler(AppLogger::viewerLogTrimSize, 3, 4);
  makeLogger();
  write(logger->viewerFile(), few);
  logger->log(QStringLiteral("T"), QStringLiteral("m"));
  QList<QByteArray> expected = few.split('\n');
  expected.removeAll(QByteArray());
  expected.append(line.chopped(1));
  EXPECT_EQ(lines(logger->viewerFile()), expected);
  EXPECT_FALSE(read(logger->viewerFile()).startsWith('\n'));
}

TEST_F(AppLoggerTest, LinesOfConcurrentCallersNeverInterleave) {
  makeLogger();
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i)
        logger->log(QStringLiteral("T%1").arg(t), QStringLiteral("第 %1 行").arg(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  const QList<QByteArray> app = lines(logger->logFile());
  ASSERT_EQ(app.size(), kThreads * kLines);
  for (const QByteArray& line : app) ASSERT_FALSE(parse(line).isEmpty()) << line.toStdString();
  // The viewer was trimmed to its last lines: the same lines in the same order.
  const QList<QByteArray> viewer = lines(logger->viewerFile());
  ASSERT_GE(viewer.size(), 200);
  EXPECT_EQ(viewer, app.mid(app.size() - viewer.size()));
}

TEST_F(AppLoggerTest, NoticesFilesMovedOrDeletedFromOutside) {
  makeLogger();
  logger->log(QStringLiteral("T"), QStringLiteral("first"));
  const QString moved = path(QStringLiteral("moved.log"));
  ASSERT_TRUE(QFile::rename(logger->logFile(), moved));
  ASSERT_TRUE(QFile::remove(logger->viewerFile()));
  // The paths are looked up again at least every 64 lines.
  for (int i = 0; i < 64; ++i) logger->log(QStringLiteral("T"), QStringLiteral("between"));
  logger->log(QStringLiteral("T"), QStringLiteral("second"));

  const QList<QByteArray> app = lines(logger->logFile());
  ASSERT_FALSE(app.isEmpty());
  EXPECT_TRUE(app.last().contains("\"second\""));
  EXPECT_TRUE(lines(moved).first().contains("\"first\""));
  // A moved file loses nothing: every line is in one of the two.
  EXPECT_EQ(lines(moved).size() + app.size(), 66);
  const QList<QByteArray> viewer = lines(logger->viewerFile());
  ASSERT_FALSE(viewer.isEmpty());
  EXPECT_TRUE(viewer.last().contains("\"second\""));
  EXPECT_FALSE(read(logger->viewerFile()).contains("\"first\""));
}

TEST_F(AppLoggerTest, AppendsToAnExistingViewerLog) {
  write(path(QStringLiteral("viewer.log")), "older line\n");
  makeLogger();
  logger->log(QStringLiteral("T"), QStringLiteral("m"));
  EXPECT_EQ(read(logger->viewerFile()),
            "older line\n" +
                expectedLine(QStringLiteral("info"), QStringLiteral("T"), QStringLiteral("m")));
}

// Mend: a viewer.log that cannot be opened for appending keeps its content; the line still
// reaches app.log.
TEST_F(AppLoggerTest, ViewerLogThatCannotBeOpenedIsNotReplaced) {
  ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
  write(path(QStringLiteral("viewer.log")), "kept\n");
  ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("viewer.log"))).constData(), 0444), 0);
  makeLogger();
  // Root opens any file; as another user the file is read-only while the folder stays writable.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  logger->log(QStringLiteral("T"), QStringLiteral("m"));
  if (asRoot) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  EXPECT_EQ(read(path(QStringLiteral("viewer.log"))), "kept\n");
  EXPECT_EQ(lines(logger->logFile()).size(), 1);
}

TEST_F(AppLoggerTest, LinesAreLostQuietlyWhenTheFolderIsGone) {
  makeLogger();
  logger->log(QStringLiteral("T"), QStringLiteral("first"));
  ASSERT_TRUE(QDir(folder.path()).removeRecursively());
  logger->log(QStringLiteral("T"), QStringLiteral("lost"));
  EXPECT_FALSE(QFile::exists(logger->logFile()));
  EXPECT_FALSE(QFile::exists(logger->viewerFile()));
}

TEST_F(AppLoggerTest, InstallsTheExceptionHookOnce) {
  if (UncaughtExceptionHook::isInstalled()) GTEST_SKIP() << "installed by an earlier test run";
  makeLogger();
  logger->installExceptionProvenance();
  logger->installExceptionProvenance();
  const QList<QByteArray> written = lines(logger->logFile());
  ASSERT_EQ(written.size(), 1);
  const QJsonObject line = parse(written[0]);
  EXPECT_EQ(line[QStringLiteral("level")].toString(), QStringLiteral("info"));
  EXPECT_EQ(line[QStringLiteral("tag")].toString(), QStringLiteral("CrashReporter"));
  EXPECT_EQ(line[QStringLiteral("message")].toString(),
            QStringLiteral("nsexception_provenance_installed"));
}

// The crash-log path is fixed by the parent process, since the death test's child runs in a
// temporary HOME of its own.
QString crashLogPath() {
  static const QString path = [] {
    if (qEnvironmentVariableIsEmpty("VELTO_TEST_CRASH_LOG"))
      qputenv("VELTO_TEST_CRASH_LOG",
              QFile::encodeName(
                  QDir::tempPath() +
                  QStringLiteral("/velto-crash-%1.log").arg(QCoreApplication::applicationPid())));
    return qEnvironmentVariable("VELTO_TEST_CRASH_LOG");
  }();
  return path;
}

// The death test's child dies by abort(), which runs no destructor: its handler removes the
// child's temporary folders itself.
QStringList foldersOfTheChild;

[[noreturn]] void previousTerminateHandler() {
  for (const QString& folder : foldersOfTheChild) QDir(folder).removeRecursively();
  fputs("previous terminate handler ran\n", stderr);
  std::abort();
}

// Thrown on a thread of its own, where nothing catches it.
void throwUncaught(bool withReason) {
  std::thread([withReason] {
    if (withReason) throw std::runtime_error("会话 boom");
    throw 42;
  }).join();
}

TEST_F(AppLoggerTest, UncaughtExceptionIsRecordedThenHandledAsBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QString crashLog = crashLogPath();
  for (const bool withReason : {true, false}) {
    QFile::remove(crashLog);
    EXPECT_DEATH(
        {
          foldersOfTheChild.append(folder.path());
          foldersOfTheChild.append(temporaryHome());
          CrashLog::open(crashLog);
          std::set_terminate(previousTerminateHandler);
          makeLogger();
          logger->installExceptionProvenance();
          throwUncaught(withReason);
        },
        "previous terminate handler ran");
    const QString record = QString::fromUtf8(read(crashLog));
    const QString head =
        withReason
            ? QStringLiteral("\n=== UNCAUGHT NSEXCEPTION ===\nstd::runtime_error: 会话 boom\n")
            : QStringLiteral("\n=== UNCAUGHT NSEXCEPTION ===\nint: \n");
    EXPECT_TRUE(record.startsWith(head)) << record.toStdString();
    EXPECT_TRUE(record.endsWith(QLatin1Char('\n')));
    EXPECT_GT(record.count(QLatin1Char('\n')), 4) << "the stack, one frame per line";
  }
  QFile::remove(crashLog);
}

using CrashLogTest = LoggerTestBase;

TEST_F(CrashLogTest, RecordsOnlyWhileACrashLogIsOpen) {
  const QString file = folder.path() + QStringLiteral("/crash-x.log");
  ASSERT_TRUE(CrashLog::open(file));
  // A run that does not crash leaves no file behind.
  EXPECT_FALSE(QFile::exists(file));
  writeUncaughtExceptionRecord(QStringLiteral("Name"), QString(), QStringLiteral("f1\nf2"));
  EXPECT_GE(CrashLog::descriptor(), 0);
  EXPECT_EQ(read(file), "\n=== UNCAUGHT NSEXCEPTION ===\nName: \nf1\nf2\n");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // A log that cannot be opened leaves none open: records are dropped.
  EXPECT_FALSE(CrashLog::open(folder.path() + QStringLiteral("/missing/crash-y.log")));
  EXPECT_EQ(CrashLog::descriptor(), -1);
  writeUncaughtExceptionRecord(QStringLiteral("N"), QStringLiteral("R"), QStringLiteral("S"));
  EXPECT_EQ(read(file), "\n=== UNCAUGHT NSEXCEPTION ===\nName: \nf1\nf2\n");
}

}  // namespace
