// The side panel store on a real settings file: tab rules, eviction, the tenant's bucket, live
// drafts and what it tells the pool.
#include "../sidepanel/FakeSidePanelEditors.h"
#include "../sidepanel/FakeSidePanelNeighbours.h"
#include "platform/SettingsStore.h"
#include "state/H5PreviewInfo.h"
#include "support/LogCapture.h"
#include "web/sidepanel/SidePanelCacheStore.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelClock.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

SidePanelState::NewTab newTab(const QString& key, bool activate = true) {
  return {key,
          SidePanelKind::web,
          "https://x.test/" + key,
          key,
          SidePanelOpener::user,
          std::nullopt,
          false,
          activate};
}

QStringList keys(const QList<SidePanelTab>& tabs) {
  QStringList out;
  for (const SidePanelTab& tab : tabs) out << tab.key;
  return out;
}

// Eight tabs k1…k8; the first `activated` of them were activated in order, the rest were put in
// the background. The active tab is k8 when it was activated, else k1.
SidePanelState eightTabs(SidePanelClock& clock, int activated) {
  SidePanelState state;
  for (int i = 1; i <= 8; ++i)
    state.insert(newTab("k" + QString::number(i), i <= activated), clock, nullptr);
  return state;
}

TEST(SidePanelStateTest, InsertEvictsTheLeastRecentlyActivatedAllowedTab) {
  struct Case {
    const char* name;
    int activated;   // of the eight tabs already there
    bool activate;   // the ninth
    bool refuseAll;  // the eviction predicate
    QStringList evictedKeys;
    qsizetype count;
  };
  const QList<Case> cases = {
      {"ninth activated: oldest activation goes", 8, true, false, {"k1"}, 8},
      {"ninth in background: never the new or the active one", 8, false, false, {"k1"}, 8},
      {"background tabs go first, earlier position first", 6, true, false, {"k7"}, 8},
      {"nothing may go: the owner keeps nine", 8, true, true, {}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidePanelClock clock;
    SidePanelState state = eightTabs(clock, c.activated);
    const auto result = state.insert(newTab("k9", c.activate), clock,
                                     [&](const SidePanelTab&) { return !c.refuseAll; });
    EXPECT_TRUE(result.created);
    EXPECT_EQ(keys(result.evicted), c.evictedKeys);
    EXPECT_EQ(state.tabs.size(), c.count);
    EXPECT_TRUE(state.tab(result.id));
    EXPECT_TRUE(state.activeTab());
  }
}

TEST(SidePanelStateTest, RefusingEveryTabKeepsElevenTabs) {
  SidePanelClock clock;
  SidePanelState state = eightTabs(clock, 8);
  for (const QString key : {"k9", "k10", "k11"})
    EXPECT_TRUE(state.insert(newTab(key), clock, [](const SidePanelTab&) { return false; })
                    .evicted.isEmpty());
  EXPECT_EQ(state.tabs.size(), 11);
}

TEST(SidePanelStateTest, ExistingKeyRefreshesInPlaceAndFirstBackgroundTabIsActive) {
  SidePanelClock clock;
  SidePanelState state;
  const auto first = state.insert(newTab("a", false), clock, nullptr);
  EXPECT_EQ(state.activeId, first.id);
  EXPECT_FALSE(state.visible);
  state.insert(
      {"b", SidePanelKind::report, "u", "B", SidePanelOpener::server, QString("tok"), true, true},
      clock, nullptr);
  const auto refreshed = state.insert(
      {"b", SidePanelKind::web, "u2", "B2", SidePanelOpener::user, std::nullopt, false, false},
      clock, nullptr);
  EXPECT_FALSE(refreshed.created);
  const SidePanelTab& b = state.tabs[1];
  EXPECT_EQ(b.id, refreshed.id);
  EXPECT_EQ(b.url, "u2");
  EXPECT_EQ(b.title, "B2");
  EXPECT_EQ(b.kind, SidePanelKind::web);
  EXPECT_EQ(b.kzqToken, "tok");  // kept without a new token
  EXPECT_EQ(b.opener, SidePanelOpener::server);
  EXPECT_TRUE(b.isolated);
  EXPECT_EQ(state.activeId, b.id);  // b was activated when it was made
}

TEST(SidePanelStateTest, RemovalPicksTheNextActiveTab) {
  struct Case {
    const char* name;
    QString active;
    QString closed;
    std::optional<QString> nextActive;
  };
  const QList<Case> cases = {
      {"active middle: its right-hand neighbour", "B", "B", QString("C")},
      {"active last: the new last", "C", "C", QString("B")},
      {"not active: unchanged", "B", "A", QString("B")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidePanelClock clock;
    SidePanelState state;
    QHash<QString, QString> idOf;
    for (const QString key : {"A", "B", "C"}) idOf[key] = state.insert(newTab(key), clock, {}).id;
    state.activate(idOf[c.active], clock);
    state.remove(idOf[c.closed], clock);
    EXPECT_EQ(state.activeId, idOf[*c.nextActive]);
    EXPECT_TRUE(state.visible);
  }
  SidePanelClock clock;
  SidePanelState single;
  single.remove(single.insert(newTab("A"), clock, {}).id, clock);
  EXPECT_FALSE(single.activeId);
  EXPECT_FALSE(single.visible);
}

TEST(SidePanelStateTest, EditsMoveShowRetargetAndReplaceFileTabs) {
  SidePanelClock clock;
  SidePanelState state;
  for (const QString key : {"A", "B", "C"}) state.insert(newTab(key), clock, {});
  struct Move {
    qsizetype from, to;
    QStringList order;
  };
  for (const Move& m : QList<Move>{{0, 9, {"B", "C", "A"}},
                                   {2, -4, {"A", "B", "C"}},
                                   {3, 0, {"A", "B", "C"}},
                                   {1, 1, {"A", "B", "C"}}}) {
    state.move(m.from, m.to);
    EXPECT_EQ(keys(state.tabs), m.order) << m.from << "→" << m.to;
  }

  state.setVisible(false);
  const quint64 before = clock.last;
  EXPECT_TRUE(state.activateKeepingVisibility(state.tabs[0].id, clock));
  EXPECT_FALSE(state.visible);
  EXPECT_EQ(state.tabs[0].activatedSeq, before + 1);
  state.setVisible(true);
  EXPECT_TRUE(state.visible);
  EXPECT_FALSE(SidePanelState().visible);

  state.insert(newTab("file:/a.docx"), clock, {});
  state.retargetFile(state.tabs[1].id, "/a.docx", "a.docx");
  EXPECT_EQ(state.tabs[1].key, "file:/a.docx");
  SidePanelTab editor = state.tabs[0];
  editor.id = "t99";
  editor.key = "file:/a.docx";
  state.replaceFileTabs("/a.docx", editor, clock);
  EXPECT_EQ(keys(state.tabs), QStringList({"A", "C", "file:/a.docx"}));
  EXPECT_EQ(state.activeId, "t99");
}

class SidePanelStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    settings = std::make_unique<SettingsStore>(folder.filePath("settings.ini"));
    store = makeStore(true);
  }
  std::unique_ptr<SidePanelStore> makeStore(bool container) {
    auto made = std::make_unique<SidePanelStore>(SidePanelStore::Environment{
        *settings,
        [this] { return tenant; },
        [this] { return session; },
        [this] { return project; },
        &mirror,
        nullptr,
        container,
    });
    FakeSidePanelStoreNeighbours& hooks = FakeSidePanelStoreNeighbours::bindTo(*made);
    hooks.syncPool = [this](const QSet<QString>& keep, const QSet<QString>& all) {
      lastKeep = keep;
      lastAll = all;
    };
    hooks.sendPageEvent = [this](const QString& tabId, const QString& event) {
      events << event + ":" + tabId;
    };
    hooks.workingFolder = [this] { return workingFolder; };
    return made;
  }
  QJsonObject bucket(const QString& tenantCode) {
    return QJsonDocument::fromJson(settings->value("sidePanel." + tenantCode).toByteArray())
        .object();
  }
  QString openWeb(const PanelOwner& owner, const QString& host, bool activate = true) {
    return *store->openWebTab(owner, QUrl("https://" + host + "/"), std::nullopt, activate);
  }
  const SidePanelState& stateOf(const PanelOwner& owner) {
    return *store->states().constFind(owner);
  }

  QTemporaryDir folder;
  std::unique_ptr<SettingsStore> settings;
  std::optional<QString> tenant = QString("a");
  std::optional<QString> session = QString("S");
  std::optional<QString> project;
  std::optional<QString> workingFolder;
  SidePanelCapsMirror mirror{PanelHosts{}, [] { return QStringLiteral("https://api.x.test"); }};
  std::unique_ptr<SidePanelStore> store;
  QSet<QString> lastKeep;
  QSet<QString> lastAll;
  QStringList events;
  const PanelOwner s = PanelOwner::session("S");
};

TEST_F(SidePanelStoreTest, WebKeysSkipClosedNumbersAndForeignRests) {
  EXPECT_EQ(store->nextWebKey(s), "web:1");
  for (int i = 0; i < 5; ++i) openWeb(s, "h" + QString::number(i));
  for (const QString key : {"web:2", "web:3", "web:4"}) store->closeTabWithKey(s, key);
  EXPECT_EQ(keys(stateOf(s).tabs), QStringList({"web:1", "web:5"}));
  EXPECT_EQ(store->nextWebKey(s), "web:6");
  store->mutate(s, [](SidePanelState& state, SidePanelClock& clock) {
    for (const QString key : {"web:", "web:x", "web:+9", "web:99"})
      state.insert(newTab(key), clock, {});
  });
  EXPECT_EQ(store->nextWebKey(s), "web:100");
}

TEST_F(SidePanelStoreTest, ActivationTellsPagesAndThePoolAcrossOwners) {
  const PanelOwner x = PanelOwner::session("S");
  const PanelOwner y = PanelOwner::project("P");
  const QString w1 = openWeb(x, "one", false);
  const QString w2 = openWeb(x, "two", false);
  const QString w3 = openWeb(y, "three", false);
  const QString w4 = openWeb(y, "four", false);
  events.clear();
  for (const QString& id : {w2, w1}) store->activate(x, id);
  for (const QString& id : {w3, w4}) store->activate(y, id);
  // Only the owner's previous active tab hears of the change.
  EXPECT_EQ(events, QStringList({"deactivated:" + w1, "activated:" + w2, "deactivated:" + w2,
                                 "activated:" + w1, "deactivated:" + w3, "activated:" + w4}));
  // Current owner X (the session): its active page, then the latest of any owner.
  EXPECT_EQ(lastKeep, QSet<QString>({w1, w4, w3}));
  EXPECT_EQ(lastAll, QSet<QString>({w1, w2, w3, w4}));
  EXPECT_TRUE(store->keepsWebViewLoaded(x, w1));
  EXPECT_FALSE(store->keepsWebViewLoaded(x, w2));
  EXPECT_FALSE(store->keepsWebViewLoaded(x, "t999"));

  events.clear();
  const quint64 before = store->clock().last;
  store->activate(x, w1);
  store->activate(x, "t999");  // no such tab: the active one stays and hears nothing
  EXPECT_TRUE(events.isEmpty());
  EXPECT_GT(store->clock().last, before);

  // With a file tab active, the three latest pages of any owner stay.
  workingFolder = folder.path();
  ASSERT_TRUE(store->openFilePreview(folder.filePath("notes.md")));
  EXPECT_EQ(lastKeep, QSet<QString>({w1, w4, w3}));
  store->activate(x, w2);
  EXPECT_EQ(lastKeep, QSet<QString>({w2, w1, w4}));
}

TEST_F(SidePanelStoreTest, EvictionSparesARefusedTabAndLogsTheVictims) {
  const QString pinnedKey = "file:" + folder.filePath("pinned.docx");
  store->setCanEvict([&](const SidePanelTab& tab) { return tab.key != pinnedKey; });
  store->openFileTab(folder.filePath("pinned.docx"), s);
  const QString pinned = stateOf(s).tabs.first().id;
  QStringList opened;
  for (int i = 0; i < 7; ++i) opened << openWeb(s, "h" + QString::number(i));
  LogCapture log(QStringLiteral("SidePanel"));
  const QString ninth = openWeb(s, "h7");
  // The refused tab was activated longest ago, so the next one goes.
  EXPECT_TRUE(stateOf(s).tab(pinned));
  EXPECT_FALSE(stateOf(s).tab(opened[0]));
  EXPECT_EQ(stateOf(s).tabs.size(), 8);
  EXPECT_EQ(log.messages(), QStringList({"s:S 满 8 个，淘汰 " + opened[0] + "(web)",
                                         "隔离 → s:S 新 third_party tab=" + ninth +
                                             " from=nil activate=true url=https://h7/"}));
}

TEST_F(SidePanelStoreTest, EveryMutationRewritesTheTenantBucket) {
  workingFolder = folder.path();
  ASSERT_TRUE(store->openFilePreview(folder.filePath("a.txt")));
  store->openReportTab({"https://r.x.test/r/1", "R", QString("secret-token")});
  const QJsonObject owners = bucket("a")["owners"].toObject();
  const QJsonObject owner = owners["s:S"].toObject();
  ASSERT_EQ(owner["tabs"].toArray().size(), 2);
  EXPECT_EQ(owner["activeKey"].toString(), "report:S");
  EXPECT_FALSE(settings->value("sidePanel.a").toByteArray().contains("secret-token"));
  EXPECT_EQ(mirror.tabs(QString("S")).size(), 2);

  // The folder itself is not inside itself; outside the folder nothing opens.
  EXPECT_FALSE(store->openFilePreview(folder.path()));
  EXPECT_FALSE(store->openFilePreview("/elsewhere/b.txt"));
  // Nor is a link in the folder to a file elsewhere.
  QTemporaryDir elsewhere;
  QFile(elsewhere.filePath("secret.txt")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::link(elsewhere.filePath("secret.txt"), folder.filePath("alias.txt")));
  EXPECT_FALSE(store->openFilePreview(folder.filePath("alias.txt")));

  store->closeReportTab();
  store->closeFileTab();
  EXPECT_FALSE(bucket("a")["owners"].toObject().contains("s:S"));
  EXPECT_TRUE(store->states().isEmpty());
  EXPECT_TRUE(mirror.tabs(QString("S")).isEmpty());
}

TEST_F(SidePanelStoreTest, TenantSwitchRebuildsFromTheTenantsBucket) {
  const QString first = openWeb(s, "a-one");
  tenant = QString("b");
  EXPECT_FALSE(store->states().isEmpty());  // not noticed until the next operation
  EXPECT_EQ(store->nextWebKey(s), "web:1");
  EXPECT_EQ(store->boundTenant(), "b");
  EXPECT_TRUE(store->states().isEmpty());
  openWeb(s, "b-one");
  EXPECT_TRUE(bucket("b")["owners"].toObject().contains("s:S"));

  tenant = QString("a");
  EXPECT_EQ(store->nextWebKey(s), "web:2");
  ASSERT_EQ(stateOf(s).tabs.size(), 1);
  EXPECT_EQ(stateOf(s).tabs.first().url, "https://a-one/");
  EXPECT_NE(stateOf(s).tabs.first().id, first);  // fresh ids
  EXPECT_EQ(stateOf(s).tabs.first().activatedSeq, 0u);
}

TEST_F(SidePanelStoreTest, RestoreSkipsForeignKeysAndKeepsTheActiveTab) {
  const auto tabs = [](const QStringList& names) {
    QJsonArray out;
    for (const QString& name : names)
      out.append(QJsonObject{{"key", "web:" + name},
                             {"kind", "web"},
                             {"url", "https://" + name.toLower() + "/"},
                             {"title", name},
                             {"opener", "user"}});
    return out;
  };
  const auto owner = [&](const QStringList& names, const QString& active) {
    return QJsonObject{{"tabs", tabs(names)}, {"activeKey", "web:" + active}, {"visible", true}};
  };
  const QStringList aToJ = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
  const QJsonObject stored{{"v", 1},
                           {"tenant", "a"},
                           {"owners", QJsonObject{{"s:abc", owner(aToJ, "D")},
                                                  {"s:b", owner(aToJ, "B")},
                                                  {"p:", owner({"X"}, "X")},
                                                  {"x:1", owner({"X"}, "X")},
                                                  {"d:doc", owner({"Y"}, "Y")}}}};
  settings->setValue("sidePanel.a", QJsonDocument(stored).toJson(QJsonDocument::Compact));
  LogCapture log(QStringLiteral("SidePanel"));
  store->syncTenant();
  EXPECT_TRUE(log.messages().contains("tab 清单换到租户 a 的桶：3 个归属者、17 个 tab"));
  const SidePanelState& abc = stateOf(PanelOwner::session("abc"));
  EXPECT_EQ(keys(abc.tabs),
            QStringList({"web:A", "web:D", "web:E", "web:F", "web:G", "web:H", "web:I", "web:J"}));
  EXPECT_EQ(abc.activeTab()->key, "web:D");
  EXPECT_TRUE(abc.visible);
  for (const SidePanelTab& tab : abc.tabs) EXPECT_EQ(tab.activatedSeq, 0u);
  EXPECT_EQ(stateOf(PanelOwner::session("b")).activeTab()->key, "web:A");
  EXPECT_TRUE(store->states().contains(PanelOwner::document("doc")));
}

TEST_F(SidePanelStoreTest, SessionChangeClosesForeignLiveDraftsOnly) {
  QHash<QString, QString> idOf;
  store->mutate(s, [&](SidePanelState& state, SidePanelClock& clock) {
    for (const QString path : {"/r/live/S", "/r/live/X", "/r/live"})
      idOf[path] =
          state
              .insert({"report:" + path, SidePanelKind::report, "https://api.x.test" + path, "R",
                       SidePanelOpener::server, std::nullopt, false, false},
                      clock, {})
              .id;
    state.insert({"report:bad", SidePanelKind::report, "::not an address", "R",
                  SidePanelOpener::server, std::nullopt, false, false},
                 clock, {});
  });
  LogCapture log(QStringLiteral("SidePanel"));
  store->dropLiveDrafts("S");
  EXPECT_EQ(keys(stateOf(s).tabs), QStringList({"report:/r/live/S", "report:bad"}));
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_EQ(log.lines().first().level, "warn");
  EXPECT_EQ(log.messages().first(), "会话 S 的 tab " + idOf["/r/live/X"] +
                                        " 是会话 X 的实时稿，已关掉；会话 S 的 tab " +
                                        idOf["/r/live"] + " 是会话 <缺失> 的实时稿，已关掉");
  // The session's active tab counts as just used; the hidden panel stays hidden.
  EXPECT_EQ(stateOf(s).activeTab()->key, "report:/r/live/S");
  EXPECT_EQ(stateOf(s).activeTab()->activatedSeq, store->clock().last);
  EXPECT_FALSE(stateOf(s).visible);
}

TEST_F(SidePanelStoreTest, ResetRemovesEveryBucket) {
  openWeb(s, "one");
  tenant = QString("b");
  openWeb(s, "two");
  ASSERT_TRUE(settings->contains("sidePanel.a"));
  ASSERT_TRUE(settings->contains("sidePanel.b"));
  store->reset();
  EXPECT_FALSE(settings->contains("sidePanel.a"));
  EXPECT_FALSE(settings->contains("sidePanel.b"));
  EXPECT_TRUE(store->states().isEmpty());
  EXPECT_EQ(store->boundTenant(), std::nullopt);
  EXPECT_TRUE(mirror.tabs(QString("S")).isEmpty());
}

TEST_F(SidePanelStoreTest, ContainerOffChangesNothing) {
  store = makeStore(false);
  workingFolder = folder.path();
  EXPECT_EQ(store->openWebTab(s, QUrl("https://x.test/")), std::nullopt);
  EXPECT_FALSE(store->openFilePreview(folder.filePath("a.txt")));
  const auto placement = store->openReportTab({"https://r.x.test/r/1", "R", {}}, QString("N"));
  EXPECT_EQ(placement.sessionId, "N");
  EXPECT_TRUE(placement.placedElsewhere);
  store->activate(s, "t1");
  store->dropLiveDrafts("S");
  EXPECT_TRUE(store->states().isEmpty());
  EXPECT_FALSE(settings->contains("sidePanel.a"));
  EXPECT_TRUE(lastAll.isEmpty());
  EXPECT_TRUE(events.isEmpty());
}

TEST_F(SidePanelStoreTest, EditorTabClosesOnlyWhenTheEditorAgrees) {
  std::function<void(bool)> pending;
  FakeSidePanelEditors& editors = FakeSidePanelEditors::bindTo(*store);
  editors.editorShowsTabAnswer = [](const SidePanelTab& tab) {
    return tab.kind == SidePanelKind::file;
  };
  editors.closeThroughEditorCall = [&](const PanelOwner&, const QString&,
                                       std::function<void(bool)> done) { pending = done; };
  workingFolder = folder.path();
  ASSERT_TRUE(store->openFilePreview(folder.filePath("doc.docx")));
  const QString id = stateOf(s).tabs.first().id;
  store->closeTab(s, id);
  ASSERT_TRUE(pending);
  pending(false);
  EXPECT_TRUE(stateOf(s).tab(id));
  store->closeTab(s, id);
  pending(true);
  EXPECT_FALSE(store->states().contains(s));
}

TEST_F(SidePanelStoreTest, SessionSpreadsheetTabFollowsTheBoundFile) {
  store->mutate(s, [](SidePanelState& state, SidePanelClock& clock) {
    state.insert({"excel:/u.xlsx", SidePanelKind::excel, "/u.xlsx", "u.xlsx", SidePanelOpener::user,
                  std::nullopt, false, false},
                 clock, {});
  });
  store->syncSessionSpreadsheetTab("S", QString("/a.xlsx"));
  store->syncSessionSpreadsheetTab("S", QString("/b.xlsx"));
  EXPECT_EQ(keys(stateOf(s).tabs), QStringList({"excel:/u.xlsx", "excel:/b.xlsx"}));
  EXPECT_EQ(stateOf(s).activeTab()->key, "excel:/b.xlsx");
  store->syncSessionSpreadsheetTab("S", std::nullopt);
  EXPECT_EQ(keys(stateOf(s).tabs), QStringList({"excel:/u.xlsx"}));
}

TEST_F(SidePanelStoreTest, ReportWithoutAnySessionOpensNothing) {
  session.reset();
  LogCapture log(QStringLiteral("SidePanel"));
  const auto placement = store->openReportTab({"https://r.x.test/r/1?k=secret", "R", {}});
  EXPECT_EQ(placement.sessionId, std::nullopt);
  EXPECT_FALSE(placement.placedElsewhere);
  EXPECT_TRUE(store->states().isEmpty());
  EXPECT_TRUE(log.messages().contains(
      "⚠️ 报告没有可挂的会话（未点名、当前也没有），不开 "
      "url=https://r.x.test/r/1"));
}

}  // namespace
