#include "office/decks/DeckWebView.h"

#include "office/decks/DeckGeneratorService.h"
#include "web/ShippedPages.h"
#include "web/WebView.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>

namespace {

class DeckBridgeHandler final : public ScriptMessageHandler {
 public:
  explicit DeckBridgeHandler(DeckWebView* host) : host_(host) {}
  void didReceiveScriptMessage(const ScriptMessage& message) override {
    if (host_) host_->receive(message);
  }

 private:
  QPointer<DeckWebView> host_;
};

const QString kFallbackPage = QStringLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"></head>"
    "<body style=\"font-family:system-ui,sans-serif;margin:40px;color:#b00\">"
    "<h3>engine.html 未打包</h3><p>请确认资源 swiss-ppt/engine.html 已打包进应用。</p>"
    "</body></html>");

bool sameDocument(const QUrl& a, const QUrl& b) {
  return a.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) ==
         b.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
}

}  // namespace

DeckWebView::DeckWebView(DeckGeneratorService& service, QWebEngineProfile* profile,
                         std::function<void(const QUrl&)> openExternally, QObject* parent)
    : QObject(parent),
      service_(service),
      profile_(profile),
      openExternally_(std::move(openExternally)) {}

DeckWebView::~DeckWebView() {
  service_.attachPage(nullptr, nullptr);
  delete web_;
}

QUrl DeckWebView::engineURL() {
  QUrl url = ShippedPages::base(QLatin1String(pageName));
  url.setPath(QStringLiteral("/engine.html"));
  return url;
}

WebView* DeckWebView::view() {
  if (web_) return web_;
  ShippedPages::install(profile_);
  web_ = new WebView(profile_);
  web_->addScriptMessageHandler(QLatin1String(handlerName),
                                std::make_shared<DeckBridgeHandler>(this));
  web_->setDelegate(this, this);
  service_.attachPage(this, this);
  fallback_ = !QFile::exists(ShippedPages::resourceFor(engineURL()));
  if (fallback_) {
    qInfo().noquote() << "[SwissPPT] ✗ engine.html NOT found in bundle — generation will not work";
    web_->setHtml(kFallbackPage);
  } else {
    web_->loadURL(engineURL());
  }
  return web_;
}

void DeckWebView::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
  if (!web_) return;
  web_->evaluate(script, done ? std::move(done) : [](const QVariant&) {});
}

void DeckWebView::receive(const ScriptMessage& message) {
  if (message.name != QLatin1String(handlerName) || !message.isMainFrame || !message.webView ||
      message.webView != web_ || !sameDocument(message.webView->currentURL(), engineURL()))
    return;
  if (const auto decoded = DeckGeneratorService::decodeMessage(message.body))
    service_.handleBridge(*decoded);
}

bool DeckWebView::allowNavigation(WebView*, const QUrl& url, QWebEnginePage::NavigationType,
                                  bool isMainFrame) {
  // The slide frames are written by the page itself (srcdoc); nothing else loads in a frame.
  if (!isMainFrame) return url.scheme() == QLatin1String("about");
  if (sameDocument(url, engineURL())) return true;
  if (fallback_ && url.scheme() == QLatin1String("data")) return true;
  openOutside(url);
  return false;
}

void DeckWebView::newWindowRequested(WebView*, QWebEngineNewWindowRequest& request) {
  openOutside(request.requestedUrl());
}

void DeckWebView::downloadRequested(WebView*, QWebEngineDownloadRequest* download) {
  download->cancel();
}

void DeckWebView::loadFinished(WebView* view) {
  if (view == web_) service_.engineLoaded();
}

void DeckWebView::openOutside(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && openExternally_)
    openExternally_(url);
}

DeckView::DeckView(DeckWebView& host, QWidget* parent) : QWidget(parent), web_(host.view()) {
  setObjectName(QStringLiteral("DeckView"));
  setMinimumWidth(560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(web_);
  web_->show();
}

DeckView::~DeckView() {
  if (web_ && web_->parent() == this) {
    web_->hide();
    web_->setParent(nullptr);
  }
}
