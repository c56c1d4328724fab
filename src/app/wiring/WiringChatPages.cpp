// The chat engine and the web pages around it: the pages the service pushes go to the side
// panel's report tab, to-do changes and the forced skill reach the embedded sites, and the page
// in view goes with a turn.
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/SidePanelServices.h"
#include "app/wiring/Chat.h"
#include "app/wiring/Web.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatTurnExtras.h"
#include "chat/engine/ChatTurnPage.h"
#include "chat/engine/PushedPages.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "state/AppState.h"
#include "web/host/EmbeddedWebHosts.h"
#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"
#include "web/host/PanelOwner.h"
#include "web/host/WebViewRegistry.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace Wiring {

namespace {

// The hosts wireWeb made; none in the app's in-process tests until one is handed over.
QPointer<EmbeddedWebHosts> webHosts;

// The pushed pages' report tab in the side panel store; the panel hosts may trust more pages
// than the service's own live reports, which the engine trusts itself.
class SidePanelPushedPages final : public PushedPages {
 public:
  SidePanelPushedPages(ConfigManager& config, SidePanelStore& store)
      : config_(config),
        store_(&store),
        hosts_(PanelHosts::fromDeployment(DeploymentHostLists::current())) {}

  bool isTrustedOrigin(const QUrl& url) override {
    return PanelOriginTier::isTrusted(url, config_.apiBaseURL(), hosts_);
  }
  void openReportTab(const QString& url, const QString& title,
                     const std::optional<QString>& ownerSessionId) override {
    if (store_) store_->openReportTab(H5PreviewInfo{url, title, std::nullopt}, ownerSessionId);
  }
  void closeReportTab(const std::optional<QString>& ownerSessionId) override {
    if (!store_) return;
    store_->closeReportTab(ownerSessionId ? std::optional(PanelOwner::session(*ownerSessionId))
                                          : std::nullopt);
  }

 private:
  ConfigManager& config_;
  QPointer<SidePanelStore> store_;
  const PanelHosts hosts_;
};

// The page the agent may drive, as the web view registry holds its hint and configuration.
class RegistryPageInView final : public ChatPageInView {
 public:
  explicit RegistryPageInView(WebViewRegistry& registry) : registry_(&registry) {}

  std::optional<ChatTurnPage> currentPage() const override {
    if (!registry_) return std::nullopt;
    const std::optional<PageHintBadge> hint = registry_->currentPageHint();
    const std::optional<QJsonObject> config = registry_->currentPageConfig();
    if (!hint || !config) return std::nullopt;
    return ChatTurnPage{hint->pageName, hint->fileName, *config};
  }

 private:
  QPointer<WebViewRegistry> registry_;
};

// "source=<source> column=<the names in refs>", a missing one written "-".
QString todoFields(const QJsonObject& payload) {
  const QJsonValue source = payload.value(QStringLiteral("source"));
  QStringList refs = payload.value(QStringLiteral("refs")).toObject().keys();
  std::sort(refs.begin(), refs.end());
  return QStringLiteral("source=") +
         (source.isUndefined() ? QStringLiteral("-") : source.toVariant().toString()) +
         QStringLiteral(" column=") + (refs.isEmpty() ? QStringLiteral("-") : refs.join(u','));
}

// A projects notification opens what the projects page last asked for, and persona paths inside
// that page; before wireWeb made the hosts there is no page to ask.
class ProjectsSitePage : public ShellProjectsSite {
 public:
  std::optional<QString> requestedPath() override {
    return webHosts ? webHosts->projects().requestedPath() : std::nullopt;
  }
  void openPersonaPath(const QString& path) override {
    if (webHosts) webHosts->projects().openPersonaPage(path);
  }
};

}  // namespace

void useWebHosts(EmbeddedWebHosts* hosts) {
  webHosts = hosts;
}

EmbeddedWebHost* designSiteHost() {
  return webHosts ? &webHosts->design() : nullptr;
}

EmbeddedWebHost* makeDocumentChatHost(AppServices& services) {
  if (!webHosts) return nullptr;
  ConfigManager& config = services.config();
  return webHosts->makeDocumentChat(
      [&config] { return EmbeddedWebSite::parseBase(config.veltoWebBaseURL()); });
}

EmbeddedWebHost* settingsSiteHost() {
  return webHosts ? &webHosts->settings() : nullptr;
}

void wireChatPages(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  services.features().sidePanel().mirror;  // makes the side panel's services, the store among them
  engine.pushedPages().bind(
      std::make_shared<SidePanelPushedPages>(services.config(), SidePanelStore::shared()));
  engine.pageInView().bind(std::make_shared<RegistryPageInView>(WebViewRegistry::shared()));

  services.shellTargets().projectsSite.bind(std::make_shared<ProjectsSitePage>());

  // The projects page reads the board itself when it loads, so a change before then is dropped.
  QObject::connect(&engine, &WebSocketChatService::todoChanged, &engine,
                   [](const QJsonObject& payload) {
                     if (webHosts)
                       webHosts->projects().forwardEvent(QStringLiteral("todo.changed"), payload,
                                                         todoFields(payload));
                   });
  // Pages that take skill intents peek again when the forced skill changes; a page not made
  // yet peeks when it loads, so without one nothing is sent or said.
  QObject::connect(
      &services.state(), &AppState::pendingForcedSkillChanged, &engine,
      [] {
        if (!webHosts) return;
        for (EmbeddedWebHost* host : webHosts->allHosts())
          if (host->site().capabilities.contains(QStringLiteral("chat.skillIntent")))
            host->forwardEventIfShown(QStringLiteral("chat.skill.changed"), {}, QString());
      },
      Qt::QueuedConnection);
}

}  // namespace Wiring
