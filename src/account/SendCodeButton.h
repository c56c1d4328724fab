#pragma once

#include <QAbstractButton>

class HoverFade;
class SpinnerView;

// The outlined accent button that asks for a text-message code: its title, or a small accent
// spinner while the request runs. Enabled means a code may be requested, which sets its
// colours: label at 100 % (else 50 %); border at 80 % under the pointer, 50 % elsewhere (25 %
// when disabled); a faint fill only under the pointer. Hover changes ease in over 0.1 s.
class SendCodeButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SendCodeButton(QWidget* parent = nullptr);

  void setSending(bool sending);
  bool isSending() const { return sending_; }
  bool isHovering() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool sending_ = false;
  SpinnerView* spinner_;
  HoverFade* hover_;
};
