// The start-up and quit steps that run on the app's services, in the test's HOME.
#include "AppServicesTestBed.h"

#include "app/AppLifecycle.h"
#include "app/wiring/Wiring.h"
#include "core/AppLogger.h"
#include "core/CrashCapture.h"
#include "core/CrashLog.h"
#include "core/DiagnosticContextService.h"
#include "core/JsonRead.h"
#include "platform/SettingsStore.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QFile>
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
