#pragma once

// The engine's own tests' one way into its inside: what it keeps, the parts it owns and the
// steps they drive one at a time. Tests of other areas drive it through EngineDriver.h.
#include "chat/engine/WebSocketChatService.h"

// The engine's steps no other area calls, as its tests call them.
inline void resetEngine(WebSocketChatService& engine) {
  engineSteps(engine).reset();
}
inline const RoundRegistry& liveRounds(const WebSocketChatService& engine) {
  return engineRecords(engine).rounds;
}
