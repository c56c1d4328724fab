// The H5 panel cache and the side panel's tab cache in a real settings file.
#include "platform/SettingsStore.h"
#include "web/host/H5PanelCacheStore.h"
#include "web/sidepanel/SidePanelCacheStore.h"
#include "web/sidepanel/SidePanelState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

class PanelCacheStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    settings = std::make_unique<SettingsStore>(folder.filePath("settings.ini"));
  }
  // The settings file read afresh, as the next launch reads it.
  SettingsStore& reopened() {
    settings->sync();
    settings = std::make_unique<SettingsStore>(folder.filePath("settings.ini"));
    return *settings;
  }
  QJsonObject stored(const QString& key) {
    return QJsonDocument::fromJson(settings->value(key).toByteArray()).object();
  }
  void storeJson(const QString& key, const QJsonObject& object) {
    settings->setValue(key, QJsonDocument(object).toJson(QJsonDocument::Compact));
  }
  static QJsonObject h5Bucket(const QString& tenant, const QJsonObject& entries) {
    return {{"tenant", tenant}, {"entries", entries}};
  }
  static QJsonObject entry(const QString& url, const QString& title = "T") {
    return {{"url", url}, {"title", title}};
  }

  QTemporaryDir folder;
  std::unique_ptr<SettingsStore> settings;
};

TEST_F(PanelCacheStoresTest, H5BucketSavesDropsForeignAndEmptyBuckets) {
  H5PanelCacheStore::save("a", {{"s1", {"https://x.test/p", "P", QString("tok")}}}, *settings);
  const QJsonObject bucket = stored("h5PanelCache.a");
  EXPECT_EQ(bucket, h5Bucket("a", {{"s1", entry("https://x.test/p", "P")}}));
  EXPECT_FALSE(settings->value("h5PanelCache.a").toByteArray().contains("tok"));

  H5PanelCacheStore restored = H5PanelCacheStore::load("a", reopened());
  ASSERT_EQ(restored.entries.size(), 1);
  EXPECT_EQ(restored.entries["s1"].kzqToken, std::nullopt);
  EXPECT_EQ(restored.loadNote, std::nullopt);

  H5PanelCacheStore::save("a", {}, *settings);
  EXPECT_FALSE(settings->contains("h5PanelCache.a"));
  const H5PanelCacheStore empty = H5PanelCacheStore::load("a", *settings);
  EXPECT_TRUE(empty.entries.isEmpty());
  EXPECT_EQ(empty.loadNote, std::nullopt);

  storeJson("h5PanelCache.b", h5Bucket("a", {{"s1", entry("u")}}));
  const H5PanelCacheStore foreign = H5PanelCacheStore::load("b", *settings);
  EXPECT_TRUE(foreign.entries.isEmpty());
  EXPECT_EQ(foreign.loadNote, "桶 h5PanelCache.b 里记的租户是 a，整桶丢弃");
  EXPECT_FALSE(settings->contains("h5PanelCache.b"));

  settings->setValue("h5PanelCache.c", QByteArray("{not json"));
  const H5PanelCacheStore broken = H5PanelCacheStore::load("c", *settings);
  ASSERT_TRUE(broken.loadNote.has_value());
  EXPECT_TRUE(broken.loadNote->startsWith("桶 h5PanelCache.c 解不开（"))
      << broken.loadNote->toStdString();
  EXPECT_FALSE(settings->contains("h5PanelCache.c"));
}

TEST_F(PanelCacheStoresTest, LegacyCacheMergesUnderTheTenantBucketAndIsRemoved) {
  storeJson("h5PanelCache.a", h5Bucket("a", {{"s1", entry("https://keep.test/", "kept")}}));
  settings->setValue(
      "h5PanelCache",
      QVariantMap{{"s1", QVariantMap{{"url", "https://old.test/"}, {"title", "old"}}},
                  {"s2", QVariantMap{{"url", "https://two.test/"}, {"title", "2"}}},
                  {"s3", QVariantMap{{"url", "https://bad.test/"}}},
                  {"s4", QString("nonsense")}});
  const H5PanelCacheStore store = H5PanelCacheStore::load("a", reopened());
  EXPECT_EQ(store.loadNote, "旧版不分租户的 h5PanelCache 并入租户 a 的桶 1/4 条后已删除");
  EXPECT_EQ(store.entries.value("s1").title, "kept");
  EXPECT_EQ(store.entries.value("s2").url, "https://two.test/");
  EXPECT_EQ(store.entries.size(), 2);
  EXPECT_FALSE(settings->contains("h5PanelCache"));
  EXPECT_EQ(stored("h5PanelCache.a").value("entries").toObject().keys(), (QStringList{"s1", "s2"}));
}

TEST_F(PanelCacheStoresTest, ALiveReportOfAnotherSessionIsDroppedWhenRestored) {
  H5PanelCacheStore::save("a",
                          {{"s1", {"https://api.test/r/live/s2", "R", std::nullopt}},
                           {"s3", {"https://api.test/r/live/s3", "R", std::nullopt}},
                           {"s4", {"https://api.test/r/live", "R", std::nullopt}},
                           {"s5", {"https://docs.test/d", "D", std::nullopt}}},
                          *settings);
  H5PanelCacheStore store = H5PanelCacheStore::load("a", *settings);
  const auto [foreign, note] = store.entryForSession("s1");
  EXPECT_EQ(foreign, std::nullopt);
  EXPECT_EQ(note, "会话 s1 缓存的实时稿属于会话 s2，已丢弃");
  EXPECT_FALSE(stored("h5PanelCache.a").value("entries").toObject().contains("s1"));
  EXPECT_EQ(store.entryForSession("s3").first->url, "https://api.test/r/live/s3");
  EXPECT_EQ(store.entryForSession("s4").second, "会话 s4 缓存的实时稿属于会话 <缺失>，已丢弃");
  EXPECT_EQ(store.entryForSession("s5").first->title, "D");
  EXPECT_EQ(store.entryForSession("nope"),
            std::make_pair(std::optional<H5PreviewInfo>(), std::optional<QString>()));
  H5PanelCacheStore::purgeAll(*settings);
  settings->setValue("other", 1);
  EXPECT_EQ(settings->keys(), QStringList{"other"});
}

SidePanelTab cacheTab(const QString& id, SidePanelKind kind, const QString& key,
                      bool isolated = false) {
  SidePanelTab t;
  t.id = id;
  t.key = key;
  t.kind = kind;
  t.url = "https://x.test/" + id;
  t.title = "title " + id;
  t.isolated = isolated;
  t.kzqToken = "secret-token";
  t.activatedSeq = 9;
  return t;
}

TEST_F(PanelCacheStoresTest, SidePanelBucketHoldsTheStoredFieldsOnly) {
  SidePanelCacheStore store = SidePanelCacheStore::load("a", *settings);
  EXPECT_EQ(store.loadNote, "从老键 h5PanelCache.a 迁入 0 条");
  EXPECT_EQ(stored("sidePanel.a"),
            (QJsonObject{{"v", 1}, {"tenant", "a"}, {"owners", QJsonObject{}}}));

  store.update("s:1", {{cacheTab("t1", SidePanelKind::web, "web:1", true),
                        cacheTab("t2", SidePanelKind::report, "report:1"),
                        cacheTab("t3", SidePanelKind::cloudPC, "cloud_pc:1")},
                       QString("t3"),
                       true});
  store.update("s:2",
               {{cacheTab("t4", SidePanelKind::cloudPC, "cloud_pc:2")}, QString("t4"), true});
  const QJsonObject owners = stored("sidePanel.a").value("owners").toObject();
  EXPECT_EQ(owners.keys(), QStringList{"s:1"});
  const QJsonObject owner = owners.value("s:1").toObject();
  EXPECT_FALSE(owner.contains("activeKey"));
  EXPECT_EQ(owner.value("visible"), true);
  const QJsonArray tabs = owner.value("tabs").toArray();
  ASSERT_EQ(tabs.size(), 2);
  EXPECT_EQ(tabs[0].toObject(), (QJsonObject{{"key", "web:1"},
                                             {"kind", "web"},
                                             {"url", "https://x.test/t1"},
                                             {"title", "title t1"},
                                             {"opener", "server"},
                                             {"isolated", true}}));
  EXPECT_FALSE(tabs[1].toObject().contains("isolated"));
  EXPECT_FALSE(settings->value("sidePanel.a").toByteArray().contains("secret-token"));

  store.update("s:1", {{cacheTab("t2", SidePanelKind::report, "report:1")}, QString("t2"), false});
  const SidePanelCacheStore again = SidePanelCacheStore::load("a", reopened());
  EXPECT_EQ(again.loadNote, std::nullopt);
  EXPECT_EQ(again.owners.value("s:1").activeKey, "report:1");
  EXPECT_FALSE(again.owners.value("s:1").visible);

  store.defaults = settings.get();
  store.update("s:1", SidePanelState{});
  EXPECT_TRUE(stored("sidePanel.a").value("owners").toObject().isEmpty());
}

TEST_F(PanelCacheStoresTest, AnUntrustedBucketIsDroppedAndTheOldCacheImported) {
  const QJsonObject goodTab{
      {"key", "web:1"}, {"kind", "web"}, {"url", "u"}, {"title", "t"}, {"opener", "user"}};
  const auto bucket = [&](const QJsonValue& v, const QString& tenant, const QJsonObject& tab) {
    return QJsonObject{
        {"v", v},
        {"tenant", tenant},
        {"owners",
         QJsonObject{{"s:x", QJsonObject{{"tabs", QJsonArray{tab}}, {"visible", true}}}}}};
  };
  QJsonObject pdf = goodTab;
  pdf["kind"] = "pdf";
  QJsonObject untitled = goodTab;
  untitled.remove("title");
  struct Case {
    const char* name;
    QJsonObject stored;
    QString notePrefix;
  };
  const Case cases[] = {
      {"v2", bucket(2, "a", goodTab), "桶 sidePanel.a 版本 v2 不认识，整桶丢弃"},
      {"v as text", bucket("1", "a", goodTab), "桶 sidePanel.a 解不开（"},
      {"foreign tenant", bucket(1, "b", goodTab), "桶 sidePanel.a 里记的租户是 b，整桶丢弃"},
      {"pdf tab", bucket(1, "a", pdf), "桶 sidePanel.a 解不开（"},
      {"untitled tab", bucket(1, "a", untitled), "桶 sidePanel.a 解不开（"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeJson("sidePanel.a", c.stored);
    H5PanelCacheStore::save("a",
                            {{"abc", {"https://api.test/r/live/abc", "mine", std::nullopt}},
                             {"def", {"https://api.test/r/live/xyz", "theirs", std::nullopt}},
                             {"ghi", {"https://api.test/r/report/9", "other", std::nullopt}}},
                            *settings);
    const SidePanelCacheStore store = SidePanelCacheStore::load("a", *settings);
    ASSERT_TRUE(store.loadNote.has_value());
    const QStringList notes = store.loadNote->split("；");
    ASSERT_EQ(notes.size(), 2) << store.loadNote->toStdString();
    EXPECT_TRUE(notes[0].startsWith(c.notePrefix)) << notes[0].toStdString();
    EXPECT_EQ(notes[1], "从老键 h5PanelCache.a 迁入 2 条、丢弃归属对不上的实时稿 1 条");
    EXPECT_EQ(store.owners.keys(), (QStringList{"s:abc", "s:ghi"}));
    const auto& imported = store.owners.value("s:abc");
    EXPECT_EQ(imported.activeKey, "report:abc");
    EXPECT_TRUE(imported.visible);
    ASSERT_EQ(imported.tabs.size(), 1);
    EXPECT_EQ(imported.tabs[0].kind, SidePanelKind::report);
    EXPECT_EQ(imported.tabs[0].opener, SidePanelOpener::server);
    // The new bucket is written; the old key stays where it is.
    EXPECT_EQ(stored("sidePanel.a").value("owners").toObject().size(), 2);
    EXPECT_TRUE(settings->contains("h5PanelCache.a"));
  }
}

TEST_F(PanelCacheStoresTest, PurgeRemovesEveryTenantsBucketOnly) {
  SidePanelCacheStore::save("a", {}, *settings);
  SidePanelCacheStore::save("b", {}, *settings);
  H5PanelCacheStore::save("a", {{"s", {"u", "t", std::nullopt}}}, *settings);
  SidePanelCacheStore::purgeAll(*settings);
  EXPECT_EQ(settings->keys(), QStringList{"h5PanelCache.a"});
}

}  // namespace
