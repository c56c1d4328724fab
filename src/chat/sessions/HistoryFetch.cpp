#include "chat/sessions/HistoryFetch.h"

#include "api/ServiceEndpoint.h"
#include "chat/sessions/HistoryMainThread.h"
#include "chat/sessions/HistoryParse.h"
#include "chat/sessions/HistoryReply.h"
#include "chat/sessions/HistoryTrace.h"
#include "chat/sessions/ServiceIdURL.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "platform/Clock.h"
#include "platform/ReplySizeCap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace {

std::size_t historyModeSlot(MessageFetchMode mode) {
  return static_cast<std::size_t>(mode);
}

HistoryTraceLine historyElapsedLine(const HistoryFetchRequest& request, const HistoryPage& page) {
  qsizetype answers = 0;
  qsizetype withElapsed = 0;
  qsizetype withStepTiming = 0;
  QString last = QStringLiteral("nil");
  for (const ChatMessage& message : page.messages) {
    if (message.role != ChatMessage::Role::assistant) continue;
    ++answers;
    if (message.elapsedSeconds) ++withElapsed;
    if (HistoryParse::hasStepTiming(message)) ++withStepTiming;
    last = message.elapsedSeconds ? QString::asprintf("%.0f", *message.elapsedSeconds)
                                  : QStringLiteral("nil");
  }
  return HistoryTrace::info(
      QStringLiteral(
          "fetch→elapsed sid=%1 page=%2 assistant=%3 withElapsed=%4 withStepTiming=%5 last=%6")
          .arg(HistoryTrace::sid(request.sessionId))
          .arg(request.page)
          .arg(answers)
          .arg(withElapsed)
          .arg(withStepTiming)
          .arg(last));
}

}  // namespace

HistoryFetch::HistoryFetch(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                           const Clock& clock, DelayScheduler schedule,
                           std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent),
      endpoint_(endpoint),
      session_(session),
      clock_(clock),
      schedule_(std::move(schedule)),
      timeout_(timeout) {}

bool HistoryFetch::fetch(const HistoryFetchRequest& request,
                         const std::optional<QString>& currentSessionId,
                         HistoryFetchDelivery delivery) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url =
      ServiceIdURL::make(endpoint_, QStringLiteral("/api/native/sessions/"), request.sessionId,
                         QStringLiteral("/messages"),
                         {{QStringLiteral("size"), QString::number(pageSize)},
                          {QStringLiteral("page"), QString::number(request.page)},
                          {QStringLiteral("order"), QStringLiteral("desc")}});
  if (!url) return false;
  HistoryTrace::write(HistoryTrace::info(
      QStringLiteral("fetch→start sid=%1 page=%2 loadMore=%3 curSid=%4")
          .arg(HistoryTrace::sid(request.sessionId))
          .arg(request.page)
          .arg(request.mode == MessageFetchMode::loadMore ? QStringLiteral("true")
                                                          : QStringLiteral("false"),
               HistoryTrace::sid(currentSessionId))));
  if (request.sessionId != lastSessionId_) {
    lastSessionId_ = request.sessionId;
    ++sessionGeneration_;
  }
  const Ticket ticket{request, sessionGeneration_,
                      ++modeGenerations_[historyModeSlot(request.mode)]};
  QNetworkRequest networkRequest = endpoint_.requestWithCommonHeaders(*url);
  networkRequest.setRawHeader("X-Client-Attach", "1");
  // Pages may carry images inline, so they get the cap of stored images, not of JSON replies.
  HistoryReply::get(
      session_, networkRequest, timeout_, ReplySizeCap::imageMaxBytes,
      guarded(this, [this, ticket, delivery = std::move(delivery)](const HistoryReply& reply) {
        handleReply(ticket, reply, delivery);
      }));
  return true;
}

bool HistoryFetch::refreshTail(const QString& sessionId,
                               const std::optional<QString>& currentSessionId,
                               HistoryFetchDelivery delivery) {
  VELTO_EXPECT_MAIN_THREAD();
  if (sessionId.isEmpty() || currentSessionId != sessionId) return false;
  const qint64 now = clock_.nowMSecsSinceEpoch();
  const auto last = lastTailRefreshAt_.constFind(sessionId);
  if (last != lastTailRefreshAt_.constEnd() && now - *last < tailRefreshMinInterval.count()) {
    HistoryTrace::write(HistoryTrace::info(
        QStringLiteral("tail→throttled sid=%1").arg(HistoryTrace::sid(sessionId))));
    return false;
  }
  lastTailRefreshAt_.insert(sessionId, now);
  return fetch({sessionId, 1, MessageFetchMode::appendTail}, currentSessionId, std::move(delivery));
}

void HistoryFetch::retryLandedReload(const QString& sessionId, int attempt, const QString& reason,
                                     std::function<void(int nextAttempt)> reload) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString sid = HistoryTrace::sid(sessionId);
  if (attempt > landedReloadLastRetry) {
    HistoryTrace::write(HistoryTrace::warn(
        QStringLiteral("fetch→landed-reload-gave-up sid=%1 attempts=%2 reason=%3")
            .arg(sid)
            .arg(attempt)
            .arg(reason)));
    return;
  }
  HistoryTrace::write(
      HistoryTrace::warn(QStringLiteral("fetch→landed-reload-retry sid=%1 attempt=%2 reason=%3")
                             .arg(sid)
                             .arg(attempt)
                             .arg(reason)));
  HistoryMainThread::after(
      schedule_, this, landedReloadRetryDelay,
      guarded(this, [attempt, reload = std::move(reload)] { reload(attempt + 1); }));
}

void HistoryFetch::dropPendingReplies() {
  lastSessionId_.clear();
  ++sessionGeneration_;
}

QString HistoryFetch::failureReason(std::optional<QNetworkReply::NetworkError> transportError,
                                    int status, qsizetype bytes) {
  if (transportError)
    return QStringLiteral("transport(QNetworkReply#%1)").arg(static_cast<int>(*transportError));
  if (status == 200) return QStringLiteral("unparsable(bytes=%1)").arg(bytes);
  return QStringLiteral("http(%1)").arg(status);
}

qint64 HistoryFetch::totalCount(const QByteArray& header) {
  bool ok = false;
  const qint64 total = header.toLongLong(&ok, 10);
  // toLongLong takes surrounding white space and a leading sign; only the sign is allowed.
  if (!ok || header.trimmed() != header) return 0;
  return total;
}

void HistoryFetch::handleReply(const Ticket& ticket, const HistoryReply& reply,
                               HistoryFetchDelivery delivery) {
  if (reply.response.transportError) {
    const QString reason =
        failureReason(reply.transportError, reply.response.status, reply.response.body.size());
    fail(ticket, delivery, reason);
    return;
  }
  const qint64 total = totalCount(reply.header("X-Total-Count"));
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_.nowMSecsSinceEpoch(), Qt::UTC);
  // Reading the JSON, building the messages and decoding inline images can take long on a
  // full page: it runs on a worker, and only the finished page comes back.
  backgroundThreadPool(BackgroundPool::ui)
      .start([guard = QPointer<QObject>(this), ticket, body = reply.response.body,
              status = reply.response.status, total, now, delivery = std::move(delivery)] {
        const std::optional<QJsonArray> rows = HistoryParse::rows(body);
        if (!rows) {
          const QString reason = failureReason(std::nullopt, status, body.size());
          postToMain(guard, [guard, ticket, delivery, reason] {
            static_cast<HistoryFetch*>(guard.data())->fail(ticket, delivery, reason);
          });
          return;
        }
        HistoryPage page = HistoryParse::page(*rows, now, ticket.request.sessionId);
        page.totalCount = total;
        HistoryTrace::write(historyElapsedLine(ticket.request, page));
        postToMain(guard, [guard, ticket, delivery, page = std::move(page)] {
          auto* self = static_cast<HistoryFetch*>(guard.data());
          self->deliver(ticket, delivery, [&delivery, &ticket, &page] {
            if (delivery.page) delivery.page(ticket.request, page);
          });
        });
      });
}

void HistoryFetch::fail(const Ticket& ticket, const HistoryFetchDelivery& delivery,
                        const QString& reason) {
  deliver(ticket, delivery, [&delivery, &ticket, &reason] {
    const HistoryFetchRequest& request = ticket.request;
    HistoryTrace::write(
        HistoryTrace::warn(QStringLiteral("fetch→failed sid=%1 page=%2 mode=%3 reason=%4")
                               .arg(HistoryTrace::sid(request.sessionId))
                               .arg(request.page)
                               .arg(MessageFetchModeText::name(request.mode), reason)));
    if (delivery.failed) delivery.failed(request, reason);
  });
}

void HistoryFetch::deliver(const Ticket& ticket, const HistoryFetchDelivery& delivery,
                           const std::function<void()>& current) {
  if (ticket.sessionGeneration != sessionGeneration_) {
    if (delivery.left) delivery.left(ticket.request);
    return;
  }
  if (ticket.modeGeneration != modeGenerations_[historyModeSlot(ticket.request.mode)]) return;
  current();
}
