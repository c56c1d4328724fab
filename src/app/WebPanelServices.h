#pragma once

#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "chat/engine/ChatEngine.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "platform/DeploymentWebPanelSettings.h"
#include "web/WebProfile.h"
#include "web/host/PanelHosts.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/EmbeddedWebPanelView.h"
#include "web/panels/ReportWindow.h"
#include "web/panels/WebPanelCredentials.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QWebEngineProfile>

#include <optional>

inline QWebEngineProfile* webPanelProfile() {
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

// What the panel and the report windows share, made by the feature services.
class WebPanelServices : public QObject {
 public:
  explicit WebPanelServices(AppServices& services)
      : settings(DeploymentWebPanelSettings::current()),
        hosts(PanelHosts::fromDeployment(DeploymentHostLists::current())),
        network(new QNetworkAccessManager(this)),
        reports(reportEnvironment(services), this) {}

  ReportWindowEnvironment reportEnvironment(AppServices& services) {
    ReportWindowEnvironment env;
    env.profile = webPanelProfile;
    env.network = network;
    env.apiBaseURL = [&config = services.config()] { return config.apiBaseURL(); };
    env.applyCommonHeaders = [&client = services.client()](QNetworkRequest& request) {
      client.applyCommonHeaders(request);
    };
    env.inViewHosts = settings.reportWindowInViewHosts;
    env.openInBrowser = [this](const QUrl& url) {
      if (links)
        links->openInSystem(url);
      else
        QDesktopServices::openUrl(url);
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
    env.neighbours = neighbours;
    env.pageScript = EmbeddedWebPanel::bundledPageScript();
    panelEnv = env;
    return &*panelEnv;
  }

  const DeploymentWebPanelSettings settings;
  const PanelHosts hosts;
  QNetworkAccessManager* network;
  ReportWindows reports;
  // The panels' neighbours, shared by every panel; bound by the wiring.
  const std::shared_ptr<WebPanelNeighbours> neighbours = std::make_shared<WebPanelNeighbours>();
  QPointer<ReportLinkHandler> links;
  std::optional<EmbeddedWebPanelEnvironment> panelEnv;
  bool viewsOn = false;
};
