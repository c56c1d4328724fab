#include "app/AppDiagnostics.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/NotificationManager.h"
#include "app/ShellPorts.h"
#include "app/UncaughtExceptionHandler.h"
#include "app/launch/MainWindowManager.h"
#include "app/launch/ProcessStart.h"
#include "app/wiring/Shell.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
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
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace Wiring {

namespace {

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

// The system's crash reports, after the rest of the launch step: the folder and the ledger are
// read and written off the main thread, the sign-in is asked and the reports sent on it.
void scanSystemCrashReports(AppDiagnostics& diagnostics, KeychainManager& keychain) {
  const QPointer<AppDiagnostics> owner(&diagnostics);
  const QString reports = SystemCrashReports::reportsDirectory();
  const QString ledger = CrashCapture::crashesDirectory() + QStringLiteral("/ips-uploaded.json");
  SystemCrashReports::upload(
      &diagnostics,
      {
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

// Sends the crash logs of earlier launches once there is an account to send them with: at the
// launch when it starts signed in, and at each sign-in of the launch, so a launch that keeps
// crashing at the login window still gets its logs out once someone signs in. A log whose
// report is under way is not sent a second time meanwhile.
class EarlierCrashLogs {
 public:
  EarlierCrashLogs(AppDiagnostics& wired, KeychainManager& keychain)
      : wired_(wired), keychain_(keychain) {}

  // At a sign-in, `skipSending` leaves out the logs the launch's own round is still sending.
  void report(bool skipSending) {
    const std::shared_ptr<QSet<QString>> sending = sending_;
    AppDiagnostics& wired = wired_;
    CrashCapture::reportPreviousCrashLogs(
        CrashCapture::crashesDirectory(), keychain_.deviceToken().has_value(),
        [&wired, sending, skipSending](const QString& message, const QString& stackTrace,
                                       const QMap<QString, QString>& extra,
                                       std::function<void(bool)> done) {
          const QString name = extra.value(QStringLiteral("crash_file"));
          if (skipSending && sending->contains(name)) return done(false);
          sending->insert(name);
          wired.sendCrash(message, stackTrace, extra,
                          [sending, name, done = std::move(done)](bool delivered) {
                            sending->remove(name);
                            done(delivered);
                          });
        });
  }

 private:
  AppDiagnostics& wired_;
  KeychainManager& keychain_;
  std::shared_ptr<QSet<QString>> sending_ = std::make_shared<QSet<QString>>();
};

// The launch's diagnostics steps.
class LaunchDiagnostics : public ShellDiagnostics {
 public:
  LaunchDiagnostics(AppDiagnostics& wired, DiagnosticContextService& context,
                    KeychainManager& keychain, std::shared_ptr<EarlierCrashLogs> crashLogs)
      : wired_(wired), context_(context), keychain_(keychain), crashLogs_(std::move(crashLogs)) {}
  void markMilestone(const QString& milestone) override {
    wired_.startup.mark(milestone, StartupClock::marksOnce(milestone));
  }
  void installCrashCapture() override {
    // The logs of earlier launches go before this launch names its own.
    crashLogs_->report(false);
    AppDiagnostics& wired = wired_;
    KeychainManager& keychain = keychain_;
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
  AppDiagnostics& wired_;
  DiagnosticContextService& context_;
  KeychainManager& keychain_;
  std::shared_ptr<EarlierCrashLogs> crashLogs_;
};

// The updates' notices as desktop notifications of the "update" kind; none once the
// notifications have gone, which end before the updates at quit.
class UpdateDesktopNotices : public UpdateNotifications {
 public:
  explicit UpdateDesktopNotices(NotificationManager& notifications)
      : notifications_(&notifications) {}
  void notify(const QString& id, const QString& title, const QString& body,
              const QVariantMap& info) override {
    if (!notifications_) return;
    NotificationManager::UserInfo userInfo;
    for (auto it = info.begin(); it != info.end(); ++it)
      userInfo.insert(it.key(), it.value().toString());
    notifications_->post(id, QStringLiteral("update"), title, body, userInfo);
  }

 private:
  QPointer<NotificationManager> notifications_;
};

}  // namespace

void wireDiagnostics(AppServices& services) {
  AppDiagnostics& wired = services.features().diagnostics();
  ShellPorts& shell = services.shellPorts();
  auto crashLogs = std::make_shared<EarlierCrashLogs>(wired, services.keychain());
  shell.diagnostics.bind(std::make_shared<LaunchDiagnostics>(wired, services.diagnostics(),
                                                             services.keychain(), crashLogs));
  AppState& state = services.state();
  QObject::connect(&state, &AppState::isAuthenticatedChanged, &wired, [crashLogs, &state] {
    if (state.isAuthenticated()) crashLogs->report(true);
  });
  // Marked at every new main window; the clock writes it once per process.
  QObject::connect(
      &services.windows(), &MainWindowManager::windowCreated, &services.state(),
      [&shell] { shell.diagnostics->markMilestone(QStringLiteral("startup_main_window_shown")); });
  services.updateService().notifications().bind(
      std::make_shared<UpdateDesktopNotices>(services.notifications()));
  wired.updates.mirrorInto(services.state());
  services.state().updates().bind(std::make_shared<StateUpdates>(wired.updates));
}

}  // namespace Wiring
