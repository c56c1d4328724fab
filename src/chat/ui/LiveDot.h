#pragma once

#include <QColor>
#include <QWidget>

// The dot of a live turn or a running step: a still, filled circle of 6 points at 60 %
// opacity, centred in a 14-point frame.
class LiveDot : public QWidget {
  Q_OBJECT

 public:
  explicit LiveDot(const QColor& color, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  QColor color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};
