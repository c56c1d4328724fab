#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/EngineTurnLog.h"
#include "core/MainThreadCheck.h"

// The engine's entry points into a turn's send; the steps themselves, in their order, are
// TurnPipeline's. Here also the ends of a turn that never got an answer.

namespace {

const QString serverTurnNoService = QStringLiteral("未登录或服务地址未配置，无法发送消息");

TurnPipeline::Turn localTurn(const WebSocketChatService::LocalTurn& turn,
                             const std::optional<QString>& folderContext) {
  return TurnPipeline::Turn{.agent = TurnPipeline::Agent::local,
                            .text = turn.text,
                            .attachments = turn.attachments,
                            .msgId = turn.msgId,
                            .sessionId = turn.sessionId,
                            .memory = turn.memory,
                            .folderContext = folderContext};
}

TurnPipeline::Turn serverTurn(const QString& text, const QList<MessageAttachment>& attachments,
                              const QString& msgId, const QString& sessionId,
                              const QString& memory) {
  return TurnPipeline::Turn{.agent = TurnPipeline::Agent::server,
                            .text = text,
                            .attachments = attachments,
                            .msgId = msgId,
                            .sessionId = sessionId,
                            .memory = memory,
                            .folderContext = {}};
}

}  // namespace

bool WebSocketChatService::isLocalAgentSession(const std::optional<QString>& sessionId) const {
  if (!sessionId) return false;
  const std::optional<LocalSessionBinding> binding = sessions_->localBinding(*sessionId);
  return binding && (binding->folderPath || !binding->excelFilePath.isEmpty());
}

void WebSocketChatService::sendToSessionAgent(const QString& text,
                                              const QList<MessageAttachment>& attachments,
                                              TurnSendOptions options) {
  if (isLocalAgentSession(currentSessionId())) {
    sendToLocalAgent(text, attachments, false, std::move(options));
  } else {
    sendToServerAgent(text, attachments, false, std::move(options));
  }
}

void WebSocketChatService::sendToLocalAgent(const QString& text,
                                            const QList<MessageAttachment>& attachments,
                                            bool skipOfficeGate, TurnSendOptions options) {
  state_->turns.send(TurnPipeline::Agent::local, text, attachments, skipOfficeGate,
                     std::move(options));
}

void WebSocketChatService::sendToServerAgent(const QString& text,
                                             const QList<MessageAttachment>& attachments,
                                             bool skipOfficeGate, TurnSendOptions options) {
  state_->turns.send(TurnPipeline::Agent::server, text, attachments, skipOfficeGate,
                     std::move(options));
}

void WebSocketChatService::takeTurnSnapshot(const QString& folder, const QString& sessionId,
                                            const QString& msgId) {
  state_->turns.takeSnapshot(folder, sessionId, msgId);
}

void WebSocketChatService::checkFolderChanges(const QString& memory, const QString& sessionId,
                                              const QString& msgId, const QString& text,
                                              const QList<MessageAttachment>& attachments) {
  state_->turns.checkFolder(localTurn(LocalTurn{text, attachments, msgId, sessionId, memory}, {}));
}

void WebSocketChatService::uploadAttachmentsThenSendLocal(
    const LocalTurn& turn, const std::optional<QString>& folderContext) {
  state_->turns.uploadAttachments(localTurn(turn, folderContext));
}

void WebSocketChatService::runLocalAgentTurn(const LocalTurn& turn,
                                             const std::optional<QString>& folderContext,
                                             const UploadedURLs& uploaded) {
  state_->turns.request(localTurn(turn, folderContext), uploaded);
}

void WebSocketChatService::uploadAttachmentsThenSendServer(
    const QString& text, const QList<MessageAttachment>& attachments, const QString& msgId,
    const QString& sessionId, const QString& memory) {
  state_->turns.uploadAttachments(serverTurn(text, attachments, msgId, sessionId, memory));
}

void WebSocketChatService::dispatchToServerAgent(const QString& text,
                                                 const QList<MessageAttachment>& attachments,
                                                 const QString& msgId, const QString& sessionId,
                                                 const QString& memory,
                                                 const UploadedURLs& uploaded) {
  state_->turns.request(serverTurn(text, attachments, msgId, sessionId, memory), uploaded);
}

void WebSocketChatService::endTurnWithoutService(const QString& msgId, const QString& sessionId) {
  EngineTurnLog::info(
      QStringLiteral("⚠️ dispatchToServerAgent: no token or URL，中止本轮流式"));
  if (!state_->rounds.isLive(sessionId, msgId)) return;
  const QDateTime now = nowDateTime();
  state_->keeper.editRoundMessage(msgId, sessionId, [&now](ChatMessage& message) {
    message.finishRunningSteps(StepStatus::failed, now);
    message.text = serverTurnNoService;
    return true;
  });
  state_->rounds.end(sessionId);
  syncStreamingState();
}

void WebSocketChatService::abortTurn(const QString& text, const QString& msgId,
                                     const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (sessionId) {
    if (const auto it = state_->rounds.streams().constFind(*sessionId);
        it != state_->rounds.streams().cend()) {
      it->cancelTransfer();
      state_->rounds.end(*sessionId);
    }
  }
  const QDateTime now = nowDateTime();
  state_->keeper.editRoundMessage(msgId, sessionId.value_or(QString()), [&](ChatMessage& message) {
    message.text = text;
    message.finishRunningSteps(StepStatus::failed, now);
    return true;
  });
  syncStreamingState();
}
