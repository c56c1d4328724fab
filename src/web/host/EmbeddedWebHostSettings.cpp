// The settings site's side of the host: the live-page gate, the page's messages both ways, the
// handshake and page-loaded flags, in-place section switches and the discard of the web view.
#include "web/host/EmbeddedWebHost.h"

#include "web/BridgeMessage.h"
#include "web/host/WebView.h"

#include <QTimer>
#include <QUuid>

namespace {

constexpr int kSettingsOpenWaitMs = 1000;

QString pathAndQueryOf(const QUrl& url) {
  QString location = url.path();
  if (url.hasQuery()) location += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
  return location;
}

}  // namespace

bool EmbeddedWebHost::isSettingsPageLive(const std::optional<QUrl>& url, WebView* view) const {
  if (site_.id != QLatin1String("settings") || !view || view != webView_) return false;
  if (!site_.isOnScreen || !site_.isOnScreen()) return false;
  if (!env_.neighbours->settingsSignIn->isAuthenticated()) return false;
  const std::optional<QUrl> base = site_.base ? site_.base() : std::nullopt;
  if (!base || !url) return false;
  const QUrl current = view->currentURL();
  SettingsPageBridge& bridge = *env_.neighbours->settingsPage;
  return !current.isEmpty() && bridge.allowedPage(*url, *base) &&
         bridge.allowedPage(current, *base);
}

void EmbeddedWebHost::setSettingsFlags(bool loaded, bool ready) {
  if (settingsPageLoaded_ == loaded && settingsReady_ == ready) return;
  settingsPageLoaded_ = loaded;
  settingsReady_ = ready;
  Q_EMIT settingsStateChanged();
}

void EmbeddedWebHost::resetSettingsBridge() {
  if (site_.id != QLatin1String("settings")) return;
  setSettingsFlags(false, false);
  QTimer::singleShot(0, this, [this] { env_.neighbours->settingsPage->reset(); });
}

void EmbeddedWebHost::sendSettingsMessage(const QString& type, const QJsonObject& payload,
                                          std::function<void(bool)> done) {
  WebView* view = webView_.data();
  if (!view || !isSettingsPageLive(view->currentURL(), view)) {
    // Receipts arrive later than the send, as the page's own would.
    QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
    return;
  }
  const QString id =
      QStringLiteral("settings-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  const QString session = payload.value(QStringLiteral("pageSessionId")).toString();
  QPointer<EmbeddedWebHost> self(this);
  QPointer<WebView> sent(view);
  view->evaluate(pushToPageScript(id, type, payload), [self, sent, session, done = std::move(done)](
                                                          const QVariant& result) {
    const bool took = result.typeId() == QMetaType::Bool && result.toBool();
    const bool same = self && sent && sent == self->webView_;
    const bool current =
        same && !session.isEmpty() && session == self->env_.neighbours->settingsPage->pageSession();
    done(took && current);
  });
}

void EmbeddedWebHost::settingsHandshaken() {
  setSettingsFlags(settingsPageLoaded_, true);
  if (requestedPath_) openSettingsPage(*requestedPath_);
}

void EmbeddedWebHost::openSettingsPage(const QString& path) {
  if (site_.id != QLatin1String("settings")) return;
  requestedPath_ = path;
  WebView* view = webView_.data();
  if (!settingsReady_ || !view || !isSettingsPageLive(view->currentURL(), view)) return;
  if (pathAndQueryOf(view->currentURL()) == path) return;
  for (const auto& [id, inFlight] : pageOpenInFlight_)
    if (inFlight == path) return;
  log(QStringLiteral("info"), QStringLiteral("设置页内跳转 page.open path=") + path);
  QPointer<EmbeddedWebHost> self(this);
  QPointer<WebView> sent(view);
  // Every later step stops once the view, the screen or the request moved on.
  const auto stillCurrent = [self, sent, path] {
    return self && sent && sent == self->webView_ && self->site_.isOnScreen &&
           self->site_.isOnScreen() && self->requestedPath_ == path;
  };
  const auto id =
      pushEvent(QStringLiteral("page.open"), QJsonObject{{QStringLiteral("path"), path}}, false,
                view, [self, path, stillCurrent](const QString& id, bool delivered) {
                  if (!stillCurrent()) return;
                  if (!delivered) {
                    self->pageOpenInFlight_.erase(id);
                    self->retry();
                    return;
                  }
                  QTimer::singleShot(kSettingsOpenWaitMs, self, [self, id, path, stillCurrent] {
                    if (!stillCurrent() || self->pageOpenInFlight_.erase(id) == 0) return;
                    self->readBack(pageOpen, path, QStringLiteral("设置页内跳转等待回执超时"));
                  });
                });
  if (id) pageOpenInFlight_[*id] = path;
}

void EmbeddedWebHost::discardWebView() {
  if (site_.id != QLatin1String("settings")) return;
  resetSettingsBridge();
  if (WebView* view = webView_.data()) {
    view->stop();
    view->removeScriptMessageHandler(QStringLiteral("veltoNative"));
    view->removeAllUserScripts();
    view->setDelegate(nullptr, nullptr);
    view->setParent(nullptr);
    webView_.clear();
    view->deleteLater();
  }
  pageOpenInFlight_.clear();
  requestedPath_.reset();
  bakedToken_.reset();
  bakedTenant_.reset();
  setFailure(std::nullopt);
}
