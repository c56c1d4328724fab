#include "support/DelayedSteps.h"

#include <algorithm>
#include <tuple>

DelayedSteps::Scheduler DelayedSteps::scheduler() {
  return [this](std::chrono::milliseconds delay, std::function<void()> step) {
    steps_.append({delay.count(), clock_.nowMSecsSinceEpoch() + delay.count(), nextOrder_++,
                   std::move(step)});
  };
}

qsizetype DelayedSteps::pending(std::chrono::milliseconds delay) const {
  return std::count_if(steps_.cbegin(), steps_.cend(),
                       [&delay](const Step& step) { return step.delayMSecs == delay.count(); });
}

void DelayedSteps::advance(std::chrono::milliseconds by) {
  const qint64 target = clock_.nowMSecsSinceEpoch() + by.count();
  for (;;) {
    auto next = std::min_element(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) {
      return std::tie(a.dueMSecs, a.order) < std::tie(b.dueMSecs, b.order);
    });
    if (next == steps_.end() || next->dueMSecs > target) break;
    const Step step = *next;
    steps_.erase(next);
    clock_.setMSecs(std::max(clock_.nowMSecsSinceEpoch(), step.dueMSecs));
    step.run();
  }
  clock_.setMSecs(target);
}
