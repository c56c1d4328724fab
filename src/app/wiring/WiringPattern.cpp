#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Features.h"

#include "features/pattern/PatternCenterView.h"
#include "features/pattern/PatternService.h"
#include "state/AppState.h"

namespace Wiring {

QWidget* makePatternCentre(AppServices& services) {
  auto* page =
      new PatternCenterView(services.features().pattern(), services.config(), services.theme());
  // Another tenant's designs and profiles, whenever the tenant's name changes under the page.
  QObject::connect(&services.state(), &AppState::tenantNameChanged, page,
                   [page] { page->reload(); });
  return page;
}

}  // namespace Wiring
