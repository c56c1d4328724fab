#include "chat/small/StickToBottomKeeper.h"

#include <QElapsedTimer>

StickToBottomKeeper::StickToBottomKeeper(Clock now) : now_(std::move(now)) {
  if (!now_) {
    now_ = [] {
      static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
      }();
      return timer.elapsed();
    };
  }
  switchedAt_ = now_();
}

bool StickToBottomKeeper::recentWheel() const {
  return lastWheelAt_ && now_() - *lastWheelAt_ < wheelWindowMSecs;
}

void StickToBottomKeeper::noteWheel() {
  lastWheelAt_ = now_();
}

void StickToBottomKeeper::liveScrollStarted() {
  liveScrolling_ = true;
}

void StickToBottomKeeper::liveScrollEnded(const Geometry& g) {
  liveScrolling_ = false;
  liveScrollStep(g);
}

bool StickToBottomKeeper::liveScrollStep(const Geometry& g) {
  const bool bottom = atBottom(g);
  if (bottom == stuck_) return false;
  stuck_ = bottom;
  return true;
}

bool StickToBottomKeeper::boundsChanged(const Geometry& g) {
  if (stuck_ || liveScrolling_ || recentWheel() || !atBottom(g)) return false;
  stuck_ = true;
  return true;
}

bool StickToBottomKeeper::shouldFollowGrowth(double oldDocH, const Geometry& g) const {
  if (g.docH <= oldDocH || liveScrolling_ || recentWheel() || !stuck_) return false;
  const bool entering = switchedAt_ && now_() - *switchedAt_ < sessionEntryMSecs;
  return entering || g.y + g.visH >= oldDocH - tolerance;
}

bool StickToBottomKeeper::setSessionKey(const std::optional<QString>& key) {
  if (key == sessionKey_) return false;
  sessionKey_ = key;
  stuck_ = true;
  liveScrolling_ = false;
  switchedAt_ = now_();
  return true;
}

void StickToBottomKeeper::scrollToNewest() {
  stuck_ = true;
  switchedAt_ = now_();
}

bool StickToBottomKeeper::suspendFollow() {
  if (!stuck_) return false;
  stuck_ = false;
  return true;
}
