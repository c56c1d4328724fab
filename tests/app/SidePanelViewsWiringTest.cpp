// The side panel's views in the app: the main window's "SidePanelSplit" pane follows the
// foreground owner's panel in the app's store and measures the area it shares with the chat;
// its cloud-PC tabs ask the app's control store.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/SidePanelServices.h"
#include "app/wiring/SidePanel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "core/ConfigManager.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "web/sidepanel/CloudPCControlStore.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>

namespace {

using SidePanelViewsWiringTest = AppServicesTestBed;
using Shows = SidePanelSplit::Shows;

TEST_F(SidePanelViewsWiringTest, TheSplitFollowsTheForegroundOwnersPanel) {
  AppServices& app = wiredServices();
  EXPECT_EQ(Wiring::makeSidePanelSplit(app, "ChatPanelView", 280), nullptr);

  QWidget area;
  auto* row = new QHBoxLayout(&area);
  row->addWidget(new QWidget, 1);
  auto* split =
      qobject_cast<SidePanelSplit*>(Wiring::makeSidePanelSplit(app, "SidePanelSplit", 320));
  ASSERT_TRUE(split);
  row->addWidget(split);
  area.resize(1100, 700);
  area.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(split->showing(), Shows::nothing);
  EXPECT_EQ(app.state().previewHostWidth(), 1100);

  auto* store = &app.features().sidePanel().store;
  ASSERT_TRUE(store);
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QString("s1"));
  store->mutate(PanelOwner::session("s1"), [&](SidePanelState& state, SidePanelClock& clock) {
    state.insert({"file:/w/a.png", SidePanelKind::file, "/w/a.png", "a.png"}, clock,
                 store->canEvict());
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(split->showing(), Shows::panel);
  EXPECT_EQ(split->width(), 1 + 320) << "the main window's width is the default";
  split->setProperty("defaultWidth", 400.0);
  EXPECT_EQ(split->width(), 1 + 400);

  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QString("s2"));
  EXPECT_EQ(split->showing(), Shows::nothing);
}

// The split's cloud-PC tabs ask the app's control store, whose hand-back sentence reaches the
// chat request of the tab's session.
TEST_F(SidePanelViewsWiringTest, AHandBackSpeaksIntoTheTabsCurrentSession) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-h"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-h"));
  app.config().setUserUnionId(QStringLiteral("on_h"));
  app.state().setIsAuthenticated(true);
  fake.on("POST", CloudPCControlStore::controlPath,
          FakeReply::json(QJsonObject{{"ok", true}, {"controller", "ai"}}));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "done"}, {"msg_id", "srv-h"}}}));
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-h"));

  CloudPCControlStore& control = app.features().cloudPCControl();
  EXPECT_EQ(&control, &app.features().cloudPCControl());
  SidePanelTab tab;
  tab.id = QStringLiteral("t1");
  tab.kind = SidePanelKind::cloudPC;
  tab.url = fake.baseURL() + CloudPCControlStore::viewPathPrefix +
            QStringLiteral("abcdefghijklmnopqrstuvwxyz012345");
  control.setEnlarged(true, tab.id);
  control.requestControl(false, tab, PanelOwner::session(QStringLiteral("s-h")), {});
  const auto turns = [&] {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/chat/events")) found << request;
    return found;
  };
  ASSERT_TRUE(waitUntil([&] { return turns().size() == 1; }));
  const QJsonObject turn = turns()[0].json();
  EXPECT_EQ(turn.value("session_id"), QJsonValue("s-h"));
  EXPECT_EQ(turn.value("messages").toArray().last().toObject().value("content"),
            QJsonValue(CloudPCControlStore::handbackText()));
  EXPECT_EQ(control.controller(tab.id), CloudPCControl::Controller::ai);
  EXPECT_FALSE(control.isEnlarged(tab.id));
}

}  // namespace
