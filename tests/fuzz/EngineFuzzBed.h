#pragma once

// The chat engine as the app makes it, on the test rig's configuration and client (its requests
// reach only the rig's fake service on loopback), with no neighbours bound and a device token
// held, so that frames of a signed-in user are taken. One engine per input: what one input
// leaves behind must not steer the next.
#include "FuzzSupport.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTestSeam.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/WebSocketChatService.h"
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
      return made;
    }();
    return *bed;
  }

  // An engine showing session "s1" with the user's message and a streaming reply "m1".
  std::unique_ptr<WebSocketChatService> engineWithTurn() {
    auto engine = std::make_unique<WebSocketChatService>(ChatEngineEnvironment{
        .config = *config,
        .endpoint = *client,
        .settings = *settings,
        .deviceToken = [] { return std::optional<QString>(QStringLiteral("fuzz-device-token")); },
        .clock = clock,
        .schedule = steps.scheduler(),
        .supportFolder = folder.filePath(QStringLiteral("support")),
        .taskFolders = &taskFolders,
        .resourceFolder = folder.filePath(QStringLiteral("resources")),
    });
    const QString session = QStringLiteral("s1");
    const QString reply = QStringLiteral("m1");
    engine->setCurrentSessionId(session);
    engine->setMessages({ChatMessage::make(QStringLiteral("m0"), ChatMessage::Role::user,
                                           QStringLiteral("帮我看看"), false),
                         ChatMessage::make(reply, ChatMessage::Role::assistant, {}, true)});
    EngineTestSeam::beginRound(*engine, session, SessionStream{.msgId = reply, .transfer = {}});
    EngineTestSeam::restartAssembly(*engine, session);
    engine->syncStreamingState();
    return engine;
  }

  // Runs what the input scheduled (publishing, settling) and what it queued on the main thread.
  void settle() {
    steps.advance(ChatEngineTimings::publishDelay * 4);
    QCoreApplication::processEvents();
  }

  DelayedSteps steps{clock};
  ScheduledTaskFolders taskFolders;
};
