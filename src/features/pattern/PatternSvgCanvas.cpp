#include "features/pattern/PatternSvgCanvas.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

PatternSvgCanvas::PatternSvgCanvas(QWidget* parent)
    : QWidget(parent), renderer_(new QSvgRenderer(this)) {
  // Unfilled, so the pane's colour shows around and through the pattern.
  setAutoFillBackground(false);
}

bool PatternSvgCanvas::setDocument(const QString& svg) {
  const bool ok = renderer_->load(svg.toUtf8());
  drawing_ = QImage();
  resizeToContent();
  update();
  return ok;
}

bool PatternSvgCanvas::hasDocument() const {
  return renderer_->isValid();
}

void PatternSvgCanvas::setMagnification(double magnification) {
  magnification_ = magnification;
  resizeToContent();
  update();
}

void PatternSvgCanvas::setPaneWidth(int width) {
  if (paneWidth_ == width) return;
  paneWidth_ = width;
  resizeToContent();
}

QSizeF PatternSvgCanvas::fittedSize() const {
  if (!renderer_->isValid()) return {};
  QSizeF natural = renderer_->defaultSize();
  if (natural.isEmpty()) natural = renderer_->viewBoxF().size();
  if (natural.isEmpty()) return {};
  const double room = paneWidth_ - 2 * padding;
  if (room > 0 && natural.width() > room) natural *= room / natural.width();
  return natural;
}

void PatternSvgCanvas::resizeToContent() {
  const QSizeF drawn = fittedSize() * magnification_;
  setFixedSize(int(std::ceil(drawn.width())) + 2 * padding,
               int(std::ceil(drawn.height())) + 2 * padding);
}

void PatternSvgCanvas::paintEvent(QPaintEvent*) {
  if (!renderer_->isValid()) return;
  QPainter painter(this);
  const QSizeF drawn = fittedSize() * magnification_;
  const qreal ratio = devicePixelRatioF();
  const QSize pixels = (drawn * ratio).toSize();
  // Drawn once into an image and then copied: a tiled pattern holds many thousand paths, and
  // drawing them straight into the widget is several times slower. Very large zooms draw
  // straight, clipped to what shows, rather than hold an image of hundreds of megabytes.
  if (qint64(pixels.width()) * pixels.height() > maxCachedPixels) {
    painter.setRenderHint(QPainter::Antialiasing);
    renderer_->render(&painter, QRectF(QPointF(padding, padding), drawn));
    return;
  }
  if (drawing_.size() != pixels) {
    drawing_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    drawing_.fill(Qt::transparent);
    QPainter into(&drawing_);
    into.setRenderHint(QPainter::Antialiasing);
    renderer_->render(&into, QRectF(QPointF(0, 0), QSizeF(pixels)));
    drawing_.setDevicePixelRatio(ratio);
  }
  painter.drawImage(QPointF(padding, padding), drawing_);
}
