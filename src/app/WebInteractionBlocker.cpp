#include "app/WebInteractionBlocker.h"

#include <QMouseEvent>
#include <QWheelEvent>

WebInteractionBlocker::WebInteractionBlocker(QWidget* covered) : QWidget(covered) {
  setObjectName(QStringLiteral("WebInteractionBlocker"));
  setAttribute(Qt::WA_NoSystemBackground);
  covered->installEventFilter(this);
  setGeometry(covered->rect());
  raise();
}

bool WebInteractionBlocker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void WebInteractionBlocker::mousePressEvent(QMouseEvent* event) {
  event->accept();
}

void WebInteractionBlocker::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}

void WebInteractionBlocker::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
}

// A drag that began on the blocker stays with it; plain movement without a button reaches
// nothing here, since the blocker does not track the pointer.
void WebInteractionBlocker::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
}

void WebInteractionBlocker::wheelEvent(QWheelEvent* event) {
  event->accept();
}
