#pragma once

#include "core/Port.h"
#include "web/host/PanelHosts.h"
#include "web/host/WebView.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWebEngineProfile;
class WebCookieMirror;
class WebViewRegistry;

// The toolbar's forced reload: "webPanelReload" with the panel URL's text. Heard only by the
// web view that was built for that exact text.
class WebPanelReloadNotices : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  void post(const QString& urlText) { Q_EMIT webPanelReload(urlText); }

 Q_SIGNALS:
  void webPanelReload(const QString& urlText);
};

// The chat engine, as the panel reads the session the chat shows: a page is kept per session.
class WebPanelChat {
 public:
  virtual ~WebPanelChat() = default;
  virtual std::optional<QString> currentSessionId() = 0;
};

// No chat: no session, so a page is kept by its address.
class NoWebPanelChat : public WebPanelChat {
 public:
  std::optional<QString> currentSessionId() override { return std::nullopt; }
};

// The panel's neighbours above the web, made with the app's services and bound by the wiring.
struct WebPanelNeighbours {
  Port<WebPanelChat, NoWebPanelChat> chat{"webPanel.chat"};
};

// What the embedded web panel stands on; the app wires it once.
struct EmbeddedWebPanelEnvironment {
  QWebEngineProfile* profile = nullptr;
  WebViewRegistry* registry = nullptr;
  WebCookieMirror* cookies = nullptr;
  WebPanelReloadNotices* reloadNotices = nullptr;
  PanelHosts hosts;
  // The service's cookie domain (".velto.cn") and the words that pick the platform's cookies
  // for the diagnostics.
  QString serviceCookieDomain;
  QStringList platformCookieDomainWords;
  std::function<QString()> apiBaseURL;
  // Read at each use, never kept.
  std::function<std::optional<QString>()> deviceToken;
  // A panel given none has its own, unbound.
  std::shared_ptr<WebPanelNeighbours> neighbours;
  // The page script of own pages ("velto-dom.js"); none when the resource is missing.
  std::optional<QString> pageScript;
  // How long a load waits for the cookie store to echo the cookies written for it.
  int cookieDeadlineMs = 5000;
};

// What one panel shows: its URL, the platform token, the home page and its chat session.
struct EmbeddedWebPanelPage {
  QUrl url;
  std::optional<QString> kzqToken;
  std::optional<QUrl> originURL;
  std::optional<QString> sessionId;
};

// The panel's web view: the page's context menu starts with "刷新".
class PanelWebView : public WebView {
  Q_OBJECT

 public:
  using WebView::WebView;
  void veltoReload() { reloadPage(); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

// One panel's hold on its web view. The web view comes from the registry's cache (kept there
// until a reset, shown again at once) or is built, configured and loaded with the credential its
// page may receive; `update` follows a changed URL or platform token. Decisions, page messages
// and the forced reload stay with the web view and the panel that built it. Main thread.
class EmbeddedWebPanel : public QObject {
  Q_OBJECT

 public:
  EmbeddedWebPanel(const EmbeddedWebPanelEnvironment& env, EmbeddedWebPanelPage page,
                   QObject* parent = nullptr);
  ~EmbeddedWebPanel() override;

  // The app's "velto-dom.js", or none when the resource is missing or unreadable.
  static std::optional<QString> bundledPageScript();
  // "kzq-h5-panel" with a platform token (any value), else the current chat session, else the
  // panel URL's text.
  static QString cacheKey(const EmbeddedWebPanelPage& page,
                          const std::optional<QString>& currentSessionId);

  // The make step: the cached web view under the key, or a new one, made current.
  WebView* makeWebView();
  // The update step with the panel's values now.
  void update(const EmbeddedWebPanelPage& page);
  WebView* webView() const { return view_; }
  const EmbeddedWebPanelPage& page() const { return page_; }
  // The forced reload reached the web view this panel built: the next update loads again.
  void forgetLastLoadedURL() { lastLoadedURL_.reset(); }

  // Loads `url` with the credential its host may receive.
  void loadPage(const QUrl& url);
  void reloadWithKzqToken(const QUrl& target);
  void refreshDeviceTokenCookie();
  void injectKzqTokenAtRuntime(const QString& token);
  void addLateKzqTokenScript(const QString& token);

 private:
  void observe(WebView* view);
  void endObservations();
  void syncCanGoBack();
  void writeKzqCookies(const QString& token, std::function<void()> continuation);

  EmbeddedWebPanelEnvironment env_;
  EmbeddedWebPanelPage page_;
  std::optional<QUrl> lastLoadedURL_;
  std::optional<QString> injectedKZQToken_;
  QPointer<WebView> view_;
  QUrl observedURL_;
  QMetaObject::Connection urlObservation_;
  QMetaObject::Connection loadObservation_;
};
