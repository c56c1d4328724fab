#pragma once

#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/UncaughtExceptionHandler.h"
#include "app/launch/LoginServices.h"
#include "app/launch/ProcessStart.h"
#include "app/wiring/Shell.h"
#include "chat/engine/ChatEngine.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/LaunchIncidents.h"
#include "diagnostics/DiagnosticUpload.h"
#include "diagnostics/ErrorReporter.h"
#include "diagnostics/IncidentRecorder.h"
#include "diagnostics/MainThreadWatchdog.h"
#include "diagnostics/PermissionProbes.h"
#include "diagnostics/StartupClock.h"
#include "diagnostics/SupportBundle.h"
#include "diagnostics/UIJankTracker.h"
#include "diagnostics/UpdateService.h"
#include "platform/Clock.h"
#include "platform/DesktopControl.h"
#include "platform/LoopbackTlsTrust.h"
#include "platform/Paths.h"
#include "state/AppState.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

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

// The diagnostics of the app: the error reports, the incident log, the startup milestones, the
// hang watchdog with the jank statistics, the permission probes and the support bundle with its
// upload. Made by the feature services; the launch hooks start what runs.
class AppDiagnostics final : public QObject {
 public:
  explicit AppDiagnostics(AppServices& services)
      : launchIncidents(services.login().incidents()),
        reporter(network, Wiring::serviceEnvironment(services), services.diagnostics(),
                 Clock::system()),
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
        updates(services.updateService()) {
    // The demo's upload slot is its own TLS listener, trusted on loopback by its key's pin.
    trustLoopbackPins(network, loopbackPinsFromEnvironment());
    // What the launch recorded before this log existed comes first, at its own moments.
    launchIncidents.bind(
        std::shared_ptr<LaunchIncidents::Log>(std::shared_ptr<void>(), &incidents));
    UncaughtExceptionHandler::useIncidentRecorder(&incidents);
    updates.useIncidentRecorder(&incidents);
  }
  // Before the recorder goes, so that an exception meanwhile is only logged.
  ~AppDiagnostics() override {
    launchIncidents.bind(nullptr);
    UncaughtExceptionHandler::useIncidentRecorder(nullptr);
    updates.useIncidentRecorder(nullptr);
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
  UpdateService& updates;
};
