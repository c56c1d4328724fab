#include "web/sidepanel/SidePanelWebLeases.h"

#include "core/AppLogger.h"
#include "core/RedactURLForLog.h"
#include "web/host/PanelHosts.h"
#include "web/host/WebView.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <condition_variable>
#include <mutex>

using SidePanelProtocol::Lease;
using SidePanelProtocol::Reason;
using SidePanelProtocol::WebTarget;

namespace {

void leaseLog(const QString& tag, const QString& message,
              AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(tag, message, level);
}

bool onMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

QString tabIdText(const QJsonObject& payload) {
  const QJsonValue value = payload.value(QStringLiteral("tab_id"));
  if (value.isUndefined()) return QStringLiteral("nil");
  if (value.isString()) return value.toString();
  return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), value}})
                               .toJson(QJsonDocument::Compact))
      .mid(5)
      .chopped(1);
}

// Hands one result of a step on the main thread to a caller waiting off it. A caller that gave
// up at its deadline marks the box, so that a late step does nothing or undoes itself.
template <typename T>
struct HopBox {
  std::mutex lock;
  std::condition_variable signal;
  T value{};
  bool ready = false;
  bool abandoned = false;

  bool isAbandoned() {
    const std::lock_guard guard(lock);
    return abandoned;
  }
  // False when the caller gave up meanwhile: the value is not taken.
  bool deliver(T result) {
    const std::lock_guard guard(lock);
    if (abandoned) return false;
    value = std::move(result);
    ready = true;
    signal.notify_all();
    return true;
  }
  // With `guard` held on `lock`: false, and the box abandoned, when `deadline` passes first.
  bool await(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds deadline) {
    if (signal.wait_for(guard, deadline, [this] { return ready; })) return true;
    abandoned = true;
    return false;
  }
};

std::shared_ptr<Lease> refusedLease(Reason reason) {
  auto lease = std::make_shared<Lease>();
  lease->refusal = reason;
  return lease;
}

}  // namespace

namespace SidePanelProtocol {

QJsonObject annotateReply(QJsonObject reply, const Lease& lease) {
  if (lease.tabId) reply.insert(QStringLiteral("tab_id"), *lease.tabId);
  if (lease.reloaded) reply.insert(QStringLiteral("reloaded"), true);
  return reply;
}

QJsonObject webRefusal(Reason reason, const QString& action) {
  const QString why =
      reason == Reason::tabNotWeb
          ? QStringLiteral("tab_id 指向的不是网页 tab（只有 kind=web 能被 webview_* 操作）")
          : QStringLiteral("tab_id 不在本会话");
  return {{QStringLiteral("ok"), false},
          {QStringLiteral("reason"), rawValue(reason)},
          {QStringLiteral("error"), action + QStringLiteral("：") + why}};
}

}  // namespace SidePanelProtocol

SidePanelWebLeases::SidePanelWebLeases(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

WebTarget SidePanelWebLeases::resolveWebTarget(const QJsonObject& payload) const {
  if (!environment_.containerEnabled) return {WebTarget::Kind::legacy};
  SidePanelStore* store = environment_.store ? environment_.store() : nullptr;
  std::optional<PanelOwner> owner;
  const QJsonValue named = payload.value(QStringLiteral("session_id"));
  if (named.isString() && !named.toString().isEmpty())
    owner = PanelOwner::session(named.toString());
  else if (store)
    owner = store->currentOwner();
  const QJsonValue tabId = payload.value(QStringLiteral("tab_id"));
  if (!owner || !store) {
    if (payload.contains(QStringLiteral("tab_id"))) return {WebTarget::Kind::refuse};
    return {WebTarget::Kind::none};
  }
  store->syncTenant();
  const auto found = store->states().constFind(*owner);
  const QList<SidePanelTab> tabs =
      found == store->states().constEnd() ? QList<SidePanelTab>() : found->tabs;
  if (!tabId.isUndefined() && !tabId.isNull()) {
    if (!tabId.isString()) return {WebTarget::Kind::refuse, Reason::tabNotFound};
    for (const SidePanelTab& tab : tabs) {
      if (tab.id != tabId.toString()) continue;
      if (tab.kind != SidePanelKind::web) return {WebTarget::Kind::refuse, Reason::tabNotWeb};
      return {WebTarget::Kind::tab, Reason::tabNotFound, owner, tab.id};
    }
    return {WebTarget::Kind::refuse, Reason::tabNotFound};
  }
  const SidePanelTab* latest = nullptr;
  for (const SidePanelTab& tab : tabs)
    if (tab.kind == SidePanelKind::web && (!latest || tab.activatedSeq > latest->activatedSeq))
      latest = &tab;
  if (!latest) return {WebTarget::Kind::none};
  return {WebTarget::Kind::tab, Reason::tabNotFound, owner, latest->id};
}

std::shared_ptr<Lease> SidePanelWebLeases::acquireLease(const QJsonObject& payload,
                                                        const QString& action) {
  if (onMainThread()) {
    // Waiting here would stop the very loop the lending runs on.
    leaseLog(QStringLiteral("NativeAPI"),
             QStringLiteral("⚠️ ") + action + QStringLiteral(" 拒绝：主线程上不借 webview"),
             AppLogger::Level::warn);
    return refusedLease(Reason::mainThreadBusy);
  }
  struct Box : HopBox<std::shared_ptr<Lease>> {
    bool loaded = false;
  };
  const auto box = std::make_shared<Box>();
  const QPointer<SidePanelWebLeases> self(this);
  const auto loaded = [box] {
    const std::lock_guard guard(box->lock);
    box->loaded = true;
    box->signal.notify_all();
  };
  QMetaObject::invokeMethod(
      this,
      [self, box, payload, action, loaded] {
        if (box->isAbandoned() || !self) return;
        const WebTarget target = self->resolveWebTarget(payload);
        std::shared_ptr<Lease> lease;
        switch (target.kind) {
          case WebTarget::Kind::refuse:
            leaseLog(QStringLiteral("NativeAPI"),
                     QStringLiteral("⚠️ ") + action + QStringLiteral(" 拒绝：") +
                         SidePanelProtocol::rawValue(target.reason) + QStringLiteral(" tab_id=") +
                         tabIdText(payload),
                     AppLogger::Level::warn);
            lease = refusedLease(target.reason);
            break;
          case WebTarget::Kind::legacy:
            lease = std::make_shared<Lease>();
            if (self->environment_.legacyWebView)
              lease->webView = self->environment_.legacyWebView();
            break;
          case WebTarget::Kind::none:
            lease = std::make_shared<Lease>();
            break;
          case WebTarget::Kind::tab:
            lease = self->lend(*target.owner, target.tabId, action, loaded);
            break;
        }
        // A caller that gave up meanwhile: the operation ends here.
        if (!box->deliver(lease) && lease->tabId && lease->owner)
          self->endOperation(*lease->owner, *lease->tabId);
      },
      Qt::QueuedConnection);

  std::unique_lock guard(box->lock);
  if (!box->await(guard, environment_.mainThreadDeadline)) {
    guard.unlock();
    leaseLog(QStringLiteral("NativeAPI"),
             QStringLiteral("⚠️ ") + action + QStringLiteral(" 拒绝：主线程 ") +
                 QString::number(environment_.mainThreadDeadline.count() / 1000.0) +
                 QStringLiteral(" 秒没接手"),
             AppLogger::Level::warn);
    return refusedLease(Reason::mainThreadBusy);
  }
  const std::shared_ptr<Lease> lease = box->value;
  if (lease->reloaded &&
      !box->signal.wait_for(guard, environment_.reloadWait, [&] { return box->loaded; })) {
    guard.unlock();
    leaseLog(QStringLiteral("NativeAPI"),
             QStringLiteral("⚠️ ") + action + QStringLiteral("：tab ") +
                 lease->tabId.value_or(QString()) + QStringLiteral(" 重载 ") +
                 QString::number(environment_.reloadWait.count() / 1000.0) +
                 QStringLiteral(" 秒没加载完，照样执行"),
             AppLogger::Level::warn);
  }
  return lease;
}

std::shared_ptr<Lease> SidePanelWebLeases::lend(const PanelOwner& owner, const QString& tabId,
                                                const QString& action,
                                                std::function<void()> loaded) {
  SidePanelStore* store = environment_.store ? environment_.store() : nullptr;
  SidePanelWebViewPool* pool = environment_.pool ? environment_.pool() : nullptr;
  if (!store || !pool) return std::make_shared<Lease>();
  store->syncTenant();
  const auto found = store->states().constFind(owner);
  const SidePanelTab* found_tab = found == store->states().constEnd() ? nullptr : found->tab(tabId);
  if (!found_tab) return refusedLease(Reason::tabNotFound);
  const SidePanelTab tab = *found_tab;
  beginOperation(owner, tabId);
  bool reloaded = false;
  if (!pool->webView(tabId)) {
    std::optional<QString> token =
        environment_.platformToken ? environment_.platformToken() : std::nullopt;
    if (!token) token = tab.kzqToken;
    pool->acquire(tab, owner, token);
    reloaded = true;
  }
  WebView* view = pool->webView(tabId);
  if (!view) {
    endOperation(owner, tabId);
    return std::make_shared<Lease>();
  }
  if (!view->parentWidget() && pool->park(tabId))
    leaseLog(QStringLiteral("SidePanel"), QStringLiteral("webview 不在任何窗口里，挂到停靠窗渲染"));
  if (reloaded) {
    leaseLog(QStringLiteral("NativeAPI"), action + QStringLiteral("：tab ") + tabId +
                                              QStringLiteral(" 已卸载，先按 url 重载再执行"));
    pool->addFinishWaiter(tabId, std::move(loaded));
  }
  auto lease = std::make_shared<Lease>();
  lease->webView = view;
  lease->tabId = tabId;
  lease->owner = owner;
  lease->tier = tabTier(tab);
  lease->reloaded = reloaded;
  return lease;
}

PanelOriginTier SidePanelWebLeases::tabTier(const SidePanelTab& tab) const {
  if (tab.kind == SidePanelKind::report || tab.kind == SidePanelKind::web) {
    if (tab.isolated) return PanelOriginTier::thirdParty;
    return PanelOriginTier::resolve(QUrl(tab.url), environment_.apiBase(), environment_.hosts());
  }
  if (tab.kind == SidePanelKind::cloudPC) return PanelOriginTier::thirdParty;
  return PanelOriginTier::local;
}

std::optional<QJsonObject> SidePanelWebLeases::isolateNavigation(const QJsonObject& payload,
                                                                 const QUrl& target) {
  if (!environment_.containerEnabled) return std::nullopt;
  if (onMainThread()) return isolateOnMainThread(payload, target);
  const auto box = std::make_shared<HopBox<std::optional<QJsonObject>>>();
  const QPointer<SidePanelWebLeases> self(this);
  QMetaObject::invokeMethod(
      this,
      [self, box, payload, target] {
        // A caller that gave up must not find a tab opened behind its back.
        if (box->isAbandoned() || !self) return;
        box->deliver(self->isolateOnMainThread(payload, target));
      },
      Qt::QueuedConnection);
  std::unique_lock guard(box->lock);
  if (!box->await(guard, environment_.mainThreadDeadline)) {
    guard.unlock();
    // Unanswered, the tab's tier is unknown: navigating in place could cross tiers.
    leaseLog(QStringLiteral("NativeAPI"),
             QStringLiteral("⚠️ webview_navigate 拒绝：主线程 ") +
                 QString::number(environment_.mainThreadDeadline.count() / 1000.0) +
                 QStringLiteral(" 秒没接手"),
             AppLogger::Level::warn);
    return QJsonObject{
        {QStringLiteral("ok"), false},
        {QStringLiteral("reason"), SidePanelProtocol::rawValue(Reason::mainThreadBusy)},
        {QStringLiteral("error"),
         QStringLiteral("webview_navigate：界面没有及时响应，可稍后重试")}};
  }
  return box->value;
}

std::optional<QJsonObject> SidePanelWebLeases::isolateOnMainThread(const QJsonObject& payload,
                                                                   const QUrl& target) {
  const WebTarget resolved = resolveWebTarget(payload);
  if (resolved.kind != WebTarget::Kind::tab) return std::nullopt;
  SidePanelStore* store = environment_.store ? environment_.store() : nullptr;
  if (!store) return std::nullopt;
  store->syncTenant();
  const auto found = store->states().constFind(*resolved.owner);
  const SidePanelTab* tab =
      found == store->states().constEnd() ? nullptr : found->tab(resolved.tabId);
  if (!tab) return std::nullopt;
  const PanelOriginTier from = tabTier(*tab);
  // Third-party and local pages may go anywhere in place.
  if (!from.isOwn()) return std::nullopt;
  const PanelOriginTier to =
      PanelOriginTier::resolve(target, environment_.apiBase(), environment_.hosts());
  if (to == from) return std::nullopt;
  const std::optional<QString> opened =
      store->openWebTab(*resolved.owner, target, resolved.tabId, false);
  if (!opened) return std::nullopt;
  leaseLog(QStringLiteral("NativeAPI"),
           QStringLiteral("webview_navigate 跨档（") + from.rawValue() + QStringLiteral(" → ") +
               to.rawValue() + QStringLiteral("）：tab ") + resolved.tabId +
               QStringLiteral(" 不动，新开 third_party tab ") + *opened + QStringLiteral(" url=") +
               redactURLForLog(target));
  return QJsonObject{{QStringLiteral("ok"), true},
                     {QStringLiteral("navigating"), target.toString(QUrl::FullyEncoded)},
                     {QStringLiteral("tab_id"), *opened},
                     {QStringLiteral("moved_to_new_tab"), true},
                     {QStringLiteral("reason"), QStringLiteral("origin_isolation")}};
}

void SidePanelWebLeases::releaseLease(Lease& lease) {
  if (lease.released || !lease.tabId || !lease.owner) return;
  lease.released = true;
  QMetaObject::invokeMethod(
      this, [this, owner = *lease.owner, tabId = *lease.tabId] { endOperation(owner, tabId); },
      Qt::QueuedConnection);
}

void SidePanelWebLeases::beginOperation(const PanelOwner& owner, const QString& tabId) {
  const int count = operationCounts_.value(tabId) + 1;
  operationCounts_.insert(tabId, count);
  if (SidePanelWebViewPool* pool = environment_.pool ? environment_.pool() : nullptr)
    pool->pin(tabId);
  if (count != 1) return;
  if (SidePanelStore* store = environment_.store ? environment_.store() : nullptr)
    store->setAIOperating(owner, tabId, true);
  leaseLog(QStringLiteral("SidePanel"),
           QStringLiteral("AI 正在操作 tab=") + tabId + QStringLiteral(" 圆点亮"));
}

void SidePanelWebLeases::endOperation(const PanelOwner& owner, const QString& tabId) {
  if (SidePanelWebViewPool* pool = environment_.pool ? environment_.pool() : nullptr)
    pool->unpin(tabId);
  const int count = operationCounts_.value(tabId, 1);
  if (count <= 1)
    operationCounts_.remove(tabId);
  else
    operationCounts_.insert(tabId, count - 1);
  if (SidePanelStore* store = environment_.store ? environment_.store() : nullptr)
    store->syncWebViewPool();
  if (count >= 2) return;
  QTimer::singleShot(environment_.indicatorDelay, this,
                     [this, owner, tabId] { finishOperation(owner, tabId); });
}

void SidePanelWebLeases::finishOperation(const PanelOwner& owner, const QString& tabId) {
  if (operationCounts_.contains(tabId)) return;
  if (SidePanelStore* store = environment_.store ? environment_.store() : nullptr)
    store->setAIOperating(owner, tabId, false);
  leaseLog(QStringLiteral("SidePanel"),
           QStringLiteral("AI 操作结束 tab=") + tabId + QStringLiteral(" 圆点灭"));
}
