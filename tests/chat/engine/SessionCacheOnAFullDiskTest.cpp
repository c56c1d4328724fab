#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/SessionCacheStore.h"
#include "platform/WriteFailure.h"
#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

#include <gtest/gtest.h>

namespace {

class SessionCacheOnAFullDisk : public FullDiskTest {
 protected:
  SessionCacheStore::Folders folders() const {
    const QString root = disk().folder();
    return {root + "/sessionMessages", root + "/thinkingSteps", root + "/attachments"};
  }
};

QList<ChatMessage> reply(const QString& text) {
  return {
      ChatMessage::make(QStringLiteral("u1"), ChatMessage::Role::user, QStringLiteral("问"), false),
      ChatMessage::make(QStringLiteral("a1"), ChatMessage::Role::assistant, text, false)};
}

QString storedReply(const SessionCacheStore& store, const QString& session) {
  const std::optional<QList<ChatMessage>> messages =
      SessionCacheStore::readMessagesFile(store.messagesFile(session), store.folders().attachments);
  return messages && messages->size() == 2 ? messages->at(1).text : QStringLiteral("<none>");
}

TEST_P(SessionCacheOnAFullDisk, AFailedWriteIsToldAndWrittenOnceThereIsRoom) {
  QObject context;
  SessionCacheStore store(folders());
  QStringList told;
  store.onWriteFailed(&context, [&told](const QString& folder, const QString& cause) {
    told.append(cause + u'|' + folder);
  });
  store.writeMessages(QStringLiteral("s1"), reply(QStringLiteral("旧的")));
  ASSERT_TRUE(store.waitForIdle(10'000));
  ASSERT_EQ(storedReply(store, QStringLiteral("s1")), QStringLiteral("旧的"));

  disk().fill(room());
  const QString longer(4 * FullDisk::onePage, u'新');
  store.writeMessages(QStringLiteral("s1"), reply(longer));
  ASSERT_TRUE(store.waitForIdle(10'000));
  QCoreApplication::processEvents();
  EXPECT_EQ(told,
            QStringList{QStringLiteral("磁盘已满|") + WriteFailure::shownPath(folders().messages)});
  EXPECT_EQ(storedReply(store, QStringLiteral("s1")), QStringLiteral("旧的"));

  // With room again the next write of any session carries the one that failed.
  disk().drain();
  store.writeMessages(QStringLiteral("s2"), reply(QStringLiteral("别的")));
  ASSERT_TRUE(store.waitForIdle(10'000));
  EXPECT_EQ(storedReply(store, QStringLiteral("s1")), longer);
  EXPECT_EQ(storedReply(store, QStringLiteral("s2")), QStringLiteral("别的"));
}

TEST(SessionCacheFile, AListOfLongRepliesKeepsItsNewestUnderTheFileCap) {
  const QString root = temporaryHome() + "/cache";
  SessionCacheStore store(
      {root + "/sessionMessages", root + "/thinkingSteps", root + "/attachments"});
  QList<ChatMessage> messages;
  for (int i = 0; i < 12; ++i)
    messages.append(ChatMessage::make(QStringLiteral("a%1").arg(i), ChatMessage::Role::assistant,
                                      QString(ChatEngineTimings::replyTextCap - 1, QChar(u'a' + i)),
                                      false));
  store.writeMessages(QStringLiteral("s1"), messages);
  ASSERT_TRUE(store.waitForIdle(20'000));
  EXPECT_LT(QFileInfo(store.messagesFile(QStringLiteral("s1"))).size(),
            ChatEngineTimings::sessionCacheFileCap);
  const std::optional<QList<ChatMessage>> stored = SessionCacheStore::readMessagesFile(
      store.messagesFile(QStringLiteral("s1")), root + "/attachments");
  ASSERT_TRUE(stored);
  ASSERT_FALSE(stored->isEmpty());
  EXPECT_EQ(stored->constLast().id, QStringLiteral("a11"));
  EXPECT_EQ(stored->constLast().text, messages.constLast().text);
}

INSTANTIATE_TEST_SUITE_P(Disks, SessionCacheOnAFullDisk, testing::ValuesIn(FullDisk::cases()),
                         FullDisk::caseName);

}  // namespace
