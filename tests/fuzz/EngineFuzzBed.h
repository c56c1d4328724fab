#pragma once

// The chat engine as the app makes it, on the test rig's configuration and client (its requests
// reach only the rig's fake service on loopback), with no neighbours bound and a device token
// held, so that frames of a signed-in user are taken. One engine per input: what one input
// leaves behind must not steer the next.
#include "FuzzSupport.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/ScriptedMessageIds.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"

#include <memory>

class EngineFuzzBed : public ClientRig {
 public:
  static EngineFuzzBed& shared() {
    static EngineFuzzBed* bed = [] {
      auto* made = new EngineFuzzBed;
      if (!made->startRig()) abort();
      made->makeClient();
      made->endpoint = std::make_unique<MovableEndpoint>(*made->client);
      return made;
    }();
    return *bed;
  }

  // An engine showing session "s1" with the user's message and a streaming reply "m1": a turn
  // sent while the service address was unusable, so it is still being prepared (its memory
  // fetch skipped, no request made) and nothing of it waits on the network; then the address
  // is back.
  std::unique_ptr<WebSocketChatService> engineWithTurn() {
    auto engine = std::make_unique<WebSocketChatService>(ChatEngineEnvironment{
        .config = *config,
        .endpoint = *endpoint,
        .settings = *settings,
        .deviceToken = [] { return std::optional<QString>(QStringLiteral("fuzz-device-token")); },
        .clock = clock,
        .schedule = steps.scheduler(),
        .supportFolder = folder.filePath(QStringLiteral("support")),
        .taskFolders = &taskFolders,
        .resourceFolder = folder.filePath(QStringLiteral("resources")),
        .messageIds = &messageIds,
    });
    const QString session = QStringLiteral("s1");
    const QString reply = QStringLiteral("m1");
    EngineDriver::shown(*engine).setCurrentSessionId(session);
    endpoint->base = QStringLiteral("not a base url");
    messageIds.queue(reply);
    engine->sendToLocalAgent(QStringLiteral("帮我看看"), {}, false);
    endpoint->base = QString();
    if (!EngineDriver::rounds(*engine).isLive(session, reply)) abort();
    return engine;
  }

  // Runs what the input scheduled (publishing, settling) and what it queued on the main thread;
  // then the engine goes, and with it the steps it left for later (its turn's watchdog), which
  // would do nothing without it: nothing of one input outlives it.
  void finish(std::unique_ptr<WebSocketChatService> engine) {
    steps.advance(ChatEngineTimings::publishDelay * 4);
    QCoreApplication::processEvents();
    engine.reset();
    steps.clear();
  }

  DelayedSteps steps{clock};
  ScheduledTaskFolders taskFolders;
  ScriptedMessageIds messageIds;
  std::unique_ptr<MovableEndpoint> endpoint;  // the client's, on a base the bed may move
};
