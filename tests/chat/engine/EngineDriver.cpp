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
