#include "app/AppServices.h"
#include "app/MenuBarManager.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "features/accesskeys/CliKeyService.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"

namespace Wiring {

namespace {

const QString kServiceName = QStringLiteral("CliKeyService");

}  // namespace

CliKeyService& cliKeyService(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<CliKeyService*>(kServiceName, Qt::FindDirectChildrenOnly))
    return *found;
  auto* service = new CliKeyService(services.client(), services.client(), sharedNetworkSession(),
                                    services.config(), &state);
  service->setObjectName(kServiceName);
  return *service;
}

void wireAccessKeys(AppServices& services) {
  CliKeyService& service = cliKeyService(services);
  services.state().registerTenantReset(TenantResetSlot::CliKeyService, &service);
  // The keys are a section of the settings; the menu entry opens them there, in the main window.
  MenuBarManager& menuBar = services.menuBar();
  AppState& state = services.state();
  menuBar.accessKeysOpener = [&menuBar, &state] {
    menuBar.openMainWindow();
    if (!state.showingPreferences()) state.closeAllCenters();
    state.setPreferencesJumpTab(QStringLiteral("cliKeys"));
    state.setShowingPreferences(true);
  };
}

}  // namespace Wiring
