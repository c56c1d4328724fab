#include "web/WebPageRequests.h"

#include "core/AppLogger.h"
#include "web/BridgeMessage.h"
#include "web/ChatImageAttach.h"
#include "web/EmbeddedWebHost.h"
#include "web/OpenRequests.h"

#include <QPointer>

WebPageRequests::WebPageRequests(std::shared_ptr<const WebPageServices> services,
                                 EmbeddedWebHost& host)
    : QObject(&host), services_(std::move(services)), host_(host), skills_(services_->skills) {
  setObjectName(QStringLiteral("WebPageRequests"));
}

bool WebPageRequests::dispatch(const std::shared_ptr<const WebPageServices>& services,
                               EmbeddedWebHost& host, const BridgeRequest& request, WebView* view) {
  auto* requests = host.findChild<WebPageRequests*>(QStringLiteral("WebPageRequests"),
                                                    Qt::FindDirectChildrenOnly);
  if (!requests) requests = new WebPageRequests(services, host);
  return requests->handle(request, view);
}

bool WebPageRequests::handle(const BridgeRequest& request, WebView* view) {
  const WebPageServices& services = *services_;
  const EmbeddedWebSite& site = host_.site();
  if (request.type == QLatin1String("chat.skillIntent")) {
    const QJsonObject answer = skills_.answer(
        request.payload, site.capabilities.contains(QStringLiteral("chat.skillIntent")));
    host_.pushEvent(QStringLiteral("chat.skill.result"), answer, false, view);
    return true;
  }
  if (request.type == QLatin1String("nav.open")) {
    OpenRequestEnvironment env;
    env.siteId = site.id;
    env.logTag = site.logTag;
    env.capabilities = site.capabilities;
    env.tenantCode = services.tenantCode;
    env.showBubble = services.showBubble;
    env.openCloudDoc = services.openCloudDoc;
    env.openReportWindow = services.openReportWindow;
    env.showDesignCentre = services.showDesignCentre;
    env.navigateDesign = services.navigateDesign;
    const QPointer<EmbeddedWebHost> host(&host_);
    env.unknownType = [host](const QString& type) {
      if (host) host->handleUnknownBridgeType(type, nullptr);
    };
    handleOpenRequest(request.payload, env);
    return true;
  }
  if (request.type == QLatin1String("chat.attach")) {
    ChatImageAttach::Environment env;
    env.logTag = site.logTag;
    env.network = services.network;
    env.context = &host_;
    env.showBubble = services.showBubble;
    env.closeAllCenters = services.closeAllCenters;
    env.ensureChatSession = services.ensureChatSession;
    env.appendAttachment = services.appendAttachment;
    ChatImageAttach::handle(request.payload, env);
    return true;
  }
  return false;
}
