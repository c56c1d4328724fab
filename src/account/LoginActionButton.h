#pragma once

#include <QAbstractButton>
#include <QFont>

class HoverFade;
class SpinnerView;

// The filled accent button of the login views: white text (after a white spinner while busy)
// on a full-width rounded rectangle. A dimmed button fills at 35 %; under the pointer an
// undimmed one fills at 88 % and grows to 102 %, easing in over 0.12 s.
class LoginActionButton : public QAbstractButton {
  Q_OBJECT

 public:
  LoginActionButton(const QString& title, const QFont& font, int minimumHeight, qreal radius,
                    QWidget* parent = nullptr);

  void setDimmed(bool dimmed);
  bool isDimmed() const { return dimmed_; }
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  bool isHovering() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeSpinner();

  QFont font_;
  int minimumHeight_;
  qreal radius_;
  bool dimmed_ = false;
  bool busy_ = false;
  SpinnerView* spinner_;
  HoverFade* hover_;
};
