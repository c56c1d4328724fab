#pragma once

#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/WebSocketChatService.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "chat/engine/FakeEngineNeighbours.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

// A chat engine against the fake service: the rig's configuration and client, the manual
// clock, delayed steps the test runs by advancing that clock, and the caches in the rig's
// temporary folder.
class EngineTestBed : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    engine = makeEngine();
  }

  // An engine whose neighbours are the recording fake; signed in while the client holds a token.
  // The office tool is looked for in `resourceFolder` (default: an empty folder).
  std::unique_ptr<WebSocketChatService> makeEngine(const QString& resourceFolder = {}) {
    auto made = std::make_unique<WebSocketChatService>(ChatEngineEnvironment{
        .config = *config,
        .endpoint = *client,
        .settings = *settings,
        .deviceToken = [this] { return client->cachedToken(); },
        .clock = clock,
        .schedule = steps.scheduler(),
        .supportFolder = supportFolder(),
        .taskFolders = &taskFolders,
        .resourceFolder = resourceFolder.isEmpty() ? folder.filePath(QStringLiteral("resources"))
                                                   : resourceFolder,
    });
    FakeEngineNeighbours::of(*made).isSignedIn = [this] {
      return client->cachedToken().has_value();
    };
    return made;
  }

  QString supportFolder() const { return folder.filePath(QStringLiteral("support")); }

  // Lets the main thread run what was queued on it (zero-delay timers, posted events).
  static void drainMainQueue() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  DelayedSteps steps{clock};
  // Declared before the engine, which reads it.
  ScheduledTaskFolders taskFolders;
  std::unique_ptr<WebSocketChatService> engine;
};
