#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/WebSocketChatService.h"
#include "features/travel/TravelService.h"
#include "features/travel/TravelSessionStore.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "state/AppStateNeighbours.h"

#include <QPointer>

namespace Wiring {

namespace {

const QString kStoreName = QStringLiteral("TravelSessionStore");
const QString kServiceName = QStringLiteral("TravelService");

// The tenant's "travel_system_prompt", handed over at every applied feature configuration.
class TravelPromptAdapter final : public AppStateTravelPrompt {
 public:
  explicit TravelPromptAdapter(TravelService& service) : service_(&service) {}
  void setSystemPromptOverride(const std::optional<QString>& prompt) override {
    if (service_) service_->systemPromptOverride = prompt;
  }

 private:
  QPointer<TravelService> service_;
};

}  // namespace

TravelSessionStore& travelStore(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<TravelSessionStore*>(kStoreName, Qt::FindDirectChildrenOnly))
    return *found;
  auto* store = new TravelSessionStore(
      services.config(), Paths::appSupportDirectory() + QStringLiteral("/travel_sessions"), &state);
  store->setObjectName(kStoreName);
  return *store;
}

TravelService& travelService(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<TravelService*>(kServiceName, Qt::FindDirectChildrenOnly))
    return *found;
  const QPointer<WebSocketChatService> engine(&services.chatEngine());
  auto* service = new TravelService(
      TravelService::Environment{
          .endpoint = services.client(),
          .session = sharedNetworkSession(),
          .config = services.config(),
          .store = travelStore(services),
          .clock = Clock::system(),
          // The travel chat's tokens count towards the chat session's usage.
          .tokenCounters =
              [engine](qint64 input, qint64 output) {
                if (!engine) return;
                engine->setSessionInputTokens(engine->sessionInputTokens() + int(input));
                engine->setSessionOutputTokens(engine->sessionOutputTokens() + int(output));
              }},
      &state);
  service->setObjectName(kServiceName);
  return *service;
}

void wireTravel(AppServices& services) {
  TravelService& service = travelService(services);
  AppState& state = services.state();
  state.registerTenantReset(TenantResetSlot::TravelService, &service);
  state.registerTenantReset(TenantResetSlot::TravelSessionStore, &travelStore(services));
  state.travelPrompt().bind(std::make_shared<TravelPromptAdapter>(service));
}

}  // namespace Wiring
