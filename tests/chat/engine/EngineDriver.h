#pragma once

#include "chat/engine/ActionCardData.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/ChatTurnInput.h"
#include "chat/engine/ProjectFileChange.h"
#include "chat/engine/ProjectSnapshotHandle.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "chat/engine/ThinkingStep.h"
#include "chat/engine/TurnPipeline.h"
#include "chat/engine/WSConnectionState.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

class RoundRegistry;
class WebSocketChatService;
struct PortState;

// The engine driven from outside, as its own transfers drive it: a frame of the push gateway,
// one event of a chat stream, a tool call of the agent and the backlog of scheduled tasks asked
// for go in; what a tool call's folder is answered with and a turn's request as built come out.
// The engine's parts serve these; tests and fuzz targets of every area reach them here, without
// the engine's inside, which only this file's source includes.
namespace EngineDriver {
// The shown session's fields set as a test bed's set-up; outside a test only the engine writes
// them.
class ShownSetUp {
 public:
  explicit ShownSetUp(WebSocketChatService& engine) : engine_(engine) {}
  void setMessages(const QList<ChatMessage>& value);
  void setIsLoadingMessages(bool value);
  void setIsLoadingMore(bool value);
  void setHasMoreMessages(bool value);
  void setConnectionState(const WSConnectionState& value);
  void setIsPending(bool value);
  void setStreamingSessionIds(const QSet<QString>& value);
  void setCurrentThinkingSteps(const QList<ThinkingStep>& value);
  void setCurrentSessionId(const std::optional<QString>& value);
  void setContextWarning(const std::optional<QString>& value);
  void setSessionInputTokens(int value);
  void setSessionOutputTokens(int value);
  void setPendingActionCards(const QMap<QString, ActionCardData>& value);

 private:
  WebSocketChatService& engine_;
};
ShownSetUp shown(WebSocketChatService& engine);

void pushFrame(WebSocketChatService& engine, const QString& text);
void streamEvent(WebSocketChatService& engine, const QJsonObject& event, const QString& msgId,
                 const QString& sessionId);
void toolCall(WebSocketChatService& engine, const QJsonObject& frame);
void fetchPendingTasks(WebSocketChatService& engine);
SessionFolderAnswer sessionFolder(WebSocketChatService& engine, const QString& sessionId);
TurnPipeline::ChatTurnRequest turnRequest(WebSocketChatService& engine, ChatTurnInput input,
                                          const QUrl& url);

// For test beds of other areas that set up what the engine would have made itself: the file
// changes of a round's snapshot listed (their card on the reply), a session's message file
// written as the engine writes it, the streaming flags republished after the test set the
// shown session's fields, and where the message files are.
void fileChangesListed(WebSocketChatService& engine, const QString& msgId,
                       const ProjectSnapshotHandle& handle, const QList<ProjectFileChange>& changes,
                       bool fallback);
void storeSessionMessages(WebSocketChatService& engine, const QList<ChatMessage>& messages,
                          const QString& sessionId);
void republishStreamingFlags(WebSocketChatService& engine);
QString messagesFolder(WebSocketChatService& engine);
// The engine's own steps that test beds of other areas take: the reset of a sign-out, the live
// rounds and the engine's ports.
void reset(WebSocketChatService& engine);
const RoundRegistry& rounds(const WebSocketChatService& engine);
QList<PortState> ports(WebSocketChatService& engine);

}  // namespace EngineDriver
