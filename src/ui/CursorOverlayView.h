#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

// The brush cursor drawn over an image while the user paints or erases on it: a circle of the
// brush's size that follows the pointer while it is over the image's area. The overlay takes
// no clicks; they go to the views beneath it. It watches the pointer of its own window only,
// from the time it is placed in a window until it is taken out of its parent.
class CursorOverlayView : public QWidget {
  Q_OBJECT

 public:
  explicit CursorOverlayView(QWidget* parent = nullptr);
  ~CursorOverlayView() override;

  double brushSize() const { return brushSize_; }
  void setBrushSize(double size);
  bool isEraser() const { return isEraser_; }
  void setIsEraser(bool isEraser);
  // The image's area in the overlay's coordinates; the circle shows only inside it.
  QRectF imageRect() const { return imageRect_; }
  void setImageRect(const QRectF& rect);
  QPointF mousePoint() const { return mousePoint_; }
  bool isWatchingPointer() const { return watching_; }

  // The circle to draw now (its bounding square), or none while the pointer is off the image.
  std::optional<QRectF> circleRect() const;
  // Red 80 % for the eraser, white 90 % for the brush; the fill is black 30 %.
  QColor strokeColor() const;
  static QColor fillColor();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void startWatching();
  void stopWatching();

  double brushSize_ = 30;
  bool isEraser_ = false;
  QRectF imageRect_;
  QPointF mousePoint_;
  bool watching_ = false;
};
