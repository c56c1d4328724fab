#include "app/AppLifecycle.h"

#include "app/AppServices.h"
#include "app/ShellPorts.h"
#include "app/UncaughtExceptionHandler.h"
#include "app/launch/ProcessStart.h"
#include "app/launch/StartupProbe.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/TaskPollingService.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/CrashCapture.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/UndoHistoryReset.h"

#include <QApplication>

namespace AppLifecycle {

QString buildSHAForLog(const QString& buildSHA) {
  if (buildSHA.isEmpty() || buildSHA.startsWith(QLatin1Char('$'))) return QStringLiteral("unknown");
  return buildSHA;
}

void finishLaunching(AppServices& services, QApplication& application) {
  ShellPorts& hooks = services.shellPorts();
  const auto mark = [&hooks](const char* milestone) {
    hooks.diagnostics->markMilestone(QString::fromLatin1(milestone));
  };
  DiagnosticContextService& diagnostics = services.diagnostics();
  // A launch whose login window already named its crash log goes on under that id.
  if (CrashCapture::installedLog() != CrashCapture::crashLogPath(diagnostics.launchId()))
    diagnostics.setLaunchId(DiagnosticContextService::newLowerCaseUuid());
  mark("startup_begin");
  // Crash capture names this launch's crash log, which the exception hook writes into.
  hooks.diagnostics->installCrashCapture();
  AppLogger& logger = services.logger();
  logger.installExceptionProvenance();
  // Logged under this launch's id, so the launch line and the launch's lines go together.
  const std::optional<long long> sinceStart = ProcessStart::elapsedMSecs();
  const QString version = BuildInfo::shortVersion();
  logger.log(
      QStringLiteral("App"), QStringLiteral("应用启动"), AppLogger::Level::info,
      {{QStringLiteral("version"), version.isEmpty() ? QStringLiteral("0.0.0") : version},
       {QStringLiteral("sha"), buildSHAForLog(BuildInfo::buildSHA())},
       {QStringLiteral("bundle"), QCoreApplication::applicationFilePath()},
       {QStringLiteral("since_launch_ms"), sinceStart ? QString::number(*sinceStart) : QString()}});

  StartupProbe::step("crash_log_and_launch_line");

  installUndoHistoryReset(application);
  registerAppFonts();
  StartupProbe::step("fonts_registered");
  services.makeThemeManager();
  mark("startup_theme_applied");
  StartupProbe::step("theme");
  UncaughtExceptionHandler::install();
  hooks.diagnostics->startWatchdogs();
  hooks.browserExtension->start();
  StartupProbe::step("watchdogs_and_browser_bridge");
  // On the next turn, as a keyring read would have it: the launch's remaining steps bind the
  // state's ports (the web pages' prewarm among them) first.
  postToMain(&services.state(), [&services] {
    services.state().start();
    StartupProbe::step("app_state_started");
  });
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
  const ShellPorts& hooks = services.shellPorts();
  hooks.agentServers->stopScreenshotService();
  hooks.agentServers->stopNativeAPIServer();
}

}  // namespace AppLifecycle
