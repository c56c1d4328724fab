#include "ui/ReduceMotionAnimation.h"

#include "platform/SystemAppearance.h"

void ReduceMotionAnimation::start(QAbstractAnimation* animation,
                                  QAbstractAnimation::DeletionPolicy policy) {
  start(animation, policy, SystemAppearance::shared());
}

void ReduceMotionAnimation::start(QAbstractAnimation* animation,
                                  QAbstractAnimation::DeletionPolicy policy,
                                  const SystemAppearance* system) {
  start(animation, policy, system ? *system : SystemAppearance::shared());
}

void ReduceMotionAnimation::start(QAbstractAnimation* animation,
                                  QAbstractAnimation::DeletionPolicy policy,
                                  const SystemAppearance& system) {
  if (!system.reduceMotion()) {
    animation->start(policy);
    return;
  }
  // An endless animation has no end to jump to; it does not run at all.
  if (animation->totalDuration() < 0) {
    if (policy == QAbstractAnimation::DeleteWhenStopped) animation->deleteLater();
    return;
  }
  // Property animations write their target only while running: start, then finish at once.
  animation->start(policy);
  animation->setCurrentTime(animation->totalDuration());
}
