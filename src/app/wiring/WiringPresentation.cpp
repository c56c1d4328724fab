#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "office/decks/SwissPPTService.h"
#include "office/presentation/DeckPage.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PPTSessionStore.h"
#include "office/presentation/ServerPPTService.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"

#include <QPointer>

namespace Wiring {

PPTSessionStore& presentationStore(AppServices& services) {
  return services.features().presentationStore();
}

ServerPPTService& serverDecks(AppServices& services) {
  return services.features().serverDecks();
}

PPTService& presentationChat(AppServices& services) {
  return services.features().presentationChat();
}

void wirePresentation(AppServices& services) {
  PPTService& chat = presentationChat(services);
  PPTSessionStore& store = presentationStore(services);
  ServerPPTService& server = serverDecks(services);
  AppState& state = services.state();
  state.registerTenantReset(TenantResetSlot::PPTService, &chat);
  state.registerTenantReset(TenantResetSlot::PPTSessionStore, &store);
  state.registerTenantReset(TenantResetSlot::ServerPPTService, &server);
}

}  // namespace Wiring
