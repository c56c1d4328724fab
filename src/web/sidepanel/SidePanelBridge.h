#pragma once

#include "state/BubbleColor.h"
#include "web/host/PanelHosts.h"
#include "web/host/PanelOriginTier.h"
#include "web/host/PanelOwner.h"
#include "web/host/SidePanelChat.h"
#include "web/host/SidePanelKind.h"
#include "web/sidepanel/SidePanelBridgeNeighbours.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QJsonValue;
class WebView;
struct ScriptMessage;

// The tab a page message came from, as its web view's coordinator knows it.
struct SidePanelTabContext {
  std::optional<PanelOwner> owner;
  std::optional<QString> tabId;  // logs show "?" without one
  SidePanelKind kind = SidePanelKind::report;
};

// What the bridge reads of the app; each is read when a message arrives, so a changed base
// address, identity or tenant counts at once. Empty functions give nothing.
struct SidePanelBridgeEnvironment {
  PanelHosts hosts;
  std::function<QString()> apiBase;
  std::function<std::optional<QString>()> deviceToken;
  std::function<std::optional<QString>()> tenantCode;
  QString appVersion;
  // The chat engine.
  std::shared_ptr<SidePanelChat> chat = std::make_shared<NoSidePanelChat>();
};

// The app's side of the conversation with pages shown in side-panel tabs: it reads a tab web
// view's script message into a request, lets it pass only from the main frame of a page whose
// own current address is of an own tier and whose tab kind allows the action, carries it out
// and answers that web view; it also pushes tab events into own-tier pages and builds the
// identity script of own-application tabs. Main thread only.
class SidePanelBridge {
 public:
  // How a request came in, which decides how it is answered.
  enum class Via { alias, panel, design };

  struct Request {
    std::optional<QString> id;
    QString action;
    QJsonObject payload;
    Via via = Via::panel;
    QString aliasName;  // the handler of an alias: "veltoLive" or "veltoH5Close"
  };

  explicit SidePanelBridge(SidePanelBridgeEnvironment env);

  const SidePanelBridgeEnvironment& environment() const { return env_; }
  // The neighbours above the bridge: toasts, the link router, the store's tabs, the pool.
  SidePanelBridgeToastsPort& toasts() { return toasts_; }
  SidePanelBridgeLinksPort& links() { return links_; }
  SidePanelBridgeTabsPort& tabs() { return tabs_; }
  SidePanelBridgePagesPort& pages() { return pages_; }

  // One script message of a tab's web view ("veltoPanel", "veltoLive", "veltoH5Close",
  // "veltoNative"); other names are ignored. The page address is the one the message arrived
  // from, never anything the message says.
  void receive(const ScriptMessage& message, const SidePanelTabContext& tab);

  // Tab events ("activated", "deactivated", "tenantChanged", "authRevoked"): to the pooled
  // page of one tab, or to every pooled page. Only pages built for an own tier that are still
  // on an own-tier address receive them.
  void sendEvent(const QString& event, const QString& tabId);
  void broadcastEvent(const QString& event);
  void deliverEvent(const QString& event, const SidePanelPooledPage& page);

  // The user script of an own-application tab for `address`: only where the page may receive
  // the device token; none elsewhere.
  std::optional<QString> identityScript(const QUrl& address) const;

  // The session a tab's page may speak into: the owner's session while it is the current one;
  // else none with "no_session" (no session owns the tab) or "session_not_foreground".
  struct Target {
    std::optional<QString> sessionId;
    QString reason;
  };
  static Target handbackSession(const std::optional<PanelOwner>& owner,
                                const std::optional<QString>& currentSessionId);
  // The actions a tab of `kind` may ask for while its page is of `tier`.
  static QSet<QString> allowedActions(SidePanelKind kind, PanelOriginTier tier);
  // A request of the named handler, or none (a malformed message is logged).
  static std::optional<Request> parseRequest(const QString& handler, const QJsonValue& body,
                                             const std::optional<QString>& tabId);
  // The script that calls `window.__veltoPanelReply` with {id, ok, data?, error?}.
  static std::optional<QString> replyScript(const QString& id, bool ok,
                                            const std::optional<QJsonObject>& data,
                                            const std::optional<QString>& error);
  // The script that calls `window.__veltoPanelEvent` with {type: event}.
  static QString eventScript(const QString& event);
  // "panel", "design" or alias("<name>").
  static QString viaDescription(const Request& request);

 private:
  struct Asked;
  void authorize(const Request& request, const ScriptMessage& message,
                 const SidePanelTabContext& tab);
  void perform(const Asked& asked);
  void sendMessage(const Asked& asked);
  void handoff(const Asked& asked);
  void close(const Asked& asked);
  void setTitle(const Asked& asked);
  void authRequest(const Asked& asked);
  void refuse(const Asked& asked, const QString& reason);
  // Answers a success only while the view's current address is still of an own tier (and may
  // receive the device token when the answer carries it); failures are answered as they are.
  void respond(const Asked& asked, bool ok, const std::optional<QJsonObject>& data,
               const std::optional<QString>& error, bool carriesToken = false);
  bool stillOwnTier(const Asked& asked, bool carriesToken) const;
  PanelOriginTier tierOf(const std::optional<QUrl>& address) const;
  QString apiBase() const;

  SidePanelBridgeEnvironment env_;
  SidePanelBridgeToastsPort toasts_{"sidePanelBridge.toasts"};
  SidePanelBridgeLinksPort links_{"sidePanelBridge.links"};
  SidePanelBridgeTabsPort tabs_{"sidePanelBridge.tabs"};
  SidePanelBridgePagesPort pages_{"sidePanelBridge.pages"};
};
