#pragma once

#include "chat/engine/WebSocketChatService.h"

// The tests' way to the states no short sequence of the engine's public operations reaches: a
// round record of the test's own making (no memory fetch, deadlines, ticks or request of a sent
// turn, for the tests that count those exactly and for the fuzz bed's one engine per input), a
// record settled while its bubble still streams, a leftover of an earlier turn. Each goes
// through the owner's own named operation, as the engine's would; reads go through the engine's
// views (`rounds()`, `caches()`, ...). Tests that can send their turns do (`sendHeldTurn`).
struct EngineTestSeam {
  static void beginRound(WebSocketChatService& engine, const QString& sessionId,
                         SessionStream record) {
    engine.rounds_.begin(sessionId, std::move(record));
  }
  static void restartAssembly(WebSocketChatService& engine, const QString& sessionId,
                              StreamAssembly assembly = {}) {
    engine.rounds_.assembly(sessionId) = std::move(assembly);
  }
  // The session's record is forgotten and its bubble left as it is.
  static void endRound(WebSocketChatService& engine, const QString& sessionId) {
    engine.rounds_.end(sessionId);
  }

  static void keepBackgroundSteps(WebSocketChatService& engine, const QString& sessionId,
                                  const QList<ThinkingStep>& steps) {
    engine.caches_.keepBackgroundSteps(sessionId, steps);
  }
  static void keepOfficeContext(WebSocketChatService& engine, const QString& sessionId,
                                const QString& context) {
    engine.officeGate_.keepContext(sessionId, context);
  }
  static void keepOfficeBindings(WebSocketChatService& engine, const QString& sessionId,
                                 const TurnSendOptions& options) {
    engine.officeGate_.keepBindings(sessionId, options);
  }
};
