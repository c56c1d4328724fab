#pragma once

#include <QWidget>

// The white card behind the login form: corner radius 20 and a soft shadow (black at 9 %,
// radius 24, 8 points down). It and what it holds use the light colour set whatever the
// system's appearance. The shadow is painted on the parent it is made with.
class LoginCard : public QWidget {
  Q_OBJECT

 public:
  explicit LoginCard(QWidget* parent = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The parent repaints where the shadow was and where it is now: Qt repaints only the card's
  // own old and new rectangles, so a card that grew or shrank left its old shadow behind.
  void shadowMoved();

  QRect shadowArea_;
};
