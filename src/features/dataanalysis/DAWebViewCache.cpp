#include "features/dataanalysis/DAWebViewCache.h"

#include "features/dataanalysis/DADashboardScripts.h"
#include "web/host/WebView.h"
#include "web/panels/WebPanelCredentials.h"

#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

class DAWebViewCache::Forwarder : public ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(const ScriptMessage& message) override {
    if (target) target(message);
  }
  std::function<void(const ScriptMessage&)> target;
};

DAWebViewCache::DAWebViewCache(QWebEngineProfile* profile, QObject* parent)
    : QObject(parent),
      profile_(profile),
      cookies_(new WebCookieMirror(profile->cookieStore(), this)),
      handler_(std::make_shared<Forwarder>()) {}

DAWebViewCache::~DAWebViewCache() {
  delete webView_;
}

std::shared_ptr<ScriptMessageHandler> DAWebViewCache::messageHandler() const {
  return handler_;
}

void DAWebViewCache::keep(WebView* view, const QList<QNetworkCookie>& writtenCookies,
                          const QString& tokenOrigin) {
  webView_ = view;
  written_ = writtenCookies;
  tokenOrigin_ = tokenOrigin;
}

void DAWebViewCache::setMessageTarget(std::function<void(const ScriptMessage&)> target) {
  handler_->target = std::move(target);
}

void DAWebViewCache::clear() {
  for (const QNetworkCookie& cookie : std::as_const(written_))
    profile_->cookieStore()->deleteCookie(cookie, WebPanelCredentials::cookieOrigin(cookie));
  written_.clear();
  handler_->target = nullptr;
  if (webView_) {
    // A panel may still show it; it goes once that panel is done with this turn, and not before
    // its page, while still on the dashboard's origin, has removed the token keys: the
    // persistent profile would keep them until the dashboard next loads.
    QPointer<WebView> view = webView_;
    view->hide();
    if (tokenOrigin_.isEmpty()) {
      view->deleteLater();
    } else {
      view->evaluate(DADashboardScripts::tokenScript(tokenOrigin_, std::nullopt),
                     [view](const QVariant&) {
                       if (view) view->deleteLater();
                     });
      QTimer::singleShot(kStorageClearDeadlineMs, view, &QObject::deleteLater);
    }
  }
  webView_ = nullptr;
  tokenOrigin_.clear();
}
