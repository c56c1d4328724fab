// Cloud documents as the app wires them: a mention pushed through the engine joins the loaded
// inbox and is notified once on a private bus, whose click asks for the document's window at the
// mention's block; the sidebar's badge and first load, the tenant reset of the inbox and the
// knowledge base, and the knowledge centre page in the main window.
#include "AppServicesTestBed.h"
#include "FakeNotificationServer.h"

#include "FakeShellTargets.h"
#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/NotificationManager.h"
#include "app/ShellTargets.h"
#include "app/wiring/Features.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "core/ConfigManager.h"
#include "features/clouddocs/CloudDocInboxService.h"
#include "features/clouddocs/KnowledgeCenterView.h"
#include "features/clouddocs/KnowledgeService.h"
#include "platform/FreedesktopNotifier.h"
#include "sidebar/SidebarEnvironment.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSplitter>
#include <QTest>

namespace {

class CloudDocsWiringTest : public AppServicesTestBed {
 protected:
  void SetUp() override {
    AppServicesTestBed::SetUp();
    fake.on(
        "GET", "/client/docs/mentions",
        FakeReply::json(QJsonObject{{"data", QJsonObject{{"list", QJsonArray{}}, {"unread", 1}}}}));
    fake.on(
        "GET", "/client/docs/shared",
        FakeReply::json(QJsonObject{{"data", QJsonObject{{"list", QJsonArray{}}, {"unread", 2}}}}));
  }
  int sentTo(const QString& path) const {
    int count = 0;
    for (const RecordedRequest& r : fake.requests()) count += r.path == path;
    return count;
  }
};

TEST_F(CloudDocsWiringTest, APushedMentionJoinsTheInboxAndItsNotificationOpensTheDocument) {
  PrivateBus bus;
  ASSERT_EQ(bus.start(), QString());
  FakeNotificationServer server;
  ASSERT_TRUE(server.serve(bus.address()));

  AppServices& app = wiredServices();
  app.config().setTenantCode(QStringLiteral("t-1"));
  app.config().setUserUnionId(QStringLiteral("on_1"));
  app.state().setIsAuthenticated(true);
  QList<std::pair<QString, std::optional<ShellTargets::DocAnchor>>> opened;
  auto targets = std::make_shared<FakeShellTargets>();
  targets->openCloudDoc = [&opened](const QString& id, const auto& anchor) {
    opened.append({id, anchor});
  };
  FakeShellTargets::bindTo(targets, app.shellTargets());
  {
    FreedesktopNotifier notifier(
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("client")));
    NotificationManager manager(notifier, {.state = app.state(),
                                           .config = app.config(),
                                           .windows = app.windows(),
                                           .menuBar = app.menuBar(),
                                           .targets = app.shellTargets()});
    CloudDocInboxService& inbox = app.features().cloudDocInbox();
    Wiring::postMentionNotices(inbox, manager);

    // The sidebar's first showing loads both lists once; its badge adds them.
    SidebarPorts& hooks = app.sidebar().ports();
    hooks.inbox->loadInboxOnce();
    hooks.inbox->loadInboxOnce();
    ASSERT_TRUE(waitUntil([&] { return hooks.inbox->inboxUnread() == 3; }));
    EXPECT_EQ(sentTo("/client/docs/mentions"), 1);

    const QJsonObject frame{
        {"type", "mention"},
        {"mentionId", "mn-1"},
        {"docId", "DocQ3"},
        {"source", "body"},
        {"blockId", "blk-9"},
        {"tenantCode", "t-1"},
        {"unread", 4},
        {"notice", QJsonObject{{"title", "王磊提到了你"}, {"body", "《Q3 经营复盘》"}}}};
    const QString text = QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    EngineDriver::pushFrame(app.chatEngine(), text);
    EngineDriver::pushFrame(app.chatEngine(), text);
    ASSERT_TRUE(waitUntil([&] { return manager.shownRequestIds().contains("docmention:mn-1"); }));
    EXPECT_EQ(inbox.mentions().size(), 1);
    EXPECT_EQ(hooks.inbox->inboxUnread(), 6);
    ASSERT_TRUE(waitUntil([&] { return !server.shown.isEmpty(); }));
    // A round trip on the app's bus connection: a second notice sent after the first has
    // reached the server by the time this answer is back.
    const QDBusPendingCall roundTrip =
        QDBusConnection(QStringLiteral("client"))
            .asyncCall(QDBusMessage::createMethodCall(
                FreedesktopNotifier::service, FreedesktopNotifier::path,
                FreedesktopNotifier::interface, QStringLiteral("GetCapabilities")));
    ASSERT_TRUE(waitUntil([&] { return roundTrip.isFinished(); }));
    EXPECT_FALSE(roundTrip.isError());
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown.at(0).summary, "王磊提到了你");

    server.click(server.shown.at(0).id);
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.at(0).first, "DocQ3");
    EXPECT_EQ(opened.at(0).second, (ShellTargets::DocAnchor{"block", "blk-9"}));

    // The tenant switch forgets the inbox and starts the knowledge base afresh.
    app.state().resetForTenantChange();
    EXPECT_TRUE(inbox.mentions().isEmpty());
    EXPECT_EQ(hooks.inbox->inboxUnread(), std::nullopt);
    EXPECT_EQ(app.features().knowledge().tenantGeneration(), 1);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

TEST_F(CloudDocsWiringTest, TheMainWindowShowsTheKnowledgeCentre) {
  fake.on("GET", "/api/native/knowledge/sessions",
          FakeReply::json(QJsonObject{{"data", QJsonObject{{"session_id", "ks-1"}}}}));
  AppServices& app = wiredServices();
  app.state().setIsAuthenticated(true);
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  app.state().closeAllCenters();
  app.state().setShowingKnowledgeCenter(true);
  ASSERT_TRUE(
      waitUntil([&] { return window.view().splitView()->findChild<KnowledgeCenterView*>(); }));
  ASSERT_TRUE(waitUntil([&] { return app.features().knowledge().currentSessionId() == "ks-1"; }));
}

}  // namespace
