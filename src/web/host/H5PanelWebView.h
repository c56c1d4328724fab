#pragma once

#include "web/ScriptMessage.h"
#include "web/host/H5PanelNeighbours.h"
#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"
#include "web/host/PanelOwner.h"
#include "web/host/SidePanelChat.h"
#include "web/host/SidePanelKind.h"
#include "web/host/WebViewDelegate.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class H5PanelController;
class QNetworkRequest;
class QWebEngineProfile;
class WebView;
enum class BubbleColor;

// What the H5 web views need of the app around them, filled in by the app (tests fill their
// own). Unset functions answer nothing; the ports start on their null objects. It lives as long
// as the views and the pool that read it.
struct H5PanelEnvironment {
  // The persistent profile own pages share; none where no web engine can start, and then no
  // view is built at all.
  std::function<QWebEngineProfile*()> profile;
  QWebEngineProfile* sharedProfile() const { return profile ? profile() : nullptr; }
  std::function<QString()> apiBase;
  PanelHosts hosts;
  // The service client's common headers (the device credential as "Authorization").
  std::function<void(QNetworkRequest&)> applyCommonHeaders;
  std::function<bool()> containerEnabled;
  // The preview panel's pages' chat.
  std::shared_ptr<SidePanelChat> chat = std::make_shared<NoSidePanelChat>();

  // The neighbours above: the side panel's store and page bridge, the app state, the session
  // list and the link router.
  H5PanelTabsPort tabs{"h5Panel.tabs"};
  H5PanelPageBridgePort pageBridge{"h5Panel.pageBridge"};
  H5PanelAppStatePort appState{"h5Panel.appState"};
  H5PanelSessionsPort sessions{"h5Panel.sessions"};
  H5PanelLinksPort links{"h5Panel.links"};

  QString apiBaseText() const { return apiBase ? apiBase() : QString(); }
};

// One script of a caller for the page, at document start.
struct H5UserScript {
  QString source;
  bool allFrames = false;
};

// What happens to a navigation: it goes ahead, is refused (with a reason for the log), or is
// refused in place and opened as a new isolated tab.
struct H5NavigationDecision {
  enum Kind { allow, refuse, openAsTab };
  Kind kind = allow;
  QString reason;
};

// The navigation delegate and message handler of one H5 web view. Without a tier it serves the
// preview panel; with one, a side-panel tab (the pool sets owner, tab id, kind and tier).
class H5PanelCoordinator : public QObject,
                           public RefusingWebViewDelegate,
                           public ScriptMessageHandler {
  Q_OBJECT

 public:
  H5PanelCoordinator(const H5PanelEnvironment& environment, H5PanelController& controller,
                     const std::optional<PanelOwner>& owner, QObject* parent = nullptr);
  ~H5PanelCoordinator() override;

  const H5PanelEnvironment& environment() const { return env_; }
  H5PanelController* controller() const;
  std::optional<QUrl> lastLoadedURL;
  std::optional<QString> injectedKZQToken;
  std::optional<PanelOwner> owner;
  std::function<void(WebView*)> onDidFinish;
  std::optional<QString> tabId;
  std::optional<SidePanelKind> kind;
  std::optional<PanelOriginTier> tier;

  // The page messages of the preview panel.
  void closePanel();
  void handleLiveMessage(const ScriptMessage& message);
  void publishShare(const QStringList& ids, const QUrl& page);
  void handoffToChat(const QStringList& ids, const QUrl& page);
  void sendIntoChat(const QString& text);

  // WebViewDelegate
  bool allowNavigation(WebView* view, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override;
  void newWindowRequested(WebView* view, QWebEngineNewWindowRequest& request) override;
  void downloadRequested(WebView* view, QWebEngineDownloadRequest* download) override;
  void loadStarted(WebView* view) override;
  void loadFinished(WebView* view) override;
  void loadFailed(WebView*, int, const QString&, bool) override {}
  void renderProcessTerminated(WebView*) override {}
  void windowCloseRequested(WebView*) override {}

  // ScriptMessageHandler
  void didReceiveScriptMessage(const ScriptMessage& message) override;

 private:
  void applyDecision(const H5NavigationDecision& decision, const QUrl& url);
  void updateCanGoBack(WebView* view);
  QString tierText() const;

  const H5PanelEnvironment& env_;
  QPointer<H5PanelController> controller_;
};

// The builders of the H5 web views of the preview panel and of side-panel tabs.
namespace H5PanelWebView {

// The message names a page of `tier` is given (none for the preview panel): the preview panel
// "veltoH5Close", plus "veltoLive" on a live report of the API server; own_report "veltoPanel",
// "veltoH5Close", "veltoLive"; own_app "veltoPanel", "veltoH5Close", "veltoNative"; else none.
QStringList handlerNames(const std::optional<PanelOriginTier>& tier, const QUrl& url,
                         const QString& apiBase);
// A live report of the API server: its scheme, host and port, a path under "/r/live/".
bool isLiveReportPage(const QUrl& url, const QString& apiBase);

// The decision for a navigation of a view of `kind` and `tier`; a window-opening navigation
// counts as main-frame.
H5NavigationDecision navigationDecision(const std::optional<SidePanelKind>& kind,
                                        const std::optional<PanelOriginTier>& tier,
                                        const std::optional<QUrl>& url, bool mainFrame,
                                        const QString& apiBase, const PanelHosts& hosts);

// A new view that has started loading `url`. Own tiers share the app's persistent profile;
// third_party gets an isolated view. The view has no parent; its owner deletes it.
WebView* buildWebView(const QUrl& url, const std::optional<QString>& token,
                      H5PanelController& controller, H5PanelCoordinator& coordinator,
                      const QList<H5UserScript>& extraScripts,
                      const std::optional<PanelOriginTier>& tier);
// A view on a fresh off-the-record profile: no scripts, no handlers, no bridge.
WebView* buildIsolatedWebView(const QUrl& url, H5PanelController& controller,
                              H5PanelCoordinator& coordinator);
// Loads `url`: report pages of the API server with the common headers, business-platform pages
// with the platform token as a Bearer header, isolated views with no header at all.
void loadPage(const QUrl& url, const std::optional<QString>& token, WebView& view,
              const H5PanelEnvironment& env);
// Loads again only when the address or the token differs from the last ones.
void refresh(WebView& view, const QUrl& url, const std::optional<QString>& token,
             H5PanelCoordinator& coordinator);
void removeHandlers(WebView& view);

}  // namespace H5PanelWebView
