#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "features/pattern/PatternCenterView.h"
#include "features/pattern/PatternService.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"

namespace Wiring {

namespace {

const QString kPatternServiceName = QStringLiteral("PatternService");

}  // namespace

PatternService& patternService(AppServices& services) {
  AppState& state = services.state();
  if (auto* found =
          state.findChild<PatternService*>(kPatternServiceName, Qt::FindDirectChildrenOnly))
    return *found;
  auto* service = new PatternService(services.client(), sharedNetworkSession(), &state);
  service->setObjectName(kPatternServiceName);
  return *service;
}

void wirePattern(AppServices& services) {
  patternService(services);
}

QWidget* makePatternCentre(AppServices& services) {
  auto* page = new PatternCenterView(patternService(services), services.config(), services.theme());
  // Another tenant's designs and profiles, whenever the tenant's name changes under the page.
  QObject::connect(&services.state(), &AppState::tenantNameChanged, page,
                   [page] { page->reload(); });
  return page;
}

}  // namespace Wiring
