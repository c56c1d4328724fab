// The embedded sites: their hosts' neighbours and page requests, the site views of the main
// window, sign-out pushes, and the prewarm after the feature flags arrive.
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/DesignCentreView.h"
#include "app/FeatureServices.h"
#include "app/NotificationManager.h"
#include "app/ShellPorts.h"
#include "app/wiring/Web.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "features/clouddocs/CloudDocInboxService.h"
#include "features/scenehall/DesignService.h"
#include "features/taskboard/PelkoTasksService.h"
#include "platform/BuildInfo.h"
#include "platform/SettingsStore.h"
#include "platform/WebEngineEnvironment.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"
#include "web/WebDialogs.h"
#include "web/WebProfile.h"
#include "web/host/EmbeddedSiteView.h"
#include "web/host/EmbeddedWebHosts.h"
#include "workspace/personas/PersonaDelegateService.h"
#include "workspace/personas/PersonaFolderSyncer.h"

#include <QApplication>
#include <QNetworkAccessManager>
#include <QPointer>

namespace Wiring {

namespace {
// The hosts the site views stand on, set by wireWeb; without them the main window keeps its
// placeholders. Held weakly: the hosts belong to the services that wired them and go with them.
QPointer<EmbeddedWebHosts> siteHosts;

// The app state's pages on the embedded sites and their prewarm; nothing once the hosts are gone.
class StateWebPages final : public AppStateWebPages {
 public:
  StateWebPages(EmbeddedWebHosts& hosts, std::function<void()> prewarm)
      : hosts_(&hosts), prewarm_(std::move(prewarm)) {}
  void openProjectsPage(const QString& path, bool force) override {
    if (hosts_) hosts_->projects().open(path, force);
  }
  // A persona page asked for while the persona page is up switches inside it.
  void openPersonaPage(const QString& route) override {
    if (hosts_) hosts_->projects().openPersonaPage(route);
  }
  void openLibraryPage(const QString& path) override {
    if (hosts_) hosts_->library().openLibraryPage(path);
  }
  void runEmbedPrewarm() override {
    if (hosts_) prewarm_();
  }

 private:
  QPointer<EmbeddedWebHosts> hosts_;
  std::function<void()> prewarm_;
};
}  // namespace

namespace {

class StateWebHosts : public EmbeddedWebAppState, public EmbeddedWebSettingsSignIn {
 public:
  explicit StateWebHosts(AppState& state) : state_(state) {}
  bool isAuthenticated() override { return state_.isAuthenticated(); }
  void showBubble(const QString& text, BubbleColor color, double seconds) override {
    state_.showBubble(text, color, seconds);
  }

 private:
  AppState& state_;
};

class NotificationsWebHosts : public EmbeddedWebNotifications {
 public:
  explicit NotificationsWebHosts(NotificationManager& notifications)
      : notifications_(notifications) {}
  void postNotification(const QString& title, const QString& body, const QString& tag,
                        const QString& kind) override {
    notifications_.postDesignNotification(title, body, tag, kind);
  }

 private:
  NotificationManager& notifications_;
};

class DiagnosticsWebHosts : public EmbeddedWebStartup {
 public:
  explicit DiagnosticsWebHosts(ShellPorts& hooks) : hooks_(hooks) {}
  void firstPageReady() override {
    if (std::exchange(marked_, true)) return;
    hooks_.diagnostics->markMilestone(QStringLiteral("startup_first_page_ready"));
  }

 private:
  ShellPorts& hooks_;
  bool marked_ = false;
};

// The main window's centres over the app state; the embedded sites count as on screen only while
// the app is the active one, the settings page whenever the preferences show signed in and the
// native settings are not in use.
class StateWebScreens : public EmbeddedWebScreens {
 public:
  StateWebScreens(AppState& state, SettingsStore& settings) : state_(state), settings_(settings) {}
  bool designOnScreen() override { return appIsActive() && state_.showingDesignCenter(); }
  bool projectsOnScreen() override {
    return appIsActive() && (state_.openedCompanyProjectId().has_value() ||
                             state_.showingMyTodos() || state_.showingSelfPersona());
  }
  bool libraryOnScreen() override {
    return appIsActive() && (state_.showingAssetLibrary() || state_.showingCloudDocInbox());
  }
  bool settingsOnScreen() override {
    return state_.showingPreferences() && state_.isAuthenticated() &&
           !settings_.value(QStringLiteral("settings.nativeFallback")).toBool();
  }

 private:
  static bool appIsActive() { return QApplication::applicationState() == Qt::ApplicationActive; }

  AppState& state_;
  SettingsStore& settings_;
};

// The page services' answer to the hosts' page requests.
class PageServicesRequests : public EmbeddedWebPageRequests {
 public:
  using Answer = std::function<bool(EmbeddedWebHost&, const BridgeRequest&, WebView*)>;
  explicit PageServicesRequests(Answer answer) : answer_(std::move(answer)) {}
  bool pageRequest(EmbeddedWebHost& host, const BridgeRequest& request, WebView* view) override {
    return answer_(host, request, view);
  }

 private:
  Answer answer_;
};

// A forwarded notice's fields for the log, as "label=value" joined by spaces; a field the
// payload lacks or leaves empty shows as "-".
QString fieldSummary(const QJsonObject& payload,
                     std::initializer_list<std::pair<const char*, const char*>> fields) {
  QStringList parts;
  for (const auto& [label, key] : fields) {
    const QString value = payload.value(QLatin1String(key)).toString();
    parts << QLatin1String(label) + QLatin1Char('=') +
                 (value.isEmpty() ? QStringLiteral("-") : value);
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace

void wireWebHosts(AppServices& services) {
  EmbeddedWebNeighbours& neighbours = *services.features().webHostNeighbours();
  const auto state = std::make_shared<StateWebHosts>(services.state());
  neighbours.appState.bind(state);
  neighbours.settingsSignIn.bind(state);
  neighbours.notifications.bind(std::make_shared<NotificationsWebHosts>(services.notifications()));
  neighbours.startup.bind(std::make_shared<DiagnosticsWebHosts>(services.shellPorts()));
  neighbours.screens.bind(std::make_shared<StateWebScreens>(services.state(), services.settings()));
}

QWidget* makeSiteView(AppServices& services, const QString& name, const QString& path) {
  EmbeddedWebHosts* const hosts = siteHosts.data();
  if (!hosts) return nullptr;
  if (name == QLatin1String("DesignWebView"))
    return new DesignCentreView(services.features().design(),
                                new EmbeddedSiteView(hosts->design(), std::nullopt),
                                services.theme());
  if (name != QLatin1String("EmbeddedSiteView")) return nullptr;
  const bool projects =
      path.startsWith(QLatin1String("/persona")) || path.startsWith(QLatin1String("/my"));
  return new EmbeddedSiteView(projects ? hosts->projects() : hosts->library(), path);
}

std::optional<QString> webChatUnavailableReason(AppServices& services) {
  if (!siteHosts)
    return WebProfile::unavailableReason() ? QStringLiteral("网页组件无法在此环境中运行")
                                           : QStringLiteral("网页组件未启用");
  if (!EmbeddedWebSite::parseBase(services.config().veltoWebBaseURL()))
    return QStringLiteral("没有配置网页聊天的地址");
  return std::nullopt;
}

void wireWeb(AppServices& services) {
  if (const std::optional<QString> reason = WebProfile::unavailableReason()) {
    AppLogger::shared().log(QStringLiteral("Web"), QStringLiteral("内嵌网页不开：") + *reason,
                            AppLogger::Level::warn);
    return;
  }
  AppState& state = services.state();
  FeatureServices& features = services.features();
  EmbeddedWebHosts* hosts = features.embeddedHosts();
  // Sites that follow the reader's colour scheme show the app's theme, as pages in a browser
  // follow the desktop's. The engine takes the theme it finds when it starts.
  ThemeManager& theme = services.theme();
  WebEngineEnvironment::preferColorScheme(theme.isDarkMode());
  QObject::connect(&theme, &ThemeManager::themeChanged, qApp,
                   [&theme] { WebEngineEnvironment::preferColorScheme(theme.isDarkMode()); });
  features.webHostNeighbours()->pageRequests.bind(
      std::make_shared<PageServicesRequests>(webPageRequests(services, features.webNetwork())));
  useWebHosts(hosts);
  // Pages go before the web engine's profile does, at quit rather than at process exit.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, hosts, [&features, &state] {
    siteHosts = nullptr;
    useWebHosts(nullptr);
    state.webPages().bind(nullptr);
    features.dropEmbeddedHosts();
  });
  // The folder sync's news reaches the persona page, which lives on the projects site.
  QObject::connect(
      &services.features().personaFolderSyncer(), &PersonaFolderSyncer::localFolderChanged, hosts,
      [hosts](const QJsonObject& payload) {
        hosts->projects().forwardEvent(
            QStringLiteral("persona.localFolder.changed"), payload,
            QStringLiteral("kind=") + payload.value(QStringLiteral("kind")).toString());
      });
  // The persona notices reach the persona page too.
  QObject::connect(&services.features().personaDelegate(), &PersonaDelegateService::personaChanged,
                   hosts, [hosts](const QJsonObject& payload) {
                     hosts->projects().forwardEvent(QStringLiteral("persona.changed"), payload,
                                                    fieldSummary(payload, {{"kind", "kind"},
                                                                           {"matter", "matterId"},
                                                                           {"draft", "draftId"}}));
                   });
  // The document inbox's changes reach the library page.
  QObject::connect(&services.features().cloudDocInbox(), &CloudDocInboxService::libraryPageNotice,
                   hosts, [hosts](const QString& kind) {
                     hosts->library().forwardEventIfShown(
                         QStringLiteral("docInbox.changed"),
                         QJsonObject{{QStringLiteral("kind"), kind}},
                         QStringLiteral("kind=") + kind);
                   });
  // Task-board pushes reach the board's page, which lives on the projects site.
  QObject::connect(&services.features().taskBoard(), &PelkoTasksService::tasksChanged, hosts,
                   [hosts](const QJsonObject& payload) {
                     hosts->projects().forwardEvent(QStringLiteral("tasks.changed"), payload,
                                                    fieldSummary(payload, {{"event", "event"},
                                                                           {"source", "source"},
                                                                           {"taskId", "taskId"}}));
                   });
  // Every open page hears of a tenant switch (and reloads when it cannot take it in place).
  QObject::connect(&state, &AppState::tenantSwitched, hosts,
                   [hosts](const QString& code) { hosts->pushTenantChanged(code); });

  siteHosts = hosts;
  // Sign-out tells every page once the identity is cleared, so the script carries none.
  QObject::connect(&state, &AppState::identityCleared, hosts, [hosts] { hosts->pushAuthRevoke(); });
  SettingsStore& settings = services.settings();
  // Once per process: after a sign-in's feature flags, or a launch's when already signed in.
  const auto prewarm = [hosts, &state, &settings] {
    static bool ran = false;
    if (ran || !state.featureConfigReady() || !state.isAuthenticated()) return;
    ran = true;
    hosts->runPrewarm(settings, state);
  };
  state.webPages().bind(std::make_shared<StateWebPages>(*hosts, prewarm));
  QObject::connect(&state, &AppState::featureConfigReadyChanged, hosts, prewarm);
}

}  // namespace Wiring
