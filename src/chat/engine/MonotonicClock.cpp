#include "chat/engine/MonotonicClock.h"

#include <QElapsedTimer>

qint64 MonotonicClock::nowMSecs() {
  static const QElapsedTimer started = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  return started.elapsed();
}
