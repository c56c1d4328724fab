#include "chat/engine/ChatTurnInput.h"
#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/PendingFolderSnapshots.h"
#include "core/Background.h"
#include "core/MainThreadCheck.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QUuid>

// The turn of a session bound to a folder or a spreadsheet: the bubbles and the live record at
// once, a snapshot of the folder racing the request (the folder marked pending at once, so the
// agent's file changes wait for the copy), then the memory, the folder check, the
// attachments and the request with the folder's sections.

bool WebSocketChatService::isLocalAgentSession(const std::optional<QString>& sessionId) const {
  if (!sessionId) return false;
  const std::optional<LocalSessionBinding> binding = sessions_->localBinding(*sessionId);
  return binding && (binding->folderPath || !binding->excelFilePath.isEmpty());
}

void WebSocketChatService::sendToSessionAgent(const QString& text,
                                              const QList<MessageAttachment>& attachments) {
  if (isLocalAgentSession(currentSessionId())) {
    sendToLocalAgent(text, attachments, false);
  } else {
    sendToServerAgent(text, attachments, false);
  }
}

bool WebSocketChatService::refuseLocalSend(const QString& sessionId) {
  if (rounds_.streams().contains(sessionId)) {
    EngineTurnLog::info(
        QStringLiteral("⚠️ sendToLocalAgent blocked: session already streaming sid=") +
        EngineTurnLog::shortId(sessionId));
    appState_->warn(QStringLiteral("AI 正在回复中，请稍候"),
                    ChatEngineTimings::busyTurnToastDuration);
    return true;
  }
  if (const std::optional<QString> busy = projectBusyElsewhere(sessionId)) {
    EngineTurnLog::info(QStringLiteral("⚠️ sendToLocalAgent blocked: project busy cid=") +
                        EngineTurnLog::shortId(*busy));
    appState_->warn(QStringLiteral("同一项目里已有任务在进行，完成后再试"),
                    ChatEngineTimings::projectBusyToastDuration);
    return true;
  }
  return false;
}

void WebSocketChatService::sendToLocalAgent(const QString& text,
                                            const QList<MessageAttachment>& attachments,
                                            bool skipOfficeGate) {
  VELTO_EXPECT_MAIN_THREAD();
  std::optional<SendStart> start = beginSend(text, attachments, true, skipOfficeGate);
  if (!start) return;
  const QString sessionId = start->sessionId;
  if (refuseLocalSend(sessionId)) return;

  const QString msgId = openTurn(sessionId, text, attachments, std::move(start->options),
                                 QStringLiteral("sendToLocalAgent"), QStringLiteral("send-local"));

  const std::optional<LocalSessionBinding> binding = sessions_->localBinding(sessionId);
  if (binding && binding->folderPath && !binding->folderPath->isEmpty())
    takeTurnSnapshot(*binding->folderPath, sessionId, msgId);

  withTurnMemory([this, text, attachments, msgId, sessionId](const QString& memory) {
    checkFolderChanges(memory, sessionId, msgId, text, attachments);
  });
}

void WebSocketChatService::takeTurnSnapshot(const QString& folder, const QString& sessionId,
                                            const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  // The worker keeps the snapshots alive: the engine may be gone when it runs.
  std::shared_ptr<ChatSnapshots> snapshots = snapshots_.share();
  // Marked here, before the job is queued: a tool call of this turn may run before a pool thread
  // picks the job up, and its first file change must wait until the copy is made.
  std::shared_ptr<const PendingFolderSnapshots::Mark> pending =
      PendingFolderSnapshots::mark(folder);
  backgroundThreadPool(BackgroundPool::ui)
      .start([self = QPointer(this), folder, sessionId, msgId, snapshots = std::move(snapshots),
              pending = std::move(pending)]() mutable {
        const std::optional<ProjectSnapshotHandle> snapshot = snapshots->take(folder);
        pending.reset();
        if (!snapshot) return;
        // Guarded by the application, not the engine: a copy the engine no longer takes is
        // discarded.
        postToMain(QCoreApplication::instance(), [self, snapshot, sessionId, msgId, snapshots] {
          if (!self) {
            snapshots->discard(*snapshot);
            return;
          }
          self->keepTurnSnapshot(snapshot, sessionId, msgId);
        });
      });
}

void WebSocketChatService::keepTurnSnapshot(const std::optional<ProjectSnapshotHandle>& snapshot,
                                            const QString& sessionId, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!snapshot) return;
  if (rounds_.isLive(sessionId, msgId)) {
    rounds_.keepSnapshot(msgId, *snapshot);
    return;
  }
  // The round ended, was stopped or replaced before the copy was ready.
  snapshots_->discard(*snapshot);
}

void WebSocketChatService::uploadAttachmentsThenSendLocal(
    const LocalTurn& turn, const std::optional<QString>& folderContext) {
  uploadAttachmentsThen(turn.attachments, turn.msgId, turn.sessionId,
                        [self = QPointer(this), turn, folderContext](const UploadedURLs& uploaded) {
                          if (!self) return;
                          self->runLocalAgentTurn(turn, folderContext, uploaded);
                        });
}

void WebSocketChatService::runLocalAgentTurn(const LocalTurn& turn,
                                             const std::optional<QString>& folderContext,
                                             const std::optional<UploadedURLs>& uploaded) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!uploaded) {
    uploadAttachmentsThenSendLocal(turn, folderContext);
    return;
  }
  // Stopped, settled or replaced while it was being prepared: that turn stays unsent.
  if (turn.sessionId && !rounds_.isLive(*turn.sessionId, turn.msgId)) {
    EngineTurnLog::info(QStringLiteral("⏹ 准备期间本轮已结束，不再发送 msgId=") +
                        EngineTurnLog::shortId(turn.msgId));
    return;
  }
  const std::optional<QUrl> url = chatEventsURL();
  if (!url) {
    // The preflight watchdog ends the round.
    EngineTurnLog::info(QStringLiteral("❌ dispatchToLocalAgent: invalid base URL"));
    return;
  }

  ChatTurnInput input;
  input.agent = ChatTurnInput::Agent::local;
  input.msgId = turn.msgId;
  input.sessionId = turn.sessionId;
  input.text = turn.text;
  input.attachments = turn.attachments;
  input.uploadedURLs = *uploaded;
  input.memory = turn.memory;
  input.businessModule = QStringLiteral("chat");
  const std::optional<LocalSessionBinding> binding =
      turn.sessionId ? sessions_->localBinding(*turn.sessionId) : std::nullopt;
  if (binding) {
    input.folderPath = binding->folderPath;
    input.folderContext = folderContext;
    if (!binding->excelFilePath.isEmpty()) input.excelFilePath = binding->excelFilePath;
    input.businessModule = binding->folderPath                 ? QStringLiteral("folder_session")
                           : !binding->excelFilePath.isEmpty() ? QStringLiteral("excel_session")
                                                               : QStringLiteral("chat");
  }
  const ChatTurnRequest request = chatTurnRequest(std::move(input), *url);
  EngineTurnLog::info(
      QStringLiteral("🚀 dispatch to DeDirod sid=") +
      (turn.sessionId ? EngineTurnLog::shortId(*turn.sessionId) : QStringLiteral("nil")) +
      QStringLiteral(" memory=") +
      (turn.memory.isEmpty() ? QStringLiteral("none")
                             : QString::number(turn.memory.size()) + QStringLiteral("chars")));

  const std::shared_ptr<StreamTransfer> transfer = startChatStream(
      request.stream, turn.msgId, turn.sessionId, 0, ChatEngineTimings::streamMaxRetries);
  if (!turn.sessionId) return;
  if (SessionStream* record = rounds_.record(*turn.sessionId)) {
    record->transfer = transfer;
    record->lastByteAt = nowMSecs();
  }
  scheduleStreamIdleTick(*turn.sessionId, turn.msgId);
}
