#include "chat/engine/BatchCancelReply.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTurnLog.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedNetworkSession.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

void WebSocketChatService::stopBatch(const QString& sessionId, BatchStopReply reply) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url =
      env_.endpoint.restURL(QStringLiteral("/api/native/chat/batch/cancel"));
  if (!url) {
    reply(QStringLiteral("停止失败：地址无效"));
    return;
  }
  QNetworkRequest request = env_.endpoint.requestWithCommonHeaders(*url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("session_id"), sessionId}})
                              .toJson(QJsonDocument::Compact);
  EngineTurnLog::info(QStringLiteral("🛑 请求停止批量处理 sid=") +
                      EngineTurnLog::shortId(sessionId));
  QNetworkReply* networkReply = sharedNetworkSession().post(request, body);

  // The user waits for an answer: a service that does not reply in time counts as unreachable.
  auto timedOut = std::make_shared<bool>(false);
  state_->after(ChatEngineTimings::batchCancelTimeout,
                [pending = QPointer(networkReply), timedOut] {
                  if (!pending || !pending->isRunning()) return;
                  *timedOut = true;
                  pending->abort();
                });
  ServiceRequest::whenFinished(
      networkReply,
      guarded(this, [this, reply = std::move(reply), timedOut](const ServiceResponse& response) {
        BatchCancelReply parsed = State::parseBatchCancelReply(response);
        if (*timedOut) parsed.transportError = QStringLiteral("请求超时");
        State::of(*this).applyBatchCancelReply(parsed, reply);
      }));
}

BatchCancelReply WebSocketChatService::State::parseBatchCancelReply(
    const ServiceResponse& response) {
  return BatchCancelReply::parse(response);
}

void WebSocketChatService::State::applyBatchCancelReply(const BatchCancelReply& reply,
                                                        const BatchStopReply& callback) {
  VELTO_EXPECT_MAIN_THREAD();
  if (reply.transportError) {
    EngineTurnLog::warn(QStringLiteral("🛑 停止批量失败：") + *reply.transportError);
    callback(QStringLiteral("没停成，网络不通。可以直接说一句「停一下」"));
    return;
  }
  const QJsonObject& body = reply.body;
  if (reply.status != 200) {
    EngineTurnLog::warn(QStringLiteral("🛑 停止批量被拒 code=") +
                        QString::number(reply.status));
    const std::optional<QString> detail = JsonRead::string(body, QStringLiteral("detail"));
    callback(detail ? *detail
                    : QStringLiteral("停止失败（") + QString::number(reply.status) +
                          QStringLiteral("）"));
    return;
  }
  if (JsonRead::boolean(body, QStringLiteral("cancelled")) == true) {
    const qint64 stopped = JsonRead::integer(body, QStringLiteral("stopped")).value_or(0);
    const qint64 inflight = JsonRead::integer(body, QStringLiteral("inflight")).value_or(0);
    EngineTurnLog::info(QStringLiteral("🛑 批量已停 stopped=") + QString::number(stopped) +
                        QStringLiteral(" inflight=") + QString::number(inflight));
    QString text =
        QStringLiteral("已停下，") + QString::number(stopped) + QStringLiteral(" 项不再跑");
    if (inflight > 0) {
      text +=
          QStringLiteral("；") + QString::number(inflight) + QStringLiteral(" 项已开跑、停不住");
    }
    callback(text);
    return;
  }
  callback(JsonRead::string(body, QStringLiteral("reason")) == QStringLiteral("already_finished")
               ? QStringLiteral("这批已经跑完了")
               : QStringLiteral("当前没有在跑的批量处理"));
}
