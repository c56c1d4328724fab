// The travel assistant as the app makes it: the tenant's prompt reaches the travel chat, its
// usage adds to the chat engine's counters, and a tenant reset empties the conversation and reads
// the new tenant's sessions.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/ChatEngine.h"
#include "core/ConfigManager.h"
#include "features/travel/TravelService.h"
#include "features/travel/TravelSessionStore.h"
#include "state/AppState.h"
#include "state/FeatureConfig.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using TravelWiringTest = AppServicesTestBed;

TEST_F(TravelWiringTest, TheTravelChatFollowsTheTenantAndCountsTowardsTheEngine) {
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events(
              {QJsonObject{{"type", "chunk"}, {"content", "推荐 G101"}},
               QJsonObject{{"type", "usage"}, {"input_tokens", 5}, {"output_tokens", 0}}}));
  AppServices& app = makeServices();
  app.config().setTenantCode(QStringLiteral("tenant-1"));
  Wiring::wireAll(app);
  TravelService& travel = app.features().travel();
  TravelSessionStore& store = app.features().travelStore();
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::TravelService), &travel);
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::TravelSessionStore), &store);

  FeatureConfig config;
  config.stringConfigs = {{"travel_system_prompt", "今天 {{today}}，只订高铁"}};
  app.state().applyFeatureConfig(config);
  EXPECT_EQ(travel.systemPromptOverride, "今天 {{today}}，只订高铁");

  const int engineInput = app.chatEngine().sessionInputTokens();
  travel.send(QStringLiteral("下周一北京到深圳"));
  ASSERT_TRUE(waitUntil([&] { return !travel.isLoading(); }));
  // The chat's own request: the design service's history probe may land after it.
  QList<RecordedRequest> turns;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "POST" && request.path == "/api/native/chat/events") turns << request;
  ASSERT_FALSE(turns.isEmpty());
  EXPECT_TRUE(turns.constLast().json().value("extra_context").toString().endsWith("只订高铁"));
  EXPECT_EQ(travel.inputTokens(), 5);
  EXPECT_EQ(app.chatEngine().sessionInputTokens(), engineInput + 5);
  ASSERT_TRUE(waitUntil([&] { return store.sessions().size() == 1; }));

  app.state().applyFeatureConfig(FeatureConfig());
  EXPECT_EQ(travel.systemPromptOverride, std::nullopt);

  app.config().setTenantCode(QStringLiteral("tenant-2"));
  app.state().resetForTenantChange();
  EXPECT_TRUE(travel.messages().isEmpty());
  EXPECT_TRUE(store.sessions().isEmpty());
  EXPECT_TRUE(store.paths().dir.endsWith(QStringLiteral("/travel_sessions/tenant-2")));
  store.waitForIdle();
}

}  // namespace
