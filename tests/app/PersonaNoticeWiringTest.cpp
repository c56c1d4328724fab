// The persona notices as the app wires them: the engine's persona pushes reach the service, its
// notices go out as desktop notifications on a private bus with the persona identifiers, a click
// opens the matter; the shell targets, the state's ports and the tenant reset answer through the
// persona and company-projects services.
#include "AppServicesTestBed.h"
#include "FakeNotificationServer.h"

#include "app/FeatureServices.h"
#include "app/MenuBarManager.h"
#include "app/NotificationManager.h"
#include "app/ShellTargets.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Features.h"
#include "chat/engine/ChatEngine.h"
#include "core/ConfigManager.h"
#include "platform/FreedesktopNotifier.h"
#include "platform/LauncherEntry.h"
#include "state/AppState.h"
#include "state/PersonaBadgeNotice.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "workspace/experts/CompanyProjectsService.h"
#include "workspace/personas/PersonaDelegateService.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QProcess>

namespace {

class PersonaNoticeWiringTest : public AppServicesTestBed {
 protected:
  void SetUp() override {
    AppServicesTestBed::SetUp();
    ASSERT_EQ(bus.start(), QString());
    address = bus.address();
    ASSERT_TRUE(server.serve(address));

    AppServices& app = wiredServices();
    app.config().setTenantCode(QStringLiteral("t-1"));
    notifier = std::make_unique<FreedesktopNotifier>(
        QDBusConnection::connectToBus(address, QStringLiteral("client")));
    manager = std::make_unique<NotificationManager>(
        *notifier, NotificationManager::Environment{.state = app.state(),
                                                    .config = app.config(),
                                                    .windows = app.windows(),
                                                    .menuBar = app.menuBar(),
                                                    .targets = app.shellTargets()});
    // The wired service posts through the app's manager; here through the private bus's.
    app.features().personaDelegate().notices().bind(Wiring::personaDesktopNotices(*manager));
  }

  void TearDown() override {
    manager.reset();
    notifier.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
  }

  PrivateBus bus;
  QString address;
  FakeNotificationServer server;
  std::unique_ptr<FreedesktopNotifier> notifier;
  std::unique_ptr<NotificationManager> manager;
};

TEST_F(PersonaNoticeWiringTest, PushedFramesNotifyOnceOrEachTimeAndADraftClickOpensItsMatter) {
  fake.on("GET", "/client/persona/delegate/board/badge",
          FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"total", 120}}}}));
  WebSocketChatService& engine = services->chatEngine();
  const QJsonObject draft{{"type", "persona_draft"},
                          {"draftId", 42},
                          {"matterId", "m-1"},
                          {"tenantCode", "t-1"},
                          {"snippet", "<b>好</b>"}};
  const QJsonObject talk{{"type", "persona_talk"}, {"tenantCode", "t-1"}, {"tab", "books"}};
  for (const QJsonObject& frame : {draft, draft, talk, talk}) Q_EMIT engine.personaPushed(frame);

  ASSERT_TRUE(waitUntil([&] { return server.shown.size() == 3; }));
  EXPECT_EQ(server.shown.at(0).summary, "分身给你拟了一条草稿");
  EXPECT_EQ(server.shown.at(0).body, "对方说：「&lt;b&gt;好&lt;/b&gt;」");
  EXPECT_EQ(server.shown.at(1).summary, "分身找你");
  EXPECT_EQ(server.shown.at(2).replacesId, 0u) << "talk notices are not de-duplicated";
  ASSERT_TRUE(waitUntil([&] { return manager->shownRequestIds().size() == 3; }));
  EXPECT_TRUE(manager->shownRequestIds().contains("personadraft:42"));
  PersonaDelegateService& personas = services->features().personaDelegate();
  ASSERT_TRUE(waitUntil([&] { return personas.badgeTotal() == 120; }));

  server.click(server.shown.at(0).id);
  AppState& state = services->state();
  ASSERT_TRUE(waitUntil([&] { return state.showingSelfPersona(); }));
  EXPECT_EQ(state.selfPersonaWebPath(), "/persona?tab=tasks&matter=m-1");
  server.click(server.shown.at(1).id);
  ASSERT_TRUE(waitUntil([&] { return state.selfPersonaWebPath() == "/persona?tab=books"; }));
}

TEST_F(PersonaNoticeWiringTest, TargetsPortsAndTheTenantResetReachTheServices) {
  AppServices& app = *services;
  ShellTargets& targets = app.shellTargets();
  ASSERT_TRUE(targets.personas.isBound());
  EXPECT_EQ(targets.personas->routeForTab(QStringLiteral("habits")), "/persona?tab=understanding");
  AppState& state = app.state();
  EXPECT_EQ(state.personaRoutes()->assistantTasksRoute(QStringLiteral("t 1")),
            "/persona?tab=pelko&task=t%201");

  CompanyProjectsService& projects = app.features().companyProjects();
  fake.on("GET", "/client/goals/my-todos", FakeReply::raw(500, ""));
  fake.on("GET", "/client/goals/my-projects",
          FakeReply::json(QJsonObject{
              {"code", 0},
              {"data",
               QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "p1"}, {"status", "ok"}}}}}}}));
  projects.refresh(QStringLiteral("appear"));
  ASSERT_TRUE(waitUntil([&] { return projects.state().has_value(); }));
  EXPECT_TRUE(state.companyProjects()->hasProjects());

  PersonaDelegateService& personas = app.features().personaDelegate();
  personas.setBadgeTotal(4);
  const int generation = personas.generation();
  state.resetForTenantChange();
  EXPECT_EQ(personas.generation(), generation + 1);
  EXPECT_EQ(personas.badgeTotal(), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !projects.state().has_value(); }));
  EXPECT_FALSE(state.companyProjects()->hasProjects());
}

TEST_F(PersonaNoticeWiringTest, TheLauncherCountGoesOutAsTheLauncherEntrySignal) {
  QProcess monitor;
  monitor.start(QStringLiteral("dbus-monitor"),
                {QStringLiteral("--address"), address,
                 QStringLiteral("type='signal',interface='com.canonical.Unity.LauncherEntry'")});
  ASSERT_TRUE(monitor.waitForStarted()) << "dbus-monitor is needed (Debian package dbus)";
  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("launcher"));
  QByteArray seen;
  // The monitor listens only once it has registered; until then the signals go unseen.
  ASSERT_TRUE(waitUntil([&] {
    LauncherEntry::sendCount(bus, QStringLiteral("velto"), 120);
    seen += monitor.readAllStandardOutput();
    return seen.contains("int64 120");
  }));
  EXPECT_TRUE(seen.contains("string \"application://velto.desktop\""));
  EXPECT_TRUE(seen.contains("member=Update"));
  seen.clear();
  LauncherEntry::sendCount(bus, QStringLiteral("velto"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] {
    seen += monitor.readAllStandardOutput();
    return seen.contains("boolean false");
  }));
  EXPECT_TRUE(seen.contains("int64 0"));
  monitor.kill();
  monitor.waitForFinished();
}

}  // namespace
