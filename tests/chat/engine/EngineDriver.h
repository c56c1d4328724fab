#pragma once

#include "chat/engine/ChatTurnInput.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "chat/engine/TurnPipeline.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

class WebSocketChatService;

// The engine driven from outside, as its own transfers drive it: a frame of the push gateway,
// one event of a chat stream, a tool call of the agent and the backlog of scheduled tasks asked
// for go in; what a tool call's folder is answered with and a turn's request as built come out.
// The engine's parts serve these; tests and fuzz targets of every area reach them here, without
// the engine's inside, which only this file's source includes.
namespace EngineDriver {

void pushFrame(WebSocketChatService& engine, const QString& text);
void streamEvent(WebSocketChatService& engine, const QJsonObject& event, const QString& msgId,
                 const QString& sessionId);
void toolCall(WebSocketChatService& engine, const QJsonObject& frame);
void fetchPendingTasks(WebSocketChatService& engine);
SessionFolderAnswer sessionFolder(WebSocketChatService& engine, const QString& sessionId);
TurnPipeline::ChatTurnRequest turnRequest(WebSocketChatService& engine, ChatTurnInput input,
                                          const QUrl& url);

}  // namespace EngineDriver
