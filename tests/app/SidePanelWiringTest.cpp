// The side panel's and web panels' plugs into the app: the turn builders' capability element
// and web-view header, the conversation service's H5 panel cache, the tenant reset's menu and
// registry, the side panel store's tenant, sign-out and preview plugs, and the agent's H5 panels.
#include "AppServicesTestBed.h"

#include "agent/server/NativeActionDispatcher.h"
#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/SidePanelServices.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/sessions/ConversationService.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "web/host/PanelOwner.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/SidePanelBridge.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelState.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

using SidePanelWiringTest = AppServicesTestBed;

TEST_F(SidePanelWiringTest, TurnBuildersReportTheSessionsTabsAndItsWebTab) {
  AppServices& app = wiredServices();
  ASSERT_TRUE(app.chatEngine().panelHost().isBound());
  ChatPanelHost& hooks = *app.chatEngine().panelHost();
  ASSERT_TRUE(app.sidePanelContainer());

  const QJsonArray empty = hooks.capabilityReport({"office_editor"}, "s1");
  ASSERT_EQ(empty.size(), 2);
  EXPECT_EQ(empty[1].toObject().value("side_panel").toObject().value("tabs").toArray().size(), 0);
  EXPECT_FALSE(hooks.hasDrivableWebPage("s1"));

  SidePanelTab web;
  web.id = "t1";
  web.key = "web:1";
  web.kind = SidePanelKind::web;
  web.url = "https://example.com/";
  QHash<PanelOwner, SidePanelState> states;
  states.insert(PanelOwner::session("s1"), {{web}, QString("t1"), true});
  app.features().sidePanel().mirror.update(states);
  EXPECT_TRUE(hooks.hasDrivableWebPage("s1"));
  const QJsonObject entry = hooks.capabilityReport({}, "s1")[0]
                                .toObject()
                                .value("side_panel")
                                .toObject()
                                .value("tabs")
                                .toArray()[0]
                                .toObject();
  EXPECT_EQ(entry.value("origin"), "third_party");
  EXPECT_EQ(entry.value("active"), true);
  ASSERT_TRUE(app.taskRunner().capabilities().isBound());
  EXPECT_EQ(app.taskRunner().capabilities()->capabilityReport({}, std::nullopt).size(), 1);
}

TEST_F(SidePanelWiringTest, ConversationServiceKeepsPanelsInTheTenantBucket) {
  AppServices& app = wiredServices();
  ASSERT_TRUE(app.conversations().h5Panels().isBound());
  H5PanelCache& hooks = *app.conversations().h5Panels();
  hooks.remember("acme", "s1", H5PreviewInfo{"https://docs.test/p", "P", QString("tok")});
  EXPECT_TRUE(app.settings().contains("h5PanelCache.acme"));
  EXPECT_FALSE(app.settings().value("h5PanelCache.acme").toByteArray().contains("tok"));
  const std::optional<H5PreviewInfo> page = hooks.panelFor("acme", "s1");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->title, "P");
  EXPECT_EQ(page->kzqToken, std::nullopt);
  hooks.removeAll();
  EXPECT_FALSE(app.settings().contains("h5PanelCache.acme"));
  EXPECT_EQ(hooks.panelFor("acme", "s1"), std::nullopt);
}

TEST_F(SidePanelWiringTest, TenantResetRestartsTheMenuAndEmptiesTheRegistry) {
  fake.on("GET", "/api/menu",
          FakeReply::json(QJsonObject{{"groups", QJsonArray{}}, {"kzq_token", "k2"}}));
  credentials.insert("Velto.kzqToken", "k1");
  AppServices& app = wiredServices();
  ASSERT_TRUE(app.state().menu().isBound());
  EXPECT_EQ(MenuService::shared().kzqToken(), "k1");
  WebViewRegistry::shared().setCurrentTabId(QString("t9"));

  app.state().tenantReset(TenantResetSlot::WebViewRegistry)->resetForTenantChange();
  EXPECT_EQ(WebViewRegistry::shared().currentTabId(), std::nullopt);
  app.state().tenantReset(TenantResetSlot::MenuService)->resetForTenantChange();
  ASSERT_TRUE(waitUntil([&] { return MenuService::shared().kzqToken() == "k2"; }));
  EXPECT_EQ(app.credentials().read("Velto.kzqToken"), "k2");
}

TEST_F(SidePanelWiringTest, StoreFollowsTheTenantAndForgetsAtSignOut) {
  AppServices& app = wiredServices();
  app.config().setTenantCode(QString("acme"));
  SidePanelStore& store = SidePanelStore::shared();
  const PanelOwner owner = PanelOwner::session("s1");
  ASSERT_TRUE(store.openWebTab(owner, QUrl("https://example.com/")));
  EXPECT_TRUE(app.settings().contains("sidePanel.acme"));
  EXPECT_TRUE(app.features().sidePanel().mirror.hasWebTab(QString("s1")));

  // Another tenant's bucket is empty; the first one's tabs come back with it.
  app.config().setTenantCode(QString("other"));
  app.conversations().handleTenantChanged();
  EXPECT_EQ(store.boundTenant(), "other");
  EXPECT_TRUE(store.states().isEmpty());
  app.config().setTenantCode(QString("acme"));
  app.conversations().handleTenantChanged();
  EXPECT_EQ(store.states().value(owner).tabs.size(), 1);

  ASSERT_TRUE(app.state().filePreview().isBound() && app.shellTargets().sidePanel.isBound());
  EXPECT_FALSE(app.shellTargets().sidePanel->isActiveFileTab(QStringLiteral("/nowhere/x")));

  app.conversations().handleAuthRevoked();
  EXPECT_TRUE(store.states().isEmpty());
  // The pool step after the reset binds the store again, to an empty bucket.
  EXPECT_FALSE(app.settings().value("sidePanel.acme").toByteArray().contains("example.com"));
  EXPECT_FALSE(app.features().sidePanel().mirror.hasWebTab(QString("s1")));
}

TEST_F(SidePanelWiringTest, PageBridgeRetitlesAndClosesThroughTheStoreAndHearsItsEvents) {
  AppServices& app = wiredServices();
  SidePanelStore& store = SidePanelStore::shared();
  ASSERT_TRUE(store.pageEvents().isBound());
  SidePanelBridge& bridge = app.features().sidePanelBridge();
  ASSERT_TRUE(bridge.tabs().isBound() && bridge.links().isBound() && bridge.toasts().isBound());
  EXPECT_EQ(dynamic_cast<NoSidePanelChat*>(bridge.environment().chat.get()), nullptr);

  const PanelOwner owner = PanelOwner::session("s1");
  const std::optional<QString> tab = store.openWebTab(owner, QUrl("https://example.com/"));
  ASSERT_TRUE(tab);
  bridge.tabs()->setTabTitle(owner, *tab, QStringLiteral("报告"));
  EXPECT_EQ(store.states().value(owner).tab(*tab)->title, "报告");
  EXPECT_TRUE(app.settings().value("sidePanel._default").toByteArray().contains("报告"));
  bridge.tabs()->setTabTitle(owner, QStringLiteral("t999"), QStringLiteral("别的"));
  bridge.tabs()->closeTab(owner, *tab);
  EXPECT_TRUE(store.states().value(owner).tabs.isEmpty());
}

TEST_F(SidePanelWiringTest, TheAgentsH5PagesOpenInTheSessionsReportTab) {
  AppServices& app = wiredServices();
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s1"));
  const auto open = [&](const QJsonObject& arguments) {
    return QJsonDocument::fromJson(app.localActions()->dispatch(QStringLiteral("open_h5_panel"),
                                                                arguments, std::nullopt))
        .object();
  };
  const auto reportURL = [](const QString& sessionId) {
    const SidePanelStore& store = SidePanelStore::shared();
    const auto found = store.states().constFind(PanelOwner::session(sessionId));
    const SidePanelTab* tab = found == store.states().constEnd()
                                  ? nullptr
                                  : found->tabWithKey(QStringLiteral("report:") + sessionId);
    return tab ? tab->url : QString();
  };
  EXPECT_EQ(open({{"url", "https://evil.example/"}}).value("reason"), "untrusted_origin");
  const QString live = fake.baseURL() + "/r/live/s1";
  EXPECT_EQ(open({{"url", live}}),
            (QJsonObject{{"ok", true}, {"opened", true}, {"url", live}, {"foreground", true}}));
  EXPECT_EQ(reportURL("s1"), live);
  const QString page = QStringLiteral("https://docs.velto.cn/form");
  EXPECT_EQ(open({{"url", page}, {"session_id", "s2"}}),
            (QJsonObject{{"ok", true}, {"opened", true}, {"url", page}}));
  EXPECT_TRUE(waitUntil([&] { return reportURL("s2") == page; }));
}

// With the side panel's container on, the pages the service pushes open in the shown session's
// report tab when the panel hosts trust them, and its close takes the tab away.
TEST_F(SidePanelWiringTest, PushedPagesOpenAndCloseTheShownSessionsReportTab) {
  AppServices& app = wiredServices();
  app.state().setIsAuthenticated(true);
  WebSocketChatService& engine = app.chatEngine();
  EngineDriver::shown(engine).setCurrentSessionId(QStringLiteral("s1"));
  const auto push = [&](const QJsonObject& frame) {
    EngineDriver::pushFrame(engine,
                            QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
  };
  const auto report = []() -> std::optional<SidePanelTab> {
    const SidePanelStore& store = SidePanelStore::shared();
    const auto found = store.states().constFind(PanelOwner::session("s1"));
    if (found == store.states().constEnd()) return std::nullopt;
    const SidePanelTab* tab = found->tabWithKey(QStringLiteral("report:s1"));
    return tab ? std::optional(*tab) : std::nullopt;
  };

  push({{"type", "open_h5"}, {"url", "https://evil.example/form"}, {"title", "外站"}});
  push({{"type", "open_h5"}, {"url", "https://docs.velto.cn/form"}, {"title", "表单"}});
  ASSERT_TRUE(waitUntil([&] { return report().has_value(); }));
  EXPECT_EQ(report()->url, "https://docs.velto.cn/form");
  EXPECT_EQ(report()->title, "表单");

  push({{"type", "close_h5"}});
  EXPECT_TRUE(waitUntil([&] { return !report().has_value(); }));
}

TEST_F(SidePanelWiringTest, PageActionsBorrowTheSessionsTabsFromTheStore) {
  AppServices& app = wiredServices();
  SidePanelStore& store = SidePanelStore::shared();
  const PanelOwner owner = PanelOwner::session("s1");
  store.openFileTab(QStringLiteral("/tmp/a.pdf"), owner);
  ASSERT_FALSE(store.states().value(owner).tabs.isEmpty());
  const QString file = store.states().value(owner).tabs.constFirst().id;
  // As the dispatcher runs it: off the main thread, the main loop turning meanwhile.
  QByteArray reply;
  std::atomic<bool> done = false;
  std::thread worker([&] {
    reply = app.localActions()->dispatch("webview_url", {{"session_id", "s1"}, {"tab_id", file}},
                                         std::nullopt);
    done = true;
  });
  EXPECT_TRUE(waitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(QJsonDocument::fromJson(reply).object().value("reason").toString(), "tab_not_web");
}

}  // namespace
