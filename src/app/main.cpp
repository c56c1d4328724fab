#include "app/AppDelegate.h"
#include "app/AppServices.h"
#include "app/SingleInstanceGuard.h"
#include "app/StartupProbe.h"
#include "app/wiring/Wiring.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentSettings.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/Paths.h"
#include "platform/QtTranslations.h"
#include "platform/TerminationSignals.h"
#include "web/WebEngineStartup.h"

#ifdef VELTO_TEST_AUTOMATION
#include "app/automation/TestAutomation.h"
#endif

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
  // Loading the libraries and their static set-up, before any of our code.
  StartupProbe::step("main_entered");
  // Debian's GStreamer backend hangs on video output; FFmpeg's plays it.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  // The shipped pages' scheme and the way pages are drawn, before the web engine starts.
  WebEngineStartup::prepare();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velto"));
  QApplication::setApplicationVersion(BuildInfo::shortVersion());
  QApplication::setDesktopFileName(QStringLiteral("velto"));
  // The app speaks Chinese; Qt's own dialogs and buttons do too.
  QtTranslations::install(app);
  StartupProbe::step("application_object");

  // Before anything opens the log files: a second launch hands its arguments to the running one.
  SingleInstanceGuard instanceGuard(Paths::appSupportDirectory());
  if (!instanceGuard.claim()) {
    if (instanceGuard.handOverToRunningInstance(QCoreApplication::arguments(), QDir::currentPath()))
      return 0;
    std::fputs("Velto is already running but did not answer.\n", stderr);
    return 1;
  }
  TerminationSignals::quitApplicationOnSignal(&app);
  if (StartupProbe::enabled()) new StartupProbe(&app);
  StartupProbe::step("single_instance_claimed");

  AppServices services(
      DeploymentSettings::current(),
      std::make_unique<KeychainCredentialStore>(QStringLiteral("Velto"), std::chrono::seconds(3),
                                                KeychainManager::logSink()));
  StartupProbe::step("services_made");
  // The launch steps call into the hooks, so they are in place first.
  Wiring::wireAll(services);
  StartupProbe::step("wiring");
  AppDelegate delegate(services, app);
  delegate.begin();
  StartupProbe::step("delegate_made");
  delegate.willFinishLaunching();
  // The embedded sites follow the theme, which the launch made; the main window comes later.
  Wiring::wireWeb(services);
  StartupProbe::step("web_engine_profile");
  Wiring::startWebPanels(services);
  StartupProbe::step("web_panels_started");
  delegate.didFinishLaunching(QCoreApplication::arguments(),
                              qEnvironmentVariable("VELTO_SNAPSHOT"));
  StartupProbe::step("launch_finished");
  QObject::connect(&instanceGuard, &SingleInstanceGuard::handOverReceived, &delegate,
                   &AppDelegate::handOver);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
#ifdef VELTO_TEST_AUTOMATION
  TestAutomation::startFromEnvironment(&app);
#endif

  return QApplication::exec();
}
