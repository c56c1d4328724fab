// The handler of uncaught exceptions in a process of its own: whichever thread raised it, the
// exception reaches this run's crash log and the log as an incident, and the process ends
// with status 1 without waiting for anyone.
#include "support/BuildPaths.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(UncaughtException, IsRecordedAndEndsTheProcessWithStatusOneOnAnyThread) {
  for (const char* thread : {"worker", "main"}) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_STATE_HOME", home.filePath(".local/state"));
    environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString crashLog = home.filePath("crash.log");
    probe.start(QString::fromStdString(velto::test::buildPath(VELTO_CRASH_PROBE_PATH)),
                {crashLog, thread});
    ASSERT_TRUE(probe.waitForFinished(20000)) << thread;
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << thread;
    EXPECT_EQ(probe.exitCode(), 1) << thread;

    QFile log(crashLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString record = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(record.contains("std::runtime_error: 磁盘已满")) << record.toStdString();

    const QStringList incidents =
        LogCapture::messagesInFolder(home.filePath(".local/state/Corvana"), "Incident[app]");
    EXPECT_EQ(incidents, QStringList{"uncaught_exception: std::runtime_error: 磁盘已满"}) << thread;
  }
}

}  // namespace
