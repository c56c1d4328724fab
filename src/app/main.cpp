#include "app/launch/AppIdentity.h"
#include "app/launch/FirstPaint.h"
#include "app/launch/KeyringDesktop.h"
#include "app/launch/LaunchArguments.h"
#include "app/launch/LoginServices.h"
#include "app/launch/MainWindowManager.h"
#include "app/launch/SignedInStage.h"
#include "app/launch/SingleInstanceGuard.h"
#include "app/launch/StartupProbe.h"
#include "core/CrashCapture.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "core/LaunchIncidents.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentSettings.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/Paths.h"
#include "platform/QtTranslations.h"
#include "platform/SettingsStore.h"
#include "platform/TerminationSignals.h"
#include "platform/WebEngineEnvironment.h"
#include "ui/AppFont.h"
#include "ui/FontWarmUp.h"

#ifdef VELTO_TEST_AUTOMATION
#include "app/automation/TestAutomation.h"
#endif

#include <QApplication>
#include <QDir>
#include <QEvent>

#include <cstdio>

namespace {

// The first press or key anywhere means the user is about to sign in: the signed-in program
// loads meanwhile, so the sign-in does not wait for it.
class FirstInput : public QObject {
 public:
  FirstInput(SignedInStage& stage, QObject* parent) : QObject(parent), stage_(stage) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::TouchBegin:
      case QEvent::InputMethod:
        stage_.enterSoon();
        deleteLater();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  SignedInStage& stage_;
};

}  // namespace

int main(int argc, char** argv) {
  // Asked in a terminal, perhaps with no display: answered before anything else is made.
  QStringList commandLine;
  for (int i = 0; i < argc; ++i) commandLine << QString::fromLocal8Bit(argv[i]);
  QStringList stamps{QStringLiteral("build ") + BuildInfo::buildNumber(), BuildInfo::buildSHA(),
                     BuildInfo::buildDate()};
  stamps.removeAll(QString());
  const QString version =
      BuildInfo::shortVersion() + QStringLiteral(" (") + stamps.join(QStringLiteral(", ")) + u')';
  if (const auto answer = LaunchArguments::informationRequest(commandLine, version)) {
    std::fputs(answer->toLocal8Bit().constData(), stdout);
    return 0;
  }
  // With no display the application object would abort; a mistyped option is said as such.
  // (With one, options Qt's engine reads pass through to it.)
  if (const auto unknown = LaunchArguments::unknownOption(commandLine);
      unknown && !LaunchArguments::displayNamed()) {
    const QString text = QStringLiteral("velto: unknown option ") + *unknown +
                         QStringLiteral("\n\n") + LaunchArguments::usage();
    std::fputs(text.toLocal8Bit().constData(), stderr);
    return 2;
  }
  // Loading the libraries and their static set-up, before any of our code.
  StartupProbe::step("main_entered");
  FontWarmUp fontConfiguration = FontWarmUp::configuration();
  // Debian's GStreamer backend hangs on video output; FFmpeg's plays it.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  // The way pages are drawn, before the application object; the engine itself loads later.
  WebEngineEnvironment::prepare();
  QApplication app(argc, argv);
  // Ends before the application object does.
  const FontWarmUp fontList = FontWarmUp::familyList(std::move(fontConfiguration));
  AppIdentity::apply(app, BuildInfo::shortVersion());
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
  if (StartupProbe::enabled()) new StartupProbe(&app);
  StartupProbe::step("single_instance_claimed");

  const DeploymentSettings deployment = DeploymentSettings::current();
  // The keyring's first read, below, is where the keychain library looks at the desktop.
  KeyringDesktop keyringDesktop;
  LoginServices login(deployment, std::make_unique<KeychainCredentialStore>(
                                      QStringLiteral("Velto"), std::chrono::seconds(3),
                                      KeychainManager::logSink()));
  // Crash capture before the login window: a crash there leaves this launch's crash log, which
  // the next signed-in launch reports; the signed-in program goes on under the same launch id.
  CrashCapture::install(CrashCapture::crashLogPath(login.diagnostics().launchId()),
                        CrashCapture::StackTraces::later);
  // The incident log starts with the launch; it waits in memory until the signed-in program.
  login.incidents().record(QStringLiteral("app_launched"), LaunchIncidents::Severity::info,
                           QStringLiteral("app"), QStringLiteral("launch"),
                           QStringLiteral("应用启动"),
                           {{QStringLiteral("version"), BuildInfo::shortVersion()}});
  StartupProbe::step("crash_capture");
  login.keychain().whenLoaded(&app, [&keyringDesktop] { keyringDesktop.giveBack(); });
  registerAppFonts();
  login.makeThemeManager();
  StartupProbe::step("login_services_made");

  const QStringList arguments = QCoreApplication::arguments();
  const QString snapshotRequests = qEnvironmentVariable("VELTO_SNAPSHOT");
  SignedInStage stage({login, deployment, arguments, snapshotRequests},
                      SignedInStage::defaultModulePath());
  // A termination signal ends the signed-in program as its quit command does, asking nothing.
  // Without it the windows close as a quit closes them, and none may refuse.
  TerminationSignals::endApplicationOnSignal(&app, [&stage] {
    if (SignedInProgram* program = stage.program()) return program->endOnSignal();
    QCoreApplication::quit();
    QCoreApplication::exit(0);
  });
  // Without its program the app cannot do anything but sign in; the reason is on stderr.
  QObject::connect(
      &stage, &SignedInStage::failed, &app, [] { QCoreApplication::exit(1); },
      Qt::QueuedConnection);
  // A sign-in lands in the signed-in program, which must be there to take it up.
  login.setBeforeSignIn([&stage] { stage.enter(); });
  QObject::connect(&instanceGuard, &SingleInstanceGuard::handOverReceived, &stage,
                   [&stage](const QStringList& handed, const QString& folder) {
                     if (stage.enter() && stage.program())
                       stage.program()->handOver(handed, folder);
                   });
  // What only the signed-in program saves, it saves itself at the quit.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &stage, [&login, &stage] {
    if (stage.program()) return;
    login.settings().sync();
    login.keychain().flush();
  });

  const bool launchedWithWork =
      !snapshotRequests.isEmpty() || LaunchArguments::officeDocument(arguments).has_value() ||
      !LaunchArguments::handOver(arguments, QDir::currentPath()).isEmpty();
  if (launchedWithWork) {
    stage.enter();
  } else {
    // The window shows the login until the program comes; a stored sign-in brings it at once.
    // A first run's settings (the install id, the window's frame) are written once it shows.
    login.settings().holdWrites();
    login.windows().openMainWindow();
    FirstPaint::then(login.windows().mainWindow(), std::chrono::seconds(2), [&login] {
      login.settings().releaseWrites();
      CrashCapture::prepareStackTraces();
    });
    StartupProbe::step("main_window_opened");
    app.installEventFilter(new FirstInput(stage, &app));
    login.keychain().whenLoaded(&stage, [&login, &stage] {
      if (login.hasStoredSignIn()) stage.enterSoon();
    });
  }
#ifdef VELTO_TEST_AUTOMATION
  TestAutomation::startFromEnvironment(&app);
#endif

  return QApplication::exec();
}
