#pragma once

#include <QObject>
#include <QSet>

class QTimer;

// One frame timer, about 30 frames a second, for everything that animates on screen (the
// spinners, a streaming reply): what animates at one moment repaints in one pass and one flush
// to the screen, and the timer runs only while something animates. Main thread.
class FrameClock : public QObject {
  Q_OBJECT

 public:
  static constexpr int intervalMSecs = 33;

  // The process's clock, made on first use as a child of the application.
  static FrameClock& common();

  explicit FrameClock(QObject* parent = nullptr);

  // `member` animates (it connects to `frame` itself); the clock runs while any member is
  // joined. A destroyed member leaves by itself.
  void join(QObject* member);
  void leave(QObject* member);
  bool isRunning() const;

 Q_SIGNALS:
  void frame();

 private:
  QTimer* timer_;
  QSet<QObject*> members_;
};
