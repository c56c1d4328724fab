#include "app/AppServices.h"
#include "app/WebInteractionBlocker.h"
#include "app/Wiring.h"

#include "chat/engine/WebSocketChatService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "state/AppState.h"
#include "web/WebProfile.h"
#include "web/panels/MenuService.h"
#include "web/panels/PanelHosts.h"
#include "web/panels/PanelOriginTier.h"
#include "web/sidepanel/CloudPCControl.h"
#include "web/sidepanel/CloudPCTabContent.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebViewPool.h"
#include "web/sidepanel/WebTabContent.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace Wiring {

namespace {

constexpr const char* kCloudPCControlName = "CloudPCControl";

// The cloud-PC state the split needs until the action server's store takes its place: the
// enlarged tabs, kept here. It knows of no closed cloud PC and sends no request.
class LocalCloudPCControl : public CloudPCControl {
 public:
  explicit LocalCloudPCControl(QObject* parent) : CloudPCControl(parent) {
    setObjectName(QString::fromLatin1(kCloudPCControlName));
  }
  std::optional<Controller> controller(const QString&) const override { return std::nullopt; }
  bool inFlight(const QString&) const override { return false; }
  bool isEnlarged(const QString& tabId) const override { return enlarged_.contains(tabId); }
  bool isClosed(const SidePanelTab&) const override { return false; }
  void setEnlarged(bool enlarged, const QString& tabId) override {
    if (enlarged == enlarged_.contains(tabId)) return;
    if (enlarged)
      enlarged_.insert(tabId);
    else
      enlarged_.remove(tabId);
    AppLogger::shared().log(QStringLiteral("CloudPC"),
                            QStringLiteral("画面") +
                                (enlarged ? QStringLiteral("放大") : QStringLiteral("还原")) +
                                QStringLiteral(" tab=") + tabId);
    emit changed();
  }
  void requestControl(bool, const SidePanelTab& tab, const PanelOwner&,
                      std::function<void()>) override {
    AppLogger::shared().log(
        QStringLiteral("CloudPC"),
        QStringLiteral("⚠️ 控制请求没发：云电脑控制还没接上 tab=") + tab.id,
        AppLogger::Level::warn);
  }
  void probeState(const SidePanelTab&, std::function<void(bool)> done) override { done(false); }

 private:
  QSet<QString> enlarged_;
};

// The app's side-panel store, made with the side panel's services.
SidePanelStore& sidePanelStore(AppServices& services) {
  sidePanelCapsMirror(services);
  return *services.state().findChild<SidePanelStore*>();
}

// The pool of tab web views (tied to the store by its wiring), once the web engine can start.
SidePanelWebViewPool* tabWebViewPool(AppServices& services) {
  if (WebProfile::unavailableReason()) return nullptr;
  wireH5Panel(services);
  return &SidePanelWebViewPool::shared();
}

CloudPCControl& cloudPCControl(AppServices& services) {
  AppState& state = services.state();
  if (auto* control = state.findChild<CloudPCControl*>()) return *control;
  return *new LocalCloudPCControl(&state);
}

QWidget* blockMouse(QWidget* covered) {
  return new WebInteractionBlocker(covered);
}

// What report, web and cloud-PC tabs show, once the pool of tab web views is in the app;
// until then their bodies show placeholders.
SidePanelTabBody::Makers tabBodyMakers(AppServices& services, CloudPCControl& control) {
  SidePanelTabBody::Makers makers;
  SidePanelWebViewPool* pool = tabWebViewPool(services);
  if (!pool) return makers;
  ThemeManager& theme = services.theme();
  WebSocketChatService& engine = services.chatEngine();
  MenuService& menu = MenuService::shared();
  const auto hosts =
      std::make_shared<PanelHosts>(PanelHosts::fromDeployment(DeploymentHostLists::current()));
  makers.web = [pool, &theme, &engine, &menu, hosts](const SidePanelTab& tab,
                                                     const PanelOwner& owner) -> QWidget* {
    auto* content =
        new WebTabContent(tab, owner,
                          {*pool, theme,
                           [hosts](const QUrl& url) {
                             return PanelOriginTier::hostKind(url, *hosts) == PanelHostKind::kzq;
                           },
                           [&menu] { return menu.kzqToken(); }, [&menu] { menu.fetchIfNeeded(); },
                           [&engine] { return engine.isPending(); }, blockMouse});
    QObject::connect(&engine, &WebSocketChatService::isPendingChanged, content,
                     &WebTabContent::refresh);
    QObject::connect(&menu, &MenuService::kzqTokenChanged, content, &WebTabContent::refresh);
    return content;
  };
  ConfigManager& config = services.config();
  makers.cloudPC = [pool, &theme, &control, &config](const SidePanelTab& tab,
                                                     const PanelOwner& owner) -> QWidget* {
    const auto viewToken = [&config](const QString& address) -> std::optional<QString> {
      static const QString prefix = QStringLiteral("/api/native/cloud_pc/v/");
      const QUrl url(address, QUrl::StrictMode);
      if (!PanelOriginTier::isCloudPCView(url, config.apiBaseURL())) return std::nullopt;
      const QString path = url.path();
      return path.mid(path.indexOf(prefix) + prefix.size());
    };
    return new CloudPCTabContent(tab, owner,
                                 {*pool, control, theme, viewToken, blockMouse,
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
  SidePanelStore& store = sidePanelStore(services);
  AppState& state = services.state();
  CloudPCControl& control = cloudPCControl(services);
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
