#include "features/assets/ZoomableImage.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kImageCornerRadius = 10;
constexpr int kToggleMs = 180;

}  // namespace

ZoomableImage::ZoomableImage(QWidget* parent) : QWidget(parent) {
  grabGesture(Qt::PinchGesture);
  setAttribute(Qt::WA_AcceptTouchEvents);
}

void ZoomableImage::setImage(const QImage& image) {
  image_ = image;
  resetZoom();
}

QSizeF ZoomableImage::fittedSize(const QSizeF& area, const QSizeF& image) {
  if (image.width() <= 0 || image.height() <= 0) return area;
  const qreal factor =
      std::min({1.0, area.width() / image.width(), area.height() / image.height()});
  return image * factor;
}

void ZoomableImage::pinchChanged(qreal magnification) {
  if (animation_) animation_->stop();
  scale_ = std::clamp(magnification * lastScale_, minScale, maxScale);
  update();
}

void ZoomableImage::pinchEnded() {
  lastScale_ = scale_;
  if (scale_ <= 1) resetZoom();
}

void ZoomableImage::dragChanged(const QPointF& translation) {
  if (scale_ <= 1) return;
  offset_ = lastOffset_ + translation;
  update();
}

void ZoomableImage::dragEnded() {
  lastOffset_ = offset_;
}

void ZoomableImage::toggleZoom() {
  if (scale_ > 1) {
    animateTo(1, QPointF());
    lastScale_ = 1;
    lastOffset_ = QPointF();
  } else {
    animateTo(2, offset_);
    lastScale_ = 2;
  }
}

void ZoomableImage::resetZoom() {
  if (animation_) animation_->stop();
  scale_ = lastScale_ = 1;
  offset_ = lastOffset_ = QPointF();
  update();
}

void ZoomableImage::animateTo(qreal scale, const QPointF& offset) {
  if (animation_) animation_->stop();
  auto* animation = new QVariantAnimation(this);
  animation_ = animation;
  animation->setDuration(kToggleMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  const qreal fromScale = scale_;
  const QPointF fromOffset = offset_;
  // The zoom takes its new value at once; only the drawing moves there over the animation.
  scale_ = scale;
  offset_ = offset;
  drawnScale_ = fromScale;
  drawnOffset_ = fromOffset;
  connect(animation, &QVariantAnimation::valueChanged, this,
          [this, fromScale, fromOffset, scale, offset](const QVariant& value) {
            const qreal t = value.toReal();
            drawnScale_ = fromScale + (scale - fromScale) * t;
            drawnOffset_ = fromOffset + (offset - fromOffset) * t;
            update();
          });
  connect(animation, &QObject::destroyed, this, [this] { update(); });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZoomableImage::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF frame = fittedSize(size(), image_.size());
  const qreal scale = animation_ ? drawnScale_ : scale_;
  const QPointF offset = animation_ ? drawnOffset_ : offset_;
  painter.translate(width() / 2.0 + offset.x(), height() / 2.0 + offset.y());
  painter.scale(scale, scale);
  const QRectF target(-frame.width() / 2, -frame.height() / 2, frame.width(), frame.height());
  QPainterPath rounded;
  rounded.addRoundedRect(target, kImageCornerRadius, kImageCornerRadius);
  painter.setClipPath(rounded);
  painter.drawImage(target, image_);
}

bool ZoomableImage::event(QEvent* event) {
  if (event->type() == QEvent::Gesture) {
    auto* gestures = static_cast<QGestureEvent*>(event);
    if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
      pinchChanged(pinch->totalScaleFactor());
      if (pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled)
        pinchEnded();
      gestures->accept(pinch);
      return true;
    }
  }
  if (event->type() == QEvent::NativeGesture) {
    auto* native = static_cast<QNativeGestureEvent*>(event);
    switch (native->gestureType()) {
      case Qt::BeginNativeGesture:
        nativeMagnification_ = 1;
        return true;
      case Qt::ZoomNativeGesture:
        nativeMagnification_ *= 1 + native->value();
        pinchChanged(nativeMagnification_);
        return true;
      case Qt::EndNativeGesture:
        pinchEnded();
        nativeMagnification_ = 1;
        return true;
      default:
        break;
    }
  }
  return QWidget::event(event);
}

void ZoomableImage::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QWidget::wheelEvent(event);
    return;
  }
  // One notch of the wheel is a pinch of 10 %.
  pinchChanged(std::pow(1.1, event->angleDelta().y() / 120.0));
  pinchEnded();
  event->accept();
}

QRectF ZoomableImage::shownRect() const {
  const QSizeF frame = fittedSize(size(), image_.size()) * scale_;
  const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + offset_;
  return QRectF(centre - QPointF(frame.width() / 2, frame.height() / 2), frame);
}

void ZoomableImage::mousePressEvent(QMouseEvent* event) {
  // Beside the image the click belongs to what lies beneath.
  if (event->button() != Qt::LeftButton || image_.isNull() ||
      !shownRect().contains(event->position()))
    return QWidget::mousePressEvent(event);
  pressed_ = true;
  dragging_ = false;
  pressAt_ = event->position();
  event->accept();
}

void ZoomableImage::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseMoveEvent(event);
  const QPointF translation = event->position() - pressAt_;
  if (!dragging_ && std::hypot(translation.x(), translation.y()) < dragThreshold) return;
  dragging_ = true;
  dragChanged(translation);
}

void ZoomableImage::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  if (dragging_) dragEnded();
  dragging_ = false;
  event->accept();
}

void ZoomableImage::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !shownRect().contains(event->position()))
    return QWidget::mouseDoubleClickEvent(event);
  toggleZoom();
  event->accept();
}
