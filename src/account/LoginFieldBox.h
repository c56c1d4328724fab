#pragma once

#include <QWidget>

class QHBoxLayout;

// The white text box of the login card: 42 high, corner radius 10, a one-point grey border.
// Its children go into `row()`. While disabled it draws at 55 % opacity.
class LoginFieldBox : public QWidget {
  Q_OBJECT

 public:
  static constexpr int height = 42;
  static constexpr qreal disabledOpacity = 0.55;

  explicit LoginFieldBox(QWidget* parent = nullptr);

  QHBoxLayout* row() const { return row_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QHBoxLayout* row_;
};
