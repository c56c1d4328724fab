#pragma once

#include "chat/sessions/HistoryFetchDelivery.h"
#include "chat/sessions/HistoryFetchRequest.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class Clock;
class QNetworkAccessManager;
class ServiceEndpoint;
struct HistoryReply;

// Pages of one session's history from the service, newest page first: the request with its
// paging, the throttle of tail refreshes, the retry of a landed round's reload, and the reply
// read and parsed off the main thread, then handed back on the main thread. Replies of a session
// that was left since, or of a request that a newer one of the same mode replaced, are dropped
// by generation. The service answers these requests with a bare JSON array, without the usual
// envelope, and a 401 is not queued for replay.
class HistoryFetch : public QObject {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  static constexpr int pageSize = 30;
  static constexpr std::chrono::milliseconds requestTimeout = std::chrono::seconds(10);
  static constexpr std::chrono::milliseconds tailRefreshMinInterval{1500};
  static constexpr std::chrono::milliseconds landedReloadRetryDelay{3000};
  // A landed round's reload is retried after failures 1 to 4, so it sends at most 5 requests.
  static constexpr int landedReloadLastRetry = 4;

  // `schedule` runs a step on the main thread after a delay; empty: the main thread's timers.
  HistoryFetch(ServiceEndpoint& endpoint, QNetworkAccessManager& session, const Clock& clock,
               DelayScheduler schedule = {}, std::chrono::milliseconds timeout = requestTimeout,
               QObject* parent = nullptr);

  // Asks for one page and returns at once; `currentSessionId` is the shown session, for the
  // trace. False when the session id forms no address: nothing is sent or logged, and a flag
  // the caller raised is its own to lower. Main thread.
  bool fetch(const HistoryFetchRequest& request, const std::optional<QString>& currentSessionId,
             HistoryFetchDelivery delivery);
  // The newest page of the shown session again, to append what is new, at most once per
  // tailRefreshMinInterval per session; a refresh asked for sooner is dropped, not postponed.
  // True when a request went out. Main thread.
  bool refreshTail(const QString& sessionId, const std::optional<QString>& currentSessionId,
                   HistoryFetchDelivery delivery);
  // After the failed reload `attempt` of a landed round: gives up after the last retry, else
  // calls `reload` with the next attempt number after landedReloadRetryDelay, unless this
  // fetcher is gone by then. Main thread.
  void retryLandedReload(const QString& sessionId, int attempt, const QString& reason,
                         std::function<void(int nextAttempt)> reload);
  // Every reply still on its way is dropped as left (a sign-out or a tenant switch).
  void dropPendingReplies();

  // "transport(<domain>#<code>)" after a failed transfer, "unparsable(bytes=<n>)" for a 200
  // whose body is no page, else "http(<status>)".
  static QString failureReason(std::optional<QNetworkReply::NetworkError> transportError,
                               int status, qsizetype bytes);
  // The reply's "X-Total-Count": a decimal integer with an optional sign, else 0.
  static qint64 totalCount(const QByteArray& header);

 private:
  struct Ticket {
    HistoryFetchRequest request;
    quint64 sessionGeneration = 0;
    quint64 modeGeneration = 0;
  };

  void handleReply(const Ticket& ticket, const HistoryReply& reply, HistoryFetchDelivery delivery);
  // Traces the failure and hands it on, unless the ticket went stale meanwhile.
  void fail(const Ticket& ticket, const HistoryFetchDelivery& delivery, const QString& reason);
  // Runs the delivery's part for `ticket` unless the ticket went stale meanwhile.
  void deliver(const Ticket& ticket, const HistoryFetchDelivery& delivery,
               const std::function<void()>& current);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
  const Clock& clock_;
  DelayScheduler schedule_;
  std::chrono::milliseconds timeout_;
  QString lastSessionId_;
  quint64 sessionGeneration_ = 0;
  std::array<quint64, 3> modeGenerations_{};
  // Session id -> time of its last tail refresh, in ms since the epoch. Never pruned: one entry
  // per session opened in this run.
  QHash<QString, qint64> lastTailRefreshAt_;
};
