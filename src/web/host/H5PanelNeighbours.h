#pragma once

#include "core/Port.h"
#include "web/ScriptMessage.h"
#include "web/host/PanelOwner.h"
#include "web/host/SidePanelKind.h"

#include <QString>

#include <functional>
#include <optional>

class QUrl;
enum class BubbleColor;

// The side panel store, as the H5 web views ask it: closing the report tab, opening a new web
// tab, and recording a tab page's own navigation.
class H5PanelTabs {
 public:
  virtual ~H5PanelTabs() = default;
  virtual void closeReportTab(const std::optional<PanelOwner>& owner) = 0;
  virtual void openWebTab(const PanelOwner& owner, const QUrl& url, const QString& openerTabId) = 0;
  virtual void recordNavigation(const PanelOwner& owner, const QString& tabId, const QUrl& url) = 0;
};

// No store: no tab opens, closes or moves.
class NoH5PanelTabs : public H5PanelTabs {
 public:
  void closeReportTab(const std::optional<PanelOwner>&) override {}
  void openWebTab(const PanelOwner&, const QUrl&, const QString&) override {}
  void recordNavigation(const PanelOwner&, const QString&, const QUrl&) override {}
};

// The side panel's page bridge: the identity script of an own page, and a tab's messages.
class H5PanelPageBridge {
 public:
  virtual ~H5PanelPageBridge() = default;
  virtual std::optional<QString> identityScript(const QUrl& page) = 0;
  virtual void bridgeReceive(const ScriptMessage& message, const std::optional<PanelOwner>& owner,
                             const QString& tabId, SidePanelKind kind) = 0;
};

// No bridge: no identity script, and a tab's messages go unanswered.
class NoH5PanelPageBridge : public H5PanelPageBridge {
 public:
  std::optional<QString> identityScript(const QUrl&) override { return std::nullopt; }
  void bridgeReceive(const ScriptMessage&, const std::optional<PanelOwner>&, const QString&,
                     SidePanelKind) override {}
};

// The app state: its preview panel, the draft kept through the next session change, toasts,
// and the business menu's fetch (which refreshes the platform token).
class H5PanelAppState {
 public:
  virtual ~H5PanelAppState() = default;
  virtual void clearPreviewPanel() = 0;
  virtual void keepDraftThroughSessionChange() = 0;
  virtual void showBubble(const QString& message, BubbleColor color, double seconds) = 0;
  virtual void fetchMenuIfNeeded() = 0;
};

// No app state: nothing clears, shows or fetches.
class NoH5PanelAppState : public H5PanelAppState {
 public:
  void clearPreviewPanel() override {}
  void keepDraftThroughSessionChange() override {}
  void showBubble(const QString&, BubbleColor, double) override {}
  void fetchMenuIfNeeded() override {}
};

// The session list: forgetting a session's preview panel, and making a new session.
class H5PanelSessions {
 public:
  virtual ~H5PanelSessions() = default;
  virtual void forgetPreviewPanel(const QString& sessionId) = 0;
  // `done` runs once, with whether a session was made.
  virtual void createConversation(std::function<void(bool created)> done) = 0;
};

// No session list: nothing is forgotten and no session can be made.
class NoH5PanelSessions : public H5PanelSessions {
 public:
  void forgetPreviewPanel(const QString&) override {}
  void createConversation(std::function<void(bool)> done) override { done(false); }
};

// The app's link router, which takes a report's hand-off link.
class H5PanelLinks {
 public:
  virtual ~H5PanelLinks() = default;
  virtual void routeAppLink(const QUrl& link) = 0;
};

// No router: the link goes nowhere.
class NoH5PanelLinks : public H5PanelLinks {
 public:
  void routeAppLink(const QUrl&) override {}
};

using H5PanelTabsPort = Port<H5PanelTabs, NoH5PanelTabs>;
using H5PanelPageBridgePort = Port<H5PanelPageBridge, NoH5PanelPageBridge>;
using H5PanelAppStatePort = Port<H5PanelAppState, NoH5PanelAppState>;
using H5PanelSessionsPort = Port<H5PanelSessions, NoH5PanelSessions>;
using H5PanelLinksPort = Port<H5PanelLinks, NoH5PanelLinks>;
