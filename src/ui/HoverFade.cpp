#include "ui/HoverFade.h"

#include <QEvent>
#include <QVariantAnimation>
#include <QWidget>

HoverFade::HoverFade(QWidget* control, int durationMSecs, QEasingCurve::Type easing)
    : QObject(control), control_(control), animation_(new QVariantAnimation(this)) {
  animation_->setDuration(durationMSecs);
  animation_->setEasingCurve(easing);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { showProgress(value.toReal()); });
}

HoverFade* HoverFade::following(QWidget* control, int durationMSecs, QEasingCurve::Type easing) {
  auto* fade = new HoverFade(control, durationMSecs, easing);
  control->installEventFilter(fade);
  return fade;
}

void HoverFade::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  // Looks that carry the state itself, not only its fade, show it at once.
  control_->update();
  animation_->stop();
  if (animation_->duration() <= 0) {
    showProgress(hovering ? 1.0 : 0.0);
  } else {
    animation_->setStartValue(progress_);
    animation_->setEndValue(hovering ? 1.0 : 0.0);
    animation_->start();
  }
  Q_EMIT hoveringChanged(hovering);
}

bool HoverFade::eventFilter(QObject* watched, QEvent* event) {
  if (watched == control_ && event->type() == QEvent::Enter) setHovering(true);
  if (watched == control_ && event->type() == QEvent::Leave) setHovering(false);
  return QObject::eventFilter(watched, event);
}

void HoverFade::showProgress(qreal progress) {
  progress_ = progress;
  control_->update();
  Q_EMIT progressChanged(progress_);
}
