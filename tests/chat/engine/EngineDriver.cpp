#include "chat/engine/EngineDriver.h"

#include "chat/engine/EngineInside.h"

namespace EngineDriver {

void pushFrame(WebSocketChatService& engine, const QString& text) {
  engineInside(engine).push.handleMessage(text);
}

void streamEvent(WebSocketChatService& engine, const QJsonObject& event, const QString& msgId,
                 const QString& sessionId) {
  engineInside(engine).stream.handleSSEEvent(event, msgId, sessionId);
}

void toolCall(WebSocketChatService& engine, const QJsonObject& frame) {
  engineInside(engine).push.handleToolInvoke(frame);
}

void fetchPendingTasks(WebSocketChatService& engine) {
  engineInside(engine).push.fetchPendingTasks();
}

SessionFolderAnswer sessionFolder(WebSocketChatService& engine, const QString& sessionId) {
  return engineInside(engine).push.resolveSessionFolder(sessionId);
}

TurnPipeline::ChatTurnRequest turnRequest(WebSocketChatService& engine, ChatTurnInput input,
                                          const QUrl& url) {
  return engineInside(engine).turns.chatTurnRequest(std::move(input), url);
}

void fileChangesListed(WebSocketChatService& engine, const QString& msgId,
                       const ProjectSnapshotHandle& handle, const QList<ProjectFileChange>& changes,
                       bool fallback) {
  roundKeeperOf(engine).appendFileChangeCard(msgId, handle, changes, fallback);
}

void storeSessionMessages(WebSocketChatService& engine, const QList<ChatMessage>& messages,
                          const QString& sessionId) {
  engineSteps(engine).writeSessionMessagesFile(messages, sessionId);
}

void republishStreamingFlags(WebSocketChatService& engine) {
  engineSteps(engine).syncStreamingState();
}

QString messagesFolder(WebSocketChatService& engine) {
  return engineSteps(engine).sessionMessagesDirectory();
}

ShownSetUp shown(WebSocketChatService& engine) {
  return ShownSetUp(engine);
}

void ShownSetUp::setMessages(const QList<ChatMessage>& value) {
  engineSteps(engine_).setMessages(value);
}

void ShownSetUp::setIsLoadingMessages(bool value) {
  engineSteps(engine_).setIsLoadingMessages(value);
}

void ShownSetUp::setIsLoadingMore(bool value) {
  engineSteps(engine_).setIsLoadingMore(value);
}

void ShownSetUp::setHasMoreMessages(bool value) {
  engineSteps(engine_).setHasMoreMessages(value);
}

void ShownSetUp::setConnectionState(const WSConnectionState& value) {
  engineSteps(engine_).setConnectionState(value);
}

void ShownSetUp::setIsPending(bool value) {
  engineSteps(engine_).setIsPending(value);
}

void ShownSetUp::setStreamingSessionIds(const QSet<QString>& value) {
  engineSteps(engine_).setStreamingSessionIds(value);
}

void ShownSetUp::setCurrentThinkingSteps(const QList<ThinkingStep>& value) {
  engineSteps(engine_).setCurrentThinkingSteps(value);
}

void ShownSetUp::setCurrentSessionId(const std::optional<QString>& value) {
  engineSteps(engine_).setCurrentSessionId(value);
}

void ShownSetUp::setContextWarning(const std::optional<QString>& value) {
  engineSteps(engine_).setContextWarning(value);
}

void ShownSetUp::setSessionInputTokens(int value) {
  engineSteps(engine_).setSessionInputTokens(value);
}

void ShownSetUp::setSessionOutputTokens(int value) {
  engineSteps(engine_).setSessionOutputTokens(value);
}

void ShownSetUp::setPendingActionCards(const QMap<QString, ActionCardData>& value) {
  engineSteps(engine_).setPendingActionCards(value);
}

void reset(WebSocketChatService& engine) {
  resetEngine(engine);
}

const RoundRegistry& rounds(const WebSocketChatService& engine) {
  return liveRounds(engine);
}

QList<PortState> ports(WebSocketChatService& engine) {
  return engineSteps(engine).ports();
}

}  // namespace EngineDriver
