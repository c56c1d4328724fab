#include "ui/FrameClock.h"

#include "core/MainThreadCheck.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

FrameClock& FrameClock::common() {
  VELTO_EXPECT_MAIN_THREAD();
  static QPointer<FrameClock> clock;
  if (!clock) clock = new FrameClock(QCoreApplication::instance());
  return *clock;
}

FrameClock::FrameClock(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setInterval(intervalMSecs);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &FrameClock::frame);
}

void FrameClock::join(QObject* member) {
  if (!member || members_.contains(member)) return;
  members_.insert(member);
  connect(member, &QObject::destroyed, this, [this, member] { leave(member); });
  if (!timer_->isActive()) timer_->start();
}

void FrameClock::leave(QObject* member) {
  if (!members_.remove(member)) return;
  disconnect(member, &QObject::destroyed, this, nullptr);
  if (members_.isEmpty()) timer_->stop();
}

bool FrameClock::isRunning() const {
  return timer_->isActive();
}
