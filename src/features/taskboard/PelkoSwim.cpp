#include "features/taskboard/PelkoSwim.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

std::optional<QRectF> PelkoSwim::frontmostWindowFrame(const QList<SwimWindow>& frontToBack,
                                                      qint64 pid, const QRectF& screen) {
  for (const SwimWindow& window : frontToBack) {
    if (window.pid != pid || !window.normal) continue;
    const QRectF& f = window.frame;
    if (f.width() < 200 || f.height() < 150) continue;
    const double centre = f.x() + f.width() / 2;
    if (centre > screen.x() + 190 && centre < screen.x() + screen.width() - 50) return f;
  }
  return std::nullopt;
}

QPointF PelkoSwim::idleCorner(const QRectF& available) {
  return {available.x() + available.width() - W - cornerInset,
          available.y() + available.height() - cornerInset - windowHeight};
}

double PelkoSwim::glideDuration(double distance, double minimum) {
  return std::clamp(distance / speed, minimum, 15.0);
}

double PelkoSwim::ease(double p) {
  return p < 0.5 ? 2 * p * p : 1 - std::pow(2 - 2 * p, 2) / 2;
}

double PelkoSwim::maxOffset() const {
  return std::max(0.0, targetFrame_.width() - W);
}

QPointF PelkoSwim::swimOrigin() const {
  return {targetFrame_.x() + xOffset_, targetFrame_.y() - lift};
}

void PelkoSwim::updateBubbleSide(double x) {
  bubbleSide_ = targetFrame_.center().x() > x + W / 2 ? BubbleSide::right : BubbleSide::left;
}

std::optional<QPointF> PelkoSwim::tick(double now) {
  const double previous = lastFrameTime_;
  lastFrameTime_ = now;
  if (isDragging_) return displayOrigin_;
  if (transitioning_) {
    const double length = transDuration_ <= 0.01 ? 0.01 : transDuration_;
    const double p = std::min((now - transStartTime_) / length, 1.0);
    const double e = ease(p);
    QPointF position = transStart_ + e * (transEnd_ - transStart_);
    if (p >= 1) {
      transitioning_ = false;
      position = transEnd_;
      if (!transIsToIdle_) {
        xOffset_ = std::min(std::max(0.0, transEnd_.x() - targetFrame_.x()), maxOffset());
        direction_ = xOffset_ > maxOffset() / 2 ? -1 : 1;
      }
    }
    displayOrigin_ = position;
    isFlipped_ = transEnd_.x() > transStart_.x();
    if (hasTarget_) updateBubbleSide(position.x());
    return position;
  }
  if (!hasTarget_) return std::nullopt;
  const double dt = previous == 0 ? 1.0 / 60 : std::min(0.05, now - previous);
  xOffset_ += direction_ * speed * dt;
  if (xOffset_ >= maxOffset()) {
    xOffset_ = maxOffset();
    direction_ = -1;
  } else if (xOffset_ <= 0) {
    xOffset_ = 0;
    direction_ = 1;
  }
  displayOrigin_ = swimOrigin();
  isFlipped_ = direction_ > 0;
  updateBubbleSide(displayOrigin_.x());
  return displayOrigin_;
}

void PelkoSwim::takeTarget(const QRectF& frame, qint64 pid, bool animated, double now) {
  const qint64 previousPid = targetPid_;
  const bool hadTarget = hasTarget_;
  targetPid_ = pid;
  targetFrame_ = frame;
  hasTarget_ = true;
  if (!animated) return;
  if (!hadTarget)
    glideOntoTarget(now);
  else if (pid != previousPid)
    glideToTargetEdge(now);
}

void PelkoSwim::glideTo(const QPointF& end, double minimum, bool toIdle, double now) {
  const double distance = QLineF(displayOrigin_, end).length();
  transStart_ = displayOrigin_;
  transEnd_ = end;
  transDuration_ = glideDuration(distance, minimum);
  transStartTime_ = now;
  transIsToIdle_ = toIdle;
  transitioning_ = true;
}

void PelkoSwim::glideOntoTarget(double now) {
  glideTo({targetFrame_.x() + targetFrame_.width() - W, targetFrame_.y() - lift}, 0.5, false, now);
}

void PelkoSwim::glideToTargetEdge(double now) {
  const double right = targetFrame_.x() + targetFrame_.width() - W;
  const QPointF end(std::max(targetFrame_.x(), std::min(displayOrigin_.x(), right)),
                    targetFrame_.y() - lift);
  if (QLineF(displayOrigin_, end).length() <= 5) return;
  glideTo(end, 0.5, false, now);
}

void PelkoSwim::glideToIdleCorner(const QRectF& available, double now) {
  glideTo(idleCorner(available), 1.0, true, now);
}

bool PelkoSwim::followedWindowChanged(const QRectF& frame) {
  const double moved = QLineF(frame.topLeft(), targetFrame_.topLeft()).length();
  const QSizeF oldSize = targetFrame_.size();
  targetFrame_ = frame;
  xOffset_ = std::min(xOffset_, maxOffset());
  if (transitioning_ && !transIsToIdle_) {
    transEnd_.setX(std::max(frame.x(), std::min(transEnd_.x(), frame.x() + frame.width() - W)));
    transEnd_.setY(frame.y() - lift);
  }
  if (moved > 0.5 || oldSize != frame.size()) {
    isDragging_ = true;
    return true;
  }
  return false;
}

void PelkoSwim::settle(double now) {
  isDragging_ = false;
  glideToTargetEdge(now);
}

std::optional<QPointF> PelkoSwim::endDrag() {
  if (!hasTarget_) return std::nullopt;
  isDragging_ = false;
  transitioning_ = false;
  xOffset_ = std::min(std::max(0.0, xOffset_), maxOffset());
  displayOrigin_ = swimOrigin();
  return displayOrigin_;
}
