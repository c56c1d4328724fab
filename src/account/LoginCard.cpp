#include "account/LoginCard.h"

#include "ui/LoginColors.h"
#include "ui/ShadowToken.h"
#include "ui/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

LoginCard::LoginCard(QWidget* parent) : QWidget(parent) {
  setPalette(Theme::light().palette());
  setGraphicsEffect(ShadowToken{LoginColors::light().cardShadow, 24, 0, 8}.makeEffect(this));
}

void LoginCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 20, 20);
  painter.fillPath(shape, LoginColors::light().surface);
}
