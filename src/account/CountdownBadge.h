#pragma once

#include <QDateTime>
#include <QWidget>

#include <chrono>
#include <functional>

class Clock;

// The time left on a waiting QR code: "59s", orange from 30 s down, "已过期" at the end, on a
// dark capsule. Ticks once a second from when it first comes on screen; when fewer than one
// whole second remain it reports `onExpired` once and stops. A badge belongs to one QR code:
// the panel replaces it with the code, and a destroyed badge's pending tick does nothing.
class CountdownBadge : public QWidget {
  Q_OBJECT

 public:
  // Runs `step` on the main thread once `delay` has passed.
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  // Without `scheduler` the ticks run on timers of the main thread.
  CountdownBadge(const QDateTime& expiresAt, std::function<void()> onExpired, const Clock& clock,
                 DelayScheduler scheduler = {}, QWidget* parent = nullptr);

  int remaining() const { return remaining_; }
  QString text() const;
  QColor textColor() const;
  void tick();
  // Ends the countdown without reporting; for a badge whose QR code was replaced.
  void stop() { stopped_ = true; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QDateTime expiresAt_;
  std::function<void()> onExpired_;
  const Clock& clock_;
  DelayScheduler scheduler_;
  int remaining_ = 0;
  bool started_ = false;
  bool stopped_ = false;
};
