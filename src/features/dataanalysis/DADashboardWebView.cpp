#include "features/dataanalysis/DADashboardWebView.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "features/dataanalysis/DADashboardController.h"
#include "features/dataanalysis/DADashboardScripts.h"
#include "features/dataanalysis/DAWebViewCache.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "ui/CentreLoadState.h"
#include "ui/DataAnalysisColors.h"
#include "web/ScriptMessage.h"
#include "web/WebOrigin.h"
#include "web/host/WebView.h"
#include "web/panels/WebPanelCredentials.h"

#include <QDateTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {

void dashboardLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("DADashboard"), message);
}

bool isLoopback(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
}

}  // namespace

QUrl DADashboardWebView::dashboardURL(const DeploymentDataAnalysis& deployment) {
  const QUrl url(deployment.dashboardURL, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return QUrl(QStringLiteral("about:blank"));
  return url;
}

std::optional<QUrl> DADashboardWebView::dashboardOrigin(const DeploymentDataAnalysis& deployment) {
  const QUrl origin(deployment.dashboardOrigin, QUrl::StrictMode);
  if (!origin.isValid() || origin.host().isEmpty()) return std::nullopt;
  // The token goes to https only; plain http only on this machine, where the demo serves it.
  if (origin.scheme() != QLatin1String("https") &&
      !(origin.scheme() == QLatin1String("http") && isLoopback(origin.host())))
    return std::nullopt;
  return origin;
}

DADashboardWebView::DADashboardWebView(DADashboardEnvironment environment,
                                       DADashboardController& ctrl, std::optional<QString> token,
                                       std::function<void(const QJsonObject&)> onContextInjected,
                                       std::function<QJsonObject()> currentContext, QWidget* parent)
    : QWidget(parent),
      env_(std::move(environment)),
      ctrl_(ctrl),
      onContextInjected_(std::move(onContextInjected)),
      currentContext_(std::move(currentContext)),
      restore_(env_.clock) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (WebView* cached = env_.cache.webView()) {
    view_ = cached;
    cached->setDelegate(this, this);
    ctrl_.webView = cached;
    ctrl_.refreshNavState();
    restore_.adopt();
    dashboardLog(QStringLiteral("♻️ 复用缓存 WKWebView"));
    reportCentreLoadState(
        *this, cached->navigationPending() ? CentreLoadState::loading : CentreLoadState::loaded);
  } else {
    reportCentreLoadState(*this, CentreLoadState::loading);
    view_ = build(token);
  }
  env_.cache.setMessageTarget(
      guarded(this, [this](const ScriptMessage& message) { handleContextMessage(message); }));
  view_->setParent(this);
  column->addWidget(view_);
  view_->show();
  // A page kept from before a theme change, and each later change, take the app's appearance.
  applyColourScheme();
  DataAnalysisColors::followTheme(this, [this] { applyColourScheme(); });
}

void DADashboardWebView::applyColourScheme() {
  if (view_) view_->evaluate(DADashboardScripts::colourSchemeScript(sharedThemeIsDark()), {});
}

DADashboardWebView::~DADashboardWebView() {
  // The view outlives the panel in the cache.
  if (view_ && view_->parentWidget() == this) {
    view_->hide();
    view_->setParent(nullptr);
  }
}

bool DADashboardWebView::allowNavigation(WebView*, const QUrl& url,
                                         QWebEnginePage::NavigationType type, bool isMainFrame) {
  if (!isMainFrame || type == QWebEnginePage::NavigationTypeTyped) return true;
  if (url.scheme() == QLatin1String("about")) return true;
  const QString target = webOrigin(url);
  const std::optional<QUrl> origin = dashboardOrigin(env_.deployment);
  if (!target.isEmpty() && (target == webOrigin(dashboardURL(env_.deployment)) ||
                            (origin && target == webOrigin(*origin))))
    return true;
  const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
  dashboardLog(
      (web ? QStringLiteral("🔗 外站地址交给浏览器：") : QStringLiteral("🔒 拒绝导航：")) +
      url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
  if (web && env_.openExternally) env_.openExternally(url);
  return false;
}

WebView* DADashboardWebView::build(const std::optional<QString>& token) {
  auto* view = new WebView(env_.cache.profile());
  view->setObjectName(QStringLiteral("DADashboardPage"));
  const std::optional<QUrl> origin = dashboardOrigin(env_.deployment);
  if (origin) {
    const std::optional<QString> given =
        token && !token->isEmpty() ? token : std::optional<QString>();
    view->addUserScript(DADashboardScripts::tokenScript(webOrigin(*origin), given));
  }
  view->addUserScript(DADashboardScripts::swipeGuardScript(), true);
  view->addScriptMessageHandler(QStringLiteral("daContext"), env_.cache.messageHandler());
  view->setDelegate(this, this);
  ctrl_.webView = view;

  restore_.begin(env_.settings.value(kLastPageHashKey).toString());

  QList<QNetworkCookie> cookies;
  if (token && !token->isEmpty() && origin)
    cookies = WebPanelCredentials::platformCookies(
        *token, env_.deployment.cookieDomain,
        QDateTime::fromMSecsSinceEpoch(env_.clock.nowMSecsSinceEpoch()));
  env_.cache.keep(view, cookies, origin ? webOrigin(*origin) : QString());
  if (cookies.isEmpty()) {
    QTimer::singleShot(0, this, &DADashboardWebView::loadDashboard);
  } else {
    env_.cache.cookies().write(cookies, kCookieDeadlineMs,
                               guarded(this, [this](bool) { loadDashboard(); }));
  }
  return view;
}

void DADashboardWebView::loadDashboard() {
  if (view_) view_->loadURL(dashboardURL(env_.deployment), kLoadTimeoutMs);
}

void DADashboardWebView::later(int msecs, std::function<void()> step) {
  QTimer::singleShot(msecs, this, [this, step] {
    if (view_) step();
  });
}

void DADashboardWebView::loadStarted(WebView*) {
  loadFailed_ = false;
  reportCentreLoadState(*this, CentreLoadState::loading);
  later(0, [this] { ctrl_.refreshNavState(); });
}

void DADashboardWebView::loadFailed(WebView* view, int code, const QString&, bool) {
  // A load replaced by the next one is no failure of the page.
  loadFailed_ = code != WebView::kCancelledCode;
  loadFinished(view);
}

void DADashboardWebView::loadFinished(WebView*) {
  applyColourScheme();
  reportCentreLoadState(*this, loadFailed_ ? CentreLoadState::failed : CentreLoadState::loaded);
  later(0, [this] { ctrl_.refreshNavState(); });
  switch (restore_.onNavigationFinished()) {
    case DADashboardRestore::AfterLoad::fallbackJumpLater:
      later(1500, [this] {
        if (!restore_.fallbackDue()) return;
        dashboardLog(QStringLiteral("兜底触发 hash 跳转（H5 未发初始 daContext）"));
        jumpToHash();
      });
      break;
    case DADashboardRestore::AfterLoad::reloadOnce:
      dashboardLog(QStringLiteral("首次加载自动重载一次（修复首帧点击不生效）"));
      later(0, [this] { view_->reloadPage(); });
      break;
    case DADashboardRestore::AfterLoad::nothing:
      break;
  }
}

void DADashboardWebView::jumpToHash() {
  const QString hash = restore_.takeJump();
  // The dashboard's own address with the saved fragment: the origin's root where the dashboard
  // sits at the root, and its own path where it does not (the demo's).
  QUrl target = dashboardURL(env_.deployment);
  target.setFragment(hash.mid(1));
  if (target.isValid() && !target.host().isEmpty()) {
    view_->loadURL(target, kLoadTimeoutMs);
    later(300, [this] { ctrl_.refreshNavState(); });
  } else {
    view_->evaluate(DADashboardScripts::hashScript(hash), [](const QVariant&) {});
  }
  later(4000, [this] {
    if (restore_.giveUpWaiting())
      dashboardLog(QStringLiteral("恢复超时，强制清除 restoringToPath"));
  });
}

QString DADashboardWebView::currentPagePath() const {
  const QString fragment = view_ ? view_->currentURL().fragment() : QString();
  QString path = fragment.startsWith(u'/') ? fragment.mid(1) : fragment;
  return path.section(u'?', 0, 0);
}

void DADashboardWebView::handleContextMessage(const ScriptMessage& message) {
  const std::optional<QUrl> origin = dashboardOrigin(env_.deployment);
  if (message.name != QLatin1String("daContext") || !message.isMainFrame || !origin ||
      !message.body.isObject() || message.webView != view_)
    return;
  // The sender's origin is that of the posting document's own address.
  if (webOrigin(message.frameURL) != webOrigin(*origin)) return;
  const DADashboardRestore::Verdict verdict = restore_.onContext(currentPagePath());
  if (!verdict.accept) {
    dashboardLog(verdict.log);
    if (verdict.jump && view_) jumpToHash();
    return;
  }
  const QJsonObject body = message.body.toObject();
  const QJsonObject current = currentContext_ ? currentContext_() : QJsonObject();
  const auto same = [&](const char* key) {
    const QJsonValue a = body.value(QLatin1String(key));
    const QJsonValue b = current.value(QLatin1String(key));
    return (a.isString() ? std::optional(a.toString()) : std::nullopt) ==
           (b.isString() ? std::optional(b.toString()) : std::nullopt);
  };
  if (same("description") && same("brand_id") && same("brand_name")) {
    dashboardLog(QStringLiteral("上下文未变，忽略"));
    return;
  }
  if (const QString fragment = view_->currentURL().fragment(); !fragment.isEmpty())
    env_.settings.setValue(kLastPageHashKey, QStringLiteral("#") + fragment);
  QTimer::singleShot(0, this, [this, body] {
    if (onContextInjected_) onContextInjected_(body);
  });
}
