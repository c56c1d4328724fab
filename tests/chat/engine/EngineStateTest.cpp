#include "EngineTestBed.h"
#include "chat/engine/ConfirmCardDesk.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionMessageCache.h"
#include "chat/engine/StreamTransfer.h"
#include "chat/engine/UserMemory.h"
#include "core/KeychainManager.h"
#include "support/AwaitCompletion.h"

#include <QFile>
#include <QMetaProperty>

namespace {

class EngineStateTest : public EngineTestBed {};

bool writeEngineFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write("{}") == 2;
}

TEST_F(EngineStateTest, FreshEngineStartsEmptyAndDisconnected) {
  EXPECT_TRUE(engine->hasMoreMessages());
  EXPECT_EQ(engine->connectionState(), WSConnectionState::disconnected());
  EXPECT_TRUE(engine->messages().isEmpty());
  EXPECT_TRUE(engine->pendingActionCards().isEmpty());
  EXPECT_TRUE(engine->streamingSessionIds().isEmpty());
  EXPECT_FALSE(engine->currentSessionId());
  EXPECT_FALSE(engine->isPending());
  EXPECT_TRUE(liveRounds(*engine).streams().isEmpty());
  EXPECT_EQ(engineRecords(*engine).userMemory.fetchedAt(), 0);
}

// The published fields are read by name (views bind to them) but never written by name: a
// setProperty from anywhere is refused and leaves the field as it was.
TEST_F(EngineStateTest, NoPublishedFieldIsWritableByName) {
  const QMetaObject* meta = engine->metaObject();
  ASSERT_LT(meta->propertyOffset(), meta->propertyCount());
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    EXPECT_FALSE(property.isWritable()) << property.name();
    EXPECT_FALSE(engine->setProperty(property.name(), property.read(engine.get())))
        << property.name();
  }
  EXPECT_FALSE(engine->setProperty(
      "currentSessionId", QVariant::fromValue(std::optional<QString>(QStringLiteral("s1")))));
  EXPECT_FALSE(engine->currentSessionId());
  EXPECT_FALSE(engine->setProperty("isPending", true));
  EXPECT_FALSE(engine->isPending());
  EXPECT_TRUE(engine->dynamicPropertyNames().isEmpty());
}

TEST_F(EngineStateTest, SessionSwitchClearsTheContextNoticeOnlyForAnotherSession) {
  struct Case {
    const char* name;
    std::optional<QString> shown;
    std::optional<QString> next;
    bool keeps;
  };
  const Case cases[] = {
      {"same session", QStringLiteral("s1"), QStringLiteral("s1"), true},
      {"other session", QStringLiteral("s1"), QStringLiteral("s2"), false},
      {"none while shown", QStringLiteral("s1"), std::nullopt, false},
      {"none and none", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    EngineDriver::shown(*engine).setCurrentSessionId(c.shown);
    EngineDriver::shown(*engine).setContextWarning(QStringLiteral("long"));
    engineSteps(*engine).noteSessionSwitch(c.next);
    EXPECT_EQ(engine->contextWarning().has_value(), c.keeps) << c.name;
  }
}

TEST_F(EngineStateTest, ResetCancelsStreamsEmptiesCachesAndClearsTheShownStateAfterwards) {
  const QString messagesFile =
      engineSteps(*engine).sessionMessagesDirectory() + QStringLiteral("/s1.json");
  const QString stepsFile =
      engineSteps(*engine).thinkingStepsDirectory() + QStringLiteral("/s1.json");
  const QString attachment = engine->sessionAttachmentsDirectory() + QStringLiteral("/m_0_img");
  for (const QString& path : {messagesFile, stepsFile, attachment})
    ASSERT_TRUE(writeEngineFile(path));

  // A card's continuation redeemed while signed out: its turn ended at once and took nothing.
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s3"));
  engine->redeemConfirmCard(QStringLiteral("接着做"), QStringLiteral("c-1"), QStringLiteral("s3"));
  ASSERT_EQ(engineRecords(*engine).confirmCards.continuations().value(QStringLiteral("s3")), "c-1");
  ASSERT_TRUE(beginHeldTurn(QStringLiteral("s1"), QStringLiteral("m")));
  const std::shared_ptr<StreamTransfer> transfer = liveRounds(*engine).stream("s1")->transfer;
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s2"));
  engine->saveCache(QStringLiteral("s2"));
  keychain.save(QStringLiteral("token-1"), KeychainManager::deviceTokenKey);
  client->reloadTokenAndReplay();
  fake.on("POST", QStringLiteral("/api/user/memory/get"),
          FakeReply::envelope(QJsonObject{{"preferences", QJsonArray{"简洁回答"}}}));
  ASSERT_TRUE(awaitCompletion<QString>([this](std::function<void(const QString&)> done) {
    engineSteps(*engine).fetchMemoryContext(std::move(done));
  }));
  ASSERT_FALSE(engineRecords(*engine).userMemory.block().isEmpty());
  ASSERT_GT(engineRecords(*engine).userMemory.fetchedAt(), 0);
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
  EngineDriver::shown(*engine).setMessages(
      {ChatMessage::make("m", ChatMessage::Role::assistant, "hi", true)});
  engineSteps(*engine).syncStreamingState();
  EngineDriver::shown(*engine).setSessionInputTokens(12);
  EngineDriver::streamEvent(*engine, QJsonObject{{"type", "confirm_action"}, {"handle_id", "h-1"}},
                            "m", "s1");
  ASSERT_TRUE(engineRecords(*engine).confirmCards.cardMessages().contains(QStringLiteral("m")));
  ASSERT_TRUE(engineRecords(*engine).caches.messages().contains(QStringLiteral("s2")));

  resetEngine(*engine);

  EXPECT_TRUE(waitUntil([&] { return transfer->hasEnded(); }));
  EXPECT_TRUE(liveRounds(*engine).streams().isEmpty());
  EXPECT_TRUE(engineRecords(*engine).caches.messages().isEmpty());
  EXPECT_TRUE(engineRecords(*engine).userMemory.block().isEmpty());
  EXPECT_EQ(engineRecords(*engine).userMemory.fetchedAt(), 0);
  EXPECT_TRUE(engineRecords(*engine).confirmCards.continuations().isEmpty());
  for (const QString& path : {messagesFile, stepsFile, attachment})
    EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
  EXPECT_TRUE(QDir(engineSteps(*engine).sessionMessagesDirectory()).exists());
  EXPECT_TRUE(QDir(engineSteps(*engine).thinkingStepsDirectory()).exists());
  // The shown state clears only once the main thread's current work is done.
  EXPECT_EQ(engine->messages().size(), 1);
  EXPECT_TRUE(engine->streamingSessionIds().contains(QStringLiteral("s1")));

  drainMainQueue();
  EXPECT_TRUE(engine->messages().isEmpty());
  EXPECT_FALSE(engine->currentSessionId());
  EXPECT_TRUE(engine->streamingSessionIds().isEmpty());
  EXPECT_FALSE(engine->isPending());
  EXPECT_EQ(engine->sessionInputTokens(), 0);
  EXPECT_TRUE(engineRecords(*engine).confirmCards.cardMessages().isEmpty());
}

}  // namespace
