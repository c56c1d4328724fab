#pragma once

#include <QColor>
#include <QWidget>

// A small rotating arc (a ring with a fifth missing) that turns clockwise once every 0.6 s.
// Its angle follows the wall clock, so every spinner on screen turns in step.
class SpinnerView : public QWidget {
  Q_OBJECT

 public:
  SpinnerView(qreal size, const QColor& color, QWidget* parent = nullptr);
  ~SpinnerView() override;

  // The side of the square the arc is drawn in (the widget's own size is its whole square).
  qreal diameter() const { return size_; }
  QColor color() const { return color_; }
  void setColor(const QColor& color);

  // The arc's line width: 12 % of the size, at least 1.5.
  static qreal lineWidth(qreal size);
  // The fraction of a turn at `msecsSinceEpoch`.
  static qreal turnFraction(qint64 msecsSinceEpoch);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setTurning(bool turning);

  qreal size_;
  QColor color_;
  QMetaObject::Connection frames_;
};
