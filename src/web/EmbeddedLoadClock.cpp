#include "web/EmbeddedLoadClock.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

qint64 elapsedMs(double started) {
  return static_cast<qint64>(std::round((EmbeddedLoadClock::now() - started) * 1000.0));
}

}  // namespace

double EmbeddedLoadClock::now() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void EmbeddedLoadClock::start(bool cold, const QString& reason) {
  current_ = Load{now(), cold, reason, std::nullopt};
}

void EmbeddedLoadClock::markCommitted() {
  if (current_ && !current_->committedMs) current_->committedMs = elapsedMs(current_->started);
}

std::optional<QString> EmbeddedLoadClock::finish() {
  if (!current_) return std::nullopt;
  const Load load = *current_;
  current_.reset();
  return QStringLiteral("首屏计时 %1 reason=%2 commit=%3 finish=%4ms")
      .arg(load.cold ? QStringLiteral("冷") : QStringLiteral("热"), load.reason,
           load.committedMs ? QString::number(*load.committedMs) + QStringLiteral("ms")
                            : QStringLiteral("?"),
           QString::number(elapsedMs(load.started)));
}
