// The embedded web panel of the main window's third column and the report windows: their
// environment over the identity, the service client and the notifications, the pairing
// approval behind "velto://reportauth" (after the router's confirmation), and clicked links of
// the app routed through the report windows.
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/NotificationManager.h"
#include "app/ShellTargets.h"
#include "app/WebPanelServices.h"
#include "app/wiring/Features.h"
#include "app/wiring/Web.h"
#include "chat/engine/ChatEngine.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "platform/DeploymentWebPanelSettings.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"
#include "web/WebProfile.h"
#include "web/host/PanelHosts.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/EmbeddedWebPanelView.h"
#include "web/panels/MenuService.h"
#include "web/panels/ReportWindow.h"
#include "web/panels/WebPanelCredentials.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QWebEngineProfile>

namespace {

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

class EngineWebPanel : public WebPanelChat {
 public:
  explicit EngineWebPanel(WebSocketChatService& engine) : engine_(engine) {}
  std::optional<QString> currentSessionId() override { return engine_.currentSessionId(); }

 private:
  WebSocketChatService& engine_;
};

// The pairing approval's outcome as a system notification of its own each time.
class NotifiedReports : public ReportWindowNotifications {
 public:
  explicit NotifiedReports(NotificationManager& notifications) : notifications_(notifications) {}
  void notify(const QString& text) override {
    static int sequence = 0;
    notifications_.post(QStringLiteral("reportauth-%1").arg(++sequence),
                        QStringLiteral("reportauth"), QStringLiteral("Velto"), text, {});
  }

 private:
  NotificationManager& notifications_;
};

class CloudDocReports : public ReportWindowCloudDocs {
 public:
  explicit CloudDocReports(AppServices& services) : services_(services) {}
  std::optional<QString> cloudDocumentIdOfLink(const QUrl& url) override {
    return Wiring::cloudDocIdOfLink(services_, url);
  }
  void openCloudDocument(const QString& documentId) override {
    services_.shellTargets().cloudDocs->open(documentId, std::nullopt);
  }

 private:
  AppServices& services_;
};

}  // namespace

namespace Wiring {

void wireWebPanel(AppServices& services) {
  WebPanelServices* panel = &services.features().webPanel();
  services.shellTargets().reportPanels.bind(std::make_shared<PanelReports>(panel->reports));
  ReportWindowNeighbours& reports = panel->reports.neighbours();
  reports.notifications.bind(std::make_shared<NotifiedReports>(services.notifications()));
  reports.cloudDocs.bind(std::make_shared<CloudDocReports>(services));
  panel->neighbours->chat.bind(std::make_shared<EngineWebPanel>(services.chatEngine()));
}

void startWebPanels(AppServices& services) {
  WebPanelServices* panel = &services.features().webPanel();
  if (WebProfile::unavailableReason()) return;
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
  WebPanelServices* panel = &services.features().webPanel();
  if (!panel->viewsOn) return nullptr;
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
