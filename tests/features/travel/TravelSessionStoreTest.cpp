// The travel session store with real files in the temporary HOME: the file's form, titles,
// updates in place, the cap of 100, the per-tenant folders, an unreadable file set aside, saves
// that wait for the first read, and a tenant switch during a read.
#include "TravelRig.h"

#include "office/presentation/PresentationRecords.h"

namespace {

class TravelSessionStoreTest : public TravelRig {
 protected:
  static QList<TravelMessage> conversation(const QString& question,
                                           const QString& answer = "好的") {
    return {TravelMessage::make(TravelMessage::Role::user, question),
            TravelMessage::make(TravelMessage::Role::assistant, answer)};
  }
};

TEST_F(TravelSessionStoreTest, TheIndexHoldsCompactUpperCaseRecordsOfTheTrimmedMessages) {
  makeStore();
  settleStore();
  const QUuid id = QUuid::createUuid();
  const double before = PresentationRecords::referenceSeconds(QDateTime::currentDateTimeUtc());
  store->save(id, {TravelMessage::make(TravelMessage::Role::user, "\n  下周一北京到深圳\n周三回来"),
                   TravelMessage::make(TravelMessage::Role::assistant, " \t"),
                   TravelMessage::make(TravelMessage::Role::assistant, "\t\n推荐 G101\n "),
                   TravelMessage::make(TravelMessage::Role::assistant, "还在写", true)});
  settleStore();

  const QByteArray bytes = readFile(indexPath("tenant-1"));
  EXPECT_FALSE(bytes.contains('\n'));
  const QJsonArray entries = QJsonDocument::fromJson(bytes).array();
  ASSERT_EQ(entries.size(), 1);
  const QJsonObject entry = entries.at(0).toObject();
  EXPECT_EQ(entry.value("id").toString(), id.toString(QUuid::WithoutBraces).toUpper());
  EXPECT_EQ(entry.value("title").toString(), "下周一北京到深圳");
  EXPECT_GE(entry.value("createdAt").toDouble(), before - 1);
  EXPECT_LE(entry.value("createdAt").toDouble(), before + 60);
  EXPECT_EQ(entry.value("messages").toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"text", "\n  下周一北京到深圳\n周三回来"}},
                        QJsonObject{{"role", "assistant"}, {"text", "\n推荐 G101\n"}}}));

  // Without a tenant the index lives in "_default".
  config->setTenantCode(std::nullopt);
  store->reloadForAccountChange();
  store->save(QUuid::createUuid(), conversation("去杭州"));
  settleStore();
  EXPECT_TRUE(QFile::exists(indexPath("_default")));
}

TEST_F(TravelSessionStoreTest, TitlesComeFromTheFirstUserMessage) {
  const struct {
    QString first;
    QString title;
  } cases[] = {
      {"\n  第一行\n第二行", "第一行"},
      {QString(80, u'差'), QString(50, u'差')},
      {"   ", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TravelSessionStore::titleFor(c.first), c.title) << c.first.toStdString();

  makeStore();
  settleStore();
  store->save(QUuid::createUuid(),
              {TravelMessage::make(TravelMessage::Role::assistant, "只有回复")});
  settleStore();
  EXPECT_TRUE(store->sessions().isEmpty());
}

TEST_F(TravelSessionStoreTest, AnUpdateStaysInPlaceAndThe101stSessionPushesOutTheOldest) {
  makeStore();
  settleStore();
  QList<QUuid> ids;
  for (int index = 0; index < 100; ++index) {
    ids.append(QUuid::createUuid());
    store->save(ids.last(), conversation(QStringLiteral("行程 %1").arg(index)));
  }
  const TravelSessionSummary middle = store->sessions().at(50);
  store->save(middle.id, conversation(middle.title, "更新后的方案"));
  EXPECT_EQ(store->sessions().at(50).id, middle.id);
  EXPECT_EQ(store->sessions().at(50).createdAt, middle.createdAt);
  EXPECT_EQ(store->sessions().at(50).messages.at(1).text, "更新后的方案");

  store->save(QUuid::createUuid(), conversation("第 101 个"));
  settleStore();
  ASSERT_EQ(store->sessions().size(), 100);
  EXPECT_EQ(store->sessions().at(0).title, "第 101 个");
  const QJsonArray entries = QJsonDocument::fromJson(readFile(indexPath("tenant-1"))).array();
  ASSERT_EQ(entries.size(), 100);
  const QString oldest = PresentationRecords::uuidText(ids.first());
  for (const QJsonValue& entry : entries)
    EXPECT_NE(entry.toObject().value("id").toString(), oldest);

  // Deleting removes the entry from the list and the file.
  store->remove(store->sessions().at(0));
  settleStore();
  EXPECT_EQ(QJsonDocument::fromJson(readFile(indexPath("tenant-1"))).array().size(), 99);
}

TEST_F(TravelSessionStoreTest, AnUnreadableIndexIsSetAsideAndEmptyEntriesAreDropped) {
  const QJsonObject good =
      storedSession("0F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B", "上海", 800000000, oneExchange("上海"));
  const QJsonObject broken{{"id", "1A2B3C4D-0000-4000-8000-000000000001"}, {"title", 3}};
  const QByteArray unreadable =
      QJsonDocument(QJsonArray{good, broken}).toJson(QJsonDocument::Compact);
  writeFile(indexPath("tenant-1"), unreadable);
  makeStore();
  settleStore();
  EXPECT_TRUE(store->sessions().isEmpty());
  store->save(QUuid::createUuid(), conversation("新的行程"));
  settleStore();
  EXPECT_EQ(readFile(indexPath("tenant-1") + ".bad"), unreadable);
  EXPECT_EQ(QJsonDocument::fromJson(readFile(indexPath("tenant-1"))).array().size(), 1);

  // An entry without messages is left out, and the file rewritten without it.
  const QJsonObject empty =
      storedSession("2A2B3C4D-0000-4000-8000-000000000002", "空", 800000001, {});
  writeFile(indexPath("tenant-2"), QJsonDocument(QJsonArray{good, empty}).toJson());
  config->setTenantCode(QStringLiteral("tenant-2"));
  store->reloadForAccountChange();
  settleStore();
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().at(0).title, "上海");
  EXPECT_EQ(QJsonDocument::fromJson(readFile(indexPath("tenant-2"))).array().size(), 1);
}

TEST_F(TravelSessionStoreTest, ASaveBeforeTheFirstReadJoinsTheStoredSessions) {
  writeFile(indexPath("tenant-1"),
            QJsonDocument(QJsonArray{storedSession("0F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B", "上海",
                                                   800000000, oneExchange("上海")),
                                     storedSession("1F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B", "南京",
                                                   799000000, oneExchange("南京"))})
                .toJson(QJsonDocument::Compact));
  makeStore();
  store->save(QUuid::createUuid(), conversation("深圳"));  // before the read is handed over
  settleStore();
  ASSERT_EQ(store->sessions().size(), 3);
  EXPECT_EQ(store->sessions().at(0).title, "深圳");
  EXPECT_EQ(QJsonDocument::fromJson(readFile(indexPath("tenant-1"))).array().size(), 3);
}

TEST_F(TravelSessionStoreTest, ATenantSwitchDuringAReadShowsOnlyTheNewTenantsList) {
  writeFile(indexPath("tenant-1"),
            QJsonDocument(QJsonArray{storedSession("0F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B",
                                                   "甲的行程", 800000000, oneExchange("甲"))})
                .toJson());
  writeFile(indexPath("tenant-2"),
            QJsonDocument(QJsonArray{storedSession("3F8E6C1A-2B3D-4E5F-8A9B-0C1D2E3F4A5B",
                                                   "乙的行程", 800000000, oneExchange("乙"))})
                .toJson());
  makeStore();  // the first tenant's read is under way
  config->setTenantCode(QStringLiteral("tenant-2"));
  store->reloadForAccountChange();
  EXPECT_TRUE(store->sessions().isEmpty());
  settleStore();
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().at(0).title, "乙的行程");
}

}  // namespace
