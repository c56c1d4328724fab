#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTurnLog.h"
#include "core/MainThreadCheck.h"

// The engine's entry points into a turn's send; the steps themselves, in their order, and
// their named entry points are TurnPipeline's. Here also the ends of a turn that never got an
// answer.

namespace {

const QString serverTurnNoService = QStringLiteral("未登录或服务地址未配置，无法发送消息");

}  // namespace

bool WebSocketChatService::isLocalAgentSession(const std::optional<QString>& sessionId) const {
  if (!sessionId) return false;
  const std::optional<LocalSessionBinding> binding = sessions_->localBinding(*sessionId);
  return binding && (binding->folderPath || !binding->excelFilePath.isEmpty());
}

void WebSocketChatService::sendToSessionAgent(const QString& text,
                                              const QList<MessageAttachment>& attachments,
                                              TurnSendOptions options) {
  TurnPipeline::WaitingTurn waiting{
      .agent = std::nullopt, .text = text, .attachments = attachments, .options = options};
  if (state_->turns.waitForNewSession(waiting)) return;
  if (isLocalAgentSession(currentSessionId())) {
    sendToLocalAgent(text, attachments, false, std::move(options));
  } else {
    sendToServerAgent(text, attachments, false, std::move(options));
  }
}

void WebSocketChatService::sendToLocalAgent(const QString& text,
                                            const QList<MessageAttachment>& attachments,
                                            bool skipOfficeGate, TurnSendOptions options) {
  TurnPipeline::WaitingTurn waiting{.agent = TurnPipeline::Agent::local,
                                    .text = text,
                                    .attachments = attachments,
                                    .skipOfficeGate = skipOfficeGate,
                                    .options = options};
  if (state_->turns.waitForNewSession(waiting)) return;
  state_->turns.send(TurnPipeline::Agent::local, text, attachments, skipOfficeGate,
                     std::move(options));
}

void WebSocketChatService::sendToServerAgent(const QString& text,
                                             const QList<MessageAttachment>& attachments,
                                             bool skipOfficeGate, TurnSendOptions options) {
  TurnPipeline::WaitingTurn waiting{.agent = TurnPipeline::Agent::server,
                                    .text = text,
                                    .attachments = attachments,
                                    .skipOfficeGate = skipOfficeGate,
                                    .options = options};
  if (state_->turns.waitForNewSession(waiting)) return;
  state_->turns.send(TurnPipeline::Agent::server, text, attachments, skipOfficeGate,
                     std::move(options));
}

quint64 WebSocketChatService::beginSessionCreation() {
  return state_->turns.beginSessionCreation();
}

bool WebSocketChatService::isMakingSession() const {
  return state_->turns.isMakingSession();
}

void WebSocketChatService::endSessionCreation(quint64 ticket, bool made) {
  VELTO_EXPECT_MAIN_THREAD();
  TurnPipeline::WaitedTurns waited = state_->turns.endSessionCreation(ticket, made);
  if (waited.turns.isEmpty()) return;
  if (!waited.sessionMade) {
    // No session came of it: the words go back into the composer rather than into the session
    // the user left.
    QStringList texts;
    for (const TurnPipeline::WaitingTurn& turn : std::as_const(waited.turns))
      if (!turn.text.trimmed().isEmpty()) texts.append(turn.text);
    if (!texts.isEmpty()) Q_EMIT chatEditUserMessage(texts.join(QStringLiteral("\n\n")));
    appState()->warn(QStringLiteral("新建会话失败，这条没发出去"),
                     ChatEngineTimings::newSessionFailedToastDuration);
    return;
  }
  for (TurnPipeline::WaitingTurn& turn : waited.turns) {
    if (!turn.agent) {
      sendToSessionAgent(turn.text, turn.attachments, std::move(turn.options));
    } else if (*turn.agent == TurnPipeline::Agent::local) {
      sendToLocalAgent(turn.text, turn.attachments, turn.skipOfficeGate, std::move(turn.options));
    } else {
      sendToServerAgent(turn.text, turn.attachments, turn.skipOfficeGate, std::move(turn.options));
    }
  }
}

void WebSocketChatService::State::endTurnWithoutService(const QString& msgId,
                                                        const QString& sessionId) {
  EngineTurnLog::info(
      QStringLiteral("⚠️ dispatchToServerAgent: no token or URL，中止本轮流式"));
  if (!rounds.isLive(sessionId, msgId)) return;
  const QDateTime now = nowDateTime();
  keeper.editRoundMessage(msgId, sessionId, [&now](ChatMessage& message) {
    message.finishRunningSteps(StepStatus::failed, now);
    message.text = serverTurnNoService;
    return true;
  });
  rounds.end(sessionId);
  syncStreamingState();
}

void WebSocketChatService::State::abortTurn(const QString& text, const QString& msgId,
                                            const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (sessionId) {
    if (const auto it = rounds.streams().constFind(*sessionId); it != rounds.streams().cend()) {
      it->cancelTransfer();
      rounds.end(*sessionId);
    }
  }
  const QDateTime now = nowDateTime();
  keeper.editRoundMessage(msgId, sessionId.value_or(QString()), [&](ChatMessage& message) {
    message.text = text;
    message.finishRunningSteps(StepStatus::failed, now);
    return true;
  });
  syncStreamingState();
}
