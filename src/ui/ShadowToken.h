#pragma once

#include <QColor>

class QGraphicsDropShadowEffect;
class QObject;
class QPainter;
class QRect;
class QRectF;

// A drop shadow of the design: colour, blur radius and offset, in logical pixels.
struct ShadowToken {
  QColor color;
  qreal radius = 0;
  qreal x = 0;
  qreal y = 0;

  // The shadow as a graphics effect for a widget (`QWidget::setGraphicsEffect` takes it over).
  QGraphicsDropShadowEffect* makeEffect(QObject* parent = nullptr) const;
  // Paints the shadow of a rounded rectangle `rect` (corner radius `cornerRadius`) as soft
  // rings, for views that draw their own shapes.
  void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius) const;
  // The same shadow for a large shape: the rings are drawn once around a small shape and
  // stretched to `rect` by corners and edges, so its cost does not grow with the shape's area.
  // For shapes larger than twice the corner radius and the offset.
  void paintStretched(QPainter& painter, const QRect& rect, int cornerRadius) const;
  // How far a stretched shadow reaches beyond its shape, on every side.
  int reach() const;
};
