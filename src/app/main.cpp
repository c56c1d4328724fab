#include "app/AppLifecycle.h"
#include "app/AppServices.h"
#include "app/MainWindowFrame.h"
#include "app/SingleInstanceGuard.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentSettings.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/Paths.h"
#include "platform/TerminationSignals.h"
#include "state/AppState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

#include <cstdio>

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  // Debian's GStreamer backend hangs on video output; FFmpeg's plays it.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velto"));
  QApplication::setApplicationVersion(BuildInfo::shortVersion());
  QApplication::setDesktopFileName(QStringLiteral("velto"));

  // Before anything opens the log files: a second launch hands over to the running one.
  SingleInstanceGuard instanceGuard(Paths::appSupportDirectory());
  if (!instanceGuard.claim()) {
    if (instanceGuard.activateRunningInstance()) return 0;
    std::fputs("Velto is already running but did not answer.\n", stderr);
    return 1;
  }
  TerminationSignals::quitApplicationOnSignal(&app);

  AppServices services(
      DeploymentSettings::current(),
      std::make_unique<KeychainCredentialStore>(QStringLiteral("Velto"), std::chrono::seconds(3),
                                                KeychainManager::logSink()));
  AppLifecycle::finishLaunching(services, app, sinceStart);
  QObject::connect(&app, &QCoreApplication::aboutToQuit,
                   [&services] { AppLifecycle::prepareToQuit(services); });

  QMainWindow window;
  window.setObjectName(QStringLiteral("main-window"));
  window.setWindowTitle(QStringLiteral("Velto"));
  window.setMinimumSize(960, 640);
  window.resize(1280, 800);
  MainWindowFrame frame(services, window);
  QObject::connect(&instanceGuard, &SingleInstanceGuard::activationRequested, &window, [&window] {
    window.show();
    window.raise();
    window.activateWindow();
  });
  window.show();
  services.state().checkAuthStatus();

  return QApplication::exec();
}
