// The handler of uncaught exceptions in a process of its own: whichever thread raised it, the
// exception reaches this run's crash log and the log as an incident, and the process ends
// with status 1 without waiting for anyone.
#include "support/BuildPaths.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Starts the probe in `home` with `arguments`; the caller waits for it to end.
void startCrashProbe(QProcess& probe, const QTemporaryDir& home, const QStringList& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", home.path());
  environment.insert("XDG_STATE_HOME", home.filePath(".local/state"));
  environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  probe.setProcessEnvironment(environment);
  probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.start(QString::fromStdString(velto::test::buildPath(VELTO_CRASH_PROBE_PATH)), arguments);
}

TEST(UncaughtException, IsRecordedAndEndsTheProcessWithStatusOneOnAnyThread) {
  for (const char* thread : {"worker", "main"}) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess probe;
    const QString crashLog = home.filePath("crash.log");
    startCrashProbe(probe, home, {crashLog, thread});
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

TEST(UncaughtException, GoesIntoTheIncidentLogAsCritical) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcess probe;
  startCrashProbe(probe, home, {home.filePath("crash.log"), "worker", "incidents"});
  ASSERT_TRUE(probe.waitForFinished(20000));
  EXPECT_EQ(probe.exitCode(), 1);

  const QString logFolder = home.filePath(".local/state/Corvana");
  QFile stored(logFolder + "/diagnostics/recent-incidents.json");
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QJsonArray incidents = QJsonDocument::fromJson(stored.readAll()).array();
  ASSERT_EQ(incidents.size(), 1);
  const QJsonObject incident = incidents[0].toObject();
  EXPECT_EQ(incident["event_name"].toString(), "uncaught_exception");
  EXPECT_EQ(incident["severity"].toString(), "critical");
  EXPECT_EQ(incident["component"].toString(), "app");
  EXPECT_EQ(incident["message"].toString(), "std::runtime_error: 磁盘已满");
  EXPECT_TRUE(incident["dimensions"].toObject().isEmpty());
  EXPECT_EQ(LogCapture::messagesInFolder(logFolder, "Incident[app]"),
            QStringList{"uncaught_exception: std::runtime_error: 磁盘已满"});
}

}  // namespace
