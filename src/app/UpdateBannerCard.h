#pragma once

#include <QWidget>

// The frame of the update banners: a rounded card (or a capsule) filled with the window
// background, a one-point border and a soft shadow below. Colours follow the theme.
class UpdateBannerCard : public QWidget {
  Q_OBJECT

 public:
  enum class Shape { card, capsule };

  explicit UpdateBannerCard(Shape shape, QWidget* parent = nullptr);

  // The small spinner of a download in progress, 16 points square.
  static QWidget* makeSpinner(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Shape shape_;
};
