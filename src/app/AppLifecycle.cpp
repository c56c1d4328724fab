#include "app/AppLifecycle.h"

#include "app/AppServices.h"
#include "app/Wiring.h"
#include "chat/engine/TaskPollingService.h"
#include "core/AppLogger.h"
#include "core/CrashLog.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/UndoHistoryReset.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace AppLifecycle {

QString crashLogPath(const QString& launchId) {
  return Paths::appSupportDirectory() + QStringLiteral("/crashes/crash-") + launchId +
         QStringLiteral(".log");
}

void finishLaunching(AppServices& services, QApplication& application,
                     const QElapsedTimer& sinceProcessStart) {
  DiagnosticContextService& diagnostics = services.diagnostics();
  diagnostics.setLaunchId(DiagnosticContextService::newLowerCaseUuid());
  // The exception hook writes into this launch's crash log, so the log is open before it.
  const QString crashLog = crashLogPath(diagnostics.launchId());
  QDir().mkpath(QFileInfo(crashLog).absolutePath());
  CrashLog::open(crashLog);
  AppLogger& logger = services.logger();
  logger.installExceptionProvenance();
  logger.log(QStringLiteral("App"), QStringLiteral("应用启动"), AppLogger::Level::info,
             {{QStringLiteral("build"), BuildInfo::buildSHA()},
              {QStringLiteral("since_start_ms"), QString::number(sinceProcessStart.elapsed())}});

  registerAppFonts();
  services.makeThemeManager();
  installUndoHistoryReset(application);

  // The start-up calls into the hooks, so they are in place before it runs.
  Wiring::wireAll(services);
  services.state().start();
}

void prepareToQuit(AppServices& services) {
  // Written before the log flush, which may take its five seconds: a session that ends the
  // process meanwhile must not lose what the user set last.
  services.settings().sync();
  // A sign-in or sign-out just before quitting must reach the keyring, or the next launch would
  // use the previous identity; bounded, so a hung keyring cannot hold the quit.
  services.keychain().flush();

  AppLogger& logger = services.logger();
  logger.log(QStringLiteral("AppDelegate"), QStringLiteral("应用即将退出，清理后台服务..."));
  services.taskRunner().stop();
  logger.log(QStringLiteral("App"), QStringLiteral("应用即将退出"));
  logger.flushOnExit();
}

}  // namespace AppLifecycle
