#include "account/HoverFade.h"

#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

HoverFade::HoverFade(QWidget* button, int durationMSecs)
    : QObject(button), button_(button), animation_(new QVariantAnimation(this)) {
  animation_->setDuration(durationMSecs);
  animation_->setEasingCurve(QEasingCurve::OutQuad);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toReal();
    button_->update();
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
