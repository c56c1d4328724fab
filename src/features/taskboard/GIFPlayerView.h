#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

class QTimer;

// Plays one animation: every frame decoded once, at twice the display size, then shown in
// turn, each for its own delay. A still image shows as one frame.
class GIFPlayerView : public QWidget {
  Q_OBJECT

 public:
  struct Frames {
    QList<QImage> images;
    QList<int> delaysMs;
  };
  // The delay a frame plays for: under 20 ms (0 included: none given) plays as 100 ms.
  static int frameDelayMs(int reportedMs);
  static Frames decodeFrames(const QString& path, const QSize& displaySize);

  GIFPlayerView(const QString& path, const QSize& displaySize, QWidget* parent = nullptr);

  const QString& path() const { return path_; }
  int frameCount() const { return int(frames_.images.size()); }
  int frameIndex() const { return index_; }
  const Frames& frames() const { return frames_; }
  // Mirrored horizontally: the mascot faces the other way.
  void setMirrored(bool mirrored);
  bool isMirrored() const { return mirrored_; }
  // The next frame, as its timer shows it.
  void advanceFrame();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleNextFrame();

  QString path_;
  QSize displaySize_;
  Frames frames_;
  int index_ = 0;
  bool mirrored_ = false;
  QTimer* timer_;
};
