#pragma once

#include "features/dataanalysis/DADashboardRestore.h"
#include "platform/DeploymentDataAnalysis.h"
#include "web/host/WebView.h"
#include "web/host/WebViewDelegate.h"

#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class DADashboardController;
class DAWebViewCache;
class SettingsStore;
class WebView;
struct ScriptMessage;

// What a dashboard view stands on.
struct DADashboardEnvironment {
  DAWebViewCache& cache;
  SettingsStore& settings;  // "da_last_page_hash"
  DeploymentDataAnalysis deployment;
  const Clock& clock;
  // Where a web address the dashboard may not open in its own pane goes (the browser).
  std::function<void(const QUrl&)> openExternally = {};
};

// The host of the dashboard's web view. It adopts the cached view or builds one: the token in
// local storage (on the dashboard origin only) and as three cookies, the swipe guard, the
// "daContext" bridge; the first load waits for the cookie writes. It hands each changed page
// context on, remembers the page it came from and, on a new view, goes back to that page.
class DADashboardWebView : public QWidget, public RefusingWebViewDelegate {
  Q_OBJECT

 public:
  static inline const QString kLastPageHashKey = QStringLiteral("da_last_page_hash");
  static constexpr int kLoadTimeoutMs = 60'000;
  static constexpr int kCookieDeadlineMs = 3000;

  // `token` is the business platform's token as the menu service holds it now; only a new view
  // reads it. `onContextInjected` gets each changed page context on the main thread, and
  // `currentContext` answers the chat's context now.
  DADashboardWebView(DADashboardEnvironment environment, DADashboardController& ctrl,
                     std::optional<QString> token,
                     std::function<void(const QJsonObject&)> onContextInjected,
                     std::function<QJsonObject()> currentContext, QWidget* parent = nullptr);
  ~DADashboardWebView() override;

  WebView* webView() const { return view_; }
  // Loads the dashboard's address (about:blank when it is no address).
  void loadDashboard();
  const DADashboardRestore& restore() const { return restore_; }

  static QUrl dashboardURL(const DeploymentDataAnalysis& deployment);
  // The origin that receives the token: https (or http on a loopback host, for the demo).
  static std::optional<QUrl> dashboardOrigin(const DeploymentDataAnalysis& deployment);

  // WebViewDelegate. The main frame stays on the dashboard's origin (the app's own loads
  // aside); a web address elsewhere opens in the browser, anything else is refused. Frames
  // inside the page go where the page sends them.
  bool allowNavigation(WebView*, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override;
  void downloadRequested(WebView*, QWebEngineDownloadRequest*) override {}
  void loadStarted(WebView* view) override;
  void loadFinished(WebView* view) override;
  void loadFailed(WebView* view, int, const QString&, bool) override;
  void renderProcessTerminated(WebView*) override {}
  void windowCloseRequested(WebView*) override {}

 private:
  WebView* build(const std::optional<QString>& token);
  void applyColourScheme();
  void handleContextMessage(const ScriptMessage& message);
  void jumpToHash();
  QString currentPagePath() const;
  void later(int msecs, std::function<void()> step);

  DADashboardEnvironment env_;
  DADashboardController& ctrl_;
  std::function<void(const QJsonObject&)> onContextInjected_;
  std::function<QJsonObject()> currentContext_;
  DADashboardRestore restore_;
  QPointer<WebView> view_;
  // Whether the page failed since its last load started.
  bool loadFailed_ = false;
};
