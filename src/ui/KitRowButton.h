#pragma once

#include <QAbstractButton>
#include <QColor>

class QHBoxLayout;

// A button without a bezel whose label is a row of child widgets (a symbol, a text, a
// spinner), optionally on a rounded face: a fill, a 1-point outline, or neither.
class KitRowButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit KitRowButton(QWidget* parent = nullptr);

  QHBoxLayout* row() const { return row_; }
  void setFace(const QColor& fill, const QColor& stroke, qreal radius);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* row_;
  QColor fill_;
  QColor stroke_;
  qreal radius_ = 0;
};
