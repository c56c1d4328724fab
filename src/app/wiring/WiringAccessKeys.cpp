#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/MenuBarManager.h"
#include "app/wiring/Features.h"

#include "features/accesskeys/CliKeyService.h"
#include "state/AppState.h"

namespace Wiring {

void wireAccessKeys(AppServices& services) {
  CliKeyService& service = services.features().cliKeys();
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
