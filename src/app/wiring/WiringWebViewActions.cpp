#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/SidePanel.h"

#include "agent/actions/SidePanelActions.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "web/WebProfile.h"
#include "web/host/PanelHosts.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebLeases.h"
#include "web/sidepanel/SidePanelWebViewPool.h"
#include "web/sidepanel/WebViewActions.h"

#include <QJsonObject>
#include <QPointer>

#include <memory>

namespace Wiring {

std::function<QJsonObject(const QString&, const QJsonObject&)> webViewActions(
    AppServices& services) {
  WebViewActions* actions = &services.features().webViewActions();
  const QPointer<WebViewActions> held(actions);
  return [held](const QString& action, const QJsonObject& payload) {
    if (!held)
      return QJsonObject{{QStringLiteral("ok"), false},
                         {QStringLiteral("error"), SidePanelActions::noWebViewText()}};
    return held->run(action, payload);
  };
}

}  // namespace Wiring
