#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

// An image fitted into the view (never enlarged past its own size) that zooms between 1 and 8
// times by pinching (native gestures where the platform sends them, Ctrl and the wheel
// elsewhere), pans by dragging while zoomed, and zooms to 2 times and back on a double-click.
class ZoomableImage : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal minScale = 1.0;
  static constexpr qreal maxScale = 8.0;
  static constexpr int dragThreshold = 10;

  explicit ZoomableImage(QWidget* parent = nullptr);

  // A new image starts at scale 1 without offset.
  void setImage(const QImage& image);
  const QImage& image() const { return image_; }

  // The frame an image of `image` size gets in `area`; the whole area for an empty image.
  static QSizeF fittedSize(const QSizeF& area, const QSizeF& image);

  qreal scale() const { return scale_; }
  // Where the image is drawn now, in the view's coordinates.
  QRectF shownRect() const;
  QPointF offset() const { return offset_; }

  // The gesture steps, as the view's input drives them.
  void pinchChanged(qreal magnification);
  void pinchEnded();
  void dragChanged(const QPointF& translation);
  void dragEnded();
  void toggleZoom();
  void resetZoom();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void animateTo(qreal scale, const QPointF& offset);

  QImage image_;
  qreal scale_ = 1.0;
  qreal lastScale_ = 1.0;
  QPointF offset_;
  QPointF lastOffset_;
  // What is drawn while the double-click's animation runs.
  qreal drawnScale_ = 1.0;
  QPointF drawnOffset_;
  qreal nativeMagnification_ = 1.0;
  QPointF pressAt_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPointer<QVariantAnimation> animation_;
};
