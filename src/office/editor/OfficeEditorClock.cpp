#include "office/editor/OfficeEditorClock.h"

#include <QPointer>
#include <QTimer>

namespace {

class EventLoopClock final : public OfficeEditorClock {
 public:
  Cancel after(std::chrono::milliseconds delay, QObject* context,
               std::function<void()> step) override {
    return start(delay, context, std::move(step), true);
  }
  Cancel every(std::chrono::milliseconds interval, QObject* context,
               std::function<void()> step) override {
    return start(interval, context, std::move(step), false);
  }

 private:
  static Cancel start(std::chrono::milliseconds delay, QObject* context,
                      std::function<void()> step, bool once) {
    auto* timer = new QTimer(context);
    timer->setSingleShot(once);
    QObject::connect(timer, &QTimer::timeout, context, [timer, once, step = std::move(step)] {
      if (once) timer->deleteLater();
      step();
    });
    timer->start(delay);
    return [guard = QPointer<QTimer>(timer)] {
      if (guard) {
        guard->stop();
        guard->deleteLater();
      }
    };
  }
};

}  // namespace

std::shared_ptr<OfficeEditorClock> OfficeEditorClock::timers() {
  static const std::shared_ptr<OfficeEditorClock> clock = std::make_shared<EventLoopClock>();
  return clock;
}
