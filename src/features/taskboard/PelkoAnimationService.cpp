#include "features/taskboard/PelkoAnimationService.h"

#include "core/Guarded.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

PelkoAnimationService::PelkoAnimationService(MascotDesktop& desktop, Scheduler scheduler,
                                             Clock clock, QObject* parent)
    : QObject(parent),
      desktop_(desktop),
      scheduler_(std::move(scheduler)),
      clock_(std::move(clock)),
      frameTimer_(new QTimer(this)),
      pollTimer_(new QTimer(this)) {
  if (!scheduler_)
    scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> step) {
      QTimer::singleShot(delay, this, std::move(step));
    };
  if (!clock_) {
    auto elapsed = std::make_shared<QElapsedTimer>();
    elapsed->start();
    // Never 0: a zero time means "no frame yet" to the swim.
    clock_ = [elapsed] { return 1 + elapsed->nsecsElapsed() / 1e9; };
  }
  frameTimer_->setInterval(tickInterval);
  frameTimer_->setTimerType(Qt::PreciseTimer);
  connect(frameTimer_, &QTimer::timeout, this, &PelkoAnimationService::tick);
  pollTimer_->setInterval(pollInterval);
  connect(pollTimer_, &QTimer::timeout, this, &PelkoAnimationService::pollFrontWindow);
}

QPoint PelkoAnimationService::windowOrigin(const QPointF& frameOrigin) {
  return (frameOrigin - QPointF(0, ballRise)).toPoint();
}

QPointF PelkoAnimationService::frameOrigin(const QPoint& windowOrigin) {
  return QPointF(windowOrigin) + QPointF(0, ballRise);
}

void PelkoAnimationService::setFloatingWindow(QWidget* window) {
  window_ = window;
  if (window) swim_.setDisplayOrigin(frameOrigin(window->pos()));
}

void PelkoAnimationService::start() {
  running_ = true;
  refreshTarget(true);
  swim_.restartClock();
  if (pauseReasons_.isEmpty()) frameTimer_->start();
  pollTimer_->start();
}

void PelkoAnimationService::stop() {
  running_ = false;
  frameTimer_->stop();
  pollTimer_->stop();
  ++cornerGeneration_;
  ++settleGeneration_;
  swim_.dropTarget();
}

void PelkoAnimationService::pause(PauseReason reason) {
  const bool wasEmpty = pauseReasons_.isEmpty();
  pauseReasons_.insert(reason);
  if (wasEmpty) frameTimer_->stop();
}

void PelkoAnimationService::resume(PauseReason reason) {
  pauseReasons_.remove(reason);
  if (!pauseReasons_.isEmpty()) return;
  swim_.restartClock();
  if (running_) frameTimer_->start();
}

void PelkoAnimationService::endDrag() {
  if (window_) swim_.setDisplayOrigin(frameOrigin(window_->pos()));
  publish(swim_.endDrag());
}

void PelkoAnimationService::publish(const std::optional<QPointF>& origin) {
  if (origin && window_) window_->move(windowOrigin(*origin));
  setIsFlipped(swim_.isFlipped());
  setBubbleSide(swim_.bubbleSide());
}

void PelkoAnimationService::tick() {
  if (pauseReasons_.contains(PauseReason::bubbleVisible)) return;
  publish(swim_.tick(clock_()));
}

void PelkoAnimationService::refreshTarget(bool animated) {
  const qint64 pid = desktop_.activePid();
  lastActivePid_ = pid;
  const std::optional<QRectF> frame =
      PelkoSwim::frontmostWindowFrame(desktop_.windowsFrontToBack(), pid, desktop_.screen());
  if (!frame || frame->width() < PelkoSwim::W || frame->height() < PelkoSwim::W) {
    swim_.dropTarget();
    if (!animated) return;
    const quint64 generation = ++cornerGeneration_;
    const auto stillWithoutTarget = [generation](const PelkoAnimationService& pelko) {
      return generation == pelko.cornerGeneration_ && !pelko.swim_.hasTarget();
    };
    scheduler_(cornerDelay, guarded(this, stillWithoutTarget, [this] {
                 swim_.glideToIdleCorner(desktop_.availableArea(), clock_());
               }));
    return;
  }
  ++cornerGeneration_;
  swim_.takeTarget(*frame, pid, animated, clock_());
}

void PelkoAnimationService::pollFrontWindow() {
  const qint64 pid = desktop_.activePid();
  if (pid != lastActivePid_) {
    // Another application came to the front: follow it once it has settled there.
    lastActivePid_ = pid;
    scheduler_(switchDelay,
               guarded(
                   this, [](const PelkoAnimationService& pelko) { return pelko.isRunning(); },
                   [this] { refreshTarget(true); }));
    return;
  }
  if (!swim_.hasTarget()) return;
  const std::optional<QRectF> frame =
      PelkoSwim::frontmostWindowFrame(desktop_.windowsFrontToBack(), pid, desktop_.screen());
  if (!frame || frame->width() < PelkoSwim::W || frame->height() < PelkoSwim::W) {
    refreshTarget(true);
    return;
  }
  if (pid != swim_.targetPid()) return;
  if (!swim_.followedWindowChanged(*frame)) return;
  const quint64 generation = ++settleGeneration_;
  const auto sameSettle = [generation](const PelkoAnimationService& pelko) {
    return generation == pelko.settleGeneration_;
  };
  scheduler_(settleDelay, guarded(this, sameSettle, [this] { swim_.settle(clock_()); }));
}
