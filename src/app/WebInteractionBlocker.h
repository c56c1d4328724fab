#pragma once

#include <QWidget>

// A transparent layer over a web page that swallows clicks, drags and the wheel (the click
// that activates the window too) while letting pointer movement and keys through. It keeps
// itself the size of the widget it covers.
class WebInteractionBlocker : public QWidget {
  Q_OBJECT

 public:
  explicit WebInteractionBlocker(QWidget* covered);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};
