// The scene hall as the app makes it: the sidebar's entry shows the hall page in the main
// window, the app state's prefetch fills it and its tenant reset empties it and the design
// service, a skill used there becomes the forced skill of a new session, the link router's
// skill hand-off and the activation's pending results reach the design service.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/MessageRowParts.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/wiring/Web.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatMessage.h"
#include "chat/ui/ChatImageNeighbours.h"
#include "core/ConfigManager.h"
#include "features/scenehall/DesignService.h"
#include "features/scenehall/SceneCard.h"
#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneHallView.h"
#include "features/scenehall/SceneSkillUse.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/KitSymbolButton.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/EmbeddedWebHosts.h"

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
  SceneHallModel& model = app.features().sceneHall();
  DesignService& design = app.features().design();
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
  ASSERT_TRUE(app.shellPorts().design.isBound());
  app.shellPorts().design->fetchPendingResults();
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

// "在设计中心查看" on a chat image opens the design centre at the record the design history holds
// for it, its query aside; an image the history does not hold opens the centre's home and loads
// the history again.
TEST_F(SceneHallWiringTest, AChatImageOpensTheDesignCentreAtItsRecord) {
  fake.on(
      "GET", "/client/creation/history*",
      FakeReply::envelope(QJsonObject{
          {"records", QJsonArray{QJsonObject{
                          {"taskId", "t-7"},
                          {"capability", "poster"},
                          {"outputUrl", "https://oss.test/design-results/a.png"},
                          {"outputUrls", QJsonArray{"https://oss.test/design-results/a.png",
                                                    "https://oss.test/design-results/b.png"}}}}}}));
  AppServices& app = wiredServices();
  AppState& state = app.state();
  const auto none = [] { return std::optional<QUrl>(); };
  EmbeddedWebHosts hosts(EmbeddedWebEnvironment{}, EmbeddedWebHosts::Bases{none, none, none});
  Wiring::useWebHosts(&hosts);
  DesignService& design = app.features().design();
  design.loadHistory();
  ASSERT_TRUE(waitUntil([&] { return design.historyItems().size() == 1; }));
  const auto historyLoads = [&] {
    int loads = 0;
    for (const RecordedRequest& request : fake.requests())
      loads += request.path == "/client/creation/history" ? 1 : 0;
    return loads;
  };
  auto& designCenter = app.features().messageRows().images.neighbours->designCenter;
  ASSERT_TRUE(designCenter.isBound());

  state.setShowingSceneHall(true);
  MessageImage image;
  image.ossUrl = QStringLiteral("https://oss.test/design-results/b.png?sign=1");
  designCenter->openInDesignCenter(image);
  EXPECT_TRUE(state.showingDesignCenter());
  EXPECT_FALSE(state.showingSceneHall());
  ASSERT_TRUE(hosts.design().pendingLanding().has_value());
  EXPECT_EQ(hosts.design().pendingLanding()->taskId, "t-7");
  EXPECT_EQ(hosts.design().pendingLanding()->resultIndex, 1);

  const int loadsBefore = historyLoads();
  image.ossUrl = QStringLiteral("https://oss.test/design-results/newer.png");
  designCenter->openInDesignCenter(image);
  ASSERT_TRUE(hosts.design().pendingLanding().has_value());
  EXPECT_EQ(hosts.design().pendingLanding()->page, "home");
  EXPECT_TRUE(hosts.design().pendingLanding()->taskId.isEmpty());
  EXPECT_TRUE(waitUntil([&] { return historyLoads() > loadsBefore; }));
  Wiring::useWebHosts(nullptr);
}

}  // namespace
