#include "chat/engine/WebSocketChatService.h"

void WebSocketChatService::saveCache(const QString&) {}

void WebSocketChatService::restoreCache(const QString&) {}

void WebSocketChatService::writeSessionMessagesFile(const Messages&, const QString&) {}

void WebSocketChatService::saveThinkingSteps(const Steps&, const QString&, const QString&) {}

void WebSocketChatService::loadThinkingSteps(const QString&) {}
