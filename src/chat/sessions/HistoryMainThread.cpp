#include "chat/sessions/HistoryMainThread.h"

#include <QTimer>

void HistoryMainThread::after(const DelayScheduler& schedule, QObject* context,
                              std::chrono::milliseconds delay, std::function<void()> step) {
  if (schedule) {
    schedule(delay, std::move(step));
    return;
  }
  QTimer::singleShot(delay, context, std::move(step));
}
