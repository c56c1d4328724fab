#include "chat/ui/ImageLightbox.h"

#include "chat/engine/ImageDecode.h"
#include "chat/ui/ChatImagePreview.h"
#include "ui/Icons.h"
#include "ui/KitSymbolButton.h"
#include "ui/ReduceMotionAnimation.h"
#include "ui/SemanticColors.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr qreal kDragThreshold = 10;
constexpr int kButton = 34;

// A white symbol on a dark translucent disc with a faint rim, over any picture.
QAbstractButton* lightboxButton(const QString& symbol, const QString& help, QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  button->setToolTip(help);
  button->setAccessibleName(help);
  button->setProperty("symbol", symbol);
  const SemanticColors& colours = SemanticColors::light();
  button->setLook({.symbol = symbol,
                   .symbolSize = 14,
                   .colour = Qt::white,
                   .height = kButton,
                   .face = colours.lightboxButtonFill,
                   .rim = colours.lightboxButtonRim,
                   .minWidth = kButton,
                   .faceShape = KitSymbolButton::Face::disc,
                   .lineWidth = 2.4});
  return button;
}

}  // namespace

ChatImageLightbox::ChatImageLightbox(const MessageImage& image, ChatImagePreview& preview,
                                     Actions actions, QWidget* parent)
    : QWidget(parent),
      state_(ChatImageLightboxState::make(image)),
      decoded_(ImageDecode::decodeFull(image.data)),
      preview_(preview),
      actions_(std::move(actions)) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_AcceptTouchEvents);
  const bool design = image.ossUrl && image.ossUrl->contains(QLatin1String("/design-results/"));
  if (design) {
    auto* button = lightboxButton(QStringLiteral("photo.on.rectangle.angled"),
                                  QStringLiteral("在设计中心查看"), this);
    connect(button, &QAbstractButton::clicked, this, [this] {
      const MessageImage shown = state_.image;
      const std::shared_ptr<ChatImageNeighbours> neighbours = actions_.neighbours;
      dismiss();
      neighbours->designCenter->openInDesignCenter(shown);
    });
    buttons_ << button;
  }
  auto* save =
      lightboxButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("保存图片…"), this);
  connect(save, &QAbstractButton::clicked, this, [this] {
    if (actions_.saveImage) actions_.saveImage(state_.image);
  });
  auto* close = lightboxButton(QStringLiteral("xmark"), QStringLiteral("关闭"), this);
  connect(close, &QAbstractButton::clicked, this, &ChatImageLightbox::dismiss);
  buttons_ << save << close;
  state_.appeared = true;
  placeButtons();
}

QSizeF ChatImageLightbox::fittedFrame(const QSizeF& available, const QSizeF& image) {
  const QSizeF box(available.width() * 0.9, available.height() * 0.86);
  if (box.width() <= 0 || box.height() <= 0 || image.width() <= 0 || image.height() <= 0)
    return box;
  const qreal s = qMin(box.width() / image.width(), box.height() / image.height());
  return {qMax<qreal>(1, image.width() * s), qMax<qreal>(1, image.height() * s)};
}

QRectF ChatImageLightbox::imageRect() const {
  if (decoded_.isNull()) return {};
  const QSizeF frame = fittedFrame(size(), decoded_.size()) * state_.scale;
  QRectF rect(QPointF(), frame);
  rect.moveCenter(QRectF(this->rect()).center() + state_.offset);
  return rect;
}

void ChatImageLightbox::dismiss() {
  state_.resetTransform();
  preview_.close();
}

void ChatImageLightbox::magnify(qreal factor) {
  state_.magnify(factor);
  update();
}

void ChatImageLightbox::magnifyEnded() {
  state_.onMagnifyEnded();
  update();
}

void ChatImageLightbox::toggleZoom() {
  state_.toggleZoom();
  update();
}

void ChatImageLightbox::dragBy(const QPointF& translation) {
  if (state_.scale > 1) state_.offset = state_.lastOffset + translation;
  update();
}

void ChatImageLightbox::dragEnded() {
  state_.lastOffset = state_.offset;
}

void ChatImageLightbox::placeButtons() {
  int right = width() - 12;
  for (auto it = buttons_.crbegin(); it != buttons_.crend(); ++it) {
    (*it)->move(right - kButton, 12);
    right -= kButton + 10;
  }
}

void ChatImageLightbox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeButtons();
}

void ChatImageLightbox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const SemanticColors& colours = SemanticColors::light();
  painter.fillRect(rect(), colours.lightboxBackdrop);
  if (decoded_.isNull()) return;
  const QRectF target = imageRect();
  // The shadow: a few soft layers under the image, offset downwards.
  painter.setPen(Qt::NoPen);
  for (int i = 6; i >= 1; --i) {
    painter.setBrush(colours.lightboxShadowLayer);
    painter.drawRoundedRect(target.translated(0, 8).adjusted(-i * 3, -i * 3, i * 3, i * 3),
                            12 + i * 3, 12 + i * 3);
  }
  QPainterPath clip;
  clip.addRoundedRect(target, 12 * state_.scale, 12 * state_.scale);
  painter.setClipPath(clip);
  painter.drawImage(target, decoded_);
}

void ChatImageLightbox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_ = event->position();
  pressOnImage_ = imageRect().contains(event->position());
  dragging_ = false;
}

void ChatImageLightbox::mouseMoveEvent(QMouseEvent* event) {
  if (!pressAt_ || !pressOnImage_) return;
  const QPointF moved = event->position() - *pressAt_;
  if (!dragging_ && std::hypot(moved.x(), moved.y()) < kDragThreshold) return;
  dragging_ = true;
  dragBy(moved);
}

void ChatImageLightbox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressAt_) return;
  if (dragging_) dragEnded();
  // Only a click on the dimmed backdrop closes; one on the image does not.
  else if (!pressOnImage_)
    dismiss();
  pressAt_.reset();
  dragging_ = false;
}

void ChatImageLightbox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (imageRect().contains(event->position())) toggleZoom();
}

void ChatImageLightbox::wheelEvent(QWheelEvent* event) {
  // Ctrl with the wheel stands in for a pinch where no touchpad gesture arrives.
  if (!(event->modifiers() & Qt::ControlModifier)) return;
  magnify(std::pow(1.0015, event->angleDelta().y()));
  magnifyEnded();
}

void ChatImageLightbox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool ChatImageLightbox::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // Each step is relative; kept scale times the running product.
      pinchFactor_ *= 1 + gesture->value();
      magnify(pinchFactor_);
      return true;
    }
    if (gesture->gestureType() == Qt::EndNativeGesture) {
      pinchFactor_ = 1;
      magnifyEnded();
      return true;
    }
  }
  return QWidget::event(event);
}

ChatImageLightboxPresenter::ChatImageLightboxPresenter(QWidget* host, ChatImagePreview& preview,
                                                       ChatImageLightbox::Actions actions)
    : QObject(host), host_(host), preview_(preview), actions_(std::move(actions)) {
  host_->installEventFilter(this);
  connect(&preview_, &ChatImagePreview::imageChanged, this, &ChatImageLightboxPresenter::sync);
  sync();
}

bool ChatImageLightboxPresenter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize && lightbox_)
    lightbox_->setGeometry(host_->rect());
  return QObject::eventFilter(watched, event);
}

void ChatImageLightboxPresenter::sync() {
  // Every presentation starts at rest; a new image replaces the viewer. The old one may be the
  // sender of this close, so it goes after its handler returns.
  if (lightbox_) {
    lightbox_->hide();
    lightbox_->deleteLater();
    lightbox_ = nullptr;
  }
  if (!preview_.image()) return;
  lightbox_ = new ChatImageLightbox(*preview_.image(), preview_, actions_, host_);
  lightbox_->setGeometry(host_->rect());
  lightbox_->show();
  lightbox_->raise();
  lightbox_->setFocus();
  fadeIn(lightbox_);
}

// The viewer fades in over 0.18 s as it appears (at once under reduced motion); the effect goes
// when the fade ends, so panning and zooming paint without it.
void ChatImageLightboxPresenter::fadeIn(QWidget* viewer) {
  auto* effect = new QGraphicsOpacityEffect(viewer);
  effect->setOpacity(0);
  viewer->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", viewer);
  fade->setDuration(180);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  connect(fade, &QPropertyAnimation::finished, viewer,
          [viewer] { viewer->setGraphicsEffect(nullptr); });
  ReduceMotionAnimation::start(fade, QAbstractAnimation::DeleteWhenStopped);
}
