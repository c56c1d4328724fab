#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Office.h"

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

void wirePresentation(AppServices& services) {
  PPTService& chat = services.features().presentationChat();
  PPTSessionStore& store = services.features().presentationStore();
  ServerPPTService& server = services.features().serverDecks();
  AppState& state = services.state();
  state.registerTenantReset(TenantResetSlot::PPTService, &chat);
  state.registerTenantReset(TenantResetSlot::PPTSessionStore, &store);
  state.registerTenantReset(TenantResetSlot::ServerPPTService, &server);
}

}  // namespace Wiring
