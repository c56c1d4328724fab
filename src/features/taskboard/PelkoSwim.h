#pragma once

#include "features/taskboard/BubbleTooltipView.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

// One top-level window of the desktop as the swim sees it: its owner, its frame in screen
// coordinates (top-left origin, frame extents included) and whether it is an ordinary
// application window.
struct SwimWindow {
  qint64 pid = 0;
  QRectF frame;
  bool normal = true;
};

// The rules of the mascot's swim as pure functions of a window list and a clock (seconds). The
// floating window's position is its top-left corner; while it follows a window its top sits
// `lift` above that window's top edge, so its bottom 32 dip below the edge, and it swims from
// the window's left edge to `width - W` along it, turning at the ends.
class PelkoSwim {
 public:
  static constexpr double speed = 40;  // points a second; also the divisor of glide lengths
  static constexpr double W = 80;
  static constexpr double windowHeight = 80;
  static constexpr double hiddenPx = 32;
  static constexpr double lift = windowHeight - hiddenPx;
  static constexpr double cornerInset = 20;

  // The first window of `frontToBack` owned by `pid` that is an ordinary window at least
  // 200 × 150 whose centre lies between 190 from the screen's left and 50 from its right.
  static std::optional<QRectF> frontmostWindowFrame(const QList<SwimWindow>& frontToBack,
                                                    qint64 pid, const QRectF& screen);
  // Where the window rests: 20 in from the right and bottom of the screen's free area.
  static QPointF idleCorner(const QRectF& available);
  // distance / speed, clamped to [minimum, 15] seconds.
  static double glideDuration(double distance, double minimum);
  // Quadratic ease in and out of progress p in [0, 1].
  static double ease(double p);

  bool hasTarget() const { return hasTarget_; }
  const QRectF& targetFrame() const { return targetFrame_; }
  qint64 targetPid() const { return targetPid_; }
  double xOffset() const { return xOffset_; }
  double direction() const { return direction_; }
  const QPointF& displayOrigin() const { return displayOrigin_; }
  bool isGliding() const { return transitioning_; }
  bool isGlidingToIdle() const { return transitioning_ && transIsToIdle_; }
  const QPointF& glideEnd() const { return transEnd_; }
  double glideDurationSeconds() const { return transDuration_; }
  bool isHolding() const { return isDragging_; }
  bool isFlipped() const { return isFlipped_; }
  BubbleSide bubbleSide() const { return bubbleSide_; }
  double maxOffset() const;

  void setDisplayOrigin(const QPointF& origin) { displayOrigin_ = origin; }
  // A start or a resume: the next swim step is 1/60 s.
  void restartClock() { lastFrameTime_ = 0; }

  // One frame at `now`: the origin the window is to take, or none when it stays put.
  std::optional<QPointF> tick(double now);

  // What a new lookup found. With a target before, the swim goes on along the new frame; a
  // new owner (an application switch) glides to the nearest point of its swim line. Without
  // one before, the mascot glides onto the line's right end.
  void takeTarget(const QRectF& frame, qint64 pid, bool animated, double now);
  // No window to follow; a hold for a moving window ends with it.
  void dropTarget() {
    hasTarget_ = false;
    isDragging_ = false;
  }
  void glideToIdleCorner(const QRectF& available, double now);

  // The followed window moved or changed size (the same owner): the mascot holds still until
  // `settle` runs; a glide onto the window is re-aimed at the new edge. Answers whether it moved.
  bool followedWindowChanged(const QRectF& frame);
  void settle(double now);

  // The user let go of the window after dragging it: back onto the swim line where it was.
  std::optional<QPointF> endDrag();

 private:
  void glideOntoTarget(double now);
  void glideToTargetEdge(double now);
  void glideTo(const QPointF& end, double minimum, bool toIdle, double now);
  void updateBubbleSide(double x);
  QPointF swimOrigin() const;

  bool hasTarget_ = false;
  QRectF targetFrame_;
  qint64 targetPid_ = 0;
  double xOffset_ = 0;
  double direction_ = 1;
  QPointF displayOrigin_;
  bool isDragging_ = false;
  bool transitioning_ = false;
  QPointF transStart_;
  QPointF transEnd_;
  double transStartTime_ = 0;
  double transDuration_ = 0.8;
  bool transIsToIdle_ = false;
  double lastFrameTime_ = 0;
  bool isFlipped_ = false;
  BubbleSide bubbleSide_ = BubbleSide::left;
};
