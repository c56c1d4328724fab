#pragma once

#include "ScriptedMessageIds.h"
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/StreamTransfer.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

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

  // A stream still waiting on a closed gate would hold the fake service as it stops.
  void TearDown() override {
    for (const auto& gate : gates) gate->close();
    engine.reset();
  }

  // An engine whose neighbours are the recording fake; signed in while the client holds a token.
  // The office tool is looked for in `resourceFolder` (default: an empty folder). As at each
  // launch of the app, a new book of card decisions is read from the support folder (the
  // configuration's account's) and shared with the views through `cardOutcomes`.
  std::unique_ptr<WebSocketChatService> makeEngine(const QString& resourceFolder = {}) {
    // The previous launch ended with its book's writes on disk.
    if (cardOutcomes) cardOutcomes->waitForWrites();
    cardOutcomes = std::make_shared<CardOutcomes>(supportFolder(), config.get());
    auto made = std::make_unique<WebSocketChatService>(ChatEngineEnvironment{
        .config = *config,
        .endpoint = *client,
        .settings = *settings,
        .deviceToken = [this] { return client->cachedToken(); },
        .clock = clock,
        .monotonicMSecs =
            [this] { return (monotonicClock ? *monotonicClock : clock).nowMSecsSinceEpoch(); },
        .schedule = steps.scheduler(),
        .supportFolder = supportFolder(),
        .taskFolders = &taskFolders,
        .resourceFolder = resourceFolder.isEmpty() ? folder.filePath(QStringLiteral("resources"))
                                                   : resourceFolder,
        .messageIds = &messageIds,
        .cardOutcomes = cardOutcomes,
    });
    FakeEngineNeighbours::of(*made).isSignedIn = [this] {
      return client->cachedToken().has_value();
    };
    return made;
  }

  // The clock a reply's "用时" is read on; none: the manual clock `clock`, so both move together.
  const Clock* monotonicClock = nullptr;

  std::shared_ptr<StreamGate> newGate() {
    gates.append(std::make_shared<StreamGate>());
    return gates.constLast();
  }

  // The stage a sent turn is held at by the fake service: its stream open with nothing sent
  // yet, its memory fetch unanswered (no request yet), or its attachment's upload unanswered.
  enum class HeldAt { stream, memory, upload };

  // The fake service's answers for turns the test sends to hold: an upload never answered, a
  // stream open with nothing in it. A bed sets them first, so that a test's own answers win;
  // the first held turn sets them where the bed did not.
  void holdTurnsAtTheService() {
    turnsHeld = true;
    fake.on("POST", QStringLiteral("/client/creation/upload_url"),
            FakeReply::stream({"{}"}, "application/json").gatedBy(newGate()));
    fake.on("POST", eventsRoute, FakeReply::stream({": held\n\n"}).gatedBy(newGate()));
  }

  // Sends a turn of `msgId` in the shown session as the user does (signed in as "token-1") and
  // waits until the fake service holds it at `stage`, the turn's reply and messages in place.
  // The memory comes with one fact, so it stays fresh and the engine's next turns go out at
  // once, without a wait in which earlier replies of the test could land (a turn held at its
  // memory fetch needs the memory stale, as it is until a fetch is answered).
  [[nodiscard]] bool sendHeldTurn(const QString& msgId, HeldAt stage = HeldAt::stream,
                                  const QString& text = QStringLiteral("帮我看看")) {
    if (!turnsHeld) holdTurnsAtTheService();
    signIn();
    // The end of a request stopped before lands first: tests give turns the same ids again.
    drainMainQueue();
    fake.on("POST", memoryRoute,
            stage == HeldAt::memory
                ? FakeReply::stream({"{}"}, "application/json").gatedBy(newGate())
                : answeredMemory());
    const auto asked = [this](const QString& path) -> qsizetype {
      const QList<RecordedRequest> seen = fake.requests();
      return std::count_if(seen.cbegin(), seen.cend(), [&path](const RecordedRequest& request) {
        return request.path == path;
      });
    };
    const qsizetype fetched = asked(memoryRoute);
    QList<MessageAttachment> attachments;
    if (stage == HeldAt::upload) {
      MessageAttachment attachment;
      attachment.image.id = QStringLiteral("held-image");
      attachment.image.data = QByteArray("\x89PNG held", 9);
      attachment.image.mimeType = QStringLiteral("image/png");
      attachments.append(attachment);
    }
    messageIds.queue(msgId);
    engine->sendToServerAgent(text, attachments, false);
    const QString sessionId = engine->currentSessionId().value_or(QString());
    const bool held = waitUntil([&] {
      const SessionStream* record = EngineDriver::rounds(*engine).stream(sessionId);
      if (!record || record->msgId != msgId) return false;
      if (stage == HeldAt::stream) return record->transfer != nullptr;
      if (stage == HeldAt::upload) return record->uploadingAttachments;
      return asked(memoryRoute) > fetched;
    });
    if (stage == HeldAt::memory) fake.on("POST", memoryRoute, answeredMemory());
    return held;
  }

  // The user is signed in as "token-1" (unless already signed in).
  void signIn() {
    if (client->cachedToken()) return;
    keychain.save(QStringLiteral("token-1"), KeychainManager::deviceTokenKey);
    client->reloadTokenAndReplay();
  }

  // `sendHeldTurn` in `sessionId`, shown with nothing in it for the send (the bubbles the test
  // put there are its own); then the session, its list and its steps shown before are shown
  // again.
  [[nodiscard]] bool beginHeldTurn(const QString& sessionId, const QString& msgId,
                                   HeldAt stage = HeldAt::stream) {
    const std::optional<QString> shownId = engine->currentSessionId();
    const QList<ChatMessage> shownList = engine->messages();
    const QList<ThinkingStep> shownSteps = engine->currentThinkingSteps();
    EngineDriver::shown(*engine).setCurrentSessionId(sessionId);
    EngineDriver::shown(*engine).setMessages({});
    const bool held = sendHeldTurn(msgId, stage);
    EngineDriver::shown(*engine).setCurrentSessionId(shownId);
    EngineDriver::shown(*engine).setMessages(shownList);
    EngineDriver::shown(*engine).setCurrentThinkingSteps(shownSteps);
    EngineDriver::republishStreamingFlags(*engine);
    return held;
  }

  // `event` of the stream of `msgId` came while the user looked at another session for a
  // moment: `sessionId` was saved as a switch saves it, and the session, list and steps shown
  // before are shown again afterwards.
  void eventWhileAway(const QString& sessionId, const QString& msgId, const QJsonObject& event) {
    const std::optional<QString> shownId = engine->currentSessionId();
    const QList<ChatMessage> shownList = engine->messages();
    const QList<ThinkingStep> shownSteps = engine->currentThinkingSteps();
    if (shownId == sessionId) engine->saveCache(sessionId);
    EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("session-elsewhere"));
    EngineDriver::shown(*engine).setMessages({});
    EngineDriver::streamEvent(*engine, event, msgId, sessionId);
    EngineDriver::shown(*engine).setCurrentSessionId(shownId);
    EngineDriver::shown(*engine).setMessages(shownList);
    EngineDriver::shown(*engine).setCurrentThinkingSteps(shownSteps);
  }

  QString supportFolder() const { return folder.filePath(QStringLiteral("support")); }

  // Lets the main thread run what was queued on it (zero-delay timers, posted events).
  static void drainMainQueue() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  static FakeReply answeredMemory() {
    return FakeReply::envelope(QJsonObject{{"persona", QJsonArray{"测试用户"}}});
  }
  static inline const QString memoryRoute = QStringLiteral("/api/user/memory/get");
  static inline const QString eventsRoute = QStringLiteral("/api/native/chat/events");

  DelayedSteps steps{clock};
  ScriptedMessageIds messageIds;
  QList<std::shared_ptr<StreamGate>> gates;
  bool turnsHeld = false;
  // Declared before the engine, which reads it.
  ScheduledTaskFolders taskFolders;
  // The book of card decisions the last engine made answers by.
  std::shared_ptr<CardOutcomes> cardOutcomes;
  std::unique_ptr<WebSocketChatService> engine;
};
