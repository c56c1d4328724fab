#include "ui/EasedValue.h"

#include "ui/ReduceMotionAnimation.h"

#include <QVariantAnimation>
#include <QWidget>

EasedValue::EasedValue(QWidget* widget, qreal value, int durationMSecs, QEasingCurve easing,
                       const SystemAppearance* appearance)
    : QObject(widget),
      widget_(widget),
      value_(value),
      animation_(new QVariantAnimation(this)),
      appearance_(appearance) {
  animation_->setDuration(durationMSecs);
  animation_->setEasingCurve(easing);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& step) {
    value_ = step.toReal();
    widget_->update();
  });
}

bool EasedValue::isEasing() const {
  return animation_->state() == QAbstractAnimation::Running;
}

void EasedValue::easeTo(qreal target) {
  animation_->stop();
  animation_->setStartValue(value_);
  animation_->setEndValue(target);
  ReduceMotionAnimation::start(animation_, QAbstractAnimation::KeepWhenStopped, appearance_);
}

void EasedValue::jumpTo(qreal value) {
  animation_->stop();
  value_ = value;
  widget_->update();
}
