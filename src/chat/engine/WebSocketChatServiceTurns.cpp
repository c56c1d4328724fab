#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/WebSocketChatService.h"

#include "core/LeadingCharacters.h"
#include "core/MainThreadCheck.h"

#include <algorithm>

namespace {

qsizetype turnsIndexOfMessage(const QList<ChatMessage>& messages, const QString& msgId) {
  const auto it =
      std::find_if(messages.cbegin(), messages.cend(),
                   [&msgId](const ChatMessage& message) { return message.id == msgId; });
  return it == messages.cend() ? -1 : it - messages.cbegin();
}

}  // namespace

std::optional<ProjectSnapshotHandle> WebSocketChatService::State::takeTaskSnapshot(
    const QString& msgId) {
  return rounds.takeSnapshot(msgId);
}

void WebSocketChatService::State::discardTaskSnapshotInBackground(const QString& msgId) {
  const std::optional<ProjectSnapshotHandle> handle = takeTaskSnapshot(msgId);
  if (handle) engine.snapshots_->discardInBackground(*handle);
}

void WebSocketChatService::State::dropSessionStream(const QString& sessionId) {
  rounds.end(sessionId);
  caches.dropBackgroundSteps(sessionId);
  syncStreamingState();
}

void WebSocketChatService::stop() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> current = currentSessionId();
  if (!current) {
    setIsPending(false);
    return;
  }
  const QString sessionId = *current;
  state_->office.cancelPreparation(sessionId);

  if (state_->rounds.streams().contains(sessionId)) {
    // A copy: the views that observe the cleanup may change the records.
    const SessionStream record = state_->rounds.streams().value(sessionId);
    record.cancelTransfer();
    // What arrived stays, also the text no publish has shown yet.
    state_->stream.landStreamedText(record.msgId, sessionId);
    const std::optional<QString> returned = state_->cleanupPlaceholder(record.msgId);
    // What the reply had shown stays, and its footer says it was stopped.
    Messages list = messages();
    if (const qsizetype index = turnsIndexOfMessage(list, record.msgId); index >= 0) {
      list[index].stopped = true;
      setMessages(list);
      // The stopped reply reaches the session's file at once, as a finished or failed one
      // does: a quit before the user leaves the session keeps it and its 已停止.
      state_->cacheDesk.writeMessagesFile(list, sessionId);
    }
    if (returned && !returned->trimmed().isEmpty()) {
      EngineTurnLog::info(QStringLiteral("↩︎ stop: 用户原文退回输入框 len=") +
                          QString::number(characterCount(*returned)));
      Q_EMIT chatEditUserMessage(*returned);
    }
  }

  const QDateTime now = state_->nowDateTime();
  if (StreamAssembly* assembly = state_->rounds.findAssembly(sessionId)) {
    ContentBlock::finishRunningToolSteps(assembly->contentBlocks, StepStatus::failed, true, now);
    ContentBlock::finishRunningToolSteps(assembly->pendingInlineCards, StepStatus::failed, true,
                                         now);
  }
  Steps steps = currentThinkingSteps();
  if (ThinkingStep::finishAllRunning(steps, StepStatus::failed, true, now) > 0) {
    setCurrentThinkingSteps(steps);
  }
  state_->dropSessionStream(sessionId);
}

std::optional<QString> WebSocketChatService::State::cleanupPlaceholder(const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  discardTaskSnapshotInBackground(msgId);
  Messages list = engine.messages();
  const qsizetype index = turnsIndexOfMessage(list, msgId);
  if (index < 0) return std::nullopt;

  if (!list[index].text.isEmpty() || !list[index].thinkingSteps.isEmpty()) {
    EngineTurnLog::info(QStringLiteral("⏸ cleanupPlaceholder: mark done msgId=") +
                        EngineTurnLog::shortId(msgId));
    list[index].finishRunningSteps(StepStatus::failed, nowDateTime());
    engine.setMessages(list);
    return std::nullopt;
  }
  EngineTurnLog::info(QStringLiteral("🗑 cleanupPlaceholder: remove empty msgId=") +
                      EngineTurnLog::shortId(msgId));
  list.removeAt(index);
  engine.setMessages(list);
  if (!list.isEmpty() && list.constLast().role == ChatMessage::Role::user) {
    return list.constLast().text;
  }
  return std::nullopt;
}

void WebSocketChatService::refreshCurrentStream() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> current = currentSessionId();
  if (!current) return;
  if (!state_->rounds.streams().contains(*current)) return;
  state_->cleanupPlaceholder(state_->rounds.streams().value(*current).msgId);
  state_->syncStreamingState();
}

bool WebSocketChatService::isSessionBusy(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (state_->officeGate.preparation().isPending(sessionId)) return true;
  state_->keeper.reconcileStaleStream(sessionId);
  if (state_->rounds.streams().contains(sessionId)) return true;
  return isLocalAgentSession(sessionId) && state_->projectBusyElsewhere(sessionId).has_value();
}

std::optional<QString> WebSocketChatService::State::projectBusyElsewhere(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> container = engine.sessions_->containerId(sessionId);
  if (!container || container->isEmpty()) return std::nullopt;

  const auto sameProject = [&](const QString& other) {
    return other != sessionId && engine.sessions_->containerId(other) == container;
  };
  const QStringList streaming = rounds.streams().keys();
  for (const QString& other : streaming) {
    if (sameProject(other)) keeper.reconcileStaleStream(other);
  }
  for (auto it = rounds.streams().cbegin(); it != rounds.streams().cend(); ++it) {
    if (sameProject(it.key())) return container;
  }
  return std::nullopt;
}
