#include "web/host/WebPageRequests.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "web/BridgeMessage.h"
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

std::function<void(const QString&, BubbleColor, double)> WebPageRequests::bubble() const {
  return [state = neighbours_->appState.share()](const QString& message, BubbleColor color,
                                                 double seconds) {
    state->showBubble(message, color, seconds);
  };
}

ChatFileOpenEnvironment WebPageRequests::chatFiles() const {
  ChatFileOpenEnvironment env = services_->chatFiles;
  const std::shared_ptr<WebPageChatFiles> files = neighbours_->chatFiles.share();
  env.currentSessionId = [files] { return files->currentSessionId(); };
  env.openOffice = [files](const QString& path, std::function<void(const QString&)> done) {
    return files->openOffice(path, std::move(done));
  };
  return env;
}

std::function<void()> WebPageRequests::closeAllCenters() const {
  return [state = neighbours_->appState.share()] { state->closeAllCenters(); };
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
    OpenRequestEnvironment env;
    env.siteId = site.id;
    env.logTag = site.logTag;
    env.capabilities = site.capabilities;
    env.tenantCode = [config = &config_] { return config->tenantCode(); };
    env.showBubble = bubble();
    const WebPageNeighbours& neighbours = *neighbours_;
    env.openCloudDoc = [windows = neighbours.windows.share()](
                           const QString& docId, const std::optional<QString>& anchor) {
      windows->openCloudDoc(docId, anchor);
    };
    env.openReportWindow = [windows = neighbours.windows.share()](const QUrl& report) {
      windows->openReportWindow(report);
    };
    env.showDesignCentre = [design = neighbours.design.share()] { design->showDesignCentre(); };
    env.navigateDesign = [design = neighbours.design.share()](const DesignWebNavTarget& target,
                                                              DesignNavEntry entry) {
      design->navigateDesign(target, entry);
    };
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
    env.showBubble = bubble();
    env.closeAllCenters = closeAllCenters();
    env.ensureChatSession = [chat = neighbours_->chat.share()](std::function<void(bool)> done) {
      chat->ensureChatSession(std::move(done));
    };
    env.appendAttachment = [state = neighbours_->appState.share()](const MessageImage& image) {
      state->appendAttachment(image);
    };
    env.stillOwned = [config = &config_, owner = config_.ownerStamp()] {
      return config->ownsWork(owner);
    };
    ChatImageAttach::handle(request.payload, env);
    return true;
  }
  if (request.type == QLatin1String("asset.attach") ||
      request.type == QLatin1String("file.preview")) {
    AssetPageEnvironment env;
    env.logTag = site.logTag;
    env.showBubble = bubble();
    env.closeAllCenters = closeAllCenters();
    env.assets.attachToChat = [assets = neighbours_->assets.share()](const AssetItem& item,
                                                                     const QString& fileName) {
      assets->attachToChat(item, fileName);
    };
    env.assets.preview = [assets = neighbours_->assets.share()](const AssetItem& item) {
      assets->preview(item);
    };
    env.accountScope = services.chatFiles.accountScope;
    env.isAuthenticated = [state = neighbours_->appState.share()] {
      return state->isAuthenticated();
    };
    env.downloads = services.chatFiles.downloads;
    env.openOffice = chatFiles().openOffice;
    if (request.type == QLatin1String("asset.attach"))
      AssetPageRequests::handleAttach(request.payload, env);
    else
      AssetPageRequests::handlePreview(request.payload, env);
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
    openChatFile(request.payload, chatFiles(), answer);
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
