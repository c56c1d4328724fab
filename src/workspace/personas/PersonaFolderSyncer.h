#pragma once

#include "core/OwnerStamp.h"
#include "platform/FolderEvents.h"
#include "workspace/personas/PersonaFolderRound.h"
#include "workspace/personas/PersonaFolderScanner.h"
#include "workspace/personas/PersonaLocalClient.h"
#include "workspace/personas/PersonaLocalRecords.h"
#include "workspace/personas/PersonaPickedRoots.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class Clock;
class ConfigManager;
class QNetworkAccessManager;
class QTimer;
class ServiceEndpoint;

// The timing of one burst of changes: it fires `quiet` after its last change and never later
// than `cap` after its first.
struct PersonaLocalDebounce {
  std::optional<qint64> firstEventAt;
  std::optional<qint64> lastEventAt;
  bool operator==(const PersonaLocalDebounce&) const = default;

  qint64 note(qint64 now, qint64 quietMSecs, qint64 capMSecs);
  std::optional<qint64> fireDate(qint64 quietMSecs, qint64 capMSecs) const;
};

// Keeps every folder bound on this device in step with the persona's server copy while the app
// runs and the user is signed in: the bindings list, one watch per folder, debounced incremental
// rounds, full reconciles (sign-in, wake, network back, every 30 minutes), one round per binding
// with one queued behind it, and the persona page's folder messages. Main thread.
class PersonaFolderSyncer : public QObject {
  Q_OBJECT

 public:
  struct Timings {
    int eventLatencyMSecs = 1000;
    qint64 debounceQuietMSecs = 10'000;
    qint64 debounceCapMSecs = 120'000;
    int settleMSecs = 2000;
    int wakeDelayMSecs = 10'000;
    int reconcileMSecs = 30 * 60 * 1000;
  };
  // The platform's parts, replaceable in tests.
  struct Environment {
    // This computer's name for a new binding; calls back on the main thread.
    std::function<void(QObject* context, std::function<void(const QString&)> done)> deviceName;
    // The folder the user picked, or none when the picker was closed.
    std::function<std::optional<QString>()> pickFolder;
    // Folders no binding may have (credential and app folders), given a canonical path; the
    // file system's root and the home folder are refused whatever it says.
    std::function<bool(const QString&)> isProtectedLocation;
    // Whose work a list or bind answer is: one that comes back for an account that signed out
    // or changed is dropped. None: every answer counts as the current account's.
    const ConfigManager* owner = nullptr;
  };

  static constexpr qint64 defaultMaxBytes = 20LL * 1024 * 1024;
  // Uploads stream from disk, but a service asking for more than this is not followed.
  static constexpr qint64 maxBytesCeiling = 512LL * 1024 * 1024;

  PersonaFolderSyncer(const ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                      PersonaLocalLedgerStore store, const Clock& clock, Timings timings,
                      Environment environment, QObject* parent = nullptr);
  ~PersonaFolderSyncer() override;

  // Once, after launch: the reconcile timer; the sign-in state comes through setAuthenticated.
  void start();
  bool isStarted() const { return started_; }

  void setAuthenticated(bool authenticated);
  // The system woke from sleep: a full reconcile a little later.
  void systemWoke();
  // The network's reachability; only a change from down to up reconciles.
  void networkReachabilityChanged(bool reachable);

  void requestRound(qint64 bindingId, PersonaLocalSyncKind kind);
  void reconcileAll(const QString& reason);
  // `continuation` hears the list answer (a failure also when "bindings" was no array).
  void refreshBindings(const QString& reason, bool full,
                       std::function<void(const PersonaLocalWire&)> continuation = {});
  void applyBindings(const QList<PersonaLocalBinding>& bindings, const QString& reason, bool full);
  void startWatch(const PersonaLocalBinding& binding);
  void stopWatch(qint64 bindingId, bool forget, const QString& reason);
  void handleEvents(qint64 bindingId, const FolderEvents::Batch& batch);

  // The persona page's "persona.localFolder.*" messages; other types are ignored.
  void handleBridgeMessage(const QString& type, const QMap<QString, QString>& payload);
  static std::optional<qint64> payloadBindingId(const QMap<QString, QString>& payload);
  void bindFolder(const QString& rootPath);
  const PersonaPickedRoots& pickedRoots() const { return picked_; }

  QList<qint64> watchedIds() const;
  bool isRoundRunning(qint64 bindingId) const { return running_.contains(bindingId); }
  qint64 maxBytes() const { return maxBytes_; }
  const PersonaLocalLedgerStore& ledgers() const { return store_; }

 signals:
  // For the persona page as "persona.localFolder.changed".
  void localFolderChanged(const QJsonObject& payload);
  // A round's outcome was applied.
  void roundEnded(qint64 bindingId, PersonaFolderRound::Outcome::Kind outcome);

 private:
  struct Watch {
    PersonaLocalBinding binding;
    FolderEvents* stream = nullptr;
    PersonaLocalDebounce debounce;
    QTimer* debounceTimer = nullptr;
    std::optional<quint64> pendingEventId;
    bool needsFull = false;
  };

  void signedIn(bool authenticated);
  void scheduleDebounce(qint64 bindingId);
  void debounceFired(qint64 bindingId);
  void roundFinished(qint64 bindingId, PersonaFolderRound* round,
                     const PersonaFolderRound::Outcome& outcome);
  void pushToPage(const QJsonObject& payload);
  void pushStatus();
  void pushError(const QString& message, std::optional<qint64> bindingId = std::nullopt);
  void reportWrongDevice(qint64 bindingId, const PersonaLocalWire& refresh);
  void pickFolder();
  // The listed bindings this computer picked, with a root that may be bound; the others are
  // logged once and left alone.
  QList<PersonaLocalBinding> pickedHere(const QList<PersonaLocalBinding>& listed);
  QString rootRefusal(const QString& canonicalRoot) const;
  OwnerStamp ownerNow() const;
  bool stillOwns(const OwnerStamp& stamp) const;

  PersonaLocalClient client_;
  PersonaLocalLedgerStore store_;
  PersonaPickedRoots picked_;
  QSet<QString> ignoredLogged_;
  const Clock& clock_;
  Timings timings_;
  Environment environment_;
  QMap<qint64, Watch> watches_;
  QMap<qint64, QPointer<PersonaFolderRound>> running_;
  QMap<qint64, PersonaLocalSyncKind> queued_;
  qint64 maxBytes_ = defaultMaxBytes;
  bool started_ = false;
  bool authenticated_ = false;
  std::optional<bool> lastReachable_;
  QTimer* reconcileTimer_ = nullptr;
};
