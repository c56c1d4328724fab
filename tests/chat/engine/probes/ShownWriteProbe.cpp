// Writes of the shown session from outside the engine, one per VELTO_PROBE: each must fail to
// compile, as code of another area would (probe 0, the named operation, must compile).
#include "chat/engine/ChatEngine.h"

#if VELTO_PROBE == 0
void probe(WebSocketChatService& chat) {
  chat.showSession(std::nullopt);
}
#elif VELTO_PROBE == 1
void probe(WebSocketChatService& chat) {
  chat.setMessages({});
}
#elif VELTO_PROBE == 2
void probe(WebSocketChatService* svc) {
  svc->setCurrentSessionId(std::nullopt);
}
#elif VELTO_PROBE == 3
auto probe = &WebSocketChatService::setMessages;
#elif VELTO_PROBE == 4
void probe(WebSocketChatService& engine) {
  engine.setPendingActionCards({});
}
#endif
