// The store kept in step with the tenant, the current session, the pool of tab web views and
// the web view registry.
#include "web/sidepanel/SidePanelStore.h"

#include "core/AppLogger.h"
#include "core/MainThreadCheck.h"
#include "web/LiveReportLinks.h"
#include "web/host/NfcText.h"
#include "web/host/WebViewRegistry.h"
#include "web/sidepanel/SidePanelCacheStore.h"
#include "web/sidepanel/SidePanelCapsMirror.h"

#include <QUrl>

#include <algorithm>

namespace {

void syncLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("SidePanel"), message, level);
}

}  // namespace

std::optional<QString> SidePanelStore::boundTenant() const {
  if (!cache_) return std::nullopt;
  return cache_->tenant;
}

QString SidePanelStore::currentTenant() const {
  const std::optional<QString> code =
      environment_.tenantCode ? environment_.tenantCode() : std::nullopt;
  return code && !code->isEmpty() ? *code : QStringLiteral("_default");
}

void SidePanelStore::syncTenant() {
  const QString tenant = currentTenant();
  if (!cache_ || cache_->tenant != tenant) switchTenant(tenant);
}

void SidePanelStore::switchTenant(const QString& tenant) {
  VELTO_EXPECT_MAIN_THREAD();
  auto loaded = std::make_unique<SidePanelCacheStore>(
      SidePanelCacheStore::load(tenant, environment_.defaults));
  States next;
  qsizetype tabCount = 0;
  const EvictPredicate any = [](const SidePanelTab&) { return true; };
  for (auto it = loaded->owners.cbegin(); it != loaded->owners.cend(); ++it) {
    // Only "s:", "p:" or "d:" followed by an id names an owner.
    const std::optional<PanelOwner> owner =
        it.key().size() > 2 ? PanelOwner::fromKey(it.key()) : std::nullopt;
    if (!owner) continue;
    SidePanelState state;
    for (const SidePanelCacheStore::TabSnapshot& tab : it->tabs)
      state.insert(
          {tab.key, tab.kind, tab.url, tab.title, tab.opener, std::nullopt, tab.isolated, false},
          clock_, any);
    if (state.tabs.isEmpty()) continue;
    const SidePanelTab* active = it->activeKey ? state.tabWithKey(*it->activeKey) : nullptr;
    state.activeId = active ? active->id : state.tabs.first().id;
    state.visible = it->visible;
    tabCount += state.tabs.size();
    next.insert(*owner, state);
  }
  states_ = std::move(next);
  const std::optional<QString> note = loaded->loadNote;
  cache_ = std::move(loaded);
  updateMirror();
  syncLog(QStringLiteral("tab 清单换到租户 ") + tenant + QStringLiteral(" 的桶：") +
          QString::number(states_.size()) + QStringLiteral(" 个归属者、") +
          QString::number(tabCount) + QStringLiteral(" 个 tab") +
          (note ? QStringLiteral("；") + *note : QString()));
}

void SidePanelStore::reset() {
  VELTO_EXPECT_MAIN_THREAD();
  Q_EMIT changed();
  states_.clear();
  cache_.reset();
  updateMirror();
  SidePanelCacheStore::purgeAll(environment_.defaults);
}

std::optional<QString> SidePanelStore::closeForeignLiveDrafts(const QString& sessionId) {
  syncTenant();
  const PanelOwner owner = PanelOwner::session(sessionId);
  const QList<SidePanelTab> tabs = states_.value(owner).tabs;
  QStringList messages;
  for (const SidePanelTab& tab : tabs) {
    if (tab.kind != SidePanelKind::report) continue;
    const QUrl url(tab.url, QUrl::StrictMode);
    if (!url.isValid() || tab.url.isEmpty()) continue;
    const std::optional<QString> draft = LiveReportLinks::liveReportSessionId(url);
    if (!draft || (!draft->isEmpty() && sameNfcText(*draft, sessionId))) continue;
    mutate(owner,
           [&](SidePanelState& state, SidePanelClock& clock) { state.remove(tab.id, clock); });
    messages << QStringLiteral("会话 ") + sessionId + QStringLiteral(" 的 tab ") + tab.id +
                    QStringLiteral(" 是会话 ") +
                    (draft->isEmpty() ? QStringLiteral("<缺失>") : *draft) +
                    QStringLiteral(" 的实时稿，已关掉");
  }
  if (messages.isEmpty()) return std::nullopt;
  return messages.join(QStringLiteral("；"));
}

void SidePanelStore::dropLiveDrafts(const QString& sessionId) {
  if (!containerEnabled()) return;
  if (const std::optional<QString> closed = closeForeignLiveDrafts(sessionId))
    syncLog(*closed, AppLogger::Level::warn);
  syncTenant();
  const PanelOwner owner = PanelOwner::session(sessionId);
  // The session's page counts as recently used, without showing a hidden panel.
  if (const std::optional<QString> active = states_.value(owner).activeId)
    mutate(owner, [&](SidePanelState& state, SidePanelClock& clock) {
      state.activateKeepingVisibility(*active, clock);
    });
  syncWebViewPool();
}

QSet<QString> SidePanelStore::webViewKeepSet(const States& states,
                                             const std::optional<PanelOwner>& owner, int limit) {
  QSet<QString> keep;
  if (limit <= 0) return keep;
  if (owner) {
    const auto found = states.constFind(*owner);
    if (found != states.constEnd()) {
      const SidePanelTab* active = found->activeTab();
      if (active && SidePanelKinds::usesWebView(active->kind)) keep.insert(active->id);
    }
  }
  QList<const SidePanelTab*> pooled;
  for (const SidePanelState& state : states)
    for (const SidePanelTab& tab : state.tabs)
      if (SidePanelKinds::usesWebView(tab.kind)) pooled.append(&tab);
  std::stable_sort(pooled.begin(), pooled.end(), [](const SidePanelTab* a, const SidePanelTab* b) {
    return a->activatedSeq > b->activatedSeq;
  });
  for (const SidePanelTab* tab : pooled) {
    if (keep.size() >= limit) break;
    keep.insert(tab->id);
  }
  return keep;
}

void SidePanelStore::syncWebViewPool() {
  if (!containerEnabled()) return;
  syncTenant();
  QSet<QString> all;
  for (const SidePanelState& state : std::as_const(states_))
    for (const SidePanelTab& tab : state.tabs) all.insert(tab.id);
  pool_->syncPool(webViewKeepSet(states_, currentOwner(), kKeepLimit), all);
  scheduleRegistrySync();
}

void SidePanelStore::scheduleRegistrySync() {
  if (!containerEnabled()) return;
  // The owner is read when the turn comes, not now.
  QMetaObject::invokeMethod(
      this, [this] { syncWebViewRegistry(currentOwner()); }, Qt::QueuedConnection);
}

std::optional<SidePanelStore::PooledWebTab> SidePanelStore::latestPooledWebTab(
    const QList<SidePanelTab>& tabs) const {
  QList<const SidePanelTab*> web;
  for (const SidePanelTab& tab : tabs)
    if (tab.kind == SidePanelKind::web) web.append(&tab);
  std::stable_sort(web.begin(), web.end(), [](const SidePanelTab* a, const SidePanelTab* b) {
    return a->activatedSeq > b->activatedSeq;
  });
  for (const SidePanelTab* tab : web)
    if (WebView* view = pool_->pooledWebView(tab->id)) return PooledWebTab{tab->id, view};
  return std::nullopt;
}

void SidePanelStore::syncWebViewRegistry(const std::optional<PanelOwner>& owner) {
  if (!containerEnabled()) return;
  VELTO_EXPECT_MAIN_THREAD();
  std::optional<PooledWebTab> target;
  if (owner) {
    syncTenant();
    target = latestPooledWebTab(states_.value(*owner).tabs);
  }
  WebViewRegistry* registry = environment_.registry;
  const std::optional<QString> before = registry ? registry->currentTabId() : std::nullopt;
  const QString where = owner ? owner->key() : QStringLiteral("无归属者");
  if (target) {
    if (before != target->tabId)
      syncLog(QStringLiteral("WebViewRegistry → ") + target->tabId + QStringLiteral("（") + where +
              QStringLiteral("）"));
    if (registry) {
      registry->setCurrentTabId(target->tabId);
      registry->setCurrentWebView(target->webView);
    }
    return;
  }
  if (before) syncLog(QStringLiteral("WebViewRegistry → nil（") + where + QStringLiteral("）"));
  if (registry) {
    registry->setCurrentTabId(std::nullopt);
    registry->setCurrentWebView(nullptr);
  }
}

void SidePanelStore::handleTenantChanged(const QString& tenant) {
  if (!containerEnabled()) return;
  pageEvents_->broadcastPageEvent(QStringLiteral("tenantChanged"));
  pool_->unloadAllPooled();
  Q_EMIT changed();
  switchTenant(tenant);
  syncWebViewPool();
}

void SidePanelStore::handleSignedOut() {
  if (!containerEnabled()) {
    // The stored tab lists go with the account even while the panel is off.
    SidePanelCacheStore::purgeAll(environment_.defaults);
    return;
  }
  pageEvents_->broadcastPageEvent(QStringLiteral("authRevoked"));
  pool_->unloadAllPooled();
  reset();
  syncWebViewPool();
}
