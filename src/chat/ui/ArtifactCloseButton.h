#pragma once

#include <QAbstractButton>

class ThemeManager;

// The outputs card's close button: a small cross on a faint disc, with the tooltip "收起".
class ArtifactCloseButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int diameter = 18;

  explicit ArtifactCloseButton(ThemeManager& theme, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {diameter, diameter}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
};
