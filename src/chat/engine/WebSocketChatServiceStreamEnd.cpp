#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ChatStreamTransfer.h"
#include "chat/engine/StreamLookup.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedNetworkSession.h"

#include <QNetworkAccessManager>

// The attempts of a round's stream and what follows the end of each: a retry, the
// reconciliation of a broken or refused round, or its settlement.

namespace {

const QString streamEndTag = QStringLiteral("SSEStream");
const QString streamEndPending =
    QStringLiteral("连接中断，服务端仍在处理这一轮，结果稍后自动出现…");

void streamEndLog(const QString& message) {
  AppLogger::shared().log(streamEndTag, message);
}

// Whether the message still streams, in the shown list or else in its session's cache: a
// round of a session off screen keeps its retries.
bool streamEndStillStreaming(const QList<ChatMessage>& shown, const QList<ChatMessage>& cached,
                             const QString& msgId) {
  for (const QList<ChatMessage>* list : {&shown, &cached}) {
    if (const std::optional<qsizetype> index = StreamLookup::messageIndex(*list, msgId)) {
      return list->at(*index).isStreaming;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<StreamTransfer> WebSocketChatService::startChatStream(
    const ChatStreamRequest& request, const QString& msgId, const std::optional<QString>& sessionId,
    int attempt, int maxRetries) {
  VELTO_EXPECT_MAIN_THREAD();
  auto transfer = std::make_shared<ChatStreamTransfer>(*this, request, msgId, sessionId, attempt,
                                                       maxRetries, workOwner());
  transfer->start(sharedNetworkSession().cookieJar(), ChatEngineTimings::streamRetryRequestTimeout);
  after(ChatEngineTimings::streamRetryResourceTimeout,
        [weak = std::weak_ptr<ChatStreamTransfer>(transfer)] {
          if (const auto alive = weak.lock()) alive->expire();
        });
  return transfer;
}

void WebSocketChatService::decideStreamRetryOrFinish(const ChatStreamEnd& end) {
  VELTO_EXPECT_MAIN_THREAD();
  // An attempt of the identity that signed out settles nothing of the next one.
  if (!ownsWork(end.owner)) return;
  const QString& msgId = end.msgId;
  const QString mid = msgId.left(8);
  const QString sid = end.sessionId.value_or(QString());
  const bool streaming = streamEndStillStreaming(
      messages(), end.sessionId ? state_->caches.messages().value(sid) : Messages{}, msgId);

  if (end.httpStatus >= 400 && end.httpStatus <= 499 && !end.cancelled) {
    const QString detail =
        JsonRead::string(JsonRead::parseObject(end.errorBody).value_or(QJsonObject()),
                         QStringLiteral("detail"))
            .value_or(QString());
    if (end.httpStatus == 409 && end.roundDuplicate && end.sessionId) {
      handleDuplicateRound(sid, msgId, *end.roundDuplicate, detail);
      return;
    }
    if (end.httpStatus == 409 && !end.roundDuplicate && end.sessionId && end.roundInFlight) {
      handleRoundBusy(sid, msgId, end.attempt, end.batchCancelled, detail);
      return;
    }
    const QString status = QString::number(end.httpStatus);
    streamEndLog(QStringLiteral("❌ HTTP ") + status + QStringLiteral(" msgId=") + mid +
                 QStringLiteral(" detail=") + detail);
    showRoundPendingNotice(msgId, sid,
                           detail.isEmpty() ? QStringLiteral("请求被拒绝（") + status +
                                                  QStringLiteral("），请稍后再试或重新登录。")
                                            : detail);
    forceStopStreaming(msgId, sid, QStringLiteral("http-") + status);
    settleRound(msgId, end.sessionId);
    return;
  }

  if (state_->confirmCards.cardMessages().contains(msgId)) {
    streamEndLog(QStringLiteral("⛔️ 已下发确认卡，跳过自动重试 msgId=") + mid);
  } else if (end.attempt < end.maxRetries && !end.cancelled && streaming && end.sessionId) {
    const std::chrono::milliseconds delay = end.attempt == 0
                                                ? ChatEngineTimings::streamFirstRetryDelay
                                                : ChatEngineTimings::streamLaterRetryDelay;
    streamEndLog(QStringLiteral("🔁 retry attempt=%1 delay=%2s msgId=%3 error=%4")
                     .arg(end.attempt + 1)
                     .arg(QString::number(double(delay.count()) / 1000.0, 'f', 1), mid,
                          end.transportError.value_or(QStringLiteral("no-done"))));
    after(delay, [this, end] {
      if (!ownsWork(end.owner)) return;
      startStreamRetry(end.request.request, end.request.body, end.msgId, *end.sessionId,
                       end.attempt + 1, end.maxRetries);
    });
    return;
  }

  std::optional<QString> failure;
  if (end.transportError && !end.cancelled) {
    streamEndLog(
        QStringLiteral("❌ error: %1 (after %2 retries)").arg(*end.transportError).arg(end.attempt));
    failure = QStringLiteral("网络异常，消息未送达") +
              (end.attempt >= 1 ? QStringLiteral("（已重试 %1 次）").arg(end.attempt) : QString()) +
              QStringLiteral("。请重新发送。");
  } else if (end.attempt >= end.maxRetries && streaming) {
    failure = QStringLiteral("服务无响应，已重试 %1 次仍失败。请重新发送。").arg(end.attempt);
  }
  if (failure && end.sessionId) {
    reconcileDisconnectedRound(sid, msgId, *failure, 0, streamEndPending);
  } else if (failure) {
    Messages list = messages();
    if (const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
        index && list.at(*index).text.isEmpty()) {
      list[*index].text = *failure;
      setMessages(list);
    }
  }
  forceStopStreaming(msgId, sid, QStringLiteral("done event missed"));
  settleRound(msgId, end.sessionId);
}
