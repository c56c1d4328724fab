#pragma once

#include "core/Port.h"
#include "web/host/PanelOriginTier.h"
#include "web/host/PanelOwner.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QUrl;
class WebView;
enum class BubbleColor;

// One pooled web view of a tab and the tier its scripts and handlers were built for.
struct SidePanelPooledPage {
  QPointer<WebView> view;
  PanelOriginTier builtTier = PanelOriginTier::thirdParty;
};

// The app state's toasts, for what a page asked that did not go through.
class SidePanelBridgeToasts {
 public:
  virtual ~SidePanelBridgeToasts() = default;
  virtual void showBubble(const QString& message, BubbleColor color, double seconds) = 0;
};

// No toasts: nothing shows.
class NoSidePanelBridgeToasts : public SidePanelBridgeToasts {
 public:
  void showBubble(const QString&, BubbleColor, double) override {}
};

// The app's link router, which takes a report's hand-off link.
class SidePanelBridgeLinks {
 public:
  virtual ~SidePanelBridgeLinks() = default;
  virtual void routeLink(const QUrl& link) = 0;
};

// No router: the link goes nowhere.
class NoSidePanelBridgeLinks : public SidePanelBridgeLinks {
 public:
  void routeLink(const QUrl&) override {}
};

// The side panel store: closing a tab, and retitling it (when it exists and the title differs)
// through the store's one mutation path.
class SidePanelBridgeTabs {
 public:
  virtual ~SidePanelBridgeTabs() = default;
  virtual void closeTab(const PanelOwner& owner, const QString& tabId) = 0;
  virtual void setTabTitle(const PanelOwner& owner, const QString& tabId, const QString& title) = 0;
};

// No store: no tab closes or changes its title.
class NoSidePanelBridgeTabs : public SidePanelBridgeTabs {
 public:
  void closeTab(const PanelOwner&, const QString&) override {}
  void setTabTitle(const PanelOwner&, const QString&, const QString&) override {}
};

// The web-view pool: the page of one tab (none when it has no pooled view), and all of them.
class SidePanelBridgePages {
 public:
  virtual ~SidePanelBridgePages() = default;
  virtual std::optional<SidePanelPooledPage> pooledPage(const QString& tabId) = 0;
  virtual QList<SidePanelPooledPage> pooledPages() = 0;
};

// No pool: no page hears an event.
class NoSidePanelBridgePages : public SidePanelBridgePages {
 public:
  std::optional<SidePanelPooledPage> pooledPage(const QString&) override { return std::nullopt; }
  QList<SidePanelPooledPage> pooledPages() override { return {}; }
};

using SidePanelBridgeToastsPort = Port<SidePanelBridgeToasts, NoSidePanelBridgeToasts>;
using SidePanelBridgeLinksPort = Port<SidePanelBridgeLinks, NoSidePanelBridgeLinks>;
using SidePanelBridgeTabsPort = Port<SidePanelBridgeTabs, NoSidePanelBridgeTabs>;
using SidePanelBridgePagesPort = Port<SidePanelBridgePages, NoSidePanelBridgePages>;
