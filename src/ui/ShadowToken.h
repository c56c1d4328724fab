#pragma once

#include <QColor>

class QGraphicsDropShadowEffect;
class QObject;
class QPainter;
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
};
