#include "web/host/H5PanelWebView.h"

#include "core/AppLogger.h"
#include "core/RedactURLForLog.h"
#include "web/LiveReportLinks.h"
#include "web/WeakScriptMessageProxy.h"
#include "web/host/H5PanelController.h"
#include "web/host/PageInjection.h"
#include "web/host/WebView.h"

#include <QNetworkRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>

namespace {

const QString kPanelName = QStringLiteral("veltoPanel");
const QString kCloseName = QStringLiteral("veltoH5Close");
const QString kLiveName = QStringLiteral("veltoLive");
const QString kNativeName = QStringLiteral("veltoNative");

// Marks an own page as shown inside the app's panel, in the top window only.
const QString kPanelHostMarker = QStringLiteral(
    "(function () { if (window.top !== window) return; window.__veltoPanelHost = { v: 1 }; })();");

bool isWebScheme(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

QString schemeReason(const std::optional<QUrl>& url) {
  const QString scheme = url ? url->scheme() : QString();
  return QStringLiteral("scheme=") + (scheme.isEmpty() ? QStringLiteral("nil") : scheme);
}

void logPanel(const QString& tag, const QString& message,
              AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(tag, message, level);
}

}  // namespace

namespace H5PanelWebView {

bool isLiveReportPage(const QUrl& url, const QString& apiBase) {
  return PanelOriginTier::isLiveReportURL(url, apiBase) &&
         url.path().startsWith(QStringLiteral("/r/live/"));
}

QStringList handlerNames(const std::optional<PanelOriginTier>& tier, const QUrl& url,
                         const QString& apiBase) {
  if (!tier) {
    QStringList names{kCloseName};
    if (isLiveReportPage(url, apiBase)) names << kLiveName;
    return names;
  }
  switch (tier->value) {
    case PanelOriginTier::ownReport:
      return {kPanelName, kCloseName, kLiveName};
    case PanelOriginTier::ownApp:
      return {kPanelName, kCloseName, kNativeName};
    case PanelOriginTier::thirdParty:
    case PanelOriginTier::local:
      return {};
  }
  return {};
}

H5NavigationDecision navigationDecision(const std::optional<SidePanelKind>& kind,
                                        const std::optional<PanelOriginTier>& tier,
                                        const std::optional<QUrl>& url, bool mainFrame,
                                        const QString& apiBase, const PanelHosts& hosts) {
  if (kind == SidePanelKind::cloudPC) {
    if (!mainFrame) return {};
    if (!url || !isWebScheme(*url)) return {H5NavigationDecision::refuse, schemeReason(url)};
    if (PanelOriginTier::isCloudPCSurface(url, apiBase, hosts)) return {};
    return {H5NavigationDecision::openAsTab, {}};
  }
  if (!tier || !mainFrame) return {};
  if (!tier->isOwn()) return {};
  if (!url || !isWebScheme(*url)) return {H5NavigationDecision::refuse, schemeReason(url)};
  if (PanelOriginTier::resolve(url, apiBase, hosts) == *tier) return {};
  return {H5NavigationDecision::openAsTab, {}};
}

WebView* buildIsolatedWebView(const QUrl& url, H5PanelController& controller,
                              H5PanelCoordinator& coordinator) {
  WebView* view = WebView::makeIsolated();
  view->setDelegate(&coordinator, &coordinator);
  controller.setWebView(view);
  coordinator.lastLoadedURL = url;
  view->loadURL(url);
  return view;
}

WebView* buildWebView(const QUrl& url, const std::optional<QString>& token,
                      H5PanelController& controller, H5PanelCoordinator& coordinator,
                      const QList<H5UserScript>& extraScripts,
                      const std::optional<PanelOriginTier>& tier) {
  if (tier == PanelOriginTier::thirdParty)
    return buildIsolatedWebView(url, controller, coordinator);
  const H5PanelEnvironment& env = coordinator.environment();
  const QString apiBase = env.apiBaseText();
  auto* view = new WebView(env.sharedProfile());
  if (const std::optional<QString> prefill = PageInjection::prefillScriptFor(
          url, token, env.hosts, QStringLiteral("h5-atDocumentStart")))
    view->addUserScript(*prefill);
  if (const std::optional<QString> origin = PageInjection::apiOrigin(apiBase))
    view->addUserScript(PageInjection::residueClearScript(*origin));
  for (const H5UserScript& script : extraScripts)
    view->addUserScript(script.source, script.allFrames);
  if (tier && tier->isOwn()) view->addUserScript(kPanelHostMarker);
  if (tier == PanelOriginTier::ownApp) {
    if (const std::optional<QString> identity = env.pageBridge->identityScript(url))
      view->addUserScript(*identity);
  }
  view->setDelegate(&coordinator, &coordinator);
  for (const QString& name : handlerNames(tier, url, apiBase))
    view->addScriptMessageHandler(
        name, std::make_shared<WeakScriptMessageProxy>(&coordinator, &coordinator));
  controller.setWebView(view);
  coordinator.lastLoadedURL = url;
  loadPage(url, token, *view, env);
  return view;
}

void loadPage(const QUrl& url, const std::optional<QString>& token, WebView& view,
              const H5PanelEnvironment& env) {
  QWebEngineHttpRequest request(url);
  if (view.isIsolated()) {
    view.loadRequest(request);
    return;
  }
  const QString apiBase = env.apiBaseText();
  // Report pages must be the API server's own (scheme, host and port) before they get the
  // device credential.
  if (PanelOriginTier::isLiveReportURL(url, apiBase)) {
    QNetworkRequest headers(url);
    if (env.applyCommonHeaders) env.applyCommonHeaders(headers);
    for (const QByteArray& name : headers.rawHeaderList())
      request.setHeader(name, headers.rawHeader(name));
    const bool live = url.path().startsWith(QStringLiteral("/r/live/"));
    logPanel(QStringLiteral("H5Live"),
             QStringLiteral("加载") +
                 (live ? QStringLiteral("实时报告页") : QStringLiteral("成品报告页")) +
                 QStringLiteral(" path=") + url.path() + QStringLiteral(" auth=") +
                 (request.hasHeader("Authorization") ? QStringLiteral("device_token")
                                                     : QStringLiteral("无（将走服务端授权页）")));
  } else if (token && !token->isEmpty() &&
             PanelOriginTier::hostKind(url, env.hosts) == PanelHostKind::kzq) {
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
  }
  view.loadRequest(request);
}

void refresh(WebView& view, const QUrl& url, const std::optional<QString>& token,
             H5PanelCoordinator& coordinator) {
  const bool tokenChanged = token != coordinator.injectedKZQToken;
  if (tokenChanged) coordinator.injectedKZQToken = token;
  if (coordinator.lastLoadedURL == url && !tokenChanged) return;
  coordinator.lastLoadedURL = url;
  loadPage(url, token, view, coordinator.environment());
}

void removeHandlers(WebView& view) {
  for (const QString& name : {kCloseName, kLiveName, kPanelName, kNativeName})
    view.removeScriptMessageHandler(name);
}

}  // namespace H5PanelWebView

H5PanelCoordinator::H5PanelCoordinator(const H5PanelEnvironment& environment,
                                       H5PanelController& controller,
                                       const std::optional<PanelOwner>& owner, QObject* parent)
    : QObject(parent), owner(owner), env_(environment), controller_(&controller) {}

H5PanelCoordinator::~H5PanelCoordinator() = default;

H5PanelController* H5PanelCoordinator::controller() const {
  return controller_;
}

QString H5PanelCoordinator::tierText() const {
  return tier ? tier->rawValue() : QStringLiteral("nil");
}

bool H5PanelCoordinator::allowNavigation(WebView*, const QUrl& url, QWebEnginePage::NavigationType,
                                         bool isMainFrame) {
  const H5PanelEnvironment& env = env_;
  const H5NavigationDecision decision = H5PanelWebView::navigationDecision(
      kind, tier, url, isMainFrame, env.apiBaseText(), env.hosts);
  applyDecision(decision, url);
  return decision.kind == H5NavigationDecision::allow;
}

void H5PanelCoordinator::newWindowRequested(WebView*, QWebEngineNewWindowRequest& request) {
  // A page's new window is judged as a main-frame navigation of this view; none is opened.
  const H5PanelEnvironment& env = env_;
  const QUrl url = request.requestedUrl();
  const H5NavigationDecision decision =
      H5PanelWebView::navigationDecision(kind, tier, url, true, env.apiBaseText(), env.hosts);
  applyDecision(decision, url);
}

void H5PanelCoordinator::applyDecision(const H5NavigationDecision& decision, const QUrl& url) {
  const QString tab = tabId.value_or(QStringLiteral("?"));
  if (decision.kind == H5NavigationDecision::refuse) {
    logPanel(QStringLiteral("SidePanel"),
             QStringLiteral("⚠️ tab ") + tab + QStringLiteral(" 主框架导航被拒（") +
                 decision.reason + QStringLiteral("）tier=") + tierText(),
             AppLogger::Level::warn);
  } else if (decision.kind == H5NavigationDecision::openAsTab) {
    logPanel(QStringLiteral("SidePanel"), QStringLiteral("tab ") + tab + QStringLiteral("（") +
                                              tierText() + QStringLiteral("）主框架要去另一档 ") +
                                              redactURLForLog(url) +
                                              QStringLiteral(" → 取消，改开新 third_party tab"));
    QMetaObject::invokeMethod(
        this,
        [this, url, tab] {
          const H5PanelEnvironment& env = env_;
          if (owner) env.tabs->openWebTab(*owner, url, tab);
        },
        Qt::QueuedConnection);
  }
}

void H5PanelCoordinator::downloadRequested(WebView*, QWebEngineDownloadRequest* download) {
  download->cancel();
}

void H5PanelCoordinator::updateCanGoBack(WebView* view) {
  const QPointer<WebView> guarded(view);
  QMetaObject::invokeMethod(
      this,
      [this, guarded] {
        if (guarded && controller_) controller_->setCanGoBack(guarded->history()->canGoBack());
      },
      Qt::QueuedConnection);
}

void H5PanelCoordinator::loadStarted(WebView* view) {
  updateCanGoBack(view);
}

void H5PanelCoordinator::loadFinished(WebView* view) {
  updateCanGoBack(view);
  const H5PanelEnvironment& env = env_;
  const QString apiBase = env.apiBaseText();
  const QUrl current = view->currentURL();
  if (kind == SidePanelKind::report && tier == PanelOriginTier::ownReport && owner && tabId &&
      current.isValid() &&
      PanelOriginTier::resolve(current, apiBase, env.hosts) == PanelOriginTier::ownReport)
    env.tabs->recordNavigation(*owner, *tabId, current);
  if (tier != PanelOriginTier::thirdParty) {
    PageInjection::checkResidueCleared(*view, QStringLiteral("H5Panel"), apiBase);
    if (const std::optional<QString> prefill = PageInjection::prefillScriptFor(
            current, injectedKZQToken, env.hosts, QStringLiteral("h5-didFinish")))
      view->evaluate(*prefill, {});
  }
  if (onDidFinish) onDidFinish(view);
}

void H5PanelCoordinator::didReceiveScriptMessage(const ScriptMessage& message) {
  if (!message.isMainFrame || !message.webView) return;
  if (!tier) {
    if (message.name == kLiveName) {
      handleLiveMessage(message);
    } else if (message.name == kCloseName) {
      QMetaObject::invokeMethod(this, &H5PanelCoordinator::closePanel, Qt::QueuedConnection);
    }
    return;
  }
  // The page's tier is judged again from its current address, never from the message.
  const H5PanelEnvironment& env = env_;
  const QUrl current = message.webView->currentURL();
  if (PanelOriginTier::resolve(current, env.apiBaseText(), env.hosts) != *tier) {
    logPanel(QStringLiteral("SidePanel"),
             QStringLiteral("⚠️ tab ") + tabId.value_or(QStringLiteral("?")) +
                 QStringLiteral(" 页面消息 ") + message.name +
                 QStringLiteral(" 不收：页面已不在 ") + tierText() + QStringLiteral(" url=") +
                 redactURLForLog(current),
             AppLogger::Level::warn);
    return;
  }
  env.pageBridge->bridgeReceive(message, owner, tabId.value_or(QStringLiteral("?")),
                                kind.value_or(SidePanelKind::report));
}
