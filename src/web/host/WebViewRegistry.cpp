#include "web/host/WebViewRegistry.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"
#include "core/RedactURLForLog.h"
#include "platform/SharedInstance.h"
#include "web/host/WebView.h"

#include <QMutexLocker>
#include <QUrl>
#include <QWebEngineHistory>

namespace {

void registryLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("WebRegistry"), message, AppLogger::Level::info);
}

// An address as the log may show it: redacted, then cut to 60 characters.
QString registryLoggedAddress(const QString& address) {
  return redactURLForLog(address.isEmpty() ? std::nullopt : std::optional(QUrl(address))).left(60);
}

}  // namespace

WebViewRegistry::WebViewRegistry(QObject* parent) : QObject(parent) {}

WebViewRegistry::~WebViewRegistry() {
  for (auto& [key, view] : cache_) delete view.data();
}

WebViewRegistry& WebViewRegistry::shared() {
  return SharedInstance<WebViewRegistry>::installed("WebViewRegistry");
}

QString WebViewRegistry::addressText(const WebView& view) {
  const QUrl url = view.currentURL();
  return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

WebView* WebViewRegistry::currentWebView() const { return currentWebView_; }

bool WebViewRegistry::hasActiveWebView() const {
  QMutexLocker locker(&flagLock_);
  return hasActiveWebView_;
}

void WebViewRegistry::setHint(const std::optional<PageHintBadge>& hint) {
  if (currentPageHint_ == hint) return;
  currentPageHint_ = hint;
  Q_EMIT currentPageHintChanged();
}

void WebViewRegistry::setCanGoBack(bool value) {
  VELTO_EXPECT_MAIN_THREAD();
  if (canGoBack_ == value) return;
  canGoBack_ = value;
  Q_EMIT canGoBackChanged();
}

void WebViewRegistry::setCurrentWebView(WebView* view) {
  VELTO_EXPECT_MAIN_THREAD();
  {
    QMutexLocker locker(&flagLock_);
    hasActiveWebView_ = view != nullptr;
  }
  if (view) {
    if (currentWebView_ == view) return;
    currentWebView_ = view;
    const QString address = addressText(*view);
    const auto hint = hintsByURL_.constFind(address);
    setHint(hint == hintsByURL_.constEnd() ? std::nullopt : std::optional(*hint));
    const auto config = configsByURL_.constFind(address);
    currentPageConfig_ = config == configsByURL_.constEnd() ? std::nullopt : std::optional(*config);
    setCanGoBack(view->history()->canGoBack());
    return;
  }
  if (!currentWebView_) return;
  currentWebView_ = nullptr;
  setHint(std::nullopt);
  currentPageConfig_.reset();
  setCanGoBack(false);
}

void WebViewRegistry::registerPage(const QString& pageName, const QString& pageId,
                                   const QJsonObject& config, WebView& view) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString address = addressText(view);
  const PageHintBadge hint{pageName, pageId};
  if (!address.isEmpty()) {
    hintsByURL_.insert(address, hint);
    configsByURL_.insert(address, config);
  }
  const bool isActive = currentWebView_ == &view;
  if (isActive) {
    setHint(hint);
    currentPageConfig_ = config;
  }
  registryLog(QStringLiteral("setPageHint: page_id='") + pageId + QStringLiteral("' url='") +
              registryLoggedAddress(address) + QStringLiteral("' isActive=") +
              (isActive ? QStringLiteral("true") : QStringLiteral("false")));
}

std::optional<QJsonObject> WebViewRegistry::pageConfig(const WebView& view) const {
  const QString address = addressText(view);
  if (address.isEmpty()) return std::nullopt;
  const auto found = configsByURL_.constFind(address);
  return found == configsByURL_.constEnd() ? std::nullopt : std::optional(*found);
}

void WebViewRegistry::urlChanged(const WebView& view, const std::optional<QUrl>& url) {
  VELTO_EXPECT_MAIN_THREAD();
  if (currentWebView_ != &view) return;
  const QString address = url && !url->isEmpty() ? url->toString(QUrl::FullyEncoded) : QString();
  const auto hint = hintsByURL_.constFind(address);
  setHint(hint == hintsByURL_.constEnd() ? std::nullopt : std::optional(*hint));
  const auto config = configsByURL_.constFind(address);
  currentPageConfig_ = config == configsByURL_.constEnd() ? std::nullopt : std::optional(*config);
  registryLog(
      QStringLiteral("urlChange: ") + registryLoggedAddress(address) + QStringLiteral(" hint=") +
      (currentPageHint_ ? LoggedText::path(currentPageHint_->fileName) : QStringLiteral("nil")));
}

void WebViewRegistry::reset() {
  VELTO_EXPECT_MAIN_THREAD();
  for (auto& [key, view] : cache_)
    if (view) view->deleteLater();
  cache_.clear();
  hintsByURL_.clear();
  configsByURL_.clear();
  currentWebView_ = nullptr;
  currentTabId_.reset();
  {
    QMutexLocker locker(&flagLock_);
    hasActiveWebView_ = false;
  }
  setHint(std::nullopt);
  currentPageConfig_.reset();
  setCanGoBack(false);
}

WebView* WebViewRegistry::cachedWebView(const QString& key) const {
  const auto found = cache_.find(key);
  return found == cache_.end() ? nullptr : found->second.data();
}

void WebViewRegistry::cacheWebView(const QString& key, WebView* view) {
  VELTO_EXPECT_MAIN_THREAD();
  QPointer<WebView>& slot = cache_[key];
  if (slot && slot != view) slot->deleteLater();
  slot = view;
}
