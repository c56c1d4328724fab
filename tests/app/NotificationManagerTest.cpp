// Desktop notifications over a private session bus with a notification server of the test's
// own: notices go out in their common form, one of the same id replaces the earlier, and a
// click comes back and is routed by the notice's type.
#include "AppServicesTestBed.h"
#include "FakeNotificationServer.h"

#include "FakeShellTargets.h"
#include "app/MenuBarManager.h"
#include "app/NotificationManager.h"
#include "app/ShellTargets.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "diagnostics/UpdateCheckService.h"
#include "platform/FreedesktopNotifier.h"
#include "state/AppState.h"
#include "support/LogCapture.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QRegularExpression>

#include <thread>

namespace {

class NotificationManagerTest : public AppServicesTestBed {
 protected:
  void SetUp() override {
    AppServicesTestBed::SetUp();
    ASSERT_EQ(bus.start(), QString());
    address = bus.address();
    ASSERT_TRUE(server.serve(address));

    AppServices& app = wiredServices();
    notifier = std::make_unique<FreedesktopNotifier>(
        QDBusConnection::connectToBus(address, QStringLiteral("client")));
    manager = std::make_unique<NotificationManager>(
        *notifier, NotificationManager::Environment{.state = app.state(),
                                                    .config = app.config(),
                                                    .windows = app.windows(),
                                                    .menuBar = app.menuBar(),
                                                    .targets = app.shellTargets()});
    app.menuBar().setup(app.state(), MenuBarManager::Collaborators{.updates = app.updates(),
                                                                   .windows = app.windows(),
                                                                   .quit = {},
                                                                   .confirm = {},
                                                                   .startMascot = {},
                                                                   .stopMascot = {}});
    auto t = std::make_shared<FakeShellTargets>();
    t->openCloudDoc = [this](const QString& id, const auto& anchor) {
      calls << "doc " + id + (anchor ? " " + anchor->name + "=" + anchor->value : QString());
    };
    t->openPersonaMatter = [this](const QString& id, bool fromNotification) {
      calls << "matter " + id + (fromNotification ? " notification" : " link");
    };
    t->openPersonaPage = [this](const QString& route) { calls << "persona " + route; };
    FakeShellTargets::bindTo(t, app.shellTargets());
  }

  void TearDown() override {
    manager.reset();
    notifier.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }

  PrivateBus bus;
  QString address;
  FakeNotificationServer server;
  std::unique_ptr<FreedesktopNotifier> notifier;
  std::unique_ptr<NotificationManager> manager;
  QStringList calls;
};

TEST_F(NotificationManagerTest, PermissionFollowsWhetherAServerAnswers) {
  bool granted = false;
  manager->requestPermission([&](bool answer) { granted = answer; });
  ASSERT_TRUE(waitUntil([&] { return granted; }));
  EXPECT_TRUE(manager->notificationsEnabled());
  EXPECT_TRUE(waitUntil([&] {
    return manager->authorizationStatus() == NotificationManager::AuthorizationStatus::authorized;
  }));
}

TEST_F(NotificationManagerTest, NoticesOfOneTaskReplaceEachOtherAndAClickOpensTheBoard) {
  manager->postTaskBoardNotification("任务更新", "写周报 完成", "push", "t-7");
  ASSERT_TRUE(waitUntil([&] { return manager->shownRequestIds().contains("taskboard:t-7"); }));
  manager->postTaskBoardNotification("任务更新", "写周报 已归档", std::nullopt, "t-7");
  ASSERT_TRUE(waitUntil([&] { return server.shown.size() == 2; }));
  EXPECT_EQ(server.shown.at(1).replacesId, server.shown.at(0).id);
  EXPECT_EQ(server.shown.at(0).summary, "任务更新");
  EXPECT_EQ(server.shown.at(0).actions.value(0), "default");
  EXPECT_EQ(server.shown.at(0).hints.value("x-velto-category").toString(), "TASK_BOARD");

  // The click reaches the task board (which the tenant's flags may refuse).
  server.click(server.shown.at(1).id);
  ASSERT_TRUE(waitUntil([&] {
    return services->state().showingPelkoTasks() ||
           services->state().bubbleMessage() == "「Pelko的活儿」在当前公司没有开通";
  }));
  EXPECT_TRUE(services->windows().mainWindow() != nullptr);

  server.close(server.shown.at(1).id);
  ASSERT_TRUE(waitUntil([&] { return manager->shownRequestIds().isEmpty(); }));
  // Another program's notice is none of ours.
  server.click(999);
}

TEST_F(NotificationManagerTest, ClicksAreRoutedByType) {
  AppState& state = services->state();
  services->config().setTenantCode(QStringLiteral("acme"));
  using Info = NotificationManager::UserInfo;
  const struct {
    Info info;
    std::function<bool()> reached;
  } cases[] = {
      {{{"type", "design_web"}}, [&] { return state.showingDesignCenter(); }},
      {{{"type", "projects_web"}}, [&] { return state.showingProjectsCenter(); }},
      {{{"type", "auth_success"}}, [&] { return state.bubbleMessage() == "授权已完成"; }},
      {{{"type", "task_completion"}, {"taskName", "周报"}},
       [&] { return state.bubbleMessage() == "任务完成：周报"; }},
      {{{"type", "doc_mention"},
        {"docId", "d1"},
        {"tenantCode", "acme"},
        {"anchorName", "block"},
        {"anchorValue", "b9"}},
       [&] { return calls.contains("doc d1 block=b9"); }},
      {{{"type", "doc_mention"}, {"docId", "d2"}, {"tenantCode", "other"}},
       [&] {
         return state.bubbleMessage() == "这条提及在租户 other 的文档里，切换到那个租户再看";
       }},
      {{{"type", "persona_draft"}, {"matterId", "m3"}},
       [&] { return calls.contains("matter m3 notification"); }},
      {{{"type", "persona_draft"}}, [&] { return calls.contains("persona /persona?tab=tasks"); }},
      {{{"type", "persona_talk"}, {"tab", "weather"}},
       [&] { return calls.contains("persona /persona?tab=talk"); }},
      {{{"type", "update_info"}},
       [&] { return waitUntil([&] { return state.showingPreferences(); }); }},
  };
  for (const auto& c : cases) {
    state.closeAllCenters();
    manager->handleResponse(c.info, QStringLiteral("default"));
    EXPECT_TRUE(c.reached()) << c.info.value("type").toStdString();
  }
  EXPECT_FALSE(calls.contains("doc d2"));
  EXPECT_EQ(state.preferencesJumpTab(), "about");

  // A dismissal or an unknown type opens nothing.
  state.closeAllCenters();
  manager->handleResponse({{"type", "design_web"}}, QStringLiteral("DISMISS_ACTION"));
  manager->handleResponse({{"type", "something"}}, QStringLiteral("default"));
  manager->handleResponse({}, QStringLiteral("default"));
  EXPECT_TRUE(state.noCenterOpen());
}

TEST_F(NotificationManagerTest, APostFromAnotherThreadGoesOutOnTheMainThread) {
  LogCapture log(QStringLiteral("NotificationManager"));
  std::thread([&] {
    manager->postDesignNotification("出图完成", "海报", "", "design_web");
  }).join();
  ASSERT_TRUE(waitUntil([&] { return server.shown.size() == 1; }));
  EXPECT_EQ(server.shown.front().body, "海报");
  ASSERT_TRUE(waitUntil([&] { return !log.messages().filter("设计通知已发出").isEmpty(); }));
  // The notice's words stay out of the log: their lengths tell it.
  const QString sent = log.messages().filter("设计通知已发出").front();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^✓ 设计通知已发出：len=4 #[0-9a-f]{8} / len=2 "
                                                "#[0-9a-f]{8} tag=-"))
                  .match(sent)
                  .hasMatch())
      << sent.toStdString();
  // Without a tag every notice is a new one.
  manager->postDesignNotification("出图完成", "海报", "", "design_web");
  ASSERT_TRUE(waitUntil([&] { return server.shown.size() == 2; }));
  EXPECT_EQ(server.shown.at(1).replacesId, 0u);
}

TEST_F(NotificationManagerTest, AnUpdateNoticeThatCannotBePostedIsLogged) {
  LogCapture log(QStringLiteral("NotificationManager"));
  // No notification server on the bus any more: the post fails, and says why.
  ASSERT_TRUE(server.leave());
  manager->post(QStringLiteral("velto.update.info.1"), QStringLiteral("update"),
                QStringLiteral("Velto 已是最新版本"), QStringLiteral("当前版本 v1.2.0 已是最新。"),
                {{"type", "update_info"}});
  ASSERT_TRUE(waitUntil([&] { return !log.messages().filter("通知发送失败: ").isEmpty(); }));
  EXPECT_TRUE(log.messages().filter("通知发送失败: ").front().startsWith("❌ 通知发送失败: "));
  EXPECT_TRUE(server.shown.isEmpty());
}

}  // namespace
