#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ConfirmCardState.h"
#include "chat/engine/ReproposeOutcome.h"
#include "chat/engine/WebSocketChatService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTurnLog.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedNetworkSession.h"

#include <QNetworkRequest>

namespace {

const QString confirmActionPath = QStringLiteral("/api/native/confirm_action");
const QString confirmNoSignInText = QStringLiteral("未登录或服务地址异常，请重试");

QString confirmFlagText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

void confirmRedeemLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("ConfirmCardRedeem"), message);
}

// A reply body that is no JSON object counts as an empty one.
QJsonObject confirmReplyBody(const ServiceResponse& response) {
  return JsonRead::parseObject(response.body).value_or(QJsonObject());
}

}  // namespace

bool WebSocketChatService::State::sendConfirmRequest(const QString& path, QJsonObject body,
                                                     const std::optional<QString>& sessionId,
                                                     std::chrono::milliseconds timeout,
                                                     ConfirmReplyHandler handler) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> token =
      engine.env_.deviceToken ? engine.env_.deviceToken() : std::nullopt;
  const std::optional<QUrl> url = engine.env_.endpoint.restURL(path);
  if (!token || !url) return false;
  if (sessionId && !sessionId->isEmpty()) body.insert(QStringLiteral("session_id"), *sessionId);
  ServiceRequest::postJSON(
      sharedNetworkSession(), engine.env_.endpoint.requestWithCommonHeaders(*url), body, timeout,
      [self = QPointer(&engine), handler = std::move(handler)](const ServiceResponse& response) {
        if (self) handler(response);
      });
  return true;
}

void WebSocketChatService::confirmAction(const QString& handleId,
                                         const std::optional<QString>& sessionId, bool remember,
                                         ConfirmCompletion completion, const QString& cardKey) {
  VELTO_EXPECT_MAIN_THREAD();
  const CardOutcomes::Confirm recorded = cardKey.isEmpty()
                                             ? CardOutcomes::Confirm{}
                                             : state_->confirmCards.outcomes().confirm(cardKey);
  // Presses of one card share its request; an unkeyed caller's presses share the handle's.
  const QString waitKey = cardKey.isEmpty() ? QStringLiteral("handle\n") + handleId : cardKey;
  if (recorded.settled()) {
    EngineTurnLog::info(QStringLiteral("🪪 confirmAction skipped handle=") +
                        EngineTurnLog::shortId(handleId) + QStringLiteral(" already answered"));
    completion({.ok = recorded.state == CardOutcomes::Confirm::State::succeeded,
                .message = recorded.message,
                .cardState = ConfirmCardState::resolved});
    return;
  }
  if (state_->confirmCards.joinInFlight(waitKey, completion)) {
    EngineTurnLog::info(QStringLiteral("🪪 confirmAction joins the request under way handle=") +
                        EngineTurnLog::shortId(handleId));
    return;
  }
  state_->confirmCards.startInFlight(waitKey, std::move(completion));
  // Every waiter hears the one reply, and the book of the account that pressed keeps it for the
  // card drawn next.
  const auto finish = guarded(this, [this, waitKey, cardKey,
                                     owner = state_->confirmCards.outcomes().owner()](
                                        const ConfirmOutcome& outcome) {
    const QList<ConfirmCompletion> waiters = state_->confirmCards.finishInFlight(waitKey);
    if (!cardKey.isEmpty())
      state_->confirmCards.outcomes().setConfirm(cardKey, CardOutcomes::afterReply(outcome), owner);
    for (const ConfirmCompletion& waiter : waiters) waiter(outcome);
  });
  QJsonObject body{{QStringLiteral("handle_id"), handleId}};
  if (remember) body.insert(QStringLiteral("remember"), true);
  const bool sent = state_->sendConfirmRequest(
      confirmActionPath, body, sessionId, ChatEngineTimings::confirmActionTimeout,
      [handleId, finish](const ServiceResponse& response) {
        if (response.transportError) {
          EngineTurnLog::info(QStringLiteral("⚠️ confirmAction failed: ") +
                              *response.transportError);
          finish(ConfirmOutcome::failed(QStringLiteral("网络异常：") + *response.transportError));
          return;
        }
        const ConfirmOutcome outcome =
            ConfirmOutcome::fromReply(response.status, confirmReplyBody(response));
        EngineTurnLog::info(
            QStringLiteral("🪪 confirmAction handle=") + EngineTurnLog::shortId(handleId) +
            QStringLiteral(" status=") + QString::number(response.status) + QStringLiteral(" ok=") +
            confirmFlagText(outcome.ok) + QStringLiteral(" card=") +
            (outcome.cardState == ConfirmCardState::resolved ? QStringLiteral("resolved")
                                                             : QStringLiteral("live")) +
            QStringLiteral(" continue=") +
            (outcome.continuation ? outcome.continuation->id : QStringLiteral("-")));
        finish(outcome);
      });
  if (!sent) {
    EngineTurnLog::info(QStringLiteral("⚠️ confirmAction: no token or URL"));
    finish(ConfirmOutcome::failed(confirmNoSignInText));
  }
}

void WebSocketChatService::State::rejectConfirm(const QString& handleId,
                                                const std::optional<QString>& sessionId,
                                                RejectCompletion completion,
                                                const QString& cardKey) {
  const QString shortHandle = EngineTurnLog::shortId(handleId);
  // A card the service already ran (or settled) is not rejected after the fact; a card the
  // user just cancelled is, which is why only those two outcomes stop the request.
  using State = CardOutcomes::Confirm::State;
  if (const State was =
          cardKey.isEmpty() ? State::pending : confirmCards.outcomes().confirm(cardKey).state;
      was == State::succeeded || was == State::failed) {
    EngineTurnLog::info(QStringLiteral("🪪 rejectConfirm skipped handle=") + shortHandle +
                        QStringLiteral(" already answered"));
    if (completion) completion(false);
    return;
  }
  const bool sent = sendConfirmRequest(
      confirmActionPath,
      {{QStringLiteral("handle_id"), handleId}, {QStringLiteral("reject"), true}}, sessionId,
      ChatEngineTimings::rejectConfirmTimeout,
      [shortHandle, completion](const ServiceResponse& response) {
        if (response.transportError) {
          EngineTurnLog::info(QStringLiteral("⚠️ rejectConfirm failed handle=") + shortHandle +
                              QStringLiteral(": ") + *response.transportError);
          if (completion) completion(false);
          return;
        }
        const QJsonObject body = confirmReplyBody(response);
        const bool ok = JsonRead::boolean(body, QStringLiteral("ok")).value_or(false);
        const bool gone = JsonRead::boolean(body, QStringLiteral("already_gone")).value_or(false);
        EngineTurnLog::info(QStringLiteral("🪪 rejectConfirm handle=") + shortHandle +
                            QStringLiteral(" status=") + QString::number(response.status) +
                            QStringLiteral(" ok=") + confirmFlagText(ok) +
                            QStringLiteral(" already_gone=") + confirmFlagText(gone));
        if (completion) completion(ok);
      });
  if (!sent) {
    EngineTurnLog::info(QStringLiteral("⚠️ rejectConfirm: no token or URL handle=") +
                        shortHandle);
    if (completion) completion(false);
    return;
  }
  // The answer went out: the card is not answered a second time.
  if (!cardKey.isEmpty())
    confirmCards.outcomes().setConfirm(cardKey, {.state = CardOutcomes::Confirm::State::cancelled});
}

void WebSocketChatService::reproposeAction(const QString& handleId,
                                           const std::optional<QString>& sessionId,
                                           ReproposeCompletion completion) {
  const bool sent = state_->sendConfirmRequest(
      QStringLiteral("/api/native/confirm_action/repropose"),
      {{QStringLiteral("handle_id"), handleId}}, sessionId,
      ChatEngineTimings::reproposeActionTimeout,
      [self = QPointer(this), handleId, completion](const ServiceResponse& response) {
        if (response.transportError) {
          EngineTurnLog::info(QStringLiteral("⚠️ repropose failed: ") +
                              *response.transportError);
          completion(ReproposeOutcome::withMessage(QStringLiteral("网络异常：") +
                                                   *response.transportError));
          return;
        }
        const QJsonObject body = confirmReplyBody(response);
        EngineTurnLog::info(
            QStringLiteral("🔁 repropose handle=") + EngineTurnLog::shortId(handleId) +
            QStringLiteral(" status=") + QString::number(response.status) + QStringLiteral(" ok=") +
            confirmFlagText(JsonRead::boolean(body, QStringLiteral("ok")).value_or(false)));
        completion(
            ReproposeOutcome::fromReply(response.status, body, State::of(*self).nowDateTime()));
      });
  if (!sent) {
    EngineTurnLog::info(QStringLiteral("⚠️ reproposeAction: no token or URL"));
    completion(ReproposeOutcome::withMessage(confirmNoSignInText));
  }
}

void WebSocketChatService::rejectConfirmCard(const QString& handleId,
                                             const std::optional<QString>& sessionId,
                                             const QString& cardKey) {
  VELTO_EXPECT_MAIN_THREAD();
  if (handleId.isEmpty()) return;
  confirmRedeemLog(QStringLiteral("✋ reject handle=") + EngineTurnLog::shortId(handleId) +
                   QStringLiteral(" sid=") +
                   (sessionId ? EngineTurnLog::shortId(*sessionId) : QStringLiteral("-")));
  // Nobody waits for the answer; it is only logged.
  state_->rejectConfirm(handleId, sessionId, {}, cardKey);
}

void WebSocketChatService::redeemConfirmCard(const std::optional<QString>& text,
                                             const QString& continuationId,
                                             const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!text) return;
  if (!sessionId || sessionId->isEmpty() || currentSessionId() != sessionId) {
    confirmRedeemLog(QStringLiteral("↪︎ continue_turn 跳过：已切走会话 id=") +
                     continuationId);
    return;
  }
  state_->keeper.reconcileStaleStream(*sessionId);
  if (state_->rounds.streams().contains(*sessionId)) {
    confirmRedeemLog(QStringLiteral("↪︎ continue_turn 跳过：会话正在回复 id=") +
                     continuationId);
    return;
  }
  if (!continuationId.isEmpty()) state_->confirmCards.keepContinuation(*sessionId, continuationId);
  confirmRedeemLog(QStringLiteral("↪︎ continue_turn 发出 sid=") +
                   EngineTurnLog::shortId(*sessionId) + QStringLiteral(" id=") + continuationId);
  const bool toLocalAgent = isLocalAgentSession(*sessionId);
  if (toLocalAgent) {
    sendToLocalAgent(*text, {}, false);
  } else {
    sendToServerAgent(*text, {}, false);
  }
}

void WebSocketChatService::State::keepRoundOutcomes(const QString& sessionId,
                                                    const ChatMessage& reply) {
  confirmCards.outcomes().keepRound(sessionId, reply);
}

// The set keeps a broken round with a card from being sent again; once the round has ended
// (no live stream names the message) it has nothing left to protect.
void WebSocketChatService::State::pruneConfirmCardMessages() {
  if (confirmCards.cardMessages().isEmpty()) return;
  QSet<QString> live;
  for (const SessionStream& stream : rounds.streams()) live.insert(stream.msgId);
  confirmCards.keepCardMessagesAmong(live);
}
