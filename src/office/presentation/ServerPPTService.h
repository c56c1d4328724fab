#pragma once

#include "api/ServiceResponse.h"
#include "core/ServiceURL.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "office/presentation/PresentationRecords.h"
#include "state/TenantResettable.h"

#include <QHash>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class ConfigManager;
class DeckPage;
class FeatureConfigService;
class SSEReplyStream;
class QNetworkAccessManager;
class ServiceEndpoint;

// The chat's side of a server deck: whose session is open, and showing a deck session.
class PresentationChatSession {
 public:
  virtual ~PresentationChatSession() = default;
  virtual QUuid openSessionId() const = 0;
  virtual void showDeckSession(const QUuid& sessionId) = 0;
};

// The client of server deck tasks under /api/ppt/tasks: create (sent by the chat), list, one
// task, cancel, import, delete; one event stream per watched task with its progress, the end of
// a task handled once, recovery of a broken stream and the fetch of a finished deck. Requests go
// through the shared session, not the client's 401 queue. Everything of one account: after
// resetForAccountChange no reply, event or reconnect of the previous account is applied or sent.
// Main thread.
class ServerPPTService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using SubmitCompletion = std::function<void(const std::optional<QString>& taskId,
                                              const QString& errorText)>;
  using Scheduler = std::function<void(std::chrono::milliseconds delay, QObject* guard,
                                       std::function<void()> step)>;
  static constexpr std::chrono::seconds requestTimeout{60};
  static constexpr std::chrono::seconds longRequestTimeout{120};
  static constexpr std::chrono::seconds reconnectDelay{2};
  static constexpr std::chrono::seconds longestReconnectDelay{60};
  struct Environment {
    ServiceEndpoint& endpoint;
    QNetworkAccessManager& session;
    ConfigManager& config;
    FeatureConfigService& features;
    DeckPage& deckPage;
    // Runs a later step (a reconnect); none: a timer.
    Scheduler schedule = {};
    // How long a task's progress stream may stay silent before it is reopened.
    std::chrono::milliseconds progressStallLimit = longRequestTimeout;
  };

  explicit ServerPPTService(Environment environment, QObject* parent = nullptr);
  ~ServerPPTService() override;

  // The chat whose session decides where a finished deck goes; `owner` is the object it lives in.
  void attachChat(PresentationChatSession* chat, QObject* owner) {
    chat_ = chat;
    chatOwner_ = owner;
  }

  VELTO_OBSERVABLE(QList<ServerPPTTask>, tasks, setTasks, {})
  VELTO_OBSERVABLE(bool, listLoaded, setListLoaded, false)
  VELTO_OBSERVABLE(std::optional<ServerPPTTask>, running, setRunning, std::nullopt)
  VELTO_OBSERVABLE(QString, runningMessage, setRunningMessage, {})
  VELTO_OBSERVABLE(std::optional<qint64>, queuePosition, setQueuePosition, std::nullopt)
  VELTO_OBSERVABLE(QString, lastError, setLastError, {})
  VELTO_OBSERVABLE(qint64, progressPct, setProgressPct, 0)
  VELTO_OBSERVABLE(bool, submitting, setSubmitting, false)

 public:
  bool isBusy() const;
  std::optional<QString> progressTaskId() const { return progressTaskId_; }
  bool isWatching(const QString& taskId) const { return watchers_.contains(taskId); }
  bool isSettled(const QString& taskId) const { return settled_.contains(taskId); }

  // A request to `path` under the API base with the protocol's headers; none without a URL.
  std::optional<QNetworkRequest> taskRequest(const QString& path, std::chrono::seconds timeout,
                                             const ServiceURLQuery& query = {}) const;
  std::optional<QNetworkRequest> taskRequest(const QString& taskId, const QString& tail,
                                             std::chrono::seconds timeout,
                                             const ServiceURLQuery& query = {}) const;

  // Creating a task: the chat cancels the session's running tasks, checks the address and the
  // body, then submits; beginSubmit runs queued before the reply is read.
  void cancelRunningTasks(const QUuid& sessionId);
  void submit(const QNetworkRequest& request, const QByteArray& body, const QString& style,
              const QString& sourceText, const QUuid& sessionId, SubmitCompletion completion);
  void beginSubmit();
  void submitFailed(const QString& text, SubmitCompletion completion);

  void loadTasks(std::function<void()> completion = {});
  // The completion runs on the main thread, with none after any failure.
  void fetchTask(const QString& taskId, std::function<void(std::optional<ServerPPTTask>)> completion);
  void cancelTask(const QString& taskId, const std::optional<QUuid>& sessionId,
                  std::function<void(bool)> completion = {});
  void importDeck(const QString& html, const QString& title, const QUuid& sessionId,
                  const QString& sourceText, std::function<void(bool, QString)> completion);
  void deleteTask(const QString& taskId, std::function<void(bool)> completion = {});
  void resetForAccountChange();
  void resetForTenantChange() override { resetForAccountChange(); }

  // Progress.
  void watchTask(const QString& taskId, const std::optional<QUuid>& sessionId);
  void stopWatching(const QString& taskId);
  void resumeRunningTasks();
  void fetchDeck(const QString& taskId, const std::optional<QUuid>& sessionId, bool force);

 private:
  struct Ticket {
    quint64 generation = 0;
    OwnerStamp owner;
  };
  Ticket ticket() const;
  bool stillCurrent(const Ticket& ticket) const;
  void send(const QByteArray& method, const QNetworkRequest& request, const QByteArray& body,
            std::function<void(const ServiceResponse&)> handle);
  void handleSubmitResponse(const ServiceResponse& response, const QString& style,
                            const QString& sourceText, const QUuid& sessionId,
                            SubmitCompletion completion);

  void handleEvent(const QJsonObject& event, const QString& taskId,
                   const std::optional<QUuid>& sessionId);
  void applyStateEvent(const ServerPPTTask& task, const std::optional<QUuid>& sessionId);
  void applyQueueEvent(const QJsonValue& position);
  void updateProgress(const QString& taskId, qint64 percent);
  void upsertTask(const ServerPPTTask& task);
  void settle(const QString& taskId, const QString& status, const std::optional<QUuid>& sessionId);
  void handleStreamEnd(const QString& taskId, const std::optional<QUuid>& sessionId,
                       const QString& reason);
  void deckLoaded(const QString& html, qint64 bytes, const QString& taskId,
                  const std::optional<QUuid>& sessionId);
  void log(const QString& message) const;

  Environment env_;
  PresentationChatSession* chat_ = nullptr;
  QPointer<QObject> chatOwner_;
  std::optional<QString> progressTaskId_;
  QHash<QString, QPointer<SSEReplyStream>> watchers_;
  QSet<QString> settled_;
  // Streams of a task that ended in a row without an event; the reconnect waits longer each time.
  QHash<QString, int> quickFailures_;
  quint64 generation_ = 0;
};
