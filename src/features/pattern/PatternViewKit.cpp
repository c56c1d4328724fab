#include "features/pattern/PatternViewKit.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFrame>
#include <QWheelEvent>

namespace {

class WheelPassOn : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* control = qobject_cast<QWidget*>(watched);
    if (event->type() != QEvent::Wheel || !control || control->hasFocus()) return false;
    QWidget* viewport = enclosingViewport(control);
    if (!viewport) {
      // Ignored, the wheel goes on up to the parents as a plain mouse wheel would.
      event->ignore();
      return true;
    }
    // Handed over directly: a wheel event sent from code never climbs to the parents by itself.
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QWheelEvent passed(control->mapTo(viewport, wheel->position()), wheel->globalPosition(),
                       wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                       wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                       wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &passed);
    event->accept();
    return true;
  }

 private:
  static QWidget* enclosingViewport(QWidget* control) {
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
      auto* area = qobject_cast<QAbstractScrollArea*>(up);
      if (area && area->viewport()->isAncestorOf(control)) return area->viewport();
    }
    return nullptr;
  }
};

}  // namespace

namespace PatternViewKit {

QWidget* divider(Qt::Orientation orientation, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  return line;
}

void scrollPastUnlessFocused(QWidget* control) {
  // Without the wheel in its focus policy a turn of the wheel cannot focus it either.
  control->setFocusPolicy(Qt::StrongFocus);
  control->installEventFilter(new WheelPassOn(control));
}

}  // namespace PatternViewKit
