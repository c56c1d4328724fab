#include "office/decks/SwissPPTWebView.h"

#include "office/decks/SwissPPTService.h"
#include "web/ShippedPages.h"
#include "web/WeakScriptMessageProxy.h"
#include "web/host/WebView.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>

namespace {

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

SwissPPTWebView::SwissPPTWebView(SwissPPTService& service, QWebEngineProfile* profile,
                         std::function<void(const QUrl&)> openExternally, QObject* parent)
    : QObject(parent),
      service_(service),
      serviceAlive_(&service),
      profile_(profile),
      openExternally_(std::move(openExternally)) {}

SwissPPTWebView::~SwissPPTWebView() {
  // Both may be children of one parent, which deletes the service first.
  if (serviceAlive_) service_.attachPage(nullptr, nullptr);
  delete web_;
  stage_.reset();
}

QUrl SwissPPTWebView::engineURL() {
  QUrl url = ShippedPages::base(QLatin1String(pageName));
  url.setPath(QStringLiteral("/engine.html"));
  return url;
}

WebView* SwissPPTWebView::view() {
  if (web_) return web_;
  ShippedPages::install(profile_);
  web_ = new WebView(profile_);
  web_->addScriptMessageHandler(
      QLatin1String(handlerName),
      std::make_shared<WeakScriptMessageProxy>(
          this, [this](const ScriptMessage& message) { receive(message); }));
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

void SwissPPTWebView::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
  if (!web_) return;
  web_->evaluate(script, done ? std::move(done) : [](const QVariant&) {});
}

QImage SwissPPTWebView::snapshot(const QRectF& rect) {
  if (!web_ || !web_->isVisible()) return {};
  // CSS pixels are the widget's own at the view's zoom.
  const qreal zoom = web_->zoomFactor();
  const QRect area = QRectF(rect.topLeft() * zoom, rect.size() * zoom).toAlignedRect();
  return web_->grab(area & web_->rect()).toImage();
}

void SwissPPTWebView::keepDrawn(bool keep) {
  keeps_ = std::max(0, keeps_ + (keep ? 1 : -1));
  if (keeps_ > 0)
    stage();
  else
    unstage();
}

void SwissPPTWebView::paneLeft() {
  if (keeps_ > 0) stage();
}

// A hidden web view draws nothing and its page is throttled: the view is shown in a window
// that stays off the screen, at its pane's size when it had one.
void SwissPPTWebView::stage() {
  if (!web_ || web_->isVisible()) return;
  if (!stage_) {
    stage_ = std::make_unique<QWidget>();
    stage_->setAttribute(Qt::WA_DontShowOnScreen);
    stage_->setAttribute(Qt::WA_QuitOnClose, false);
  }
  const QSize paneSize = web_->size();
  stage_->resize(paneSize.width() >= 560 && paneSize.height() >= 360 ? paneSize : QSize(1180, 720));
  if (web_->parentWidget() != stage_.get()) {
    stagedFrom_ = web_->parentWidget();
    web_->setParent(stage_.get());
  }
  web_->setGeometry(stage_->rect());
  web_->show();
  stage_->show();
}

void SwissPPTWebView::unstage() {
  if (!stage_) return;
  // A pane that took the view meanwhile keeps it.
  if (web_ && web_->parentWidget() == stage_.get()) {
    web_->hide();
    web_->setParent(nullptr);
    if (auto* pane = qobject_cast<DeckView*>(stagedFrom_.data())) pane->holdView();
  }
  stagedFrom_.clear();
  stage_.reset();
}

void SwissPPTWebView::receive(const ScriptMessage& message) {
  if (message.name != QLatin1String(handlerName) || !message.isMainFrame || !message.webView ||
      message.webView != web_ || !sameDocument(message.webView->currentURL(), engineURL()))
    return;
  if (const auto decoded = SwissPPTService::decodeMessage(message.body))
    service_.handleBridge(*decoded);
}

bool SwissPPTWebView::allowNavigation(WebView*, const QUrl& url, QWebEnginePage::NavigationType,
                                  bool isMainFrame) {
  // The slide frames are written by the page itself (srcdoc); nothing else loads in a frame.
  if (!isMainFrame) return url.scheme() == QLatin1String("about");
  if (sameDocument(url, engineURL())) return true;
  if (fallback_ && url.scheme() == QLatin1String("data")) return true;
  openOutside(url);
  return false;
}

void SwissPPTWebView::newWindowRequested(WebView*, QWebEngineNewWindowRequest& request) {
  openOutside(request.requestedUrl());
}

void SwissPPTWebView::downloadRequested(WebView*, QWebEngineDownloadRequest* download) {
  download->cancel();
}

void SwissPPTWebView::setDarkTheme(bool dark) {
  dark_ = dark;
  evaluate(QStringLiteral("window.__swissSetTheme&&window.__swissSetTheme('%1')")
               .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")),
           {});
}

void SwissPPTWebView::loadFinished(WebView* view) {
  if (view != web_) return;
  setDarkTheme(dark_);
  service_.engineLoaded();
}

void SwissPPTWebView::openOutside(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && openExternally_)
    openExternally_(url);
}

DeckView::DeckView(SwissPPTWebView& host, QWidget* parent)
    : QWidget(parent), host_(&host), web_(host.view()) {
  setObjectName(QStringLiteral("DeckView"));
  setMinimumWidth(560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  holdView();
}

void DeckView::holdView() {
  if (!web_) return;
  layout()->addWidget(web_);
  web_->show();
}

DeckView::~DeckView() {
  if (web_ && web_->parent() == this) {
    web_->hide();
    web_->setParent(nullptr);
    if (host_) host_->paneLeft();
  }
}
