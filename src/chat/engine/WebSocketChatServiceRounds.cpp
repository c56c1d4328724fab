#include "chat/engine/ChatServiceReply.h"
#include "chat/engine/RoundDuplicate.h"
#include "chat/engine/WebSocketChatService.h"

#include "api/ServiceEndpoint.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/DuplicateRoundVerdict.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/MessageIdSource.h"
#include "chat/engine/StreamLookup.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"

#include <QNetworkRequest>

// The settlement of rounds whose stream did not end with its own "done": the forced stop and
// the notices, the round-status query of a silent stream, the follow-up of duplicate and busy
// refusals, the reconciliation of broken streams and the preflight watchdog.

namespace {

const QString roundsSSETag = QStringLiteral("SSEStream");
// The two notices a round shows while the service may still be working on it; a later notice
// or a failure text replaces them, never text the agent wrote.
const QString roundsPendingBroken =
    QStringLiteral("连接中断，服务端仍在处理这一轮，结果稍后自动出现…");
const QString roundsPendingBusy = QStringLiteral("上一轮还在进行中，结果稍后自动出现…");
const QString roundsUnfinished = QStringLiteral("这轮处理未能完成，请重新发送。");

void roundsStreamLog(const QString& message, AppLogger::Level level = AppLogger::Level::info,
                     const AppLogger::Extra& extra = {}) {
  AppLogger::shared().log(roundsSSETag, message, level, extra);
}

// A server time stamp; none when it is missing or cannot be read, so that an unreadable time
// never passes for a fresh answer.
std::optional<QDateTime> roundsServerTime(const std::optional<QJsonObject>& latest) {
  if (!latest) return std::nullopt;
  const QString text = JsonRead::string(*latest, QStringLiteral("created_at")).value_or(QString());
  if (text.isEmpty()) return std::nullopt;
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
  if (!time.isValid()) return std::nullopt;
  return time.toUTC();
}

std::optional<QJsonObject> roundsReplyObject(const ChatServiceReply& reply) {
  if (reply.transportError) return std::nullopt;
  return JsonRead::parseObject(reply.body);
}

QString roundsStatusOf(const std::optional<QJsonObject>& reply) {
  if (!reply) return QStringLiteral("unknown");
  return JsonRead::string(*reply, QStringLiteral("status")).value_or(QStringLiteral("unknown"));
}

// Removes the assistant message and the user message right before it; how many it removed.
int roundsRemoveTurn(QList<ChatMessage>& list, const QString& msgId) {
  const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
  if (!index) return 0;
  const bool withUser = *index > 0 && list.at(*index - 1).role == ChatMessage::Role::user;
  list.remove(withUser ? *index - 1 : *index, withUser ? 2 : 1);
  return withUser ? 2 : 1;
}

std::optional<QString> roundsUserTextBefore(const QList<ChatMessage>& list, const QString& msgId) {
  const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
  if (!index || *index == 0 || list.at(*index - 1).role != ChatMessage::Role::user) {
    return std::nullopt;
  }
  return list.at(*index - 1).text;
}

}  // namespace

// ---- Records and messages of a round ------------------------------------------------------

QStringList WebSocketChatService::editRoundMessage(const QString& msgId, const QString& sessionId,
                                                   const std::function<bool(ChatMessage&)>& edit) {
  QStringList landed;
  Messages shown = messages();
  if (const std::optional<qsizetype> index = StreamLookup::messageIndex(shown, msgId);
      index && edit(shown[*index])) {
    setMessages(shown);
    landed.append(QStringLiteral("fg"));
  }
  if (sessionId.isEmpty()) return landed;
  Messages* const cached = state_->caches.findMessages(sessionId);
  if (!cached) return landed;
  if (const std::optional<qsizetype> index = StreamLookup::messageIndex(*cached, msgId);
      index && edit((*cached)[*index])) {
    writeSessionMessagesFile(*cached, sessionId);
    landed.append(QStringLiteral("cache"));
  }
  return landed;
}

// ---- Settlement ---------------------------------------------------------------------------

void WebSocketChatService::forceStopStreaming(const QString& msgId, const QString& sessionId,
                                              const QString& reason) {
  VELTO_EXPECT_MAIN_THREAD();
  const QDateTime now = nowDateTime();
  QStringList landed = editRoundMessage(msgId, sessionId, [&now](ChatMessage& message) {
    if (!message.isStreaming && !message.hasRunningSteps()) return false;
    const bool wasStreaming = message.isStreaming;
    message.finishRunningSteps(StepStatus::completed, now);
    if (wasStreaming && !message.elapsedSeconds) {
      message.elapsedSeconds = double(message.timestamp.msecsTo(now)) / 1000.0;
    }
    return true;
  });
  const auto record = state_->rounds.streams().constFind(sessionId);
  if (!sessionId.isEmpty() && currentSessionId() == sessionId &&
      (record == state_->rounds.streams().cend() || record->msgId == msgId)) {
    Steps steps = currentThinkingSteps();
    if (ThinkingStep::finishAllRunning(steps, StepStatus::completed, true, now) > 0) {
      setCurrentThinkingSteps(steps);
      landed.append(QStringLiteral("thinking"));
    }
  }
  if (landed.isEmpty()) return;
  roundsStreamLog(QStringLiteral("⚠️ force stop streaming: ") + reason +
                  QStringLiteral(", msgId=") + EngineTurnLog::shortId(msgId) +
                  QStringLiteral(" landed=") + landed.join(u'+'));
}

void WebSocketChatService::showRoundPendingNotice(const QString& msgId, const QString& sessionId,
                                                  const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  editRoundMessage(msgId, sessionId, [&text](ChatMessage& message) {
    const bool replaceable = message.text.isEmpty() || message.text == roundsPendingBroken ||
                             message.text == roundsPendingBusy;
    if (!replaceable || message.text == text) return false;
    message.text = text;
    return true;
  });
}

void WebSocketChatService::finishReconciledRound(const QString& sessionId, const QString& msgId,
                                                 const QString& reason) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString sid = EngineTurnLog::shortId(sessionId);
  EngineTurnLog::warn(QStringLiteral("✅ 对账收尾：服务端已完成，拉取结果 sid=") + sid +
                          QStringLiteral(" reason=") + reason,
                      {{QStringLiteral("reason"), reason}, {QStringLiteral("sid"), sid}});
  state_->rounds.cancel(sessionId, msgId);
  forceStopStreaming(msgId, sessionId, QStringLiteral("reconcile:") + reason);
  settleRound(msgId, sessionId);
  if (currentSessionId() == sessionId) sessions_->reloadShownMessagesUntilLanded(sessionId, 1);
}

void WebSocketChatService::failReconciledRound(const QString& sessionId, const QString& msgId,
                                               const QString& status, const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString sid = EngineTurnLog::shortId(sessionId);
  EngineTurnLog::warn(
      QStringLiteral("❌ 对账收尾：服务端本轮 ") + status + QStringLiteral(" sid=") + sid,
      {{QStringLiteral("status"), status}, {QStringLiteral("sid"), sid}});
  state_->rounds.cancel(sessionId, msgId);
  showRoundPendingNotice(msgId, sessionId, text);
  forceStopStreaming(msgId, sessionId, QStringLiteral("reconcile:") + status);
  settleRound(msgId, sessionId);
}

std::optional<QDateTime> WebSocketChatService::lastUserMessageTime(const QString& sessionId) const {
  const Messages& list =
      currentSessionId() == sessionId ? messages() : state_->caches.messages().value(sessionId);
  for (auto it = list.crbegin(); it != list.crend(); ++it) {
    if (it->role == ChatMessage::Role::user) return it->timestamp;
  }
  return std::nullopt;
}

// ---- Round status of a silent stream ------------------------------------------------------

bool WebSocketChatService::sendRoundStatusQuery(
    const QString& sessionId, std::function<void(const ChatServiceReply&)> completion) {
  const std::optional<QUrl> url = env_.endpoint.restURL(
      QStringLiteral("/api/native/chat/round-status"), {{QStringLiteral("session_id"), sessionId}});
  if (!url) return false;
  sendWithDeadline(env_.endpoint.requestWithCommonHeaders(*url), "GET", {},
                   ChatEngineTimings::roundStatusTimeout,
                   [self = QPointer(this), owner = workOwner(),
                    completion = std::move(completion)](const ChatServiceReply& reply) {
                     if (self && self->ownsWork(owner)) completion(reply);
                   });
  return true;
}

void WebSocketChatService::checkRoundStatus(const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto record = state_->rounds.streams().constFind(sessionId);
  const qint64 idle =
      record == state_->rounds.streams().cend() ? 0 : (nowMSecs() - record->lastByteAt) / 1000;
  EngineTurnLog::info(QStringLiteral("🩺 stream idle ") + QString::number(idle) +
                      QStringLiteral("s，向服务端对账 sid=") + EngineTurnLog::shortId(sessionId));
  sendRoundStatusQuery(sessionId, [this, sessionId, msgId](const ChatServiceReply& reply) {
    const std::optional<QJsonObject> object = roundsReplyObject(reply);
    if (!object) return;
    applyRoundStatus(sessionId, msgId, roundsStatusOf(object),
                     JsonRead::object(*object, QStringLiteral("latest_assistant")));
  });
}

void WebSocketChatService::applyRoundStatus(const QString& sessionId, const QString& msgId,
                                            const QString& status,
                                            const std::optional<QJsonObject>& latest) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!state_->rounds.isLive(sessionId, msgId)) return;
  const int rounds = ++state_->rounds.record(sessionId)->reconcileRounds;  // live, as checked
  const QString sid = EngineTurnLog::shortId(sessionId);
  if (rounds >= ChatEngineTimings::streamReconcileMaxRounds) {
    EngineTurnLog::warn(QStringLiteral("🩺 对账 %1 轮到顶（%2），强制收尾 sid=%3")
                            .arg(rounds)
                            .arg(status, sid),
                        {{QStringLiteral("status"), status}, {QStringLiteral("sid"), sid}});
    if (status == QLatin1String("done")) {
      finishReconciledRound(sessionId, msgId, QStringLiteral("round-done-at-cap"));
    } else {
      failReconciledRound(
          sessionId, msgId, QStringLiteral("reconcile-exhausted"),
          QStringLiteral("连接已断开太久，这轮先收起来。结果如果已经算出来，刷新会话就能看到；"
                         "没有的话请重新发送。"));
    }
    return;
  }
  if (status == QLatin1String("running")) {
    EngineTurnLog::info(QStringLiteral("🩺 对账：服务端仍在跑，继续等 sid=") + sid);
  } else if (status == QLatin1String("done")) {
    finishReconciledRound(sessionId, msgId, QStringLiteral("round-done"));
  } else if (status == QLatin1String("error") || status == QLatin1String("aborted")) {
    failReconciledRound(sessionId, msgId, status, roundsUnfinished);
  } else {
    const std::optional<QDateTime> asked = lastUserMessageTime(sessionId);
    const std::optional<QDateTime> answered = roundsServerTime(latest);
    if (asked && answered && *answered > *asked) {
      finishReconciledRound(sessionId, msgId, QStringLiteral("latest-assistant"));
    } else {
      EngineTurnLog::info(
          QStringLiteral("🩺 对账：状态未知且无更新回复，继续等 sid=") + sid);
    }
  }
}

// ---- Duplicate and busy refusals ----------------------------------------------------------

void WebSocketChatService::handleDuplicateRound(const QString& sessionId, const QString& msgId,
                                                const RoundDuplicate& duplicate,
                                                const QString& detail) {
  VELTO_EXPECT_MAIN_THREAD();
  roundsStreamLog(
      QStringLiteral(
          "⏸️ 409 重复族：本次未受理、不是失败，转原轮对账 msgId=") +
          EngineTurnLog::shortId(msgId),
      AppLogger::Level::warn,
      {{QStringLiteral("sid"), EngineTurnLog::shortId(sessionId)},
       {QStringLiteral("kind"), duplicate.kind},
       {QStringLiteral("replay"), duplicate.replay ? QStringLiteral("1") : "0"},
       {QStringLiteral("points_to"), duplicate.pointsTo.value_or(QString()).right(12)}});
  if (duplicate.replay) {
    forceStopStreaming(msgId, sessionId, QStringLiteral("duplicate-replay"));
  } else {
    removeUnacceptedSend(sessionId, msgId);
    appState_->inform(
        detail.isEmpty()
            ? QStringLiteral("这条消息刚刚已经发过了，没有重跑；上一次的结果会出现在这个会话里。")
            : detail,
        ChatEngineTimings::duplicateRoundNoticeDuration);
  }
  settleRound(msgId, sessionId);
  reconcileDuplicateRound(sessionId, msgId, duplicate, 0);
}

void WebSocketChatService::removeUnacceptedSend(const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  discardTaskSnapshotInBackground(msgId);
  QStringList landed;
  Messages shown = messages();
  if (const int removed = roundsRemoveTurn(shown, msgId)) {
    setMessages(shown);
    landed.append(QStringLiteral("fg") + QString::number(removed));
  }
  if (Messages* const cached = state_->caches.findMessages(sessionId)) {
    if (const int removed = roundsRemoveTurn(*cached, msgId)) {
      writeSessionMessagesFile(*cached, sessionId);
      landed.append(QStringLiteral("cache") + QString::number(removed));
    }
  }
  roundsStreamLog(QStringLiteral("🗑 删掉未被受理的重复发送 msgId=") +
                  EngineTurnLog::shortId(msgId) + QStringLiteral(" landed=") + landed.join(u'+'));
}

void WebSocketChatService::reconcileDuplicateRound(const QString& sessionId, const QString& msgId,
                                                   const RoundDuplicate& duplicate, int attempt) {
  VELTO_EXPECT_MAIN_THREAD();
  if (state_->rounds.hasOtherRound(sessionId, msgId)) return;
  const QString sid = EngineTurnLog::shortId(sessionId);
  const bool shown = currentSessionId() == sessionId;
  if (attempt >= ChatEngineTimings::disconnectReconcileMaxAttempts) {
    EngineTurnLog::warn(QStringLiteral("🩺 重复族对账到点，原轮仍未落定 sid=") +
                        sid);
    if (duplicate.replay) {
      showRoundPendingNotice(
          msgId, sessionId,
          QStringLiteral(
              "这一轮在服务端还没跑完，结果落定后会出现在这个会话里（切走再回来即可看到）。"));
      forceStopStreaming(msgId, sessionId, QStringLiteral("disconnect:duplicate-exhausted"));
      settleRound(msgId, sessionId);
    } else if (shown) {
      sessions_->reloadShownMessages();
    }
    return;
  }
  sendRoundStatusQuery(
      sessionId, [this, sessionId, msgId, duplicate, attempt](const ChatServiceReply& reply) {
        if (state_->rounds.hasOtherRound(sessionId, msgId)) return;
        const std::optional<QJsonObject> object = roundsReplyObject(reply);
        const DuplicateRoundVerdict verdict =
            DuplicateRoundVerdict::judge(duplicate, reply.status, object);
        EngineTurnLog::info(QStringLiteral("🩺 重复族对账 status=%1 code=%2 → %3 sid=%4")
                                .arg(DuplicateRoundVerdict::replyStatus(reply.status, object))
                                .arg(reply.status)
                                .arg(verdict.name(), EngineTurnLog::shortId(sessionId)));
        switch (verdict.kind()) {
          case DuplicateRoundVerdict::Kind::waiting:
            if (duplicate.replay) showRoundPendingNotice(msgId, sessionId, roundsPendingBroken);
            after(ChatEngineTimings::disconnectReconcileInterval, [=, this, owner = workOwner()] {
              if (!ownsWork(owner)) return;
              reconcileDuplicateRound(sessionId, msgId, duplicate, attempt + 1);
            });
            return;
          case DuplicateRoundVerdict::Kind::landed:
            finishReconciledRound(sessionId, msgId, QStringLiteral("duplicate-landed"));
            return;
          case DuplicateRoundVerdict::Kind::failed:
            if (duplicate.replay) {
              failReconciledRound(sessionId, msgId, QStringLiteral("duplicate-failed"),
                                  verdict.reason().value_or(roundsUnfinished));
            }
            if (currentSessionId() == sessionId) sessions_->reloadShownMessages();
            return;
        }
      });
}

void WebSocketChatService::handleRoundBusy(const QString& sessionId, const QString& msgId,
                                           int attempt, bool batchCancelled,
                                           const QString& detail) {
  VELTO_EXPECT_MAIN_THREAD();
  roundsStreamLog(
      QStringLiteral("⏸️ 并发闸拒绝本轮（未受理），转上一轮对账 msgId=") +
          EngineTurnLog::shortId(msgId),
      AppLogger::Level::warn,
      {{QStringLiteral("sid"), EngineTurnLog::shortId(sessionId)},
       {QStringLiteral("attempt"), QString::number(attempt)},
       {QStringLiteral("batch_cancelled"), batchCancelled ? QStringLiteral("1") : "0"}});
  if (attempt != 0) {
    forceStopStreaming(msgId, sessionId, QStringLiteral("round-busy-retry"));
  } else {
    const std::optional<QString> text = userTextBefore(sessionId, msgId);
    removeUnacceptedSend(sessionId, msgId);
    if (!batchCancelled && text) returnTextToComposer(*text, sessionId);
    appState_->inform(
        detail.isEmpty()
            ? QStringLiteral("上一轮还在进行中，这条没有发出去；上一轮的结果会自己落到这个会话里。")
            : detail,
        ChatEngineTimings::busyRoundNoticeDuration);
  }
  settleRound(msgId, sessionId);
  reconcileDisconnectedRound(sessionId, msgId, detail.isEmpty() ? roundsPendingBusy : detail, 0,
                             roundsPendingBusy);
}

std::optional<QString> WebSocketChatService::userTextBefore(const QString& sessionId,
                                                            const QString& msgId) const {
  if (std::optional<QString> text = roundsUserTextBefore(messages(), msgId)) return text;
  return roundsUserTextBefore(state_->caches.messages().value(sessionId), msgId);
}

void WebSocketChatService::returnTextToComposer(const QString& text, const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (text.trimmed().isEmpty()) return;
  if (currentSessionId() == sessionId) {
    Q_EMIT chatEditUserMessage(text);
    return;
  }
  if (!appState_->hasDraft(sessionId)) appState_->keepDraft(sessionId, text);
}

// ---- Broken streams and stalled preparations ----------------------------------------------

void WebSocketChatService::giveUpRound(const QString& sessionId, const QString& msgId,
                                       const QString& failureText, const QString& reason) {
  showRoundPendingNotice(msgId, sessionId, failureText);
  forceStopStreaming(msgId, sessionId, reason);
  settleRound(msgId, sessionId);
}

void WebSocketChatService::reconcileDisconnectedRound(const QString& sessionId,
                                                      const QString& msgId,
                                                      const QString& failureText, int attempt,
                                                      const QString& pendingText) {
  VELTO_EXPECT_MAIN_THREAD();
  if (state_->rounds.hasOtherRound(sessionId, msgId)) return;
  const QString sid = EngineTurnLog::shortId(sessionId);
  if (attempt >= ChatEngineTimings::disconnectReconcileMaxAttempts) {
    EngineTurnLog::warn(QStringLiteral("🩺 断流对账到点仍无结论 sid=") + sid,
                        {{QStringLiteral("sid"), sid}});
    giveUpRound(sessionId, msgId, failureText, QStringLiteral("disconnect:exhausted"));
    return;
  }
  const bool sent = sendRoundStatusQuery(sessionId, [=, this](const ChatServiceReply& reply) {
    const std::optional<QJsonObject> object =
        reply.status == 200 ? roundsReplyObject(reply) : std::nullopt;
    if (!object) {
      EngineTurnLog::info(
          QStringLiteral("🩺 断流对账不可用 code=%1，回落原提示 sid=%2")
              .arg(reply.status)
              .arg(sid));
      giveUpRound(sessionId, msgId, failureText,
                  QStringLiteral("disconnect:http-") + QString::number(reply.status));
      return;
    }
    const QString status = roundsStatusOf(object);
    if (status == QLatin1String("done")) {
      EngineTurnLog::warn(
          QStringLiteral("✅ 断流对账：服务端已跑完，拉回结果 sid=") + sid,
          {{QStringLiteral("sid"), sid}, {QStringLiteral("attempt"), QString::number(attempt)}});
      finishReconciledRound(sessionId, msgId, QStringLiteral("disconnect-done"));
    } else if (status == QLatin1String("error") || status == QLatin1String("aborted")) {
      failReconciledRound(sessionId, msgId, status, roundsUnfinished);
    } else if (status == QLatin1String("running")) {
      showRoundPendingNotice(msgId, sessionId, pendingText);
      after(ChatEngineTimings::disconnectReconcileInterval, [=, this, owner = workOwner()] {
        if (!ownsWork(owner)) return;
        reconcileDisconnectedRound(sessionId, msgId, failureText, attempt + 1, pendingText);
      });
    } else {
      const std::optional<QDateTime> asked = lastUserMessageTime(sessionId);
      const std::optional<QDateTime> answered =
          roundsServerTime(JsonRead::object(*object, QStringLiteral("latest_assistant")));
      if (asked && answered && *answered > *asked) {
        finishReconciledRound(sessionId, msgId, QStringLiteral("disconnect-latest-assistant"));
      } else {
        giveUpRound(sessionId, msgId, failureText, QStringLiteral("disconnect:unknown"));
      }
    }
  });
  if (!sent) giveUpRound(sessionId, msgId, failureText, QStringLiteral("disconnect:bad-url"));
}

void WebSocketChatService::armPreflightWatchdog(const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  after(ChatEngineTimings::preflightStallTimeout, [this, sessionId, msgId] {
    const auto record = state_->rounds.streams().constFind(sessionId);
    if (record == state_->rounds.streams().cend() || record->msgId != msgId || record->transfer)
      return;
    forceUnstickPreflight(sessionId, msgId, QStringLiteral("watchdog"));
  });
}

QString WebSocketChatService::openTurn(const QString& sessionId, const QString& text,
                                       const QList<MessageAttachment>& attachments,
                                       TurnSendOptions options, const QString& sender,
                                       const QString& traceTag) {
  const QString msgId = env_.messageIds ? env_.messageIds->nextMessageId() : randomMessageId();
  EngineTurnLog::info(QStringLiteral("→ ") + sender + QStringLiteral(" msgId=") +
                      EngineTurnLog::shortId(msgId) + QStringLiteral(" text=") + text.left(30) +
                      QStringLiteral("…"));
  const QDateTime now = nowDateTime();
  ChatMessage user = ChatMessage::make(msgId + QStringLiteral("-user"), ChatMessage::Role::user,
                                       text, false, attachments);
  user.timestamp = now;
  ChatMessage placeholder = ChatMessage::make(msgId, ChatMessage::Role::assistant, QString(), true);
  placeholder.timestamp = now;
  AppLogger::shared().log(QStringLiteral("MsgTrace"),
                          traceTag + QStringLiteral("→append sid=") +
                              EngineTurnLog::shortId(sessionId) + QStringLiteral(" before=") +
                              QString::number(messages().size()) + QStringLiteral(" msgId=") +
                              EngineTurnLog::shortId(msgId));
  // The user's message lands before the steps are cleared, then the reply's placeholder.
  Messages list = messages();
  list.append(user);
  setMessages(list);
  setCurrentThinkingSteps({});
  list.append(placeholder);
  setMessages(list);

  SessionStream record;
  record.msgId = msgId;
  record.startedAt = record.lastByteAt = nowMSecs();
  record.sendOptions = std::move(options);
  record.shownAtStart = list;
  state_->rounds.begin(sessionId, std::move(record));
  state_->rounds.restartAssembly(sessionId);
  syncStreamingState();
  armPreflightWatchdog(sessionId, msgId);
  return msgId;
}
