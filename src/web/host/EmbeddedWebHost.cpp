#include "web/host/EmbeddedWebHost.h"

#include "core/AppLogger.h"
#include "core/RedactURLForLog.h"
#include "state/BubbleColor.h"
#include "ui/ThemeManager.h"
#include "web/BridgeMessage.h"
#include "web/IdentityScript.h"
#include "web/WeakScriptMessageProxy.h"
#include "web/WebDialogs.h"
#include "web/WebOrigin.h"
#include "web/host/WebPageRequests.h"
#include "web/host/WebView.h"

#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWidget>

namespace {

QString trimTrailingSlashes(QString text) {
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

QString pathAndQuery(const QUrl& url) {
  QString location = url.path();
  if (url.hasQuery()) location += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
  return location;
}

AppLogger::Level levelOf(const QString& level) {
  if (level == QLatin1String("warn")) return AppLogger::Level::warn;
  if (level == QLatin1String("error")) return AppLogger::Level::error;
  return AppLogger::Level::info;
}

}  // namespace

EmbeddedWebHost::EmbeddedWebHost(EmbeddedWebSite site, EmbeddedWebEnvironment environment,
                                 QObject* parent)
    : QObject(parent), site_(std::move(site)), env_(std::move(environment)) {
  if (!env_.neighbours) env_.neighbours = std::make_shared<EmbeddedWebNeighbours>();
  proxy_ = std::make_shared<WeakScriptMessageProxy>(this, this);
  if (env_.themeManager) {
    themeObserver_ = connect(env_.themeManager, &ThemeManager::themeChanged, this,
                             &EmbeddedWebHost::pushThemeChanged, Qt::QueuedConnection);
  }
}

EmbeddedWebHost::~EmbeddedWebHost() {
  for (const QPointer<QWidget>& window : popupWindows_) delete window.data();
  delete webView_.data();
}

void EmbeddedWebHost::log(const QString& level, const QString& message,
                          const QMap<QString, QString>& extra) {
  AppLogger::shared().log(site_.logTag, message, levelOf(level), extra);
  Q_EMIT logged(level, message);
}

void EmbeddedWebHost::setFailure(const std::optional<QString>& failure) {
  if (failure_ == failure) return;
  failure_ = failure;
  Q_EMIT failureChanged();
}

WebView* EmbeddedWebHost::webView() const {
  return webView_.data();
}

QList<QWidget*> EmbeddedWebHost::popupWindows() const {
  QList<QWidget*> windows;
  for (const QPointer<QWidget>& window : popupWindows_)
    if (window) windows << window.data();
  return windows;
}

bool EmbeddedWebHost::isOnSite(const std::optional<QUrl>& url) const {
  if (!url || !site_.base) return false;
  const std::optional<QUrl> base = site_.base();
  return base && isSameHTTPSOrigin(*url, *base);
}

std::optional<QUrl> EmbeddedWebHost::startURL() const {
  const std::optional<QUrl> base = site_.base ? site_.base() : std::nullopt;
  if (!base) return std::nullopt;
  const QUrl url(trimTrailingSlashes(base->toString()) + requestedPath_.value_or(site_.homePath));
  if (!url.isValid()) return std::nullopt;
  return url;
}

void EmbeddedWebHost::open(const QString& path, bool force) {
  // The settings page switches sections in place once it shook hands; a forced open loads anew.
  if (site_.id == QLatin1String("settings")) {
    if (!force) {
      openSettingsPage(path);
      return;
    }
    requestedPath_ = path;
    retry();
    return;
  }
  if (!force) {
    if (requestedPath_ == path && webView_) return;
    if (site_.id == QLatin1String("velto") && webView_ &&
        (path.startsWith(QLatin1String("/chat")) ||
         path.startsWith(QLatin1String("/assetLibrary")) ||
         path.startsWith(QLatin1String("/experts")))) {
      const QUrl current = webView_->currentURL();
      const QString currentPath = current.path();
      if (isOnSite(current) && (currentPath == QLatin1String("/chat") ||
                                currentPath.startsWith(QLatin1String("/assetLibrary")) ||
                                currentPath.startsWith(QLatin1String("/experts")))) {
        if (pathAndQuery(current) == path) {
          requestedPath_ = path;
          return;
        }
        openLibraryPage(path);
        return;
      }
    }
  }
  requestedPath_ = path;
  if (!webView_) return;
  const std::optional<QUrl> target = startURL();
  if (!target) return;
  const QUrl current = webView_->currentURL();
  if (isOnSite(current)) {
    const QString requested = path.section(QLatin1Char('#'), 0, 0);
    bool there;
    if (force || path.contains(QLatin1Char('?'))) {
      there = pathAndQuery(current) == requested;
    } else {
      const QString prefix =
          requested.endsWith(QLatin1Char('/')) ? requested : requested + QLatin1Char('/');
      there = current.path() == requested || current.path().startsWith(prefix);
    }
    if (there) {
      log(QStringLiteral("info"), QStringLiteral("已在 %1 上，不重开").arg(path));
      return;
    }
  }
  setFailure(std::nullopt);
  reloadsAfterCrash_ = 0;
  installIdentityScript(false);
  loadClock_.start(false, QStringLiteral("show"));
  webView_->loadURL(*target);
  log(QStringLiteral("info"), QStringLiteral("打开 ") + redactURLForLog(*target));
}

QWebEngineProfile* EmbeddedWebHost::profile() const {
  QWebEngineProfile* made = env_.profile ? env_.profile() : nullptr;
  return made ? made : QWebEngineProfile::defaultProfile();
}

WebView* EmbeddedWebHost::ensureWebView() {
  if (webView_) return webView_;
  auto* view = new WebView(profile());
  view->setDelegate(this, this);
  view->addScriptMessageHandler(QStringLiteral("veltoNative"), proxy_);
  webView_ = view;
  if (env_.themeManager)
    view->page()->setBackgroundColor(env_.themeManager->currentTheme().background);
  installIdentityScript(false);
  const std::optional<QUrl> start = startURL();
  if (!start) {
    setFailure(site_.displayName + QStringLiteral("地址非法，打不开"));
    log(QStringLiteral("error"), site_.id + QStringLiteral(" 根地址非法，开不了页"));
    return view;
  }
  setFailure(std::nullopt);
  loadClock_.start(true, pendingCreateReason_.value_or(QStringLiteral("view")));
  view->loadURL(*start);
  log(QStringLiteral("info"), QStringLiteral("打开 ") + redactURLForLog(*start));
  return view;
}

void EmbeddedWebHost::installIdentityScript(bool reloadIfIdentityChanged) {
  if (!webView_) return;
  const QString token = env_.deviceToken ? env_.deviceToken().value_or(QString()) : QString();
  const QString tenant = env_.tenantCode ? env_.tenantCode().value_or(QString()) : QString();
  std::optional<DesignWebTheme> theme;
  if (env_.themeManager)
    theme = makeDesignWebTheme(env_.themeManager->currentTheme(), env_.themeManager->isDarkMode());
  if (bakedView_ == webView_ && bakedToken_ == token && bakedTenant_ == tenant &&
      theme == bakedTheme_ && !pendingLanding_)
    return;
  std::optional<DesignWebNavTarget> landing = pendingLanding_;
  if (!landing && !bakedToken_) landing = site_.defaultLanding;
  const std::optional<QUrl> base = site_.base ? site_.base() : std::nullopt;
  const QString origin = base ? webOrigin(*base) : QString();
  IdentityScriptInput input{origin,
                            token,
                            tenant,
                            env_.appVersion,
                            site_.capabilities,
                            landing,
                            theme,
                            site_.writesLegacyLocalStorage};
  const std::optional<QString> script = buildIdentityScript(input);
  if (!script) {
    log(QStringLiteral("warn"), QStringLiteral("拿不到") + site_.displayName +
                                    QStringLiteral("的源，跳过身份注入（页面会走它自己的登录）"));
    return;
  }
  webView_->removeAllUserScripts();
  webView_->addUserScript(*script);
  identityScript_ = *script;
  const bool changed =
      bakedToken_ && (token != *bakedToken_ || !bakedTenant_ || tenant != *bakedTenant_);
  bakedToken_ = token;
  bakedTenant_ = tenant;
  bakedTheme_ = theme;
  bakedView_ = webView_;
  pendingLanding_.reset();
  log(QStringLiteral("info"), token.isEmpty()
                                  ? QStringLiteral("本机未登录：注入脚本改为**清掉**页面上的旧身份")
                                  : QStringLiteral("已注入身份 tenant=") + tenant);
  if (reloadIfIdentityChanged && changed && !webView_->currentURL().isEmpty())
    webView_->reloadPage();
}

void EmbeddedWebHost::retry() {
  resetSettingsBridge();
  setFailure(std::nullopt);
  reloadsAfterCrash_ = 0;
  if (!webView_) {
    ensureWebView();
    return;
  }
  if (site_.id == QLatin1String("settings")) {
    if (const std::optional<QUrl> start = startURL()) {
      pageOpenInFlight_.clear();
      installIdentityScript(false);
      webView_->loadURL(*start);
    }
    return;
  }
  loadClock_.start(false, QStringLiteral("retry"));
  if (isOnSite(webView_->currentURL())) {
    webView_->reloadFromOrigin();
    return;
  }
  const std::optional<QUrl> start = startURL();
  if (!start) return;
  if (!pendingLanding_) pendingLanding_ = site_.defaultLanding;
  installIdentityScript(false);
  webView_->loadURL(*start);
}

void EmbeddedWebHost::prewarm(const std::optional<QString>& path) {
  if (webView_) return;
  if (path) open(*path, false);
  pendingCreateReason_ = QStringLiteral("prewarm");
  WebView* view = ensureWebView();
  if (!view->parentWidget() && view->geometry().isEmpty()) view->setGeometry(0, 0, 1100, 900);
  log(QStringLiteral("info"),
      QStringLiteral("预热 path=") + path.value_or(QStringLiteral("（站点首页）")));
  pendingCreateReason_.reset();
}

WebPageRequests* EmbeddedWebHost::pageRequests() const {
  return pageRequests_.data();
}

void EmbeddedWebHost::setPageRequests(WebPageRequests* requests) {
  pageRequests_ = requests;
}
