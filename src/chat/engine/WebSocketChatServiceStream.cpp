#include "chat/engine/WebSocketChatService.h"

void WebSocketChatService::handleSSEEvent(const QJsonObject&, const QString&, const QString&) {}
