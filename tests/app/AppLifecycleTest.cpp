// The start-up and quit steps that run on the app's services, in the test's HOME.
#include "AppServicesTestBed.h"

#include "app/AppLifecycle.h"
#include "app/LeftoverTemporaries.h"
#include "app/wiring/Shell.h"
#include "core/AppLogger.h"
#include "core/CrashCapture.h"
#include "core/CrashLog.h"
#include "core/DiagnosticContextService.h"
#include "core/JsonRead.h"
#include "platform/SettingsStore.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace {

// The logged lines not yet delivered, as objects, oldest first.
QList<QJsonObject> undeliveredLogLines(const AppLogger& logger) {
  QList<QJsonObject> lines;
  for (const QByteArray& line : logger.undeliveredLines().split('\n'))
    if (const auto object = JsonRead::parseObject(line)) lines.append(*object);
  return lines;
}

using AppLifecycleTest = AppServicesTestBed;

TEST_F(AppLifecycleTest, LaunchRunsUnderANewLaunchIdWithItsCrashLogOpen) {
  AppServices& app = makeServices();
  // Crash capture names the crash log through the shell's hook.
  Wiring::wireDiagnostics(app);
  const QString earlierLaunchId = app.diagnostics().launchId();
  AppLifecycle::finishLaunching(app, *qApp);

  const QString launchId = app.diagnostics().launchId();
  EXPECT_NE(launchId, earlierLaunchId);
  // Only a crash writes the launch's crash log.
  const QString crashLog = CrashCapture::crashLogPath(launchId);
  EXPECT_FALSE(QFile::exists(crashLog));
  writeUncaughtExceptionRecord(QStringLiteral("Name"), QStringLiteral("Reason"), QString());
  QFile written(crashLog);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_TRUE(written.readAll().contains("Name: Reason"));
  EXPECT_EQ(&ThemeManager::shared(), &app.theme());

  QJsonObject launchLine;
  for (const QJsonObject& line : undeliveredLogLines(app.logger()))
    if (JsonRead::stringOr(line, QStringLiteral("message")) == QStringLiteral("应用启动"))
      launchLine = line;
  const QJsonObject extra = launchLine.value(QStringLiteral("extra")).toObject();
  EXPECT_EQ(JsonRead::stringOr(extra, QStringLiteral("launch_id")), launchId);
  EXPECT_FALSE(JsonRead::stringOr(extra, QStringLiteral("version")).isEmpty());
  EXPECT_FALSE(JsonRead::stringOr(extra, QStringLiteral("sha")).isEmpty());
  EXPECT_GE(JsonRead::stringOr(extra, QStringLiteral("since_launch_ms")).toLongLong(), 0);
}

TEST_F(AppLifecycleTest, QuitWritesTheLastSettingsAndLogsItsLinesBeforeTheFlush) {
  AppServices& app = makeServices();
  // Set in the quit's own turn: no event reaches the store before the process ends.
  app.settings().setValue(QStringLiteral("quit.last_value"), QStringLiteral("kept"));
  AppLifecycle::prepareToQuit(app);

  QFile file(SettingsStore::appFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("quit.last_value=kept"));

  const QList<QJsonObject> lines = undeliveredLogLines(app.logger());
  ASSERT_GE(lines.size(), 2);
  const auto tagAndMessage = [](const QJsonObject& line) {
    return JsonRead::stringOr(line, QStringLiteral("tag")) + QStringLiteral(": ") +
           JsonRead::stringOr(line, QStringLiteral("message"));
  };
  EXPECT_EQ(tagAndMessage(lines[lines.size() - 2]),
            QStringLiteral("AppDelegate: 应用即将退出，清理后台服务..."));
  EXPECT_EQ(tagAndMessage(lines.last()), QStringLiteral("App: 应用即将退出"));
}

}  // namespace

namespace {

using LeftoverTemporariesTest = AppServicesTestBed;

// What a write killed in the middle of its atomic replace left in the app's own folders goes at
// the next start; fresh temporaries (a write under way) and every other file stay. The sweep
// stands on nothing process-wide, so the app's services can still be made after it.
TEST_F(LeftoverTemporariesTest, TheAppsFoldersLoseOnlyStaleTemporaries) {
  const auto writeAged = [](const QString& path, qint64 secondsAgo) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QDateTime when = QDateTime::currentDateTime().addSecs(-secondsAgo);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
  };
  const QStringList folders = LeftoverTemporaries::ownFolders();
  ASSERT_EQ(folders.size(), 3);
  for (const QString& folder : folders) {
    SCOPED_TRACE(folder.toStdString());
    writeAged(folder + "/.settings.ini.velto-1a2b.tmp", 600);
    writeAged(folder + "/.settings.ini.velto-1a2b.tmp.lock", 600);
    writeAged(folder + "/sub/.s1.json.velto-ff.tmp", 600);
    writeAged(folder + "/.fresh.json.velto-3c.tmp", 5);
    writeAged(folder + "/.notes.velto-xyz.tmp", 600);
    writeAged(folder + "/kept.json", 600);
    // The settings store's temporaries of earlier builds, which had no ending.
    writeAged(folder + "/.settings.ini.velto-1a2b", 600);
    writeAged(folder + "/.settings.ini.velto-9f.lock", 600);
    writeAged(folder + "/.settings.ini.velto-4d", 5);
    writeAged(folder + "/.settings.ini.velto-notes", 600);
    writeAged(folder + "/settings.ini.velto-1a2b", 600);
  }
  EXPECT_EQ(LeftoverTemporaries::sweep(folders), 15);
  for (const QString& folder : folders) {
    SCOPED_TRACE(folder.toStdString());
    EXPECT_FALSE(QFileInfo::exists(folder + "/.settings.ini.velto-1a2b.tmp"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/.settings.ini.velto-1a2b.tmp.lock"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/sub/.s1.json.velto-ff.tmp"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.fresh.json.velto-3c.tmp"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.notes.velto-xyz.tmp"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/kept.json"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/.settings.ini.velto-1a2b"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/.settings.ini.velto-9f.lock"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.settings.ini.velto-4d"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.settings.ini.velto-notes"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/settings.ini.velto-1a2b"));
  }
  makeServices();
}

}  // namespace
