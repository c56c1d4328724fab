#pragma once

#include "web/EmbeddedLoadClock.h"
#include "web/EmbeddedWebSite.h"
#include "web/ScriptMessage.h"
#include "web/WebTheme.h"
#include "web/host/ChatFileOpen.h"
#include "web/host/EmbeddedWebNeighbours.h"
#include "web/host/WebViewDelegate.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class EmbeddedWebHost;
class QNetworkAccessManager;
class QNetworkRequest;
class QWebEngineProfile;
class QWidget;
class ThemeManager;
class WebDialogs;
class WebPageRequests;
class WebView;
enum class BubbleColor;
struct BridgeRequest;

// What a host needs of the app; every function may be missing (it then counts as none).
struct EmbeddedWebEnvironment {
  std::function<std::optional<QString>()> deviceToken;
  std::function<std::optional<QString>()> tenantCode;
  std::function<QString()> apiBaseURL;
  std::function<void(QNetworkRequest&)> applyCommonHeaders;
  QString appVersion = QStringLiteral("0.0.0");
  // The app's WebProfile, asked for when the first web view is made (making it starts the web
  // engine); Qt's default when missing or none.
  std::function<QWebEngineProfile*()> profile;
  QNetworkAccessManager* network = nullptr;
  ThemeManager* themeManager = nullptr;
  WebDialogs* dialogs = nullptr;
  QStringList trustedLinkDomains;
  // The neighbours above, shared by the hosts; a host given none has its own, unbound.
  std::shared_ptr<EmbeddedWebNeighbours> neighbours;
};

// The host of one embedded site: its single web view, the path that should show, the identity
// script, pushes to the page, the page's bridge messages, navigation with receipts, and the
// view's decisions (links, pop-ups, downloads, pickers, permissions, load failures).
class EmbeddedWebHost : public QObject, public WebViewDelegate, public ScriptMessageHandler {
  Q_OBJECT

 public:
  using Completion = std::function<void(const QString& id, bool delivered)>;

  EmbeddedWebHost(EmbeddedWebSite site, EmbeddedWebEnvironment environment,
                  QObject* parent = nullptr);
  ~EmbeddedWebHost() override;

  const EmbeddedWebSite& site() const { return site_; }
  WebView* webView() const;
  std::optional<QString> failure() const { return failure_; }
  std::optional<QString> requestedPath() const { return requestedPath_; }
  int reloadsAfterCrash() const { return reloadsAfterCrash_; }
  int outboundSeq() const { return outboundSeq_; }
  const EmbeddedLoadClock& loadClock() const { return loadClock_; }
  QList<QWidget*> popupWindows() const;
  std::optional<DesignWebNavTarget> pendingLanding() const { return pendingLanding_; }

  // Same https scheme, host and port as the site's base.
  bool isOnSite(const std::optional<QUrl>& url) const;
  std::optional<QUrl> startURL() const;

  void open(const QString& path, bool force);
  WebView* ensureWebView();
  void installIdentityScript(bool reloadIfIdentityChanged);
  void retry();
  void prewarm(const std::optional<QString>& path);

  // Pushes one message to the page (or `target`); the id "c-N", or none when not sent.
  std::optional<QString> pushEvent(const QString& type, const QJsonObject& payload,
                                   bool reloadIfNoReceiver, WebView* target = nullptr,
                                   Completion completion = {});
  std::optional<QString> pushEventToAllPages(const QString& type, const QJsonObject& payload,
                                             bool reloadIfNoReceiver);
  void pushThemeChanged();
  // Tenant switch and sign-out: the identity goes into the script, then to every page.
  void pushIdentityChange(const QString& type, const QJsonObject& payload);
  // A feature's news for the page: logged "桥转发" with `fields` and sent; without a web view it
  // is dropped with a "不转" line (the page reads the state itself when it loads).
  void forwardEvent(const QString& type, const QJsonObject& payload, const QString& fields);
  // The same, but without a web view nothing is sent and nothing is said.
  void forwardEventIfShown(const QString& type, const QJsonObject& payload, const QString& fields);

  // The document chat's provider of a turn's context (session id, action), answered once to
  // `done` on the main thread (a turn awaits the document's buffer): the context, or none with
  // the user text of why not. Set only on document-chat hosts.
  using DocumentChatAnswer =
      std::function<void(const std::optional<QJsonObject>& context, const QString& error)>;
  using DocumentChatContext =
      std::function<void(const QString& sessionId, const QString& action, DocumentChatAnswer done)>;
  void setDocumentChatContext(DocumentChatContext context);
  bool isDocumentChat() const { return static_cast<bool>(documentChatContext_); }
  const DocumentChatContext& documentChatContext() const { return documentChatContext_; }
  // The document chat's opener of a chat attachment (session id, request); `done` gets the
  // user text of why it failed, empty once the file is open. Set only on document-chat hosts.
  using DocumentChatFileOpen = DocumentChatFileOpener;
  void setDocumentChatFileOpen(DocumentChatFileOpen open);
  const DocumentChatFileOpen& documentChatFileOpen() const { return documentChatFileOpen_; }
  // Asks the document-chat page for a new conversation; `done` runs exactly once, with none
  // when the page confirmed, else the user text of the failure (the old one stays).
  using DocumentChatDone = std::function<void(const std::optional<QString>& error)>;
  void startNewDocumentChat(DocumentChatDone done);
  // Ends a document-chat host: waiting requests fail, the page and its view go.
  void closeDocumentChat();

  // Navigation with receipts.
  void openLibraryPage(const QString& path);
  void openPersonaPage(const QString& path);
  void navigate(const DesignWebNavTarget& target, DesignNavEntry entry);
  void handleNavResult(const QString& requestId, bool ok, const QString& reason);

  // The settings bridge starts over (a new page, a retry, another identity): the page is no
  // longer loaded nor ready, and the bridge forgets its page session. Other sites: nothing.
  void resetSettingsBridge();
  bool settingsReady() const { return settingsReady_; }
  // The answers to this host's page requests of other areas (`WebPageRequests`, made on the
  // first one and a child of this host); none before.
  WebPageRequests* pageRequests() const;
  void setPageRequests(WebPageRequests* requests);
  bool settingsPageLoaded() const { return settingsPageLoaded_; }
  // The settings site, its own web view on screen for a signed-in user, and both the given
  // address and the view's on the settings page.
  bool isSettingsPageLive(const std::optional<QUrl>& url, WebView* view) const;
  // Delivers one settings message; `done` hears whether the page's receiver took it for the
  // bridge's current page session.
  void sendSettingsMessage(const QString& type, const QJsonObject& payload,
                           std::function<void(bool delivered)> done);
  // The page shook hands: ready, then the remembered path opens in place.
  void settingsHandshaken();
  // Switches the settings page in place once it is ready; until then only remembers the path.
  void openSettingsPage(const QString& path);
  // Tears the settings web view down; the next showing builds a fresh one.
  void discardWebView();

  // Bridge entry (the proxy's target) and its steps.
  void didReceiveScriptMessage(const ScriptMessage& message) override;
  void routeScriptMessage(const ScriptMessage& message);
  void handleBridgeMessage(const BridgeRequest& request, WebView* webView);
  // A type the site does not take: logged, and declined where the site declines such types.
  void handleUnknownBridgeType(const QString& type, WebView* view);

  // Web view decisions.
  bool allowNavigation(WebView* view, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override;
  void newWindowRequested(WebView* view, QWebEngineNewWindowRequest& request) override;
  QStringList chooseFiles(WebView* view, QWebEnginePage::FileSelectionMode mode,
                          const QStringList& acceptedMimeTypes) override;
  bool allowPermission(WebView* view, const QUrl& origin, QWebEnginePage::Feature feature) override;
  void downloadRequested(WebView* view, QWebEngineDownloadRequest* download) override;
  void loadStarted(WebView* view) override;
  void loadCommitted(WebView* view) override;
  void loadFinished(WebView* view) override;
  void loadFailed(WebView* view, int code, const QString& description, bool afterCommit) override;
  void renderProcessTerminated(WebView* view) override;
  void windowCloseRequested(WebView* view) override;

  static bool isTrustedLinkHost(const QString& host, const QStringList& domains);
  // A bare file name from a server's suggestion; "download" when nothing is left.
  static QString safeDownloadName(const QString& suggested);

 Q_SIGNALS:
  void failureChanged();
  // The settings page's loaded or ready flag changed.
  void settingsStateChanged();
  // The host's page did not load, before or after it committed (an HTTP error answers with a
  // page of its own, which commits): for a view that gives way when its page cannot show.
  void pageFailed(const QString& description);
  // One log line of the host, as written (for views and tests).
  void logged(const QString& level, const QString& message);
  // The document chat closed; the host leaves the registry.
  void documentChatClosed();

 private:
  // The profile a new web view of this host (or of its pop-ups) goes on.
  QWebEngineProfile* profile() const;
  void log(const QString& level, const QString& message, const QMap<QString, QString>& extra = {});
  void setFailure(const std::optional<QString>& failure);
  void loadStart(WebView* view, const QUrl& url);
  void verifyInjection(WebView* view, const QUrl& address, int attempt);
  void handleAuthRequest(const QString& reason, WebView* view);
  void handleNotifyShow(const QString& title, const QString& body, const QString& tag);
  // An open inside the page that answers with a receipt: page.open, persona.open.
  struct InPageOpen;
  static const InPageOpen pageOpen;
  static const InPageOpen personaOpen;
  // Sends the open where the page takes it, else loads the path whole; without a receipt in
  // time or with a refusal the address is read back.
  void openInPage(const InPageOpen& kind, const QString& path);
  // Reads the page's address back; a page that did not move is loaded whole.
  void readBack(const InPageOpen& kind, const QString& path, const QString& note);
  void failNavigation(const DesignWebNavTarget& target, const QString& reason,
                      DesignNavEntry entry);
  void report(const DesignWebNavTarget& target, const QString& result, DesignNavEntry entry);
  void setSettingsFlags(bool loaded, bool ready);

  EmbeddedWebSite site_;
  EmbeddedWebEnvironment env_;
  QPointer<WebView> webView_;
  std::optional<QString> failure_;
  EmbeddedLoadClock loadClock_;
  std::optional<QString> bakedToken_, bakedTenant_;
  std::optional<DesignWebTheme> bakedTheme_;
  QPointer<WebView> bakedView_;  // the view the script went into; a new view has none
  int outboundSeq_ = 0;
  int reloadsAfterCrash_ = 0;
  // A crashed page loads again this many times before the host gives up on it.
  static constexpr int crashReloadLimit = 2;
  QHash<const QObject*, int> popupReloadsAfterCrash_;
  QList<QPointer<QWidget>> popupWindows_;
  std::optional<QString> requestedPath_;
  std::optional<DesignWebNavTarget> pendingLanding_;
  std::map<QString, std::pair<DesignWebNavTarget, DesignNavEntry>> navInFlight_;
  std::optional<QString> pendingCreateReason_;
  std::map<QString, QString> pageOpenInFlight_;
  std::map<QString, QString> personaOpenInFlight_;
  DocumentChatContext documentChatContext_;
  DocumentChatFileOpen documentChatFileOpen_;
  std::map<QString, DocumentChatDone> documentChatOpens_;
  QMetaObject::Connection themeObserver_;
  std::shared_ptr<ScriptMessageHandler> proxy_;
  QString identityScript_;  // the last one installed, for pop-ups too
  bool settingsReady_ = false;
  bool settingsPageLoaded_ = false;
  QPointer<WebPageRequests> pageRequests_;
};
