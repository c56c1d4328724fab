#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// Decides, moment by moment, whether the message list is stuck to its newest end (following a
// reply as it grows) or paused (the user scrolled away and the list must not move under them).
// It holds rules only: the list reports the user's scrolling and its geometry and asks it
// whether to follow growth. Offsets grow toward the newest row.
class StickToBottomKeeper {
 public:
  // Milliseconds on a steady clock.
  using Clock = std::function<qint64()>;

  struct Geometry {
    double y = 0;     // the scroll offset
    double visH = 0;  // the visible height
    double docH = 0;  // the content's height
  };

  static constexpr double tolerance = 40;
  // A wheel event this recent still counts as the user's hand on the list.
  static constexpr qint64 wheelWindowMSecs = 500;
  // Growth this soon after entering a session is followed wherever the list stands.
  static constexpr qint64 sessionEntryMSecs = 2000;

  explicit StickToBottomKeeper(Clock now = {});

  static bool atBottom(const Geometry& g) { return g.y + g.visH >= g.docH - tolerance; }

  bool stuck() const { return stuck_; }
  bool isLiveScrolling() const { return liveScrolling_; }
  bool recentWheel() const;

  // The user's own scrolling: a wheel event over the list, a drag of the scroll bar.
  void noteWheel();
  void liveScrollStarted();
  void liveScrollEnded(const Geometry& g);
  // A scroll step of the user: stuck exactly when it left the list at its bottom. Returns
  // whether the state flipped.
  bool liveScrollStep(const Geometry& g);
  // The visible area moved (by anyone): arriving at the bottom with the user's hands off
  // sticks again. Returns whether it did.
  bool boundsChanged(const Geometry& g);
  // The content changed from `oldDocH` to the height in `g`: whether the list should now go
  // to its bottom.
  bool shouldFollowGrowth(double oldDocH, const Geometry& g) const;

  // Another session is shown: stuck again, hands off. Returns whether the key changed.
  bool setSessionKey(const std::optional<QString>& key);
  // The to-newest button: stuck again, following as after entering a session.
  void scrollToNewest();
  // A rail jump is about to move the list: stop following. Returns whether it was stuck.
  bool suspendFollow();

 private:
  Clock now_;
  std::optional<QString> sessionKey_;
  bool stuck_ = true;
  bool liveScrolling_ = false;
  std::optional<qint64> lastWheelAt_;
  std::optional<qint64> switchedAt_;
};
