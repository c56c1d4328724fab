#include "chat/ui/ChatImageThumbnail.h"

#include "chat/ui/ChatImagePreview.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "ui/KitMenu.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

ChatImageThumbnail::ChatImageThumbnail(const MessageImage& image, const QImage& picture,
                                       const ChatImageEnvironment& env, QWidget* parent)
    : QWidget(parent), image_(image), env_(env) {
  // Fitted into the 200 px square (small pictures grow to it), scaled once here at the
  // screen's density so painting only copies it.
  const QSize shown = picture.isNull()
                          ? QSize(maxEdge, maxEdge)
                          : picture.size().scaled(maxEdge, maxEdge, Qt::KeepAspectRatio);
  const qreal ratio = devicePixelRatioF();
  picture_ = picture.scaled(shown * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  picture_.setDevicePixelRatio(ratio);
  setFixedSize(shown.expandedTo(QSize(1, 1)));
  setToolTip(QStringLiteral("点击查看大图"));
  setCursor(Qt::PointingHandCursor);
}

KitMenu* ChatImageThumbnail::makeMenu(QWidget* parent) {
  auto* menu = new KitMenu(parent);
  menu->addAction(QStringLiteral("查看大图"), this, [this] { openPreview(); });
  menu->addAction(QStringLiteral("保存图片…"), this, [this] {
    if (env_.saveImage) env_.saveImage(image_);
  });
  if (image_.ossUrl && image_.ossUrl->contains(QLatin1String("/design-results/"))) {
    menu->addSeparator();
    menu->addAction(QStringLiteral("在设计中心查看"), this,
                    [this] { env_.neighbours->designCenter->openInDesignCenter(image_); });
  }
  return menu;
}

void ChatImageThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), 10, 10);
  painter.setClipPath(clip);
  painter.drawImage(QRectF(rect()), picture_);
}

void ChatImageThumbnail::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    openPreview();
  QWidget::mouseReleaseEvent(event);
}

void ChatImageThumbnail::contextMenuEvent(QContextMenuEvent*) {
  KitMenu* menu = makeMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popupAt(this);
}

void ChatImageThumbnail::openPreview() {
  if (env_.preview) env_.preview->show(image_);
}
