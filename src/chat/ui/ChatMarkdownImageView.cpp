#include "chat/ui/ChatMarkdownImageView.h"

#include "chat/engine/ImageDecode.h"
#include "chat/engine/ImageShrink.h"
#include "chat/ui/ChatImageCache.h"
#include "chat/ui/ChatImagePreview.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "platform/ArrivingReplyBody.h"
#include "platform/PlainWebRequest.h"
#include "platform/ReplySizeCap.h"
#include "ui/AppFont.h"
#include "ui/KitMenu.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QVBoxLayout>

#include <utility>

namespace {

// Chat text comes from the agent: only web addresses are fetched or opened, never a local file
// or another application's scheme.
bool imageIsWebAddress(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
         (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https"));
}

}  // namespace

bool ChatMarkdownImageView::isServiceImageAddress(const QUrl& url,
                                                  const QStringList& serviceHosts) {
  return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty() &&
         !url.host().isEmpty() && serviceHosts.contains(url.host().toLower());
}

ChatMarkdownImageView::ChatMarkdownImageView(const QString& url, qreal maxEdge,
                                             const ChatImageEnvironment& env, QWidget* parent)
    : QWidget(parent),
      url_(url),
      maxEdge_(maxEdge),
      env_(env),
      image_(env.cache.cachedImage(url)),
      picture_(new QLabel(this)),
      placeholder_(new QLabel(QStringLiteral("图片加载失败，点击在浏览器打开"), this)),
      waiting_(new QLabel(QStringLiteral("外部图片，点击加载"), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QLabel* label : {picture_, placeholder_, waiting_}) {
    layout->addWidget(label);
    label->installEventFilter(this);
    label->hide();
  }
  for (QLabel* label : {placeholder_, waiting_}) {
    // A small image (a table cell's) keeps its notices within its square.
    label->setWordWrap(maxEdge_ < 160);
    label->setFont(appFont(13));
    label->setCursor(Qt::PointingHandCursor);
    label->setContentsMargins(10, 8, 10, 8);
  }
  waiting_->setToolTip(url_);
  picture_->setToolTip(QStringLiteral("点击查看大图"));
  picture_->setCursor(Qt::PointingHandCursor);
  if (image_) {
    if (const auto picture = env_.cache.cachedPicture(url_, qRound(maxEdge_)))
      show(*image_, *picture);
    else
      decodeAndShow(*image_);
    return;
  }
  const QUrl parsed(url_, QUrl::StrictMode);
  if (imageIsWebAddress(parsed) && !(env_.loadsAutomatically && env_.loadsAutomatically(parsed))) {
    phase_ = Phase::waiting;
    waiting_->show();
    return;
  }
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
  if (imageIsWebAddress(url) && env_.openURL) env_.openURL(url);
}

void ChatMarkdownImageView::loadNow() {
  if (phase_ != Phase::waiting) return;
  waiting_->hide();
  userAsked_ = true;
  load();
}

bool ChatMarkdownImageView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == placeholder_) {
      openURL();
      return true;
    }
    if (watched == waiting_) {
      loadNow();
      return true;
    }
    if (watched == picture_ && image_ && env_.preview) {
      env_.preview->show(*image_);
      return true;
    }
  }
  if (watched == picture_ && event->type() == QEvent::ContextMenu && image_) {
    KitMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popupAt(picture_);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

KitMenu* ChatMarkdownImageView::makeMenu(QWidget* parent) {
  if (!image_) return nullptr;
  auto* menu = new KitMenu(parent);
  const MessageImage image = *image_;
  menu->addAction(QStringLiteral("查看大图"), this, [this, image] {
    if (env_.preview) env_.preview->show(image);
  });
  menu->addAction(QStringLiteral("保存图片…"), this, [this, image] {
    if (env_.saveImage) env_.saveImage(image);
  });
  menu->addAction(QStringLiteral("复制图片链接"), this, [this] {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(url_);
  });
  if (url_.contains(QLatin1String("/design-results/"))) {
    menu->addSeparator();
    menu->addAction(QStringLiteral("在设计中心查看"), this,
                    [this, image] { env_.neighbours->designCenter->openInDesignCenter(image); });
  }
  return menu;
}

void ChatMarkdownImageView::load() {
  const QUrl url(url_, QUrl::StrictMode);
  if (!imageIsWebAddress(url)) {
    fail();
    return;
  }
  phase_ = Phase::loading;
  // The address is written by the agent: no cookies or stored credentials go with it. An image
  // that loads by itself may be redirected only to an address that would too; elsewhere it
  // waits for the user's click like any outside image.
  QNetworkRequest request =
      plainWebRequest(url, userAsked_ ? QNetworkRequest::NoLessSafeRedirectPolicy
                                      : QNetworkRequest::UserVerifiedRedirectPolicy);
  // A host that stops sending ends as a failed picture, which a click loads again; one that
  // keeps sending is not cut.
  request.setTransferTimeout(30'000);
  reply_ = env_.session.get(request);
  if (!userAsked_) {
    connect(reply_, &QNetworkReply::redirected, this, [this, reply = reply_](const QUrl& target) {
      if (env_.loadsAutomatically && env_.loadsAutomatically(target)) {
        Q_EMIT reply->redirectAllowed();
        return;
      }
      redirectRefused_ = true;
      reply->abort();
    });
  }
  // A picture of tens of megabytes is taken out as it arrives, never in one copy at its end.
  ArrivingReplyBody* body = ArrivingReplyBody::attach(reply_, ReplySizeCap::imageMaxBytes);
  connect(reply_, &QNetworkReply::finished, this, [this, body] { finishDownload(reply_, body); });
}

void ChatMarkdownImageView::finishDownload(QNetworkReply* reply, ArrivingReplyBody* body) {
  reply_ = nullptr;
  reply->deleteLater();
  if (std::exchange(redirectRefused_, false)) {
    AppLogger::shared().log(
        QStringLiteral("ChatImage"),
        QStringLiteral("内嵌图重定向到外部地址，等待点击 url=") + url_.left(48));
    phase_ = Phase::waiting;
    picture_->hide();
    placeholder_->hide();
    waiting_->show();
    Q_EMIT loadFinished();
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    AppLogger::shared().log(QStringLiteral("ChatImage"),
                            QStringLiteral("内嵌图下载失败 url=") + url_.left(48) +
                                QStringLiteral(" err=") + reply->errorString());
    fail();
    return;
  }
  const QByteArray data = body->take();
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
  image.data = data;
  image.ossUrl = url_;
  decodeAndShow(image);
}

void ChatMarkdownImageView::decodeAndShow(const MessageImage& image) {
  phase_ = Phase::loading;
  const int edge = qRound(maxEdge_);
  // A large photo takes tens of milliseconds to shrink and decode: never on the window's thread.
  // It is decoded once and kept with the image, so a rebuilt row draws it at once.
  runInBackground(
      BackgroundPool::ui, this,
      [image, edge] {
        MessageImage shrunk = image;
        shrunk.data = ImageShrink::shrinkImageDataIfNeeded(image.data, image.mimeType);
        QImage picture = ImageDecode::decodeFitting(shrunk.data, edge);
        return std::pair(std::move(shrunk), std::move(picture));
      },
      [this, edge](std::pair<MessageImage, QImage> decoded) {
        if (decoded.second.isNull()) {
          fail();
          return;
        }
        env_.cache.storeImage(url_, decoded.first, decoded.second, edge);
        show(decoded.first, decoded.second);
      });
}

void ChatMarkdownImageView::fail() {
  phase_ = Phase::failed;
  picture_->hide();
  waiting_->hide();
  placeholder_->show();
  Q_EMIT loadFinished();
}

void ChatMarkdownImageView::show(const MessageImage& image, const QImage& picture) {
  image_ = image;
  shownPicture_ = picture;
  phase_ = Phase::shown;
  picture_->setPixmap(QPixmap::fromImage(picture));
  picture_->show();
  placeholder_->hide();
  waiting_->hide();
  Q_EMIT loadFinished();
}
