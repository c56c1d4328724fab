#include "EngineTestBed.h"
#include "chat/engine/ConfirmOutcome.h"

#include "chat/engine/EngineInside.h"
#include "chat/engine/SessionCacheStore.h"
#include "chat/engine/SessionMessageCache.h"
#include "support/AwaitCompletion.h"
#include "support/LogCapture.h"

namespace {

class LocalBubbleTest : public EngineTestBed {
 protected:
  QDateTime now() const {
    return QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch(), Qt::UTC);
  }

  static QStringList texts(const QList<ChatMessage>& list) {
    QStringList found;
    for (const ChatMessage& message : list) found.append(message.text);
    return found;
  }
};

TEST_F(LocalBubbleTest, BubblesAreLocalMessagesOfTheShownList) {
  engine->appendLocalUserMessage(QStringLiteral(" \n\t"));
  engineSteps(*engine).appendLocalAssistantText(QStringLiteral("\n"));
  EXPECT_TRUE(engine->messages().isEmpty());

  engine->appendLocalUserMessage(QStringLiteral(" 确认执行\n"));
  engineSteps(*engine).appendLocalAssistantText(QStringLiteral(" 已记下 "));
  const QString placeholder =
      engine->appendLocalAssistantMessage(QStringLiteral("⏳ 正在提交，请稍候…"));
  const QString blank = engine->appendLocalAssistantMessage(QStringLiteral("  "));

  const QList<ChatMessage> list = engine->messages();
  ASSERT_EQ(list.size(), 4);
  EXPECT_EQ(texts(list), (QStringList{"确认执行", "已记下", "⏳ 正在提交，请稍候…", "  "}));
  EXPECT_TRUE(list[0].id.startsWith("local-user-"));
  EXPECT_EQ(list[0].role, ChatMessage::Role::user);
  for (const ChatMessage& message : list.mid(1)) {
    EXPECT_TRUE(message.id.startsWith("local-") && !message.id.startsWith("local-user-"));
    EXPECT_EQ(message.role, ChatMessage::Role::assistant);
  }
  for (const ChatMessage& message : list) {
    EXPECT_FALSE(message.isStreaming);
    EXPECT_EQ(message.timestamp, now());
    EXPECT_TRUE(message.contentBlocks.isEmpty() && !message.serverMsgId && message.rating == 0);
  }
  EXPECT_EQ(list[2].id, placeholder);
  EXPECT_EQ(list[3].id, blank);
  EXPECT_NE(placeholder, blank);
}

TEST_F(LocalBubbleTest, ThePlaceholderReadsTheOutcomeWhereverItIs) {
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
  const QString shownOnly = engine->appendLocalAssistantMessage(QStringLiteral("⏳"));
  engine->resolveLocalAssistant(shownOnly, QStringLiteral("s1"), QStringLiteral(" \n"));
  EXPECT_EQ(engine->messages().constLast().text, "操作已完成。");

  // The user left the session meanwhile: its kept copy and message file read the outcome.
  const QString both = engine->appendLocalAssistantMessage(QStringLiteral("⏳"));
  engine->saveCache(QStringLiteral("s1"));
  engine->resolveLocalAssistant(both, QStringLiteral("s1"), QStringLiteral(" 已发送 3 封邮件\n"));
  EXPECT_EQ(engine->messages().constLast().text, "已发送 3 封邮件");
  EXPECT_EQ(engineRecords(*engine).caches.messages().value("s1").constLast().text,
            "已发送 3 封邮件");
  ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
  const auto stored =
      SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(QStringLiteral("s1")),
                                          engine->sessionAttachmentsDirectory());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(texts(*stored), (QStringList{"操作已完成。", "已发送 3 封邮件"}));
}

TEST_F(LocalBubbleTest, APlaceholderGoneEverywhereLosesItsOutcome) {
  engine->resolveLocalAssistant(QStringLiteral("local-gone"), std::nullopt, QStringLiteral("结果"));
  ASSERT_EQ(engine->messages().size(), 1);
  EXPECT_EQ(engine->messages().constLast().text, "结果");
  EXPECT_TRUE(engine->messages().constLast().id.startsWith("local-"));

  LogCapture log(QStringLiteral("WebSocketChat"));
  engine->resolveLocalAssistant(QStringLiteral("local-0123456789abcdef"),
                                QStringLiteral("session-9"), QStringLiteral("结果"));
  EXPECT_EQ(engine->messages().size(), 1);
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_EQ(log.lines()[0].level, "warn");
  EXPECT_EQ(log.messages(),
            QStringList{"⚠️ resolveLocalAssistant 落空 sid=session- id=local-012345："
                        "占位气泡已不在任何一份里，结果丢弃（不贴到当前会话）"});
}

// The card bar's confirm: the user's choice, a placeholder, the confirmation, its outcome.
TEST_F(LocalBubbleTest, AConfirmedCardShowsItsOutcomeInThePlaceholder) {
  client->setCachedToken(QStringLiteral("tok-1"));
  fake.on("POST", QStringLiteral("/api/native/confirm_action"),
          FakeReply::json(QJsonObject{{"ok", true}, {"data", QJsonArray{1, 2}}}));
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
  engine->appendLocalUserMessage(QStringLiteral("确认执行"));
  const QString placeholder =
      engine->appendLocalAssistantMessage(QStringLiteral("⏳ 正在提交，请稍候…"));
  Completion<ConfirmOutcome> outcome;
  engine->confirmAction(QStringLiteral("h-1"), QStringLiteral("s1"), false, outcome.receiver());
  ASSERT_TRUE(outcome.wait());
  engine->resolveLocalAssistant(placeholder, QStringLiteral("s1"), outcome.value()->message);
  EXPECT_EQ(texts(engine->messages()), (QStringList{"确认执行", "操作已执行成功，返回 2 条数据"}));
}

}  // namespace
