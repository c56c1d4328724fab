#pragma once

#include "core/ObservableField.h"
#include "features/taskboard/PelkoSwim.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>

class QTimer;
class QWidget;

// Why the swim holds still; each reason counts once however often it is given.
enum class PauseReason { bubbleVisible, userDragging };

// What the swim reads of the desktop: the shown windows front to back, the owner of the active
// window (0 when none) and the screen with its free area. The X11 desktop answers through the
// window layer; where it cannot (Wayland) the list is empty and the mascot rests in its corner.
class MascotDesktop {
 public:
  virtual ~MascotDesktop() = default;
  virtual QList<SwimWindow> windowsFrontToBack() = 0;
  virtual qint64 activePid() = 0;
  virtual QRectF screen() = 0;
  virtual QRectF availableArea() = 0;
};

// The mascot's swim: moves the floating window along the top edge of the active application's
// front window, glides to another application's window after a switch, holds still while the
// followed window moves and rests in the screen's corner 4 s after there is none. Frames tick
// on a 33 ms main-thread timer; the desktop is read every 0.25 s. It only moves the window.
class PelkoAnimationService : public QObject {
  Q_OBJECT

 public:
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  using Clock = std::function<double()>;  // seconds
  static constexpr std::chrono::milliseconds tickInterval{33};
  static constexpr std::chrono::milliseconds pollInterval{250};
  static constexpr std::chrono::milliseconds cornerDelay{4000};
  static constexpr std::chrono::milliseconds settleDelay{150};
  static constexpr std::chrono::milliseconds switchDelay{800};
  // The swim places the mascot's frame, whose ball pokes 16 points (a fifth of its size) above
  // the frame's top; a window cannot draw outside itself, so the floating window, holding the
  // whole ball, stands that much higher than the frame.
  static constexpr int ballRise = 16;
  static QPoint windowOrigin(const QPointF& frameOrigin);
  static QPointF frameOrigin(const QPoint& windowOrigin);

  // Without a scheduler or clock, main-thread timers and a monotonic clock.
  PelkoAnimationService(MascotDesktop& desktop, Scheduler scheduler = {}, Clock clock = {},
                        QObject* parent = nullptr);

  VELTO_OBSERVABLE(bool, isFlipped, setIsFlipped, false)
  VELTO_OBSERVABLE(BubbleSide, bubbleSide, setBubbleSide, BubbleSide::left)

 public:
  void setFloatingWindow(QWidget* window);
  void start();
  void stop();
  void pause(PauseReason reason);
  void resume(PauseReason reason);
  void endDrag();
  bool isRunning() const { return running_; }
  bool isPaused() const { return !pauseReasons_.isEmpty(); }
  const PelkoSwim& swim() const { return swim_; }

  // One frame, one look at the desktop, and a new lookup of the window to follow; the timers
  // run them, tests call them.
  void tick();
  void pollFrontWindow();
  void refreshTarget(bool animated);

 private:
  void publish(const std::optional<QPointF>& origin);

  MascotDesktop& desktop_;
  Scheduler scheduler_;
  Clock clock_;
  PelkoSwim swim_;
  QPointer<QWidget> window_;
  QTimer* frameTimer_;
  QTimer* pollTimer_;
  QSet<PauseReason> pauseReasons_;
  bool running_ = false;
  quint64 cornerGeneration_ = 0;
  quint64 settleGeneration_ = 0;
  qint64 lastActivePid_ = 0;
};
