#include "web/panels/EmbeddedWebPanel.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "core/RedactURLForLog.h"
#include "ui/KitMenu.h"
#include "web/WeakScriptMessageProxy.h"
#include "web/host/PageInjection.h"
#include "web/host/PanelOriginTier.h"
#include "web/host/WebViewDelegate.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/WebPanelCredentials.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QMenu>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const QString kKzqCacheKey = QStringLiteral("kzq-h5-panel");

void panelLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("WebPanel"), message, AppLogger::Level::info);
}

QString panelAddress(const QUrl& url) {
  return redactURLForLog(url.isEmpty() ? std::nullopt : std::optional(url));
}

bool hasText(const std::optional<QString>& token) {
  return token && !token->isEmpty();
}

bool isKzqHost(const QUrl& url, const PanelHosts& hosts) {
  return PanelOriginTier::hostKind(url, hosts) == PanelHostKind::kzq;
}

// console.log also goes to the "consoleLog" handler, from frames that have one.
QString consoleCaptureScript() {
  return QStringLiteral(
      "(function(){var keep=console.log.bind(console);console.log=function(){"
      "var text=[].map.call(arguments,function(a){return String(a);}).join(' ');"
      "try{window.webkit.messageHandlers.consoleLog.postMessage(text);}catch(e){}"
      "keep.apply(console,arguments);};})();");
}

void addAllFramesScript(WebView& view, const QString& name, const QString& source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(true);
  script.setWorldId(QWebEngineScript::MainWorld);
  view.page()->scripts().insert(script);
}

void loadRequest(WebView* view, const QWebEngineHttpRequest& request) {
  if (view) view->page()->load(request);
}

// Each credential load of a web view takes a new number; a load whose cookies come back after a
// newer one started is dropped, so an old address never replaces a newer one.
constexpr const char* kLoadTicket = "veltoPanelLoadTicket";

int nextLoadTicket(WebView* view) {
  const int ticket = view->property(kLoadTicket).toInt() + 1;
  view->setProperty(kLoadTicket, ticket);
  return ticket;
}

void loadIfCurrent(WebView* view, int ticket, const QWebEngineHttpRequest& request) {
  if (view && view->property(kLoadTicket).toInt() == ticket) loadRequest(view, request);
}

}  // namespace

// What stays with a web view the panel built, for the web view's whole life: its decisions and
// load events, its page messages and the forced reload of the URL text it was built for.
class EmbeddedWebPanelPageHost : public QObject,
                                 public RefusingWebViewDelegate,
                                 public ScriptMessageHandler {
 public:
  EmbeddedWebPanelPageHost(WebView* view, const EmbeddedWebPanelEnvironment& env,
                           EmbeddedWebPanel* builder)
      : QObject(view),
        env_(env),
        view_(view),
        builder_(builder),
        urlText_(builder->page().url.toString()) {
    if (env_.reloadNotices)
      connect(env_.reloadNotices, &WebPanelReloadNotices::webPanelReload, this,
              &EmbeddedWebPanelPageHost::handleReloadNotice);
    // The engine asks no navigation decision for "about:" pages; one that got through is
    // stepped back from once it finished, so the panel keeps its page.
    connect(view->page(), &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
      if (url.scheme().toLower() == QLatin1String("about"))
        panelLog(QStringLiteral("🚫 拦截 about:blank 导航，保持当前页面"));
      else if (!url.isEmpty())
        lastPageURL_ = url;
    });
  }

  bool allowNavigation(WebView* view, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override {
    panelLog(QStringLiteral("decidePolicyFor: type=") +
             QString::number(WebPanelCredentials::navigationTypeNumber(type)) +
             QStringLiteral(" url=") +
             (url.isEmpty() ? QStringLiteral("nil") : panelAddress(url).left(120)));
    if (url.scheme().toLower() == QLatin1String("about") || url.toString().isEmpty()) {
      panelLog(QStringLiteral("🚫 拦截 about:blank 导航，保持当前页面"));
      return false;
    }
    if (WebPanelCredentials::hostWithin(url.host(), env_.hosts.platformHomeHost)) return true;
    const std::optional<QString> token = env_.deviceToken ? env_.deviceToken() : std::nullopt;
    if (!WebPanelCredentials::shouldReissueWithDeviceToken(type, isMainFrame, url,
                                                           view->currentURL(), token, env_.hosts))
      return true;
    QWebEngineHttpRequest request(url);
    request.setHeader("Authorization", QStringLiteral("Bearer %1").arg(*token).toUtf8());
    // Loaded after this decision returns; the app's own load is of type other and passes.
    QTimer::singleShot(0, view, [view = QPointer<WebView>(view), request] {
      if (!view) return;
      nextLoadTicket(view);
      loadRequest(view, request);
    });
    return false;
  }
  void downloadRequested(WebView*, QWebEngineDownloadRequest* download) override {
    download->cancel();
  }
  void loadStarted(WebView* view) override {
    const QUrl url = view->currentURL();
    panelLog(QStringLiteral("▶ didStartProvisional: ") +
             (url.isEmpty() ? QStringLiteral("nil") : panelAddress(url)));
    syncCanGoBack();
  }
  void loadCommitted(WebView*) override { syncCanGoBack(); }
  void loadFinished(WebView* view) override {
    if (view->currentURL().scheme().toLower() == QLatin1String("about")) {
      if (!lastPageURL_.isEmpty())
        QTimer::singleShot(0, view, [view = QPointer<WebView>(view), url = lastPageURL_] {
          if (view) view->page()->load(url);
        });
      return;
    }
    panelLog(QStringLiteral("✓ didFinish: ") + panelAddress(view->currentURL()));
    view->evaluate(PageInjection::storageProbeScript(PageInjection::tokenKeys()),
                   [](const QVariant& result) {
                     if (result.typeId() == QMetaType::QString)
                       panelLog(QStringLiteral("🔍 didFinish dump: ") + result.toString());
                     else
                       panelLog(QStringLiteral("🔍 didFinish dump error: no text result"));
                   });
    logKzqCookies();
    syncCanGoBack();
  }
  void loadFailed(WebView*, int, const QString& description, bool afterCommit) override {
    panelLog(
        (afterCommit ? QStringLiteral("❌ didFail: ") : QStringLiteral("❌ didFailProvisional: ")) +
        description);
  }
  void renderProcessTerminated(WebView*) override {
    panelLog(QStringLiteral("❌ didFail: 网页进程已退出"));
  }
  void windowCloseRequested(WebView*) override {
    panelLog(QStringLiteral("🚫 window.close() 被拦截，保持页面不关闭"));
  }

  void didReceiveScriptMessage(const ScriptMessage& message) override {
    // The page's own address decides, never what the message says: own pages only.
    const QString apiBase = env_.apiBaseURL ? env_.apiBaseURL() : QString();
    if (!message.isMainFrame ||
        !PanelOriginTier::resolve(message.frameURL, apiBase, env_.hosts).isOwn())
      return;
    if (message.name == QLatin1String("consoleLog")) {
      // A page's console line may echo what the user typed in the page: its length and tag only.
      AppLogger::shared().log(
          QStringLiteral("WebView·JS"),
          QStringLiteral("console.log ") + LoggedText::typed(message.body.toVariant().toString()),
          AppLogger::Level::info);
      return;
    }
    if (message.name != QLatin1String("veltoRegister")) return;
    const QJsonObject body = message.body.toObject();
    if (!message.body.isObject() || !body.value(QStringLiteral("title")).isString()) {
      panelLog(QStringLiteral("veltoRegister: invalid config (missing title)"));
      return;
    }
    const QString title = body.value(QStringLiteral("title")).toString();
    const QString pageId = body.value(QStringLiteral("page_id")).toString();
    panelLog(QStringLiteral("veltoRegister: page_id='") + pageId + QStringLiteral("' title ") +
             LoggedText::typed(title));
    if (!message.webView || !env_.registry) return;
    env_.registry->registerPage(title, pageId, body, *message.webView);
  }

 private:
  void handleReloadNotice(const QString& urlText) {
    if (!view_ || urlText != urlText_) return;
    panelLog(QStringLiteral("🔄 强制刷新: ") + urlText.left(80));
    if (builder_) builder_->forgetLastLoadedURL();
    view_->reloadFromOrigin();
  }
  void syncCanGoBack() {
    QTimer::singleShot(0, this, [this] {
      if (view_ && env_.registry && env_.registry->currentWebView() == view_)
        env_.registry->setCanGoBack(view_->history()->canGoBack());
    });
  }
  void logKzqCookies() {
    if (!env_.cookies) return;
    panelLog(WebPanelCredentials::cookieListing(env_.cookies->cookies(),
                                                env_.platformCookieDomainWords));
  }

  EmbeddedWebPanelEnvironment env_;
  QPointer<WebView> view_;
  QPointer<EmbeddedWebPanel> builder_;
  QString urlText_;
  QUrl lastPageURL_;
};

void PanelWebView::contextMenuEvent(QContextMenuEvent* event) {
  // The page's own entries go into the kit's menu, after the app's reload; the standard menu
  // stays hidden as the owner of the entries it made.
  auto* menu = new KitMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto* reload = menu->addAction(QStringLiteral("刷新"));
  connect(reload, &QAction::triggered, this, &PanelWebView::veltoReload);
  QMenu* standard = createStandardContextMenu();
  standard->setParent(menu, standard->windowFlags());
  if (!standard->actions().isEmpty()) {
    menu->addSeparator();
    menu->addActions(standard->actions());
  }
  menu->popup(event->globalPos());
}

std::optional<QString> EmbeddedWebPanel::bundledPageScript() {
  return PageInjection::domScript();
}

EmbeddedWebPanel::EmbeddedWebPanel(const EmbeddedWebPanelEnvironment& env,
                                   EmbeddedWebPanelPage page, QObject* parent)
    : QObject(parent), env_(env), page_(std::move(page)) {
  if (!env_.neighbours) env_.neighbours = std::make_shared<WebPanelNeighbours>();
}

EmbeddedWebPanel::~EmbeddedWebPanel() {
  endObservations();
}

QString EmbeddedWebPanel::cacheKey(const EmbeddedWebPanelPage& page,
                                   const std::optional<QString>& currentSessionId) {
  if (page.kzqToken) return kKzqCacheKey;
  if (currentSessionId) return *currentSessionId;
  return page.url.toString();
}

WebView* EmbeddedWebPanel::makeWebView() {
  WebViewRegistry& registry = *env_.registry;
  const QString key = cacheKey(page_, env_.neighbours->chat->currentSessionId());
  if (WebView* cached = registry.cachedWebView(key)) {
    panelLog(QStringLiteral("♻️ 复用缓存 WebView: ") + key.left(80));
    view_ = cached;
    lastLoadedURL_ = page_.url;
    observe(cached);
    registry.setCurrentWebView(cached);
    registry.setCanGoBack(cached->history()->canGoBack());
    return cached;
  }

  auto* view = new PanelWebView(env_.profile);
  if (env_.pageScript) {
    addAllFramesScript(*view, QStringLiteral("velto-dom"), *env_.pageScript);
    panelLog(QStringLiteral("velto-dom.js injected via WKUserScript"));
  } else {
    panelLog(QStringLiteral("⚠️ velto-dom.js not found in bundle"));
  }
  const bool hasToken = hasText(page_.kzqToken);
  const bool kzqHost = isKzqHost(page_.url, env_.hosts);
  if (hasToken && kzqHost) {
    view->addUserScript(PageInjection::tokenPrefillScript(*page_.kzqToken,
                                                          PageInjection::tokenOrigins(env_.hosts),
                                                          QStringLiteral("atDocumentStart")));
    addAllFramesScript(*view, QStringLiteral("velto-console-capture"), consoleCaptureScript());
    panelLog(
        QStringLiteral("KZQ localStorage script injected at atDocumentStart (main frame only)"));
  } else {
    panelLog(QStringLiteral("KZQ auth NOT injected: hasToken=") +
             (hasToken ? QStringLiteral("true") : QStringLiteral("false")) +
             QStringLiteral(" kzqHost=") +
             (kzqHost ? QStringLiteral("true") : QStringLiteral("false")));
  }
  auto* host = new EmbeddedWebPanelPageHost(view, env_, this);
  view->setDelegate(host, host);
  for (const char* name : {"consoleLog", "veltoRegister"})
    view->addScriptMessageHandler(QString::fromLatin1(name),
                                  std::make_shared<WeakScriptMessageProxy>(host, host));
  panelLog(QStringLiteral("makeNSView url=") + panelAddress(page_.url) +
           QStringLiteral(" kzqToken=") +
           (page_.kzqToken ? QStringLiteral("✓") : QStringLiteral("nil")));
  view_ = view;
  registry.setCurrentWebView(view);
  registry.cacheWebView(key, view);
  lastLoadedURL_ = page_.url;
  observe(view);
  loadPage(page_.url);
  return view;
}

void EmbeddedWebPanel::update(const EmbeddedWebPanelPage& page) {
  page_ = page;
  if (!view_) return;
  env_.registry->setCurrentWebView(view_);
  syncCanGoBack();
  refreshDeviceTokenCookie();

  if (hasText(page_.kzqToken) && isKzqHost(page_.url, env_.hosts) &&
      injectedKZQToken_ != page_.kzqToken) {
    const QString token = *page_.kzqToken;
    const std::optional<QString> previous = std::exchange(injectedKZQToken_, token);
    injectKzqTokenAtRuntime(token);
    const QUrl target = page_.originURL.value_or(page_.url);
    if (!previous) {
      const QUrl shown = view_->currentURL();
      if (!shown.isEmpty() && (shown == target || shown.toString().startsWith(target.toString()))) {
        panelLog(QStringLiteral("kzqToken Coordinator重建，WebView已在目标页面，跳过reload: ") +
                 panelAddress(shown).left(80));
        return;
      }
      panelLog(QStringLiteral("kzqToken Coordinator重建，URL已变，触发重载: ") +
               panelAddress(shown).left(50) + QStringLiteral(" → ") +
               panelAddress(target).left(50));
    }
    panelLog(QStringLiteral("kzqToken ") +
             (previous ? QStringLiteral("token 更新") : QStringLiteral("首次到达")) +
             QStringLiteral("，重载面板: ") + panelAddress(target).left(80));
    addLateKzqTokenScript(token);
    lastLoadedURL_.reset();
    reloadWithKzqToken(target);
    return;
  }
  if (lastLoadedURL_ != page_.url) {
    lastLoadedURL_ = page_.url;
    panelLog(QStringLiteral("updateNSView: target URL changed, reloading"));
    loadPage(page_.url);
  }
}

void EmbeddedWebPanel::loadPage(const QUrl& url) {
  panelLog(QStringLiteral("load: host=") + url.host() + QStringLiteral(" hasKZQToken=") +
           (page_.kzqToken ? QStringLiteral("✓") : QStringLiteral("nil")));
  if (!view_) return;
  QPointer<WebView> view = view_;
  const int ticket = nextLoadTicket(view_);
  switch (WebPanelCredentials::loadRoute(url, page_.kzqToken, env_.hosts)) {
    case WebPanelCredentials::LoadRoute::platform:
      writeKzqCookies(*page_.kzqToken, [view, ticket, url] {
        loadIfCurrent(view, ticket, QWebEngineHttpRequest(url));
        panelLog(QStringLiteral("KZQ: all cookies ready, loading ") + panelAddress(url));
      });
      return;
    case WebPanelCredentials::LoadRoute::deviceToken: {
      const std::optional<QString> token = env_.deviceToken ? env_.deviceToken() : std::nullopt;
      QWebEngineHttpRequest request(url);
      if (hasText(token))
        request.setHeader("Authorization", QStringLiteral("Bearer %1").arg(*token).toUtf8());
      const std::optional<QNetworkCookie> cookie =
          hasText(token) ? WebPanelCredentials::deviceTokenCookie(*token, url.host(),
                                                                  QDateTime::currentDateTimeUtc())
                         : std::nullopt;
      if (!cookie || !env_.cookies) {
        loadRequest(view, request);
        return;
      }
      env_.cookies->write({*cookie}, env_.cookieDeadlineMs,
                          [view, ticket, request, url, domain = cookie->domain()](bool) {
                            panelLog(QStringLiteral("velto cookie ready for domain=") + domain +
                                     QStringLiteral(", loading ") + panelAddress(url));
                            loadIfCurrent(view, ticket, request);
                          });
      return;
    }
    case WebPanelCredentials::LoadRoute::bare:
      panelLog(QStringLiteral("🔒 host=") + url.host() +
               QStringLiteral(" 不收设备票（也没走 KZQ 注入），裸 load、不注入任何凭据"));
      loadRequest(view, QWebEngineHttpRequest(url));
      return;
  }
}

void EmbeddedWebPanel::writeKzqCookies(const QString& token, std::function<void()> continuation) {
  const QList<QNetworkCookie> cookies = WebPanelCredentials::platformCookies(
      token, env_.serviceCookieDomain, QDateTime::currentDateTimeUtc());
  const auto finish = [continuation = std::move(continuation)](bool echoed) {
    panelLog(QStringLiteral("KZQ: 3 cookies written to store"));
    if (!echoed)
      AppLogger::shared().log(QStringLiteral("WebPanel"),
                              QStringLiteral("KZQ: 网页引擎没在时限内确认全部 cookie，照常加载"),
                              AppLogger::Level::warn);
    continuation();
  };
  if (!env_.cookies) {
    QTimer::singleShot(0, this, [finish] { finish(false); });
    return;
  }
  env_.cookies->write(cookies, env_.cookieDeadlineMs, finish);
}

void EmbeddedWebPanel::reloadWithKzqToken(const QUrl& target) {
  if (!isKzqHost(target, env_.hosts) || !hasText(page_.kzqToken)) {
    loadPage(target);
    return;
  }
  if (!view_) return;
  QPointer<WebView> view = view_;
  const int ticket = nextLoadTicket(view_);
  writeKzqCookies(*page_.kzqToken, [view, ticket, target] {
    loadIfCurrent(view, ticket, QWebEngineHttpRequest(target));
    panelLog(QStringLiteral("KZQ reload with token: ") + panelAddress(target).left(80));
  });
}

void EmbeddedWebPanel::refreshDeviceTokenCookie() {
  const std::optional<QString> token = env_.deviceToken ? env_.deviceToken() : std::nullopt;
  if (!hasText(token) || !view_ || !env_.cookies) return;
  const QUrl shown = view_->currentURL().isEmpty() ? page_.url : view_->currentURL();
  if (!PanelOriginTier::mayReceiveDeviceToken(page_.url, env_.hosts) ||
      !PanelOriginTier::mayReceiveDeviceToken(shown, env_.hosts))
    return;
  if (page_.url.host().isEmpty()) return;
  if (const auto cookie = WebPanelCredentials::deviceTokenCookie(*token, page_.url.host(),
                                                                 QDateTime::currentDateTimeUtc()))
    env_.cookies->write({*cookie}, env_.cookieDeadlineMs, [](bool) {});
}

void EmbeddedWebPanel::injectKzqTokenAtRuntime(const QString& token) {
  if (!view_) return;
  const QUrl shown = view_->currentURL();
  if (!shown.isEmpty() && !isKzqHost(shown, env_.hosts)) {
    panelLog(QStringLiteral("🔒 运行时 KZQ 注入跳过：当前主框架不是 KZQ host=") + shown.host());
    return;
  }
  view_->evaluate(PageInjection::tokenPrefillScript(token, PageInjection::tokenOrigins(env_.hosts),
                                                    QStringLiteral("runtime")),
                  nullptr);
  panelLog(QStringLiteral("♻️ KZQ token injected at runtime (no page reload)"));
}

void EmbeddedWebPanel::addLateKzqTokenScript(const QString& token) {
  if (!view_) return;
  view_->addUserScript(
      PageInjection::tokenPrefillScript(token, PageInjection::tokenOrigins(env_.hosts),
                                        QStringLiteral("atDocumentStart(late-reload)")));
  panelLog(QStringLiteral("KZQ localStorage WKUserScript 已补加（token 首次到达），重载时生效"));
}

void EmbeddedWebPanel::observe(WebView* view) {
  endObservations();
  observedURL_ = view->currentURL();
  urlObservation_ =
      connect(view->page(), &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!view_) return;
        if (url != observedURL_) {
          observedURL_ = url;
          env_.registry->urlChanged(*view_, url);
        }
        syncCanGoBack();
      });
  loadObservation_ =
      connect(view->page(), &QWebEnginePage::loadFinished, this, [this] { syncCanGoBack(); });
}

void EmbeddedWebPanel::endObservations() {
  disconnect(urlObservation_);
  disconnect(loadObservation_);
}

void EmbeddedWebPanel::syncCanGoBack() {
  if (view_ && env_.registry->currentWebView() == view_)
    env_.registry->setCanGoBack(view_->history()->canGoBack());
}
