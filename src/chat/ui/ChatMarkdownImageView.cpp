#include "chat/ui/ChatMarkdownImageView.h"

#include "chat/engine/ImageShrink.h"
#include "chat/ui/ChatImageCache.h"
#include "core/AppLogger.h"
#include "platform/ReplySizeCap.h"
#include "ui/AppFont.h"

#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// Chat text comes from the agent: only web addresses are fetched or opened, never a local file
// or another application's scheme.
bool imageIsWebAddress(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https"));
}

}  // namespace

ChatMarkdownImageView::ChatMarkdownImageView(const QString& url, qreal maxEdge,
                                             ChatImageCache& cache, QNetworkAccessManager& session,
                                             OpenURL openURL, QWidget* parent)
    : QWidget(parent),
      url_(url),
      maxEdge_(maxEdge),
      cache_(cache),
      session_(session),
      openURL_(std::move(openURL)),
      image_(cache.cachedImage(url)),
      picture_(new QLabel(this)),
      placeholder_(new QLabel(QStringLiteral("图片加载失败，点击在浏览器打开"), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(picture_);
  layout->addWidget(placeholder_);
  placeholder_->setFont(appFont(13));
  placeholder_->setCursor(Qt::PointingHandCursor);
  placeholder_->installEventFilter(this);
  placeholder_->hide();
  picture_->setToolTip(QStringLiteral("点击查看大图"));
  if (image_)
    show(*image_);
  else
    load();
}

ChatMarkdownImageView::~ChatMarkdownImageView() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void ChatMarkdownImageView::openURL() {
  const QUrl url(url_, QUrl::StrictMode);
  if (imageIsWebAddress(url) && openURL_) openURL_(url);
}

bool ChatMarkdownImageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == placeholder_ && event->type() == QEvent::MouseButtonRelease) {
    openURL();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ChatMarkdownImageView::load() {
  const QUrl url(url_, QUrl::StrictMode);
  if (!imageIsWebAddress(url)) {
    fail();
    return;
  }
  reply_ = session_.get(QNetworkRequest(url));
  ReplySizeCap::apply(reply_, ReplySizeCap::imageMaxBytes);
  connect(reply_, &QNetworkReply::finished, this, [this] { finishDownload(reply_); });
}

void ChatMarkdownImageView::finishDownload(QNetworkReply* reply) {
  reply_ = nullptr;
  reply->deleteLater();
  if (reply->error() != QNetworkReply::NoError) {
    AppLogger::shared().log(QStringLiteral("ChatImage"),
                            QStringLiteral("内嵌图下载失败 url=") + url_.left(48) +
                                QStringLiteral(" err=") + reply->errorString());
    fail();
    return;
  }
  const QByteArray data = reply->readAll();
  QString type =
      reply->header(QNetworkRequest::ContentTypeHeader).toString().section(u';', 0, 0).trimmed();
  if (type.isEmpty()) {
    const QString extension = QFileInfo(reply->url().path()).suffix().toLower();
    type = QStringLiteral("image/") + (extension.isEmpty() ? QStringLiteral("png") : extension);
  }
  if (!type.startsWith(QStringLiteral("image/"))) type = QStringLiteral("image/png");
  if (data.isEmpty()) {
    fail();
    return;
  }
  MessageImage image;
  image.id = url_;
  image.mimeType = type;
  image.data = ImageShrink::shrinkImageDataIfNeeded(data, type);
  image.ossUrl = url_;
  if (QImage::fromData(image.data).isNull()) {
    fail();
    return;
  }
  cache_.storeImage(url_, image);
  show(image);
}

void ChatMarkdownImageView::fail() {
  failed_ = true;
  picture_->hide();
  placeholder_->show();
  Q_EMIT loadFinished();
}

void ChatMarkdownImageView::show(const MessageImage& image) {
  image_ = image;
  QImage decoded = QImage::fromData(image.data);
  const QSize bound(qRound(maxEdge_), qRound(maxEdge_));
  if (decoded.width() > bound.width() || decoded.height() > bound.height())
    decoded = decoded.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  picture_->setPixmap(QPixmap::fromImage(decoded));
  picture_->show();
  placeholder_->hide();
  Q_EMIT loadFinished();
}
