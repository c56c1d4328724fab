#pragma once

#include "web/host/PageHintBadge.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>

class QUrl;
class WebView;

// The one web page the agent may read and drive, with the hint and configuration the page
// registered, whether it can go back, and the embedded web panel's cache of web views. Its
// writers set the current web view; the last one wins. Main thread, except hasActiveWebView().
class WebViewRegistry : public QObject {
  Q_OBJECT

 public:
  explicit WebViewRegistry(QObject* parent = nullptr);
  ~WebViewRegistry() override;

  static WebViewRegistry& shared();

  // Held weakly: a released web view stops being current by itself.
  WebView* currentWebView() const;
  void setCurrentWebView(WebView* view);
  // The side-panel tab of the current web view, written by the side-panel store.
  std::optional<QString> currentTabId() const { return currentTabId_; }
  void setCurrentTabId(const std::optional<QString>& id) { currentTabId_ = id; }

  // Whether a web view is current; read under the lock from any thread.
  bool hasActiveWebView() const;

  std::optional<PageHintBadge> currentPageHint() const { return currentPageHint_; }
  std::optional<QJsonObject> currentPageConfig() const { return currentPageConfig_; }
  bool canGoBack() const { return canGoBack_; }
  void setCanGoBack(bool value);

  void registerPage(const QString& pageName, const QString& pageId, const QJsonObject& config,
                    WebView& view);
  std::optional<QJsonObject> pageConfig(const WebView& view) const;
  void urlChanged(const WebView& view, const std::optional<QUrl>& url);
  // Forgets everything, the cached web views included (they are deleted).
  void reset();

  // The embedded web panel's web views, kept for reuse under its keys; the registry owns them.
  WebView* cachedWebView(const QString& key) const;
  void cacheWebView(const QString& key, WebView* view);

 Q_SIGNALS:
  void currentPageHintChanged();
  void canGoBackChanged();

 private:
  void setHint(const std::optional<PageHintBadge>& hint);
  static QString addressText(const WebView& view);

  QPointer<WebView> currentWebView_;
  std::optional<QString> currentTabId_;
  mutable QMutex flagLock_;
  bool hasActiveWebView_ = false;
  std::optional<PageHintBadge> currentPageHint_;
  bool canGoBack_ = false;
  std::optional<QJsonObject> currentPageConfig_;
  QHash<QString, PageHintBadge> hintsByURL_;
  QHash<QString, QJsonObject> configsByURL_;
  std::map<QString, QPointer<WebView>> cache_;
};
