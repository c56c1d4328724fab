#include "chat/sessions/HistoryMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

void HistoryMainThread::post(QPointer<QObject> guard, std::function<void()> step) {
  // Posted to the application object, which outlives every guard's object.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [guard = std::move(guard), step = std::move(step)] {
        if (guard) step();
      },
      Qt::QueuedConnection);
}

void HistoryMainThread::after(const DelayScheduler& schedule, QObject* context,
                              std::chrono::milliseconds delay, std::function<void()> step) {
  if (schedule) {
    schedule(delay, std::move(step));
    return;
  }
  QTimer::singleShot(delay, context, std::move(step));
}
