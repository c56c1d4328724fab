#pragma once

#include <QWidget>

#include <functional>

class HoverFade;

// The 18-point handle between dashboard and chat: dragging it sets the dashboard's width
// (clamped to the bounds it is given) live, and its release commits the width. Its grip grows
// while the pointer is over it or dragging.
class DAResizeHandleView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 18;

  explicit DAResizeHandleView(QWidget* parent = nullptr);

  double minWidth = 420;
  double maxWidth = 1200;
  double currentWidth = 420;
  std::function<void(double width)> onChange;
  std::function<void()> onCommit;

  bool isHovering() const;
  bool isDragging() const { return dragging_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  double startWidth_ = 0;
  double startX_ = 0;
  bool dragging_ = false;
  HoverFade* hover_;
};
