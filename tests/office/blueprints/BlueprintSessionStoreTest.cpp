// The blueprint history on disk: what a save stores, the cap, the tenant folders, and the
// mends of a damaged index and of a save that comes before the first load.
#include "BlueprintRig.h"

#include <QDir>
#include <QFile>
#include <QImage>

class BlueprintSessionStoreTest : public ::testing::Test, public BlueprintRig {
 protected:
  void SetUp() override { ASSERT_TRUE(startBlueprints()); }

  static PPTChatMessage user(const QString& text, const QImage& image = {}) {
    PPTChatMessage message = PPTChatMessage::make(PPTChatMessage::Role::user, text);
    message.image = image;
    return message;
  }
  static PPTChatMessage assistant(const QString& text) {
    return PPTChatMessage::make(PPTChatMessage::Role::assistant, text);
  }
  static void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  static QJsonArray indexOnDisk(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).array();
  }
};

TEST_F(BlueprintSessionStoreTest, ASaveStoresTitleThumbnailsAndPagesAndKeepsItsPlace) {
  struct Case {
    const char* name;
    QString first;
    QString title;
  } titles[] = {
      {"first line", QStringLiteral("  \n第一行\n第二行"), QStringLiteral("第一行")},
      {"fifty characters", QString(80, u'长'), QString(50, u'长')},
      {"only white space", QStringLiteral(" \t"), QString()},
  };
  for (const Case& c : titles) {
    const QUuid id = QUuid::createUuid();
    store->save(id, {user(c.first)}, {});
    EXPECT_EQ(store->sessions().first().title, c.title) << c.name;
  }

  QImage wide(640, 480, QImage::Format_RGB32);
  wide.fill(Qt::blue);
  QImage small(200, 100, QImage::Format_RGB32);
  small.fill(Qt::green);
  const QUuid id = QUuid::createUuid();
  PPTChatMessage system = assistant(QStringLiteral("📄 读取中"));
  system.isSystem = true;
  const QList<PPTChatMessage> messages{user(QStringLiteral("主题"), wide), assistant(QStringLiteral("好")),
                                       user(QString(), small), system,
                                       user(QStringLiteral("小图"), small),
                                       user(QStringLiteral("空图"), QImage())};
  store->save(id, messages, {"<html>1</html>", "<html>2</html>"});
  store->waitForIdle();
  const BlueprintSessionSummary saved = store->sessions().first();
  ASSERT_EQ(saved.messages.size(), 4);
  const auto sizeOf = [](const StoredMessage& m) {
    return QImage::fromData(QByteArray::fromBase64(m.imageBase64.value_or(QString()).toLatin1())).size();
  };
  EXPECT_EQ(sizeOf(saved.messages[0]), QSize(320, 240));
  EXPECT_EQ(saved.messages[1].imageBase64, std::nullopt);
  EXPECT_EQ(sizeOf(saved.messages[2]), QSize(200, 100));
  EXPECT_EQ(saved.messages[3].imageBase64, std::nullopt);
  EXPECT_EQ(saved.pageCount, 2);
  EXPECT_EQ(BlueprintSessionStore::readPages(store->pageFile(id)),
            (QStringList{"<html>1</html>", "<html>2</html>"}));
  const QJsonArray disk = indexOnDisk(store->paths().indexPath);
  ASSERT_EQ(disk.size(), 4);
  EXPECT_EQ(disk.at(0)["id"].toString(), PresentationRecords::uuidText(id));
  EXPECT_FALSE(disk.at(0)["messages"][1].toObject().contains("imageBase64"));
  EXPECT_TRUE(store->paths().dir.endsWith(QStringLiteral("/blueprint_sessions/tenant-1")));

  // Saved again: same place and date, new title and pages; the page file is overwritten.
  store->save(id, {user(QStringLiteral("新标题"))}, {"<html>3</html>"});
  EXPECT_EQ(store->sessions().first().id, id);
  EXPECT_EQ(store->sessions().first().createdAt, saved.createdAt);
  EXPECT_EQ(store->sessions().first().title, QStringLiteral("新标题"));
  EXPECT_EQ(BlueprintSessionStore::readPages(store->pageFile(id)), QStringList{"<html>3</html>"});

  // No user message: nothing is written.
  store->save(QUuid::createUuid(), {assistant(QStringLiteral("只有助手"))}, {"<html/>"});
  EXPECT_EQ(store->sessions().size(), 4);
}

TEST_F(BlueprintSessionStoreTest, The101stSaveDropsTheOldestWithItsPageFile) {
  QUuid oldest;
  for (int i = 0; i < 101; ++i) {
    const QUuid id = QUuid::createUuid();
    if (i == 0) oldest = id;
    store->save(id, {user(QString::number(i))}, {"<html/>"});
    if (i == 0) {
      EXPECT_TRUE(QFile::exists(store->pageFile(oldest)));
    }
  }
  store->waitForIdle();
  EXPECT_EQ(store->sessions().size(), 100);
  EXPECT_EQ(store->sessions().last().title, "1");
  EXPECT_FALSE(QFile::exists(store->pageFile(oldest)));
  EXPECT_EQ(indexOnDisk(store->paths().indexPath).size(), 100);

  // A delete whose page file is missing still rewrites the index.
  const BlueprintSessionSummary last = store->sessions().last();
  QFile::remove(store->pageFile(last.id));
  store->remove(last);
  store->waitForIdle();
  EXPECT_EQ(indexOnDisk(store->paths().indexPath).size(), 99);
}

TEST_F(BlueprintSessionStoreTest, ADamagedIndexKeepsItsReadableEntriesAndIsKeptAside) {
  const QString dir = baseDir() + QStringLiteral("/tenant-2");
  const BlueprintSessionSummary good{QUuid::createUuid(), "好的", QDateTime::currentDateTimeUtc(), 1,
                                     {StoredMessage{"user", "好的", std::nullopt}}};
  QJsonObject missing = good.toJson();
  missing.remove("pageCount");
  missing["id"] = PresentationRecords::uuidText(QUuid::createUuid());
  const QByteArray damaged = QJsonDocument(QJsonArray{good.toJson(), missing}).toJson();
  writeFile(dir + "/index.json", damaged);
  config->setTenantCode(QStringLiteral("tenant-2"));
  store->reloadForCurrentAccount();
  EXPECT_TRUE(store->sessions().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().first().id, good.id);

  store->save(QUuid::createUuid(), {user(QStringLiteral("新"))}, {});
  store->waitForIdle();
  EXPECT_EQ(indexOnDisk(dir + "/index.json").size(), 2);
  const QStringList aside = QDir(dir).entryList({"index.json.unreadable-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir + u'/' + aside.first());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), damaged);
}

TEST_F(BlueprintSessionStoreTest, ASaveRightAfterStartAndAStaleLoadLoseNothing) {
  // Another tenant's folder with one entry; a store made on it is saved to at once.
  const QString dir = baseDir() + QStringLiteral("/tenant-3");
  const BlueprintSessionSummary earlier{QUuid::createUuid(), "早先", QDateTime::currentDateTimeUtc(),
                                        0, {}};
  writeFile(dir + "/index.json", QJsonDocument(QJsonArray{earlier.toJson()}).toJson());
  config->setTenantCode(QStringLiteral("tenant-3"));
  BlueprintSessionStore fresh(*config, baseDir());
  fresh.save(QUuid::createUuid(), {user(QStringLiteral("刚启动"))}, {});
  waitUntil([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(fresh.sessions().size(), 2);
  EXPECT_EQ(fresh.sessions().last().id, earlier.id);
  fresh.waitForIdle();
  EXPECT_EQ(indexOnDisk(dir + "/index.json").size(), 2);

  // A reload to an empty tenant while the previous load is queued: the old list never lands.
  config->setTenantCode(std::nullopt);
  BlueprintSessionStore other(*config, baseDir());
  config->setTenantCode(QStringLiteral("tenant-3"));
  other.reloadForCurrentAccount();
  config->setTenantCode(QStringLiteral(""));
  other.reloadForCurrentAccount();
  ASSERT_TRUE(waitUntil([&] { return other.isLoaded(); }));
  waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(other.sessions().isEmpty());
  EXPECT_TRUE(other.paths().dir.endsWith(QStringLiteral("/_default")));
}
