#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>

namespace {

// The log upload runs below the service client, so the app hands it what it needs of the
// layers above; each piece is safe to call from the upload thread.
void wireLogUpload() {
  ConfigManager& config = ConfigManager::shared();
  ServerlessAPIClient& client = ServerlessAPIClient::shared();
  AppLogger::shared().setUploadEnvironment({
      .apiBaseURL = [&config] { return config.apiBaseURL(); },
      .deviceId = [&config] { return config.deviceId().value_or(QString()); },
      .hasDeviceToken = [] { return KeychainManager::shared().deviceToken().has_value(); },
      .applyCommonHeaders =
          [&client](QNetworkRequest& request) { client.applyCommonHeaders(request); },
  });
}

}  // namespace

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

  AppLogger& logger = AppLogger::shared();
  logger.installExceptionProvenance();
  wireLogUpload();
  logger.log(QStringLiteral("App"), QStringLiteral("应用启动"), QStringLiteral("info"),
             {{QStringLiteral("build"), BuildInfo::buildSHA()},
              {QStringLiteral("since_start_ms"), QString::number(sinceStart.elapsed())}});
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&logger] {
    logger.log(QStringLiteral("App"), QStringLiteral("应用退出"));
    logger.flushOnExit();
  });

  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Velto"));
  window.setMinimumSize(960, 640);
  window.resize(1280, 800);
  window.show();

  return QApplication::exec();
}
