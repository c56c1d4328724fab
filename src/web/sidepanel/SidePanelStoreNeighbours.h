#pragma once

#include "core/Port.h"

#include <QSet>
#include <QString>

#include <optional>

class QUrl;
class WebView;

// The side panel's web view pool, as the store asks it: which pages stay loaded, unloading all
// of them, a tab's pooled view, and a pooled page's own navigation.
class SidePanelPooledPages {
 public:
  virtual ~SidePanelPooledPages() = default;
  // The pool keeps the pages of `keep` (and the ones it pins while they still exist in `all`)
  // and unloads every other pooled page.
  virtual void syncPool(const QSet<QString>& keep, const QSet<QString>& all) = 0;
  // Unloads every pooled page (tenant switch, sign-out).
  virtual void unloadAllPooled() = 0;
  // The tab's pooled web view, or null when the pool holds none for it.
  virtual WebView* pooledWebView(const QString& tabId) = 0;
  // The page of a pooled tab navigated by itself to `url`.
  virtual void setLastLoadedURL(const QString& tabId, const QUrl& url) = 0;
};

// No pool: no page is pooled.
class NoSidePanelPooledPages : public SidePanelPooledPages {
 public:
  void syncPool(const QSet<QString>&, const QSet<QString>&) override {}
  void unloadAllPooled() override {}
  WebView* pooledWebView(const QString&) override { return nullptr; }
  void setLastLoadedURL(const QString&, const QUrl&) override {}
};

// The pages' bridge: a page event ("activated", "deactivated") to one tab's pooled page, and
// one ("tenantChanged", "authRevoked") to every pooled page.
class SidePanelPageEvents {
 public:
  virtual ~SidePanelPageEvents() = default;
  virtual void sendPageEvent(const QString& tabId, const QString& event) = 0;
  virtual void broadcastPageEvent(const QString& event) = 0;
};

class NoSidePanelPageEvents : public SidePanelPageEvents {
 public:
  void sendPageEvent(const QString&, const QString&) override {}
  void broadcastPageEvent(const QString&) override {}
};

// The app around the store: the folder a file must lie in to open in the panel (the opened
// project's, else the current session's effective folder), and clearing the zoomed preview.
class SidePanelSurroundings {
 public:
  virtual ~SidePanelSurroundings() = default;
  virtual std::optional<QString> workingFolder() = 0;
  virtual void unzoomPreview() = 0;
};

// No app: no working folder, no preview to unzoom.
class NoSidePanelSurroundings : public SidePanelSurroundings {
 public:
  std::optional<QString> workingFolder() override { return std::nullopt; }
  void unzoomPreview() override {}
};

using SidePanelPooledPagesPort = Port<SidePanelPooledPages, NoSidePanelPooledPages>;
using SidePanelPageEventsPort = Port<SidePanelPageEvents, NoSidePanelPageEvents>;
using SidePanelSurroundingsPort = Port<SidePanelSurroundings, NoSidePanelSurroundings>;
