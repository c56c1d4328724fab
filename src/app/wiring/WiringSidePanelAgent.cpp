#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/SidePanelServices.h"
#include "app/wiring/SidePanel.h"
#include "app/wiring/Web.h"

#include "agent/actions/SidePanelAccess.h"
#include "agent/server/NativeActionDispatcher.h"
#include "chat/engine/ChatEngine.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "web/host/PanelHosts.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelTabActions.h"

#include <QPointer>

#include <memory>

namespace Wiring {

namespace {

// The chat's current session, for a tab request that names none.
class EngineTabActions : public SidePanelProtocol::TabActionChat {
 public:
  explicit EngineTabActions(WebSocketChatService& engine) : engine_(engine) {}
  std::optional<QString> currentSessionId() override { return engine_.currentSessionId(); }

 private:
  WebSocketChatService& engine_;
};

}  // namespace

void wireSidePanelAgent(AppServices& services) {
  const QPointer<SidePanelStore> store(&SidePanelStore::shared());
  const QPointer<MenuService> menu(&MenuService::shared());
  const auto hosts = std::make_shared<const PanelHosts>(
      PanelHosts::fromDeployment(DeploymentHostLists::current()));
  const std::shared_ptr<SidePanelProtocol::TabActionNeighbours> neighbours =
      services.features().sidePanel().tabActions;
  neighbours->chat.bind(std::make_shared<EngineTabActions>(services.chatEngine()));
  SidePanelProtocol::TabActionEnvironment environment{
      .store = [store] { return store.data(); },
      .containerEnabled = services.sidePanelContainer(),
      .apiBase = [&config = services.config()] { return config.apiBaseURL(); },
      .hosts = [hosts]() -> const PanelHosts& { return *hosts; },
      .neighbours = neighbours,
      .platformToken = [menu]() -> std::optional<QString> {
        return menu ? menu->kzqToken() : std::nullopt;
      },
  };
  services.localActions()->sidePanel().bind(std::make_shared<SidePanelAccess>(SidePanelAccess{
      .tabAction =
          [environment](const QString& action, const QJsonObject& payload) {
            return SidePanelProtocol::handleAction(action, payload, environment);
          },
      .webViewAction = webViewActions(services),
      .openH5Panel = openH5PanelAction(services),
  }));
}

}  // namespace Wiring
