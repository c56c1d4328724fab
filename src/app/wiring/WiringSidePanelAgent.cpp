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

// The agent's panel and page actions: the side panel store's tabs, the web tabs' pages and the
// H5 panels.
class AgentSidePanelAccess final : public SidePanelAccess {
 public:
  using PageAction = std::function<QJsonObject(const QString& action, const QJsonObject& payload)>;
  using H5Action = std::function<QJsonObject(const QJsonObject& payload)>;
  AgentSidePanelAccess(SidePanelProtocol::TabActionEnvironment tabs, PageAction pages, H5Action h5)
      : tabs_(std::move(tabs)), pages_(std::move(pages)), h5_(std::move(h5)) {}
  std::optional<QJsonObject> tabAction(const QString& action,
                                       const QJsonObject& payload) const override {
    return SidePanelProtocol::handleAction(action, payload, tabs_);
  }
  std::optional<QJsonObject> webViewAction(const QString& action,
                                           const QJsonObject& payload) const override {
    return pages_(action, payload);
  }
  std::optional<QJsonObject> openH5Panel(const QJsonObject& payload) const override {
    return h5_(payload);
  }

 private:
  const SidePanelProtocol::TabActionEnvironment tabs_;
  const PageAction pages_;
  const H5Action h5_;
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
  AgentSidePanelAccess::PageAction pages = webViewActions(services);
  AgentSidePanelAccess::H5Action h5 = openH5PanelAction(services);
  services.localActions()->sidePanel().bind(
      std::make_shared<AgentSidePanelAccess>(environment, std::move(pages), std::move(h5)));
}

}  // namespace Wiring
