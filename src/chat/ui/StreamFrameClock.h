#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>

class QWidget;

// The tick of the views that animate while a reply streams (the text reveal, the status line's
// shimmer), on the app's frame clock, so their repaints fall into the frames drawn anyway. It
// runs only while a view has joined. Main thread.
class StreamFrameClock : public QObject {
  Q_OBJECT

 public:
  // Layout requests settled after each tick: the depth from a reply's text up to its row.
  static constexpr int layoutPasses = 6;

  // The process's clock, made on first use as a child of the application.
  static StreamFrameClock& common();

  explicit StreamFrameClock(QObject* parent = nullptr);

  // `member` wants ticks (it connects to `tick` itself); the clock runs while any member is
  // joined. A destroyed member leaves by itself.
  void join(QObject* member);
  void leave(QObject* member);
  bool isRunning() const;
  // Runs `step` at the next tick while the clock runs, so an occasional change (a status
  // line's second) is drawn in a frame that is drawn anyway; at once otherwise. Dropped when
  // `context` is destroyed first.
  void atNextTick(QObject* context, std::function<void()> step);
  // A view changed its size in a tick: the layouts above it, up to the first widget not in a
  // layout (a list's row), learn it now rather than one event-loop pass per level, so the list
  // measures the new height in `settling` before any child has moved.
  static void sizeChanged(QWidget* view);

 Q_SIGNALS:
  // `count` numbers the ticks since the clock was made, so a slower animation can take every
  // second one and still land in the same frames.
  void tick(quint64 count);
  // After the tick's changes and before their layouts are applied: a scrolling list moves its
  // rows now, so the pixels already drawn can shift while nothing under them has moved yet.
  void settling();

 private:
  struct Pending {
    QPointer<QObject> context;
    std::function<void()> step;
  };
  void frame();
  void runPending();

  QList<Pending> pending_;
  QSet<QObject*> members_;
  quint64 count_ = 0;
};
