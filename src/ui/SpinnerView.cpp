#include "ui/SpinnerView.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

constexpr qint64 kTurnMSecs = 600;

}  // namespace

SpinnerView::SpinnerView(qreal size, const QColor& color, QWidget* parent)
    : QWidget(parent), size_(size), color_(color), frameTimer_(new QTimer(this)) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
  // About 60 frames a second; only while shown, since a hidden spinner draws nothing.
  frameTimer_->setInterval(16);
  frameTimer_->setTimerType(Qt::PreciseTimer);
  connect(frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void SpinnerView::setColor(const QColor& color) {
  color_ = color;
  update();
}

qreal SpinnerView::lineWidth(qreal size) {
  return std::max(size * 0.12, 1.5);
}

qreal SpinnerView::turnFraction(qint64 msecsSinceEpoch) {
  return double(msecsSinceEpoch % kTurnMSecs) / kTurnMSecs;
}

QSize SpinnerView::sizeHint() const {
  return QSize(qCeil(size_), qCeil(size_));
}

void SpinnerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal width = lineWidth(size_);
  QPen pen(color_, width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter.setPen(pen);
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  // Qt's y axis points down, so a positive rotation turns clockwise.
  painter.rotate(turnFraction(QDateTime::currentMSecsSinceEpoch()) * 360);
  // The ring is inset by half the line so the stroke stays inside the view.
  const qreal radius = (size_ - width) / 2;
  const QRectF ring(-radius, -radius, 2 * radius, 2 * radius);
  // From 0.1 to 0.9 of the circle, clockwise from three o'clock; Qt's angles run
  // anticlockwise, hence the negative start and span.
  QPainterPath arc;
  arc.arcMoveTo(ring, -36);
  arc.arcTo(ring, -36, -288);
  painter.drawPath(arc);
}

void SpinnerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  frameTimer_->start();
}

void SpinnerView::hideEvent(QHideEvent* event) {
  frameTimer_->stop();
  QWidget::hideEvent(event);
}
