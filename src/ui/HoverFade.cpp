#include "ui/HoverFade.h"

#include <QVariantAnimation>
#include <QWidget>

HoverFade::HoverFade(QWidget* control, int durationMSecs, QEasingCurve::Type easing)
    : QObject(control), control_(control), animation_(new QVariantAnimation(this)) {
  animation_->setDuration(durationMSecs);
  animation_->setEasingCurve(easing);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toReal();
    control_->update();
    Q_EMIT progressChanged(progress_);
  });
}

void HoverFade::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  animation_->stop();
  animation_->setStartValue(progress_);
  animation_->setEndValue(hovering ? 1.0 : 0.0);
  animation_->start();
}
