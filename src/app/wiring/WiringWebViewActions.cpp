#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "agent/actions/SidePanelActions.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "web/WebProfile.h"
#include "web/panels/MenuService.h"
#include "web/panels/PanelHosts.h"
#include "web/panels/WebViewRegistry.h"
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
  AppState& state = services.state();
  auto* actions = state.findChild<WebViewActions*>(QString(), Qt::FindDirectChildrenOnly);
  if (!actions) {
    const QPointer<SidePanelStore> store(&SidePanelStore::shared());
    const QPointer<MenuService> menu(&MenuService::shared());
    const auto hosts = std::make_shared<const PanelHosts>(
        PanelHosts::fromDeployment(DeploymentHostLists::current()));
    auto* leases = new SidePanelWebLeases(
        SidePanelWebLeases::Environment{
            .store = [store] { return store.data(); },
            // Tab pages need the web engine; the pool is made with the H5 panels' wiring.
            .pool = [&services]() -> SidePanelWebViewPool* {
              if (WebProfile::unavailableReason()) return nullptr;
              wireH5Panel(services);
              return &SidePanelWebViewPool::shared();
            },
            .containerEnabled = services.sidePanelContainer(),
            .apiBase = [&config = services.config()] { return config.apiBaseURL(); },
            .hosts = [hosts]() -> const PanelHosts& { return *hosts; },
            .platformToken = [menu]() -> std::optional<QString> {
              return menu ? menu->kzqToken() : std::nullopt;
            },
            .legacyWebView = [] { return WebViewRegistry::shared().currentWebView(); },
        },
        &state);
    const QString temp = Paths::privateTempDirectory();
    actions = new WebViewActions(
        WebViewActions::Environment{
            .leases = leases,
            .registry = [] { return &WebViewRegistry::shared(); },
            .noWebViewText = SidePanelActions::noWebViewText(),
            // Beside the camera's captures: the user's own private folder.
            .snapshotFolder = temp.isEmpty() ? QString() : temp + QStringLiteral("/webview"),
        },
        &state);
  }
  const QPointer<WebViewActions> held(actions);
  return [held](const QString& action, const QJsonObject& payload) {
    if (!held)
      return QJsonObject{{QStringLiteral("ok"), false},
                         {QStringLiteral("error"), SidePanelActions::noWebViewText()}};
    return held->run(action, payload);
  };
}

}  // namespace Wiring
