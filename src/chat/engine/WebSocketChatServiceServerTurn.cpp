#include "chat/engine/ChatTurnInput.h"
#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTurnLog.h"
#include "core/MainThreadCheck.h"

#include <QUuid>

// The turn of an ordinary session: the bubbles and the live record at once, then the memory,
// the attachments and the request; and the end of a turn that never got an answer.

namespace {

const QString serverTurnNoService = QStringLiteral("未登录或服务地址未配置，无法发送消息");

}  // namespace

void WebSocketChatService::sendToServerAgent(const QString& text,
                                             const QList<MessageAttachment>& attachments,
                                             bool skipOfficeGate) {
  VELTO_EXPECT_MAIN_THREAD();
  std::optional<SendStart> start = beginSend(text, attachments, false, skipOfficeGate);
  if (!start) return;
  const QString sessionId = start->sessionId;
  if (rounds_.streams().contains(sessionId)) {
    EngineTurnLog::info(
        QStringLiteral("⚠️ sendToServerAgent blocked: session already streaming sid=") +
        EngineTurnLog::shortId(sessionId));
    appState_->warn(QStringLiteral("AI 正在回复中，请稍候"),
                    ChatEngineTimings::busyTurnToastDuration);
    return;
  }

  const QString msgId =
      openTurn(sessionId, text, attachments, std::move(start->options),
               QStringLiteral("sendToServerAgent"), QStringLiteral("send-server"));

  // Without a token or a service address nothing can go out: the turn ends now rather than
  // after the memory fetch or the watchdog.
  if (!env_.deviceToken || !env_.deviceToken() || !chatEventsURL()) {
    endTurnWithoutService(msgId, sessionId);
    return;
  }
  withTurnMemory([this, text, attachments, msgId, sessionId](const QString& memory) {
    uploadAttachmentsThenSendServer(text, attachments, msgId, sessionId, memory);
  });
}

void WebSocketChatService::uploadAttachmentsThenSendServer(
    const QString& text, const QList<MessageAttachment>& attachments, const QString& msgId,
    const QString& sessionId, const QString& memory) {
  uploadAttachmentsThen(attachments, msgId, sessionId,
                        [self = QPointer(this), text, attachments, msgId, sessionId,
                         memory](const UploadedURLs& uploaded) {
                          if (!self) return;
                          self->dispatchToServerAgent(text, attachments, msgId, sessionId, memory,
                                                      uploaded);
                        });
}

void WebSocketChatService::dispatchToServerAgent(const QString& text,
                                                 const QList<MessageAttachment>& attachments,
                                                 const QString& msgId, const QString& sessionId,
                                                 const QString& memory,
                                                 const std::optional<UploadedURLs>& uploaded) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!uploaded) {
    uploadAttachmentsThenSendServer(text, attachments, msgId, sessionId, memory);
    return;
  }
  // Stopped, settled or replaced while it was being prepared: that turn stays unsent.
  if (!rounds_.isLive(sessionId, msgId)) {
    EngineTurnLog::info(QStringLiteral("⏹ 准备期间本轮已结束，不再发送 msgId=") +
                        EngineTurnLog::shortId(msgId));
    return;
  }
  const std::optional<QUrl> url = chatEventsURL();
  const std::optional<QString> token = env_.deviceToken ? env_.deviceToken() : std::nullopt;
  if (!token || !url) {
    endTurnWithoutService(msgId, sessionId);
    return;
  }

  ChatTurnInput input;
  input.agent = ChatTurnInput::Agent::server;
  input.msgId = msgId;
  input.sessionId = sessionId;
  input.text = text;
  input.attachments = attachments;
  input.uploadedURLs = *uploaded;
  input.memory = memory;
  const ChatTurnRequest request = chatTurnRequest(std::move(input), *url);
  EngineTurnLog::info(QStringLiteral("🚀 dispatch to ServerAgent sid=") +
                      EngineTurnLog::shortId(sessionId) + QStringLiteral(" msgs=") +
                      QString::number(request.messageCount) + QStringLiteral(" memory=") +
                      (memory.isEmpty()
                           ? QStringLiteral("none")
                           : QString::number(memory.size()) + QStringLiteral("chars")));

  SessionStream& record = *rounds_.record(sessionId);  // live, as checked
  record.transfer =
      startChatStream(request.stream, msgId, sessionId, 0, ChatEngineTimings::streamMaxRetries);
  record.lastByteAt = nowMSecs();
  scheduleStreamIdleTick(sessionId, msgId);
}

void WebSocketChatService::endTurnWithoutService(const QString& msgId, const QString& sessionId) {
  EngineTurnLog::info(
      QStringLiteral("⚠️ dispatchToServerAgent: no token or URL，中止本轮流式"));
  if (!rounds_.isLive(sessionId, msgId)) return;
  const QDateTime now = nowDateTime();
  editRoundMessage(msgId, sessionId, [&now](ChatMessage& message) {
    message.finishRunningSteps(StepStatus::failed, now);
    message.text = serverTurnNoService;
    return true;
  });
  rounds_.end(sessionId);
  syncStreamingState();
}

void WebSocketChatService::abortTurn(const QString& text, const QString& msgId,
                                     const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (sessionId) {
    if (const auto it = rounds_.streams().constFind(*sessionId); it != rounds_.streams().cend()) {
      it->cancelTransfer();
      rounds_.end(*sessionId);
    }
  }
  const QDateTime now = nowDateTime();
  editRoundMessage(msgId, sessionId.value_or(QString()), [&](ChatMessage& message) {
    message.text = text;
    message.finishRunningSteps(StepStatus::failed, now);
    return true;
  });
  syncStreamingState();
}
