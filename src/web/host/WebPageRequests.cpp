#include "web/host/WebPageRequests.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "web/BridgeMessage.h"
#include "web/host/AssetPageRequests.h"
#include "web/host/ChatFileOpen.h"
#include "web/host/ChatImageAttach.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/OpenRequests.h"
#include "web/host/WebView.h"

#include <QPointer>
#include <QTimer>

namespace {

const ConfigManager& requiredConfig(const WebPageServices& services) {
  if (!services.config) qFatal("WebPageServices.config is not set");
  return *services.config;
}

SettingsStore& requiredSettings(const WebPageServices& services) {
  if (!services.settings) qFatal("WebPageServices.settings is not set");
  return *services.settings;
}

}  // namespace

WebPageRequests::WebPageRequests(std::shared_ptr<const WebPageServices> services,
                                 EmbeddedWebHost& host)
    : QObject(&host),
      services_(std::move(services)),
      neighbours_(services_->neighbours ? services_->neighbours
                                        : std::make_shared<WebPageNeighbours>()),
      config_(requiredConfig(*services_)),
      host_(host),
      skills_(neighbours_->skills, config_),
      webChat_(nullptr) {
  setObjectName(QStringLiteral("WebPageRequests"));
  WebChatEnvironment chat = services_->webChat;
  chat.logTag = host.site().logTag;
  webChat_ = new WebChatBridge(std::move(chat), config_, requiredSettings(*services_), this);
}

void WebPageRequests::reset() {
  skills_.reset();
  webChat_->reset();
}

void WebPageRequests::resetPageState(EmbeddedWebHost& host) {
  if (WebPageRequests* requests = host.pageRequests()) requests->reset();
}

bool WebPageRequests::dispatch(const std::shared_ptr<const WebPageServices>& services,
                               EmbeddedWebHost& host, const BridgeRequest& request, WebView* view) {
  WebPageRequests* requests = host.pageRequests();
  if (!requests) {
    requests = new WebPageRequests(services, host);
    host.setPageRequests(requests);
  }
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
  static const QStringList personaFolderTypes{
      QStringLiteral("persona.localFolder.pick"), QStringLiteral("persona.localFolder.syncNow"),
      QStringLiteral("persona.localFolder.unbind"), QStringLiteral("persona.localFolder.status")};
  if (personaFolderTypes.contains(request.type) &&
      neighbours_->personas->personaLocalFolder(request.type, request.payload))
    return true;
  if (request.type == QLatin1String("persona.badge.changed")) {
    AppLogger::shared().log(site.logTag, QStringLiteral("网页说分身角标可能变了，重读 /badge"),
                            AppLogger::Level::info);
    QTimer::singleShot(
        0, &host_, [personas = neighbours_->personas.share()] { personas->refreshPersonaBadge(); });
    return true;
  }
  if (request.type == QLatin1String("docInbox.badge.changed")) {
    AppLogger::shared().log(site.logTag, QStringLiteral("网页说收件箱未读可能变了，重读未读数"),
                            AppLogger::Level::info);
    QTimer::singleShot(0, &host_,
                       [inbox = neighbours_->docInbox.share()] { inbox->reloadDocInbox(); });
    return true;
  }
  if (request.type == QLatin1String("nav.open")) {
    handleOpenRequest(request.payload, host_, *neighbours_, config_);
    return true;
  }
  if (request.type == QLatin1String("chat.attach")) {
    ChatImageAttach::handle(request.payload, host_, services, *neighbours_);
    return true;
  }
  if (request.type == QLatin1String("asset.attach")) {
    AssetPageRequests::handleAttach(request.payload, *neighbours_, site.logTag);
    return true;
  }
  if (request.type == QLatin1String("file.preview")) {
    AssetPageRequests::handlePreview(request.payload, services, *neighbours_, site.logTag);
    return true;
  }
  if (request.type == QLatin1String("chat.file.open")) {
    const QPointer<EmbeddedWebHost> host(&host_);
    const QPointer<WebView> sender(view);
    const auto answer = [host, sender](const QJsonObject& result) {
      if (host) host->pushEvent(QStringLiteral("chat.file.result"), result, false, sender.data());
    };
    // A document chat opens its attachments its own way.
    if (const EmbeddedWebHost::DocumentChatFileOpen& open = host_.documentChatFileOpen()) {
      openDocumentChatFile(request.payload, open, answer);
      return true;
    }
    openChatFile(request.payload, services, *neighbours_, answer);
    return true;
  }
  if (request.type == QLatin1String("chat.open")) {
    const QString prefill = request.value(QStringLiteral("prefill")).trimmed();
    const auto log = [tag = site.logTag](const QString& message) {
      AppLogger::shared().log(tag, message, AppLogger::Level::info);
    };
    if (!prefill.isEmpty()) {
      // The text itself never goes into the log.
      log(QStringLiteral("网页请求打开聊天 prefill=%1 字").arg(prefill.toUcs4().size()));
      neighbours_->chat->sendAsNewChat(prefill);
    } else {
      log(QStringLiteral("网页请求打开聊天 prefill=无"));
      neighbours_->windows->openMainWindow();
      neighbours_->appState->closeAllCenters();
    }
    return true;
  }
  if (request.type == QLatin1String("chat.context") ||
      request.type == QLatin1String("chat.turnContext")) {
    const QPointer<EmbeddedWebHost> host(&host_);
    const QPointer<WebView> sender(view);
    const auto answer = [host, sender](const QJsonObject& payload) {
      // A sender that went is answered on the host's own page.
      if (host) host->pushEvent(QStringLiteral("chat.result"), payload, false, sender.data());
    };
    if (host_.isDocumentChat()) {
      const QString requestId = request.value(QStringLiteral("requestId"));
      host_.documentChatContext()(
          request.value(QStringLiteral("sessionId")),
          request.value(QStringLiteral("action"), QStringLiteral("context")),
          [answer, requestId](const std::optional<QJsonObject>& context, const QString& error) {
            if (!context) {
              answer({{QStringLiteral("requestId"), requestId},
                      {QStringLiteral("ok"), QStringLiteral("false")},
                      {QStringLiteral("error"),
                       error.isEmpty() ? QStringLiteral("客户端会话状态不可用") : error}});
              return;
            }
            answer({{QStringLiteral("requestId"), requestId},
                    {QStringLiteral("ok"), QStringLiteral("true")},
                    {QStringLiteral("context"), bridgePayloadJSON(*context)}});
          });
      return true;
    }
    webChat_->handle(request.payload, answer);
    return true;
  }
  return false;
}
