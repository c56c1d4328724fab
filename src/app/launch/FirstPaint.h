#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QWidget;

// Runs a piece of start-up work once the first window is on screen: on the turn after the
// window's first paint, or after `atLatest` when it is not painted by then (opened minimised,
// or closed before it showed). Runs it once.
class FirstPaint : public QObject {
 public:
  static void then(QWidget* window, std::chrono::milliseconds atLatest, std::function<void()> work);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FirstPaint(QWidget* window, std::function<void()> work);
  void run();

  QPointer<QWidget> window_;
  std::function<void()> work_;
};
