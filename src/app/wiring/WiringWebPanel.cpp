// The embedded web panel of the main window's third column and the report windows: their
// environment over the identity, the service client and the notifications, the pairing
// approval behind "velto://reportauth" (after the router's confirmation), and clicked links of
// the app routed through the report windows.
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/NotificationManager.h"
#include "app/ShellTargets.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "platform/DeploymentWebPanelSettings.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"
#include "web/WebProfile.h"
#include "web/panels/EmbeddedWebPanelView.h"
#include "web/panels/MenuService.h"
#include "web/panels/PanelHosts.h"
#include "web/panels/ReportWindow.h"
#include "web/panels/WebPanelCredentials.h"
#include "web/panels/WebViewRegistry.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QWebEngineProfile>

namespace {

const char* const kWebPanelServicesName = "WebPanelServices";

QWebEngineProfile* webPanelProfile() {
  return WebProfile::unavailableReason() ? nullptr : WebProfile::shared();
}

// Clicked http(s) links of the app's own views (chat messages among them) go through the report
// windows; what they leave to the system opens with this handler out of the way.
class ReportLinkHandler : public QObject {
  Q_OBJECT
 public:
  explicit ReportLinkHandler(ReportWindows& reports, QObject* parent)
      : QObject(parent), reports_(reports) {}
  void install() {
    for (const char* scheme : {"http", "https"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openLink");
  }
  void uninstall() {
    for (const char* scheme : {"http", "https"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  void openInSystem(const QUrl& url) {
    uninstall();
    QDesktopServices::openUrl(url);
    install();
  }
 public Q_SLOTS:
  void openLink(const QUrl& url) { reports_.openLinkAction(url); }

 private:
  ReportWindows& reports_;
};

// What the panel and the report windows share, living as long as the app state.
class WebPanelServices : public QObject {
 public:
  WebPanelServices(AppServices& services, QObject* parent)
      : QObject(parent),
        settings(DeploymentWebPanelSettings::current()),
        hosts(PanelHosts::fromDeployment(DeploymentHostLists::current())),
        network(new QNetworkAccessManager(this)),
        reports(reportEnvironment(services), this) {
    setObjectName(QString::fromLatin1(kWebPanelServicesName));
  }

  ReportWindowEnvironment reportEnvironment(AppServices& services) {
    ReportWindowEnvironment env;
    env.profile = webPanelProfile;
    env.network = network;
    env.apiBaseURL = [&config = services.config()] { return config.apiBaseURL(); };
    env.applyCommonHeaders = [&client = services.client()](QNetworkRequest& request) {
      client.applyCommonHeaders(request);
    };
    env.inViewHosts = settings.reportWindowInViewHosts;
    env.notify = [&notifications = services.notifications()](const QString& text) {
      static int sequence = 0;
      notifications.post(QStringLiteral("reportauth-%1").arg(++sequence),
                         QStringLiteral("reportauth"), QStringLiteral("Velto"), text, {});
    };
    env.openInBrowser = [this](const QUrl& url) {
      if (links)
        links->openInSystem(url);
      else
        QDesktopServices::openUrl(url);
    };
    env.cloudDocumentIdOfLink = [&services](const QUrl& url) {
      return Wiring::cloudDocIdOfLink(services, url);
    };
    env.openCloudDocument = [&targets = services.shellTargets()](const QString& documentId) {
      targets.cloudDocs->open(documentId, std::nullopt);
    };
    return env;
  }

  // Made with the first panel view, which starts the web engine if nothing did before (the
  // cookie mirror hears every cookie the store holds then); none where the engine cannot start.
  EmbeddedWebPanelEnvironment* panelEnvironment(AppServices& services) {
    if (panelEnv) return &*panelEnv;
    QWebEngineProfile* profile = webPanelProfile();
    if (!profile) return nullptr;
    EmbeddedWebPanelEnvironment env;
    env.profile = profile;
    env.registry = &WebViewRegistry::shared();
    env.cookies = new WebCookieMirror(profile->cookieStore(), this);
    env.reloadNotices = new WebPanelReloadNotices(this);
    env.hosts = hosts;
    env.serviceCookieDomain = settings.serviceCookieDomain;
    env.platformCookieDomainWords = settings.platformCookieDomainWords;
    env.apiBaseURL = [&config = services.config()] { return config.apiBaseURL(); };
    env.deviceToken = [&client = services.client()] { return client.cachedToken(); };
    env.currentSessionId = [&engine = services.chatEngine()] { return engine.currentSessionId(); };
    env.pageScript = EmbeddedWebPanel::bundledPageScript();
    panelEnv = env;
    return &*panelEnv;
  }

  const DeploymentWebPanelSettings settings;
  const PanelHosts hosts;
  QNetworkAccessManager* network;
  ReportWindows reports;
  QPointer<ReportLinkHandler> links;
  std::optional<EmbeddedWebPanelEnvironment> panelEnv;
  bool viewsOn = false;
};

WebPanelServices* webPanelServices(AppServices& services) {
  return services.state().findChild<WebPanelServices*>(QString::fromLatin1(kWebPanelServicesName),
                                                       Qt::FindDirectChildrenOnly);
}

// The panel's page from the third column's web case, with the chat's current session.
std::optional<std::pair<QString, EmbeddedWebPanelPage>> webPanelPage(AppServices& services) {
  const auto* web = std::get_if<ThirdPanel::Web>(&services.state().thirdPanel().value);
  if (!web) return std::nullopt;
  EmbeddedWebPanelPage page;
  page.url = QUrl(web->url);
  page.kzqToken = web->kzqToken;
  if (web->originURL && QUrl(*web->originURL).isValid() && !web->originURL->isEmpty())
    page.originURL = QUrl(*web->originURL);
  page.sessionId = services.chatEngine().currentSessionId();
  return std::pair(web->title, page);
}

class PanelReports : public ShellReportPanels {
 public:
  explicit PanelReports(ReportWindows& reports) : reports_(reports) {}
  void approvePairing(const QString& code) override { reports_.approvePairing(code); }
  void openReportWindow(const QUrl& report) override { reports_.open(report); }

 private:
  ReportWindows& reports_;
};

}  // namespace

namespace Wiring {

void wireWebPanel(AppServices& services) {
  auto* panel = new WebPanelServices(services, &services.state());
  services.shellTargets().reportPanels.bind(std::make_shared<PanelReports>(panel->reports));
}

void startWebPanels(AppServices& services) {
  WebPanelServices* panel = webPanelServices(services);
  if (!panel || WebProfile::unavailableReason()) return;
  panel->viewsOn = true;
  panel->links = new ReportLinkHandler(panel->reports, panel);
  panel->links->install();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, [panel] {
    panel->viewsOn = false;
    if (panel->links) panel->links->uninstall();
  });
}

QWidget* makeWebPanel(AppServices& services, const QString& name) {
  if (name != QLatin1String("WebPanelView")) return nullptr;
  WebPanelServices* panel = webPanelServices(services);
  if (!panel || !panel->viewsOn) return nullptr;
  const EmbeddedWebPanelEnvironment* env = panel->panelEnvironment(services);
  if (!env) return nullptr;
  WebPanelViewSettings settings;
  settings.debugTenantCode = panel->settings.debugTenantCode;
  settings.ownWebDomain = panel->settings.ownWebDomain;
  settings.tenantCode = [&config = services.config()] { return config.tenantCode(); };
  settings.menuKzqToken = [] { return MenuService::shared().kzqToken(); };
  auto* view = new WebPanelView(*env, settings, services.theme());
  const auto refresh = [view, &services] {
    if (const auto shown = webPanelPage(services)) view->showPage(shown->first, shown->second);
  };
  QObject::connect(&services.state(), &AppState::thirdPanelChanged, view, refresh);
  QObject::connect(&services.chatEngine(), &WebSocketChatService::currentSessionIdChanged, view,
                   refresh);
  refresh();
  return view;
}

}  // namespace Wiring

#include "WiringWebPanel.moc"
