#include "web/sidepanel/SidePanelWebViewPool.h"

#include "core/AppLogger.h"
#include "core/RedactURLForLog.h"
#include "platform/SharedInstance.h"
#include "web/host/H5PanelController.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/PageInjection.h"
#include "web/host/WebView.h"
#include "web/sidepanel/SidePanelTab.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

void logPool(const QString& message) {
  AppLogger::shared().log(QStringLiteral("SidePanel"), message, AppLogger::Level::info);
}

std::optional<QUrl> parsedTabURL(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

QString SidePanelWebViewPool::Profile::describe() const {
  return tier.rawValue() + (kzq ? QStringLiteral("+kzq") : QString()) +
         (web ? QStringLiteral("+web") : QString());
}

SidePanelWebViewPool::Slot::Slot(const QString& tabId, const PanelOwner& owner, SidePanelKind kind)
    : tabId(tabId), owner(owner), kind(kind) {}

SidePanelWebViewPool::Slot::~Slot() = default;

SidePanelWebViewPool::SidePanelWebViewPool(const H5PanelEnvironment& env, QObject* parent)
    : QObject(parent), env_(env) {}

SidePanelWebViewPool::~SidePanelWebViewPool() {
  unloadAll();
  delete parkingWindow_;
}

SidePanelWebViewPool& SidePanelWebViewPool::shared() {
  return SharedInstance<SidePanelWebViewPool>::installed("SidePanelWebViewPool");
}

SidePanelWebViewPool::Profile SidePanelWebViewPool::profile(
    const SidePanelTab& tab, const QUrl& url, const std::optional<QString>& token) const {
  const H5PanelEnvironment& env = env_;
  Profile made;
  switch (tab.kind) {
    case SidePanelKind::file:
    case SidePanelKind::excel:
      made.tier = PanelOriginTier::local;
      break;
    case SidePanelKind::report:
    case SidePanelKind::web:
      made.tier = tab.isolated ? PanelOriginTier(PanelOriginTier::thirdParty)
                               : PanelOriginTier::resolve(url, env.apiBaseText(), env.hosts);
      break;
    case SidePanelKind::cloudPC:
      made.tier = PanelOriginTier::thirdParty;
      break;
  }
  made.kzq =
      token && !token->isEmpty() && PanelOriginTier::hostKind(url, env.hosts) == PanelHostKind::kzq;
  made.web = tab.kind == SidePanelKind::web;
  return made;
}

H5PanelController& SidePanelWebViewPool::controller(const QString& tabId) {
  std::unique_ptr<H5PanelController>& made = controllers_[tabId];
  if (!made) made = std::make_unique<H5PanelController>();
  return *made;
}

WebView* SidePanelWebViewPool::acquire(const SidePanelTab& tab, const PanelOwner& owner,
                                       const std::optional<QString>& platformToken) {
  if (!SidePanelKinds::usesWebView(tab.kind) || !env_.sharedProfile()) return nullptr;
  const std::optional<QUrl> parsed = parsedTabURL(tab.url);
  if (!parsed) return nullptr;
  const QUrl url = *parsed;
  const H5PanelEnvironment& env = env_;

  // Only a page of the platform's own hosts, in a tab that trusts its page, gets the token.
  std::optional<QString> token;
  if ((tab.kind == SidePanelKind::report || tab.kind == SidePanelKind::web) && !tab.isolated &&
      PanelOriginTier::resolve(url, env.apiBaseText(), env.hosts) != PanelOriginTier::thirdParty &&
      PanelOriginTier::hostKind(url, env.hosts) == PanelHostKind::kzq)
    token = platformToken;
  const Profile wanted = profile(tab, url, token);

  if (const auto it = slots_.find(tab.id); it != slots_.end()) {
    const std::shared_ptr<Slot> slot = it->second;
    if (slot->profile == wanted && slot->webView) {
      H5PanelWebView::refresh(*slot->webView, url, token, *slot->coordinator);
      return slot->webView;
    }
    logPool(QStringLiteral("tab ") + tab.id + QStringLiteral(" 换了档（") +
            slot->profile.describe() + QStringLiteral(" → ") + wanted.describe() +
            QStringLiteral("），重建 webview"));
    unload(tab.id, true);
  }

  H5PanelController& ctrl = controller(tab.id);
  ctrl.setHomeURL(url);
  auto coordinator = std::make_unique<H5PanelCoordinator>(env_, ctrl, owner);
  coordinator->tabId = tab.id;
  coordinator->kind = tab.kind;
  coordinator->tier = wanted.tier;
  QList<H5UserScript> extra;
  if (tab.kind == SidePanelKind::web && wanted.tier.isOwn()) {
    if (const std::optional<QString> dom = PageInjection::domScript()) extra << H5UserScript{*dom, true};
  }
  WebView* view = H5PanelWebView::buildWebView(url, token, ctrl, *coordinator, extra, wanted.tier);

  auto slot = std::make_shared<Slot>(tab.id, owner, tab.kind);
  slot->webView = view;
  slot->controller = &ctrl;
  slot->profile = wanted;
  slot->coordinator = std::move(coordinator);
  const std::weak_ptr<Slot> weak = slot;
  slot->coordinator->onDidFinish = [weak](WebView*) {
    const std::shared_ptr<Slot> held = weak.lock();
    if (!held) return;
    const QList<std::function<void()>> waiters = std::exchange(held->finishWaiters, {});
    for (const std::function<void()>& waiter : waiters) waiter();
  };
  slots_[tab.id] = slot;
  const int count = ++buildCount_[tab.id];
  H5PanelWebView::refresh(*view, url, token, *slot->coordinator);
  logPool(QStringLiteral("建 webview tab=") + tab.id + QStringLiteral(" kind=") +
          SidePanelKinds::rawValue(tab.kind) + QStringLiteral(" 第") + QString::number(count) +
          QStringLiteral("次 url=") + redactURLForLog(url));
  scheduleRegistrySync();
  Q_EMIT slotsChanged();
  return view;
}

void SidePanelWebViewPool::unload(const QString& tabId, bool keepController) {
  const auto it = slots_.find(tabId);
  if (it == slots_.end()) {
    if (!keepController) controllers_.erase(tabId);
    return;
  }
  const std::shared_ptr<Slot> slot = it->second;
  slots_.erase(it);
  if (WebView* view = slot->webView) {
    H5PanelWebView::removeHandlers(*view);
    view->stop();
    view->setDelegate(nullptr, nullptr);
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
  }
  slot->coordinator->onDidFinish = nullptr;
  const QList<std::function<void()>> waiters = std::exchange(slot->finishWaiters, {});
  for (const std::function<void()>& waiter : waiters) waiter();
  if (!keepController) controllers_.erase(tabId);
  logPool(QStringLiteral("卸载 webview tab=") + tabId + QStringLiteral(" kind=") +
          SidePanelKinds::rawValue(slot->kind));
  scheduleRegistrySync();
  Q_EMIT slotsChanged();
}

void SidePanelWebViewPool::sync(const QSet<QString>& keep, const QSet<QString>& existing) {
  QStringList drop;
  for (const auto& [id, slot] : slots_) {
    if (keep.contains(id)) continue;
    if (pinned_.count(id) && existing.contains(id)) continue;
    drop << id;
  }
  for (const QString& id : drop) unload(id, existing.contains(id));
  for (auto it = controllers_.begin(); it != controllers_.end();) {
    if (!existing.contains(it->first) && !slots_.count(it->first)) {
      it = controllers_.erase(it);
    } else {
      ++it;
    }
  }
}

void SidePanelWebViewPool::unloadAll() {
  QStringList ids;
  for (const auto& [id, slot] : slots_) ids << id;
  for (const QString& id : ids) unload(id, false);
  controllers_.clear();
  pinned_.clear();
}

void SidePanelWebViewPool::pin(const QString& tabId) {
  ++pinned_[tabId];
}

void SidePanelWebViewPool::unpin(const QString& tabId) {
  const auto it = pinned_.find(tabId);
  if (it == pinned_.end()) return;
  if (it->second >= 2) {
    --it->second;
  } else {
    pinned_.erase(it);
  }
}

int SidePanelWebViewPool::pinCount(const QString& tabId) const {
  const auto it = pinned_.find(tabId);
  return it == pinned_.end() ? 0 : it->second;
}

WebView* SidePanelWebViewPool::webView(const QString& tabId) const {
  const auto it = slots_.find(tabId);
  return it == slots_.end() ? nullptr : it->second->webView.data();
}

void SidePanelWebViewPool::setLastLoadedURL(const QString& tabId, const QUrl& url) {
  const auto it = slots_.find(tabId);
  if (it != slots_.end()) it->second->coordinator->lastLoadedURL = url;
}

int SidePanelWebViewPool::buildCount(const QString& tabId) const {
  const auto it = buildCount_.find(tabId);
  return it == buildCount_.end() ? 0 : it->second;
}

bool SidePanelWebViewPool::addFinishWaiter(const QString& tabId, std::function<void()> waiter) {
  const auto it = slots_.find(tabId);
  if (it == slots_.end()) return false;
  it->second->finishWaiters.append(std::move(waiter));
  return true;
}

QWidget* SidePanelWebViewPool::parkingWindow() {
  if (parkingWindow_) return parkingWindow_;
  // A hidden widget stops rendering; this one is shown but never put on screen, takes no input
  // and sits below every other window.
  parkingWindow_ =
      new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnBottomHint);
  parkingWindow_->setObjectName(QStringLiteral("SidePanelParkingWindow"));
  parkingWindow_->setAttribute(Qt::WA_DontShowOnScreen);
  parkingWindow_->setAttribute(Qt::WA_TransparentForMouseEvents);
  parkingWindow_->setWindowOpacity(0);
  auto* layout = new QVBoxLayout(parkingWindow_);
  layout->setContentsMargins(0, 0, 0, 0);
  parkingWindow_->setGeometry(0, 0, 1024, 768);
  parkingWindow_->show();
  return parkingWindow_;
}

bool SidePanelWebViewPool::park(const QString& tabId) {
  WebView* view = webView(tabId);
  if (!view) return false;
  if (view->parentWidget()) return view->window() == parkingWindow_;
  QWidget* window = parkingWindow();
  view->setParent(window);
  window->layout()->addWidget(view);
  view->setGeometry(window->rect());
  view->show();
  return true;
}

void SidePanelWebViewPool::scheduleRegistrySync() {
  if (!env_.containerEnabled || !env_.containerEnabled()) return;
  QTimer::singleShot(0, this, [this] { store_->syncWebViewRegistry(); });
}
