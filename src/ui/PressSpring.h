#pragma once

#include <QtGlobal>

// A damped spring for press feedback, described as the design gives it: the time of one
// undamped oscillation (`response`, seconds) and the damping fraction (1 is critically damped).
struct PressSpring {
  qreal response = 0.42;
  qreal dampingFraction = 0.72;
  qreal blendDuration = 0;

  // How long the spring takes to settle within 0.1 % of its target, in milliseconds.
  int durationMs() const;
  // The spring's progress after `seconds`, from 0 towards 1; it overshoots slightly while
  // under-damped.
  qreal progress(qreal seconds) const;
};
