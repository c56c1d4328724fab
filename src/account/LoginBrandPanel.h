#pragma once

#include <QWidget>

// The left half of the login window: a dark blue gradient with two faint circles, and over it
// the app icon, the product name, the tagline and five features, centred vertically. It looks
// the same in light and dark mode.
class LoginBrandPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int width = 340;

  explicit LoginBrandPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
