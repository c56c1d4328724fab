#include "app/launch/FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

FirstPaint::FirstPaint(QWidget* window, std::function<void()> work)
    : QObject(QCoreApplication::instance()), window_(window), work_(std::move(work)) {
  if (window) window->installEventFilter(this);
}

void FirstPaint::then(QWidget* window, std::chrono::milliseconds atLatest,
                      std::function<void()> work) {
  auto* watch = new FirstPaint(window, std::move(work));
  QTimer::singleShot(atLatest, watch, &FirstPaint::run);
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event) {
  // Queued: the paint reaches the screen at the end of this pass.
  if (event->type() == QEvent::Paint)
    QMetaObject::invokeMethod(this, &FirstPaint::run, Qt::QueuedConnection);
  return QObject::eventFilter(watched, event);
}

void FirstPaint::run() {
  if (!work_) return;
  if (window_) window_->removeEventFilter(this);
  std::exchange(work_, nullptr)();
  deleteLater();
}
