#include "app/AppServices.h"
#include "app/ShellHooks.h"
#include "app/UncaughtExceptionHandler.h"
#include "app/launch/MainWindowManager.h"
#include "app/launch/ProcessStart.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/CrashCapture.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "core/LaunchIncidents.h"
#include "diagnostics/DiagnosticUpload.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/IncidentRecorder.h"
#include "diagnostics/MainThreadWatchdog.h"
#include "diagnostics/PermissionProbes.h"
#include "diagnostics/StartupClock.h"
#include "diagnostics/SupportBundle.h"
#include "diagnostics/SystemCrashReports.h"
#include "diagnostics/UIJankTracker.h"
#include "diagnostics/UpdateService.h"
#include "platform/Clock.h"
#include "platform/DesktopControl.h"
#include "platform/LoopbackTlsTrust.h"
#include "platform/Paths.h"
#include "state/AppState.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace Wiring {

namespace {

const QString kDiagnosticsName = QStringLiteral("diagnostics");

// What the jank statistics ask when a tick was late: the app state's centres and the chat
// engine's streams and messages.
class AppJankScenes final : public JankSceneSource {
 public:
  AppJankScenes(const AppState& state, const WebSocketChatService& engine)
      : state_(state), engine_(engine) {}

  JankScene scene() const override {
    JankScene scene;
    const auto show = [&scene](JankScene::Centre centre, bool showing) {
      scene.showing.set(centre, showing);
    };
    show(JankScene::design, state_.showingDesignCenter());
    show(JankScene::pelko, state_.showingPelkoTasks());
    show(JankScene::data, state_.showingDataAnalysis());
    show(JankScene::office, state_.showingOfficeCenter());
    show(JankScene::knowledge, state_.showingKnowledgeCenter());
    show(JankScene::assets, state_.showingAssetLibrary());
    show(JankScene::cloudDocInbox, state_.showingCloudDocInbox());
    show(JankScene::persona, state_.showingSelfPersona());
    show(JankScene::canvas, state_.showingCanvas());
    show(JankScene::scene, state_.showingSceneHall());
    show(JankScene::pattern, state_.showingPatternCenter());
    show(JankScene::projects,
         state_.showingProjectsCenter() || !state_.openedProjectId().value_or(QString()).isEmpty());
    show(JankScene::experts,
         state_.showingExpertsCenter() || !state_.openedExpertId().value_or(QString()).isEmpty());
    show(JankScene::usage, state_.showingUsageCenter());
    show(JankScene::prefs, state_.showingPreferences());
    scene.streaming = !engine_.streamingSessionIds().isEmpty();
    scene.messages = engine_.messages().size();
    return scene;
  }

 private:
  const AppState& state_;
  const WebSocketChatService& engine_;
};

// The app state's update check starts the update service.
class StateUpdates final : public AppStateUpdates {
 public:
  explicit StateUpdates(UpdateService& updates) : updates_(&updates) {}
  void startCheck() override {
    if (updates_) updates_->start();
  }

 private:
  QPointer<UpdateService> updates_;
};

// The diagnostics of the app, living as long as the app state.
class Diagnostics final : public QObject {
 public:
  explicit Diagnostics(AppServices& services)
      : QObject(&services.state()),
        launchIncidents(services.login().incidents()),
        reporter(network, serviceEnvironment(services), services.diagnostics(), Clock::system()),
        incidents(IncidentRecorder::defaultFile(), services.diagnostics(), services.logger(),
                  Clock::system()),
        startup(services.logger(),
                [] {
                  const std::optional<long long> elapsed = ProcessStart::elapsedMSecs();
                  return elapsed ? std::optional<double>(double(*elapsed)) : std::nullopt;
                }),
        scenes(services.state(), services.chatEngine()),
        watchdog(services.logger()),
        jank(services.logger(), services.settings(), Clock::system(),
             &MainThreadWatchdog::monotonicSeconds, scenes),
        permissions(DesktopControl::system(), services.logger()),
        bundle(bundleEnvironment(services, permissions)),
        upload(DiagnosticUpload::Environment{.bundle = bundle,
                                             .api = services.client(),
                                             .network = network,
                                             .incidents = incidents,
                                             .identity =
                                                 [&services] {
                                                   return DiagnosticUpload::Identity{
                                                       services.client().cachedToken(),
                                                       services.config().tenantCode(),
                                                       services.config().userUnionId()};
                                                 }}),
        updates(&services.updateService()) {
    setObjectName(kDiagnosticsName);
    // The demo's upload slot is its own TLS listener, trusted on loopback by its key's pin.
    trustLoopbackPins(network, loopbackPinsFromEnvironment());
    // What the launch recorded before this log existed comes first, at its own moments.
    launchIncidents.bind(
        std::shared_ptr<LaunchIncidents::Log>(std::shared_ptr<void>(), &incidents));
    UncaughtExceptionHandler::useIncidentRecorder(&incidents);
    updates->useIncidentRecorder(&incidents);
  }
  // Before the recorder goes, so that an exception meanwhile is only logged. The update service
  // is gone already when the app's services end (they go before the app state that owns this).
  ~Diagnostics() override {
    launchIncidents.bind(nullptr);
    UncaughtExceptionHandler::useIncidentRecorder(nullptr);
    if (updates) updates->useIncidentRecorder(nullptr);
  }

  static SupportBundle::Environment bundleEnvironment(AppServices& services,
                                                      const PermissionProbes& probes) {
    ConfigManager& config = services.config();
    return SupportBundle::Environment{
        .context = services.diagnostics(),
        .apiBaseURLSet = [&config] { return !config.apiBaseURL().isEmpty(); },
        .deviceIdSet = [&config] { return config.deviceId().has_value(); },
        .userUnionIdSet = [&config] { return config.userUnionId().has_value(); },
        .screenRecordingGranted = [&probes] { return probes.screenRecordingGranted(); },
        .accessibilityGranted = [&probes] { return probes.accessibilityGranted(); },
        .logFolder = Paths::logDirectory(),
        .desktopFolder =
            [] { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); },
    };
  }

  // A "crash" report; `done` hears whether it was delivered.
  void sendCrash(const QString& message, const QString& stackTrace,
                 const QMap<QString, QString>& extra, std::function<void(bool)> done) {
    reporter.report(QStringLiteral("crash"), message, stackTrace, extra, std::move(done));
  }

  LaunchIncidents& launchIncidents;
  QNetworkAccessManager network;
  ErrorReporter reporter;
  IncidentRecorder incidents;
  StartupClock startup;
  AppJankScenes scenes;
  MainThreadWatchdog watchdog;
  UIJankTracker jank;
  PermissionProbes permissions;
  SupportBundle bundle;
  DiagnosticUpload upload;
  QPointer<UpdateService> updates;
};

Diagnostics& diagnostics(AppServices& services) {
  auto* found =
      services.state().findChild<Diagnostics*>(kDiagnosticsName, Qt::FindDirectChildrenOnly);
  return found ? *found : *new Diagnostics(services);
}

// The system's crash reports, after the rest of the launch step.
void scanSystemCrashReports(Diagnostics& diagnostics, KeychainManager& keychain) {
  const QPointer<Diagnostics> owner(&diagnostics);
  const QString reports = SystemCrashReports::reportsDirectory();
  const QString ledger = CrashCapture::crashesDirectory() + QStringLiteral("/ips-uploaded.json");
  SystemCrashReports::upload({
      .nowMSecs = [] { return Clock::system().nowMSecsSinceEpoch(); },
      .list = [reports] { return SystemCrashReports::list(reports); },
      .isSignedIn = [&keychain] { return keychain.deviceToken().has_value(); },
      .read = [reports](const QString& name) -> std::optional<QByteArray> {
        QFile file(reports + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
      },
      .loadLedger = [ledger] { return SystemCrashReports::loadLedger(ledger); },
      .saveLedger =
          [ledger](const QStringList& names) { SystemCrashReports::saveLedger(ledger, names); },
      .send =
          [owner](const QString& message, const QString& stackTrace,
                  const QMap<QString, QString>& extra, std::function<void(bool)> done) {
            if (owner)
              owner->sendCrash(message, stackTrace, extra, std::move(done));
            else
              done(false);
          },
  });
}

// The launch's diagnostics steps.
class LaunchDiagnostics : public ShellDiagnostics {
 public:
  LaunchDiagnostics(Diagnostics& wired, DiagnosticContextService& context,
                    KeychainManager& keychain)
      : wired_(wired), context_(context), keychain_(keychain) {}
  void markMilestone(const QString& milestone) override {
    wired_.startup.mark(milestone, StartupClock::marksOnce(milestone));
  }
  void installCrashCapture() override {
    // The logs of earlier launches go before this launch names its own.
    Diagnostics& wired = wired_;
    KeychainManager& keychain = keychain_;
    CrashCapture::reportPreviousCrashLogs(
        CrashCapture::crashesDirectory(), keychain.deviceToken().has_value(),
        [&wired](const QString& message, const QString& stackTrace,
                 const QMap<QString, QString>& extra, std::function<void(bool)> done) {
          wired.sendCrash(message, stackTrace, extra, std::move(done));
        });
    QTimer::singleShot(0, &wired, [&wired, &keychain] { scanSystemCrashReports(wired, keychain); });
    CrashCapture::install(CrashCapture::crashLogPath(context_.launchId()));
  }
  void startWatchdogs() override {
    wired_.watchdog.start();
    wired_.jank.start();
  }
  void recordStartupPermissionSnapshot() override {
    wired_.permissions.recordStartupPermissionSnapshot(wired_.incidents);
  }

 private:
  Diagnostics& wired_;
  DiagnosticContextService& context_;
  KeychainManager& keychain_;
};

}  // namespace

void wireDiagnostics(AppServices& services) {
  Diagnostics& wired = diagnostics(services);
  ShellHooks& shell = services.shellHooks();
  shell.diagnostics.bind(
      std::make_shared<LaunchDiagnostics>(wired, services.diagnostics(), services.keychain()));
  // Marked at every new main window; the clock writes it once per process.
  QObject::connect(
      &services.windows(), &MainWindowManager::windowCreated, &services.state(),
      [&shell] { shell.diagnostics->markMilestone(QStringLiteral("startup_main_window_shown")); });
  wired.updates->mirrorInto(services.state());
  services.state().updates().bind(std::make_shared<StateUpdates>(*wired.updates));
}

SupportBundle& supportBundle(AppServices& services) {
  return diagnostics(services).bundle;
}

DiagnosticUpload& diagnosticUpload(AppServices& services) {
  return diagnostics(services).upload;
}

IncidentRecorder& incidentRecorder(AppServices& services) {
  return diagnostics(services).incidents;
}

ErrorReporter& errorReporter(AppServices& services) {
  return diagnostics(services).reporter;
}

}  // namespace Wiring
