#include "chat/engine/RoundKeeper.h"

#include "chat/engine/CachedSessions.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ChatServiceReply.h"
#include "chat/engine/ChatStreamEnd.h"
#include "chat/engine/ChatStreamTransfer.h"
#include "chat/engine/ConfirmCards.h"
#include "chat/engine/DeadlineRequests.h"
#include "chat/engine/DuplicateRoundVerdict.h"
#include "chat/engine/EngineClock.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/MessageIdSource.h"
#include "chat/engine/RoundDuplicate.h"
#include "chat/engine/RoundMessages.h"
#include "chat/engine/ServiceAddresses.h"
#include "chat/engine/SessionFiles.h"
#include "chat/engine/ShownSessionWrites.h"
#include "chat/engine/StreamApplier.h"
#include "chat/engine/StreamCharacters.h"
#include "chat/engine/StreamLookup.h"
#include "chat/engine/TaskSnapshots.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/engine/WorkOwnership.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedNetworkSession.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <algorithm>

// A round's life after its request, in the order a round meets it: the round opened with its
// bubbles and watchdog, its stream's attempts and what follows the end of each (a retry, the
// reconciliation of a broken or refused round, or the settlement), the idle ticks of a silent
// stream and the repairs of stalled preparations and orphan bubbles.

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

const QString repairsStallNotice =
    QStringLiteral("准备阶段无响应（文件索引/记忆读取卡住），已中止。请重新发送。");

// Runs `settle` on the message of `list` with `msgId`; whether it was there.
template <typename Settle>
bool repairsSettleMessage(QList<ChatMessage>& list, const QString& msgId, Settle settle) {
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (std::as_const(list)[i].id != msgId) continue;
    settle(list[i]);
    return true;
  }
  return false;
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

RoundKeeper::RoundKeeper(WebSocketChatService& engine, const Core& core, RoundRegistry& registry,
                         StreamApplier& stream)
    : engine_(engine), core_(core), registry_(registry), stream_(stream) {}

// ---- Attempts of a round's stream and the end of each ---------------------------------------
std::shared_ptr<StreamTransfer> RoundKeeper::startChatStream(
    const ChatStreamRequest& request, const QString& msgId, const std::optional<QString>& sessionId,
    int attempt, int maxRetries) {
  VELTO_EXPECT_MAIN_THREAD();
  auto transfer = std::make_shared<ChatStreamTransfer>(engine_, *this, request, msgId, sessionId,
                                                       attempt, maxRetries, core_.work.workOwner());
  transfer->start(sharedNetworkSession().cookieJar(), ChatEngineTimings::streamRetryRequestTimeout);
  core_.clock.after(ChatEngineTimings::streamRetryResourceTimeout,
                    [weak = std::weak_ptr<ChatStreamTransfer>(transfer)] {
                      if (const auto alive = weak.lock()) alive->expire();
                    });
  return transfer;
}

void RoundKeeper::decideStreamRetryOrFinish(const ChatStreamEnd& end) {
  VELTO_EXPECT_MAIN_THREAD();
  // An attempt of the identity that signed out settles nothing of the next one.
  if (!core_.work.ownsWork(end.owner)) return;
  // What the attempt brought is in its reply before anything is decided on the reply's text.
  stream_.landStreamedText(end.msgId, end.sessionId.value_or(QString()));
  const QString& msgId = end.msgId;
  const QString mid = msgId.left(8);
  const QString sid = end.sessionId.value_or(QString());
  const bool streaming = streamEndStillStreaming(
      engine_.messages(), end.sessionId ? core_.caches.cachedMessages(sid) : Messages{}, msgId);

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
    roundsStreamLog(QStringLiteral("❌ HTTP ") + status + QStringLiteral(" msgId=") + mid +
                    QStringLiteral(" detail=") + detail);
    showRoundPendingNotice(msgId, sid,
                           detail.isEmpty() ? QStringLiteral("请求被拒绝（") + status +
                                                  QStringLiteral("），请稍后再试或重新登录。")
                                            : detail);
    forceStopStreaming(msgId, sid, QStringLiteral("http-") + status);
    settleRound(msgId, end.sessionId);
    return;
  }

  if (core_.cards.showsConfirmCard(msgId)) {
    roundsStreamLog(QStringLiteral("⛔️ 已下发确认卡，跳过自动重试 msgId=") + mid);
  } else if (end.attempt < end.maxRetries && !end.cancelled && streaming && end.sessionId) {
    const std::chrono::milliseconds delay = end.attempt == 0
                                                ? ChatEngineTimings::streamFirstRetryDelay
                                                : ChatEngineTimings::streamLaterRetryDelay;
    roundsStreamLog(QStringLiteral("🔁 retry attempt=%1 delay=%2s msgId=%3 error=%4")
                        .arg(end.attempt + 1)
                        .arg(QString::number(double(delay.count()) / 1000.0, 'f', 1), mid,
                             end.transportError.value_or(QStringLiteral("no-done"))));
    core_.clock.after(delay, [this, end] {
      if (!core_.work.ownsWork(end.owner)) return;
      startStreamRetry(end.request.request, end.request.body, end.msgId, *end.sessionId,
                       end.attempt + 1, end.maxRetries);
    });
    return;
  }

  // A reply the service began to give and whose connection broke before its end says so,
  // rather than that the service did not answer.
  const QString cutOff =
      QStringLiteral("连接中断") +
      (end.attempt >= 1 ? QStringLiteral("，已重试 %1 次仍失败").arg(end.attempt) : QString()) +
      QStringLiteral("。请重新发送。");
  std::optional<QString> failure;
  if (end.transportError && !end.cancelled) {
    roundsStreamLog(
        QStringLiteral("❌ error: %1 (after %2 retries)").arg(*end.transportError).arg(end.attempt));
    // A transfer that ends after its reply did (a "done" came first) fails nothing.
    if (streaming)
      failure = end.answered
                    ? cutOff
                    : QStringLiteral("网络异常，消息未送达") +
                          (end.attempt >= 1 ? QStringLiteral("（已重试 %1 次）").arg(end.attempt)
                                            : QString()) +
                          QStringLiteral("。请重新发送。");
  } else if (end.attempt >= end.maxRetries && streaming) {
    failure = end.answered
                  ? cutOff
                  : QStringLiteral("服务无响应，已重试 %1 次仍失败。请重新发送。").arg(end.attempt);
  }
  if (failure && end.sessionId) {
    // The reply ends broken unless the reconciliation finds the service's answer, which then
    // takes its place.
    editRoundMessage(msgId, sid, [&failure](ChatMessage& message) {
      if (!message.isStreaming || message.failure == failure) return false;
      message.failure = failure;
      return true;
    });
    reconcileDisconnectedRound(sid, msgId, *failure, 0, roundsPendingBroken);
  } else if (failure) {
    showRoundPendingNotice(msgId, {}, *failure);
  }
  forceStopStreaming(msgId, sid, QStringLiteral("done event missed"));
  settleRound(msgId, end.sessionId);
}

// ---- Idle ticks, retries and repairs ------------------------------------------------------
void RoundKeeper::noteStreamBytes(const QString& sessionId) {
  if (SessionStream* record = registry_.record(sessionId))
    record->lastByteAt = core_.clock.nowMSecs();
}

void RoundKeeper::scheduleStreamIdleTick(const QString& sessionId, const QString& msgId) {
  SessionStream* record = registry_.record(sessionId);
  if (record && record->msgId == msgId) record->idleTickFor = msgId;
  core_.clock.after(ChatEngineTimings::streamIdleTickInterval,
                    [this, sessionId, msgId] { streamIdleTick(sessionId, msgId); });
}

void RoundKeeper::streamIdleTick(const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  // A later stream of the session arms its own tick; this one ends with its record.
  SessionStream* const it = registry_.record(sessionId);
  if (!it || it->msgId != msgId) return;
  using std::chrono::milliseconds;
  const qint64 now = core_.clock.nowMSecs();
  if (it->transfer &&
      now - it->lastByteAt > milliseconds(ChatEngineTimings::streamIdleTimeout).count() &&
      now - it->lastReconcileAt > milliseconds(ChatEngineTimings::streamReconcileMinGap).count()) {
    it->lastReconcileAt = now;
    checkRoundStatus(sessionId, msgId);
  }
  scheduleStreamIdleTick(sessionId, msgId);
}

void RoundKeeper::startStreamRetry(const QNetworkRequest& request, const QByteArray& body,
                                   const QString& msgId, const QString& sessionId, int attempt,
                                   int maxRetries) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!registry_.isLive(sessionId, msgId)) {
    EngineTurnLog::info(QStringLiteral("↩︎ retry skipped: session/msgId mismatch sid=") +
                        EngineTurnLog::shortId(sessionId));
    return;
  }
  clearAttemptForRetry(sessionId, msgId, attempt);
  SessionStream& record = *registry_.record(sessionId);  // live, as checked
  // The round's tick goes on through its retries; each retry arming one more ran them side by
  // side.
  const bool ticking = record.idleTickFor == msgId;
  record.transfer = startChatStream({request, body}, msgId, sessionId, attempt, maxRetries);
  record.lastByteAt = core_.clock.nowMSecs();
  if (!ticking) scheduleStreamIdleTick(sessionId, msgId);
}

void RoundKeeper::clearAttemptForRetry(const QString& sessionId, const QString& msgId,
                                       int attempt) {
  registry_.restartAssembly(sessionId);
  const auto cleared = [&msgId, attempt](Messages& list) {
    const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
    if (!index) return false;
    ChatMessage& message = list[*index];
    message.text.clear();
    message.contentBlocks.clear();
    message.thinkingSteps.clear();
    // The service may keep each attempt as a round; the history shows this one once for it.
    message.resends = attempt;
    return true;
  };
  if (engine_.currentSessionId() == sessionId) {
    Messages list = engine_.messages();
    if (cleared(list)) core_.shown.setMessages(list);
    core_.shown.setCurrentThinkingSteps({});
  } else if (Messages* cached = core_.caches.cachedMessagesToEdit(sessionId)) {
    cleared(*cached);
  }
  core_.caches.dropBackgroundSteps(sessionId);
}

void RoundKeeper::reconcileStaleStream(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto it = registry_.streams().constFind(sessionId);
  if (it == registry_.streams().cend()) return;
  const QString msgId = it->msgId;
  if (!core_.roundMessages.streamingMessageIds(sessionId).contains(msgId)) {
    EngineTurnLog::info(QStringLiteral("🧹 reconcile stale sessionStream sid=") +
                        EngineTurnLog::shortId(sessionId) + QStringLiteral(" msgId=") +
                        EngineTurnLog::shortId(msgId));
    core_.roundMessages.dropSessionStream(sessionId);
    return;
  }
  const qint64 age = core_.clock.nowMSecs() - it->startedAt;
  if (!it->transfer &&
      age > std::chrono::milliseconds(ChatEngineTimings::preflightStallTimeout).count()) {
    forceUnstickPreflight(sessionId, msgId, QStringLiteral("reconcile"));
  }
}

void RoundKeeper::forceUnstickPreflight(const QString& sessionId, const QString& msgId,
                                        const QString& reason) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto it = registry_.streams().constFind(sessionId);
  if (it == registry_.streams().cend() || it->msgId != msgId || it->transfer ||
      it->uploadingAttachments) {
    return;
  }
  const QString age = QString::number((core_.clock.nowMSecs() - it->startedAt) / 1000);
  EngineTurnLog::warn(QStringLiteral("🚑 force-unstick stalled preflight sid=") +
                          EngineTurnLog::shortId(sessionId) + QStringLiteral(" msgId=") +
                          EngineTurnLog::shortId(msgId) + QStringLiteral(" reason=") + reason +
                          QStringLiteral(" age=") + age + QStringLiteral("s"),
                      {{QStringLiteral("reason"), reason},
                       {QStringLiteral("age"), age},
                       {QStringLiteral("sid"), EngineTurnLog::shortId(sessionId)}});
  core_.snapshots.discardTaskSnapshotInBackground(msgId);

  if (engine_.currentSessionId() == sessionId) {
    const QDateTime now = core_.clock.nowDateTime();
    Messages list = engine_.messages();
    const bool shown = repairsSettleMessage(list, msgId, [&now](ChatMessage& message) {
      message.finishRunningSteps(StepStatus::failed, now);
      if (message.text.isEmpty()) message.text = repairsStallNotice;
    });
    if (shown) {
      core_.shown.setMessages(list);
      Steps steps = engine_.currentThinkingSteps();
      if (ThinkingStep::finishAllRunning(steps, StepStatus::failed, true, now) > 0) {
        core_.shown.setCurrentThinkingSteps(steps);
      }
    }
  }
  core_.roundMessages.dropSessionStream(sessionId);
}

void RoundKeeper::settleRound(const QString& msgId, const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (const std::optional<ProjectSnapshotHandle> handle = core_.snapshots.takeTaskSnapshot(msgId)) {
    finalizeProjectSnapshot(*handle, msgId, true);
  }
  if (!sessionId) return;
  const auto it = registry_.streams().constFind(*sessionId);
  if (it != registry_.streams().cend() && it->msgId == msgId)
    core_.roundMessages.dropSessionStream(*sessionId);
  sweepOrphanBubbles(*sessionId);

  const bool shown = engine_.currentSessionId() == *sessionId;
  const auto reply =
      std::find_if(engine_.messages().cbegin(), engine_.messages().cend(),
                   [&msgId](const ChatMessage& message) { return message.id == msgId; });
  const bool listed = reply != engine_.messages().cend();
  // A round that ended without its answer reaches the session's file at once, as a finished one
  // does: a quit before the user leaves the session keeps the failed reply.
  if (shown && listed && reply->failure)
    core_.files.writeSessionMessagesFile(engine_.messages(), *sessionId);
  // The answer ended on the service without reaching this list: show the service's copy.
  if (shown && !listed) engine_.sessions()->reloadShownMessages();
}

void RoundKeeper::sweepOrphanBubbles(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (registry_.streams().contains(sessionId)) return;
  QStringList orphans = (core_.roundMessages.streamingMessageIds(sessionId) |
                         core_.roundMessages.runningStepMessageIds(sessionId))
                            .values();
  orphans.sort();
  for (const QString& msgId : std::as_const(orphans)) {
    const QString sid = EngineTurnLog::shortId(sessionId);
    const QString mid = EngineTurnLog::shortId(msgId);
    EngineTurnLog::warn(
        QStringLiteral("🧹 孤儿流式气泡（流已不在登记表里）当场收尾 sid=") +
            sid + QStringLiteral(" msgId=") + mid,
        {{QStringLiteral("sid"), sid}, {QStringLiteral("msgId"), mid}});
    forceStopStreaming(msgId, sessionId, QStringLiteral("orphan-sweep"));
  }
}

// ---- Records and messages of a round ------------------------------------------------------

QStringList RoundKeeper::editRoundMessage(const QString& msgId, const QString& sessionId,
                                          const std::function<bool(ChatMessage&)>& edit) {
  QStringList landed;
  Messages shown = engine_.messages();
  if (const std::optional<qsizetype> index = StreamLookup::messageIndex(shown, msgId);
      index && edit(shown[*index])) {
    core_.shown.setMessages(shown);
    landed.append(QStringLiteral("fg"));
  }
  if (sessionId.isEmpty()) return landed;
  Messages* const cached = core_.caches.cachedMessagesToEdit(sessionId);
  if (!cached) return landed;
  if (const std::optional<qsizetype> index = StreamLookup::messageIndex(*cached, msgId);
      index && edit((*cached)[*index])) {
    core_.files.writeSessionMessagesFile(*cached, sessionId);
    landed.append(QStringLiteral("cache"));
  }
  return landed;
}

// ---- Settlement ---------------------------------------------------------------------------

void RoundKeeper::forceStopStreaming(const QString& msgId, const QString& sessionId,
                                     const QString& reason) {
  VELTO_EXPECT_MAIN_THREAD();
  stream_.landStreamedText(msgId, sessionId);
  const QDateTime now = core_.clock.nowDateTime();
  const qint64 monotonicNow = core_.clock.monotonicMSecs();
  QStringList landed = editRoundMessage(msgId, sessionId, [&](ChatMessage& message) {
    if (!message.isStreaming && !message.hasRunningSteps()) return false;
    const bool wasStreaming = message.isStreaming;
    message.finishRunningSteps(StepStatus::completed, now);
    if (wasStreaming && !message.elapsedSeconds) message.stampElapsed(monotonicNow, now);
    return true;
  });
  const auto record = registry_.streams().constFind(sessionId);
  if (!sessionId.isEmpty() && engine_.currentSessionId() == sessionId &&
      (record == registry_.streams().cend() || record->msgId == msgId)) {
    Steps steps = engine_.currentThinkingSteps();
    if (ThinkingStep::finishAllRunning(steps, StepStatus::completed, true, now) > 0) {
      core_.shown.setCurrentThinkingSteps(steps);
      landed.append(QStringLiteral("thinking"));
    }
  }
  if (landed.isEmpty()) return;
  roundsStreamLog(QStringLiteral("⚠️ force stop streaming: ") + reason +
                  QStringLiteral(", msgId=") + EngineTurnLog::shortId(msgId) +
                  QStringLiteral(" landed=") + landed.join(u'+'));
}

void RoundKeeper::showRoundPendingNotice(const QString& msgId, const QString& sessionId,
                                         const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  stream_.landStreamedText(msgId, sessionId);
  // A text that says the round failed is the reply's end state too, kept beside what it had
  // streamed; a pending notice is no end.
  const bool failed = text != roundsPendingBroken && text != roundsPendingBusy;
  editRoundMessage(msgId, sessionId, [&text, failed](ChatMessage& message) {
    bool changed = false;
    if (failed && message.failure != text) {
      message.failure = text;
      changed = true;
    }
    const bool replaceable = message.text.isEmpty() || message.text == roundsPendingBroken ||
                             message.text == roundsPendingBusy;
    if (replaceable && message.text != text) {
      message.text = text;
      changed = true;
    }
    return changed;
  });
}

void RoundKeeper::finishReconciledRound(const QString& sessionId, const QString& msgId,
                                        const QString& reason) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString sid = EngineTurnLog::shortId(sessionId);
  EngineTurnLog::warn(QStringLiteral("✅ 对账收尾：服务端已完成，拉取结果 sid=") + sid +
                          QStringLiteral(" reason=") + reason,
                      {{QStringLiteral("reason"), reason}, {QStringLiteral("sid"), sid}});
  registry_.cancel(sessionId, msgId);
  forceStopStreaming(msgId, sessionId, QStringLiteral("reconcile:") + reason);
  settleRound(msgId, sessionId);
  if (engine_.currentSessionId() == sessionId)
    engine_.sessions()->reloadShownMessagesUntilLanded(sessionId, 1);
}

void RoundKeeper::failReconciledRound(const QString& sessionId, const QString& msgId,
                                      const QString& status, const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString sid = EngineTurnLog::shortId(sessionId);
  EngineTurnLog::warn(
      QStringLiteral("❌ 对账收尾：服务端本轮 ") + status + QStringLiteral(" sid=") + sid,
      {{QStringLiteral("status"), status}, {QStringLiteral("sid"), sid}});
  registry_.cancel(sessionId, msgId);
  showRoundPendingNotice(msgId, sessionId, text);
  forceStopStreaming(msgId, sessionId, QStringLiteral("reconcile:") + status);
  settleRound(msgId, sessionId);
}

std::optional<QDateTime> RoundKeeper::lastUserMessageTime(const QString& sessionId) const {
  const Messages& list = engine_.currentSessionId() == sessionId
                             ? engine_.messages()
                             : core_.caches.cachedMessages(sessionId);
  for (auto it = list.crbegin(); it != list.crend(); ++it) {
    if (it->role == ChatMessage::Role::user) return it->timestamp;
  }
  return std::nullopt;
}

// ---- Round status of a silent stream ------------------------------------------------------

bool RoundKeeper::sendRoundStatusQuery(const QString& sessionId,
                                       std::function<void(const ChatServiceReply&)> completion) {
  const std::optional<QUrl> url = core_.service.restURL(
      QStringLiteral("/api/native/chat/round-status"), {{QStringLiteral("session_id"), sessionId}});
  if (!url) return false;
  core_.requests.sendWithDeadline(core_.service.requestWithCommonHeaders(*url), "GET", {},
                                  ChatEngineTimings::roundStatusTimeout,
                                  whileOwned(engine_, std::move(completion)));
  return true;
}

void RoundKeeper::checkRoundStatus(const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto record = registry_.streams().constFind(sessionId);
  const qint64 idle = record == registry_.streams().cend()
                          ? 0
                          : (core_.clock.nowMSecs() - record->lastByteAt) / 1000;
  EngineTurnLog::info(QStringLiteral("🩺 stream idle ") + QString::number(idle) +
                      QStringLiteral("s，向服务端对账 sid=") + EngineTurnLog::shortId(sessionId));
  sendRoundStatusQuery(sessionId, [this, sessionId, msgId](const ChatServiceReply& reply) {
    const std::optional<QJsonObject> object = roundsReplyObject(reply);
    if (!object) return;
    applyRoundStatus(sessionId, msgId, roundsStatusOf(object),
                     JsonRead::object(*object, QStringLiteral("latest_assistant")));
  });
}

void RoundKeeper::applyRoundStatus(const QString& sessionId, const QString& msgId,
                                   const QString& status,
                                   const std::optional<QJsonObject>& latest) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!registry_.isLive(sessionId, msgId)) return;
  const int rounds =
      ++registry_.record(sessionId)->reconcileRounds;  // live, as checked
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

void RoundKeeper::handleDuplicateRound(const QString& sessionId, const QString& msgId,
                                       const RoundDuplicate& duplicate, const QString& detail) {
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
    engine_.appState()->inform(
        detail.isEmpty()
            ? QStringLiteral("这条消息刚刚已经发过了，没有重跑；上一次的结果会出现在这个会话里。")
            : detail,
        ChatEngineTimings::duplicateRoundNoticeDuration);
  }
  settleRound(msgId, sessionId);
  reconcileDuplicateRound(sessionId, msgId, duplicate, 0);
}

void RoundKeeper::removeUnacceptedSend(const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  core_.snapshots.discardTaskSnapshotInBackground(msgId);
  QStringList landed;
  Messages shown = engine_.messages();
  if (const int removed = roundsRemoveTurn(shown, msgId)) {
    core_.shown.setMessages(shown);
    landed.append(QStringLiteral("fg") + QString::number(removed));
  }
  if (Messages* const cached = core_.caches.cachedMessagesToEdit(sessionId)) {
    if (const int removed = roundsRemoveTurn(*cached, msgId)) {
      core_.files.writeSessionMessagesFile(*cached, sessionId);
      landed.append(QStringLiteral("cache") + QString::number(removed));
    }
  }
  roundsStreamLog(QStringLiteral("🗑 删掉未被受理的重复发送 msgId=") +
                  EngineTurnLog::shortId(msgId) + QStringLiteral(" landed=") + landed.join(u'+'));
}

void RoundKeeper::reconcileDuplicateRound(const QString& sessionId, const QString& msgId,
                                          const RoundDuplicate& duplicate, int attempt) {
  VELTO_EXPECT_MAIN_THREAD();
  if (registry_.hasOtherRound(sessionId, msgId)) return;
  const QString sid = EngineTurnLog::shortId(sessionId);
  const bool shown = engine_.currentSessionId() == sessionId;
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
      engine_.sessions()->reloadShownMessages();
    }
    return;
  }
  sendRoundStatusQuery(sessionId, [this, sessionId, msgId, duplicate,
                                   attempt](const ChatServiceReply& reply) {
    if (registry_.hasOtherRound(sessionId, msgId)) return;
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
        core_.clock.after(ChatEngineTimings::disconnectReconcileInterval,
                          whileOwned(engine_, [=, this] {
                            reconcileDuplicateRound(sessionId, msgId, duplicate, attempt + 1);
                          }));
        return;
      case DuplicateRoundVerdict::Kind::landed:
        finishReconciledRound(sessionId, msgId, QStringLiteral("duplicate-landed"));
        return;
      case DuplicateRoundVerdict::Kind::failed:
        if (duplicate.replay) {
          failReconciledRound(sessionId, msgId, QStringLiteral("duplicate-failed"),
                              verdict.reason().value_or(roundsUnfinished));
        }
        if (engine_.currentSessionId() == sessionId) engine_.sessions()->reloadShownMessages();
        return;
    }
  });
}

void RoundKeeper::handleRoundBusy(const QString& sessionId, const QString& msgId, int attempt,
                                  bool batchCancelled, const QString& detail) {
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
    engine_.appState()->inform(
        detail.isEmpty()
            ? QStringLiteral("上一轮还在进行中，这条没有发出去；上一轮的结果会自己落到这个会话里。")
            : detail,
        ChatEngineTimings::busyRoundNoticeDuration);
  }
  settleRound(msgId, sessionId);
  reconcileDisconnectedRound(sessionId, msgId, detail.isEmpty() ? roundsPendingBusy : detail, 0,
                             roundsPendingBusy);
}

std::optional<QString> RoundKeeper::userTextBefore(const QString& sessionId,
                                                   const QString& msgId) const {
  if (std::optional<QString> text = roundsUserTextBefore(engine_.messages(), msgId)) return text;
  return roundsUserTextBefore(core_.caches.cachedMessages(sessionId), msgId);
}

void RoundKeeper::returnTextToComposer(const QString& text, const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (text.trimmed().isEmpty()) return;
  if (engine_.currentSessionId() == sessionId) {
    Q_EMIT engine_.chatEditUserMessage(text);
    return;
  }
  if (!engine_.appState()->hasDraft(sessionId)) engine_.appState()->keepDraft(sessionId, text);
}

// ---- Broken streams and stalled preparations ----------------------------------------------

void RoundKeeper::giveUpRound(const QString& sessionId, const QString& msgId,
                              const QString& failureText, const QString& reason) {
  showRoundPendingNotice(msgId, sessionId, failureText);
  forceStopStreaming(msgId, sessionId, reason);
  settleRound(msgId, sessionId);
}

void RoundKeeper::reconcileDisconnectedRound(const QString& sessionId, const QString& msgId,
                                             const QString& failureText, int attempt,
                                             const QString& pendingText) {
  VELTO_EXPECT_MAIN_THREAD();
  if (registry_.hasOtherRound(sessionId, msgId)) return;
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
      core_.clock.after(
          ChatEngineTimings::disconnectReconcileInterval, whileOwned(engine_, [=, this] {
            reconcileDisconnectedRound(sessionId, msgId, failureText, attempt + 1, pendingText);
          }));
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

void RoundKeeper::armPreflightWatchdog(const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  core_.clock.after(ChatEngineTimings::preflightStallTimeout, [this, sessionId, msgId] {
    const auto record = registry_.streams().constFind(sessionId);
    if (record == registry_.streams().cend() || record->msgId != msgId ||
        record->transfer)
      return;
    forceUnstickPreflight(sessionId, msgId, QStringLiteral("watchdog"));
  });
}

bool RoundKeeper::hasLiveRound(const QString& sessionId) const {
  return registry_.streams().contains(sessionId);
}

bool RoundKeeper::isLive(const QString& sessionId, const QString& msgId) const {
  return registry_.isLive(sessionId, msgId);
}

std::optional<QString> RoundKeeper::liveMessageId(const QString& sessionId) const {
  const SessionStream* record = registry_.stream(sessionId);
  if (!record) return std::nullopt;
  return record->msgId;
}

bool RoundKeeper::hasOtherRound(const QString& sessionId, const QString& msgId) const {
  return registry_.hasOtherRound(sessionId, msgId);
}

bool RoundKeeper::streamIsTransferring(const QString& sessionId) const {
  const SessionStream* record = registry_.stream(sessionId);
  return record && record->transfer;
}

void RoundKeeper::cancelTransfer(const QString& sessionId, const QString& msgId) const {
  registry_.cancel(sessionId, msgId);
}

void RoundKeeper::endStream(const QString& sessionId) {
  registry_.end(sessionId);
}

void RoundKeeper::noteLeftUnfinished(const QString& sessionId) {
  registry_.noteLeftUnfinished(sessionId);
}

StreamAssembly& RoundKeeper::assembly(const QString& sessionId) {
  return registry_.assembly(sessionId);
}

StreamAssembly* RoundKeeper::findAssembly(const QString& sessionId) {
  return registry_.findAssembly(sessionId);
}

const StreamAssembly* RoundKeeper::findAssembly(const QString& sessionId) const {
  const auto found = registry_.assemblies().constFind(sessionId);
  return found == registry_.assemblies().cend() ? nullptr : &*found;
}

void RoundKeeper::dropAssembly(const QString& sessionId) {
  registry_.dropAssembly(sessionId);
}

bool RoundKeeper::keepSnapshot(const QString& sessionId, const QString& msgId,
                               const ProjectSnapshotHandle& snapshot) {
  if (!registry_.isLive(sessionId, msgId)) return false;
  registry_.keepSnapshot(msgId, snapshot);
  return true;
}

void RoundKeeper::noteUploading(const QString& sessionId) {
  if (SessionStream* record = registry_.record(sessionId))
    record->uploadingAttachments = true;
}

bool RoundKeeper::resumeAfterUpload(const QString& sessionId, const QString& msgId) {
  SessionStream* const record = registry_.record(sessionId);
  if (!record || record->msgId != msgId) return false;
  record->uploadingAttachments = false;
  record->startedAt = core_.clock.nowMSecs();
  armPreflightWatchdog(sessionId, msgId);
  return true;
}

TurnSendOptions RoundKeeper::takeSendOptions(const QString& sessionId, const QString& msgId) {
  SessionStream* const record = registry_.record(sessionId);
  if (!record || record->msgId != msgId) return {};
  return std::exchange(record->sendOptions, TurnSendOptions{});
}

void RoundKeeper::sendRequest(const ChatStreamRequest& request, const QString& msgId,
                              const std::optional<QString>& sessionId) {
  const std::shared_ptr<StreamTransfer> transfer =
      startChatStream(request, msgId, sessionId, 0, ChatEngineTimings::streamMaxRetries);
  if (!sessionId) return;
  if (SessionStream* record = registry_.record(*sessionId)) {
    record->transfer = transfer;
    record->lastByteAt = core_.clock.nowMSecs();
  }
  scheduleStreamIdleTick(*sessionId, msgId);
}

QString RoundKeeper::openRound(const QString& sessionId, const QString& text,
                               const QList<MessageAttachment>& attachments, TurnSendOptions options,
                               const QString& sender, const QString& traceTag) {
  const std::optional<QString> given = core_.roundMessages.nextMessageId();
  const QString msgId = given ? *given : randomMessageId();
  EngineTurnLog::info(QStringLiteral("→ ") + sender + QStringLiteral(" msgId=") +
                      EngineTurnLog::shortId(msgId) + QStringLiteral(" len=") +
                      QString::number(StreamCharacters::count(text)));
  const QDateTime now = core_.clock.nowDateTime();
  ChatMessage user = ChatMessage::make(msgId + QStringLiteral("-user"), ChatMessage::Role::user,
                                       text, false, attachments);
  user.timestamp = now;
  ChatMessage placeholder = ChatMessage::make(msgId, ChatMessage::Role::assistant, QString(), true);
  placeholder.timestamp = now;
  placeholder.startedAtMonotonicMSecs = core_.clock.monotonicMSecs();
  AppLogger::shared().log(QStringLiteral("MsgTrace"),
                          traceTag + QStringLiteral("→append sid=") +
                              EngineTurnLog::shortId(sessionId) + QStringLiteral(" before=") +
                              QString::number(engine_.messages().size()) +
                              QStringLiteral(" msgId=") + EngineTurnLog::shortId(msgId));
  // The user's message lands before the steps are cleared, then the reply's placeholder.
  Messages list = engine_.messages();
  const Messages before = list;
  list.append(user);
  core_.shown.setMessages(list);
  core_.shown.setCurrentThinkingSteps({});
  list.append(placeholder);
  core_.shown.setMessages(list);

  SessionStream record;
  record.msgId = msgId;
  record.startedAt = record.lastByteAt = core_.clock.nowMSecs();
  record.sendOptions = std::move(options);
  record.shownAtStart = before;
  registry_.begin(sessionId, std::move(record));
  registry_.restartAssembly(sessionId);
  core_.shown.syncStreamingState();
  armPreflightWatchdog(sessionId, msgId);
  return msgId;
}
