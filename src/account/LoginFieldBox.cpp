#include "account/LoginFieldBox.h"

#include "ui/LoginColors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

LoginFieldBox::LoginFieldBox(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
  setFixedHeight(height);
  row_->setContentsMargins(12, 0, 12, 0);
  auto* opacity = new QGraphicsOpacityEffect(this);
  opacity->setOpacity(1);
  opacity->setEnabled(false);
  setGraphicsEffect(opacity);
}

void LoginFieldBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(box, LoginColors::light().surface);
  painter.setPen(QPen(LoginColors::light().fieldBorder, 1));
  painter.drawPath(box);
}

void LoginFieldBox::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    auto* opacity = static_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    opacity->setOpacity(isEnabled() ? 1 : disabledOpacity);
    opacity->setEnabled(!isEnabled());
  }
  QWidget::changeEvent(event);
}
