#pragma once

#include <QWidget>

// The white card behind the login form: corner radius 20 and a soft shadow (black at 9 %,
// radius 24, 8 points down). It and what it holds use the light colour set whatever the
// system's appearance.
class LoginCard : public QWidget {
  Q_OBJECT

 public:
  explicit LoginCard(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
