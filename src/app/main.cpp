#include "app/AppLifecycle.h"
#include "app/AppServices.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentSettings.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/TerminationSignals.h"
#include "state/AppState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  // Debian's GStreamer backend hangs on video output; FFmpeg's plays it.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velto"));
  QApplication::setApplicationVersion(BuildInfo::shortVersion());
  QApplication::setDesktopFileName(QStringLiteral("velto"));

  TerminationSignals::quitApplicationOnSignal(&app);

  AppServices services(DeploymentSettings::current(),
                       std::make_unique<KeychainCredentialStore>(QStringLiteral("Velto")));
  AppLifecycle::finishLaunching(services, app, sinceStart);
  QObject::connect(&app, &QCoreApplication::aboutToQuit,
                   [&services] { AppLifecycle::prepareToQuit(services); });

  QMainWindow window;
  window.setObjectName(QStringLiteral("main-window"));
  window.setWindowTitle(QStringLiteral("Velto"));
  window.setMinimumSize(960, 640);
  window.resize(1280, 800);
  window.show();
  services.state().checkAuthStatus();

  return QApplication::exec();
}
