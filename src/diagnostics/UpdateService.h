#pragma once

#include "core/Port.h"
#include "diagnostics/IncidentRecorder.h"
#include "diagnostics/UpdateCheckService.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class AppLogger;
class QDBusConnection;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class SettingsStore;

// The desktop notifications the updates post (identifier, title, body, userInfo).
class UpdateNotifications {
 public:
  virtual ~UpdateNotifications() = default;
  virtual void notify(const QString& id, const QString& title, const QString& body,
                      const QVariantMap& info) = 0;
};

class NoUpdateNotifications : public UpdateNotifications {
 public:
  void notify(const QString&, const QString&, const QString&, const QVariantMap&) override {}
};

using UpdateNotificationsPort = Port<UpdateNotifications, NoUpdateNotifications>;

// The app's self-update: asks the service for the newest release at start, every two hours and
// on return to the foreground, downloads an offered archive over https into the private
// temporary folder, and on "install" re-checks, verifies the archive's signed manifest (file,
// version, size, SHA-256; UpdateManifest) before anything is unpacked, unpacks the named package
// alone into a fresh folder and hands it to the user in the file manager. An installed
// program cannot replace itself here, so nothing downloaded is ever run; the next start tells
// from the running version whether the user installed it.
class UpdateService : public UpdateCheckService {
  Q_OBJECT

 public:
  struct Environment {
    QNetworkAccessManager& network;
    // The user-defaults store: "update.lastCheckedAt" and the "pendingUpdate.*" record.
    SettingsStore& defaults;
    AppLogger& logger;
    std::function<QString()> apiBaseURL;
    std::function<void(QNetworkRequest&)> applyCommonHeaders;
    // The check's `platform` and the key the release packages are signed with (deployment).
    QString platform;
    QString releasePublicKey;
    std::function<QString()> currentVersion;
    // Shows a file selected in the desktop's file manager; `shown` hears whether one answered.
    std::function<void(const QString& path, std::function<void(bool shown)> shown)>
        showInFileManager;
    // The private (0700) folder downloads live in; empty when none.
    std::function<QString()> stagingFolder;
    // The private folder verified packages are handed over in, which outlives a restart of the
    // machine; none: the staging folder.
    std::function<QString()> handOffFolder;
    // The most a download or its package may hold; how long reading the archive may take.
    qint64 maxPackageBytes = qint64(1) << 30;
    std::chrono::milliseconds unpackTimeout{120'000};
  };

  struct LatestVersion {
    enum class Kind { found, upToDate, networkFailure, invalidResponse };
    Kind kind = Kind::invalidResponse;
    QString version;
    QString url;
    std::optional<QString> notes;
    QString error;  // networkFailure: the transport's description
  };

  static constexpr int checkIntervalMSecs = 7200 * 1000;
  static constexpr int checkTimeoutMSecs = 10'000;
  static constexpr int revalidateTimeoutMSecs = 5'000;

  explicit UpdateService(Environment environment, QObject* parent = nullptr);
  ~UpdateService() override;

  // Where the notices go; bound by the wiring.
  UpdateNotificationsPort& notifications() { return notifications_; }

  // Incidents go to `recorder` from now on; none: they are dropped.
  void useIncidentRecorder(IncidentRecorder* recorder) { incidents_ = recorder; }

  // Settles an earlier hand-off, checks once, then every two hours and on activation. A package
  // handed over in an earlier launch and not installed yet is shown as waiting from the start.
  void start();
  void checkForUpdates(bool userInitiated) override;
  void requestLatestVersion(int timeoutMSecs, std::function<void(const LatestVersion&)> done);
  static LatestVersion parseCheckResponse(const QByteArray& body, const QString& transportError);
  void discardStagedPackage(const QString& reason);

  void downloadUpdate();
  void retryDownload() override;

  // Re-checks, then unpacks, verifies and shows the staged package.
  void installUpdate() override;
  // Settles the hand-off of an earlier launch: the new version runs (its folder goes), or the
  // package still waits for the user's install (it stays, and is not downloaded again), or it
  // is gone.
  void verifyPendingInstall();
  void clearPendingUpdate();
  void dismissHandOverNotice() override;
  void dismissRefusalNotice() override;

  double lastCheckedAt() const;
  // Asks the desktop's file manager (org.freedesktop.FileManager1) to show `path` selected;
  // `shown` hears false when no file manager answers.
  static void showInFileManager(const QString& path, std::function<void(bool shown)> shown);
  // The same on `bus`; where no bus is connected, `shown` hears false at once.
  static void showInFileManagerOn(const QDBusConnection& bus, const QString& path,
                                  std::function<void(bool shown)> shown);
  void postInfoNotification(const QString& title, const QString& body, const QString& type);
  void postUpdateReadyNotification(const QString& version);

 private:
  struct HandOff;

  void record(const QString& event, IncidentRecorder::Severity severity, const QString& code,
              const QString& message, const QMap<QString, QString>& dimensions = {});
  void log(const QString& message, bool warn = false);
  QString currentVersion() const;
  void checkOnActivation();
  void handleCheckResult(const LatestVersion& outcome, bool userInitiated);
  // The release refused in an earlier launch is offered again: not fetched, its refusal named.
  void holdRefusedRelease(const LatestVersion& outcome);
  void rememberRefusal(const QString& version, const QString& reason);
  void forgetRefusal();
  void finishDownload(bool ok, const QString& destination, bool landed, qint64 size);
  // Why the archive does not read whole (a member cut off, a wrong checksum), empty when it
  // does; what it holds is left to the install's checks. Runs on any thread.
  static QString damageOf(const QString& archive, qint64 maxPackageBytes,
                          std::chrono::milliseconds timeout);
  // Reads the landed archive through off this thread before it is offered; a damaged one is
  // fetched again, once.
  void checkLanded(const QString& destination, qint64 size);
  void offerLanded(bool ok, const QString& destination, bool landed, qint64 size);
  // Forgets the staged package and fetches the offered release again.
  void fetchAgain(const QString& reason);
  // `error` for the user; `detail` (the transport's words) for the log and the incident only.
  void failDownload(const QString& error, const QString& detail = {});
  void revalidateBeforeInstall(const LatestVersion& outcome, const QString& running,
                               const std::optional<QString>& staged, const QString& package);
  void beginInstall(const QString& package, const QString& version);
  struct InstallInput {
    QString archive;
    QString folder;
    QString releaseKey;
    QString version;  // the offered version the manifest must name
    QString running;  // the running version the manifest's must be newer than
    qint64 maxPackageBytes = 0;
    std::chrono::milliseconds timeout{0};
  };
  static HandOff performInstall(const InstallInput& input);
  // Removes the unpacked folders of earlier hand-offs, all but `keep`.
  void removeHandOffFolders(const QString& keep = {});
  QString handOffFolder() const;
  // The package of the pending record, when it still lies in a hand-off folder of ours.
  std::optional<QString> waitingPackage() const;
  // Shows the package of an earlier launch as waiting, not shown by a file manager yet.
  void showWaitingHandOff(const QString& package);
  void failInstall(const HandOff& result);
  void handOver(const QString& package, const QString& version);

  Environment env_;
  UpdateNotificationsPort notifications_{"updates.notifications"};
  IncidentRecorder* incidents_ = nullptr;
  QTimer timer_;
  bool observing_ = false;
  std::optional<QString> downloadURL_;
  QPointer<QNetworkReply> download_;
  QFile* downloadFile_ = nullptr;
  // A chunk of the download could not be written (a full disk): the package is not kept.
  bool downloadWriteFailed_ = false;
  // A package was handed over in this launch: the start leaves it to the next launch.
  bool handedOverThisLaunch_ = false;
  // The release whose landed archive was damaged and fetched again; a second damage stops.
  std::optional<QString> refetchedDamaged_;
};
