#include "account/LoginActionButton.h"

#include "ui/HoverFade.h"
#include "ui/LoginColors.h"
#include "ui/RoundedFill.h"
#include "ui/SpinnerView.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
constexpr qreal kSpinnerGap = 8;
constexpr qreal kButtonSpinnerSize = 14;
}  // namespace

LoginActionButton::LoginActionButton(const QString& title, const QFont& font, int minimumHeight,
                                     qreal radius, QWidget* parent)
    : QAbstractButton(parent),
      font_(font),
      minimumHeight_(minimumHeight),
      radius_(radius),
      spinner_(new SpinnerView(kButtonSpinnerSize, LoginColors::light().onAccent, this)),
      hover_(HoverFade::following(this, 120)) {
  setText(title);
  setMinimumHeight(minimumHeight);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  spinner_->hide();
}

void LoginActionButton::setDimmed(bool dimmed) {
  if (dimmed_ == dimmed) return;
  dimmed_ = dimmed;
  update();
}

void LoginActionButton::setBusy(bool busy) {
  busy_ = busy;
  spinner_->setVisible(busy);
  placeSpinner();
  update();
}

QSize LoginActionButton::sizeHint() const {
  return {200, minimumHeight_};
}

bool LoginActionButton::isHovering() const {
  return hover_->isHovering();
}

void LoginActionButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal hover = hover_->progress();
  if (!dimmed_ && hover > 0) {
    // The whole button, label included, grows about its centre.
    const qreal scale = 1 + 0.02 * hover;
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
  }
  QColor fill = LoginColors::light().accent;
  fill.setAlphaF(float(dimmed_ ? 0.35 : 1 - 0.12 * hover));
  fillRoundedRect(painter, QRectF(rect()), radius_, fill);

  painter.setFont(font_);
  painter.setPen(LoginColors::light().onAccent);
  const qreal textWidth = QFontMetricsF(font_).horizontalAdvance(text());
  const qreal spinnerWidth = busy_ ? kButtonSpinnerSize + kSpinnerGap : 0;
  const qreal left = (width() - textWidth - spinnerWidth) / 2 + spinnerWidth;
  painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
}

void LoginActionButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  placeSpinner();
}

void LoginActionButton::placeSpinner() {
  const qreal textWidth = QFontMetricsF(font_).horizontalAdvance(text());
  const qreal left = (width() - textWidth - kButtonSpinnerSize - kSpinnerGap) / 2;
  spinner_->move(qRound(left), (height() - spinner_->height()) / 2);
}
