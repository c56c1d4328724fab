#pragma once

#include <QAbstractAnimation>

class SystemAppearance;

// Runs a view's animation, or, while the desktop asks for reduced motion, takes it straight to
// its end so the change happens without motion.
class ReduceMotionAnimation {
 public:
  static void start(QAbstractAnimation* animation, QAbstractAnimation::DeletionPolicy policy =
                                                       QAbstractAnimation::KeepWhenStopped);
  static void start(QAbstractAnimation* animation, QAbstractAnimation::DeletionPolicy policy,
                    const SystemAppearance& system);
  // As above, asking `system` when given, else the desktop's own appearance.
  static void start(QAbstractAnimation* animation, QAbstractAnimation::DeletionPolicy policy,
                    const SystemAppearance* system);
};
