#pragma once

#include "chat/sessions/ShownMessages.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

// The history's units against the fake service: the rig's client as the endpoint, an HTTP
// session of the test's own, delayed steps run by moving the manual clock, and a plain shown
// list standing in for the chat engine's.
class HistoryTestBed : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("token-1"));
  }

  ShownMessages shownMessages() {
    return {[this] { return currentSessionId; }, [this] { return shown; },
            [this](const QList<ChatMessage>& messages) {
              shown = messages;
              ++shownWrites;
            }};
  }

  // Lets the main thread run what was queued on it (posted events, zero-delay timers).
  static void drainMainQueue() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  QNetworkAccessManager session;
  DelayedSteps steps{clock};
  std::optional<QString> currentSessionId = QStringLiteral("sess-1234-abcd");
  QList<ChatMessage> shown;
  int shownWrites = 0;
};
