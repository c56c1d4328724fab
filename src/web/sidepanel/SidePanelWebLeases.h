#pragma once

#include "web/host/PanelOriginTier.h"
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelTabActions.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUrl;
class SidePanelStore;
class SidePanelWebViewPool;
struct SidePanelTab;
class WebView;

namespace SidePanelProtocol {

// Which page a payload of a page action names.
struct WebTarget {
  enum class Kind { refuse, tab, legacy, none };
  Kind kind = Kind::none;
  Reason reason = Reason::tabNotFound;  // for refuse
  std::optional<PanelOwner> owner{};    // for tab
  QString tabId{};                      // for tab
  friend bool operator==(const WebTarget&, const WebTarget&) = default;
};

// One loan of a web view to one page action; only `released` changes after it is made.
struct Lease {
  QPointer<WebView> webView;
  std::optional<QString> tabId;
  std::optional<PanelOwner> owner;
  std::optional<PanelOriginTier> tier;
  bool reloaded = false;
  std::optional<Reason> refusal;
  bool released = false;
};

// The reply with "tab_id" of the lent tab and "reloaded" when the page was reloaded for it.
QJsonObject annotateReply(QJsonObject reply, const Lease& lease);
// {"ok": false, "reason", "error": action + "：" + why}.
QJsonObject webRefusal(Reason reason, const QString& action);

}  // namespace SidePanelProtocol

// Lends the web views of a session's web tabs to the agent's page actions: a tab the pool had
// unloaded is loaded again first, a view in no window is parked so that it renders, and while
// the agent works on a tab it stays pinned and shows the AI indicator, which goes out a while
// after the last operation. Leases are taken off the main thread only; the wait for the main
// thread has a deadline so that a busy main loop cannot hold the action server.
class SidePanelWebLeases : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    std::function<SidePanelStore*()> store{};
    std::function<SidePanelWebViewPool*()> pool{};
    bool containerEnabled = true;
    std::function<QString()> apiBase{};
    std::function<const PanelHosts&()> hosts{};
    std::function<std::optional<QString>()> platformToken{};
    // The registry's current web view, used while the container is off.
    std::function<WebView*()> legacyWebView{};
    std::chrono::milliseconds mainThreadDeadline{30000};
    std::chrono::milliseconds reloadWait{15000};
    std::chrono::milliseconds indicatorDelay{1500};
  };

  explicit SidePanelWebLeases(Environment environment, QObject* parent = nullptr);

  // Main thread.
  SidePanelProtocol::WebTarget resolveWebTarget(const QJsonObject& payload) const;
  void beginOperation(const PanelOwner& owner, const QString& tabId);
  void endOperation(const PanelOwner& owner, const QString& tabId);
  int operationCount(const QString& tabId) const { return operationCounts_.value(tabId); }

  // Any thread but the main thread (there it refuses): never null.
  std::shared_ptr<SidePanelProtocol::Lease> acquireLease(const QJsonObject& payload,
                                                         const QString& action);
  // Gives a lease back once; the end of its operation is queued on the main thread.
  void releaseLease(SidePanelProtocol::Lease& lease);

  // A navigation from a tab of the service's own pages to a page of another tier opens that
  // page in a new isolated tab in the background and leaves the old tab as it was; the answer
  // then says so ("moved_to_new_tab"). Nothing while the container is off or for other targets
  // and tiers; a "main_thread_busy" refusal when the main thread does not take the question
  // before the deadline. Any thread; the work runs on the main thread.
  std::optional<QJsonObject> isolateNavigation(const QJsonObject& payload, const QUrl& target);

 private:
  std::optional<QJsonObject> isolateOnMainThread(const QJsonObject& payload, const QUrl& target);
  PanelOriginTier tabTier(const SidePanelTab& tab) const;
  std::shared_ptr<SidePanelProtocol::Lease> lend(const PanelOwner& owner, const QString& tabId,
                                                 const QString& action,
                                                 std::function<void()> loaded);
  void finishOperation(const PanelOwner& owner, const QString& tabId);

  Environment environment_;
  QHash<QString, int> operationCounts_;
};
