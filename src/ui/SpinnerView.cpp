#include "ui/SpinnerView.h"

#include "ui/FrameClock.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr qint64 kTurnMSecs = 600;

}  // namespace

SpinnerView::SpinnerView(qreal size, const QColor& color, QWidget* parent)
    : QWidget(parent), size_(size), color_(color) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
}

SpinnerView::~SpinnerView() {
  setTurning(false);
}

void SpinnerView::setTurning(bool turning) {
  // Shown spinners repaint on the app's frame clock, with whatever else animates then.
  if (bool(frames_) == turning) return;
  FrameClock& frames = FrameClock::common();
  if (turning) {
    frames_ = connect(&frames, &FrameClock::frame, this, qOverload<>(&QWidget::update));
    frames.join(this);
  } else {
    disconnect(frames_);
    frames_ = {};
    frames.leave(this);
  }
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
  // Only while shown: a hidden spinner draws nothing.
  setTurning(true);
}

void SpinnerView::hideEvent(QHideEvent* event) {
  setTurning(false);
  QWidget::hideEvent(event);
}
