#include "chat/voice/VoiceTranscriptSender.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "core/Guarded.h"
#include "state/AppState.h"

VoiceTranscriptSender::VoiceTranscriptSender(Environment environment, QObject* parent)
    : QObject(parent), env_(environment) {}

void VoiceTranscriptSender::sendTranscript(const QString& text) {
  if (env_.engine.currentSessionId()) {
    sendToCurrentSession(text);
    return;
  }
  // The switch to the new session keeps whatever the user had typed in the composer.
  env_.state.draftSurvivesNextSessionChange = true;
  env_.conversations.createConversation(
      std::nullopt, std::nullopt,
      guarded(this, [this, text](const std::optional<Conversation>& created) {
        if (!created || !env_.engine.currentSessionId()) {
          env_.state.showBubble(QStringLiteral("新建会话失败，这句没发出去"), BubbleColor::error,
                                3);
          return;
        }
        sendToCurrentSession(text);
      }));
}

void VoiceTranscriptSender::sendToCurrentSession(const QString& text) {
  if (env_.engine.isLocalAgentSession(env_.engine.currentSessionId()))
    env_.engine.sendToLocalAgent(text, {}, false);
  else
    env_.engine.sendToServerAgent(text, {}, false);
}
