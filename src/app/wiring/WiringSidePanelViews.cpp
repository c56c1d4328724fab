#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/SidePanelServices.h"
#include "app/WebInteractionBlocker.h"
#include "app/wiring/Office.h"
#include "app/wiring/SidePanel.h"
#include "app/wiring/Web.h"

#include "api/ServerlessAPIClient.h"
#include "core/ConfigManager.h"

#include "chat/engine/ChatEngine.h"
#include "platform/DeploymentHostLists.h"
#include "state/AppState.h"
#include "web/WebProfile.h"
#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/CloudPCControlStore.h"
#include "web/sidepanel/CloudPCTabContent.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebViewPool.h"
#include "web/sidepanel/WebTabContent.h"

#include <QTimer>
#include <QUrl>

namespace Wiring {

namespace {

// The pool of tab web views (tied to the store by its wiring), once the web engine can start.
SidePanelWebViewPool* tabWebViewPool(AppServices& services) {
  if (WebProfile::unavailableReason()) return nullptr;
  wireH5Panel(services);
  return &SidePanelWebViewPool::shared();
}

QWidget* blockMouse(QWidget* covered) {
  return new WebInteractionBlocker(covered);
}

// What report, web and cloud-PC tabs show, once the pool of tab web views is in the app;
// until then their bodies show placeholders.
SidePanelTabBody::Makers tabBodyMakers(AppServices& services, CloudPCControlStore& control) {
  SidePanelTabBody::Makers makers;
  makers.officeEditor = [&services](const SidePanelTab& tab, const PanelOwner& owner) {
    return makeOfficeEditorView(services, tab, owner);
  };
  makers.filePreview = [&services](const SidePanelTab& tab, const PanelOwner&) {
    return makeFilePreviewTab(services, tab);
  };
  makers.excelPreview = [&services](const SidePanelTab& tab, const PanelOwner&) {
    return makeSpreadsheetTab(services, tab);
  };
  SidePanelWebViewPool* pool = tabWebViewPool(services);
  if (!pool) return makers;
  ThemeManager& theme = services.theme();
  WebSocketChatService& engine = services.chatEngine();
  MenuService& menu = MenuService::shared();
  std::shared_ptr<WebTabNeighbours> neighbours = services.features().sidePanel().webTabs;
  const auto hosts =
      std::make_shared<PanelHosts>(PanelHosts::fromDeployment(DeploymentHostLists::current()));
  makers.web = [pool, &theme, &engine, &menu, hosts, neighbours](
                   const SidePanelTab& tab, const PanelOwner& owner) -> QWidget* {
    auto* content =
        new WebTabContent(tab, owner,
                          {*pool, theme,
                           [hosts](const QUrl& url) {
                             return PanelOriginTier::hostKind(url, *hosts) == PanelHostKind::kzq;
                           },
                           [&menu] { return menu.kzqToken(); }, [&menu] { menu.fetchIfNeeded(); },
                           neighbours, blockMouse});
    QObject::connect(&engine, &WebSocketChatService::isPendingChanged, content,
                     &WebTabContent::refresh);
    QObject::connect(&menu, &MenuService::kzqTokenChanged, content, &WebTabContent::refresh);
    return content;
  };
  makers.cloudPC = [pool, &theme, &control](const SidePanelTab& tab,
                                            const PanelOwner& owner) -> QWidget* {
    return new CloudPCTabContent(
        tab, owner,
        {*pool, control, theme,
         [&control](const QString& address) { return control.viewToken(address); }, blockMouse,
         [](std::chrono::milliseconds delay, std::function<void()> run) {
           QTimer::singleShot(delay, qApp, std::move(run));
         }});
  };
  return makers;
}

}  // namespace

QWidget* makeSidePanelSplit(AppServices& services, const QString& viewName,
                            std::optional<int> defaultWidth) {
  if (viewName != QLatin1String("SidePanelSplit")) return nullptr;
  SidePanelStore& store = services.features().sidePanel().store;
  AppState& state = services.state();
  CloudPCControlStore& control = services.features().cloudPCControl();
  SidePanelContainerView::Parts parts;
  parts.bodies = tabBodyMakers(services, control);
  SidePanelSplit::Environment environment{store,
                                          control,
                                          services.settings(),
                                          services.theme(),
                                          [&store] { return store.currentOwner(); },
                                          [&state] { return state.previewHostWidth(); },
                                          std::move(parts)};
  auto* split = new SidePanelSplit(std::move(environment),
                                   defaultWidth.value_or(SidePanelSplit::defaultPanelWidth));
  // The split measures the area it shares with the chat; the owner follows the foreground.
  QObject::connect(split, &SidePanelSplit::hostWidthMeasured, &state,
                   [&state](double width) { state.setPreviewHostWidth(width); });
  QObject::connect(&services.chatEngine(), &WebSocketChatService::currentSessionIdChanged, split,
                   &SidePanelSplit::refresh);
  QObject::connect(&state, &AppState::openedProjectIdChanged, split, &SidePanelSplit::refresh);
  QObject::connect(&state, &AppState::previewHostWidthChanged, split, &SidePanelSplit::refresh);
  return split;
}

}  // namespace Wiring
