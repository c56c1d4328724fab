#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Office.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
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

void wireTravel(AppServices& services) {
  TravelService& service = services.features().travel();
  AppState& state = services.state();
  state.registerTenantReset(TenantResetSlot::TravelService, &service);
  state.registerTenantReset(TenantResetSlot::TravelSessionStore,
                            &services.features().travelStore());
  state.travelPrompt().bind(std::make_shared<TravelPromptAdapter>(service));
}

}  // namespace Wiring
