#pragma once

#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/ToolDisplay.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/StreamFrameClock.h"
#include "platform/SettingsStore.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/FrameClock.h"
#include "ui/ThemeManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

// The message list over a real chat engine whose shown session the test writes, with the
// rows' context on a theme of its own; the list is shown offscreen at 800 × 600.
class ChatListTestBed : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    engine = std::make_unique<WebSocketChatService>(ChatEngineEnvironment{
        .config = *config,
        .endpoint = *client,
        .settings = *settings,
        .deviceToken = [] { return std::optional<QString>(); },
        .clock = clock,
        .schedule = steps.scheduler(),
        .supportFolder = folder.filePath(QStringLiteral("support")),
    });
    themeSettings = std::make_unique<SettingsStore>(
        QDir(temporaryHome()).filePath(QStringLiteral("chat-list.ini")));
    theme = std::make_unique<ThemeManager>(*themeSettings, appearance, [](const QString&) {});
    context = std::make_unique<ChatRowContext>(ChatRowContext{
        .theme = *theme,
        .appearance = appearance,
        .renderCache = renderCache,
        .toolDisplay = [](const QString&) { return ToolDisplay::fallback(); },
        .engine = engine.get(),
    });
  }

  void TearDown() override {
    view.reset();
    drain();
  }

  // A session of `count` messages, user and assistant taking turns, ids "m0", "m1", ...
  static QList<ChatMessage> conversation(int count, int from = 0) {
    QList<ChatMessage> messages;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = from; i < from + count; ++i) {
      const bool user = i % 2 == 0;
      ChatMessage m = ChatMessage::make(
          QStringLiteral("m%1").arg(i),
          user ? ChatMessage::Role::user : ChatMessage::Role::assistant,
          user ? QStringLiteral("第 %1 个问题：这份报表怎么看？").arg(i)
               : QStringLiteral("第 %1 个回答。**要点**如下：\n\n- 先看汇总\n- 再看明细\n\n"
                                "最后核对数字是否一致。")
                     .arg(i),
          false);
      m.timestamp = start.addSecs(i);
      messages.append(m);
    }
    return messages;
  }

  void openSession(const QList<ChatMessage>& messages, bool hasMore = false) {
    EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
    EngineDriver::shown(*engine).setHasMoreMessages(hasMore);
    EngineDriver::shown(*engine).setMessages(messages);
    if (!view) {
      view = std::make_unique<ChatMessagesScrollView>(*engine, *context, ChatRowParts{},
                                                      [this] { return handNow; });
      view->setLoadOlder([this] { ++olderRequests; });
      view->resize(800, 600);
      view->show();
    }
    drain();
  }

  // Lets queued work run, then lays out what the rows asked for. While a reply animates, the
  // list takes changes at the next frame.
  void drain() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    StreamFrameClock& frames = StreamFrameClock::common();
    if (frames.isRunning())
      QSignalSpy(&frames, &StreamFrameClock::settling).wait(4 * FrameClock::intervalMSecs);
    if (view) view->list()->settle();
  }

  ChatMessageListView& list() const { return *view->list(); }

  DelayedSteps steps{clock};
  std::unique_ptr<WebSocketChatService> engine;
  FakeSystemAppearance appearance;
  std::unique_ptr<SettingsStore> themeSettings;
  std::unique_ptr<ThemeManager> theme;
  MarkdownRenderCache renderCache;
  std::unique_ptr<ChatRowContext> context;
  std::unique_ptr<ChatMessagesScrollView> view;
  int olderRequests = 0;
  // The clock of the user's hand on the list; the test moves it.
  qint64 handNow = 0;
};
