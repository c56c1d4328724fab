#include "features/pattern/PatternPreviewWebView.h"

#include "web/ShippedPages.h"
#include "web/WebEngineStartup.h"

#include <QBuffer>
#include <QMutex>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>
#include <cmath>

namespace {

// The engine's own zoom bounds; a magnification outside them widens or narrows the layout.
constexpr double engineMinimumZoom = 0.25;
constexpr double engineMaximumZoom = 5.0;

bool isServedAddress(const QUrl& url) {
  return url.scheme() == QLatin1String(ShippedPages::scheme) &&
         url.host() == QLatin1String(PatternPreviewWebView::host);
}

// Blocks every request but those for the served page itself.
class PatternRequestFence : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (!isServedAddress(info.requestUrl())) info.block(true);
  }
};

// Follows only the load the view started; links, forms and redirects go nowhere.
class PatternPage : public QWebEnginePage {
 public:
  PatternPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
  QUrl expected;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    return isMainFrame && type == NavigationTypeTyped && url == expected;
  }
};

}  // namespace

// The page of the current pattern; the engine asks for it on its own thread.
class PatternPageHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void publish(const QString& path, const QByteArray& body) {
    const QMutexLocker lock(&lock_);
    path_ = path;
    body_ = body;
  }
  QByteArray body() const {
    const QMutexLocker lock(&lock_);
    return body_;
  }

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestMethod() != "GET") return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    const QUrl url = job->requestUrl();
    QByteArray body;
    {
      const QMutexLocker lock(&lock_);
      if (isServedAddress(url) && url.path() == path_) body = body_;
    }
    if (body.isNull()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
  }

 private:
  mutable QMutex lock_;
  QString path_;
  QByteArray body_;
};

PatternPreviewWebView::PatternPreviewWebView(QWidget* parent)
    : QWebEngineView(parent),
      profile_(WebEngineStartup::makeProfile({})),  // off the record
      handler_(new PatternPageHandler(profile_)) {
  QWebEngineSettings* settings = profile_->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  profile_->setUrlRequestInterceptor(new PatternRequestFence(profile_));
  profile_->installUrlSchemeHandler(ShippedPages::scheme, handler_);
  auto* page = new PatternPage(profile_, this);
  // The pane's colour shows through the page's transparent background.
  page->setBackgroundColor(Qt::transparent);
  setPage(page);
  setContextMenuPolicy(Qt::NoContextMenu);
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!ok) return;
    drawn_ = true;
    measure();
    Q_EMIT drawn();
  });
}

PatternPreviewWebView::~PatternPreviewWebView() {
  // The page goes before its profile.
  delete page();
  delete profile_;
}

QString PatternPreviewWebView::pageText(const QString& svg) {
  static const QString head = QStringLiteral(
      "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\">\n"
      "<style>html,body{margin:0;padding:12px;background:transparent;}\n"
      "svg{max-width:100%;height:auto;display:block;margin:0 auto;}</style></head>\n"
      "<body>");
  return head + svg + QStringLiteral("</body></html>");
}

void PatternPreviewWebView::showSvg(const QString& svg) {
  ++loads_;
  drawn_ = false;
  QUrl url = ShippedPages::base(QString::fromLatin1(host));
  url.setPath(QStringLiteral("/%1.html").arg(loads_));
  handler_->publish(url.path(), pageText(svg).toUtf8());
  static_cast<PatternPage*>(page())->expected = url;
  load(url);
}

QString PatternPreviewWebView::servedPage() const {
  return QString::fromUtf8(handler_->body());
}

void PatternPreviewWebView::fit(QSize pane, double magnification) {
  const bool rescaled = magnification != magnification_ || pane != pane_;
  pane_ = pane;
  magnification_ = magnification;
  setZoomFactor(std::clamp(magnification, engineMinimumZoom, engineMaximumZoom));
  // From the pane's height, so the page's own height decides again once it is laid out.
  applySize();
  if (rescaled) measure();
}

void PatternPreviewWebView::measure() {
  // Asked in the app's own script world: the page's scripts stay off. The root element's box
  // is the page's own height, whatever the view's height.
  const int asked = ++measures_;
  page()->runJavaScript(QStringLiteral("document.documentElement.getBoundingClientRect().height"),
                        QWebEngineScript::ApplicationWorld, [this, asked](const QVariant& height) {
                          if (asked != measures_) return;
                          pageHeight_ = height.toDouble();
                          applySize();
                        });
}

void PatternPreviewWebView::applySize() {
  if (pane_.isEmpty()) return;
  // The page's height in the engine's pixels at its zoom, at least the pane's.
  const int width = int(std::lround(pane_.width() * magnification_));
  const int height = std::max(pane_.height(), int(std::ceil(pageHeight_ * zoomFactor())));
  if (size() != QSize(width, height)) resize(width, height);
}
