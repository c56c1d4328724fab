#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/StreamLookup.h"
#include "chat/engine/WebSocketChatService.h"

#include "core/MainThreadCheck.h"

#include <QNetworkRequest>

#include <algorithm>

namespace {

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

}  // namespace

void WebSocketChatService::noteStreamBytes(const QString& sessionId) {
  if (SessionStream* record = state_->rounds.record(sessionId)) record->lastByteAt = nowMSecs();
}

void WebSocketChatService::scheduleStreamIdleTick(const QString& sessionId, const QString& msgId) {
  SessionStream* record = state_->rounds.record(sessionId);
  if (record && record->msgId == msgId) record->idleTickFor = msgId;
  after(ChatEngineTimings::streamIdleTickInterval,
        [this, sessionId, msgId] { streamIdleTick(sessionId, msgId); });
}

void WebSocketChatService::streamIdleTick(const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  // A later stream of the session arms its own tick; this one ends with its record.
  SessionStream* const it = state_->rounds.record(sessionId);
  if (!it || it->msgId != msgId) return;
  using std::chrono::milliseconds;
  const qint64 now = nowMSecs();
  if (it->transfer &&
      now - it->lastByteAt > milliseconds(ChatEngineTimings::streamIdleTimeout).count() &&
      now - it->lastReconcileAt > milliseconds(ChatEngineTimings::streamReconcileMinGap).count()) {
    it->lastReconcileAt = now;
    checkRoundStatus(sessionId, msgId);
  }
  scheduleStreamIdleTick(sessionId, msgId);
}

void WebSocketChatService::startStreamRetry(const QNetworkRequest& request, const QByteArray& body,
                                            const QString& msgId, const QString& sessionId,
                                            int attempt, int maxRetries) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!state_->rounds.isLive(sessionId, msgId)) {
    EngineTurnLog::info(QStringLiteral("↩︎ retry skipped: session/msgId mismatch sid=") +
                        EngineTurnLog::shortId(sessionId));
    return;
  }
  clearAttemptForRetry(sessionId, msgId);
  SessionStream& record = *state_->rounds.record(sessionId);  // live, as checked
  // The round's tick goes on through its retries; each retry arming one more ran them side by
  // side.
  const bool ticking = record.idleTickFor == msgId;
  record.transfer = startChatStream({request, body}, msgId, sessionId, attempt, maxRetries);
  record.lastByteAt = nowMSecs();
  if (!ticking) scheduleStreamIdleTick(sessionId, msgId);
}

void WebSocketChatService::clearAttemptForRetry(const QString& sessionId, const QString& msgId) {
  state_->rounds.restartAssembly(sessionId);
  const auto cleared = [&msgId](Messages& list) {
    const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
    if (!index) return false;
    ChatMessage& message = list[*index];
    message.text.clear();
    message.contentBlocks.clear();
    message.thinkingSteps.clear();
    return true;
  };
  if (currentSessionId() == sessionId) {
    Messages list = messages();
    if (cleared(list)) setMessages(list);
    setCurrentThinkingSteps({});
  } else if (Messages* cached = state_->caches.findMessages(sessionId)) {
    cleared(*cached);
  }
  state_->caches.dropBackgroundSteps(sessionId);
}

void WebSocketChatService::reconcileStaleStream(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto it = state_->rounds.streams().constFind(sessionId);
  if (it == state_->rounds.streams().cend()) return;
  const QString msgId = it->msgId;
  if (!streamingMessageIds(sessionId).contains(msgId)) {
    EngineTurnLog::info(QStringLiteral("🧹 reconcile stale sessionStream sid=") +
                        EngineTurnLog::shortId(sessionId) + QStringLiteral(" msgId=") +
                        EngineTurnLog::shortId(msgId));
    dropSessionStream(sessionId);
    return;
  }
  const qint64 age = nowMSecs() - it->startedAt;
  if (!it->transfer &&
      age > std::chrono::milliseconds(ChatEngineTimings::preflightStallTimeout).count()) {
    forceUnstickPreflight(sessionId, msgId, QStringLiteral("reconcile"));
  }
}

void WebSocketChatService::forceUnstickPreflight(const QString& sessionId, const QString& msgId,
                                                 const QString& reason) {
  VELTO_EXPECT_MAIN_THREAD();
  const auto it = state_->rounds.streams().constFind(sessionId);
  if (it == state_->rounds.streams().cend() || it->msgId != msgId || it->transfer ||
      it->uploadingAttachments) {
    return;
  }
  const QString age = QString::number((nowMSecs() - it->startedAt) / 1000);
  EngineTurnLog::warn(QStringLiteral("🚑 force-unstick stalled preflight sid=") +
                          EngineTurnLog::shortId(sessionId) + QStringLiteral(" msgId=") +
                          EngineTurnLog::shortId(msgId) + QStringLiteral(" reason=") + reason +
                          QStringLiteral(" age=") + age + QStringLiteral("s"),
                      {{QStringLiteral("reason"), reason},
                       {QStringLiteral("age"), age},
                       {QStringLiteral("sid"), EngineTurnLog::shortId(sessionId)}});
  discardTaskSnapshotInBackground(msgId);

  if (currentSessionId() == sessionId) {
    const QDateTime now = nowDateTime();
    Messages list = messages();
    const bool shown = repairsSettleMessage(list, msgId, [&now](ChatMessage& message) {
      message.finishRunningSteps(StepStatus::failed, now);
      if (message.text.isEmpty()) message.text = repairsStallNotice;
    });
    if (shown) {
      setMessages(list);
      Steps steps = currentThinkingSteps();
      if (ThinkingStep::finishAllRunning(steps, StepStatus::failed, true, now) > 0) {
        setCurrentThinkingSteps(steps);
      }
    }
  }
  dropSessionStream(sessionId);
}

void WebSocketChatService::settleRound(const QString& msgId,
                                       const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (const std::optional<ProjectSnapshotHandle> handle = takeTaskSnapshot(msgId)) {
    finalizeProjectSnapshot(*handle, msgId, true);
  }
  if (!sessionId) return;
  const auto it = state_->rounds.streams().constFind(*sessionId);
  if (it != state_->rounds.streams().cend() && it->msgId == msgId) dropSessionStream(*sessionId);
  sweepOrphanBubbles(*sessionId);

  const bool shown = currentSessionId() == *sessionId;
  const bool listed =
      std::any_of(messages().cbegin(), messages().cend(),
                  [&msgId](const ChatMessage& message) { return message.id == msgId; });
  // The answer ended on the service without reaching this list: show the service's copy.
  if (shown && !listed) sessions_->reloadShownMessages();
}

void WebSocketChatService::sweepOrphanBubbles(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (state_->rounds.streams().contains(sessionId)) return;
  QStringList orphans =
      (streamingMessageIds(sessionId) | runningStepMessageIds(sessionId)).values();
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
