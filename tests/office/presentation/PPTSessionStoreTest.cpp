// The presentation session store on real files in the test's HOME: the index's form and
// round-trip, the cap of 100, legacy deck adoption, tenants kept apart, a damaged index kept
// aside with its readable entries, deletions after earlier writes, and what counts as a deck.
#include "office/presentation/PPTSessionStore.h"

#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

const QString kHtml = QStringLiteral("<!DOCTYPE html><html><body>") + QString(300, u'x') +
                      QStringLiteral("</body></html>");

QByteArray storeFileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void storeWriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class PPTSessionStoreTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    config->setTenantCode(QStringLiteral("tenant-1"));
    base = temporaryHome() + QStringLiteral("/Velto/ppt_sessions");
  }
  std::unique_ptr<PPTSessionStore> makeStore() {
    auto store = std::make_unique<PPTSessionStore>(*config, base);
    EXPECT_TRUE(waitUntil([&] { return store->isLoaded(); }));
    return store;
  }
  QString tenantDir(const QString& tenant = QStringLiteral("tenant-1")) const {
    return base + u'/' + tenant;
  }
  QJsonArray indexOnDisk(const QString& tenant = QStringLiteral("tenant-1")) const {
    return QJsonDocument::fromJson(storeFileBytes(tenantDir(tenant) + "/index.json")).array();
  }
  static PPTChatRecord chat(std::initializer_list<std::pair<PPTChatMessage::Role, QString>> lines) {
    PPTChatRecord record;
    for (const auto& [role, text] : lines) record.messages.append(PPTChatMessage::make(role, text));
    return record;
  }

  QString base;
};

using Role = PPTChatMessage::Role;

TEST_F(PPTSessionStoreTest, ChatsAndDecksRoundTripInTheIndexForm) {
  auto store = makeStore();
  const QUuid chatId = QUuid::createUuid();
  PPTChatRecord record = chat({{Role::user, QStringLiteral("  季度汇报\n面向管理层")},
                               {Role::assistant, QStringLiteral(" <!doctype HTML><html></html>")},
                               {Role::assistant, QStringLiteral("正文里提到 <html 标签")},
                               {Role::assistant, QString()},
                               {Role::user, QStringLiteral("<html>用户写的</html>")}});
  record.totalSlides = 7;
  store->saveChat(chatId, record);
  const QUuid deckId = QUuid::createUuid();
  store->save(deckId, QString(60, u'标'), kHtml, 9,
              {StoredMessage{"assistant", "✅ 瑞士风 PPT 已生成", std::nullopt}},
              QStringLiteral("# 大纲"));
  store->waitForIdle();

  const QJsonArray index = indexOnDisk();
  ASSERT_EQ(index.size(), 2);
  const QJsonObject deck = index.at(0).toObject();
  EXPECT_EQ(deck.value("id").toString(), PresentationRecords::uuidText(deckId));
  EXPECT_EQ(deck.value("title").toString(), QString(50, u'标'));
  EXPECT_EQ(deck.value("engine").toString(), "swiss");
  EXPECT_EQ(deck.value("slideCount").toInt(), 9);
  EXPECT_NEAR(deck.value("createdAt").toDouble(),
              PresentationRecords::referenceSeconds(QDateTime::currentDateTimeUtc()), 60);
  EXPECT_EQ(storeFileBytes(tenantDir() + u'/' + PresentationRecords::uuidText(deckId) + ".html"),
            kHtml.toUtf8());
  EXPECT_EQ(storeFileBytes(tenantDir() + u'/' + PresentationRecords::uuidText(deckId) + ".input.md"),
            "# 大纲");

  const QJsonObject saved = index.at(1).toObject();
  EXPECT_FALSE(saved.contains("engine"));
  EXPECT_EQ(saved.value("title").toString(), "季度汇报");
  QStringList texts;
  for (const QJsonValue& message : saved.value("messages").toArray())
    texts.append(message.toObject().value("role").toString() + ":" +
                 message.toObject().value("text").toString());
  // Only a whole HTML document is taken for a deck; prose and the user's words stay.
  EXPECT_EQ(texts, (QStringList{"user:  季度汇报\n面向管理层", "assistant:✅ PPT 已生成",
                                "assistant:正文里提到 <html 标签", "user:<html>用户写的</html>"}));

  // Saving again keeps place and date; a new store reads it all back.
  const QDateTime firstDate = store->sessions().at(1).createdAt;
  record.sessionTitle = QStringLiteral("新标题");
  store->saveChat(chatId, record);
  EXPECT_EQ(store->sessions().at(1).title, "新标题");
  EXPECT_EQ(store->sessions().at(1).createdAt, firstDate);
  store->waitForIdle();
  const QList<PPTSessionSummary> before = store->sessions();
  store.reset();
  EXPECT_EQ(makeStore()->sessions(), before);
}

TEST_F(PPTSessionStoreTest, ChatsWithoutAUserMessageAreNotStoredAndTheCapEvicts) {
  auto store = makeStore();
  store->saveChat(QUuid::createUuid(), chat({{Role::assistant, QStringLiteral("你好")}}));
  EXPECT_TRUE(store->sessions().isEmpty());

  const QUuid oldest = QUuid::createUuid();
  store->save(oldest, "最早", kHtml, 1, {}, QStringLiteral("md"));
  for (int i = 0; i < 99; ++i) store->save(QUuid::createUuid(), "t", std::nullopt, 1, {}, std::nullopt);
  store->waitForIdle();
  EXPECT_TRUE(QFile::exists(tenantDir() + u'/' + PresentationRecords::uuidText(oldest) + ".html"));
  store->saveChat(QUuid::createUuid(), chat({{Role::user, QStringLiteral("第 101 个")}}));
  store->waitForIdle();
  EXPECT_EQ(store->sessions().size(), 100);
  EXPECT_EQ(indexOnDisk().size(), 100);
  EXPECT_EQ(store->sessions().first().title, "第 101 个");
  EXPECT_FALSE(QFile::exists(tenantDir() + u'/' + PresentationRecords::uuidText(oldest) + ".html"));
  // After a chat's eviction the generator's markdown stays.
  EXPECT_TRUE(QFile::exists(tenantDir() + u'/' + PresentationRecords::uuidText(oldest) + ".input.md"));
}

TEST_F(PPTSessionStoreTest, LegacyDecksAreAdoptedAndTenantsKeptApart) {
  const QString adopted = QStringLiteral("0A0A0A0A-1111-4222-8333-444455556666");
  const QString small = QStringLiteral("0B0B0B0B-1111-4222-8333-444455556666");
  storeWriteFile(tenantDir() + u'/' + adopted + ".input.md", "\n  ## 年度 # 总结  \n正文");
  storeWriteFile(tenantDir() + u'/' + adopted + ".html", QByteArray(201, 'x'));
  storeWriteFile(tenantDir() + u'/' + small + ".input.md", "# 太小");
  storeWriteFile(tenantDir() + u'/' + small + ".html", QByteArray(200, 'x'));
  storeWriteFile(tenantDir() + "/not-a-uuid.input.md", "# x");
  storeWriteFile(tenantDir() + "/not-a-uuid.html", QByteArray(500, 'x'));

  auto store = makeStore();
  ASSERT_EQ(store->sessions().size(), 1);
  const PPTSessionSummary entry = store->sessions().first();
  EXPECT_EQ(PresentationRecords::uuidText(entry.id), adopted);
  EXPECT_EQ(entry.title, "年度  总结");
  EXPECT_EQ(entry.engine, "swiss");
  EXPECT_EQ(entry.slideCount, 0);
  ASSERT_EQ(entry.messages.size(), 1);
  EXPECT_EQ(entry.messages.first().text, "✅ 瑞士风 PPT 已生成");
  store->waitForIdle();
  EXPECT_EQ(indexOnDisk().size(), 1);
  EXPECT_EQ(PPTSessionStore::swissTitleFromMarkdown("#\n  ##  \n"), "瑞士风 PPT");

  config->setTenantCode(QStringLiteral("tenant-2"));
  store->reloadForCurrentAccount();
  EXPECT_TRUE(store->sessions().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
  EXPECT_TRUE(store->sessions().isEmpty());
  store->saveChat(QUuid::createUuid(), chat({{Role::user, QStringLiteral("另一个租户")}}));
  store->waitForIdle();
  EXPECT_EQ(indexOnDisk("tenant-2").size(), 1);
  EXPECT_EQ(indexOnDisk("tenant-1").size(), 1);
}

// An index with one unreadable element keeps its readable entries, and the file as it was is
// kept aside before the next index replaces it.
TEST_F(PPTSessionStoreTest, AnUnreadableElementKeepsTheRestAndTheFileIsKeptAside) {
  const QUuid good = QUuid::createUuid();
  const QJsonArray damaged{
      PPTSessionSummary{good, "留下", QDateTime::currentDateTimeUtc(), 2, {}, std::nullopt}.toJson(),
      QJsonObject{{"id", "broken"}, {"title", 3}}};
  const QByteArray original = QJsonDocument(damaged).toJson(QJsonDocument::Compact);
  storeWriteFile(tenantDir() + "/index.json", original);

  auto store = makeStore();
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().first().id, good);
  store->saveChat(QUuid::createUuid(), chat({{Role::user, QStringLiteral("新的")}}));
  store->waitForIdle();
  EXPECT_EQ(indexOnDisk().size(), 2);
  const QStringList aside =
      QDir(tenantDir()).entryList({QStringLiteral("index.json.unreadable-*")}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(storeFileBytes(tenantDir() + u'/' + aside.first()), original);
}

// A deletion right after a save of the same session waits for that save's writes, so neither
// the files nor (through adoption) the entry come back.
TEST_F(PPTSessionStoreTest, ADeletionRunsAfterTheWritesBeforeIt) {
  auto store = makeStore();
  const QUuid id = QUuid::createUuid();
  QString bigDeck = kHtml;
  for (int i = 0; i < 12; ++i) bigDeck += bigDeck;  // a write that takes a while
  store->save(id, "删掉的", bigDeck, 3, {}, QStringLiteral("# 删掉的"));
  store->remove(store->sessions().first());
  store->waitForIdle();
  EXPECT_FALSE(QFile::exists(tenantDir() + u'/' + PresentationRecords::uuidText(id) + ".html"));
  EXPECT_FALSE(QFile::exists(tenantDir() + u'/' + PresentationRecords::uuidText(id) + ".input.md"));
  store.reset();
  EXPECT_TRUE(makeStore()->sessions().isEmpty());
}

}  // namespace
