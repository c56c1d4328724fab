#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Wiring.h"

#include "features/pattern/PatternCenterView.h"
#include "features/pattern/PatternService.h"
#include "state/AppState.h"

namespace Wiring {

PatternService& patternService(AppServices& services) {
  return services.features().pattern();
}

QWidget* makePatternCentre(AppServices& services) {
  auto* page = new PatternCenterView(patternService(services), services.config(), services.theme());
  // Another tenant's designs and profiles, whenever the tenant's name changes under the page.
  QObject::connect(&services.state(), &AppState::tenantNameChanged, page,
                   [page] { page->reload(); });
  return page;
}

}  // namespace Wiring
