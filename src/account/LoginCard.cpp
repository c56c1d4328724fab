#include "account/LoginCard.h"

#include "ui/LoginColors.h"
#include "ui/RoundedFill.h"
#include "ui/ShadowToken.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QPainter>

namespace {

const ShadowToken& cardShadow() {
  static const ShadowToken shadow{LoginColors::light().cardShadow, 24, 0, 8};
  return shadow;
}

}  // namespace

LoginCard::LoginCard(QWidget* parent) : QWidget(parent) {
  setPalette(Theme::light().palette());
  // The shadow is painted on the parent, under the card: a graphics effect would draw the card
  // and all it holds off screen and blur it at every repaint, a caret's blink included.
  if (parent) parent->installEventFilter(this);
}

bool LoginCard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && watched == parentWidget() && isVisible()) {
    QPainter painter(parentWidget());
    cardShadow().paintStretched(painter, geometry(), 20);
  }
  return QWidget::eventFilter(watched, event);
}

bool LoginCard::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      shadowMoved();
      break;
    default:
      break;
  }
  return handled;
}

void LoginCard::shadowMoved() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  const int reach = cardShadow().reach();
  const QRect now = isVisible() ? geometry().adjusted(-reach, -reach, reach, reach) : QRect();
  parent->update(QRegion(shadowArea_).united(now));
  shadowArea_ = now;
}

void LoginCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  fillRoundedRect(painter, QRectF(rect()), 20, LoginColors::light().surface);
}
