#pragma once

#include <QColor>

class QGraphicsDropShadowEffect;
class QObject;

// A drop shadow of the design: colour, blur radius and offset, in logical pixels.
struct ShadowToken {
  QColor color;
  qreal radius = 0;
  qreal x = 0;
  qreal y = 0;

  // The shadow as a graphics effect for a widget (`QWidget::setGraphicsEffect` takes it over).
  QGraphicsDropShadowEffect* makeEffect(QObject* parent = nullptr) const;
};
