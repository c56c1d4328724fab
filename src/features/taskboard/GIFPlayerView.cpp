#include "features/taskboard/GIFPlayerView.h"

#include <QImageReader>
#include <QPainter>
#include <QTimer>

int GIFPlayerView::frameDelayMs(int reportedMs) {
  return reportedMs < 20 ? 100 : reportedMs;
}

GIFPlayerView::Frames GIFPlayerView::decodeFrames(const QString& path, const QSize& displaySize) {
  Frames frames;
  QImageReader reader(path);
  if (!reader.canRead()) return frames;
  const int limit = 2 * std::max(displaySize.width(), displaySize.height());
  const QSize size = reader.size();
  if (size.isValid() && std::max(size.width(), size.height()) > limit)
    reader.setScaledSize(size.scaled(limit, limit, Qt::KeepAspectRatio));
  for (;;) {
    const QImage image = reader.read();
    if (image.isNull()) break;
    frames.images << image;
    frames.delaysMs << frameDelayMs(reader.nextImageDelay());
    if (!reader.supportsAnimation() || reader.imageCount() == 1) break;
  }
  return frames;
}

GIFPlayerView::GIFPlayerView(const QString& path, const QSize& displaySize, QWidget* parent)
    : QWidget(parent), path_(path), displaySize_(displaySize), timer_(new QTimer(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &GIFPlayerView::advanceFrame);
  frames_ = decodeFrames(path, displaySize);
  if (frames_.images.size() > 1) scheduleNextFrame();
}

void GIFPlayerView::scheduleNextFrame() {
  const int delay = index_ < frames_.delaysMs.size() ? frames_.delaysMs[index_] : 100;
  timer_->start(std::max(20, delay));
}

void GIFPlayerView::advanceFrame() {
  if (frames_.images.isEmpty()) return;
  index_ = (index_ + 1) % int(frames_.images.size());
  update();
  if (frames_.images.size() > 1) scheduleNextFrame();
}

void GIFPlayerView::setMirrored(bool mirrored) {
  mirrored_ = mirrored;
  update();
}

void GIFPlayerView::paintEvent(QPaintEvent*) {
  if (frames_.images.isEmpty()) return;
  QPainter painter(this);
  if (mirrored_) {
    painter.translate(width(), 0);
    painter.scale(-1, 1);
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSize shown = displaySize_.isValid() ? displaySize_ : size();
  const QRect target(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
  painter.drawImage(target, frames_.images[index_]);
}
