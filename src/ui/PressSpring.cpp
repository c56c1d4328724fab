#include "ui/PressSpring.h"

#include <QtMath>

#include <cmath>

namespace {

// The settle time for 0.1 %: e^(-ζωt) = 0.001.
constexpr qreal kSettleLog = 6.907755278982137;

qreal angularFrequency(qreal response) {
  return 2 * M_PI / response;
}

}  // namespace

int PressSpring::durationMs() const {
  const qreal decay = dampingFraction * angularFrequency(response);
  return decay > 0 ? qCeil(kSettleLog / decay * 1000) : 0;
}

qreal PressSpring::progress(qreal seconds) const {
  const qreal omega = angularFrequency(response);
  const qreal zeta = dampingFraction;
  const qreal envelope = std::exp(-zeta * omega * seconds);
  if (zeta >= 1) return 1 - envelope * (1 + omega * seconds);
  const qreal damped = omega * std::sqrt(1 - zeta * zeta);
  return 1 - envelope *
                 (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}
