// Blueprints in the running app: the tenant reset empties the blueprint chat and moves the
// history to the new tenant's folder; the office centre's blueprint tool is the blueprint page.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/wiring/Office.h"
#include "office/blueprints/BlueprintPageView.h"
#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintSessionStore.h"
#include "office/centre/OfficeCenterView.h"
#include "office/presentation/PPTService.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <memory>

using BlueprintsWiringTest = AppServicesTestBed;

TEST_F(BlueprintsWiringTest, ATenantSwitchEmptiesTheBlueprintChatAndMovesTheHistory) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireBlueprints(app);
  BlueprintService& service = app.features().blueprints();
  BlueprintSessionStore& store = app.features().blueprintStore();
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::BlueprintService), &service);
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::BlueprintSessionStore), &store);
  ASSERT_TRUE(waitUntil([&] { return store.isLoaded(); }));

  service.setMessages(
      {PPTChatMessage::make(PPTChatMessage::Role::user, QStringLiteral("旧团队的蓝图"))});
  service.setHtmlPages({QStringLiteral("<html></html>")});
  store.save(service.currentSessionId(), service.messages(), service.htmlPages());
  ASSERT_EQ(store.sessions().size(), 1);

  app.state().switchTenant(QStringLiteral("tenant-b"), QStringLiteral("另一个团队"));
  EXPECT_TRUE(service.messages().isEmpty());
  EXPECT_TRUE(service.htmlPages().isEmpty());
  EXPECT_TRUE(store.sessions().isEmpty());
  EXPECT_EQ(store.paths().dir,
            Paths::appSupportDirectory() + QStringLiteral("/blueprint_sessions/tenant-b"));

  // The office centre's blueprint tool is the blueprint page.
  app.features().presentationChat().setSelectedCapabilityId(QStringLiteral("blueprint_generate"));
  std::unique_ptr<QWidget> made(Wiring::makeOfficeCentre(app, QStringLiteral("OfficeCenterView")));
  auto* centre = qobject_cast<OfficeCenterView*>(made.get());
  ASSERT_TRUE(centre);
  EXPECT_TRUE(qobject_cast<BlueprintPageView*>(centre->toolWidget()));
}
