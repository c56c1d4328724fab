#include "office/blueprints/BlueprintWebPages.h"

#include "web/ShippedPages.h"
#include "web/WebEngineStartup.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace {

QMutex& pagesLock() {
  static QMutex lock;
  return lock;
}

QHash<QString, QByteArray>& pages() {
  static QHash<QString, QByteArray> served;
  return served;
}

class BlueprintPageHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestMethod() != "GET") return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    const QByteArray body = BlueprintWebPages::servedBody(job->requestUrl());
    if (body.isNull()) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    auto* buffer = new QBuffer(job);
    buffer->setData(body);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
  }
};

}  // namespace

namespace BlueprintWebPages {

QWebEngineProfile* profile() {
  static QWebEngineProfile* shared = [] {
    auto* made = WebEngineStartup::makeProfile({});  // off the record
    QWebEngineSettings* settings = made->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    made->installUrlSchemeHandler(ShippedPages::scheme, new BlueprintPageHandler(made));
    return made;
  }();
  return shared;
}

QString withCssZoom(const QString& html, qreal zoom) {
  if (zoom >= 1) return html;
  const QString style = QStringLiteral("<style>html{zoom:%1}</style>").arg(zoom, 0, 'f', 4);
  // Into the page's head, after its doctype: anything before the doctype puts the page in
  // quirks mode. A page without a head gets one there.
  static const QRegularExpression opening(
      QStringLiteral("^\\s*(?:<!--.*?-->\\s*)*(?:<!doctype\\b[^>]*>)?\\s*(?:<!--.*?-->\\s*)*"
                     "(?:<html\\b[^>]*>)?\\s*(?:<!--.*?-->\\s*)*(<head\\b[^>]*>)?"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = opening.match(html);
  const qsizetype at = match.capturedEnd(0);
  QString zoomed = html;
  return zoomed.insert(at, match.hasCaptured(1)
                               ? style
                               : QStringLiteral("<head>") + style + QStringLiteral("</head>"));
}

QUrl publish(const QString& html, qreal cssZoom) {
  QUrl url = ShippedPages::base(QString::fromLatin1(host));
  url.setPath(u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".html"));
  const QMutexLocker lock(&pagesLock());
  pages().insert(url.path(), withCssZoom(html, cssZoom).toUtf8());
  return url;
}

void withdraw(const QUrl& url) {
  const QMutexLocker lock(&pagesLock());
  pages().remove(url.path());
}

QByteArray servedBody(const QUrl& url) {
  if (url.scheme() != QLatin1String(ShippedPages::scheme) || url.host() != QLatin1String(host))
    return {};
  const QMutexLocker lock(&pagesLock());
  return pages().value(url.path());
}

}  // namespace BlueprintWebPages

BlueprintMiniWebView::BlueprintMiniWebView(QWidget* parent) : QWebEngineView(parent) {
  setPage(new QWebEnginePage(BlueprintWebPages::profile(), this));
  setContextMenuPolicy(Qt::NoContextMenu);
  // The card or viewer around it takes the clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

BlueprintMiniWebView::~BlueprintMiniWebView() {
  if (!served_.isEmpty()) BlueprintWebPages::withdraw(served_);
}

void BlueprintMiniWebView::load(const QString& html, qreal scale) {
  if (!served_.isEmpty()) BlueprintWebPages::withdraw(served_);
  const bool belowFloor = scale < zoomFloor;
  served_ = BlueprintWebPages::publish(html, belowFloor ? scale : 1);
  setZoomFactor(belowFloor ? 1 : scale);
  ++loads_;
  QWebEngineView::load(served_);
}

void BlueprintMiniWebView::showPage(const QString& html, qreal scale) {
  const bool wasBelow = scale_ < zoomFloor;
  const bool isBelow = scale < zoomFloor;
  // Every change counts, however small: a resize settling in sub-pixel steps would otherwise
  // leave the page at the zoom of an earlier size.
  const bool rescaled = !qFuzzyCompare(scale, scale_);
  if (html != lastHTML_ || ((wasBelow || isBelow) && rescaled)) {
    lastHTML_ = html;
    scale_ = scale;
    load(html, scale);
    return;
  }
  if (rescaled) {
    scale_ = scale;
    setZoomFactor(scale);
  }
}
