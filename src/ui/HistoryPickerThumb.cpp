#include "ui/HistoryPickerThumb.h"

#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"
#include "ui/DesignTokens.h"
#include "ui/Icons.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/ThumbnailCache.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

namespace {

bool isFetchableAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

HistoryPickerThumb::HistoryPickerThumb(ThumbnailCache& cache, QNetworkAccessManager& session,
                                       QWidget* parent)
    : QWidget(parent),
      cache_(cache),
      session_(session),
      spinner_(
          new SpinnerView(spinnerSize, ThemeManager::shared().currentTheme().textSecondary, this)) {
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this, [this] {
    spinner_->setColor(ThemeManager::shared().currentTheme().textSecondary);
    update();
  });
}

void HistoryPickerThumb::setUrl(const std::optional<QUrl>& url) {
  if (url == url_) return;
  url_ = url;
  if (loadStarted_) load();
}

void HistoryPickerThumb::setCornerRadius(qreal radius) {
  cornerRadius_ = radius;
  update();
}

void HistoryPickerThumb::load() {
  loadStarted_ = true;
  // Whatever is still on its way belongs to an earlier address.
  ++generation_;
  if (!url_) {
    setPhase(Phase::empty);
    return;
  }
  const QUrl url = *url_;
  const QString key = ThumbnailCache::key(url);
  if (std::optional<QImage> image = cache_.memoryImage(key)) {
    setPhase(Phase::success, *image);
    return;
  }
  if (std::optional<QImage> image = cache_.readFile(url)) {
    cache_.insertMemoryImage(key, *image);
    setPhase(Phase::success, *image);
    return;
  }
  if (!isFetchableAddress(url)) {
    setPhase(Phase::failure, {}, QStringLiteral("not an http(s) address"));
    return;
  }
  setPhase(Phase::empty);
  QNetworkRequest request(url);
  request.setTransferTimeout(downloadTimeoutMSecs);
  QNetworkReply* reply = session_.get(request);
  ReplySizeCap::apply(reply, ReplySizeCap::imageMaxBytes);
  connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  const quint64 generation = generation_;
  connect(reply, &QNetworkReply::finished, this, [this, reply, url, generation] {
    if (generation != generation_) return;
    const QByteArray body = finishedReplyBody(reply);
    // The status is not looked at: an error page fails because it does not decode.
    const QImage image = QImage::fromData(body);
    if (!body.isEmpty() && !image.isNull()) {
      cache_.store(image, url, body);
      setPhase(Phase::success, image);
    } else {
      setPhase(Phase::failure, {},
               reply->error() != QNetworkReply::NoError
                   ? ReplySizeCap::failure(reply).value_or(reply->errorString())
                   : QStringLiteral("bad server response"));
    }
  });
}

void HistoryPickerThumb::setPhase(Phase phase, const QImage& image, const QString& failureReason) {
  phase_ = phase;
  image_ = image;
  failureReason_ = failureReason;
  spinner_->setVisible(phase == Phase::empty);
  update();
  Q_EMIT phaseChanged();
}

void HistoryPickerThumb::paintEvent(QPaintEvent*) {
  if (!loadStarted_) load();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (cornerRadius_ > 0) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    painter.setClipPath(shape);
  }
  painter.fillRect(rect(), ThemeManager::shared().currentTheme().surfaceBackground);
  if (phase_ == Phase::success) {
    QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                        fitted);
    painter.drawImage(target, image_);
  } else if (phase_ == Phase::failure) {
    const QRectF icon((width() - placeholderIconSize) / 2.0, (height() - placeholderIconSize) / 2.0,
                      placeholderIconSize, placeholderIconSize);
    Icons::paint(painter, QStringLiteral("photo"), icon,
                 DesignTokens::quaternaryLabel(ThemeManager::shared().isDarkMode()));
  }
}

void HistoryPickerThumb::resizeEvent(QResizeEvent*) {
  const QSize hint = spinner_->sizeHint();
  spinner_->setGeometry((width() - hint.width()) / 2, (height() - hint.height()) / 2, hint.width(),
                        hint.height());
}
