#include "chat/engine/WebSocketChatService.h"

void WebSocketChatService::connect() {}

void WebSocketChatService::disconnectPush() {}

void WebSocketChatService::handlePushMessage(const QString&) {}
