#pragma once

#include "state/H5PreviewInfo.h"
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelClock.h"
#include "web/sidepanel/SidePanelEditors.h"
#include "web/sidepanel/SidePanelState.h"
#include "web/sidepanel/SidePanelStoreNeighbours.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QUrl;
class SettingsStore;
class SidePanelCapsMirror;
class WebView;
class WebViewRegistry;
struct SidePanelCacheStore;

// The one place where side-panel tabs live: per owner (session, project, document) one
// SidePanelState. Every change goes through mutate(), which persists the owner's tabs in the
// tenant's bucket and refreshes the agent's copy of them. The store serves one tenant at a
// time and rebinds itself whenever the tenant code differs; after opening, activating or
// closing tabs it tells the pool which pages stay loaded and, a main-queue turn later, points
// the web view registry at the current owner's latest web tab. While the container is off the
// opening, activating, closing and navigation operations and the queries do nothing.
// Main thread only.
class SidePanelStore : public QObject {
  Q_OBJECT

 public:
  using States = QHash<PanelOwner, SidePanelState>;
  using EvictPredicate = SidePanelState::EvictPredicate;

  // Pooled pages that stay loaded across all owners.
  static constexpr int kKeepLimit = 3;

  // What the store reads of its surroundings. Functions left empty answer none.
  struct Environment {
    SettingsStore& defaults;
    // The configuration's tenant code; none or empty means the bucket "_default".
    std::function<std::optional<QString>()> tenantCode;
    // The chat's current session and the project page being shown.
    std::function<std::optional<QString>()> currentSessionId;
    std::function<std::optional<QString>()> openedProjectId;
    SidePanelCapsMirror* mirror = nullptr;
    WebViewRegistry* registry = nullptr;
    bool containerEnabled = true;
  };

  using EditorTab = SidePanelEditorTab;

  // The neighbours the store reaches when they are there; an unset hook is skipped.
  // Where a report tab went: the session used (none when there was none) and whether that is
  // a named session other than the current one.
  struct ReportPlacement {
    std::optional<QString> sessionId;
    bool placedElsewhere = false;
  };

  // The tab of `tabs` of kind web with a pooled web view that was activated last.
  struct PooledWebTab {
    QString tabId;
    WebView* webView = nullptr;
  };

  explicit SidePanelStore(Environment environment, QObject* parent = nullptr);
  ~SidePanelStore() override;

  // The app's store, installed by the app's services.
  static SidePanelStore& shared();

  // The pool behind web tabs, the pages' event bridge and the app around the store; the app
  // binds them.
  SidePanelPooledPagesPort& pool() { return pool_; }
  SidePanelPageEventsPort& pageEvents() { return pageEvents_; }
  SidePanelSurroundingsPort& surroundings() { return surroundings_; }
  // The editors behind tabs of office files; the office workspace binds them.
  SidePanelEditorsPort& editors() { return editors_; }
  const SidePanelEditorsPort& editors() const { return editors_; }
  bool containerEnabled() const { return environment_.containerEnabled; }
  // The tab lists as they stand (no tenant check).
  const States& states() const { return states_; }
  const SidePanelClock& clock() const { return clock_; }
  // The tenant the store serves; none while unbound.
  std::optional<QString> boundTenant() const;
  // The tenant the configuration names now: its code, or "_default".
  QString currentTenant() const;
  // Which tabs may be evicted or closed as stale; the office workspace installs its rule.
  const EvictPredicate& canEvict() const { return canEvict_; }
  void setCanEvict(EvictPredicate predicate);

  // The owner in the foreground: the shown project, else the current session.
  std::optional<PanelOwner> currentOwner() const;

  // The single mutation path: runs `body(state, clock)` on the owner's state (an empty one
  // when it has none) after the tenant check and the change announcement, stores or drops the
  // owner, rewrites the tenant's bucket and refreshes the mirror. Returns what `body` returns.
  template <typename Body>
  auto mutate(const PanelOwner& owner, Body&& body) {
    using Result = std::invoke_result_t<Body&, SidePanelState&, SidePanelClock&>;
    if constexpr (std::is_void_v<Result>) {
      mutateState(owner, [&](SidePanelState& state, SidePanelClock& clock) { body(state, clock); });
    } else {
      std::optional<Result> result;
      mutateState(owner, [&](SidePanelState& state, SidePanelClock& clock) {
        result.emplace(body(state, clock));
      });
      return std::move(*result);
    }
  }

  // Tabs.
  bool openFilePreview(const QString& path);
  void openFileTab(const QString& path, const PanelOwner& owner);
  ReportPlacement openReportTab(const H5PreviewInfo& report,
                                const std::optional<QString>& sessionId = std::nullopt);
  std::optional<QString> openWebTab(const PanelOwner& owner, const QUrl& url,
                                    const std::optional<QString>& sourceTabId = std::nullopt,
                                    std::optional<bool> activate = std::nullopt);
  void syncSessionSpreadsheetTab(const QString& sessionId, const std::optional<QString>& path);
  void activate(const PanelOwner& owner, const QString& tabId);
  // `done` is told on the main thread whether the tab went: at once, or once its editor decided.
  void closeTab(const PanelOwner& owner, const QString& tabId,
                std::function<void(bool closed)> done = {});
  void closeFileTab(const std::optional<QString>& path = std::nullopt);
  void closeReportTab(const std::optional<PanelOwner>& owner = std::nullopt);
  std::optional<SidePanelTab> closeTabWithKey(const PanelOwner& owner, const QString& key);
  void recordNavigation(const PanelOwner& owner, const QString& tabId, const QUrl& url);
  void setAIOperating(const PanelOwner& owner, const QString& tabId, bool operating);

  // Queries (the tenant check is their only change).
  std::optional<QString> visibleFilePath();
  std::optional<QString> activeFilePath(const PanelOwner& owner);
  bool hasVisibleActiveTab();
  bool isShowingFile(const QString& path);
  bool keepsWebViewLoaded(const PanelOwner& owner, const QString& tabId);
  QString nextWebKey(const PanelOwner& owner);

  // The names the tab bar, the tab bodies and the preview use for the same questions.
  bool isActiveFileTab(const QString& path) { return isShowingFile(path); }
  bool shouldMountWebView(const PanelOwner& owner, const QString& tabId) {
    return keepsWebViewLoaded(owner, tabId);
  }
  std::optional<QString> activeTabContext() { return visibleFilePath(); }
  bool isShowingForCurrentOwner() { return hasVisibleActiveTab(); }
  void closeFilePreview(const std::optional<QString>& path = std::nullopt) { closeFileTab(path); }

  // Tenant, session and pool.
  void syncTenant();
  void switchTenant(const QString& tenant);
  void reset();
  void dropLiveDrafts(const QString& sessionId);
  std::optional<QString> closeForeignLiveDrafts(const QString& sessionId);
  void syncWebViewPool();
  static QSet<QString> webViewKeepSet(const States& states, const std::optional<PanelOwner>& owner,
                                      int limit = kKeepLimit);
  static QSet<QString> poolKeepSet(const States& states, const std::optional<PanelOwner>& owner,
                                   int limit = kKeepLimit) {
    return webViewKeepSet(states, owner, limit);
  }
  void scheduleRegistrySync();
  void syncWebViewRegistry(const std::optional<PanelOwner>& owner);
  std::optional<PooledWebTab> latestPooledWebTab(const QList<SidePanelTab>& tabs) const;

  // The conversation service's tenant switch to `tenant` and sign-out: pages told, pooled
  // pages unloaded, the store switched or reset, the pool resynchronised. Nothing while the
  // container is off.
  void handleTenantChanged(const QString& tenant);
  void handleSignedOut();

 Q_SIGNALS:
  // Announced before a change is made.
  void changed();

 private:
  void mutateState(const PanelOwner& owner,
                   const std::function<void(SidePanelState&, SidePanelClock&)>& body);
  void logEvictions(const PanelOwner& owner, const QList<SidePanelTab>& evicted) const;
  void updateMirror();

  Environment environment_;
  SidePanelPooledPagesPort pool_{"sidePanel.pool"};
  SidePanelPageEventsPort pageEvents_{"sidePanel.pageEvents"};
  SidePanelSurroundingsPort surroundings_{"sidePanel.surroundings"};
  SidePanelEditorsPort editors_{"sidePanel.editors"};
  States states_;
  EvictPredicate canEvict_;
  SidePanelClock clock_;
  std::unique_ptr<SidePanelCacheStore> cache_;
};
