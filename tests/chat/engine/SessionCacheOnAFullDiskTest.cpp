#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/SessionCacheStore.h"
#include "platform/WriteFailure.h"
#include "support/FullDisk.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

// A reply's text blocks are its text: the file holds it once, and reads back what was written.
TEST(SessionCacheFile, AReplysTextIsWrittenOnceBesideItsBlocks) {
  const QString root = temporaryHome() + "/cache";
  SessionCacheStore store(
      {root + "/sessionMessages", root + "/thinkingSteps", root + "/attachments"});
  const auto replyOf = [](const QString& text, const QList<ContentBlock>& blocks) {
    ChatMessage message =
        ChatMessage::make(QStringLiteral("a1"), ChatMessage::Role::assistant, text, false);
    message.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    message.contentBlocks = blocks;
    for (qsizetype i = 0; i < message.contentBlocks.size(); ++i)
      message.contentBlocks[i].id = QStringLiteral("b%1").arg(i);
    return message;
  };
  const QString million(ChatEngineTimings::replyTextCap, u'a');
  const struct {
    const char* name;
    ChatMessage reply;
    qsizetype atMostBytes;
  } cases[] = {
      {"a reply of a million characters", replyOf(million, {ContentBlock::makeText(million)}),
       million.size() + 1024},
      {"text around thinking",
       replyOf(QStringLiteral("先说。再说。"),
               {ContentBlock::makeText(QStringLiteral("先说。")),
                ContentBlock::makeThinking(QStringLiteral("想一想")),
                ContentBlock::makeText(QStringLiteral("再说。"))}),
       1024},
      {"a block that is not the reply's text",
       replyOf(QStringLiteral("服务无响应，请稍后重试"),
               {ContentBlock::makeText(QStringLiteral("别的"))}),
       1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.writeMessages(QStringLiteral("s1"), {c.reply});
    ASSERT_TRUE(store.waitForIdle(20'000));
    EXPECT_LT(QFileInfo(store.messagesFile(QStringLiteral("s1"))).size(), c.atMostBytes);
    const std::optional<QList<ChatMessage>> stored = SessionCacheStore::readMessagesFile(
        store.messagesFile(QStringLiteral("s1")), root + "/attachments");
    ASSERT_TRUE(stored && stored->size() == 1);
    EXPECT_TRUE(stored->constFirst() == c.reply);
  }
}

// Two replies cut at their cap, of Chinese text (3 bytes a character), both fit the file.
TEST(SessionCacheFile, TwoCappedChineseRepliesBothStayInTheFile) {
  const QString root = temporaryHome() + "/cache";
  SessionCacheStore store(
      {root + "/sessionMessages", root + "/thinkingSteps", root + "/attachments"});
  QList<ChatMessage> messages;
  for (int i = 0; i < 2; ++i) {
    const QString text(ChatEngineTimings::replyTextCap - 1, QChar(u'字' + i));
    ChatMessage reply =
        ChatMessage::make(QStringLiteral("a%1").arg(i), ChatMessage::Role::assistant, text, false);
    reply.contentBlocks = {ContentBlock::makeText(text)};
    reply.truncated = true;
    messages.append(reply);
  }
  store.writeMessages(QStringLiteral("s1"), messages);
  ASSERT_TRUE(store.waitForIdle(20'000));
  EXPECT_LT(QFileInfo(store.messagesFile(QStringLiteral("s1"))).size(),
            ChatEngineTimings::sessionCacheFileCap);
  const std::optional<QList<ChatMessage>> stored = SessionCacheStore::readMessagesFile(
      store.messagesFile(QStringLiteral("s1")), root + "/attachments");
  ASSERT_TRUE(stored && stored->size() == 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(stored->at(i).text, messages.at(i).text);
    ASSERT_EQ(stored->at(i).contentBlocks.size(), 1);
    EXPECT_EQ(stored->at(i).contentBlocks.constFirst().text, messages.at(i).text);
  }
}

// Files of earlier builds, whose blocks carry their own text, read as they were written; a
// block whose place in the text is damaged is left out.
TEST(SessionCacheFile, BlocksThatCarryTheirTextOrADamagedPlaceReadAsBefore) {
  const QString root = temporaryHome() + "/cache";
  SessionCacheStore store(
      {root + "/sessionMessages", root + "/thinkingSteps", root + "/attachments"});
  const struct {
    const char* name;
    QByteArray blocks;
    QStringList texts;
  } cases[] = {
      {"an earlier build's reply",
       R"([{"id":"b1","type":"text","text":"好的，"},
         {"id":"b2","type":"thinking","text":"想"},{"id":"b3","type":"text","text":"这就办。"}])",
       {"好的，", "想", "这就办。"}},
      {"its text where the file has it",
       R"([{"id":"b1","type":"text","textAt":[0,3]},
         {"id":"b3","type":"text","textAt":[3,4]}])",
       {"好的，", "这就办。"}},
      {"places outside the text",
       R"([{"id":"b1","type":"text","textAt":[5,3]},
         {"id":"b2","type":"text","textAt":[-1,2]},{"id":"b3","type":"text","textAt":[0]},
         {"id":"b4","type":"text","textAt":"0,3"},{"id":"b5","type":"thinking","textAt":[0,3]},
         {"id":"b6","type":"text","textAt":[6,1]}])",
       {"。"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = store.messagesFile(QStringLiteral("s1"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"([{"id":"a1","role":"assistant","text":"好的，这就办。","timestamp":1,"blocks":)" +
               c.blocks + "}]");
    file.close();
    const std::optional<QList<ChatMessage>> stored =
        SessionCacheStore::readMessagesFile(path, root + "/attachments");
    ASSERT_TRUE(stored && stored->size() == 1);
    EXPECT_EQ(stored->constFirst().text, QStringLiteral("好的，这就办。"));
    QStringList texts;
    for (const ContentBlock& block : stored->constFirst().contentBlocks) texts << block.text;
    EXPECT_EQ(texts, c.texts);
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, SessionCacheOnAFullDisk, testing::ValuesIn(FullDisk::cases()),
                         FullDisk::caseName);

}  // namespace
