#pragma once

#include "core/Port.h"
#include "web/host/PanelOriginTier.h"
#include "web/host/PanelOwner.h"
#include "web/host/SidePanelKind.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class H5PanelController;
class H5PanelCoordinator;
class QUrl;
class QWidget;
class WebView;
struct H5PanelEnvironment;
struct SidePanelTab;

// What the pool asks of the side panel's store: pointing the web view registry at the current
// owner's active web tab, and whether a tab's view may be mounted now (its owner's active tab
// or a kept one).
class SidePanelPoolStore {
 public:
  virtual ~SidePanelPoolStore() = default;
  virtual void syncWebViewRegistry() = 0;
  virtual bool shouldMountWebView(const PanelOwner& owner, const QString& tabId) = 0;
};

// No store: the registry is left as it is and no view is mounted.
class NoSidePanelPoolStore : public SidePanelPoolStore {
 public:
  void syncWebViewRegistry() override {}
  bool shouldMountWebView(const PanelOwner&, const QString&) override { return false; }
};

using SidePanelPoolStorePort = Port<SidePanelPoolStore, NoSidePanelPoolStore>;

// The side panel's web views: one per tab that shows a page, built on first demand, handed out
// again while it fits the tab, rebuilt when the tab's page changes tier or gains or loses the
// platform token, unloaded when the tab is hidden or gone. Each tab keeps one navigation
// controller across rebuilds. Views lent to the agent are pinned; its page operations may wait
// for a load; a parking window lets a view that no tab shows go on rendering. Main thread.
class SidePanelWebViewPool : public QObject {
  Q_OBJECT

 public:
  // What a tab's view was built for; a change of any of it needs a new view.
  struct Profile {
    PanelOriginTier tier = PanelOriginTier::thirdParty;
    bool kzq = false;
    bool web = false;
    friend bool operator==(const Profile&, const Profile&) = default;
    QString describe() const;
  };

  struct Slot {
    QString tabId;
    PanelOwner owner;
    SidePanelKind kind;
    QPointer<WebView> webView;
    QPointer<H5PanelController> controller;
    std::unique_ptr<H5PanelCoordinator> coordinator;
    Profile profile;
    QList<std::function<void()>> finishWaiters;

    Slot(const QString& tabId, const PanelOwner& owner, SidePanelKind kind);
    ~Slot();
  };

  explicit SidePanelWebViewPool(const H5PanelEnvironment& env, QObject* parent = nullptr);
  ~SidePanelWebViewPool() override;

  // The app's pool, installed by the app.
  static SidePanelWebViewPool& shared();
  // The side panel's store; the app binds it.
  SidePanelPoolStorePort& store() { return store_; }

  // The tab's view: the existing one while its profile fits, else a new one. None for file and
  // spreadsheet tabs and for addresses that do not parse. The pool adds it to no widget.
  WebView* acquire(const SidePanelTab& tab, const PanelOwner& owner,
                   const std::optional<QString>& platformToken);
  Profile profile(const SidePanelTab& tab, const QUrl& url,
                  const std::optional<QString>& token) const;
  // The tab's controller, made on first use; it survives rebuilds of the tab's view.
  H5PanelController& controller(const QString& tabId);
  bool hasController(const QString& tabId) const { return controllers_.count(tabId) > 0; }

  void pin(const QString& tabId);
  void unpin(const QString& tabId);
  int pinCount(const QString& tabId) const;

  // Unloads what is neither kept nor pinned (a pinned tab that no longer exists too) and drops
  // the controllers of tabs that no longer exist.
  void sync(const QSet<QString>& keep, const QSet<QString>& existing);
  void unload(const QString& tabId, bool keepController);
  // Everything goes: views, controllers and pins (a tenant switch, a revoked sign-in).
  void unloadAll();

  const std::map<QString, std::shared_ptr<Slot>>& tabSlots() const { return slots_; }
  // The page of a tab navigated by itself to `url`: a refresh with that address loads nothing.
  void setLastLoadedURL(const QString& tabId, const QUrl& url);
  WebView* webView(const QString& tabId) const;
  int buildCount(const QString& tabId) const;
  // Runs `waiter` once, after the slot's next finished load or when it is unloaded; false when
  // the tab has no view.
  bool addFinishWaiter(const QString& tabId, std::function<void()> waiter);

  // The frameless, input-transparent window, never on screen, in which a view that no tab
  // shows keeps rendering; made on first use.
  QWidget* parkingWindow();
  // Moves the tab's view into the parking window when it is in no widget; whether it is parked.
  bool park(const QString& tabId);

 Q_SIGNALS:
  void slotsChanged();

 private:
  void scheduleRegistrySync();

  const H5PanelEnvironment& env_;
  SidePanelPoolStorePort store_{"sidePanelPool.store"};
  std::map<QString, std::shared_ptr<Slot>> slots_;
  std::map<QString, std::unique_ptr<H5PanelController>> controllers_;
  std::map<QString, int> buildCount_;
  std::map<QString, int> pinned_;
  QWidget* parkingWindow_ = nullptr;
};
