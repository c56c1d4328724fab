// The scene hall as the app makes it: the sidebar's entry shows the hall page in the main
// window, the app state's prefetch fills it and its tenant reset empties it and the design
// service, a skill used there becomes the forced skill of a new session, the link router's
// skill hand-off and the activation's pending results reach the design service.
#include "AppServicesTestBed.h"

#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/ShellHooks.h"
#include "app/ShellTargets.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/ConfigManager.h"
#include "features/scenehall/DesignService.h"
#include "features/scenehall/SceneCard.h"
#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneHallView.h"
#include "features/scenehall/SceneSkillUse.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/KitSymbolButton.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSplitter>

namespace {

using SceneHallWiringTest = AppServicesTestBed;

QJsonObject sceneReply() {
  return QJsonObject{{"categories", QJsonArray{QJsonObject{
                                        {"key", "report"}, {"label", "报告简报"}, {"count", 1}}}},
                     {"items", QJsonArray{QJsonObject{{"id", "weekly"},
                                                      {"name", "周报助手"},
                                                      {"category", "report"},
                                                      {"description", "把一周的记录整理成周报"},
                                                      {"example", "帮我写本周周报"},
                                                      {"params", QJsonArray()}}}}};
}

TEST_F(SceneHallWiringTest, TheHallIsShownPrefetchedResetAndItsSkillsReachTheChat) {
  fake.on("GET", "/client/scene-hall/catalog", FakeReply::envelope(sceneReply()));
  fake.on("POST", "/api/native/sessions", FakeReply::json(QJsonObject{{"id", "s-scene"}}));
  AppServices& app = makeServices();
  app.makeThemeManager();
  app.config().setDeviceId(QStringLiteral("device-s"));
  app.config().setUserUnionId(QStringLiteral("on_s"));
  app.config().setTenantCode(QStringLiteral("tenant-s"));
  Wiring::wireAll(app);
  AppState& state = app.state();
  SceneHallModel& model = Wiring::sceneHallModel(app);
  DesignService& design = Wiring::designService(app);
  EXPECT_EQ(state.tenantReset(TenantResetSlot::SceneHallModel), &model);
  EXPECT_EQ(state.tenantReset(TenantResetSlot::DesignService), &design);

  state.sceneHall()->loadIfNeeded();
  ASSERT_TRUE(waitUntil([&] { return model.items().size() == 1; }));

  // The sidebar's entry sets the flag; the main window shows the hall page with its cards.
  state.setIsAuthenticated(true);
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  state.setShowingSceneHall(true);
  auto* hall = window.view().splitView()->findChild<SceneHallView*>();
  ASSERT_NE(hall, nullptr);
  ASSERT_TRUE(waitUntil([&] { return hall->cards().size() == 1; }));

  // Its use button makes a session and hands it the skill with its example as the draft.
  hall->cards().constFirst()->useButton()->click();
  ASSERT_TRUE(waitUntil([&] { return state.pendingForcedSkill().has_value(); }));
  EXPECT_FALSE(state.showingSceneHall());
  EXPECT_EQ(state.pendingForcedSkill()->id, "weekly");
  EXPECT_EQ(state.pendingForcedSkill()->sessionId, app.chatEngine().currentSessionId());
  EXPECT_EQ(state.pendingForcedSkill()->handoffDraft, "帮我写本周周报");
  const QJsonObject created = [&] {
    for (const RecordedRequest& request : fake.requests())
      if (request.path == "/api/native/sessions") return request.json();
    return QJsonObject();
  }();
  EXPECT_FALSE(created.contains("agent_id"));

  // The link router's hand-off and the activation's pending results.
  state.setPendingForcedSkill(std::nullopt);
  ASSERT_TRUE(app.shellTargets().sceneHall.isBound());
  app.shellTargets().sceneHall->bringIntoChat(model.items().constFirst());
  ASSERT_TRUE(waitUntil([&] { return state.pendingForcedSkill().has_value(); }));
  ASSERT_TRUE(app.shellHooks().design.isBound());
  app.shellHooks().design->fetchPendingResults();
  ASSERT_TRUE(waitUntil([&] {
    for (const RecordedRequest& request : fake.requests())
      if (request.path == "/client/creation/pending_results") return true;
    return false;
  }));

  app.config().setTenantCode(QStringLiteral("tenant-t"));
  state.resetForTenantChange();
  EXPECT_TRUE(model.items().isEmpty());
  EXPECT_EQ(model.tenantGeneration(), 1);
  EXPECT_FALSE(design.isGenerating());
}

}  // namespace
