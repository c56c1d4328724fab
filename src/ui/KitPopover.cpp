#include "ui/KitPopover.h"

#include "ui/DesignTokens.h"
#include "ui/KitPlacement.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

KitPopover::KitPopover(QWidget* anchor) : QWidget(anchor->window()), anchor_(anchor) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(shadowMargin + 8, shadowMargin + 8, shadowMargin + 8,
                             shadowMargin + 8);
  setFocusPolicy(Qt::StrongFocus);
  hide();
}

void KitPopover::setContent(QWidget* content) {
  if (content_) content_->deleteLater();
  content_ = content;
  layout()->addWidget(content);
}

QRect KitPopover::panelGeometry() const {
  return geometry().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void KitPopover::open() {
  if (!anchor_) return;
  QWidget* window = parentWidget();
  const QSize panel = sizeHint() - QSize(2 * shadowMargin, 2 * shadowMargin);
  const QRect anchorRect(anchor_->mapTo(window, QPoint(0, 0)), anchor_->size());
  const KitPlacement placement = KitPlacement::place(anchorRect, panel, window->rect());
  isAbove_ = placement.isAbove;
  setGeometry(QRect(placement.topLeft, panel)
                  .adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin));
  show();
  raise();
  qApp->installEventFilter(this);
  // Focus goes to the first control of the content that takes Tab, else to the panel itself.
  QWidget* first = nextInFocusChain();
  while (first != this && !(isAncestorOf(first) && (first->focusPolicy() & Qt::TabFocus) &&
                            first->isVisibleTo(this)))
    first = first->nextInFocusChain();
  first->setFocus(Qt::PopupFocusReason);
}

bool KitPopover::eventFilter(QObject* watched, QEvent* event) {
  if (!isVisible()) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    const QPoint at = parentWidget()->mapFromGlobal(press->globalPosition().toPoint());
    if (!panelGeometry().contains(at)) hide();
  } else if (event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == this || isAncestorOf(focus) || watched == this) {
      hide();
      return true;
    }
  }
  return false;
}

void KitPopover::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeManager::shared().currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF panel =
      QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
  const ShadowToken& shadow = DesignTokens::popoverShadow();
  ShadowToken soft = shadow;
  // The token's blur reaches further than the margin; half of it keeps the rings inside.
  soft.radius = shadowMargin;
  soft.y = shadow.y / 2;
  soft.paint(painter, panel, radius);
  QPainterPath path;
  path.addRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(path, theme.surfaceBackground);
  painter.strokePath(path, QPen(theme.border, 1));
}

void KitPopover::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  QWidget::hideEvent(event);
  if (anchor_ && isAncestorOf(QApplication::focusWidget())) anchor_->setFocus(Qt::PopupFocusReason);
  Q_EMIT closed();
}
