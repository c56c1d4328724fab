#pragma once

#include <QAbstractButton>

#include <functional>

class HoverFade;

// A plain button drawn by its owner: the whole rectangle takes clicks and hover, and
// `paint` draws it with the button's state (hover progress, enabled) at every repaint.
class KitPaintedButton : public QAbstractButton {
  Q_OBJECT

 public:
  using Painter = std::function<void(QPainter& painter, const KitPaintedButton& button)>;

  KitPaintedButton(QSize size, Painter paint, QWidget* parent = nullptr);

  void setPainter(Painter paint);
  void setPreferredSize(QSize size);
  bool isHovering() const;
  qreal hoverProgress() const;

  QSize sizeHint() const override { return size_; }

 Q_SIGNALS:
  void hoverChanged(bool hovering);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize size_;
  Painter paint_;
  HoverFade* hover_;
};
