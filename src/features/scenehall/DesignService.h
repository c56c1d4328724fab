#pragma once

#include "api/DesignCapabilityList.h"
#include "api/ServiceResponse.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "state/TenantResettable.h"
#include "ui/DesignHistorySource.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

class Clock;
class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;
class SettingsStore;

// The native side of image, video and music generation, whose records the design centre's page
// lists: the tenant's capability list (with its per-tenant cache), the user's newest records,
// the one running task followed until it ends, the results the service kept for the user (taken
// and acknowledged when the app becomes active) and uploads through presigned addresses. It
// shows nothing itself; what it finds goes to the log. One per process; main thread.
//
// Every answer belongs to the owner (user and tenant) that asked; an answer of an earlier owner
// is dropped with a log line, and nothing is sent on its behalf.
class DesignService : public DesignHistorySource, public TenantResettable {
  Q_OBJECT

 public:
  using OptionalCapabilities = std::optional<QList<DesignCapability>>;
  using CapabilityAnswer = std::variant<DesignCapabilityList, QString>;
  using UploadCompletion = std::function<void(const std::optional<QString>& ossUrl)>;

  enum class TaskState { pending, processing, completed, failed };

  static constexpr std::chrono::milliseconds defaultPollInterval{3000};
  static constexpr qint64 reconcileThrottleMSecs = 20'000;
  static constexpr std::chrono::seconds requestTimeout{15};
  static constexpr std::chrono::seconds uploadTimeout{120};
  // A followed task's status is asked for this long (the service's longest generations take
  // about five minutes); failed status replies count toward it. Then the task is stalled.
  static constexpr std::chrono::minutes pollDeadline{15};

  // Requests go to `endpoint` with its common headers through `session`; the capability cache
  // lives in `settings`. Making the service probes for a task still running; a followed task's
  // status is asked for every `pollInterval`.
  DesignService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                const ConfigManager& config, SettingsStore& settings, const Clock& clock,
                std::chrono::milliseconds pollInterval = defaultPollInterval,
                QObject* parent = nullptr);

  VELTO_OBSERVABLE(bool, isGenerating, setIsGenerating, false)
  // The followed task passed its deadline unfinished; retryStalledTask() follows it again.
  VELTO_OBSERVABLE(bool, hasStalledTask, setHasStalledTask, false)
  VELTO_OBSERVABLE(OptionalCapabilities, remoteCapabilities, setRemoteCapabilities, std::nullopt)

 public:
  QList<DesignHistoryItem> historyItems() const override { return historyItems_; }
  void loadHistory() override { loadHistory({}); }
  // `applied` runs once a history answer was published (this one or a later one).
  void loadHistory(std::function<void()> applied);

  // The receiver of one capability request, made when it starts: it knows the tenant and the
  // owner it was made for.
  std::function<void(const CapabilityAnswer&)> capabilitiesReceiver();
  void receiveCapabilities(const CapabilityAnswer& answer, const QString& tenant,
                           const OwnerStamp& owner);
  // The name shown for a capability id: the service's, the built-in table's, or "设计生成".
  QString capabilityDisplayName(const QString& id) const;
  // The record and result index of a result address, compared without its query.
  std::optional<std::pair<QString, int>> locateResult(const QString& url) const;

  // The results the service kept for the user, at most once every twenty seconds; each is
  // acknowledged after the history that shows it was published.
  void fetchPendingResults();
  void ackPendingResults(const QStringList& taskIds);

  // Uploads `bytes` through a presigned address; `completion` gets the stored object's address
  // or none on any fault.
  void uploadFile(const QByteArray& bytes, const QString& fileName, const QString& mimeType,
                  const QString& uploadType, UploadCompletion completion);
  // Reads the upload ticket's answer and makes the upload it describes.
  void handleUploadTicket(const ServiceResponse& ticket, const QByteArray& bytes,
                          const QString& mimeType, const OwnerStamp& owner,
                          UploadCompletion completion);

  // Drops the previous tenant's list, records and followed task, and probes the new tenant.
  void resetForTenantSwitch();
  void resetForTenantChange() override { resetForTenantSwitch(); }

  // Whether a task is being followed.
  bool isPolling() const { return pollTimer_.isActive(); }
  // Follows the stalled task again, with a new deadline.
  void retryStalledTask();
  void setPollDeadline(std::chrono::milliseconds deadline) { pollDeadline_ = deadline; }

  static TaskState taskState(const std::optional<QString>& status);
  // The text before the first "?", the whole text without one.
  static QString pathWithoutQuery(const QString& url);
  // A record with a "taskId", a "capability" and a non-empty "outputUrl"; none otherwise.
  static std::optional<DesignHistoryItem> historyItemFromRecord(const QJsonObject& record,
                                                                const QString& capabilityName);

 private:
  void resumeRunningTask();
  void startPolling(const QString& taskId);
  void stopPolling();
  void pollTaskStatus();
  void applyTaskStatus(const QString& taskId, const QJsonObject& data);
  void applyHistory(const ServiceResponse& response);
  void setHistoryItems(const QList<DesignHistoryItem>& items);
  std::optional<QUrl> historyURL(const QString& type, int size) const;
  // A GET with the common headers that skips locally cached answers.
  void get(const QUrl& url, std::function<void(const ServiceResponse&)> completion);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  const ConfigManager& config_;
  SettingsStore& settings_;
  const Clock& clock_;

  QList<DesignHistoryItem> historyItems_;
  quint64 historySeq_ = 0;
  QList<std::function<void()>> historyWaiters_;

  QTimer pollTimer_;
  QString polledTaskId_;
  QElapsedTimer pollingSince_;
  std::chrono::milliseconds pollDeadline_ = pollDeadline;
  QString stalledTaskId_;
  OwnerStamp pollOwner_;
  quint64 pollGeneration_ = 0;
  // The generation whose status request is on its way; a tick while it is sends nothing.
  std::optional<quint64> pollInFlight_;

  std::optional<qint64> lastReconcileAt_;
};
