#include "account/SendCodeButton.h"

#include "account/LoginFieldBox.h"
#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/LoginColors.h"
#include "ui/SpinnerView.h"
#include "ui/WithOpacity.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSendCodeMinWidth = 96;
constexpr int kSendCodePadding = 10;

QFont sendCodeFont() {
  return appLabelFont(12, QFont::Medium);
}
}  // namespace

SendCodeButton::SendCodeButton(QWidget* parent)
    : QAbstractButton(parent),
      spinner_(new SpinnerView(12, LoginColors::light().accent, this)),
      hover_(HoverFade::following(this, 100)) {
  setCursor(Qt::PointingHandCursor);
  spinner_->hide();
}

void SendCodeButton::setSending(bool sending) {
  sending_ = sending;
  spinner_->setVisible(sending);
  update();
}

QSize SendCodeButton::sizeHint() const {
  const int label = QFontMetrics(sendCodeFont()).horizontalAdvance(text());
  return {std::max(kSendCodeMinWidth, label + 2 * kSendCodePadding), LoginFieldBox::height};
}

bool SendCodeButton::isHovering() const {
  return hover_->isHovering();
}

void SendCodeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool ready = isEnabled();
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  const qreal hover = ready ? hover_->progress() : 0;
  if (hover > 0) painter.fillPath(shape, withOpacity(LoginColors::light().accent, 0.08 * hover));
  painter.setPen(
      QPen(withOpacity(LoginColors::light().accent, !ready ? 0.25 : 0.5 + 0.3 * hover), 1));
  painter.drawPath(shape);
  if (sending_) return;
  painter.setFont(sendCodeFont());
  painter.setPen(withOpacity(LoginColors::light().accent, ready ? 1 : 0.5));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

void SendCodeButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}
