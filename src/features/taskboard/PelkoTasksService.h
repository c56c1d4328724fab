#pragma once

#include "chat/engine/TaskBoardPush.h"
#include "core/Notices.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "features/taskboard/PelkoBoard.h"
#include "state/TenantResettable.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;
struct ServiceResponse;

// A task finished and its card is to move to the done column; `optimisticId` names the card
// that stood for it.
struct PelkoCompleteEvent {
  int id = 0;
  QString optimisticId;
  PelkoTask card;
  friend bool operator==(const PelkoCompleteEvent&, const PelkoCompleteEvent&) = default;
};

// One "task_board_update" push as the chat gateway read it; absent values are none, and the
// notice is there only with a non-empty title and body.
using PelkoPush = TaskBoardPush;

// The task board of the assistant persona Pelko for the signed-in user and tenant: one board
// load, its published state, and what a realtime push does (the page told, the badge and a
// notification, complete events, one debounced reload). One per process, on the main thread.
//
// Every load carries an epoch: a reply of a load made before the last reset, older than one
// already applied, or of an earlier owner changes nothing, so no board of the previous account
// comes back after a sign-out or a tenant switch.
class PelkoTasksService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  static constexpr std::chrono::milliseconds requestTimeout{20'000};
  static constexpr std::chrono::milliseconds pushDebounce{600};
  static constexpr std::chrono::milliseconds arrivalHold{5'000};
  static constexpr std::chrono::milliseconds recentDoneHold{8'000};
  static constexpr std::chrono::milliseconds completeEventHold{30'000};
  static constexpr int noticeMemory = 500;
  static constexpr int claimedMemory = 500;

  // Requests go to `endpoint` with its common headers through `session`; `config` gives the
  // owner. Delayed steps (the debounce, the clean-ups) go through `scheduler`, by default a
  // main-thread timer.
  PelkoTasksService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                    const ConfigManager& config, Scheduler scheduler = {},
                    QObject* parent = nullptr);

  VELTO_OBSERVABLE(std::optional<PelkoBoard>, board, setBoard, std::nullopt)
  VELTO_OBSERVABLE(bool, isLoading, setIsLoading, false)
  VELTO_OBSERVABLE(std::optional<QString>, errorText, setErrorText, std::nullopt)
  VELTO_OBSERVABLE(bool, doneHasMore, setDoneHasMore, false)
  VELTO_OBSERVABLE(int, grabToken, setGrabToken, 0)
  VELTO_OBSERVABLE(std::optional<QString>, lastGrabSource, setLastGrabSource, std::nullopt)
  VELTO_OBSERVABLE(QSet<QString>, arrivingTaskIds, setArrivingTaskIds, {})
  VELTO_OBSERVABLE(QList<PelkoCompleteEvent>, completeEvents, setCompleteEvents, {})
  VELTO_OBSERVABLE(int, boardVersion, setBoardVersion, 0)

 public:
  qint64 doneNextOffset() const { return doneNextOffset_; }

  void loadBoard();
  void reset();
  void resetForTenantChange() override { reset(); }
  void handleRealtimePush(const PelkoPush& push);

  // The payload of "tasks.changed": the four values that are not blank, as they came.
  static QJsonObject tasksChangedPayload(const PelkoPush& push);

 Q_SIGNALS:
  // For the projects site's page, as the bridge event "tasks.changed".
  void tasksChanged(const QJsonObject& payload);
  // The persona badge is to be refreshed with the persona service's current generation.
  void badgeRefreshWanted();
  // A notice to post as a task-board notification (once per source, task and event).
  void noticeToPost(const QString& title, const QString& body, const std::optional<QString>& source,
                    const std::optional<QString>& taskId);

 private:
  void handleReply(quint64 epoch, const OwnerStamp& stamp, const ServiceResponse& response);
  void applyBoard(const PelkoBoard& board);
  void markArrivals(const PelkoBoard& board);
  bool shouldPostNotice(const std::optional<QString>& source, const std::optional<QString>& taskId,
                        const std::optional<QString>& event);
  void reissueCompleteEvent(const std::optional<QString>& taskId, const QString& source,
                            const std::optional<QString>& title);
  bool isInDoneColumn(const QString& taskId) const;
  void later(std::chrono::milliseconds delay, std::function<void()> step);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  const ConfigManager& config_;
  Scheduler scheduler_;
  qint64 doneNextOffset_ = 0;
  int lifecycleSeq_ = 0;
  quint64 loadEpoch_ = 0;
  quint64 appliedEpoch_ = 0;
  quint64 resetEpoch_ = 0;
  quint64 debounceGeneration_ = 0;
  QSet<QString> noticedKeys_;
  QStringList noticedOrder_;
  QSet<QString> recentDoneFlightKeys_;
  QSet<QString> claimedDoneFlightIds_;
  // The notices above that other areas hear, each reported while nothing listens to it.
  Notices notices_{this, "taskBoard", &PelkoTasksService::tasksChanged,
                   &PelkoTasksService::badgeRefreshWanted, &PelkoTasksService::noticeToPost};
};
